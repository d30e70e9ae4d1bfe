// Many threads racing the first call of both bindings: whichever of them loads, every one of
// them gets a complete entry table and the right results.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bind/opencl_binding.h"
#include "bind/video_binding.h"
#include "stub_control.h"
#include "stub_helpers.h"

namespace {

TEST(BindingThreads, RacingFirstCallsAllSucceed) {
    const cl_platform_id maker = stub::add_maker_platform();
    stub_cl_add_platform("Other", "OpenCL 1.2 OTHER");
    stub_lv_add_decode_device(5, 0, nullptr);
    stub_lv_add_decode_device(6, 0, nullptr);

    constexpr int kThreads = 16;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) {}
            // Half the threads start with each binding, so both first loads race.
            for (int step = 0; step < 2; ++step) {
                if ((t + step) % 2 == 0) {
                    cl_platform_id list[2] = {};
                    cl_uint count = 0;
                    if (clGetPlatformIDs(2, list, &count) != CL_SUCCESS || list[0] != maker || count != 2) ++wrong;
                } else {
                    std::uint32_t count = 0;
                    if (zel::LVDecodeGetDeviceInfo(&count, nullptr) == 0 || count != 2) ++wrong;
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(stub_cl_call_count("clGetPlatformIDs"), unsigned{kThreads});
    EXPECT_EQ(stub_lv_call_count("LVDecodeGetDeviceInfo"), unsigned{kThreads});
}

}  // namespace
