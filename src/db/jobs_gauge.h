// How many compiles at once a build with "$JOBS=0$" runs: as many as the runtime compiles in
// parallel, found by timing rounds of compiles started together.
#pragma once

#include <cstddef>

namespace zel {

// Compiles the first round runs at once.
inline constexpr unsigned kFirstRoundJobs = 2;

// A round's compiles overlap enough for twice as many to pay when the sum of their compile
// times is at least this share of (wall time x compiles at once). Compiles of equal length run
// in parallel give 1; run one at a time, the j-th waits for j - 1 others, which gives
// (k + 1) / 2k: 0.75 for two. A runtime that overlaps only part of a compile stays below.
inline constexpr double kOverlapToGrow = 0.9;

// The rule: a build starts with kFirstRoundJobs compiles at once and, while probing, runs them
// in rounds: a round starts as many compiles as the build runs at once, with none other at
// work, and is waited for whole. A round whose compiles overlap (sum of compile times >=
// kOverlapToGrow x wall time x compiles at once) doubles the compiles at once, up to `cap`;
// the first round that does not, or reaching the cap, ends the probing and the build goes on
// at that many, a compile started as soon as one ends. A first round of two that did not
// overlap goes on one compile at a time: a runtime that compiles one program at a time gains
// nothing from a second, which would only hold its memory.
struct JobsGauge {
    unsigned jobs;          // compiles at once now
    unsigned cap;           // the most the build may run
    bool probing;           // rounds still decide `jobs`
    std::size_t round_end;  // while probing: the number of compiles started when the round is
};

// The gauge of a build that may run up to `cap` compiles at once, starting with `jobs`.
JobsGauge start_gauge(unsigned jobs, unsigned cap, bool adapt);

// The compiles at once after a round of `gauge.jobs` compiles whose compile times summed to
// `compile_seconds` within `wall_seconds`.
unsigned jobs_after_round(const JobsGauge &gauge, double compile_seconds, double wall_seconds);

}  // namespace zel
