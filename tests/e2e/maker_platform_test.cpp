// The maker platform over PoCL: what it presents as the maker's, which build options it takes
// off, and that everything else reaches PoCL unchanged.
#include <CL/cl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using zel::e2e::run_kernel;

constexpr char kVendor[] = "Zyvra Silicon Circuits, Inc.";

const char *kScaledAdd =
        "#ifndef SCALE\n"
        "#define SCALE 1\n"
        "#endif\n"
        "__kernel void scaled_add(__global const float *a, __global const float *b, __global float *c) {\n"
        "    size_t i = get_global_id(0);\n"
        "    c[i] = a[i] + SCALE * b[i];\n"
        "}\n";

std::string platform_text(cl_platform_id platform, cl_platform_info name) {
    char text[1024] = {};
    EXPECT_EQ(clGetPlatformInfo(platform, name, sizeof text, text, nullptr), CL_SUCCESS);
    return text;
}

class MakerPlatform : public zel::e2e::ScratchRoot {
protected:
    void SetUp() override {
        ScratchRoot::SetUp();
        ASSERT_EQ(clGetPlatformIDs(1, &platform_, nullptr), CL_SUCCESS);
        properties_[1] = reinterpret_cast<cl_context_properties>(platform_);
        cl_int error = CL_OUT_OF_RESOURCES;
        context_ = clCreateContextFromType(properties_, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        ASSERT_EQ(clGetContextInfo(context_, CL_CONTEXT_DEVICES, sizeof device_, &device_, nullptr), CL_SUCCESS);
    }
    void TearDown() override {
        if (context_ != nullptr) clReleaseContext(context_);
        ScratchRoot::TearDown();
    }

    cl_platform_id platform_ = nullptr;
    cl_context_properties properties_[3] = {CL_CONTEXT_PLATFORM, 0, 0};
    cl_context context_ = nullptr;
    cl_device_id device_ = nullptr;
};

TEST_F(MakerPlatform, PresentsPoclsDeviceAsTheMakersGpu) {
    cl_uint count = 0;
    ASSERT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(platform_text(platform_, CL_PLATFORM_VENDOR), kVendor);
    const std::string version = platform_text(platform_, CL_PLATFORM_VERSION);
    EXPECT_EQ(version.rfind("OpenCL 1.1 ", 0), 0u) << version;
    EXPECT_NE(version.find("ZYVRA"), std::string::npos) << version;

    char vendor[64] = {};
    size_t size = 0;
    EXPECT_EQ(clGetDeviceInfo(device_, CL_DEVICE_VENDOR, sizeof vendor, vendor, &size), CL_SUCCESS);
    EXPECT_STREQ(vendor, kVendor);
    EXPECT_EQ(size, sizeof kVendor);
    EXPECT_EQ(clGetDeviceInfo(device_, CL_DEVICE_VENDOR, sizeof kVendor - 1, vendor, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPlatformInfo(platform_, CL_PLATFORM_VENDOR, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof kVendor);

    cl_device_type type = 0;
    EXPECT_EQ(clGetDeviceInfo(device_, CL_DEVICE_TYPE, sizeof type, &type, nullptr), CL_SUCCESS);
    EXPECT_EQ(type, static_cast<cl_device_type>(CL_DEVICE_TYPE_GPU));
    cl_platform_id owner = nullptr;
    EXPECT_EQ(clGetDeviceInfo(device_, CL_DEVICE_PLATFORM, sizeof owner, &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, platform_);
}

TEST_F(MakerPlatform, FindsItsDevicesAsGpusOnly) {
    struct Case {
        cl_device_type type;
        cl_int code;
    };
    const Case cases[] = {
            {CL_DEVICE_TYPE_GPU, CL_SUCCESS},
            {CL_DEVICE_TYPE_DEFAULT, CL_SUCCESS},
            {CL_DEVICE_TYPE_ALL, CL_SUCCESS},
            {CL_DEVICE_TYPE_CPU, CL_DEVICE_NOT_FOUND},
            {CL_DEVICE_TYPE_ACCELERATOR, CL_DEVICE_NOT_FOUND},
            {0, CL_INVALID_DEVICE_TYPE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        cl_device_id device = nullptr;
        cl_uint count = 99;
        EXPECT_EQ(clGetDeviceIDs(platform_, c.type, 1, &device, &count), c.code);
        if (c.code == CL_SUCCESS) {
            EXPECT_EQ(device, device_);
        } else if (c.code == CL_DEVICE_NOT_FOUND) {
            EXPECT_EQ(count, 0u);
        }

        cl_int error = CL_OUT_OF_RESOURCES;
        cl_context context = clCreateContextFromType(properties_, c.type, nullptr, nullptr, &error);
        EXPECT_EQ(error, c.code);
        EXPECT_EQ(context != nullptr, c.code == CL_SUCCESS);
        if (context != nullptr) clReleaseContext(context);
    }
}

TEST_F(MakerPlatform, TakesOffTheMakersBuildOptionsAndNothingElse) {
    struct Case {
        const char *given;
        cl_int code;
        const char *seen_by_pocl;
        float scale;
    };
    const Case cases[] = {
            {nullptr, CL_SUCCESS, "", 1.0f},
            {"-fno-bin-source -fno-bin-llvmir -fno-bin-zyvrail", CL_SUCCESS, "", 1.0f},
            {"-fno-bin-source -fno-bin-llvmir -fno-bin-zyvrail -fno-alias", CL_SUCCESS, "", 1.0f},
            {"-fno-alias -DSCALE=3 -cl-mad-enable -fno-bin-source", CL_SUCCESS, "-DSCALE=3 -cl-mad-enable", 3.0f},
            // Only whole words are the maker's; PoCL's refusal of the rest comes back unchanged.
            {"-fno-alias-x", CL_INVALID_BUILD_OPTIONS, nullptr, 0.0f},
    };
    const std::vector<float> a = {1, 2, 3, 4};
    const std::vector<float> b = {10, 20, 30, 40};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given == nullptr ? "(none)" : c.given);
        cl_int error = CL_OUT_OF_RESOURCES;
        cl_program program = clCreateProgramWithSource(context_, 1, &kScaledAdd, nullptr, &error);
        ASSERT_EQ(error, CL_SUCCESS);
        EXPECT_EQ(clBuildProgram(program, 1, &device_, c.given, nullptr, nullptr), c.code);
        if (c.code == CL_SUCCESS) {
            char seen[256] = {};
            EXPECT_EQ(clGetProgramBuildInfo(program, device_, CL_PROGRAM_BUILD_OPTIONS, sizeof seen, seen, nullptr),
                      CL_SUCCESS);
            EXPECT_STREQ(seen, c.seen_by_pocl);
            const std::vector<float> sums = run_kernel(context_, device_, program, "scaled_add", {a, b}, a.size());
            ASSERT_EQ(sums.size(), a.size());
            for (size_t i = 0; i < a.size(); ++i) EXPECT_FLOAT_EQ(sums[i], a[i] + c.scale * b[i]) << i;
        }
        clReleaseProgram(program);
    }
}

TEST_F(MakerPlatform, RefusesNullHandlesWithTheirCodes) {
    cl_int error = CL_SUCCESS;
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceInfo(nullptr, CL_DEVICE_NAME, 0, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(clReleaseContext(nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clBuildProgram(nullptr, 0, nullptr, "-fno-alias", nullptr, nullptr), CL_INVALID_PROGRAM);
    EXPECT_EQ(clReleaseEvent(nullptr), CL_INVALID_EVENT);
    EXPECT_EQ(clWaitForEvents(0, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clCreateBuffer(nullptr, CL_MEM_READ_WRITE, 16, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_CONTEXT);
    EXPECT_EQ(clCreateContext(nullptr, 0, nullptr, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, CL_INVALID_VALUE);
}

}  // namespace
