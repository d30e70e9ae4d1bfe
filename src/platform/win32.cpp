// Win32 implementation of the operating-system layer.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <sddl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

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

}  // namespace zel::platform
