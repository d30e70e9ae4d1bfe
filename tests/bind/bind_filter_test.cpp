// The platform filter of clGetPlatformIDs: which platforms it keeps, where it puts them, what it
// examines and what it leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bind/opencl_binding.h"
#include "stub_control.h"
#include "stub_helpers.h"

namespace {

constexpr char kMaker[] = "OpenCL 1.1 ZYVRA-APP (1.0)";
constexpr char kOther[] = "OpenCL 1.2 OTHER 4.5";
constexpr int kUntouched = -1;

// A list entry that no platform holds: it shows which entries the runtime and the filter left.
cl_platform_id sentinel() { return reinterpret_cast<cl_platform_id>(std::uintptr_t{0x5E17}); }

struct FilterCase {
    const char *what;
    std::vector<const char *> versions;  // one platform each, in runtime order
    cl_uint num_entries;
    bool give_count;
    cl_int result;
    std::vector<int> list;  // index of the platform in each entry, or kUntouched
};

class PlatformFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PlatformFilter, KeepsTheMakersPlatformsInFront) {
    const FilterCase &c = GetParam();
    std::vector<cl_platform_id> platforms;
    for (const char *version : c.versions) platforms.push_back(stub_cl_add_platform("Some Vendor", version));

    std::vector<cl_platform_id> list(c.num_entries, sentinel());
    cl_uint count = 999;
    EXPECT_EQ(clGetPlatformIDs(c.num_entries, list.data(), c.give_count ? &count : nullptr), c.result);

    ASSERT_EQ(list.size(), c.list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const cl_platform_id expected = c.list[i] == kUntouched ? sentinel() : platforms[c.list[i]];
        EXPECT_EQ(list[i], expected) << "entry " << i;
    }
    if (c.give_count) {
        EXPECT_EQ(count, c.versions.size()) << "the runtime's count, unfiltered";
    }

    // One version query per entry the runtime filled, each as the filter makes it.
    const std::vector<std::string> queries = stub::calls_of(stub::cl_log(), "clGetPlatformInfo");
    const std::size_t filled = std::min<std::size_t>(c.num_entries, c.versions.size());
    ASSERT_EQ(queries.size(), filled);
    for (std::size_t i = 0; i < filled; ++i) {
        EXPECT_EQ(queries[i],
                  "clGetPlatformInfo(platform" + std::to_string(i) + ", CL_PLATFORM_VERSION, 1024, set, null) = 0");
    }
}

const FilterCase kCases[] = {
        {"MakerFirst", {kMaker, kOther}, 2, true, CL_SUCCESS, {0, 1}},
        {"MakerSecondIsCopiedToTheFront", {kOther, kMaker}, 2, true, CL_SUCCESS, {1, 1}},
        {"OnlyTheSecondOfThree", {kOther, kMaker, kOther}, 3, true, CL_SUCCESS, {1, 1, 2}},
        {"OtherVendorsOnly", {kOther, "OpenCL 2.0 ANOTHER"}, 2, true, CL_INVALID_PLATFORM, {0, 1}},
        {"MakerAtOpenCl10Only",
         {"OpenCL 1.0 ZYVRA-APP", "OpenCL 1.0 Zyvra-Pulse"},
         2,
         true,
         CL_INVALID_PLATFORM,
         {0, 1}},
        {"MakerWordInAnotherCase",
         {"OpenCL 1.1 zyvra", "OpenCL 1.1 Zyvra", "OpenCL 1.1 zyvra-pulse"},
         3,
         true,
         CL_INVALID_PLATFORM,
         {0, 1, 2}},
        {"ZyvraPulse", {"OpenCL 1.2 Zyvra-Pulse 3.1"}, 1, true, CL_SUCCESS, {0}},
        // Version texts compared byte by byte with "OpenCL 1.1" and its zero:
        // refused 0, 2, 4, 6, 8; accepted 1, 3, 5, 7 (in that order to the front).
        {"VersionComparison",
         {"OpenCL 1.0ZYVRA", "OpenCL 1.1ZYVRA", "OpenCL 1 ZYVRA", "OpenCL 2.0 ZYVRA", "OPENCL 1.1 ZYVRA",
          "OpenCL 1.10 ZYVRA", "OpenCL 1.1", "Zyvra-Pulse", ""},
         9,
         true,
         CL_SUCCESS,
         {1, 3, 5, 7, 4, 5, 6, 7, 8}},
        {"MorePlatformsThanEntries", {kOther, kOther, kMaker}, 2, true, CL_INVALID_PLATFORM, {0, 1}},
        {"MoreEntriesThanPlatforms", {kOther, kMaker}, 4, true, CL_SUCCESS, {1, 1, kUntouched, kUntouched}},
        {"NoCountAddress", {kOther, kMaker}, 2, false, CL_SUCCESS, {1, 1}},
        {"NoPlatforms", {}, 3, true, CL_INVALID_PLATFORM, {kUntouched, kUntouched, kUntouched}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlatformFilter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FilterCase> &param) { return param.param.what; });

TEST(PlatformFilterQuery, FailingVersionQueryRefusesEvenWithTheTextWritten) {
    const cl_platform_id first = stub_cl_add_platform("Some Vendor", kMaker);
    const cl_platform_id second = stub_cl_add_platform("Some Vendor", kMaker);
    stub_cl_override_query("clGetPlatformInfo", first, CL_PLATFORM_VERSION, CL_OUT_OF_RESOURCES, kMaker, sizeof kMaker);
    cl_platform_id list[2] = {};
    EXPECT_EQ(clGetPlatformIDs(2, list, nullptr), CL_SUCCESS);
    EXPECT_EQ(list[0], second);
    EXPECT_EQ(list[1], second);

    stub_cl_override_query("clGetPlatformInfo", second, CL_PLATFORM_VERSION, CL_INVALID_VALUE, nullptr, 0);
    EXPECT_EQ(clGetPlatformIDs(2, list, nullptr), CL_INVALID_PLATFORM);
}

TEST(PlatformFilterQuery, CountQueryAndRuntimeFailuresPassUnfiltered) {
    stub_cl_add_platform("Zyvra Silicon Circuits, Inc.", kMaker);
    stub_cl_add_platform("Other", kOther);
    cl_uint count = 0;
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 2u);

    stub_cl_fail("clGetPlatformIDs", CL_OUT_OF_HOST_MEMORY, 0);
    cl_platform_id list[2] = {sentinel(), sentinel()};
    EXPECT_EQ(clGetPlatformIDs(2, list, &count), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(list[0], sentinel());
    EXPECT_EQ(stub_cl_call_count("clGetPlatformInfo"), 0u);
}

}  // namespace
