// What only the zel tool needs from the operating system: one interface, one file per OS. All
// the library does too (clocks, locks, the shared cache directory, ...) comes from its own layer,
// platform/platform.h. Sections, in this order in each implementation:
//   - the terminal;
//   - the files the tool reads and writes for its user (a pack's output, 64-bit positions, a
//     directory's names, the current directory, the user's rights in the cache directory);
//   - the worker process of zel build;
//   - the compile worker processes of zel build --jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zel::tool::os {

bool stderr_is_terminal();

// ---- Files of the tool's user ----

// How create_file ended.
enum class CreateResult { created, exists, failed };

// Opens `path` for writing in binary mode as a new file; with `replace`, an existing file is
// emptied and written over instead. Without `replace` an existing file is left as it is
// (`exists`), decided in one step by the system so that no other writer slips in between. On
// `failed`, `reason` holds the system's words for the cause.
CreateResult create_file(const char *path, bool replace, std::FILE **stream, std::string &reason);

// Size of an open file in bytes (64-bit on every OS), or -1 when it cannot be told.
std::int64_t file_size(std::FILE *stream);
// Seeks from the start of the file with a 64-bit offset.
bool seek(std::FILE *stream, std::uint64_t offset);

// The names of the files in a directory (no "." or ".."); false when it cannot be read.
bool list_directory(const char *path, std::vector<std::string> &names);

// platform::may_create_in, with the system's words for why not in `reason`.
bool may_create_in(const char *directory, std::string &reason);

// Whether the tool runs with the rights of an administrator (root; an elevated token on
// Windows): no one else can be asked to do what it may not.
bool runs_as_administrator();

// The causes of a failed write that the tool has a remedy for.
enum class Cause { read_only, not_permitted, disk_full };
// Whether `reason`, the system's words for a failure as the library's platform layer keeps them
// or as may_create_in gives them, tells of `cause`.
bool reason_is(const std::string &reason, Cause cause);

// Sets an environment variable of this process, for what it calls and starts from now on.
bool set_environment(const char *name, const char *value);

// The current directory with "/" as the separator; empty when it cannot be told.
std::string current_directory();

// ---- The worker process of zel build ----

// Work run in a separate worker process that shares one block of memory with the front end.
// The library writes its progress into the caller's record while a call runs; a worker process
// lets the front end read those numbers without sharing memory between two threads.
struct WorkerTask {
    std::size_t shared_size;  // bytes of the shared block, zeroed before `prepare`
    void *context;            // handed to every call below
    // Front end, before the worker starts.
    void (*prepare)(void *shared, void *context);
    // The worker; its result is the worker's exit code.
    int (*work)(void *shared, void *context);
    // Front end, every kWatchMilliseconds while the worker runs. The worker writes the block meanwhile:
    // read each word once through the volatile pointer and expect it to be out of date.
    void (*watch)(const volatile void *shared, void *context);
    // Front end, after the worker ended (the block is complete and no longer written).
    void (*finish)(const void *shared, void *context);
};

// Whether one command can run only one worker task: on Windows the worker is this program started
// anew, which takes the first task it comes to for its own.
bool one_worker_task_only();

inline constexpr int kWorkerNotStarted = -1;
inline constexpr unsigned kWatchMilliseconds = 50;

// ---- The compile worker processes of zel build --jobs ----

// A compile worker of `zel build --jobs`: this program started again with other arguments, its
// standard input and output pipes to the process that started it, its standard error that of
// this process.
struct ChildProcess {
    std::intptr_t process = -1;  // the process id, or its handle on Windows
    std::intptr_t input = -1;    // the child's standard input, written here
    std::intptr_t output = -1;   // its standard output, read here
};

// Starts this program again with `arguments` after its name; false when it cannot be started.
// Neither end of another child's pipes is passed on to it, so that each child sees the end of
// its own input when its starter closes it.
bool start_child(const std::vector<std::string> &arguments, ChildProcess &child);
// True when all of `size` bytes were written; false when the child no longer reads.
bool write_to_child(const ChildProcess &child, const void *data, std::size_t size);
// True when exactly `size` bytes were read; false when the child's output ended first (it
// exited or was killed).
bool read_from_child(const ChildProcess &child, void *data, std::size_t size);
// Ends the child at once; its pipes break, so that a write to it or a read from it returns.
// Only for a child that has not been waited for yet.
void kill_child(const ChildProcess &child);
// Closes the child's input, which tells it to finish: a pool stops all its children with this
// first and then waits for each, so that they exit side by side.
void close_child_input(ChildProcess &child);
// Closes the child's input (unless already closed), ends the child first when `kill` is set,
// waits for it and closes the rest. Says how it ended: "exited with status N" or "was ended by signal N".
std::string end_child(ChildProcess &child, bool kill);

// A child's side: standard input and output carry bytes as they are (no line-end translation).
void use_binary_standard_streams();
// A child's side: the child ends at once, whatever it is doing, when the process that started
// it ends or closes the child's input. On Windows the job of zel build's front end ends it.
void end_with_starter();

// Runs the task and returns the worker's exit code (128 + the signal number when a signal ended
// it), or kWorkerNotStarted when no worker process or shared block could be had. The worker and
// the children it starts end with this process: an interrupt, a termination or the end of the
// terminal kills them at once before this process ends by the same signal, and on POSIX a
// worker whose front end is gone (killed) is killed too.
// POSIX forks the worker. Windows starts this program again with the same command line and an
// environment variable naming the block; the new process reaches this call with the same task,
// runs `work` and exits, so nothing may be printed before the call.
int run_in_worker(const WorkerTask &task);

}  // namespace zel::tool::os
