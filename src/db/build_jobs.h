// A device cache build that compiles several entries at once ("$JOBS=N$"): where a build's
// binaries come from, and the threads that run the compiles while the build reads the install
// database and writes the cache in table order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/compile.h"

namespace zel {

// Compiles a build runs at once, whatever "$JOBS=" asks: each holds a program in the runtime and
// a blob or a binary in memory.
inline constexpr unsigned kMaxBuildJobs = 16;

// Compiles at once for a "$JOBS=" value: the value, and for 0 the machine's hardware threads,
// both held to 1 to kMaxBuildJobs.
unsigned build_jobs_for(std::uint64_t value);

// Where a parallel build's binaries come from. `compile` is called on one of the build's threads,
// `lane` (0 to the thread count - 1) naming which, with a job whose message buffer holds
// kCompileMessageSize bytes; it keeps compile_entry's contract. By default compile_entry runs in
// this process; the zel tool hands the jobs to worker processes of its own.
struct BinarySource {
    void *context;
    bool (*compile)(void *context, unsigned lane, Compile &job);
};

// The source of the parallel builds that start from now on; null brings back the default. Not
// for the library's callers: the shared library exports no way to reach it.
void set_binary_source(const BinarySource *source);
const BinarySource &binary_source();

// A job of the pool: the compile and the room for its message.
struct BuildJob {
    Compile compile;
    char failure[kCompileMessageSize];
    bool done;  // guarded by the pool's lock
    bool ok;
    // When the thread called the source and when it returned: read once the job is finished.
    std::chrono::steady_clock::time_point began;
    std::chrono::steady_clock::time_point ended;
};

// Jobs a parallel build keeps started and not finished, per thread: twice, so that a thread that
// is done finds the next job waiting while the oldest, which the build takes back first, is
// still at work. Each holds one blob or one binary: at most 2 * kMaxBuildJobs in memory.
inline constexpr unsigned kJobsPerThread = 2;

// Threads that compile jobs from a source, and a ring of kJobsPerThread jobs for each thread it
// may have (`capacity`), which the build fills in table order. A job is handed over with start
// and taken back with finish; the build keeps at most kJobsPerThread jobs a running thread
// started and not finished, which the threads take in turn.
class BuildPool {
public:
    // Up to `threads` threads, later grown to at most `capacity`; fewer when the system gives no
    // more.
    BuildPool(unsigned threads, unsigned capacity, const BinarySource &source);
    ~BuildPool();
    BuildPool(const BuildPool &) = delete;
    BuildPool &operator=(const BuildPool &) = delete;

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }
    unsigned ring() const { return static_cast<unsigned>(jobs_.size()); }
    // Adds threads up to `threads` (at most the capacity), as many as the system gives.
    void grow(unsigned threads);
    // The job for the n-th entry the build compiles: one of the ring's, in turn.
    BuildJob &job(std::size_t n) { return jobs_[n % jobs_.size()]; }
    void start(BuildJob &job);
    // Marks a job done that needs no compile (its binary is already there).
    void complete(BuildJob &job);
    // Waits until the job is done.
    void finish(BuildJob &job);
    // Whether a job has failed: no further job should start.
    bool failed();

private:
    void run(unsigned lane);

    const BinarySource source_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable done_;
    std::vector<BuildJob *> waiting_;  // started jobs no thread has taken, oldest first
    bool failed_ = false;
    bool stopping_ = false;
    std::vector<BuildJob> jobs_;
    std::vector<std::thread> threads_;
};

}  // namespace zel
