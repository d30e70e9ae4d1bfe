// zel build --jobs: the library's parallel build hands its compiles to worker processes (this
// program in its worker mode), for runtimes that compile one program at a time within a
// process. The cache is still written by the library's own build, from the binaries the workers
// hand back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "db/build_jobs.h"
#include "os.h"

namespace zel::tool {

// The build's message when a compile worker fails it, in the words of the library's messages.
inline constexpr char kCompileWorkerFailed[] = "ERROR: the compile worker of entry %d %s";

// The first argument that makes this program a compile worker; the second is the device's index
// among all devices of the runtime (runtime.h's all_devices), which holds however many devices
// share a name.
inline constexpr char kCompileWorkerArgument[] = "--compile-worker";

// The worker mode: compiles every entry that comes on standard input for that device with the
// library's own compile and answers each on standard output, until its input ends; then the
// process exits at once. Returns only when it cannot start.
int run_compile_worker(const char *device_index);

// How a worker failed, kept where the front end reads it: the entry and the library's message
// the failure gave. The lowest entry is kept, the one a build tells when it fails there.
struct WorkerFailure {
    std::int32_t entry;  // -1: no worker failed
    std::uint32_t name_hash;
    char what[64];  // "was ended by signal 9", "did not finish it within 900 s", ...
    char message[kCompileMessageSize];
};

// The worker processes of one build, one per thread of the build's pool, started when their
// thread gets its first entry. A watchdog kills a worker that has not answered by its deadline,
// whatever it hangs in: the pipes break, and the thread that waits on it goes on.
class CompileWorkers {
public:
    CompileWorkers(unsigned timeout_seconds, WorkerFailure *failure);
    ~CompileWorkers();  // ends every worker
    CompileWorkers(const CompileWorkers &) = delete;
    CompileWorkers &operator=(const CompileWorkers &) = delete;

    // The source to hand to zel::set_binary_source while this lives.
    const BinarySource &source() const { return source_; }

private:
    struct Process {
        os::ChildProcess child;
        bool running = false;
        // Guarded by lock_: the time by which the worker must have answered, -1 while it has
        // nothing to do; whether the watchdog killed it.
        std::int64_t deadline_ms = -1;
        bool killed = false;
    };
    static bool compile(void *self, unsigned lane, Compile &job);
    bool compile_on(Process &worker, Compile &job);
    // How an entry's exchange with its worker went: the binary or the failure's message is in
    // the job; the worker ended first, or said something that cannot be read; its binary found
    // no memory (the message tells), its answer is left unread.
    enum class Answer { binary, failure, broken, no_memory };
    Answer exchange(Process &worker, Compile &job);
    // Ends a worker that failed, and writes and keeps what happened.
    bool fail(Process &worker, Compile &job, const char *what);
    void watch();

    const unsigned timeout_seconds_;
    WorkerFailure *failure_;
    std::vector<Process> workers_;
    BinarySource source_;
    std::mutex lock_;  // the workers' deadlines, the failure, stopping_
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread watchdog_;
};

}  // namespace zel::tool
