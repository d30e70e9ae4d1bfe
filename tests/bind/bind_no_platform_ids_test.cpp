// A runtime without clGetPlatformIDs, and a video library that exports none of its entry points.
#include <gtest/gtest.h>

#include "bind_support.h"
#include "stub_control.h"
#include "stub_helpers.h"

namespace {

TEST(NoPlatformIds, ListAndCountQueriesGiveInvalidPlatform) {
    cl_device_id gpu = stub::add_maker_gpu(stub::add_maker_platform(), "Ondrel");
    cl_platform_id list[2] = {nullptr, nullptr};
    cl_uint count = 7;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(clGetPlatformIDs(2, list, &count), CL_INVALID_PLATFORM);  // not CL_INVALID_OPERATION
        EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_INVALID_PLATFORM);
    }
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(list[0], nullptr);
    // The runtime itself is loaded and serves the rest.
    cl_uint clock = 0;
    EXPECT_EQ(clGetDeviceInfo(gpu, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof clock, &clock, nullptr), CL_SUCCESS);
    EXPECT_EQ(clock, 850u);
}

TEST(VideoWithoutNames, CountsAsLoadedAndEveryEntryGivesItsFallback) {
    stub_lv_add_decode_device(3, 0, nullptr);
    for (int round = 0; round < 2; ++round) {
        for (const bind_test::VideoCall &entry : bind_test::all_video_calls()) {
            EXPECT_EQ(entry.call(), 0u) << entry.name;
        }
    }
    std::uint32_t count = 9;
    EXPECT_EQ(zel::LVDecodeGetDeviceInfo(&count, nullptr), 0);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(stub_lv_log_size(), 0u);
    EXPECT_TRUE(zel::load_video_library());  // it loads; it just has nothing to offer
}

}  // namespace
