// The shared context against the stand-ins: creation sequence, platform and device choice,
// engines, every failure message, installation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context_test_support.h"
#include "stub_control.h"
#include "stub_helpers.h"
#include "zelsdk.h"

// A device list too large to allocate must come back as null under the sanitizers too, rather
// than end the program; their runtimes ask the program for these defaults.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using context_test::Caller;
using context_test::created_record;
using context_test::kDecodeId;
using context_test::kEncodeId;
using context_test::Machine;
using context_test::words;

constexpr const char *kMaker = stub::kMakerVendor;
constexpr const char *kGoodVersion = stub::kMakerPlatformVersion;
constexpr const char *kOtherVendor = "Other Vendor";

// The vendor-query lines of the log, in order.
std::vector<std::string> vendor_queries() {
    std::vector<std::string> lines;
    for (const std::string &line : stub::calls_of(stub::cl_log(), "clGetPlatformInfo")) {
        if (line.find("CL_PLATFORM_VENDOR") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

TEST(SharedContextCreation, MakesTheCallsInOrderAndLaterCallsOnlyCopyTheRecord) {
    const context_test::Machine machine = context_test::maker_machine({"Ondrel"});
    context_test::add_video_engines();

    cl_context shared = zelsdk_get_shared_context(nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(stub::label(shared), "context1");
    const std::vector<std::string> expected = {
            "clGetPlatformIDs(0, null, set) = 0",
            "clGetPlatformIDs(1, set, null) = 0",
            "clGetPlatformInfo(platform0, CL_PLATFORM_VERSION, 1024, set, null) = 0",
            "clGetPlatformInfo(platform0, CL_PLATFORM_VENDOR, 128, set, null) = 0",
            "clCreateContextFromType({CL_CONTEXT_PLATFORM, platform0, 0}, CL_DEVICE_TYPE_GPU, null, "
            "null, set) = context0 (errcode 0)",
            "clGetContextInfo(context0, CL_CONTEXT_DEVICES, 0, null, set) = 0",
            "clGetContextInfo(context0, CL_CONTEXT_DEVICES, 8, set, null) = 0",
            "clReleaseContext(context0) = 0",
            "clCreateContext({CL_CONTEXT_PLATFORM, platform0, 0}, 3, [device0, 0x5, 0x9], null, null, "
            "set) = context1 (errcode 0)",
    };
    EXPECT_EQ(stub::cl_log(), expected);
    const std::string probe = stub::hex(stub_cl_object("context0"));
    const std::vector<std::string> video = {
            "LVDecodeGetDeviceInfo(&0, null) = 1", "LVDecodeGetDeviceInfo(&1, set) = 1",
            "LVDecodeGetDeviceCap(5, 1, set) = 1", "LVEncodeGetDeviceInfo(&0, null) = 1",
            "LVEncodeGetDeviceInfo(&1, set) = 1",  "LVEncodeGetDeviceCap(" + probe + ", 9, 16, &1, {1, 16, set}) = 1",
    };
    EXPECT_EQ(stub::lv_log(), video);
    // The probe is gone; the shared context keeps the one reference of its creation.
    EXPECT_EQ(stub_cl_reference_count(stub_cl_object("context0")), 0);
    EXPECT_EQ(stub_cl_reference_count(shared), 1);

    stub_cl_clear_log();
    stub_lv_clear_log();
    Caller caller("$device=#7");
    EXPECT_EQ(zelsdk_get_shared_context(&caller.params), shared);
    EXPECT_EQ(words(caller.params), created_record(machine.gpus[0], kEncodeId, kDecodeId));
    EXPECT_STREQ(caller.message, "");
    EXPECT_TRUE(stub::cl_log().empty());
    EXPECT_TRUE(stub::lv_log().empty());
    EXPECT_EQ(stub_cl_reference_count(shared), 1);
}

// Parameterised cases are named by their own name field.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &param_info) const {
        return param_info.param.name;
    }
};

// --- platform choice -----------------------------------------------------------------------

struct PlatformSpec {
    const char *vendor;
    const char *version;
};

struct PlatformCase {
    const char *name;
    std::vector<PlatformSpec> platforms;  // each gets one GPU
    int failing_vendor_query;             // platform whose vendor query fails, or -1
    int chosen;                           // platform of the shared context, or -1
    const char *message;                  // when none is chosen
    std::vector<std::string> vendor_queries;
};

const std::vector<PlatformCase> kPlatformCases = {
        {"MakerSecondBehindAnotherVendor",
         {{kOtherVendor, "OpenCL 1.2 OTHER"}, {kMaker, kGoodVersion}},
         -1,
         1,
         nullptr,
         {"clGetPlatformInfo(platform1, CL_PLATFORM_VENDOR, 128, set, null) = 0"}},
        {"OnlySecondOfThreePassesTheFilter",
         {{kMaker, "OpenCL 1.0 ZYVRA"}, {kMaker, kGoodVersion}, {kOtherVendor, "OpenCL 1.2 OTHER"}},
         -1,
         1,
         nullptr,
         {"clGetPlatformInfo(platform1, CL_PLATFORM_VENDOR, 128, set, null) = 0"}},
        {"PulseVersionPassesTheFilter",
         {{kMaker, "OpenCL 2.0 Zyvra-Pulse"}},
         -1,
         0,
         nullptr,
         {"clGetPlatformInfo(platform0, CL_PLATFORM_VENDOR, 128, set, null) = 0"}},
        {"FirstMatchingVendorWins",
         {{kOtherVendor, "OpenCL 1.1 ZYVRA"}, {kMaker, kGoodVersion}, {kMaker, kGoodVersion}},
         -1,
         1,
         nullptr,
         {"clGetPlatformInfo(platform0, CL_PLATFORM_VENDOR, 128, set, null) = 0",
          "clGetPlatformInfo(platform1, CL_PLATFORM_VENDOR, 128, set, null) = 0"}},
        {"OnlyOpenCl10Platforms",
         {{kMaker, "OpenCL 1.0 ZYVRA"}, {kMaker, "OpenCL 1.0 Zyvra-Pulse"}},
         -1,
         -1,
         "ERROR: clGetPlatformIDs(2,*,0) => -32 (failed)\n",
         {}},
        {"LowerCaseZyvraVersion",
         {{kMaker, "OpenCL 1.2 zyvra"}},
         -1,
         -1,
         "ERROR: clGetPlatformIDs(1,*,0) => -32 (failed)\n",
         {}},
        {"VendorQueryOfSecondFailsThirdNotTried",
         {{kOtherVendor, "OpenCL 1.1 ZYVRA"}, {kMaker, kGoodVersion}, {kMaker, kGoodVersion}},
         1,
         -1,
         "ERROR: clGetPlatformInfo([1],...) => -30 (failed)\n",
         {"clGetPlatformInfo(platform0, CL_PLATFORM_VENDOR, 128, set, null) = 0",
          "clGetPlatformInfo(platform1, CL_PLATFORM_VENDOR, 128, set, null) = -30"}},
        // The vendor is compared over 29 bytes, its terminating zero included.
        {"VendorWithMoreText",
         {{"Zyvra Silicon Circuits, Inc. (beta)", kGoodVersion}},
         -1,
         -1,
         "ERROR: Could not find a valid ZYVRA platform\n",
         {"clGetPlatformInfo(platform0, CL_PLATFORM_VENDOR, 128, set, null) = 0"}},
        {"VendorOneCharacterShort",
         {{"Zyvra Silicon Circuits, Inc", kGoodVersion}},
         -1,
         -1,
         "ERROR: Could not find a valid ZYVRA platform\n",
         {"clGetPlatformInfo(platform0, CL_PLATFORM_VENDOR, 128, set, null) = 0"}},
        {"VendorInOtherCase",
         {{"ZYVRA Silicon Circuits, Inc.", kGoodVersion}},
         -1,
         -1,
         "ERROR: Could not find a valid ZYVRA platform\n",
         {"clGetPlatformInfo(platform0, CL_PLATFORM_VENDOR, 128, set, null) = 0"}},
};

class PlatformChoice : public ::testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformChoice, TakesTheFirstMakerPlatformThatPassesTheFilter) {
    const PlatformCase &c = GetParam();
    stub_cl_reset();
    std::vector<cl_device_id> gpus;
    for (std::size_t i = 0; i < c.platforms.size(); ++i) {
        cl_platform_id platform = stub_cl_add_platform(c.platforms[i].vendor, c.platforms[i].version);
        gpus.push_back(stub::add_maker_gpu(platform, "Ondrel"));
        if (static_cast<int>(i) == c.failing_vendor_query) {
            stub_cl_override_query("clGetPlatformInfo", platform, CL_PLATFORM_VENDOR, CL_INVALID_VALUE, nullptr, 0);
        }
    }
    Caller caller;

    cl_context shared = zelsdk_get_shared_context(&caller.params);

    EXPECT_EQ(vendor_queries(), c.vendor_queries);
    if (c.chosen >= 0) {
        ASSERT_NE(shared, nullptr) << caller.message;
        EXPECT_EQ(caller.params.devices[0], gpus[static_cast<std::size_t>(c.chosen)]);
        const std::string properties = "({CL_CONTEXT_PLATFORM, platform" + std::to_string(c.chosen) + ", 0}, ";
        EXPECT_NE(stub::calls_of(stub::cl_log(), "clCreateContextFromType").at(0).find(properties), std::string::npos);
    } else {
        EXPECT_EQ(shared, nullptr);
        EXPECT_STREQ(caller.message, c.message);
        EXPECT_EQ(stub_cl_call_count("clCreateContextFromType"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(, PlatformChoice, ::testing::ValuesIn(kPlatformCases), CaseName());

// --- failures, one message each ------------------------------------------------------------

struct FailureCase {
    const char *name;
    void (*fault)();  // on the usual machine: the maker's platform, two GPUs, both engines
    const char *options;
    const char *message;
    unsigned contexts_left;  // only a probe whose release failed stays
};

// A machine whose only platform is not the maker's, or whose maker platform has no GPU.
void other_vendor_only() {
    stub_cl_reset();
    stub::add_maker_gpu(stub_cl_add_platform(kOtherVendor, "OpenCL 1.1 ZYVRA"), "Ondrel");
}
void maker_platform_without_gpu() {
    stub_cl_reset();
    stub_cl_device_desc cpu{"Cpu", kMaker, "OpenCL 1.1 ZYVRA", "1", 1u << 30, 100, CL_DEVICE_TYPE_CPU};
    stub_cl_add_device(stub::add_maker_platform(), &cpu);
}

const std::vector<FailureCase> kFailureCases = {
        {"PlatformCountFails", [] { stub_cl_fail("clGetPlatformIDs", CL_OUT_OF_HOST_MEMORY, 1); }, nullptr,
         "ERROR: clGetPlatformIDs(0,0,*) => -6 (failed)\n", 0},
        {"PlatformListFails", [] { stub_cl_fail("clGetPlatformIDs", CL_OUT_OF_HOST_MEMORY, 2); }, nullptr,
         "ERROR: clGetPlatformIDs(1,*,0) => -6 (failed)\n", 0},
        // The list query is still made, with a count of 0, and the runtime refuses it.
        {"NoPlatformAtAll", [] { stub_cl_reset(); }, nullptr, "ERROR: clGetPlatformIDs(0,*,0) => -30 (failed)\n", 0},
        {"VendorQueryFails",
         [] { stub_cl_override_query("clGetPlatformInfo", nullptr, CL_PLATFORM_VENDOR, CL_INVALID_VALUE, nullptr, 0); },
         nullptr, "ERROR: clGetPlatformInfo([0],...) => -30 (failed)\n", 0},
        {"NoMakerVendor", other_vendor_only, nullptr, "ERROR: Could not find a valid ZYVRA platform\n", 0},
        {"ProbeContextFails", [] { stub_cl_fail("clCreateContextFromType", CL_OUT_OF_RESOURCES, 0); }, nullptr,
         "ERROR: clCreateContextFromType(CL_DEVICE_TYPE_GPU) => -5 (failed)\n", 0},
        {"ProbeContextNullWithoutCode", [] { stub_cl_fail_without_code("clCreateContextFromType", 0); }, nullptr,
         "ERROR: clCreateContextFromType(CL_DEVICE_TYPE_GPU) => 0 (failed)\n", 0},
        {"MakerPlatformWithoutGpu", maker_platform_without_gpu, nullptr,
         "ERROR: clCreateContextFromType(CL_DEVICE_TYPE_GPU) => -1 (failed)\n", 0},
        {"DeviceSizeQueryFails", [] { stub_cl_fail("clGetContextInfo", CL_INVALID_CONTEXT, 1); }, nullptr,
         "ERROR: clGetContextInfo() => -34\n", 0},
        {"ProbeWithLessThanOneDevice",
         [] {
             const std::uint32_t half = 0;
             stub_cl_override_query("clGetContextInfo", nullptr, CL_CONTEXT_DEVICES, CL_SUCCESS, &half, sizeof half);
         },
         nullptr, "ERROR: clGetContextInfo() => 0\n", 0},
        {"DeviceListQueryFails", [] { stub_cl_fail("clGetContextInfo", CL_OUT_OF_HOST_MEMORY, 2); }, nullptr,
         "ERROR: clGetContextInfo() => -6\n", 0},
        {"DeviceListCannotBeAllocated",
         [] { stub_cl_override_query("clGetContextInfo", nullptr, CL_CONTEXT_DEVICES, CL_SUCCESS, nullptr, SIZE_MAX); },
         nullptr, "ERROR: new cl_device_id[] failed\n", 0},
        {"DeviceNotFound", [] {}, "$device=#2", "ERROR: requested device [#2] not found\n", 0},
        {"ProbeReleaseFails", [] { stub_cl_fail("clReleaseContext", CL_INVALID_CONTEXT, 1); }, nullptr,
         "ERROR: clReleaseContext() => -34\n", 1},
        {"SharedContextFails", [] { stub_cl_fail("clCreateContext", CL_INVALID_DEVICE, 0); }, nullptr,
         "ERROR: clCreateContext() => -33 (failed)\n", 0},
        {"SharedContextNullWithoutCode", [] { stub_cl_fail_without_code("clCreateContext", 0); }, nullptr,
         "ERROR: clCreateContext() => 0 (failed)\n", 0},
};

class CreationFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CreationFailure, WritesItsMessageReleasesEverythingAndLeavesTheStateEmpty) {
    const FailureCase &c = GetParam();
    context_test::maker_machine({"Ondrel", "Brask"});
    context_test::add_video_engines();
    c.fault();
    Caller caller(c.options);
    const std::vector<std::uint64_t> before = words(caller.params);

    EXPECT_EQ(zelsdk_get_shared_context(&caller.params), nullptr);

    EXPECT_STREQ(caller.message, c.message);
    EXPECT_EQ(words(caller.params), before);
    EXPECT_EQ(stub_cl_live_contexts(), c.contexts_left);
    // A probe is released once, by the step that reports a failed release or by the clean-up.
    const bool probe_made = stub_cl_object("context0") != nullptr;
    EXPECT_EQ(stub_cl_call_count("clReleaseContext"), probe_made ? 1u : 0u);
    EXPECT_EQ(zelsdk_set_shared_context(context_test::foreign_context(0x1000), nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(, CreationFailure, ::testing::ValuesIn(kFailureCases), CaseName());

TEST(SharedContextFailure, TheNextCallStartsOverFromTheFirstStep) {
    const Machine machine = context_test::maker_machine({"Ondrel"});
    stub_cl_fail("clCreateContext", CL_INVALID_DEVICE, 1);
    Caller first;
    ASSERT_EQ(zelsdk_get_shared_context(&first.params), nullptr);
    EXPECT_STREQ(first.message, "ERROR: clCreateContext() => -33 (failed)\n");

    Caller second;
    cl_context shared = zelsdk_get_shared_context(&second.params);
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(second.message, "");
    EXPECT_EQ(stub_cl_call_count("clGetPlatformIDs"), 4u);
    EXPECT_EQ(stub_cl_call_count("clCreateContextFromType"), 2u);
    EXPECT_EQ(stub_cl_call_count("clReleaseContext"), 2u);
    EXPECT_EQ(stub_cl_live_contexts(), 1u);
    EXPECT_EQ(words(second.params), created_record(machine.gpus[0], 0, 0));
}

// --- device choice -------------------------------------------------------------------------

#define ZEL_X10 "xxxxxxxxxx"
#define ZEL_X50 ZEL_X10 ZEL_X10 ZEL_X10 ZEL_X10 ZEL_X10
#define ZEL_NAME_255 ZEL_X50 ZEL_X50 ZEL_X50 ZEL_X50 ZEL_X50 "xxxxx"
#define ZEL_Y10 "yyyyyyyyyy"
#define ZEL_Y50 ZEL_Y10 ZEL_Y10 ZEL_Y10 ZEL_Y10 ZEL_Y10
#define ZEL_NAME_300 ZEL_Y50 ZEL_Y50 ZEL_Y50 ZEL_Y50 ZEL_Y50 ZEL_Y50
static_assert(sizeof ZEL_NAME_255 == 256 && sizeof ZEL_NAME_300 == 301, "long device names");

// The GPUs, in device-list order: the fourth name just fits the 256-byte name buffer, the fifth
// does not, so its query fails and it has no name.
const std::vector<std::string> kChoiceGpus = {"Ondrel", "Brask", "Brask", ZEL_NAME_255, ZEL_NAME_300};

struct ChoiceCase {
    const char *name;
    const char *options;  // literals: read-only memory, so a write into them would crash
    int chosen;           // GPU index, or -1 for message 8
    const char *shown;    // the device value in message 8
    unsigned name_queries;
};

const std::vector<ChoiceCase> kChoiceCases = {
        {"NoOptions", nullptr, 0, nullptr, 0},
        {"EmptyOptions", "", 0, nullptr, 0},
        {"UpperCaseTokenIsNotThisToken", "$DEVICE=Brask", 0, nullptr, 0},
        {"TokenAtTheEnd", "quality=high $device=", 0, nullptr, 0},
        {"TokenFollowedByDollar", "$device=$Brask", 0, nullptr, 0},
        {"IndexFollowedByMore", "$device=#1$more=2", 1, nullptr, 0},
        {"LastIndex", "$device=#4", 4, nullptr, 0},
        {"IndexWithSpaceAndSign", "$device=# +2$", 2, nullptr, 0},
        {"IndexPastTheEnd", "$device=#5", -1, "#5", 0},
        {"NegativeIndex", "$device=#-1", -1, "#-1", 0},
        {"IndexNotANumber", "$device=#abc$device=#1", -1, "#abc", 0},
        {"HashAlone", "$device=#$7", -1, "#", 0},
        {"NameGivesTheFirstOfTwo", "mode $device=Brask$device=Ondrel", 1, nullptr, 2},
        {"NameInOtherCase", "$device=brask", -1, "brask", 5},
        {"NamePrefix", "$device=Bras$", -1, "Bras", 5},
        {"NameExtended", "$device=Ondrelx", -1, "Ondrelx", 5},
        {"NameFillingTheBuffer", "$device=" ZEL_NAME_255, 3, nullptr, 4},
        {"NameTooLongForTheBuffer", "$device=" ZEL_NAME_300 "$tail", -1, ZEL_NAME_300, 5},
};

class DeviceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DeviceChoice, PicksTheComputeDeviceFromTheOptions) {
    const ChoiceCase &c = GetParam();
    const Machine machine = context_test::maker_machine(kChoiceGpus);
    Caller caller(c.options);
    const std::string options_before = c.options != nullptr ? c.options : "";

    cl_context shared = zelsdk_get_shared_context(&caller.params);

    std::size_t name_queries = 0;
    for (const std::string &line : stub::calls_of(stub::cl_log(), "clGetDeviceInfo")) {
        EXPECT_NE(line.find(", CL_DEVICE_NAME, 256, set, null) = "), std::string::npos) << line;
        ++name_queries;
    }
    EXPECT_EQ(name_queries, c.name_queries);
    if (c.options != nullptr) {
        EXPECT_EQ(c.options, options_before);
    }
    if (c.chosen >= 0) {
        ASSERT_NE(shared, nullptr) << caller.message;
        EXPECT_EQ(words(caller.params), created_record(machine.gpus[static_cast<std::size_t>(c.chosen)], 0, 0));
    } else {
        EXPECT_EQ(shared, nullptr);
        EXPECT_EQ(std::string(caller.message), std::string("ERROR: requested device [") + c.shown + "] not found\n");
        EXPECT_EQ(stub_cl_live_contexts(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(, DeviceChoice, ::testing::ValuesIn(kChoiceCases), CaseName());

// --- engines in the shared context ---------------------------------------------------------

struct EngineCase {
    const char *name;
    void (*video)();
    const char *options;
    std::size_t chosen;
    const char *devices;  // count and list as clCreateContext receives them
    std::uint32_t encode;
    std::uint32_t decode;
};

const std::vector<EngineCase> kEngineCases = {
        {"DecodeOnly",
         [] {
             const std::uint32_t capabilities[] = {2, 1};
             stub_lv_add_decode_device(kDecodeId, 1, capabilities);
         },
         nullptr, 0, "2, [device0, 0x5]", 0, kDecodeId},
        {"EncodeOnly", [] { stub_lv_add_encode_device(kEncodeId); }, nullptr, 0, "2, [device0, 0x9]", kEncodeId, 0},
        {"BothWithTheSecondGpu", context_test::add_video_engines, "$device=#1", 1, "3, [device1, 0x5, 0x9]", kEncodeId,
         kDecodeId},
        {"NeitherQualifies",
         [] {
             const std::uint32_t capabilities[] = {1, 2};
             stub_lv_add_decode_device(kDecodeId, 1, capabilities);
             stub_lv_add_encode_device(kEncodeId);
             stub_lv_fail("LVEncodeGetDeviceCap", 0);
         },
         nullptr, 0, "1, [device0]", 0, 0},
};

class EngineDevices : public ::testing::TestWithParam<EngineCase> {};

TEST_P(EngineDevices, FollowTheComputeDeviceDecodeFirst) {
    const EngineCase &c = GetParam();
    const Machine machine = context_test::maker_machine({"Ondrel", "Brask"});
    c.video();
    Caller caller(c.options);

    ASSERT_NE(zelsdk_get_shared_context(&caller.params), nullptr) << caller.message;

    EXPECT_EQ(stub::calls_of(stub::cl_log(), "clCreateContext"),
              std::vector<std::string>{std::string("clCreateContext({CL_CONTEXT_PLATFORM, platform0, 0}, ") +
                                       c.devices + ", null, null, set) = context1 (errcode 0)"});
    EXPECT_EQ(words(caller.params), created_record(machine.gpus[c.chosen], c.encode, c.decode));
}

INSTANTIATE_TEST_SUITE_P(, EngineDevices, ::testing::ValuesIn(kEngineCases), CaseName());

// --- installation --------------------------------------------------------------------------

// An installer's record: every slot set, options and message pointing somewhere.
struct Installer {
    Installer() {
        for (int i = 0; i < 14; ++i) {
            params.devices[i] = reinterpret_cast<cl_device_id>(static_cast<std::uintptr_t>(0x100 + i));
        }
        params.options = "$device=#1";
        params.message = message;
    }
    zelsdk_params params{};
    char message[64] = {};
};

TEST(SetSharedContext, NullContextIsRefusedAndTheStateStaysEmpty) {
    Installer installer;
    EXPECT_EQ(zelsdk_set_shared_context(nullptr, &installer.params), -1);
    EXPECT_EQ(zelsdk_set_shared_context(nullptr, nullptr), -1);

    context_test::maker_machine({"Ondrel"});
    EXPECT_NE(zelsdk_get_shared_context(nullptr), nullptr);
    EXPECT_EQ(stub_cl_call_count("clCreateContextFromType"), 1u);
}

TEST(SetSharedContext, WithoutRecordLaterCallersGetTheContextAndAZeroRecord) {
    const cl_context installed = context_test::foreign_context(0x1000);
    ASSERT_EQ(zelsdk_set_shared_context(installed, nullptr), 0);

    Caller caller("$device=#3");
    EXPECT_EQ(zelsdk_get_shared_context(&caller.params), installed);
    EXPECT_EQ(words(caller.params), std::vector<std::uint64_t>(16, 0));
    EXPECT_STREQ(caller.message, "");
    EXPECT_EQ(stub_cl_log_size(), 0u);

    EXPECT_EQ(zelsdk_set_shared_context(context_test::foreign_context(0x2000), nullptr), -1);
    EXPECT_EQ(zelsdk_get_shared_context(nullptr), installed);
}

TEST(SetSharedContext, KeepsAllSlotsOfTheRecordButNotItsPointers) {
    const cl_context installed = context_test::foreign_context(0x1000);
    Installer installer;
    const std::vector<std::uint64_t> given = words(installer.params);
    ASSERT_EQ(zelsdk_set_shared_context(installed, &installer.params), 0);
    EXPECT_EQ(words(installer.params), given);

    Caller caller;
    EXPECT_EQ(zelsdk_get_shared_context(&caller.params), installed);
    std::vector<std::uint64_t> stored = given;
    stored[14] = 0;
    stored[15] = 0;
    EXPECT_EQ(words(caller.params), stored);
}

TEST(SetSharedContext, IsRefusedAfterACreation) {
    const Machine machine = context_test::maker_machine({"Ondrel"});
    context_test::add_video_engines();
    cl_context shared = zelsdk_get_shared_context(nullptr);
    ASSERT_NE(shared, nullptr);

    Installer installer;
    EXPECT_EQ(zelsdk_set_shared_context(context_test::foreign_context(0x1000), &installer.params), -1);
    Caller caller;
    EXPECT_EQ(zelsdk_get_shared_context(&caller.params), shared);
    EXPECT_EQ(words(caller.params), created_record(machine.gpus[0], kEncodeId, kDecodeId));
}

}  // namespace
