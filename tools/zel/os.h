// What the zel tool needs from the operating system beyond C stdio: one interface, one file per OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zel::tool::os {

bool stderr_is_terminal();

// How create_file ended.
enum class create_result { created, exists, failed };

// Opens `path` for writing in binary mode as a new file; with `replace`, an existing file is
// emptied and written over instead. Without `replace` an existing file is left as it is
// (`exists`), decided in one step by the system so that no other writer slips in between. On
// `failed`, `reason` holds the system's words for the cause.
create_result create_file(const char *path, bool replace, std::FILE **stream, std::string &reason);

// Size of an open file in bytes (64-bit on every OS), or -1 when it cannot be told.
std::int64_t file_size(std::FILE *stream);
// Seeks from the start of the file with a 64-bit offset.
bool seek(std::FILE *stream, std::uint64_t offset);

// The names of the files in a directory (no "." or ".."); false when it cannot be read.
bool list_directory(const char *path, std::vector<std::string> &names);

// Whether this user may create files in the directory, as a build does when it replaces a cache
// there; when not, `reason` holds the system's words for why.
bool may_create_in(const char *directory, std::string &reason);

// The current directory with "/" as the separator; empty when it cannot be told.
std::string current_directory();

// Seconds since 1970.
std::int64_t current_time();

// Work run in a separate worker process that shares one block of memory with the front end.
// The library writes its progress into the caller's record while a call runs; a worker process
// lets the front end read those numbers without sharing memory between two threads.
struct worker_task {
    std::size_t shared_size;  // bytes of the shared block, zeroed before `prepare`
    void *context;            // handed to every call below
    // Front end, before the worker starts.
    void (*prepare)(void *shared, void *context);
    // The worker; its result is the worker's exit code.
    int (*work)(void *shared, void *context);
    // Front end, about every 50 ms while the worker runs. The worker writes the block meanwhile:
    // read each word once through the volatile pointer and expect it to be out of date.
    void (*watch)(const volatile void *shared, void *context);
    // Front end, after the worker ended (the block is complete and no longer written).
    void (*finish)(const void *shared, void *context);
};

inline constexpr int kWorkerNotStarted = -1;

// Runs the task and returns the worker's exit code (128 + the signal number when a signal ended
// it), or kWorkerNotStarted when no worker process or shared block could be had.
// POSIX forks the worker. Windows starts this program again with the same command line and an
// environment variable naming the block; the new process reaches this call with the same task,
// runs `work` and exits, so nothing may be printed before the call.
int run_in_worker(const worker_task &task);

}  // namespace zel::tool::os
