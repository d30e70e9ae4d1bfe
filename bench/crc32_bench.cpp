// Throughput of each CRC-32 path beside zlib's crc32 or libdeflate's libdeflate_crc32, timed
// in turn over the same bytes in the same run, as a ratio against the path's target.
//
// One benchmark per path the machine can run and per size. Its time is the path's own (manual
// timing) for `calls` calls; the counters carry both throughputs, "ratio" (the path's throughput
// over the reference's) and "target" (the ratio the path is meant to reach at 1 MiB in cache).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "db/crc32/crc32.h"
#include "db/format.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargest = std::size_t{256} << 20;
// Short buffers are run this many bytes' worth per timing, so that the clock's own cost and
// resolution stay small beside what it measures.
constexpr std::size_t kBytesPerTiming = std::size_t{1} << 20;

const std::uint8_t *sample_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> result(kLargest);
        std::uint32_t state = 1;
        for (std::uint8_t &byte : result) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        return result;
    }();
    return bytes.data();
}

// Both references apply the start value and the final complement themselves.
struct Reference {
    const char *name;
    std::uint32_t (*standard_crc)(const std::uint8_t *bytes, std::size_t length);
};

const Reference kZlib{"zlib", [](const std::uint8_t *bytes, std::size_t length) {
                          return static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(length)));
                      }};
const Reference kLibdeflate{"libdeflate", [](const std::uint8_t *bytes, std::size_t length) {
                                return libdeflate_crc32(0, bytes, length);
                            }};

struct PathFigure {
    zel::Crc32Path path;
    const Reference *reference;
    double target;
};

const PathFigure kFigures[] = {
    {zel::Crc32Path::table, &kZlib, 0.9},
    {zel::Crc32Path::pclmul, &kLibdeflate, 0.95},
    {zel::Crc32Path::avx2_vpclmul, &kLibdeflate, 1.8},
    {zel::Crc32Path::avx512_vpclmul, &kLibdeflate, 2.5},
};

void path_against_reference(benchmark::State &state, PathFigure figure, std::size_t size) {
    const std::uint8_t *bytes = sample_bytes();
    const auto length = static_cast<std::int32_t>(size);
    const std::size_t repeats = size < kBytesPerTiming ? kBytesPerTiming / size : 1;
    auto ours = [&] { return ~zel::crc32_update_on(figure.path, zel::kCrcStart, bytes, length); };
    auto reference = [&] { return figure.reference->standard_crc(bytes, size); };
    if (ours() != reference()) {
        state.SkipWithError("the path and its reference disagree");
        return;
    }

    double our_seconds = 0;
    double reference_seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < repeats; ++i) benchmark::DoNotOptimize(ours());
        const Clock::time_point middle = Clock::now();
        for (std::size_t i = 0; i < repeats; ++i) benchmark::DoNotOptimize(reference());
        const Clock::time_point end = Clock::now();
        const double seconds = std::chrono::duration<double>(middle - start).count();
        our_seconds += seconds;
        reference_seconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(seconds);
    }
    const double bytes_run = static_cast<double>(state.iterations()) * static_cast<double>(repeats * size);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes_run));
    state.counters["GB/s"] = bytes_run / our_seconds / 1e9;
    state.counters["reference_GB/s"] = bytes_run / reference_seconds / 1e9;
    state.counters["ratio"] = reference_seconds / our_seconds;
    state.counters["target"] = figure.target;
    state.counters["calls"] = static_cast<double>(repeats);
    state.SetLabel(std::string("vs ") + figure.reference->name);
}

const bool kRegistered = [] {
    for (const PathFigure &figure : kFigures) {
        if (!zel::crc32_path_usable(figure.path)) continue;
        for (std::size_t size : {std::size_t{8} << 10, std::size_t{1} << 20, kLargest}) {
            const std::string name = std::string("crc32/") + zel::kCrc32PathNames[static_cast<int>(figure.path)] +
                                     "/vs:" + figure.reference->name + "/bytes:" + std::to_string(size);
            benchmark::RegisterBenchmark(name.c_str(), path_against_reference, figure, size)->UseManualTime();
        }
    }
    return true;
}();

}  // namespace
