// The stand-ins under many threads at once: every call answered right, counted and logged.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bind/video_binding.h"
#include "stub_control.h"
#include "stub_helpers.h"

namespace {

TEST(StubThreads, ConcurrentCallsAreAllAnsweredAndCounted) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    cl_device_id gpu = stub::add_maker_gpu(stub::add_maker_platform(), "Ondrel");
    stub_lv_add_encode_device(3);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                cl_uint clock = 0;
                std::uint32_t count = 0;
                if (clGetDeviceInfo(gpu, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof clock, &clock, nullptr) != CL_SUCCESS ||
                    clock != 850u || zel::LVEncodeGetDeviceInfo(&count, nullptr) == 0 || count != 1u) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(stub_cl_call_count("clGetDeviceInfo"), unsigned{kThreads * kCalls});
    EXPECT_EQ(stub_cl_log_size(), std::size_t{kThreads * kCalls});
    EXPECT_EQ(stub_lv_call_count("LVEncodeGetDeviceInfo"), unsigned{kThreads * kCalls});
}

}  // namespace
