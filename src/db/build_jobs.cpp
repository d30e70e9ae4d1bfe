// The threads of a parallel device cache build, and where its binaries come from.
#include "db/build_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "db/io.h"

namespace zel {
namespace {

bool compile_here(void *, unsigned, Compile &job) { return compile_entry(job); }

constexpr BinarySource kCompileHere{nullptr, compile_here};

// Set by the zel tool before it opens; read by each parallel build as it starts.
std::atomic<const BinarySource *> g_source{&kCompileHere};

}  // namespace

unsigned build_jobs_for(std::uint64_t value) {
    if (value == 0) value = std::thread::hardware_concurrency();
    return static_cast<unsigned>(std::clamp<std::uint64_t>(value, 1, kMaxBuildJobs));
}

void set_binary_source(const BinarySource *source) {
    g_source.store(source != nullptr ? source : &kCompileHere, std::memory_order_release);
}

const BinarySource &binary_source() { return *g_source.load(std::memory_order_acquire); }

// What the system does not give (memory for the ring, a thread) leaves the pool smaller; with
// fewer than two threads the build compiles on its own thread instead.
BuildPool::BuildPool(unsigned threads, const BinarySource &source) : source_(source) {
    try {
        jobs_.resize(std::size_t{threads} * kJobsPerThread);
        waiting_.reserve(jobs_.size());
        threads_.reserve(threads);
        for (unsigned lane = 0; lane < threads; ++lane) threads_.emplace_back(&BuildPool::run, this, lane);
    } catch (const std::exception &) {}
}

BuildPool::~BuildPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    started_.notify_all();
    for (std::thread &thread : threads_) thread.join();
}

void BuildPool::start(BuildJob &job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job.done = false;
        waiting_.push_back(&job);
    }
    started_.notify_one();
}

void BuildPool::finish(BuildJob &job) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&job] { return job.done; });
}

bool BuildPool::failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

void BuildPool::run(unsigned lane) {
    for (;;) {
        BuildJob *job = nullptr;
        bool thrown_away = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            started_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            job = waiting_.front();
            waiting_.erase(waiting_.begin());
            thrown_away = failed_;
        }
        // A job that waited while an earlier one failed is not compiled: the build throws away
        // whatever comes after a failure.
        bool ok = false;
        if (thrown_away) {
            io::release(job->compile.blob);
        } else {
            ok = source_.compile(source_.context, lane, job->compile);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->ok = ok;
            job->done = true;
            failed_ = failed_ || !ok;
        }
        done_.notify_all();
    }
}

}  // namespace zel
