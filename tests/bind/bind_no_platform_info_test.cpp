// A runtime without clGetPlatformInfo: every version query of the platform filter fails, so a
// list query accepts no platform, while the count query still reports them all.
#include <gtest/gtest.h>

#include "stub_control.h"
#include "stub_helpers.h"

namespace {

TEST(NoPlatformInfo, FilterRefusesEveryPlatform) {
    const cl_platform_id maker = stub::add_maker_platform();
    stub_cl_add_platform("Other", "OpenCL 1.2 OTHER");
    cl_uint count = 0;
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);
    cl_platform_id list[2] = {};
    EXPECT_EQ(clGetPlatformIDs(2, list, &count), CL_INVALID_PLATFORM);
    EXPECT_EQ(list[0], maker);  // as the runtime wrote it
    EXPECT_EQ(count, 2u);

    char version[64] = "untouched";
    EXPECT_EQ(clGetPlatformInfo(maker, CL_PLATFORM_VERSION, sizeof version, version, nullptr), CL_INVALID_OPERATION);
    EXPECT_STREQ(version, "untouched");
}

}  // namespace
