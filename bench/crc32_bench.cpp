// Throughput of the CRC-32 beside its references, timed in turn over the same bytes in the same
// run, as a ratio against a target.
//
// Two sets of figures, each timed for `calls` calls (manual timing: the reported time is ours),
// with the counters `GB/s` and `reference_GB/s`, `ratio` (our throughput over the reference's)
// and `target` (the lowest ratio the goal allows, 0 for none):
//   crc32/<path>/vs:<zlib|libdeflate>/bytes:N   each path this machine can run, forced, beside
//       the library it is measured against, in cache;
//   crc32/update/vs:<reference>/bytes:N         crc32_update on the path it chooses, beside
//       ISA-L's crc32_gzip_refl (the fastest CRC-32 of the distribution), libdeflate and zlib,
//       and for 256 MiB, which come from memory, beside one core that only reads them.
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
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
// Minimum of our own time per figure and repetition: slow references take many times this.
constexpr double kMinSeconds = 0.2;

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

// One core reading the bytes and doing nothing with them but an OR, 64 bytes at a time in the
// widest vectors the machine runs, in four streams (each a quarter of the bytes, 256 bytes of
// each in turn, asking for its lines 2 KiB ahead) into four independent accumulators. The
// fastest read loop of those tried here: one stream, or two, or no requests, or requests 4, 8
// or 16 KiB ahead, read slower (one stream by 5 to 20 %, the bytes starting 16 bytes into a
// cache line) or no faster. `length` is a multiple of 1024.
using Wide = long long __attribute__((vector_size(64)));

__attribute__((target_clones("avx512f", "avx2", "default"))) std::uint32_t read_only(const std::uint8_t *bytes,
                                                                                     std::size_t length) {
    constexpr int kStreams = 4;
    constexpr std::size_t kAhead = 2048;
    const std::size_t quarter = length / kStreams;
    Wide all[4] = {};
    for (std::size_t at = 0; at + 256 <= quarter; at += 256) {
        for (int stream = 0; stream < kStreams; ++stream) {
            const std::uint8_t *next = bytes + stream * quarter + at;
            if (at + kAhead + 256 <= quarter) {
                for (int line = 0; line < 4; ++line) __builtin_prefetch(next + kAhead + 64 * line);
            }
            for (int block = 0; block < 4; ++block) {
                Wide loaded;
                std::memcpy(&loaded, next + 64 * block, sizeof loaded);
                all[block] |= loaded;
            }
        }
    }
    const Wide any = all[0] | all[1] | all[2] | all[3];
    long long folded = 0;
    for (int i = 0; i < 8; ++i) folded |= any[i];
    return static_cast<std::uint32_t>(folded);
}

// The CRC references apply the start value and the final complement themselves.
struct Reference {
    const char *name;
    const char *label;
    std::uint32_t (*run)(const std::uint8_t *bytes, std::size_t length);
    bool gives_the_crc;
};

const Reference kZlib{"zlib", "zlib crc32",
                      [](const std::uint8_t *bytes, std::size_t length) {
                          return static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(length)));
                      },
                      true};
const Reference kLibdeflate{
        "libdeflate", "libdeflate_crc32",
        [](const std::uint8_t *bytes, std::size_t length) { return libdeflate_crc32(0, bytes, length); }, true};
const Reference kIsal{"isal", "ISA-L crc32_gzip_refl",
                      [](const std::uint8_t *bytes, std::size_t length) { return crc32_gzip_refl(0, bytes, length); },
                      true};
const Reference kReadOnly{"read", "one core reading the bytes", read_only, false};

// `dispatched`: through crc32_update, which runs `path`; otherwise `path` forced.
struct Figure {
    zel::Crc32Path path;
    const Reference *reference;
    double target;
    bool dispatched;
};

void against_reference(benchmark::State &state, Figure figure, std::size_t size) {
    const std::uint8_t *bytes = sample_bytes();
    const auto length = static_cast<std::int32_t>(size);
    const std::size_t repeats = size < kBytesPerTiming ? kBytesPerTiming / size : 1;
    auto ours = [&] {
        return ~(figure.dispatched ? zel::crc32_update(zel::kCrcStart, bytes, length)
                                   : zel::crc32_update_on(figure.path, zel::kCrcStart, bytes, length));
    };
    auto reference = [&] { return figure.reference->run(bytes, size); };
    if (figure.reference->gives_the_crc && ours() != reference()) {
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
    state.SetLabel(std::string(zel::kCrc32PathNames[static_cast<int>(figure.path)]) + " vs " + figure.reference->label);
}

void add(const std::string &name, Figure figure, std::size_t size) {
    const std::string full = name + "/vs:" + figure.reference->name + "/bytes:" + std::to_string(size);
    benchmark::RegisterBenchmark(full.c_str(), against_reference, figure, size)->UseManualTime()->MinTime(kMinSeconds);
}

// Each path's target at 1 MiB in cache; the 8 KiB figure carries the same for comparison.
const Figure kPathFigures[] = {
        {zel::Crc32Path::table, &kZlib, 0.9, false},
        {zel::Crc32Path::pclmul, &kLibdeflate, 0.95, false},
        {zel::Crc32Path::avx2_vpclmul, &kLibdeflate, 1.8, false},
        {zel::Crc32Path::avx512_vpclmul, &kLibdeflate, 2.5, false},
};

// crc32_update at least as fast as ISA-L wherever the bytes are in cache, and near what one core
// can read when they come from memory.
constexpr double kIsalTarget = 1.0;
constexpr double kReadOnlyTarget = 0.85;

const bool kRegistered = [] {
    for (const Figure &figure : kPathFigures) {
        if (!zel::crc32_path_usable(figure.path)) continue;
        for (std::size_t size : {std::size_t{8} << 10, std::size_t{1} << 20}) {
            add(std::string("crc32/") + zel::kCrc32PathNames[static_cast<int>(figure.path)], figure, size);
        }
    }
    const zel::Crc32Path chosen = zel::crc32_chosen_path();
    for (std::size_t size :
         {std::size_t{64}, std::size_t{1} << 10, std::size_t{8} << 10, std::size_t{64} << 10, std::size_t{1} << 20}) {
        add("crc32/update", Figure{chosen, &kIsal, kIsalTarget, true}, size);
        add("crc32/update", Figure{chosen, &kLibdeflate, 0, true}, size);
        add("crc32/update", Figure{chosen, &kZlib, 0, true}, size);
    }
    add("crc32/update", Figure{chosen, &kReadOnly, kReadOnlyTarget, true}, kLargest);
    for (const Reference *reference : {&kIsal, &kLibdeflate, &kZlib}) {
        add("crc32/update", Figure{chosen, reference, 0, true}, kLargest);
    }
    return true;
}();

}  // namespace
