// Without the video library: no engines, and a shared context over the compute device alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context/video_engines.h"
#include "context_test_support.h"
#include "stub_helpers.h"
#include "zelsdk.h"

namespace {

TEST(WithoutVideoLibrary, BothEnginesAreZero) {
    EXPECT_EQ(zel::find_decode_engine_id(), 0u);
    EXPECT_EQ(zel::find_encode_engine_id(context_test::foreign_context(0x5eed000)), 0u);
}

TEST(WithoutVideoLibrary, SharedContextHoldsTheComputeDeviceAlone) {
    const context_test::Machine machine = context_test::maker_machine({"Ondrel", "Brask"});
    context_test::Caller caller("$device=#1");

    cl_context shared = zelsdk_get_shared_context(&caller.params);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(stub::calls_of(stub::cl_log(), "clCreateContext"),
              std::vector<std::string>{"clCreateContext({CL_CONTEXT_PLATFORM, platform0, 0}, 1, "
                                       "[device1], null, null, set) = context1 (errcode 0)"});
    EXPECT_EQ(context_test::words(caller.params), context_test::created_record(machine.gpus[1], 0, 0));
    EXPECT_EQ(stub_cl_live_contexts(), 1u);
}

}  // namespace
