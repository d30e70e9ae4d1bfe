// POSIX implementation of the operating-system layer.
#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

namespace {

void identity_of(const struct stat &status, FileIdentity *identity) {
    identity->volume = static_cast<std::uint64_t>(status.st_dev);
    identity->file = static_cast<std::uint64_t>(status.st_ino);
    identity->size = static_cast<std::uint64_t>(status.st_size);
    identity->modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Copies "<prefix><suffix>" into buffer; false when it does not fit.
bool join(char *buffer, std::uint32_t size, const char *prefix, const char *suffix) {
    const int length = std::snprintf(buffer, size, "%s%s", prefix, suffix);
    return length > 0 && static_cast<std::uint32_t>(length) < size;
}

constexpr char kMachineCacheRoot[] = "/var/cache";
constexpr std::size_t kSidePathSize = kEnvironmentBufferSize + 512;

// The directory part of a file path ("." for a bare name); false when it does not fit.
bool directory_of(const char *path, char *buffer, std::uint32_t size) {
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) return join(buffer, size, ".", "");
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (length >= size) return false;
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

bool writable_by_everyone(const char *directory) {
    struct stat status {};
    return stat(directory, &status) == 0 && (status.st_mode & S_IWOTH) != 0;
}

bool in_directory_writable_by_everyone(const char *path) {
    char directory[kSidePathSize];
    return directory_of(path, directory, sizeof directory) && writable_by_everyone(directory);
}

}  // namespace

void create_directory_like(const char *path, const char *model) {
    if (writable_by_everyone(model)) {
        create_shared_cache_directory(path);
    } else {
        create_directory(path);
    }
}

std::FILE *open_stream(const char *path, const char *mode) { return std::fopen(path, mode); }

bool identify_file(const char *path, FileIdentity *identity) {
    struct stat status {};
    if (stat(path, &status) != 0) return false;
    identity_of(status, identity);
    return true;
}

bool identify_stream(std::FILE *stream, FileIdentity *identity) {
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0) return false;
    identity_of(status, identity);
    return true;
}

bool same_file(const FileIdentity &a, const FileIdentity &b) {
    return a.volume == b.volume && a.file == b.file && a.size == b.size && a.modified_ns == b.modified_ns;
}

bool sync_stream(std::FILE *stream) { return fsync(fileno(stream)) == 0; }

// The rename is made durable with its directory, so that after a power cut the name leads to
// the new file or to the old one, never to neither.
bool replace_file(const char *from, const char *to) {
    if (rename(from, to) != 0) return false;
    char directory[kSidePathSize];
    if (!directory_of(to, directory, sizeof directory)) return true;
    const int descriptor = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
    return true;
}

void share_like_directory(std::FILE *stream, const char *path) {
    if (in_directory_writable_by_everyone(path)) fchmod(fileno(stream), 0666);
}

bool is_absolute_path(const char *text, std::size_t length) { return length > 0 && text[0] == '/'; }

// Open-file-description locks: owned by the open file, not the process, so two opens in one
// process (two threads building) exclude each other, and a query can test the lock without
// taking it. The file is opened for writing, which such a lock needs, so every user who may
// write the directory gets write rights on it.
LockAttempt take_lock(const char *path, bool wait, FileLock *lock) {
    lock->native = -1;
    const int descriptor = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return LockAttempt::unavailable;
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && status.st_uid == geteuid() && (status.st_mode & 0666) != 0666 &&
        in_directory_writable_by_everyone(path)) {
        fchmod(descriptor, 0666);
    }
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    int result;
    do {
        result = fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EAGAIN || errno == EACCES;
        close(descriptor);
        return held ? LockAttempt::held_elsewhere : LockAttempt::unavailable;
    }
    lock->native = descriptor;
    return LockAttempt::acquired;
}

void release_lock(FileLock *lock) {
    if (lock->native < 0) return;
    close(static_cast<int>(lock->native));  // closing the description drops its lock
    lock->native = -1;
}

bool lock_is_held(const char *path) {
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct flock range {};
    range.l_type = F_RDLCK;  // a read lock's query reports any writer's lock
    range.l_whence = SEEK_SET;
    const bool held = fcntl(descriptor, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    close(descriptor);
    return held;
}

bool default_program_files_root(char *buffer, std::uint32_t size) { return join(buffer, size, "/opt", ""); }

// The machine-wide directory when an installer made it or this user may make it (the open
// creates it); otherwise the user's own cache directory ($XDG_CACHE_HOME when absolute, else
// ~/.cache), created when missing.
bool default_program_data_root(const char *vendor_directory, const char *cache_directory, char *buffer,
                               std::uint32_t size, bool *shared) {
    char path[kEnvironmentBufferSize];
    const auto may_create_in = [](const char *directory) { return access(directory, W_OK | X_OK) == 0; };
    bool machine_wide = false;
    if (join(path, sizeof path, kMachineCacheRoot, "/") && std::strlen(path) + std::strlen(cache_directory) < sizeof path) {
        std::strcat(path, cache_directory);
        if (directory_exists(path)) {
            machine_wide = true;
        } else {
            join(path, sizeof path, kMachineCacheRoot, "/");
            std::strcat(path, vendor_directory);
            machine_wide = directory_exists(path) ? may_create_in(path) : may_create_in(kMachineCacheRoot);
        }
    }
    *shared = machine_wide;
    if (machine_wide) return join(buffer, size, kMachineCacheRoot, "");

    const char *cache_home = std::getenv("XDG_CACHE_HOME");
    const char *home = std::getenv("HOME");
    if (cache_home != nullptr && cache_home[0] == '/') {
        if (!join(buffer, size, cache_home, "")) return false;
    } else if (home != nullptr && home[0] == '/') {
        if (!join(buffer, size, home, "/.cache")) return false;
    } else {
        return false;
    }
    if (!directory_exists(buffer)) mkdir(buffer, 0700);
    return true;
}

}  // namespace zel::platform
