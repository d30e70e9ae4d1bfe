// The operating system as the library sees it: one small interface, one implementation per OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zel::platform {

// Windows file names of the two runtime libraries; each OS maps them to its own file names.
inline constexpr const char kOpenClLibrary[] = "OpenCL.dll";
inline constexpr const char kVideoLibrary[] = "Luvra64.dll";

// Size of the buffer an environment value is read into; longer values count as unset.
inline constexpr std::uint32_t kEnvironmentBufferSize = 8192;

// Loads a library by its Windows file name; null when it cannot be loaded. Never unloaded.
void *load_library(const char *windows_file_name);
// The file name the system loads a library of that Windows file name by.
const char *library_file_name(const char *windows_file_name);
// Where a loaded library was found, into buffer; an empty text when the system does not say.
void library_location(void *library, char *buffer, std::size_t size);
// Address of an exported name in a loaded library, or null.
void *find_symbol(void *library, const char *name);

// Copies the variable's value into buffer (NUL-terminated) and returns its length; returns 0
// when the variable is unset or empty, or when the value and its terminator do not fit.
std::uint32_t read_environment(const char *name, char *buffer, std::uint32_t size);

bool directory_exists(const char *path);
// Whether this user may create files in the directory, as a build does when it replaces a cache
// there. A question, not an operation: no reason is kept; when the answer is no, errno (POSIX) or
// the thread's last error (Windows) says why.
bool may_create_in(const char *directory);
// Creates a directory with the default access rights; false when it could not be created.
bool create_directory(const char *path);
// Creates a directory that only its creator may write, whatever the umask (on Windows, with the
// default access rights); false when it could not be created.
bool create_owner_directory(const char *path);
// Creates the machine-wide cache directory: every local user may create and rewrite files in it,
// guests and anonymous logons get nothing. False when it could not be created, or when what is
// at the name once made is not the directory this call made.
bool create_shared_cache_directory(const char *path);
// Creates a directory open to the same users as `model`, an existing directory: shared like the
// machine-wide cache directory when the model is, else a plain one.
bool create_directory_like(const char *path, const char *model);

// Modification time of a regular file at the name itself, in seconds since 1970; false when it
// cannot be read or the name holds a link or anything but a regular file.
bool modification_time(const char *path, std::int64_t *seconds);
std::int64_t current_time();
// A clock for measuring waits, in milliseconds; it never goes back.
std::int64_t monotonic_milliseconds();
void sleep_milliseconds(std::uint32_t milliseconds);
// Writes the date text of a time in local time, as the Windows C runtime's _ctime64_s makes it
// ("Wed Jan 02 02:03:55 1980\n"), into buffer; writes an empty text when the time lies outside
// 1970 to 3000 or the text does not fit.
void format_date(std::int64_t seconds, char *buffer, std::size_t size);

// Room for a path beside a cache: at most its root, the cache directories and a file name, plus
// a suffix.
inline constexpr std::size_t kSidePathSize = kEnvironmentBufferSize + 512;

// What a path's last name holds, a link not followed (on Windows, a reparse point).
enum class FileKind { missing, regular, directory, link, other };
FileKind file_kind(const char *path);

// Opens an existing regular file for binary reading, following links (the install database's
// directory is the installer's), with the sharing that lets a build replace it while it is open:
// on Windows, others may rename over it and delete it, as POSIX always allows. Never blocks on
// what is at the name: a FIFO, socket, device or directory gives null, as a missing file does.
std::FILE *open_for_reading(const char *path);
// The same for a file in the cache and lock directories, which other users share: a link at the
// file's name is not followed (no builder ever publishes one), a link at its directory's name
// only as the shared directories' rule allows (see take_lock), and nothing but a regular file
// opens; the reason kept says what was found ("a link", "not a regular file").
std::FILE *open_shared_for_reading(const char *path);

// Deletes a file, or a link itself rather than its target, in a directory reached as the shared
// directories' rule allows; false when it could not be deleted.
bool delete_file(const char *path);

// Which file a path (its last name itself, a link not followed) or a stream names, and in which
// state: two looks compare equal only when no one has replaced or rewritten the file in between.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t file;
    std::uint64_t size;
    std::int64_t modified_ns;
};
bool identify_file(const char *path, FileIdentity *identity);
bool identify_stream(std::FILE *stream, FileIdentity *identity);
// Same file in the same state.
bool same_file(const FileIdentity &a, const FileIdentity &b);
// Same file, whatever was written to it since.
bool same_node(const FileIdentity &a, const FileIdentity &b);

// Reads up to `size` bytes at `offset` of the file open as `stream` with one positioned read,
// leaving the stream's buffer alone; several threads may read one stream so at once. The bytes
// read: 0 at the end of the file and on an error. On Windows the system's file position moves,
// so the stream is to be seeked before it reads again.
std::size_t read_at(std::FILE *stream, void *buffer, std::size_t size, std::uint64_t offset);

// Writes the stream's data through to storage (after the C runtime's buffer was flushed).
bool sync_stream(std::FILE *stream);
// Marks the file open as `stream` as modified now, as a sign of progress that readers of its age
// see; the stream's buffered data is left alone.
void touch_stream(std::FILE *stream);

// Creates a new file of this process's own beside `path`, for writing and reading ("w+b"): named
// "<path>.<pid>.<random>.new" (the name goes into `name`, of `size` bytes), created exclusively,
// so that no link and no existing file at any name is followed or truncated. In a directory every
// local user may write it gets the same rights; elsewhere the creator's. Locked while it is open,
// so that a later builder can tell it from one that a killed builder left. Null when it cannot
// be created.
std::FILE *create_private_file(const char *path, char *name, std::size_t size);
// Whether `candidate` is a private file name made for the file `file_name` (of `length`
// characters): "<file_name>.<anything>.new".
inline constexpr char kPrivateFileSuffix[] = ".new";
inline bool is_private_file_name(const char *candidate, const char *file_name, std::size_t length) {
    const std::size_t total = std::strlen(candidate);
    constexpr std::size_t suffix = sizeof kPrivateFileSuffix - 1;
    return total > length + 1 + suffix && std::strncmp(candidate, file_name, length) == 0 && candidate[length] == '.' &&
           std::strcmp(candidate + total - suffix, kPrivateFileSuffix) == 0;
}
// Puts the file open as `stream`, created at `from`, in the place of `to`: a link or any other
// name at `to` is replaced, never followed. Whoever opens `to` gets the old file or the new one
// whole, and a process that holds the old file keeps reading the old bytes. False when the system
// refuses (on Windows, while a holder of the old file did not open it with open_for_reading,
// which shares its deletion); `from` is then still the stream's name.
bool replace_file(std::FILE *stream, const char *from, const char *to);
// Takes its name `name` from the file open as `stream`, which stays open and whole for its
// streams: on POSIX the name goes at once, on Windows when the file's last handle is closed
// (the file was made by create_private_file, with the right to delete it). False when the system
// refuses.
bool remove_name_when_closed(std::FILE *stream, const char *name);
// A second stream for binary reading over the file open as `stream`, at its start, whatever name
// the file has now; null when it cannot be had.
std::FILE *reopen_for_reading(std::FILE *stream);
// Removes what killed builders left beside `path`: private files at least `age` seconds old that
// no open stream holds, and on Windows old caches a replacement had moved aside. `removed`, when
// set, is told each path removed.
void remove_leftovers(const char *path, std::int64_t age, void (*removed)(const char *leftover) = nullptr);

// Whether a directory text names a place by itself rather than below the current directory: a
// leading "/" on POSIX; a drive letter and colon, or a UNC path, on Windows. The tool makes a
// directory absolute with it for "$INSTALLDIR="; the library takes every value as given.
bool is_absolute_path(const char *text, std::size_t length);

// An exclusive lock on a lock file, taken across processes and threads (two opens of one file
// in one process exclude each other); the system drops it when its holder dies.
struct FileLock {
    std::intptr_t native;  // -1 when no lock is held
};
inline constexpr FileLock kNoLock = {-1};
enum class LockAttempt { acquired, held_elsewhere, unavailable };
// Opens the lock file and takes its lock, never waiting. The lock file is created when missing
// (with rights for every user who may write its directory); an existing one is used only when it
// is a regular file of one name, reached through no link, in a directory reached through no
// link as its last step. `unavailable` when there is no such file to lock.
//
// The shared directories' rule, for every file this layer creates, reads, locks, publishes or
// deletes in them: a link at the directory's own name (ZEL, ZEL.locks) is followed only when the
// directory that holds it may be written by no one but its owner and root, and the link is root's
// or that owner's (the kernel's rule for protected symlinks): an administrator's relocation, never
// a stranger's. On Windows the same holds for a reparse point.
LockAttempt take_lock(const char *path, FileLock *lock);
// Lets go of a lock and closes its file; a lock not held is left alone.
void release_lock(FileLock *lock);
// True while some holder has the lock; false when it is free or there is no lock file that
// take_lock would use.
bool lock_is_held(const char *path);

// Why an operation failed. Every operation of this layer that fails keeps the system's reason on
// the calling thread at the moment it failed, before any clean-up could change it, until the next
// failure replaces it; a C runtime call made elsewhere keeps its errno with keep_runtime_error.
// Nothing words a reason until it is asked for.
void keep_runtime_error();
// The kept reason as the system words it (strerror, FormatMessage, the loader's text) into
// buffer, then forgets it; an empty text when none is kept.
void take_failure_reason(char *buffer, std::size_t size);

// The trace's destinations and its one write per line.
inline constexpr std::intptr_t kNoDestination = -1;
// The C runtime's standard error, wherever it leads now.
std::intptr_t standard_error();
// A file opened for appending, created when missing; kNoDestination when it cannot be opened.
// The open never waits (a FIFO without a reader gives kNoDestination), and in a directory that
// other users may write it follows no link at the name (on Windows, never a reparse point there).
std::intptr_t open_for_appending(const char *path);
// Writes the text with one system call, at the end of a file opened for appending, so that lines
// that threads and processes write to one destination never mix.
void write_whole(std::intptr_t destination, const char *text, std::size_t length);
unsigned long process_id();

// Where the program-files and ProgramData roots are when the environment names neither, for a
// system that has no such environment; false where the environment is the only source.
// The ProgramData default is the machine-wide one where `cache_directory` (relative to it, inside
// `vendor_directory`) exists or can be created, else the user's own cache directory. `shared` tells
// which: only the machine-wide one holds a cache directory for every local user.
bool default_program_files_root(char *buffer, std::uint32_t size);
bool default_program_data_root(const char *vendor_directory, const char *cache_directory, char *buffer,
                               std::uint32_t size, bool *shared);

}  // namespace zel::platform
