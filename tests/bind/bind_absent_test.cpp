// Both bindings without a loadable runtime: every forwarder gives its fallback, writes nothing,
// and the next call tries the load again.
#include <gtest/gtest.h>

#include <string>

#include "bind_support.h"
#include "platform/platform.h"

namespace {

TEST(AbsentOpenCl, EveryEntryGivesItsFallback) {
    for (const bind_test::OpenClCall &entry : bind_test::all_opencl_calls()) {
        if (entry.is_object) {
            EXPECT_EQ(entry.object(), nullptr) << entry.name;
        } else {
            EXPECT_EQ(entry.status(), CL_INVALID_PLATFORM) << entry.name;
        }
    }
}

TEST(AbsentOpenCl, FallbacksWriteNothing) {
    cl_device_id device = reinterpret_cast<cl_device_id>(std::uintptr_t{0x1234});
    for (int attempt = 0; attempt < 3; ++attempt) {
        cl_uint clock = 77;
        std::size_t size = 99;
        EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof clock, &clock, &size),
                  CL_INVALID_PLATFORM);
        EXPECT_EQ(clock, 77u);
        EXPECT_EQ(size, 99u);

        cl_int code = 12345;
        EXPECT_EQ(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &code), nullptr);
        EXPECT_EQ(code, 12345);

        cl_platform_id platforms[2] = {nullptr, nullptr};
        cl_uint count = 5;
        EXPECT_EQ(clGetPlatformIDs(2, platforms, &count), CL_INVALID_PLATFORM);
        EXPECT_EQ(count, 5u);
        EXPECT_EQ(platforms[0], nullptr);
    }
}

// Once a runtime can be found (here: loaded by its path, so the library's own load by name
// finds it), the next call takes it up.
TEST(AbsentOpenCl, NextCallTakesUpARuntimeThatBecameLoadable) {
    cl_uint count = 5;
    ASSERT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_INVALID_PLATFORM);
    ASSERT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_INVALID_PLATFORM);
    ASSERT_NE(zel::platform::load_library(ZEL_STUB_OPENCL_FILE), nullptr);
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 0u);  // the stand-in as loaded holds no platform
    cl_device_id device = reinterpret_cast<cl_device_id>(std::uintptr_t{0x1234});
    cl_uint clock = 0;
    EXPECT_EQ(clGetDeviceInfo(device, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof clock, &clock, nullptr), CL_INVALID_DEVICE);
}

TEST(AbsentVideo, EveryEntryGivesItsFallback) {
    for (const bind_test::VideoCall &entry : bind_test::all_video_calls()) {
        EXPECT_EQ(entry.call(), 0u) << entry.name;
    }
}

TEST(AbsentVideo, FallbacksWriteNothingAndTheNextCallTriesAgain) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint32_t count = 42;
        EXPECT_EQ(zel::LVDecodeGetDeviceInfo(&count, nullptr), 0);
        EXPECT_EQ(count, 42u);
        EXPECT_EQ(zel::LVDecodeCreateSession(nullptr, 1, 2, 3, 4, 5), nullptr);
        EXPECT_EQ(zel::fnLVEncode(), nullptr);
    }
    ASSERT_NE(zel::platform::load_library(ZEL_STUB_VIDEO_FILE), nullptr);
    std::uint32_t count = 42;
    EXPECT_NE(zel::LVDecodeGetDeviceInfo(&count, nullptr), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(zel::fnLVEncode(), nullptr);
}

}  // namespace
