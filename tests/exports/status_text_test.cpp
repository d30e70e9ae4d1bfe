// The status texts of zelsdk_status.h: the OpenCL codes by the names of their constants,
// checked against the Khronos header, and one text of its own for each of the library's codes.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <CL/cl.h>

#include "zelsdk_status.h"

using status_text_function = const char *(*)(std::int64_t);
status_text_function status_text_of_another_file();

namespace {

// Inline functions of zelsdk.hpp, which every file shares, call it: in C++ it is one inline
// function for the whole program, not a static copy per file.
TEST(StatusText, IsOneFunctionInTheWholeProgram) { EXPECT_EQ(status_text_of_another_file(), &zelsdk_status_text); }

// The OpenCL texts are the names of the constants, checked against the Khronos header.
TEST(StatusText, NamesEveryOpenClCodeAndTheLibrarysOwn) {
#define ZEL_STATUS_CASE(code) \
    { code, #code }
    const struct {
        std::int64_t code;
        const char *text;
    } opencl[] = {
            ZEL_STATUS_CASE(CL_SUCCESS),
            ZEL_STATUS_CASE(CL_DEVICE_NOT_FOUND),
            ZEL_STATUS_CASE(CL_DEVICE_NOT_AVAILABLE),
            ZEL_STATUS_CASE(CL_COMPILER_NOT_AVAILABLE),
            ZEL_STATUS_CASE(CL_MEM_OBJECT_ALLOCATION_FAILURE),
            ZEL_STATUS_CASE(CL_OUT_OF_RESOURCES),
            ZEL_STATUS_CASE(CL_OUT_OF_HOST_MEMORY),
            ZEL_STATUS_CASE(CL_PROFILING_INFO_NOT_AVAILABLE),
            ZEL_STATUS_CASE(CL_MEM_COPY_OVERLAP),
            ZEL_STATUS_CASE(CL_IMAGE_FORMAT_MISMATCH),
            ZEL_STATUS_CASE(CL_IMAGE_FORMAT_NOT_SUPPORTED),
            ZEL_STATUS_CASE(CL_BUILD_PROGRAM_FAILURE),
            ZEL_STATUS_CASE(CL_MAP_FAILURE),
            ZEL_STATUS_CASE(CL_MISALIGNED_SUB_BUFFER_OFFSET),
            ZEL_STATUS_CASE(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST),
            ZEL_STATUS_CASE(CL_COMPILE_PROGRAM_FAILURE),
            ZEL_STATUS_CASE(CL_LINKER_NOT_AVAILABLE),
            ZEL_STATUS_CASE(CL_LINK_PROGRAM_FAILURE),
            ZEL_STATUS_CASE(CL_DEVICE_PARTITION_FAILED),
            ZEL_STATUS_CASE(CL_KERNEL_ARG_INFO_NOT_AVAILABLE),
            ZEL_STATUS_CASE(CL_INVALID_VALUE),
            ZEL_STATUS_CASE(CL_INVALID_DEVICE_TYPE),
            ZEL_STATUS_CASE(CL_INVALID_PLATFORM),
            ZEL_STATUS_CASE(CL_INVALID_DEVICE),
            ZEL_STATUS_CASE(CL_INVALID_CONTEXT),
            ZEL_STATUS_CASE(CL_INVALID_QUEUE_PROPERTIES),
            ZEL_STATUS_CASE(CL_INVALID_COMMAND_QUEUE),
            ZEL_STATUS_CASE(CL_INVALID_HOST_PTR),
            ZEL_STATUS_CASE(CL_INVALID_MEM_OBJECT),
            ZEL_STATUS_CASE(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR),
            ZEL_STATUS_CASE(CL_INVALID_IMAGE_SIZE),
            ZEL_STATUS_CASE(CL_INVALID_SAMPLER),
            ZEL_STATUS_CASE(CL_INVALID_BINARY),
            ZEL_STATUS_CASE(CL_INVALID_BUILD_OPTIONS),
            ZEL_STATUS_CASE(CL_INVALID_PROGRAM),
            ZEL_STATUS_CASE(CL_INVALID_PROGRAM_EXECUTABLE),
            ZEL_STATUS_CASE(CL_INVALID_KERNEL_NAME),
            ZEL_STATUS_CASE(CL_INVALID_KERNEL_DEFINITION),
            ZEL_STATUS_CASE(CL_INVALID_KERNEL),
            ZEL_STATUS_CASE(CL_INVALID_ARG_INDEX),
            ZEL_STATUS_CASE(CL_INVALID_ARG_VALUE),
            ZEL_STATUS_CASE(CL_INVALID_ARG_SIZE),
            ZEL_STATUS_CASE(CL_INVALID_KERNEL_ARGS),
            ZEL_STATUS_CASE(CL_INVALID_WORK_DIMENSION),
            ZEL_STATUS_CASE(CL_INVALID_WORK_GROUP_SIZE),
            ZEL_STATUS_CASE(CL_INVALID_WORK_ITEM_SIZE),
            ZEL_STATUS_CASE(CL_INVALID_GLOBAL_OFFSET),
            ZEL_STATUS_CASE(CL_INVALID_EVENT_WAIT_LIST),
            ZEL_STATUS_CASE(CL_INVALID_EVENT),
            ZEL_STATUS_CASE(CL_INVALID_OPERATION),
            ZEL_STATUS_CASE(CL_INVALID_GL_OBJECT),
            ZEL_STATUS_CASE(CL_INVALID_BUFFER_SIZE),
            ZEL_STATUS_CASE(CL_INVALID_MIP_LEVEL),
            ZEL_STATUS_CASE(CL_INVALID_GLOBAL_WORK_SIZE),
            ZEL_STATUS_CASE(CL_INVALID_PROPERTY),
            ZEL_STATUS_CASE(CL_INVALID_IMAGE_DESCRIPTOR),
            ZEL_STATUS_CASE(CL_INVALID_COMPILER_OPTIONS),
            ZEL_STATUS_CASE(CL_INVALID_LINKER_OPTIONS),
            ZEL_STATUS_CASE(CL_INVALID_DEVICE_PARTITION_COUNT),
            ZEL_STATUS_CASE(CL_INVALID_PIPE_SIZE),
            ZEL_STATUS_CASE(CL_INVALID_DEVICE_QUEUE),
            ZEL_STATUS_CASE(CL_INVALID_SPEC_ID),
            ZEL_STATUS_CASE(CL_MAX_SIZE_RESTRICTION_EXCEEDED),
    };
#undef ZEL_STATUS_CASE
    for (const auto &c : opencl) EXPECT_STREQ(zelsdk_status_text(c.code), c.text) << c.code;

    std::set<std::string> own;
    for (std::int64_t code = -10004; code <= -10000; ++code) {
        const std::string text = zelsdk_status_text(code);
        EXPECT_EQ(text.rfind("CL_", 0), std::string::npos) << code;
        EXPECT_NE(text, "unknown status") << code;
        own.insert(text);
    }
    EXPECT_EQ(own.size(), 5u) << "one text per code";
    const std::pair<std::int64_t, std::int64_t> named[] = {
            {ZELSDK_STATUS_NULL_ARGUMENT, -10000}, {ZELSDK_STATUS_NOT_FOUND, -10001},
            {ZELSDK_STATUS_SEEK_FAILED, -10002},   {ZELSDK_STATUS_OUT_OF_MEMORY, -10003},
            {ZELSDK_STATUS_SHORT_READ, -10004},
    };
    for (const auto &[name, code] : named) EXPECT_EQ(name, code);
    for (std::int64_t code : {std::int64_t{1}, std::int64_t{-20}, std::int64_t{-73}, std::int64_t{-9999},
                              std::int64_t{-10005}, std::int64_t{-10000} - (std::int64_t{1} << 32)}) {
        EXPECT_STREQ(zelsdk_status_text(code), "unknown status") << code;
    }
}

}  // namespace
