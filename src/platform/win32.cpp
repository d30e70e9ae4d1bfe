// Win32 implementation of the operating-system layer.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zel::platform {

namespace {

// Guests and anonymous logons are denied; authenticated users and administrators get full
// access; both rules are inherited by the caches and any subdirectory.
constexpr const char kCacheDirectoryRights[] =
    "D:(D;OICI;GA;;;BG)(D;OICI;GA;;;AN)(A;OICI;GA;;;AU)(A;OICI;GA;;;BA)";

// Windows' C runtime shows dates up to the end of the year 3000; some runtimes (Wine's) go on,
// so the limit is kept here and the date text is the same wherever the library runs.
constexpr std::int64_t kLastShownTime = 32535215999;

}  // namespace

void *load_library(const char *windows_file_name) {
    return static_cast<void *>(LoadLibraryA(windows_file_name));
}

void *find_symbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::uint32_t read_environment(const char *name, char *buffer, std::uint32_t size) {
    // A value that does not fit makes the call return the size it needs, which is above size.
    const DWORD length = GetEnvironmentVariableA(name, buffer, size);
    if (length == 0 || length >= size) return 0;
    return static_cast<std::uint32_t>(length);
}

bool directory_exists(const char *path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void create_directory(const char *path) { CreateDirectoryA(path, nullptr); }

void create_shared_cache_directory(const char *path) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = FALSE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The string is constant and valid; should the system still refuse to convert it, the
    // directory is created with default rights rather than not at all, and the caches still work
    // for whoever creates them.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(kCacheDirectoryRights, SDDL_REVISION_1,
                                                             &descriptor, nullptr)) {
        attributes.lpSecurityDescriptor = descriptor;
    }
    CreateDirectoryA(path, &attributes);
    if (descriptor != nullptr) LocalFree(descriptor);
}

// Windows has no per-user cache root: every cache directory is the machine-wide kind.
void create_directory_like(const char *path, const char *) { create_shared_cache_directory(path); }

bool modification_time(const char *path, std::int64_t *seconds) {
    struct _stat64i32 status {};
    if (_stat64i32(path, &status) != 0) return false;
    *seconds = static_cast<std::int64_t>(status.st_mtime);
    return true;
}

std::int64_t current_time() { return static_cast<std::int64_t>(_time64(nullptr)); }

void format_date(std::int64_t seconds, char *buffer, std::size_t size) {
    if (size == 0) return;
    // Some refusals of _ctime64_s leave the buffer as it was, so it is emptied on every failure.
    buffer[0] = '\0';
    // A negative time would reach the runtime's invalid-parameter handler, which ends the
    // process by default; a damaged info block can hold one.
    if (seconds < 0 || seconds > kLastShownTime) return;
    const __time64_t time = seconds;
    if (_ctime64_s(buffer, size, &time) != 0) buffer[0] = '\0';
}

bool delete_file(const char *path) { return _unlink(path) == 0; }

namespace {

// The lock covers one byte far past any data a lock file could hold, so it never stands in the
// way of anyone reading the file.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE handle_of(std::FILE *stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool identify_handle(HANDLE handle, FileIdentity *identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity->size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    identity->modified_ns = static_cast<std::int64_t>(
        ((static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
         information.ftLastWriteTime.dwLowDateTime) * 100);
    return true;
}

HANDLE open_lock_file(const char *path, DWORD disposition) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool lock_range(HANDLE file, DWORD flags) {
    OVERLAPPED range{};
    range.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(file, flags, 0, 1, 0, &range) != 0;
}

void unlock_range(HANDLE file) {
    OVERLAPPED range{};
    range.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(file, 0, 1, 0, &range);
}

}  // namespace

bool identify_file(const char *path, FileIdentity *identity) {
    const HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = identify_handle(file, identity);
    CloseHandle(file);
    return known;
}

bool identify_stream(std::FILE *stream, FileIdentity *identity) { return identify_handle(handle_of(stream), identity); }

bool same_file(const FileIdentity &a, const FileIdentity &b) {
    return a.volume == b.volume && a.file == b.file && a.size == b.size && a.modified_ns == b.modified_ns;
}

bool sync_stream(std::FILE *stream) { return FlushFileBuffers(handle_of(stream)) != 0; }

// The C runtime's fopen shares no delete right, so no open cache could ever be replaced; the file
// is opened here with it and handed to the C runtime as a stream.
std::FILE *open_stream(const char *path, const char *mode) {
    const bool read_only = std::strcmp(mode, "rb") == 0;
    if (!read_only && std::strcmp(mode, "w+b") != 0) return std::fopen(path, mode);
    const HANDLE file = CreateFileA(path, read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    read_only ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), read_only ? _O_RDONLY : _O_RDWR);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE *stream = _fdopen(descriptor, mode);
    if (stream == nullptr) _close(descriptor);
    return stream;
}

// Windows renames nothing over a file that is open, however it is shared; but a file whose every
// holder shares its deletion may itself be renamed and deleted. Such a file is moved aside under a
// name of its own, the new one takes its place, and the old one is deleted: it goes once its last
// holder lets go. Meanwhile no file has the name, which a builder's lock covers for this library.
bool replace_file(const char *from, const char *to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    static std::atomic<unsigned> replacements{0};
    char aside[kEnvironmentBufferSize + 640];
    const int length = std::snprintf(aside, sizeof aside, "%s.%lu-%u.old", to, GetCurrentProcessId(),
                                     replacements.fetch_add(1));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof aside) return false;
    if (!MoveFileExA(to, aside, MOVEFILE_WRITE_THROUGH)) return false;
    if (!MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) {
        MoveFileExA(aside, to, MOVEFILE_WRITE_THROUGH);
        return false;
    }
    DeleteFileA(aside);
    return true;
}

// The cache directory's inherited rights already let every authenticated user rewrite its files.
void share_like_directory(std::FILE *, const char *) {}

bool is_absolute_path(const char *text, std::size_t length) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    const bool drive = length >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
                       text[1] == ':';
    const bool unc = length >= 2 && separator(text[0]) && separator(text[1]);
    return drive || unc;
}

LockAttempt take_lock(const char *path, bool wait, FileLock *lock) {
    lock->native = -1;
    const HANDLE file = open_lock_file(path, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return LockAttempt::unavailable;
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!lock_range(file, flags)) {
        const bool held = GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING;
        CloseHandle(file);
        return held ? LockAttempt::held_elsewhere : LockAttempt::unavailable;
    }
    lock->native = reinterpret_cast<std::intptr_t>(file);
    return LockAttempt::acquired;
}

void release_lock(FileLock *lock) {
    if (lock->native == -1) return;
    const HANDLE file = reinterpret_cast<HANDLE>(lock->native);
    unlock_range(file);
    CloseHandle(file);
    lock->native = -1;
}

// Windows cannot ask who holds a lock, so the probe takes it for an instant and lets go.
bool lock_is_held(const char *path) {
    const HANDLE file = open_lock_file(path, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool free = lock_range(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    if (free) unlock_range(file);
    CloseHandle(file);
    return !free;
}

// Windows always has its environment: the roots come from it alone.
bool default_program_files_root(char *, std::uint32_t) { return false; }
bool default_program_data_root(const char *, const char *, char *, std::uint32_t, bool *) { return false; }

}  // namespace zel::platform
