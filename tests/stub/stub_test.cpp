// The stand-ins as the library reaches them: one instance behind both the controls and the
// library's own loading, and the behaviour other tests build on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bind/video_binding.h"
#include "stub_control.h"
#include "stub_helpers.h"

namespace {

using ::testing::Test;

class StubTest : public Test {
protected:
    void SetUp() override {
        stub_cl_reset();
        stub_lv_reset();
        platform_ = stub::add_maker_platform();
        gpu_ = stub::add_maker_gpu(platform_, "Ondrel");
    }

    cl_context make_context() {
        cl_int code = 1;
        cl_context context = clCreateContext(nullptr, 1, &gpu_, nullptr, nullptr, &code);
        EXPECT_EQ(code, CL_SUCCESS);
        return context;
    }

    cl_program build_source(cl_context context, const char *source, const char *options) {
        cl_int code = 1;
        cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &code);
        EXPECT_EQ(code, CL_SUCCESS);
        EXPECT_EQ(clBuildProgram(program, 1, &gpu_, options, nullptr, nullptr), CL_SUCCESS);
        return program;
    }

    cl_platform_id platform_ = nullptr;
    cl_device_id gpu_ = nullptr;
};

TEST_F(StubTest, LibraryLoadsTheLinkedInstance) {
    // The binding loads "libOpenCL.so.1" itself; it must find what the controls configured.
    cl_platform_id found[2] = {};
    cl_uint count = 0;
    ASSERT_EQ(clGetPlatformIDs(2, found, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(found[0], platform_);
    EXPECT_EQ(stub::cl_log().front(), "clGetPlatformIDs(2, set, set) = 0");

    stub_lv_add_decode_device(7, 0, nullptr);
    std::uint32_t devices = 0;
    ASSERT_NE(zel::LVDecodeGetDeviceInfo(&devices, nullptr), 0);
    EXPECT_EQ(devices, 1u);
    EXPECT_EQ(stub::lv_log(), std::vector<std::string>{"LVDecodeGetDeviceInfo(&0, null) = 1"});
}

TEST_F(StubTest, BinaryRecordsDeviceOptionsAndOrigin) {
    cl_context context = make_context();
    cl_program program = build_source(context, "kernel void k() {}", "-fno-alias");
    const std::vector<unsigned char> binary = stub::program_binary(program);
    EXPECT_EQ(std::string(binary.begin(), binary.end()),
              "ZELSTUB1\ndevice=Ondrel\noptions=-fno-alias\nfrom=source\nkernel void k() {}");

    // Rebuilt from its binary with no options: the text travels along, the origin changes.
    const unsigned char *bytes = binary.data();
    const std::size_t length = binary.size();
    cl_int status = 1;
    cl_int code = 1;
    cl_program again = clCreateProgramWithBinary(context, 1, &gpu_, &length, &bytes, &status, &code);
    ASSERT_EQ(code, CL_SUCCESS);
    EXPECT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(again, 1, &gpu_, nullptr, nullptr, nullptr), CL_SUCCESS);
    const std::vector<unsigned char> rebuilt = stub::program_binary(again);
    EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.end()),
              "ZELSTUB1\ndevice=Ondrel\noptions=(null)\nfrom=binary\nkernel void k() {}");
    EXPECT_EQ(stub::calls_of(stub::cl_log(), "clBuildProgram").back(),
              "clBuildProgram(program1, 1, [device0], (null), null, null) = 0");

    unsigned char made[128] = {};
    const std::size_t made_length =
            stub_cl_make_binary("Ondrel", "-fno-alias", "kernel void k() {}", made, sizeof made);
    EXPECT_EQ(std::vector<unsigned char>(made, made + made_length), binary);
}

TEST_F(StubTest, SaltMarksTheBuilderAndTravelsWithTheBinary) {
    cl_context context = make_context();
    stub_cl_set_build_salt("builder-7");
    cl_program program = build_source(context, "kernel void k() {}", nullptr);
    const std::vector<unsigned char> binary = stub::program_binary(program);
    EXPECT_EQ(std::string(binary.begin(), binary.end()),
              "ZELSTUB1\ndevice=Ondrel\noptions=(null)\nfrom=source\nstub-salt=builder-7\nkernel void k() {}");

    // Another process's salt does not replace the one the binary carries; the text is unchanged.
    stub_cl_set_build_salt("reader-9");
    const unsigned char *bytes = binary.data();
    const std::size_t length = binary.size();
    cl_int code = 1;
    cl_program again = clCreateProgramWithBinary(context, 1, &gpu_, &length, &bytes, nullptr, &code);
    ASSERT_EQ(code, CL_SUCCESS);
    ASSERT_EQ(clBuildProgram(again, 1, &gpu_, "-fno-alias", nullptr, nullptr), CL_SUCCESS);
    const std::vector<unsigned char> rebuilt = stub::program_binary(again);
    EXPECT_EQ(std::string(rebuilt.begin(), rebuilt.end()),
              "ZELSTUB1\ndevice=Ondrel\noptions=-fno-alias\nfrom=binary\nstub-salt=builder-7\nkernel void k() {}");

    // A binary without a salt gets the current one; an empty salt turns salting off.
    unsigned char made[128] = {};
    const std::size_t made_length = stub_cl_make_binary("Ondrel", nullptr, "kernel void m() {}", made, sizeof made);
    EXPECT_EQ(std::string(made, made + made_length).find("stub-salt"), std::string::npos);
    const unsigned char *made_bytes = made;
    cl_program plain = clCreateProgramWithBinary(context, 1, &gpu_, &made_length, &made_bytes, nullptr, &code);
    ASSERT_EQ(clBuildProgram(plain, 1, &gpu_, nullptr, nullptr, nullptr), CL_SUCCESS);
    const std::vector<unsigned char> salted = stub::program_binary(plain);
    EXPECT_EQ(std::string(salted.begin(), salted.end()),
              "ZELSTUB1\ndevice=Ondrel\noptions=(null)\nfrom=binary\nstub-salt=reader-9\nkernel void m() {}");
    stub_cl_set_build_salt("");
    cl_program unsalted = build_source(context, "kernel void u() {}", nullptr);
    const std::vector<unsigned char> unsalted_binary = stub::program_binary(unsalted);
    EXPECT_EQ(std::string(unsalted_binary.begin(), unsalted_binary.end()),
              "ZELSTUB1\ndevice=Ondrel\noptions=(null)\nfrom=source\nkernel void u() {}");
}

TEST_F(StubTest, BinaryOfAChosenLengthAndForeignBinaries) {
    cl_context context = make_context();
    for (std::size_t wanted : {40u, 41u, 200u}) {
        const std::string source = "stub-binary-size=" + std::to_string(wanted) + "\nkernel void k() {}";
        cl_program program = build_source(context, source.c_str(), nullptr);
        EXPECT_EQ(stub::program_binary(program).size(), wanted);
    }

    const unsigned char foreign[] =
            "\x7F"
            "ELF not one of ours";
    const unsigned char *bytes = foreign;
    const std::size_t length = sizeof foreign;
    cl_int status = 1;
    cl_int code = 1;
    EXPECT_EQ(clCreateProgramWithBinary(context, 1, &gpu_, &length, &bytes, &status, &code), nullptr);
    EXPECT_EQ(code, CL_INVALID_BINARY);
    EXPECT_EQ(status, CL_INVALID_BINARY);
}

TEST_F(StubTest, BuildFailsOnTheMarkerWithALogLineForEachOne) {
    cl_context context = make_context();
    const char *source = "#error no\nkernel void k() {}\n  #error twice";
    cl_int code = 1;
    cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &code);
    EXPECT_EQ(clBuildProgram(program, 1, &gpu_, "-x", nullptr, nullptr), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_TRUE(stub::program_binary(program).empty());
    char log[128] = {};
    std::size_t size = 0;
    EXPECT_EQ(clGetProgramBuildInfo(program, gpu_, CL_PROGRAM_BUILD_LOG, sizeof log, log, &size), CL_SUCCESS);
    EXPECT_STREQ(log, "line 1: error: #error no\nline 3: error:   #error twice\n");
    EXPECT_EQ(size, std::strlen(log) + 1);
}

TEST_F(StubTest, ReferenceCountsShowLeaksAndDoubleReleases) {
    cl_context context = make_context();
    cl_program program = build_source(context, "k", nullptr);
    EXPECT_EQ(stub_cl_live_contexts(), 1u);
    EXPECT_EQ(stub_cl_live_programs(), 1u);
    EXPECT_EQ(clRetainProgram(program), CL_SUCCESS);
    EXPECT_EQ(stub_cl_reference_count(program), 2);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    EXPECT_EQ(stub_cl_reference_count(program), 0);
    EXPECT_EQ(stub_cl_live_programs(), 0u);
    EXPECT_EQ(clReleaseProgram(program), CL_INVALID_PROGRAM);
    EXPECT_EQ(clReleaseContext(context), CL_SUCCESS);
    EXPECT_EQ(clReleaseContext(context), CL_INVALID_CONTEXT);
    EXPECT_EQ(stub_cl_live_contexts(), 0u);
    EXPECT_EQ(stub_cl_reference_count(gpu_), -1);
}

TEST_F(StubTest, MadeUpDeviceIdsJoinAContext) {
    cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform_), 0};
    const cl_device_id devices[] = {gpu_, reinterpret_cast<cl_device_id>(std::uintptr_t{0x1234}),
                                    reinterpret_cast<cl_device_id>(std::uintptr_t{0xFFFFFFFF})};
    cl_int code = 1;
    cl_context context = clCreateContext(properties, 3, devices, nullptr, nullptr, &code);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(stub::cl_log().back(),
              "clCreateContext({CL_CONTEXT_PLATFORM, platform0, 0}, 3, [device0, 0x1234, 0xffffffff], null, null, "
              "set) = context0 (errcode 0)");
    cl_device_id read_back[3] = {};
    std::size_t size = 0;
    ASSERT_EQ(clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof read_back, read_back, &size), CL_SUCCESS);
    EXPECT_EQ(size, sizeof read_back);
    EXPECT_EQ(std::memcmp(read_back, devices, sizeof devices), 0);
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof read_back - 1, read_back, nullptr),
              CL_INVALID_VALUE);
}

TEST_F(StubTest, LabelsStayValidAndNameTheirObjects) {
    const char *platform = stub_cl_label(platform_);
    const char *device = stub_cl_label(gpu_);
    const char *other = stub_cl_label(reinterpret_cast<const void *>(std::uintptr_t{0xABC}));
    EXPECT_STREQ(platform, "platform0");
    EXPECT_STREQ(device, "device0");
    EXPECT_STREQ(other, "0xabc");
    EXPECT_STREQ(stub_cl_label(nullptr), "null");
    EXPECT_EQ(stub_cl_object("device0"), static_cast<void *>(gpu_));
    EXPECT_EQ(stub_cl_object("device1"), nullptr);
}

TEST_F(StubTest, InjectedFailures) {
    // The second call from now only.
    stub_cl_fail("clGetDeviceInfo", CL_OUT_OF_RESOURCES, 2);
    cl_uint clock = 0;
    EXPECT_EQ(clGetDeviceInfo(gpu_, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof clock, &clock, nullptr), CL_SUCCESS);
    EXPECT_EQ(clock, 850u);
    clock = 0;
    EXPECT_EQ(clGetDeviceInfo(gpu_, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof clock, &clock, nullptr), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(clock, 0u);
    EXPECT_EQ(clGetDeviceInfo(gpu_, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof clock, &clock, nullptr), CL_SUCCESS);

    // Object functions: the code in the error output, or nothing written at all.
    stub_cl_fail("clCreateContext", CL_OUT_OF_HOST_MEMORY, 0);
    cl_int code = 1;
    EXPECT_EQ(clCreateContext(nullptr, 1, &gpu_, nullptr, nullptr, &code), nullptr);
    EXPECT_EQ(code, CL_OUT_OF_HOST_MEMORY);
    stub_cl_fail_without_code("clCreateContext", 0);
    code = 1;
    EXPECT_EQ(clCreateContext(nullptr, 1, &gpu_, nullptr, nullptr, &code), nullptr);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(stub::cl_log().back(),
              "clCreateContext(null, 1, [device0], null, null, set) = null (errcode not written)");
    stub_cl_fail("clCreateContext", CL_SUCCESS, 0);
    EXPECT_NE(clCreateContext(nullptr, 1, &gpu_, nullptr, nullptr, &code), nullptr);
    EXPECT_EQ(stub_cl_call_count("clCreateContext"), 3u);
    EXPECT_EQ(stub_cl_call_count("clGetDeviceInfo"), 3u);

    stub_lv_add_encode_device(9);
    stub_lv_fail("LVEncodeGetDeviceInfo", 1);
    std::uint32_t count = 5;
    EXPECT_EQ(zel::LVEncodeGetDeviceInfo(&count, nullptr), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_NE(zel::LVEncodeGetDeviceInfo(&count, nullptr), 0);
    EXPECT_EQ(count, 1u);
}

TEST_F(StubTest, QueryOverrideAnswersWhateverTheResult) {
    const char text[] = "Zyvra Silicon Circuits, Inc.";
    stub_cl_override_query("clGetDeviceInfo", gpu_, CL_DEVICE_VENDOR, CL_INVALID_VALUE, text, sizeof text);
    char buffer[64] = {};
    std::size_t size = 0;
    EXPECT_EQ(clGetDeviceInfo(gpu_, CL_DEVICE_VENDOR, sizeof buffer, buffer, &size), CL_INVALID_VALUE);
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(size, sizeof text);

    // A four-byte device list: fewer than one device id.
    cl_context context = make_context();
    const std::uint32_t half = 0;
    stub_cl_override_query("clGetContextInfo", nullptr, CL_CONTEXT_DEVICES, CL_SUCCESS, &half, sizeof half);
    EXPECT_EQ(clGetContextInfo(context, CL_CONTEXT_DEVICES, 0, nullptr, &size), CL_SUCCESS);
    EXPECT_EQ(size, 4u);
}

TEST_F(StubTest, VideoDeviceQueries) {
    const std::uint32_t caps[] = {1, 2, 2, 1};
    stub_lv_add_decode_device(11, 2, caps);
    stub_lv_add_decode_device(12, 0, nullptr);
    std::uint32_t records[6] = {};
    std::uint32_t count = 2;
    ASSERT_NE(zel::LVDecodeGetDeviceInfo(&count, records), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(records[0], 11u);
    EXPECT_EQ(records[2], 2u);
    EXPECT_EQ(records[3], 12u);
    EXPECT_EQ(records[5], 0u);
    std::uint32_t filled[4] = {};
    ASSERT_NE(zel::LVDecodeGetDeviceCap(11, 2, filled), 0);
    EXPECT_EQ(std::vector<std::uint32_t>(filled, filled + 4), std::vector<std::uint32_t>(caps, caps + 4));
    EXPECT_EQ(zel::LVDecodeGetDeviceCap(99, 0, filled), 0);

    stub_lv_misreport_counts(1, 3);
    count = 0;
    ASSERT_NE(zel::LVDecodeGetDeviceInfo(&count, nullptr), 0);
    EXPECT_EQ(count, 3u);
    count = 1;
    ASSERT_NE(zel::LVDecodeGetDeviceInfo(&count, records), 0);
    EXPECT_EQ(count, 4u);

    stub_lv_add_encode_device(21);
    std::uint32_t one = 1;
    struct {
        std::uint32_t first, second;
        void *scratch;
    } request = {1, 16, records};
    void *context = reinterpret_cast<void *>(std::uintptr_t{0xC0FFEE});
    EXPECT_NE(zel::LVEncodeGetDeviceCap(context, 21, 16, &one, &request), 0);
    EXPECT_EQ(zel::LVEncodeGetDeviceCap(context, 22, 16, &one, &request), 0);
    EXPECT_EQ(stub::calls_of(stub::lv_log(), "LVEncodeGetDeviceCap").front(),
              "LVEncodeGetDeviceCap(0xc0ffee, 21, 16, &1, {1, 16, set}) = 1");
}

}  // namespace
