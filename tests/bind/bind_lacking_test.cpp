// Runtimes that lack single entry points (clSetEventCallback and clGetExtensionFunctionAddress;
// LVEncodeGetDeviceCap): the runtime still loads, the missing entry fails on every call, every
// other entry works.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bind_support.h"
#include "stub_control.h"

namespace {

TEST(LackingOpenClEntries, FailOnEveryCallWhileTheOthersWork) {
    const std::set<std::string> missing = {"clSetEventCallback", "clGetExtensionFunctionAddress"};
    for (int round = 0; round < 2; ++round) {
        for (const bind_test::OpenClCall &entry : bind_test::all_opencl_calls()) {
            const bool lacking = missing.count(entry.name) > 0;
            if (entry.is_object) {
                const void *result = entry.object();
                if (lacking) {
                    EXPECT_EQ(result, nullptr) << entry.name;
                }
            } else {
                const cl_int result = entry.status();
                if (lacking) {
                    EXPECT_EQ(result, CL_INVALID_OPERATION) << entry.name;
                }
            }
            // Only the lacking entries never reach the runtime.
            EXPECT_EQ(stub_cl_call_count(entry.name), lacking ? 0u : unsigned(round + 1)) << entry.name;
        }
    }
}

TEST(LackingOpenClEntries, MissingCallbackEntryWritesNothing) {
    cl_event event = reinterpret_cast<cl_event>(std::uintptr_t{0x10});
    int user_data = 0;
    auto notify = [](cl_event, cl_int, void *data) { *static_cast<int *>(data) = 1; };
    EXPECT_EQ(clSetEventCallback(event, CL_COMPLETE, notify, &user_data), CL_INVALID_OPERATION);
    EXPECT_EQ(user_data, 0);
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), nullptr);
}

TEST(LackingVideoEntry, EncodeCapFailsOnEveryCallWhileTheOthersWork) {
    stub_lv_add_encode_device(4);
    std::uint32_t one = 1;
    std::uint32_t request[4] = {1, 16, 0, 0};
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(zel::LVEncodeGetDeviceCap(nullptr, 4, 16, &one, request), 0);
        std::uint32_t count = 0;
        EXPECT_NE(zel::LVEncodeGetDeviceInfo(&count, nullptr), 0);
        EXPECT_EQ(count, 1u);
    }
    EXPECT_EQ(stub_lv_call_count("LVEncodeGetDeviceCap"), 0u);
    for (const bind_test::VideoCall &entry : bind_test::all_video_calls()) {
        entry.call();
        const bool lacking = std::string(entry.name) == "LVEncodeGetDeviceCap";
        EXPECT_EQ(stub_lv_call_count(entry.name) > 0, !lacking) << entry.name;
    }
}

}  // namespace
