// POSIX implementation of the operating-system layer.
#include "platform/platform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zel::platform {

namespace {

// The Windows file names map to the sonames of the same libraries, found through the dynamic
// loader's ordinary search path (so a directory on LD_LIBRARY_PATH can supply stand-ins).
const char *posix_library_name(const char *windows_file_name) {
    if (std::strcmp(windows_file_name, kOpenClLibrary) == 0) return "libOpenCL.so.1";
    if (std::strcmp(windows_file_name, kVideoLibrary) == 0) return "libLuvra64.so.1";
    return windows_file_name;
}

// The Windows C runtime shows dates up to the end of the year 3000 and refuses the rest.
constexpr std::int64_t kLastShownTime = 32535215999;

}  // namespace

void *load_library(const char *windows_file_name) {
    return dlopen(posix_library_name(windows_file_name), RTLD_NOW | RTLD_LOCAL);
}

void *find_symbol(void *library, const char *name) { return dlsym(library, name); }

std::uint32_t read_environment(const char *name, char *buffer, std::uint32_t size) {
    const char *value = std::getenv(name);
    if (value == nullptr || size == 0) return 0;
    std::size_t length = std::strlen(value);
    if (length == 0 || length >= size) return 0;
    std::memcpy(buffer, value, length + 1);
    return static_cast<std::uint32_t>(length);
}

bool directory_exists(const char *path) {
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

void create_directory(const char *path) { mkdir(path, 0777); }

// Like the Windows rights of this directory: everyone who may log on can create, rewrite and
// replace caches. chmod after mkdir so the creator's umask does not narrow it.
void create_shared_cache_directory(const char *path) {
    if (mkdir(path, 0777) == 0) chmod(path, 0777);
}

bool modification_time(const char *path, std::int64_t *seconds) {
    struct stat status {};
    if (stat(path, &status) != 0) return false;
    *seconds = static_cast<std::int64_t>(status.st_mtime);
    return true;
}

std::int64_t current_time() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The Windows C runtime's form, "Wed Jan 02 02:03:55 1980\n": a zero-padded day, where the
// POSIX ctime pads with a space.
void format_date(std::int64_t seconds, char *buffer, std::size_t size) {
    if (size == 0) return;
    buffer[0] = '\0';
    if (seconds < 0 || seconds > kLastShownTime) return;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (localtime_r(&time, &local) == nullptr) return;
    static constexpr const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n",
                                     kDays[local.tm_wday], kMonths[local.tm_mon], local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec, local.tm_year + 1900);
    // Like _ctime64_s, a buffer too small for the whole text gets nothing.
    if (length < 0 || static_cast<std::size_t>(length) >= size) return;
    std::memcpy(buffer, text, static_cast<std::size_t>(length) + 1);
}

bool delete_file(const char *path) { return unlink(path) == 0; }

}  // namespace zel::platform
