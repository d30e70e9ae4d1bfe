// Timing of a figure beside its reference in the same run: each iteration times one round of
// ours and one of the reference, interleaved, so that a machine whose speed drifts moves both.
//
// Every benchmark that has a goal reports the counters the table printer reads: `ratio`, our
// cost over the reference's (lower is better), and `target`, the highest ratio the goal allows
// (0 when the figure has none), with the reference described in the label.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

namespace zel::bench {

inline void report_ratio(benchmark::State &state, double ratio, double target, const std::string &reference) {
    state.counters["ratio"] = ratio;
    state.counters["target"] = target;
    state.SetLabel(reference);
}

template <typename Work>
double seconds_of(Work &&work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// For benchmarks registered with UseManualTime: the reported time is ours alone.
class SideBySide {
public:
    template <typename Work>
    void ours(benchmark::State &state, Work &&work) {
        const double seconds = seconds_of(work);
        ours_ += seconds;
        state.SetIterationTime(seconds);
    }
    template <typename Work>
    void reference(Work &&work) {
        reference_ += seconds_of(work);
    }
    // `ratio` and `target`, and the reference's time per iteration in `reference_s`.
    void report(benchmark::State &state, double target, const std::string &reference) const {
        report_ratio(state, ours_ / reference_, target, reference);
        state.counters["reference_s"] = benchmark::Counter(reference_, benchmark::Counter::kAvgIterations);
    }

private:
    double ours_ = 0;
    double reference_ = 0;
};

// Runs `work` in a child process of its own: its wall time, and its peak resident memory (the
// pages it shares with this process that it touched count too) in KiB; a negative time when it
// failed.
template <typename Work>
std::pair<double, long> in_child(Work &&work) {
    struct rusage usage {};
    int status = 0;
    const double seconds = seconds_of([&] {
        const pid_t child = ::fork();
        if (child == 0) _exit(work() ? 0 : 1);
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child) status = -1;
    });
    return {status == 0 ? seconds : -1, usage.ru_maxrss};
}

// Time and peak memory of ours and of the reference, each measured in a process of its own
// (in_child): `ratio` and `target` for the time, `ratio_rss` and `target_rss` for the memory.
class TimeAndMemory {
public:
    // Ours was measured in the iteration; the benchmark is registered with UseManualTime.
    void add(benchmark::State &state, std::pair<double, long> ours, std::pair<double, long> reference) {
        state.SetIterationTime(ours.first);
        ours_seconds_ += ours.first;
        reference_seconds_ += reference.first;
        ours_rss_ += static_cast<double>(ours.second);
        reference_rss_ += static_cast<double>(reference.second);
    }
    void report(benchmark::State &state, double target, double rss_target, const std::string &reference) const {
        report_ratio(state, ours_seconds_ / reference_seconds_, target, reference);
        state.counters["reference_s"] = benchmark::Counter(reference_seconds_, benchmark::Counter::kAvgIterations);
        state.counters["ratio_rss"] = ours_rss_ / reference_rss_;
        state.counters["target_rss"] = rss_target;
    }

private:
    double ours_seconds_ = 0, reference_seconds_ = 0, ours_rss_ = 0, reference_rss_ = 0;
};

}  // namespace zel::bench
