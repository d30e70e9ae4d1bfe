// Helpers of the end-to-end tests: a private scratch root per test, and small OpenCL runners.
#pragma once

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"

namespace zel::e2e {

// A fresh directory for one test, removed afterwards. PoCL's cache goes below it, so that no
// test reads what another compiled and the user's own cache is never touched; PoCL's kernel
// cache is off, so that every build is a real compilation.
class ScratchRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = zel::test::unique_temp_path("zel-e2e-");
        std::filesystem::create_directories(root_ / "pocl");
        setenv("POCL_CACHE_DIR", (root_ / "pocl").c_str(), 1);
        setenv("POCL_KERNEL_CACHE", "0", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path &root() const { return root_; }

private:
    std::filesystem::path root_;
};

inline std::string build_log(cl_program program, cl_device_id device) {
    size_t size = 0;
    if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS) {
        return {};
    }
    std::string log(size, '\0');
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr);
    return log.c_str();
}

// Runs kernel `name` of `program` over `count` work items; arguments are buffers (in order:
// `inputs`, each copied in, then one output buffer of `count` floats) and then `scalar` when it
// is given. Returns the output.
inline std::vector<float> run_kernel(cl_context context, cl_device_id device, cl_program program, const char *name,
                                     const std::vector<std::vector<float>> &inputs, size_t count,
                                     const float *scalar = nullptr) {
    cl_int error = CL_SUCCESS;
    cl_command_queue queue = clCreateCommandQueue(context, device, 0, &error);
    EXPECT_EQ(error, CL_SUCCESS);
    cl_kernel kernel = clCreateKernel(program, name, &error);
    EXPECT_EQ(error, CL_SUCCESS) << name;
    std::vector<cl_mem> buffers;
    for (const auto &input : inputs) {
        buffers.push_back(clCreateBuffer(context, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, input.size() * sizeof(float),
                                         const_cast<float *>(input.data()), &error));
        EXPECT_EQ(error, CL_SUCCESS);
    }
    buffers.push_back(clCreateBuffer(context, CL_MEM_WRITE_ONLY, count * sizeof(float), nullptr, &error));
    EXPECT_EQ(error, CL_SUCCESS);
    std::vector<float> output(count);
    cl_uint index = 0;
    for (cl_mem &buffer : buffers) {
        EXPECT_EQ(clSetKernelArg(kernel, index++, sizeof buffer, &buffer), CL_SUCCESS);
    }
    if (scalar != nullptr) {
        EXPECT_EQ(clSetKernelArg(kernel, index, sizeof *scalar, scalar), CL_SUCCESS);
    }
    const size_t global = count;
    EXPECT_EQ(clEnqueueNDRangeKernel(queue, kernel, 1, nullptr, &global, nullptr, 0, nullptr, nullptr), CL_SUCCESS);
    EXPECT_EQ(clEnqueueReadBuffer(queue, buffers.back(), CL_TRUE, 0, count * sizeof(float), output.data(), 0, nullptr,
                                  nullptr),
              CL_SUCCESS);
    for (cl_mem buffer : buffers) clReleaseMemObject(buffer);
    clReleaseKernel(kernel);
    clReleaseCommandQueue(queue);
    return output;
}

}  // namespace zel::e2e
