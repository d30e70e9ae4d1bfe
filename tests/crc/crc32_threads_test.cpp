// The first calls to crc32_update, from several threads at once: one choice of path, seen whole
// by all of them, and the right value in each.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "db/crc32/crc32.h"
#include "db/format.h"

namespace {

TEST(Crc32FirstUse, ManyThreadsAtOnceAgree) {
    std::vector<std::uint8_t> bytes(64u << 10);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 167u + 13u);
    const auto length = static_cast<std::int32_t>(bytes.size());
    // Through the table path, which needs no choice, so that the threads below make the first.
    const std::uint32_t expected = zel::crc32_update_on(zel::Crc32Path::table, zel::kCrcStart, bytes.data(), length);

    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::vector<std::uint32_t> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            results[t] = zel::crc32_update(zel::kCrcStart, bytes.data(), length);
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected) << "thread " << t;
}

}  // namespace
