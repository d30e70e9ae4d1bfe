// Forwarding through both bindings: every forwarder reaches the entry of its own name, and
// arguments and results pass unchanged, each in its own width.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bind_support.h"
#include "stub_control.h"
#include "stub_helpers.h"

namespace {

template <typename T>
T *fake(std::uintptr_t address) {
    return reinterpret_cast<T *>(address);
}

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(OpenClForwarding, EveryForwarderReachesItsOwnEntry) {
    cl_int code = -1000;
    for (const bind_test::OpenClCall &entry : bind_test::all_opencl_calls()) {
        stub_cl_clear_log();
        std::string result;
        if (entry.is_object) {
            result = stub::hex(entry.object());
        } else {
            // A code no entry produces by itself, so the result must be the stand-in's.
            stub_cl_fail(entry.name, --code, 0);
            EXPECT_EQ(entry.status(), code) << entry.name;
            result = std::to_string(code);
        }
        ASSERT_EQ(stub_cl_log_size(), 1u) << entry.name;
        const std::string line = stub_cl_log_line(0);
        EXPECT_EQ(line.substr(0, line.find('(')), entry.name);
        EXPECT_TRUE(ends_with(line, " = " + result)) << line;
        EXPECT_EQ(stub_cl_call_count(entry.name), 1u) << entry.name;
    }
}

TEST(OpenClForwarding, ArgumentsAndResultsPassUnchanged) {
    cl_int code = 1;
    stub_cl_fail("clUnloadCompiler", -1234, 0);
    EXPECT_EQ(clUnloadCompiler(), -1234);
    EXPECT_EQ(stub::cl_log().back(), "clUnloadCompiler() = -1234");

    cl_mem image = clCreateImage3D(fake<_cl_context>(0x1000), 0x24, fake<const cl_image_format>(0x2000), 1, 2, 3,
                                   0xFFFFFFFFFFFFull, 5, fake<void>(0x3000), &code);
    EXPECT_EQ(image, stub_cl_placeholder("clCreateImage3D"));
    EXPECT_EQ(code, CL_SUCCESS);
    EXPECT_EQ(stub::cl_log().back(), "clCreateImage3D(0x1000, 36, 0x2000, 1, 2, 3, 281474976710655, 5, 0x3000, " +
                                             stub::hex(&code) + ") = " + stub::hex(image) + " (errcode 0)");

    // An object entry's failure: null, and the runtime's code in the error output.
    stub_cl_fail("clEnqueueMapImage", CL_MAP_FAILURE, 0);
    std::size_t row_pitch = 0;
    const std::size_t region[3] = {1, 1, 1};
    EXPECT_EQ(
            clEnqueueMapImage(fake<_cl_command_queue>(0x10), fake<_cl_mem>(0x20), CL_TRUE, CL_MAP_READ, region, region,
                              &row_pitch, nullptr, 2, fake<const cl_event>(0x30), fake<cl_event>(0x40), &code),
            nullptr);
    EXPECT_EQ(code, CL_MAP_FAILURE);
    EXPECT_EQ(stub::cl_log().back(), "clEnqueueMapImage(0x10, 0x20, 1, 1, " + stub::hex(region) + ", " +
                                             stub::hex(region) + ", " + stub::hex(&row_pitch) +
                                             ", null, 2, 0x30, 0x40, " + stub::hex(&code) + ") = null (errcode -12)");

    EXPECT_EQ(clSetKernelArg(fake<_cl_kernel>(0x50), 7, 0x100000000ull, fake<const void>(0x60)), CL_SUCCESS);
    EXPECT_EQ(stub::cl_log().back(), "clSetKernelArg(0x50, 7, 4294967296, 0x60) = 0");

    void *address = clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR");
    EXPECT_EQ(address, stub_cl_placeholder("clGetExtensionFunctionAddress"));
    EXPECT_EQ(stub::cl_log().back(),
              "clGetExtensionFunctionAddress(\"clIcdGetPlatformIDsKHR\") = " + stub::hex(address));
}

TEST(VideoForwarding, EveryForwarderReachesItsOwnEntry) {
    stub_lv_set_true_value(0xA5);  // handed back as it is, not as 1
    for (const bind_test::VideoCall &entry : bind_test::all_video_calls()) {
        stub_lv_clear_log();
        const std::uintptr_t result = entry.call();
        ASSERT_EQ(stub_lv_log_size(), 1u) << entry.name;
        const std::string line = stub_lv_log_line(0);
        EXPECT_EQ(line.substr(0, line.find('(')), entry.name);
        const std::string shown =
                entry.is_handle ? stub::hex(reinterpret_cast<void *>(result)) : std::to_string(result);
        EXPECT_TRUE(ends_with(line, " = " + shown)) << line;
        if (entry.is_handle) {
            EXPECT_EQ(reinterpret_cast<void *>(result), stub_lv_placeholder(entry.name)) << entry.name;
        }
    }
    std::uint32_t count = 0;
    EXPECT_EQ(zel::LVDecodeGetDeviceInfo(&count, nullptr), 0xA5);
}

TEST(VideoForwarding, ArgumentsPassInTheirWidths) {
    // 64-bit arguments with all their bytes in use, 32-bit ones above 2^31.
    auto wide = [](unsigned n) { return fake<void>(0x1111111111111100ull * n + n); };
    std::vector<std::string> shown;
    for (unsigned n = 1; n <= 8; ++n) shown.push_back(stub::hex(wide(n)));
    EXPECT_NE(zel::LVDecodePicture(wide(1), wide(2), wide(3), 0x80000004u, wide(4), 0x80000006u, wide(5), 0xFFFFFFFFu,
                                   wide(6), 10u, wide(7), wide(8), 0x8000000Du),
              0);
    EXPECT_EQ(stub::lv_log().back(), "LVDecodePicture(" + shown[0] + ", " + shown[1] + ", " + shown[2] +
                                             ", 2147483652, " + shown[3] + ", 2147483654, " + shown[4] +
                                             ", 4294967295, " + shown[5] + ", 10, " + shown[6] + ", " + shown[7] +
                                             ", 2147483661) = 1");

    EXPECT_EQ(zel::LVEncodeCreateSession(wide(1), 1u, 0x80000002u, wide(3), 4u, 5u, 6u, 0xFFFFFFFEu),
              stub_lv_placeholder("LVEncodeCreateSession"));
    EXPECT_EQ(stub::lv_log().back(),
              "LVEncodeCreateSession(" + shown[0] + ", 1, 2147483650, " + shown[2] +
                      ", 4, 5, 6, 4294967294) = " + stub::hex(stub_lv_placeholder("LVEncodeCreateSession")));

    // The four device queries as the engine discovery makes them.
    stub_lv_add_encode_device(0x80000001u);
    std::uint32_t one = 1;
    struct {
        std::uint32_t first, second;
        void *scratch;
    } request = {1, 16, &one};
    EXPECT_NE(zel::LVEncodeGetDeviceCap(wide(2), 0x80000001u, 16, &one, &request), 0);
    EXPECT_EQ(stub::lv_log().back(), "LVEncodeGetDeviceCap(" + shown[1] + ", 2147483649, 16, &1, {1, 16, set}) = 1");
    std::uint32_t capabilities[2] = {};
    EXPECT_EQ(zel::LVDecodeGetDeviceCap(0xFFFFFFF0u, 1, capabilities), 0);
    EXPECT_EQ(stub::lv_log().back(), "LVDecodeGetDeviceCap(4294967280, 1, set) = 0");
}

}  // namespace
