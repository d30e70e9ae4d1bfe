// Timing of a figure beside its reference in the same run: each iteration times one round of
// ours and one of the reference, interleaved, so that a machine whose speed drifts moves both.
//
// Every benchmark that has a goal reports the counters the table printer reads: `ratio`, our
// cost over the reference's (lower is better), and `target`, the highest ratio the goal allows
// (0 when the figure has none), with the reference described in the label.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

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

}  // namespace zel::bench
