// The device cache build in a context of several devices: a program made from source belongs to
// all of them, and its binary is taken for the bound device alone.
#include <algorithm>
#include <functional>
#include <utility>

#include "road_fixture.h"

namespace zel::test {
namespace {

constexpr char kSource[] = "kernel void from_text() {}";
constexpr char kCarried[] = "kernel void from_binary() {}";

class MultiDeviceBuild : public RoadTest {
protected:
    // Starts the stand-in over with the maker's GPUs "Pyxis" and "Lyra", a context of the first
    // `device_count` of them, and an install database of a source entry and a binary entry.
    void start(std::size_t device_count) {
        stub_cl_reset();
        contexts_.clear();
        platform_ = stub::add_maker_platform();
        gpu_ = stub::add_maker_gpu(platform_, kGpuName);
        lyra_ = add_gpu("Lyra");
        const std::vector<cl_device_id> devices = {gpu_, lyra_};
        context_ = make_context({devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(device_count)});
        fs::remove_all(program_data_ / "ZYVRA");
        install(database({source_program("text", kSource), binary_program("binary", kCarried)}));
    }

    std::vector<std::string> program_queries() const { return stub::calls_of(stub::cl_log(), "clGetProgramInfo"); }

    cl_device_id lyra_ = nullptr;
};

// What the stand-in builds for a device with the build's options.
std::string built_for(const std::string &device, const char *from, const char *text) {
    return "ZELSTUB1\ndevice=" + device + "\noptions=" + kBaseOptions + "\nfrom=" + from + "\n" + text;
}

TEST_F(MultiDeviceBuild, TheBoundDevicesBinaryIsCachedAndServed) {
    const std::vector<std::string> one_value = {
            "clGetProgramInfo(program0, CL_PROGRAM_BINARY_SIZES, 8, set, null) = 0",
            "clGetProgramInfo(program0, CL_PROGRAM_BINARIES, 8, set, null) = 0",
            "clGetProgramInfo(program1, CL_PROGRAM_BINARY_SIZES, 8, set, null) = 0",
            "clGetProgramInfo(program1, CL_PROGRAM_BINARIES, 8, set, null) = 0",
    };
    const std::vector<std::string> per_device = {
            "clGetProgramInfo(program0, CL_PROGRAM_BINARY_SIZES, 8, set, null) = -30",
            "clGetProgramInfo(program0, CL_PROGRAM_NUM_DEVICES, 4, set, null) = 0",
            "clGetProgramInfo(program0, CL_PROGRAM_DEVICES, 16, set, null) = 0",
            "clGetProgramInfo(program0, CL_PROGRAM_BINARY_SIZES, 16, set, null) = 0",
            "clGetProgramInfo(program0, CL_PROGRAM_BINARIES, 16, set, null) = 0",
            "clGetProgramInfo(program1, CL_PROGRAM_BINARY_SIZES, 8, set, null) = 0",
            "clGetProgramInfo(program1, CL_PROGRAM_BINARIES, 8, set, null) = 0",
    };
    struct Case {
        std::size_t devices;
        const char *options;
        std::string bound;
        const std::vector<std::string> &queries;
    };
    const Case cases[] = {
            {1, nullptr, kGpuName, one_value},
            {2, nullptr, kGpuName, per_device},
            {2, "$DEVICE=#1$", "Lyra", per_device},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.devices) + " devices, bound " + c.bound);
        start(c.devices);
        zelsdk_handle *handle = open(c.options);
        ASSERT_NE(handle, nullptr) << message();
        EXPECT_EQ(program_queries(), c.queries);

        const std::vector<std::uint8_t> cache = read_file(cache_path("demo", c.bound));
        EXPECT_TRUE(checksum_matches(cache));
        const std::string expected[] = {built_for(c.bound, "source", kSource), built_for(c.bound, "binary", kCarried)};
        for (std::size_t i = 0; i < 2; ++i) {
            const zelsdk_entry entry = entry_at(cache, i);
            ASSERT_EQ(entry.size, static_cast<std::int32_t>(expected[i].size())) << i;
            const std::size_t padded = (expected[i].size() + 7) & ~std::size_t{7};
            ASSERT_LE(entry.offset + padded, cache.size()) << i;
            const auto blob = cache.begin() + entry.offset;
            EXPECT_EQ(std::string(blob, blob + entry.size), expected[i]) << i;
            EXPECT_EQ(std::count(blob + entry.size, blob + static_cast<std::ptrdiff_t>(padded), 0),
                      static_cast<std::ptrdiff_t>(padded - expected[i].size()))
                    << "pad bytes of " << i;
        }

        const std::pair<const char *, const char *> served[] = {{"text", kSource}, {"binary", kCarried}};
        for (const auto &[name, text] : served) {
            cl_program program = zelsdk_get_program(handle, name, &params_);
            ASSERT_NE(program, nullptr) << name << ": " << message();
            EXPECT_EQ(program_text(program), text);
            const std::vector<unsigned char> binary = stub::program_binary(program);
            EXPECT_EQ(std::string(binary.begin(), binary.end()).rfind("ZELSTUB1\ndevice=" + c.bound + "\n", 0), 0u)
                    << name;
            clReleaseProgram(program);
        }
        zelsdk_close(handle);
        EXPECT_EQ(stub_cl_live_programs(), 0u);
        EXPECT_EQ(stub_cl_reference_count(context_), 1);
    }
}

// Each of the further queries and lists can fail; the build then fails like a failed size or
// binary query, releases its program and lists, and leaves the cache under its placeholder.
TEST_F(MultiDeviceBuild, FailuresOfThePerDeviceStepsAreReportedAndReleased) {
    // Calls of clGetProgramInfo for the source entry: one-value size, device count, devices,
    // all sizes, binaries. Allocations: handle, two paths, table, blob, then the device list,
    // the size list, the binary and the pointer list.
    struct Case {
        const char *what;
        std::function<void()> rules;
        const char *message;
    };
    const Case cases[] = {
            {"device count", [] { stub_cl_fail("clGetProgramInfo", CL_OUT_OF_RESOURCES, 2); },
             "ERROR: clGetProgramInfo(CL_PROGRAM_BINARY_SIZES) => -5"},
            {"devices", [] { stub_cl_fail("clGetProgramInfo", CL_OUT_OF_HOST_MEMORY, 3); },
             "ERROR: clGetProgramInfo(CL_PROGRAM_BINARY_SIZES) => -6"},
            {"all sizes", [] { stub_cl_fail("clGetProgramInfo", CL_INVALID_PROGRAM_EXECUTABLE, 4); },
             "ERROR: clGetProgramInfo(CL_PROGRAM_BINARY_SIZES) => -45"},
            {"binaries", [] { stub_cl_fail("clGetProgramInfo", CL_OUT_OF_RESOURCES, 5); },
             "ERROR: clGetProgramInfo(CL_PROGRAM_BINARIES) => -5"},
            {"bound device not among the program's",
             [this] {
                 const cl_device_id others[] = {gpu_, gpu_};
                 stub_cl_override_query("clGetProgramInfo", nullptr, CL_PROGRAM_DEVICES, CL_SUCCESS, others,
                                        sizeof others);
             },
             "ERROR: clGetProgramInfo(CL_PROGRAM_BINARY_SIZES) => -33"},
            {"device list allocation", [] { FaultInjection::arm(Operation::allocate, 6); }, "ERROR: malloc(16) failed"},
            {"size list allocation", [] { FaultInjection::arm(Operation::allocate, 7); }, "ERROR: malloc(16) failed"},
            {"pointer list allocation", [] { FaultInjection::arm(Operation::allocate, 9); },
             "ERROR: malloc(16) failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        start(2);
        c.rules();
        EXPECT_EQ(open("$DEVICE=#1$"), nullptr);
        FaultInjection::disarm();
        EXPECT_EQ(message(), c.message);
        const std::vector<std::uint8_t> cache = read_file(cache_path("demo", "Lyra"));
        ASSERT_GE(cache.size(), 128u);
        EXPECT_EQ(record_at<zelsdk_header>(cache, 0).entry_count, 0);
        EXPECT_EQ(stub_cl_live_programs(), 0u);
        EXPECT_EQ(stub_cl_reference_count(context_), 1);
    }
}

}  // namespace
}  // namespace zel::test
