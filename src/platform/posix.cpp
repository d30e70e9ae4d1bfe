// POSIX implementation of the operating-system layer.
//
// Sections: the system-call table; libraries, reasons and the trace's destination; the
// environment, directories and times; file kinds and the shared directories' rules; files
// created, published, read and removed; locks; the default roots.
#include "platform/platform.h"
#include "platform/system_calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zel::platform {

namespace {

// The calls of the table, as functions of fixed arguments where the system's are variadic.
int open_file(const char *path, int flags, mode_t mode) { return open(path, flags, mode); }
int open_in(int directory, const char *name, int flags, mode_t mode) { return openat(directory, name, flags, mode); }
int lock_control(int descriptor, int command, struct flock *range) { return fcntl(descriptor, command, range); }
// The C library may have no wrapper of its own.
int open_resolved(int directory, const char *path, const open_how *how, std::size_t size) {
    return static_cast<int>(syscall(SYS_openat2, directory, path, how, size));
}

// One list of the calls: the enumeration of the slots and the table's entries come from it.
#define ZEL_SYSTEM_CALLS(X)              \
    X(kOpen, "open", open_file)          \
    X(kOpenAt, "openat", open_in)        \
    X(kStat, "stat", ::stat)             \
    X(kLstat, "lstat", ::lstat)          \
    X(kFstat, "fstat", ::fstat)          \
    X(kFstatAt, "fstatat", ::fstatat)    \
    X(kMkdir, "mkdir", ::mkdir)          \
    X(kRenameAt, "renameat", ::renameat) \
    X(kUnlinkAt, "unlinkat", ::unlinkat) \
    X(kFsync, "fsync", ::fsync)          \
    X(kFcntl, "fcntl", lock_control)     \
    X(kFutimens, "futimens", ::futimens) \
    X(kFchmod, "fchmod", ::fchmod)       \
    X(kPread, "pread", ::pread)          \
    X(kOpenAt2, "openat2", open_resolved)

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

int sys_open(const char *path, int flags, mode_t mode = 0) { return call<kOpen>(open_file)(path, flags, mode); }
int sys_openat(int directory, const char *name, int flags, mode_t mode = 0) {
    return call<kOpenAt>(open_in)(directory, name, flags, mode);
}
int sys_stat(const char *path, struct stat *status) { return call<kStat>(::stat)(path, status); }
int sys_lstat(const char *path, struct stat *status) { return call<kLstat>(::lstat)(path, status); }
int sys_fstat(int descriptor, struct stat *status) { return call<kFstat>(::fstat)(descriptor, status); }
int sys_fstatat(int directory, const char *name, struct stat *status, int flags) {
    return call<kFstatAt>(::fstatat)(directory, name, status, flags);
}
int sys_mkdir(const char *path, mode_t mode) { return call<kMkdir>(::mkdir)(path, mode); }
int sys_renameat(int from_directory, const char *from, int to_directory, const char *to) {
    return call<kRenameAt>(::renameat)(from_directory, from, to_directory, to);
}
int sys_unlinkat(int directory, const char *name, int flags) {
    return call<kUnlinkAt>(::unlinkat)(directory, name, flags);
}
int sys_fsync(int descriptor) { return call<kFsync>(::fsync)(descriptor); }
int sys_lock_control(int descriptor, int command, struct flock *range) {
    return call<kFcntl>(lock_control)(descriptor, command, range);
}
int sys_futimens(int descriptor, const timespec *times) { return call<kFutimens>(::futimens)(descriptor, times); }
int sys_fchmod(int descriptor, mode_t mode) { return call<kFchmod>(::fchmod)(descriptor, mode); }
ssize_t sys_pread(int descriptor, void *buffer, std::size_t size, off_t offset) {
    return call<kPread>(::pread)(descriptor, buffer, size, offset);
}
int sys_openat2(int directory, const char *path, const open_how *how, std::size_t size) {
    return call<kOpenAt2>(open_resolved)(directory, path, how, size);
}

// The Windows file names map to the sonames of the same libraries, found through the dynamic
// loader's ordinary search path (so a directory on LD_LIBRARY_PATH can supply stand-ins).
const char *posix_library_name(const char *windows_file_name) {
    if (std::strcmp(windows_file_name, kOpenClLibrary) == 0) return "libOpenCL.so.1";
    if (std::strcmp(windows_file_name, kVideoLibrary) == 0) return "libLuvra64.so.1";
    return windows_file_name;
}

// The Windows C runtime shows dates up to the end of the year 3000 and refuses the rest.
constexpr std::int64_t kLastShownTime = 32535215999;

// The reason the calling thread's last failure kept: an errno value, a text of this layer's own
// for what the system does not count as an error, or the loader's text, which dlerror gives until
// the loader fails again.
enum class ReasonKind { none, error_number, own, loader };
struct KeptReason {
    ReasonKind kind;
    int code;
    const char *text;
};
thread_local KeptReason t_reason{ReasonKind::none, 0, nullptr};

constexpr char kNotRegular[] = "not a regular file";
constexpr char kSecondName[] = "a file with a second name";
constexpr char kLink[] = "a link";
constexpr char kUntrustedLink[] =
        "a link that is not followed: its directory may be written by others than its "
        "owner and root, or the link is neither root's nor that owner's";
constexpr char kNotMadeHere[] = "not the directory just made";

void keep_errno() { t_reason = {ReasonKind::error_number, errno, nullptr}; }
void keep_error(int code) { t_reason = {ReasonKind::error_number, code, nullptr}; }
void keep_text(const char *text) { t_reason = {ReasonKind::own, 0, text}; }

// GNU's strerror_r returns its text, the XSI one fills the buffer and returns 0.
[[maybe_unused]] const char *error_text(const char *text, const char *) { return text; }
[[maybe_unused]] const char *error_text(int result, const char *buffer) {
    return result == 0 ? buffer : "unknown error";
}

}  // namespace

SystemCall *system_calls(std::size_t *count) {
    *count = kSlotCount;
    return g_system_calls;
}

void *load_library(const char *windows_file_name) {
    void *library = dlopen(posix_library_name(windows_file_name), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) t_reason = {ReasonKind::loader, 0, nullptr};
    return library;
}

const char *library_file_name(const char *windows_file_name) { return posix_library_name(windows_file_name); }

void library_location(void *library, char *buffer, std::size_t size) {
    if (size == 0) return;
    const link_map *map = nullptr;
    const bool known = dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr;
    std::snprintf(buffer, size, "%s", known ? map->l_name : "");
}

void keep_runtime_error() { keep_errno(); }

void take_failure_reason(char *buffer, std::size_t size) {
    if (size == 0) return;
    const KeptReason kept = t_reason;
    t_reason = {ReasonKind::none, 0, nullptr};
    const char *text = "";
    char words[256];
    if (kept.kind == ReasonKind::error_number) text = error_text(strerror_r(kept.code, words, sizeof words), words);
    if (kept.kind == ReasonKind::own) text = kept.text;
    if (kept.kind == ReasonKind::loader) {
        text = dlerror();
        if (text == nullptr) text = "";
    }
    std::snprintf(buffer, size, "%s", text);
}

std::intptr_t standard_error() { return STDERR_FILENO; }

void write_whole(std::intptr_t destination, const char *text, std::size_t length) {
    while (write(static_cast<int>(destination), text, length) < 0 && errno == EINTR) {}
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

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
    return sys_stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool may_create_in(const char *directory) { return access(directory, W_OK | X_OK) == 0; }

bool create_directory(const char *path) {
    if (sys_mkdir(path, 0777) == 0) return true;
    keep_errno();
    return false;
}

// A umask only takes rights away: whatever it is, no one but the creator may write.
bool create_owner_directory(const char *path) {
    if (sys_mkdir(path, 0755) == 0) return true;
    keep_errno();
    return false;
}

// Like the Windows rights of this directory: everyone who may log on can create, rewrite and
// replace caches. The mode is set after mkdir, so the creator's umask does not narrow it, through
// the directory as opened: whatever another user renames into its place meanwhile (a link, a
// directory of theirs) gets no new rights.
bool create_shared_cache_directory(const char *path) {
    if (!create_directory(path)) return false;
    const int descriptor = sys_open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        keep_errno();
        return false;
    }
    struct stat status {};
    bool made = sys_fstat(descriptor, &status) == 0;
    if (!made) keep_errno();
    if (made && (!S_ISDIR(status.st_mode) || status.st_uid != geteuid())) {
        keep_text(kNotMadeHere);
        made = false;
    }
    if (made && sys_fchmod(descriptor, 0777) != 0) {
        keep_errno();
        made = false;
    }
    close(descriptor);
    return made;
}

// The age test's time: of the name itself, and only of a regular file.
bool modification_time(const char *path, std::int64_t *seconds) {
    struct stat status {};
    if (sys_lstat(path, &status) != 0) {
        keep_errno();
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        keep_text(S_ISLNK(status.st_mode) ? kLink : kNotRegular);
        return false;
    }
    *seconds = static_cast<std::int64_t>(status.st_mtime);
    return true;
}

std::int64_t current_time() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t monotonic_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleep_milliseconds(std::uint32_t milliseconds) {
    timespec duration{};
    duration.tv_sec = static_cast<time_t>(milliseconds / 1000);
    duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {}
}

// The Windows C runtime's form, "Wed Jan 02 02:03:55 1980\n": a zero-padded day, where the
// POSIX ctime pads with a space.
void format_date(std::int64_t seconds, char *buffer, std::size_t size) {
    if (size == 0) return;
    buffer[0] = '\0';
    if (seconds < 0 || seconds > kLastShownTime) return;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return;
    static constexpr const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n", kDays[local.tm_wday],
                                     kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                     local.tm_year + 1900);
    // Like _ctime64_s, a buffer too small for the whole text gets nothing.
    if (length < 0 || static_cast<std::size_t>(length) >= size) return;
    std::memcpy(buffer, text, static_cast<std::size_t>(length) + 1);
}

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

// The path of a name in the directory of `path`.
bool join_directory(const char *path, const char *name, char *buffer, std::size_t size) {
    const char *slash = std::strrchr(path, '/');
    const int directory = slash == nullptr ? 0 : static_cast<int>(slash - path + 1);
    const int length = std::snprintf(buffer, size, "%.*s%s", directory, path, name);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

bool writable_by_everyone(const char *directory) {
    struct stat status {};
    return sys_stat(directory, &status) == 0 && (status.st_mode & S_IWOTH) != 0;
}

}  // namespace

bool create_directory_like(const char *path, const char *model) {
    return writable_by_everyone(model) ? create_shared_cache_directory(path) : create_directory(path);
}

namespace {

// Finding no regular file keeps why.
FileKind kind_of(int looked, const struct stat &status) {
    if (looked != 0) {
        keep_errno();
        return FileKind::missing;
    }
    if (S_ISREG(status.st_mode)) return FileKind::regular;
    if (S_ISDIR(status.st_mode)) {
        keep_error(EISDIR);
        return FileKind::directory;
    }
    if (S_ISLNK(status.st_mode)) {
        keep_text(kLink);
        return FileKind::link;
    }
    keep_text(kNotRegular);
    return FileKind::other;
}

}  // namespace

FileKind file_kind(const char *path) {
    struct stat status {};
    const int looked = sys_lstat(path, &status);
    return kind_of(looked, status);
}

namespace {

std::FILE *stream_of(int descriptor, const char *mode) {
    std::FILE *stream = fdopen(descriptor, mode);
    if (stream == nullptr) {
        keep_errno();
        close(descriptor);
    }
    return stream;
}

// Anything but a regular file keeps a reason: the system sees no error in opening one.
bool is_regular(int descriptor, struct stat *status) {
    if (sys_fstat(descriptor, status) != 0) {
        keep_errno();
        return false;
    }
    if (S_ISREG(status->st_mode)) return true;
    if (S_ISDIR(status->st_mode)) {
        keep_error(EISDIR);
    } else {
        keep_text(kNotRegular);
    }
    return false;
}

// A whole-file lock of the open file description, never waiting.
bool lock_descriptor(int descriptor) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    if (sys_lock_control(descriptor, F_OFD_SETLK, &range) == 0) return true;
    keep_errno();
    return false;
}

// Whether anyone holds a lock on the file open as `descriptor`; false when no one does or the
// query fails.
bool someone_locks(int descriptor) {
    struct flock range {};
    range.l_type = F_RDLCK;  // a read lock's query reports any writer's lock
    range.l_whence = SEEK_SET;
    return sys_lock_control(descriptor, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Opens a directory of the shared ones. A link at its name is followed only by the rule of the
// kernel's protected symlinks: in a directory that no one but its owner and root may write, a
// link of root's or of that owner's is theirs (an administrator's relocation); any other is a
// stranger's.
int open_shared_directory(const char *path) {
    int descriptor = sys_open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link refused by O_NOFOLLOW gives ENOTDIR with O_DIRECTORY (ELOOP without).
    const int refused = errno;
    if (descriptor >= 0 || (refused != ENOTDIR && refused != ELOOP)) {
        if (descriptor < 0) keep_errno();
        return descriptor;
    }
    char holder_path[kSidePathSize];
    const char *slash = std::strrchr(path, '/');
    const char *name = slash == nullptr ? path : slash + 1;
    if (!directory_of(path, holder_path, sizeof holder_path)) {
        keep_error(ENAMETOOLONG);
        return -1;
    }
    const int holder = sys_open(holder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (holder < 0) {
        keep_errno();
        return -1;
    }
    struct stat directory {};
    struct stat link {};
    if (sys_fstat(holder, &directory) != 0 || sys_fstatat(holder, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
        keep_errno();
    } else if (!S_ISLNK(link.st_mode)) {
        keep_error(refused);
    } else if ((directory.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
               (link.st_uid != 0 && link.st_uid != directory.st_uid)) {
        keep_text(kUntrustedLink);
    } else {
        descriptor = sys_openat(holder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) keep_errno();
    }
    close(holder);
    return descriptor;
}

// A directory of the caller's path, opened to create and open names in it, so that a link
// planted at the directory's own name is not followed.
class DirectoryOf {
public:
    explicit DirectoryOf(const char *path) {
        const char *slash = std::strrchr(path, '/');
        name_ = slash == nullptr ? path : slash + 1;
        char directory[kSidePathSize];
        if (!directory_of(path, directory, sizeof directory)) {
            keep_error(ENAMETOOLONG);
            return;
        }
        descriptor_ = open_shared_directory(directory);
    }
    DirectoryOf(const DirectoryOf &) = delete;
    DirectoryOf &operator=(const DirectoryOf &) = delete;
    ~DirectoryOf() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    int descriptor() const { return descriptor_; }
    const char *name() const { return name_; }
    bool writable_by_everyone() const {
        struct stat status {};
        return descriptor_ >= 0 && sys_fstat(descriptor_, &status) == 0 && (status.st_mode & S_IWOTH) != 0;
    }

private:
    int descriptor_ = -1;
    const char *name_;
};

// A lock file as take_lock and lock_is_held use it: a regular file of one name, never a link;
// `create` makes it when missing.
int open_lock_file(const char *path, bool create) {
    const DirectoryOf directory(path);
    if (directory.descriptor() < 0) return -1;
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    int descriptor = -1;
    if (create) {
        descriptor = sys_openat(directory.descriptor(), directory.name(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
        created = descriptor >= 0;
    }
    if (descriptor < 0)
        descriptor = sys_openat(directory.descriptor(), directory.name(), (create ? O_RDWR : O_RDONLY) | kFlags);
    if (descriptor < 0) {
        keep_errno();
        return -1;
    }
    struct stat status {};
    const bool regular = is_regular(descriptor, &status);
    if (!regular || status.st_nlink != 1) {
        if (regular) keep_text(kSecondName);
        close(descriptor);
        return -1;
    }
    // Only a file this call made gets its rights changed: every user who may write the directory
    // may then lock it too.
    if (created && directory.writable_by_everyone()) sys_fchmod(descriptor, 0666);
    return descriptor;
}

// A name no other process can predict: the process id and 64 random bits.
bool private_name(const char *path, char *name, std::size_t size) {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint64_t>(monotonic_milliseconds()) * 0x9E3779B97F4A7C15u ^
                 reinterpret_cast<std::uintptr_t>(&random);
    }
    const int length = std::snprintf(name, size, "%s.%ld.%016llx%s", path, static_cast<long>(getpid()),
                                     static_cast<unsigned long long>(random), kPrivateFileSuffix);
    if (length > 0 && static_cast<std::size_t>(length) < size) return true;
    keep_error(ENAMETOOLONG);
    return false;
}

constexpr int kSharedReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The whole path in one call, refused when any of its names is a link: with none, the link rule
// of the cache's directory has nothing to judge. -1 with errno when that cannot be had.
int open_through_no_link(const char *path) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kSharedReadFlags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    return sys_openat2(AT_FDCWD, path, &how, sizeof how);
}

// The cache's directory opened by the link rule (open_shared_directory), then the name in it.
int open_in_shared_directory(const char *path) {
    const DirectoryOf directory(path);
    if (directory.descriptor() < 0) return -1;
    const int descriptor = sys_openat(directory.descriptor(), directory.name(), kSharedReadFlags);
    if (descriptor < 0) {
        if (errno == ELOOP) {
            keep_text(kLink);
        } else {
            keep_errno();
        }
    }
    return descriptor;
}

}  // namespace

std::FILE *open_for_reading(const char *path) {
    // Looked at first, so that nothing but a regular file is ever opened (opening some devices
    // does something); whatever is put at the name in between is caught by the fstat. O_NONBLOCK
    // stays: it changes nothing on a regular file.
    struct stat named {};
    const int looked = sys_stat(path, &named);
    if (kind_of(looked, named) != FileKind::regular) return nullptr;
    const int descriptor = sys_open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        keep_errno();
        return nullptr;
    }
    struct stat status {};
    if (!is_regular(descriptor, &status)) {
        close(descriptor);
        return nullptr;
    }
    return stream_of(descriptor, "rb");
}

// No look before the open: the open itself follows no link and waits for nothing (a FIFO opens
// at once for reading); the fstat then refuses all but a regular file, which O_NONBLOCK does
// not change. Reached through no link at its own name, a regular file is one of the
// directory's own file system. A path of no link at all is opened at once; a link anywhere in
// it (or a kernel without openat2) takes the directory's way, which judges the link at the
// directory's name and tells why a name cannot be opened.
std::FILE *open_shared_for_reading(const char *path) {
    int descriptor = open_through_no_link(path);
    if (descriptor < 0 && errno == ENOENT) {
        keep_errno();
        return nullptr;
    }
    if (descriptor < 0) descriptor = open_in_shared_directory(path);
    if (descriptor < 0) return nullptr;
    struct stat status {};
    if (!is_regular(descriptor, &status)) {
        close(descriptor);
        return nullptr;
    }
    return stream_of(descriptor, "rb");
}

bool delete_file(const char *path) {
    const DirectoryOf directory(path);
    if (directory.descriptor() < 0) return false;
    if (sys_unlinkat(directory.descriptor(), directory.name(), 0) == 0) return true;
    keep_errno();
    return false;
}

bool identify_file(const char *path, FileIdentity *identity) {
    struct stat status {};
    if (sys_lstat(path, &status) != 0) {
        keep_errno();
        return false;
    }
    identity_of(status, identity);
    return true;
}

bool identify_stream(std::FILE *stream, FileIdentity *identity) {
    struct stat status {};
    if (sys_fstat(fileno(stream), &status) != 0) {
        keep_errno();
        return false;
    }
    identity_of(status, identity);
    return true;
}

std::size_t read_at(std::FILE *stream, void *buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = sys_pread(fileno(stream), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            keep_errno();
            return 0;
        }
    }
}

bool same_file(const FileIdentity &a, const FileIdentity &b) {
    return same_node(a, b) && a.size == b.size && a.modified_ns == b.modified_ns;
}

bool same_node(const FileIdentity &a, const FileIdentity &b) { return a.volume == b.volume && a.file == b.file; }

bool sync_stream(std::FILE *stream) {
    if (sys_fsync(fileno(stream)) == 0) return true;
    keep_errno();
    return false;
}

void touch_stream(std::FILE *stream) {
    if (sys_futimens(fileno(stream), nullptr) != 0) keep_errno();
}

std::FILE *create_private_file(const char *path, char *name, std::size_t size) {
    if (!private_name(path, name, size)) return nullptr;
    const DirectoryOf directory(name);
    if (directory.descriptor() < 0) return nullptr;
    const int descriptor = sys_openat(directory.descriptor(), directory.name(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        keep_errno();
        return nullptr;
    }
    if (directory.writable_by_everyone()) sys_fchmod(descriptor, 0666);
    lock_descriptor(descriptor);
    return stream_of(descriptor, "w+b");
}

bool remove_name_when_closed(std::FILE *, const char *name) { return delete_file(name); }

std::FILE *reopen_for_reading(std::FILE *stream) {
    const int descriptor = fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        keep_errno();
        return nullptr;
    }
    std::FILE *copy = stream_of(descriptor, "rb");
    if (copy != nullptr && std::fseek(copy, 0, SEEK_SET) != 0) {
        keep_errno();
        std::fclose(copy);
        return nullptr;
    }
    return copy;
}

// Both names are in one directory. The rename is made durable with its directory, so that after
// a power cut the name leads to the new file or to the old one, never to neither.
bool replace_file(std::FILE *, const char *from, const char *to) {
    const DirectoryOf directory(to);
    if (directory.descriptor() < 0) return false;
    const char *slash = std::strrchr(from, '/');
    const char *from_name = slash == nullptr ? from : slash + 1;
    if (sys_renameat(directory.descriptor(), from_name, directory.descriptor(), directory.name()) != 0) {
        keep_errno();
        return false;
    }
    sys_fsync(directory.descriptor());
    return true;
}

void remove_leftovers(const char *path, std::int64_t age, void (*removed)(const char *leftover)) {
    const DirectoryOf directory(path);
    if (directory.descriptor() < 0) return;
    const int listed = dup(directory.descriptor());
    DIR *entries = listed >= 0 ? fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0) close(listed);
        return;
    }
    const std::size_t prefix = std::strlen(directory.name());
    const std::int64_t now = current_time();
    while (const dirent *entry = readdir(entries)) {
        if (!is_private_file_name(entry->d_name, directory.name(), prefix)) continue;
        const int descriptor =
                sys_openat(directory.descriptor(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) continue;
        struct stat status {};
        const bool stale = is_regular(descriptor, &status) && now - static_cast<std::int64_t>(status.st_mtime) >= age &&
                           !someone_locks(descriptor);
        close(descriptor);
        if (!stale || sys_unlinkat(directory.descriptor(), entry->d_name, 0) != 0 || removed == nullptr) continue;
        char leftover[kSidePathSize];
        if (join_directory(path, entry->d_name, leftover, sizeof leftover)) removed(leftover);
    }
    closedir(entries);
}

bool is_absolute_path(const char *text, std::size_t length) { return length > 0 && text[0] == '/'; }

// The open waits for nothing: a FIFO without a reader fails it (ENXIO), which leaves the trace
// off. In a directory others may write, a link at the name is theirs and is not followed, and a
// FIFO they put there keeps writes from waiting; anywhere else writes wait as they always did.
std::intptr_t open_for_appending(const char *path) {
    char directory[kSidePathSize];
    struct stat holder {};
    const bool shared = !directory_of(path, directory, sizeof directory) || sys_stat(directory, &holder) != 0 ||
                        (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const int descriptor =
            sys_open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | (shared ? O_NOFOLLOW : 0), 0666);
    if (descriptor < 0) return kNoDestination;
    struct stat status {};
    if (sys_fstat(descriptor, &status) != 0) {
        close(descriptor);
        return kNoDestination;
    }
    if (!S_ISREG(status.st_mode) && !(shared && S_ISFIFO(status.st_mode))) fcntl(descriptor, F_SETFL, O_APPEND);
    return descriptor;
}

// Open-file-description locks: owned by the open file, not the process, so two opens in one
// process (two threads building) exclude each other, and a query can test the lock without
// taking it. The file is opened for writing, which such a lock needs.
LockAttempt take_lock(const char *path, FileLock *lock) {
    lock->native = -1;
    const int descriptor = open_lock_file(path, true);
    if (descriptor < 0) return LockAttempt::unavailable;
    if (!lock_descriptor(descriptor)) {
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
    const int descriptor = open_lock_file(path, false);
    if (descriptor < 0) return false;
    const bool held = someone_locks(descriptor);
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
    bool machine_wide = false;
    if (join(path, sizeof path, kMachineCacheRoot, "/") &&
        std::strlen(path) + std::strlen(cache_directory) < sizeof path) {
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
