// Throughput of the running CRC-32 over whole and split feeds, and speed of the name hash.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/format.h"

namespace {

std::vector<std::uint8_t> pattern(std::int64_t size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131u + 7u);
    return bytes;
}

// One call over the whole buffer: range(0) bytes.
void crc32_whole(benchmark::State &state) {
    const std::vector<std::uint8_t> bytes = pattern(state.range(0));
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (auto _ : state) {
        std::uint32_t crc = zel::crc32_update(zel::kCrcStart, bytes.data(), length);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same buffer fed in pieces of range(1) bytes (the last one shorter), as a reader that
// streams a file does.
void crc32_split(benchmark::State &state) {
    const std::vector<std::uint8_t> bytes = pattern(state.range(0));
    const auto total = static_cast<std::int32_t>(bytes.size());
    const auto piece = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        std::uint32_t crc = zel::kCrcStart;
        for (std::int32_t at = 0; at < total; at += piece) {
            crc = zel::crc32_update(crc, bytes.data() + at, total - at < piece ? total - at : piece);
        }
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A name of range(0) characters.
void hash_name(benchmark::State &state) {
    std::string name;
    for (std::int64_t i = 0; i < state.range(0); ++i) name += static_cast<char>('a' + i % 26);
    const char *text = name.c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        std::uint32_t hash = zel::hash_name(text, zel::kNameHashStart);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(crc32_whole)->ArgName("bytes")->Arg(16)->Arg(8 << 10)->Arg(1 << 20);
BENCHMARK(crc32_split)
        ->ArgNames({"bytes", "piece"})
        ->Args({16, 7})
        ->Args({8 << 10, 7})
        ->Args({1 << 20, 7})
        ->Args({1 << 20, 8192});
BENCHMARK(hash_name)->ArgName("chars")->Arg(6)->Arg(64);
