// A parallel device cache build: where its binaries come from, the threads that compile them,
// and the build that hands them the entries and writes their binaries in table order.
#include "db/build_jobs.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "db/build_rules.h"
#include "db/build_steps.h"
#include "db/jobs_gauge.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/text.h"
#include "platform/platform.h"
#include "trace/trace.h"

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
BuildPool::BuildPool(unsigned threads, unsigned capacity, const BinarySource &source) : source_(source) {
    try {
        jobs_.resize(std::size_t{capacity} * kJobsPerThread);
        waiting_.reserve(jobs_.size());
        threads_.reserve(capacity);
    } catch (const std::exception &) {
        return;
    }
    grow(threads);
}

void BuildPool::grow(unsigned threads) {
    threads = std::min(threads, static_cast<unsigned>(threads_.capacity()));
    try {
        for (auto lane = size(); lane < threads; ++lane) threads_.emplace_back(&BuildPool::run, this, lane);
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

void BuildPool::complete(BuildJob &job) {
    std::lock_guard<std::mutex> lock(mutex_);
    job.ok = true;
    job.done = true;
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
            job->began = std::chrono::steady_clock::now();
            ok = source_.compile(source_.context, lane, job->compile);
            job->ended = std::chrono::steady_clock::now();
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

namespace {

// Several entries at once: the pool compiles what this thread reads, in table order, and this
// thread writes each binary after its entry's progress, as one build after another writes them;
// at most pool.ring() blobs or binaries are in memory. A failure, also one of a later entry found
// first (a compile that failed early, a blob that did not read), is told only when the build
// reaches its entry: every earlier entry is written first, and the first of them that fails is
// the one told. Once a failure is known no entry is started; compiles at work are waited for and
// what they made is thrown away.
// With "$JOBS=0$" the gauge decides how many compiles run at once (jobs_gauge.h): while it
// probes, a round's compiles are all taken back before the next start.
class ParallelBuild {
public:
    ParallelBuild(Work &work, BuildPool &pool, unsigned cap)
        : work_(work), pool_(pool), gauge_(start_gauge(pool.size(), cap, work.target.adapt_jobs)) {}

    Result run(int device_class) {
        const std::uint32_t first_offset = blob_area_offset(work_.header.entry_count);
        Result result = Result::ok;
        for (std::int32_t i = 0; i < work_.header.entry_count && result == Result::ok; ++i) {
            zelsdk_entry &entry = work_.entries[i];
            const bool built = entry_is_built_for(entry.flags, device_class);
            if (built) result = make_room();
            if (result != Result::ok || pool_.failed()) break;
            Compile compile{&work_.compile_target, i, entry, unread_, nullptr, first_offset, nullptr, nullptr, 0, 0};
            std::uint32_t padded_blob = 0;
            const Result read =
                    built ? read_blob(work_, compile, entry, &padded_blob) : pass_over_entry(work_, compile, entry);
            if (read != Result::ok) {
                io::release(compile.blob);
                unread_at_ = i;
                unread_built_ = built;
                break;
            }
            if (!built) continue;
            BuildJob &job = pool_.job(started_);
            job.compile = compile;
            job.compile.message = job.failure;
            if (trace::on()) started_ms_[started_ % kMaxStarted] = platform::monotonic_milliseconds();
            const bool reused = work_.reuse != nullptr && reuse_binary(work_, job.compile, padded_blob);
            reused_[started_ % kMaxStarted] = reused;
            if (reused) {
                pool_.complete(job);
            } else {
                pool_.start(job);
            }
            ++started_;
        }
        while (result == Result::ok && finished_ < started_) result = finish_oldest();
        if (result != Result::ok) return abandon(result);
        if (unread_at_ < 0) return Result::ok;
        if (unread_built_) report_progress(work_, kProgressStep * unread_at_);
        write_message(work_.message, "%s", unread_);
        return Result::failed_cache_left;
    }

private:
    // Before a compile starts: a thread free for it, or, at the end of a round, the round
    // taken back and weighed.
    Result make_room() {
        if (!gauge_.probing) {
            // Jobs wait in the ring only while every thread is one the gauge counts: a pool that
            // has more (a first round that did not pay) runs one job a counted thread.
            const unsigned in_flight = pool_.size() > gauge_.jobs ? gauge_.jobs : gauge_.jobs * kJobsPerThread;
            return started_ - finished_ == in_flight ? finish_oldest() : Result::ok;
        }
        if (started_ < gauge_.round_end) return Result::ok;
        const std::size_t round_start = started_ - gauge_.jobs;
        while (finished_ < started_) {
            const Result result = finish_oldest();
            if (result != Result::ok) return result;
        }
        weigh_round(round_start);
        return Result::ok;
    }

    // The round's compile times against its wall time: the compiles at once from now on.
    void weigh_round(std::size_t round_start) {
        using Clock = std::chrono::steady_clock;
        std::chrono::duration<double> compiling{0};
        Clock::time_point first = Clock::time_point::max();
        Clock::time_point last = Clock::time_point::min();
        std::size_t compiled = 0;
        for (std::size_t n = round_start; n < started_; ++n) {
            // A binary taken from the old cache ("$REUSE$") tells nothing of the runtime.
            if (reused_[n % kMaxStarted]) continue;
            const BuildJob &job = pool_.job(n);
            compiling += job.ended - job.began;
            first = std::min(first, job.began);
            last = std::max(last, job.ended);
            ++compiled;
        }
        if (compiled < 2) {
            gauge_.round_end = started_ + gauge_.jobs;  // weighed again after the next round
            return;
        }
        const std::chrono::duration<double> wall = last - first;
        const unsigned wanted = jobs_after_round(gauge_, compiling.count(), wall.count());
        if (wanted > gauge_.jobs) pool_.grow(wanted);
        const unsigned next = std::min(wanted, pool_.size());
        gauge_.probing = next > gauge_.jobs && next < gauge_.cap;
        gauge_.jobs = next;
        gauge_.round_end = started_ + next;
    }

    // Waits for the oldest job and writes its binary, after its entry's progress.
    Result finish_oldest() {
        BuildJob &job = pool_.job(finished_);
        report_progress(work_, kProgressStep * job.compile.index);
        pool_.finish(job);
        ++finished_;
        if (!job.ok) {
            write_message(work_.message, "%s", job.failure);
            return Result::failed_cache_left;
        }
        Compile &compile = job.compile;
        if (!binary_fits(work_.write_offset, compile.binary_size)) {
            write_message(work_.message, msg::kMallocFailed, static_cast<std::int32_t>(compile.padded_binary));
            io::release(compile.binary);
            return Result::failed_cache_left;
        }
        note_binary(work_, compile);
        const Result result = write_binary(work_, work_.entries[compile.index], compile);
        if (result != Result::ok) {
            io::release(compile.binary);
            return result;
        }
        if (trace::on() && reused_[(finished_ - 1) % kMaxStarted]) {
            trace_reused(compile);
        } else if (trace::on()) {
            trace_built(compile, platform::monotonic_milliseconds() - started_ms_[(finished_ - 1) % kMaxStarted]);
        }
        show_progress(work_.cache);
        return Result::ok;
    }

    // After a failure: every job still at work is waited for, and its binary freed.
    Result abandon(Result result) {
        for (; finished_ < started_; ++finished_) {
            BuildJob &job = pool_.job(finished_);
            pool_.finish(job);
            io::release(job.compile.binary);
        }
        return result;
    }

    Work &work_;
    BuildPool &pool_;
    JobsGauge gauge_;
    std::size_t started_ = 0;   // jobs handed to the pool
    std::size_t finished_ = 0;  // jobs taken back, in the order they were started
    // An entry whose blob did not read: told once every entry before it is written.
    std::int32_t unread_at_ = -1;
    bool unread_built_ = false;  // whether it is one the build compiles, which reports progress
    char unread_[kCompileMessageSize] = {};
    static constexpr unsigned kMaxStarted = kMaxBuildJobs * kJobsPerThread;
    std::int64_t started_ms_[kMaxStarted] = {};  // when each job at work began, for the trace
    bool reused_[kMaxStarted] = {};              // whether each job's binary came from the old cache
};

}  // namespace

Result build_in_parallel(Work &work, BuildPool &pool, unsigned cap, int device_class) {
    return ParallelBuild(work, pool, cap).run(device_class);
}

}  // namespace zel
