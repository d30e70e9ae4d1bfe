// Win32 implementation of the operating-system layer.
#define _CRT_RAND_S  // NOLINT(bugprone-reserved-identifier): the C runtime's name for rand_s, the system's random numbers
#include "platform/platform.h"
#include "platform/system_calls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>

#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zel::platform {

namespace {

// One list of the calls: the enumeration of the slots and the table's entries come from it.
#define ZEL_SYSTEM_CALLS(X)                                                          \
    X(kCreateFile, "CreateFileA", CreateFileA)                                       \
    X(kCreateDirectory, "CreateDirectoryA", CreateDirectoryA)                        \
    X(kSetFileInformation, "SetFileInformationByHandle", SetFileInformationByHandle) \
    X(kGetFileInformation, "GetFileInformationByHandle", GetFileInformationByHandle) \
    X(kMoveFile, "MoveFileExA", MoveFileExA)                                         \
    X(kFlushFileBuffers, "FlushFileBuffers", FlushFileBuffers)                       \
    X(kLockFile, "LockFileEx", LockFileEx)                                           \
    X(kDeleteFile, "DeleteFileA", DeleteFileA)                                       \
    X(kSetFileTime, "SetFileTime", SetFileTime)                                      \
    X(kUnlink, "_unlink", _unlink)

#define ZEL_SLOT(slot, name, function) slot,
enum Slot { ZEL_SYSTEM_CALLS(ZEL_SLOT) kSlotCount };
#undef ZEL_SLOT

#define ZEL_ENTRY(slot, name, function) \
    {name, reinterpret_cast<SystemFunction>(&function), reinterpret_cast<SystemFunction>(&function)},
SystemCall g_system_calls[] = {ZEL_SYSTEM_CALLS(ZEL_ENTRY)};
#undef ZEL_ENTRY

// The table's current function of a slot, as the type of its original.
template <Slot slot, typename Function>
Function *call(Function &) {
    return reinterpret_cast<Function *>(g_system_calls[slot].current);
}

HANDLE sys_CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                       DWORD flags, HANDLE model) {
    return call<kCreateFile>(CreateFileA)(path, access, share, security, disposition, flags, model);
}
BOOL sys_CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    return call<kCreateDirectory>(CreateDirectoryA)(path, security);
}
BOOL sys_SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    return call<kSetFileInformation>(SetFileInformationByHandle)(file, kind, information, size);
}
BOOL sys_GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    return call<kGetFileInformation>(GetFileInformationByHandle)(file, information);
}
BOOL sys_MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) { return call<kMoveFile>(MoveFileExA)(from, to, flags); }
BOOL sys_FlushFileBuffers(HANDLE file) { return call<kFlushFileBuffers>(FlushFileBuffers)(file); }
BOOL sys_LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED range) {
    return call<kLockFile>(LockFileEx)(file, flags, reserved, low, high, range);
}
BOOL sys_DeleteFileA(LPCSTR path) { return call<kDeleteFile>(DeleteFileA)(path); }
BOOL sys_SetFileTime(HANDLE file, const FILETIME *created, const FILETIME *accessed, const FILETIME *written) {
    return call<kSetFileTime>(SetFileTime)(file, created, accessed, written);
}
int sys_unlink(const char *path) { return call<kUnlink>(_unlink)(path); }

// Guests and anonymous logons are denied; authenticated users and administrators get full
// access; both rules are inherited by the caches and any subdirectory.
constexpr const char kCacheDirectoryRights[] = "D:(D;OICI;GA;;;BG)(D;OICI;GA;;;AN)(A;OICI;GA;;;AU)(A;OICI;GA;;;BA)";

// Windows' C runtime shows dates up to the end of the year 3000; some runtimes (Wine's) go on,
// so the limit is kept here and the date text is the same wherever the library runs.
constexpr std::int64_t kLastShownTime = 32535215999;

// The reason the calling thread's last failure kept: a system error code, an errno value of the C
// runtime, or a text of this layer's own for what the system does not count as an error.
enum class ReasonKind { none, system, error_number, own };
struct KeptReason {
    ReasonKind kind;
    unsigned long code;
    const char *text;
};
thread_local KeptReason t_reason{ReasonKind::none, 0, nullptr};

constexpr char kNotRegular[] = "not a regular file";
constexpr char kSecondName[] = "a file with a second name, a directory or a reparse point";
constexpr char kLink[] = "a link";
constexpr char kDirectory[] = "a directory";
constexpr char kUntrustedLink[] =
        "a link that is not followed: its directory may be written by others than its "
        "owner, the administrators and the system, or the link is none of theirs";

void keep_last_error() { t_reason = {ReasonKind::system, GetLastError(), nullptr}; }
void keep_errno() { t_reason = {ReasonKind::error_number, static_cast<unsigned long>(errno), nullptr}; }
void keep_text(const char *text) { t_reason = {ReasonKind::own, 0, text}; }

}  // namespace

SystemCall *system_calls(std::size_t *count) {
    *count = kSlotCount;
    return g_system_calls;
}

void *load_library(const char *windows_file_name) {
    void *library = static_cast<void *>(LoadLibraryA(windows_file_name));
    if (library == nullptr) keep_last_error();
    return library;
}

const char *library_file_name(const char *windows_file_name) { return windows_file_name; }

void library_location(void *library, char *buffer, std::size_t size) {
    if (size == 0) return;
    const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(library), buffer, static_cast<DWORD>(size));
    if (length == 0 || length >= size) buffer[0] = '\0';
}

void keep_runtime_error() { keep_errno(); }

void take_failure_reason(char *buffer, std::size_t size) {
    if (size == 0) return;
    const KeptReason kept = t_reason;
    t_reason = {ReasonKind::none, 0, nullptr};
    buffer[0] = '\0';
    if (kept.kind == ReasonKind::error_number) {
        if (strerror_s(buffer, size, static_cast<int>(kept.code)) != 0) buffer[0] = '\0';
    } else if (kept.kind == ReasonKind::own) {
        std::snprintf(buffer, size, "%s", kept.text);
    } else if (kept.kind == ReasonKind::system) {
        const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                            kept.code, 0, buffer, static_cast<DWORD>(size), nullptr);
        if (length == 0) {
            std::snprintf(buffer, size, "system error %lu", kept.code);
            return;
        }
        // The system's texts end in a full stop and a line end.
        std::size_t end = length < size ? length : size - 1;
        while (end > 0 && (buffer[end - 1] == '\r' || buffer[end - 1] == '\n' || buffer[end - 1] == '.')) --end;
        buffer[end] = '\0';
    }
}

// The trace writes through the C runtime's descriptors: each _write holds the descriptor's lock,
// so threads of one process never mix their lines, and goes to the file in one WriteFile. A file
// is opened for appending only, so every write lands at its end, whoever else appends meanwhile;
// standard error is the C runtime's descriptor 2, wherever it leads now.
std::intptr_t standard_error() { return _fileno(stderr); }

// A reparse point at the name is opened itself, never followed (nor its missing target created),
// and then refused, as is anything but a file of the disk.
std::intptr_t open_for_appending(const char *path) {
    // Created if missing, in two steps as a lock file is, so that no link's target is made.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (const DWORD disposition : {static_cast<DWORD>(CREATE_NEW), static_cast<DWORD>(OPEN_EXISTING)}) {
        file = sys_CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) return kNoDestination;
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !sys_GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(file);
        return kNoDestination;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return kNoDestination;
    }
    return descriptor;
}

void write_whole(std::intptr_t destination, const char *text, std::size_t length) {
    _write(static_cast<int>(destination), text, static_cast<unsigned int>(length));
}

unsigned long process_id() { return GetCurrentProcessId(); }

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

// Windows tells what a user may do only by trying: a file of a new name, gone when it is closed.
bool may_create_in(const char *directory) {
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    {
        const std::string probe = std::string(directory) + "/.zel-status-" + std::to_string(GetCurrentProcessId());
        file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        error = GetLastError();
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetLastError(error);  // the caller's to word; freeing the name may have changed it
        return false;
    }
    CloseHandle(file);
    return true;
}

bool create_directory(const char *path) {
    if (sys_CreateDirectoryA(path, nullptr)) return true;
    keep_last_error();
    return false;
}

bool create_owner_directory(const char *path) { return create_directory(path); }

bool create_shared_cache_directory(const char *path) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = FALSE;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The string is constant and valid; should the system still refuse to convert it, the
    // directory is created with default rights rather than not at all, and the caches still work
    // for whoever creates them.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(kCacheDirectoryRights, SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
        attributes.lpSecurityDescriptor = descriptor;
    }
    const bool created = sys_CreateDirectoryA(path, &attributes) != 0;
    if (!created) keep_last_error();
    if (descriptor != nullptr) LocalFree(descriptor);
    return created;
}

// Windows has no per-user cache root: every cache directory is the machine-wide kind.
bool create_directory_like(const char *path, const char *) { return create_shared_cache_directory(path); }

// The age test's time: of the name itself (a reparse point is not followed), and only of a file.
bool modification_time(const char *path, std::int64_t *seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        keep_last_error();
        return false;
    }
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        keep_text((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kLink : kNotRegular);
        return false;
    }
    const std::uint64_t ticks =
            static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    *seconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
    return true;
}

std::int64_t current_time() { return static_cast<std::int64_t>(_time64(nullptr)); }

std::int64_t monotonic_milliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

void sleep_milliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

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

namespace {

// The directory part of a path ("." for a bare name); false when it does not fit.
bool directory_part(const char *path, char *buffer, std::size_t size) {
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
    const int length = slash == nullptr ? std::snprintf(buffer, size, ".")
                                        : std::snprintf(buffer, size, "%.*s", static_cast<int>(slash - path), path);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

// The owner of a directory, the administrators and the system may arrange it.
bool administers(PSID sid, PSID owner) {
    return EqualSid(sid, owner) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid);
}

// Whether anyone else may add or remove names in the directory whose rights are `dacl`.
bool writable_by_others(PACL dacl, PSID owner) {
    if (dacl == nullptr) return true;  // no list: everyone may do everything
    constexpr DWORD kChanges = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER |
                               DELETE | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void *ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return true;
        const auto *header = static_cast<const ACE_HEADER *>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(ace);
        if ((allowed->Mask & kChanges) != 0 && !administers(&allowed->SidStart, owner)) return true;
    }
    return false;
}

// A reparse point at a shared directory's name is followed as a link is on POSIX: when the
// directory holding it may be changed by no one but its owner, the administrators and the system,
// and the reparse point is one of theirs. The reparse point's own handle tells its owner; under
// Wine a Unix link gives the handle of its target instead, so its maker is unknown and it is not
// followed.
bool made_by_its_directory_owner(const char *link) {
    char holder_path[kSidePathSize];
    if (!directory_part(link, holder_path, sizeof holder_path)) return false;
    const HANDLE itself = CreateFileA(link, READ_CONTROL | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const HANDLE holder = CreateFileA(holder_path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    PSID link_owner = nullptr;
    PSID holder_owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR link_rights = nullptr;
    PSECURITY_DESCRIPTOR holder_rights = nullptr;
    const bool known = itself != INVALID_HANDLE_VALUE && holder != INVALID_HANDLE_VALUE &&
                       GetFileInformationByHandle(itself, &information) &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                       GetSecurityInfo(itself, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &link_owner, nullptr,
                                       nullptr, nullptr, &link_rights) == ERROR_SUCCESS &&
                       GetSecurityInfo(holder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &holder_owner, nullptr, &dacl, nullptr, &holder_rights) == ERROR_SUCCESS;
    const bool trusted = known && administers(link_owner, holder_owner) && !writable_by_others(dacl, holder_owner);
    if (link_rights != nullptr) LocalFree(link_rights);
    if (holder_rights != nullptr) LocalFree(holder_rights);
    if (itself != INVALID_HANDLE_VALUE) CloseHandle(itself);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    return trusted;
}

// Whether the directory of `path`, a file in a shared directory, may be used: it is no reparse
// point, or one the rule above allows. A directory that cannot be looked at is left to the call
// that uses it, which then fails with the system's reason.
bool may_use_directory_of(const char *path) {
    char directory[kSidePathSize];
    if (!directory_part(path, directory, sizeof directory)) return true;
    const DWORD attributes = GetFileAttributesA(directory);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    if (made_by_its_directory_owner(directory)) return true;
    keep_text(kUntrustedLink);
    return false;
}

}  // namespace

bool delete_file(const char *path) {
    if (!may_use_directory_of(path)) return false;
    if (sys_unlink(path) == 0) return true;
    keep_errno();
    return false;
}

namespace {

// The lock covers one byte far past any data a lock file could hold, so it never stands in the
// way of anyone reading the file.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

HANDLE handle_of(std::FILE *stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool identify_handle(HANDLE handle, FileIdentity *identity) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!sys_GetFileInformationByHandle(handle, &information)) {
        keep_last_error();
        return false;
    }
    identity->volume = information.dwVolumeSerialNumber;
    identity->file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity->size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    identity->modified_ns =
            static_cast<std::int64_t>(((static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
                                       information.ftLastWriteTime.dwLowDateTime) *
                                      100);
    return true;
}

// A file of the disk that is not a reparse point nor a directory, with one name.
bool is_plain_file(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileType(file) == FILE_TYPE_DISK && sys_GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           information.nNumberOfLinks == 1;
}

// A lock file is used only when it is a plain file of one name: a reparse point at its name is
// opened itself, never followed, and then refused.
HANDLE open_lock_file(const char *path, DWORD disposition) {
    if (!may_use_directory_of(path)) return INVALID_HANDLE_VALUE;
    // OPEN_ALWAYS in two steps: CREATE_NEW never opens what is at the name and OPEN_EXISTING
    // never creates, so a dangling link there (which Wine follows) does not make its target.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (const DWORD step : {disposition == OPEN_ALWAYS ? static_cast<DWORD>(CREATE_NEW) : disposition,
                             static_cast<DWORD>(OPEN_EXISTING)}) {
        file = sys_CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, step,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE || disposition != OPEN_ALWAYS || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        keep_last_error();
        return file;
    }
    if (!is_plain_file(file)) {
        keep_text(kSecondName);
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool lock_range(HANDLE file, DWORD flags) {
    OVERLAPPED range{};
    range.OffsetHigh = kLockOffsetHigh;
    if (sys_LockFileEx(file, flags, 0, 1, 0, &range)) return true;
    keep_last_error();
    return false;
}

void unlock_range(HANDLE file) {
    OVERLAPPED range{};
    range.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(file, 0, 1, 0, &range);
}

}  // namespace

bool identify_file(const char *path, FileIdentity *identity) {
    const HANDLE file =
            sys_CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        keep_last_error();
        return false;
    }
    const bool known = identify_handle(file, identity);
    CloseHandle(file);
    return known;
}

bool identify_stream(std::FILE *stream, FileIdentity *identity) { return identify_handle(handle_of(stream), identity); }

std::size_t read_at(std::FILE *stream, void *buffer, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handle_of(stream), buffer, asked, &got, &at)) return got;
    if (GetLastError() != ERROR_HANDLE_EOF) keep_last_error();
    return 0;
}

bool same_file(const FileIdentity &a, const FileIdentity &b) {
    return same_node(a, b) && a.size == b.size && a.modified_ns == b.modified_ns;
}

bool same_node(const FileIdentity &a, const FileIdentity &b) { return a.volume == b.volume && a.file == b.file; }

bool sync_stream(std::FILE *stream) {
    if (sys_FlushFileBuffers(handle_of(stream))) return true;
    keep_last_error();
    return false;
}

void touch_stream(std::FILE *stream) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    if (!sys_SetFileTime(handle_of(stream), nullptr, nullptr, &now)) keep_last_error();
}

FileKind file_kind(const char *path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        keep_last_error();
        return FileKind::missing;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        keep_text(kLink);
        return FileKind::link;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
}

namespace {

// Hands a file handle to the C runtime as a stream; the handle is closed when that fails.
std::FILE *stream_of(HANDLE file, int flags, const char *mode) {
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), flags);
    if (descriptor < 0) {
        keep_errno();
        CloseHandle(file);
        return nullptr;
    }
    std::FILE *stream = _fdopen(descriptor, mode);
    if (stream == nullptr) {
        keep_errno();
        _close(descriptor);
    }
    return stream;
}

// A name no other process can predict: the process id and 64 random bits.
bool private_name(const char *path, char *name, std::size_t size) {
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
        high = static_cast<unsigned int>(GetTickCount64());
        low = static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(&high));
    }
    const int length =
            std::snprintf(name, size, "%s.%lu.%08x%08x%s", path, GetCurrentProcessId(), high, low, kPrivateFileSuffix);
    if (length > 0 && static_cast<std::size_t>(length) < size) return true;
    t_reason = {ReasonKind::system, ERROR_FILENAME_EXCED_RANGE, nullptr};
    return false;
}

constexpr char kAsideSuffix[] = ".old";

// The file name part of a path.
const char *file_name_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *backslash = std::strrchr(path, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
    return slash == nullptr ? path : slash + 1;
}

// Renames the file open as `file` over `to` in one step, even while others hold `to` open sharing
// its deletion (the POSIX semantics of Windows 10 1809 and later, on NTFS). False where the
// system or the file system refuses.
bool rename_over(HANDLE file, const char *to) {
    wchar_t wide[kSidePathSize];
    if (MultiByteToWideChar(CP_ACP, 0, to, -1, wide, kSidePathSize) == 0) return false;
    wchar_t full[kSidePathSize];
    const DWORD length = GetFullPathNameW(wide, kSidePathSize, full, nullptr);
    if (length == 0 || length >= kSidePathSize) return false;
    // FILE_RENAME_INFO with its flags word and its class, as Windows 10 1607 and later define
    // them (the headers declare them only for such targets).
    constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    constexpr DWORD kReplaceIfExists = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    struct RenameInformation {
        DWORD flags;
        HANDLE root_directory;
        DWORD name_length;
        WCHAR name[kSidePathSize];
    };
    RenameInformation information{};
    information.flags = kReplaceIfExists | kPosixSemantics;
    information.root_directory = nullptr;
    information.name_length = length * sizeof(WCHAR);
    std::memcpy(information.name, full, (length + 1) * sizeof(WCHAR));
    return sys_SetFileInformationByHandle(file, kFileRenameInfoEx, &information, sizeof information) != 0;
}

}  // namespace

// The C runtime's fopen shares no delete right, so no open cache could ever be replaced; the file
// is opened here with it and handed to the C runtime as a stream.
std::FILE *open_for_reading(const char *path) {
    const HANDLE file = sys_CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        keep_last_error();
        // Told the C runtime's way, as fopen would.
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? ENOENT
                : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION                            ? EACCES
                                                                                                              : EIO;
        return nullptr;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        keep_text(kNotRegular);
        CloseHandle(file);
        return nullptr;
    }
    return stream_of(file, _O_RDONLY, "rb");
}

// The reparse point itself is opened, never followed, and then refused by the opened handle's
// attributes, as is anything but a file of the disk.
std::FILE *open_shared_for_reading(const char *path) {
    if (!may_use_directory_of(path)) return nullptr;
    const HANDLE file =
            sys_CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        keep_last_error();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !sys_GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        keep_text((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? kLink : kNotRegular);
        CloseHandle(file);
        return nullptr;
    }
    return stream_of(file, _O_RDONLY, "rb");
}

std::FILE *create_private_file(const char *path, char *name, std::size_t size) {
    if (!may_use_directory_of(path) || !private_name(path, name, size)) return nullptr;
    // CREATE_NEW never opens what is at the name, a reparse point included.
    const HANDLE file = sys_CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        keep_last_error();
        return nullptr;
    }
    lock_range(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    return stream_of(file, _O_RDWR, "w+b");
}

// Through the handle, so that no other file that took the name meanwhile is deleted.
bool remove_name_when_closed(std::FILE *stream, const char *) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(handle_of(stream), FileDispositionInfo, &disposition, sizeof disposition)) {
        return true;
    }
    keep_last_error();
    return false;
}

std::FILE *reopen_for_reading(std::FILE *stream) {
    const int descriptor = _dup(_fileno(stream));
    if (descriptor < 0) {
        keep_errno();
        return nullptr;
    }
    std::FILE *copy = _fdopen(descriptor, "rb");
    if (copy == nullptr) {
        keep_errno();
        _close(descriptor);
        return nullptr;
    }
    if (std::fseek(copy, 0, SEEK_SET) != 0) {
        keep_errno();
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}

// Where the one-step rename is refused: a file whose every holder shares its deletion may itself
// be renamed and deleted, so it is moved aside under a name of its own, the new one takes its
// place, and the old one is deleted (it goes once its last holder lets go). For that moment no
// file has the name. Another builder doing the same at the same moment can take the name in
// between; the moves are then undone (or the aside file deleted, never left behind) and tried
// again.
bool replace_file(std::FILE *stream, const char *from, const char *to) {
    if (rename_over(handle_of(stream), to)) return true;
    // A directory at the name is what a build cannot replace, as on POSIX: it is never moved aside.
    const DWORD attributes = GetFileAttributesA(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        keep_text(kDirectory);
        return false;
    }
    static std::atomic<unsigned> replacements{0};
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (sys_MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        keep_last_error();
        char aside[kSidePathSize + 64];
        const int length = std::snprintf(aside, sizeof aside, "%s.%lu-%u%s", to, GetCurrentProcessId(),
                                         replacements.fetch_add(1), kAsideSuffix);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof aside) return false;
        if (!sys_MoveFileExA(to, aside, MOVEFILE_WRITE_THROUGH)) {
            if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
            continue;
        }
        if (sys_MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) {
            sys_DeleteFileA(aside);
            return true;
        }
        if (!sys_MoveFileExA(aside, to, MOVEFILE_WRITE_THROUGH)) sys_DeleteFileA(aside);
    }
    return false;
}

// Private files whose lock no one holds, once old enough, and every aside file: an aside file's
// replacement is done with it the moment it is made.
void remove_leftovers(const char *path, std::int64_t age, void (*removed)(const char *leftover)) {
    if (!may_use_directory_of(path)) return;
    char pattern[kSidePathSize + 8];
    const int length = std::snprintf(pattern, sizeof pattern, "%s.*", path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof pattern) return;
    const char *name = file_name_of(path);
    const std::size_t prefix = std::strlen(name);
    const std::size_t directory_length = static_cast<std::size_t>(name - path);
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::int64_t now = current_time();
    do {
        const std::size_t found_length = std::strlen(found.cFileName);
        const bool aside = found_length > prefix + sizeof kAsideSuffix &&
                           std::strncmp(found.cFileName, name, prefix) == 0 && found.cFileName[prefix] == '.' &&
                           std::strcmp(found.cFileName + found_length - (sizeof kAsideSuffix - 1), kAsideSuffix) == 0;
        if (!aside && !is_private_file_name(found.cFileName, name, prefix)) continue;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
        char leftover[kSidePathSize + MAX_PATH];
        std::snprintf(leftover, sizeof leftover, "%.*s%s", static_cast<int>(directory_length), path, found.cFileName);
        if (!aside) {
            const std::int64_t modified =
                    static_cast<std::int64_t>((static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                                               found.ftLastWriteTime.dwLowDateTime) /
                                              10000000) -
                    11644473600;
            if (now - modified < age || lock_is_held(leftover)) continue;
        }
        if (sys_DeleteFileA(leftover) && removed != nullptr) removed(leftover);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

bool is_absolute_path(const char *text, std::size_t length) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    const bool drive =
            length >= 2 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) && text[1] == ':';
    const bool unc = length >= 2 && separator(text[0]) && separator(text[1]);
    return drive || unc;
}

LockAttempt take_lock(const char *path, FileLock *lock) {
    lock->native = -1;
    const HANDLE file = open_lock_file(path, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return LockAttempt::unavailable;
    if (!lock_range(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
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
