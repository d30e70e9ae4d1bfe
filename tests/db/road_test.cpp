// The database road end to end against the stand-in runtime, and the device cache byte for byte.
#include <ctime>

#include "road_fixture.h"

namespace zel::test {
namespace {

using RoadEndToEnd = RoadTest;

TEST_F(RoadEndToEnd, FirstOpenBuildsSecondOpenUsesTheCacheProgramsComeBackBuilt) {
    install(database({
            source_program("alpha", "kernel void alpha() {}"),
            binary_program("beta", "kernel void beta() {}", 0, true),
            source_program("gamma", "kernel void gamma() {}"),
    }));
    params_.progress = -1;

    zelsdk_handle *handle = open();
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(message(), "66");
    EXPECT_EQ(params_.progress, 66);
    EXPECT_TRUE(fs::exists(cache_path()));
    const std::vector<std::string> builds = stub::calls_of(stub::cl_log(), "clBuildProgram");
    ASSERT_EQ(builds.size(), 3u);
    const std::string base = std::string("\"") + kBaseOptions + "\"";
    const std::string no_alias = std::string("\"") + kBaseOptions + " -fno-alias\"";
    EXPECT_NE(builds[0].find(", 1, [device0], " + base + ", null, null)"), std::string::npos) << builds[0];
    EXPECT_NE(builds[1].find(", 1, [device0], " + no_alias + ", null, null)"), std::string::npos) << builds[1];
    EXPECT_NE(builds[2].find(", 1, [device0], " + base + ", null, null)"), std::string::npos) << builds[2];

    stub_cl_clear_log();
    for (const char *name : {"alpha", "beta", "gamma"}) {
        cl_program program = zelsdk_get_program(handle, name, &params_);
        ASSERT_NE(program, nullptr) << name;
        EXPECT_EQ(program_text(program), std::string("kernel void ") + name + "() {}");
        EXPECT_EQ(clReleaseProgram(program), CL_SUCCESS);
    }
    // Retrieval creates every program from the cache's binary and builds it without options.
    EXPECT_EQ(stub::calls_of(stub::cl_log(), "clCreateProgramWithSource").size(), 0u);
    EXPECT_EQ(stub::calls_of(stub::cl_log(), "clCreateProgramWithBinary").size(), 3u);
    for (const std::string &line : stub::calls_of(stub::cl_log(), "clBuildProgram")) {
        EXPECT_NE(line.find(", 1, [device0], (null), null, null)"), std::string::npos) << line;
    }
    EXPECT_EQ(zelsdk_close(handle), 0);

    const std::vector<std::uint8_t> cache = read_file(cache_path());
    stub_cl_clear_log();
    handle = open();
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(message(), "");
    EXPECT_EQ(stub::calls_of(stub::cl_log(), "clBuildProgram").size(), 0u);
    EXPECT_EQ(read_file(cache_path()), cache);
    cl_program program = zelsdk_get_program(handle, "gamma", &params_);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program_text(program), "kernel void gamma() {}");
    clReleaseProgram(program);
    zelsdk_close(handle);
}

TEST_F(RoadEndToEnd, CacheHoldsTheBinariesPaddedTheCarriedHeaderAndTheCompletedInfoBlock) {
    // The stand-in cuts or pads a built binary to the size the text asks for.
    install(database({
            source_program("forty", "stub-binary-size=40"),
            source_program("fortyone", "stub-binary-size=41", 0, true),
            binary_program("other", "kernel void other() {}"),
    }));
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    open_and_close();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    const std::vector<std::uint8_t> install_image = read_file(install_path());
    const std::vector<std::uint8_t> cache = read_file(cache_path());

    const auto install_header = record_at<zelsdk_header>(install_image, 0);
    const auto header = record_at<zelsdk_header>(cache, 0);
    EXPECT_EQ(header.version, install_header.version);
    EXPECT_EQ(header.entry_count, 3);
    EXPECT_EQ(std::memcmp(header.carried, install_header.carried, sizeof header.carried), 0);
    EXPECT_EQ(header.magic, kDatabaseMagic);
    ASSERT_EQ(header.info_offset + 256u, cache.size());
    EXPECT_EQ(header.checksum, reference_crc32(cache.data() + 128, cache.size() - 128));

    // Binaries as the stand-in built them for this device with the build options.
    const std::string other_binary =
            std::string("ZELSTUB1\ndevice=Pyxis\noptions=") + kBaseOptions + "\nfrom=binary\nkernel void other() {}";
    struct Expected {
        std::uint32_t offset;
        std::int32_t size;
        std::uint32_t flags;  // source bit cleared: every cache blob is a binary
    };
    const Expected expected[] = {
            {176, 40, 0x0}, {216, 41, 0x10000}, {264, static_cast<std::int32_t>(other_binary.size()), 0x0}};
    for (std::size_t i = 0; i < 3; ++i) {
        const zelsdk_entry entry = entry_at(cache, i);
        EXPECT_EQ(entry.name_hash, entry_at(install_image, i).name_hash) << i;
        EXPECT_EQ(entry.offset, expected[i].offset) << i;
        EXPECT_EQ(entry.size, expected[i].size) << i;
        EXPECT_EQ(entry.flags, expected[i].flags) << i;
    }
    EXPECT_EQ(text_of({cache.begin() + 176, cache.begin() + 176 + 9}), "ZELSTUB1\n");
    EXPECT_EQ(text_of({cache.begin() + 216, cache.begin() + 216 + 9}), "ZELSTUB1\n");
    for (std::size_t pad = 216 + 41; pad < 264; ++pad) EXPECT_EQ(cache[pad], 0) << pad;
    EXPECT_EQ(text_of({cache.begin() + 264, cache.begin() + 264 + other_binary.size()}), other_binary);
    const std::uint32_t info_offset = 264 + padded_length(expected[2].size);
    EXPECT_EQ(header.info_offset, info_offset);
    for (std::size_t pad = 264 + other_binary.size(); pad < info_offset; ++pad) EXPECT_EQ(cache[pad], 0) << pad;

    const auto install_info = record_at<zelsdk_info_block>(install_image, install_header.info_offset);
    const auto info = record_at<zelsdk_info_block>(cache, info_offset);
    EXPECT_EQ(info.block_size, 256);
    EXPECT_EQ(info.build_time, 1700000000);
    EXPECT_STREQ(info.build_text1, "packer 1.0");
    EXPECT_STREQ(info.build_text2, "nightly build");
    EXPECT_GE(info.install_time, before);
    EXPECT_LE(info.install_time, after);
    EXPECT_EQ(std::string(info.driver_version, sizeof info.driver_version),
              std::string("1.0.stand-in") + std::string(12, '\0'));
    EXPECT_EQ(std::string(info.device_version, sizeof info.device_version),
              std::string("OpenCL 1.1 ZYVRA-APP") + std::string(28, '\0'));
    EXPECT_EQ(std::string(info.install_device, sizeof info.install_device),
              std::string("Pyxis") + std::string(11, '\0'));
    for (std::uint8_t byte : info.zeroed) EXPECT_EQ(byte, 0);
    EXPECT_EQ(info.global_mem_low, 0x80000000u);  // low 32 bits of 6 GiB
    EXPECT_EQ(info.max_clock_mhz, 850u);
    EXPECT_EQ(std::memcmp(info.carried, install_info.carried, sizeof info.carried), 0);
    EXPECT_STREQ(info.database_name, "demo");
}

TEST_F(RoadEndToEnd, InstallDatabaseWithoutInfoBlockGivesAFreshOneWithTheOpenedName) {
    std::vector<std::uint8_t> image = encode(database({source_program("alpha", "kernel void alpha() {}")}));
    auto header = record_at<zelsdk_header>(image, 0);
    const std::uint32_t body_end = header.info_offset;
    header.info_offset = 0;
    put_record(image, 0, header);
    image.resize(body_end);
    reseal(image);  // table and blobs only
    install(image);
    open_and_close();
    const std::vector<std::uint8_t> cache = read_file(cache_path());
    const auto info = record_at<zelsdk_info_block>(cache, record_at<zelsdk_header>(cache, 0).info_offset);
    EXPECT_EQ(info.block_size, 256);
    EXPECT_EQ(info.build_time, 0);
    EXPECT_EQ(info.build_text1[0], '\0');
    EXPECT_EQ(info.build_text2[0], '\0');
    EXPECT_STREQ(info.install_device, "Pyxis");
    EXPECT_STREQ(info.database_name, "demo");
}

TEST_F(RoadEndToEnd, LongDeviceTextsAreCutToTheirFields) {
    stub_cl_device_desc desc{};
    desc.name = "Pyxis Extreme Edition 9000";
    desc.vendor = "Zyvra Silicon Circuits, Inc.";
    desc.version = "OpenCL 1.1 ZYVRA-APP with a version text longer than 48 bytes";
    desc.driver_version = "driver 12345678901234567890";
    desc.type = CL_DEVICE_TYPE_GPU;
    cl_context context = make_context({stub_cl_add_device(platform_, &desc)});
    install(database({source_program("alpha", "kernel void alpha() {}")}));
    zelsdk_handle *handle = open_in(context, nullptr);
    ASSERT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
    const std::vector<std::uint8_t> cache = read_file(cache_path("demo", desc.name));
    const auto info = record_at<zelsdk_info_block>(cache, record_at<zelsdk_header>(cache, 0).info_offset);
    EXPECT_EQ(std::string(info.install_device, 16), "Pyxis Extreme Ed");
    EXPECT_EQ(std::string(info.device_version, 48), std::string(desc.version, 48));
    EXPECT_EQ(std::string(info.driver_version, 24), std::string(desc.driver_version, 24));
}

// The texts are queried into 64 bytes: one of 63 characters is cut to its field, one of 64 (65
// bytes with its terminator) is refused by the runtime, and its field stays empty.
TEST_F(RoadEndToEnd, DeviceTextsLongerThanTheQueryBufferAreStoredEmpty) {
    for (const std::size_t length : {std::size_t{63}, std::size_t{64}}) {
        SCOPED_TRACE(length);
        const std::string version = "OpenCL 1.1 " + std::string(length - 11, 'v');
        const std::string driver(length, 'd');
        const std::string name = "Pyxis" + std::to_string(length);
        stub_cl_device_desc desc{};
        desc.name = name.c_str();
        desc.vendor = "Zyvra Silicon Circuits, Inc.";
        desc.version = version.c_str();
        desc.driver_version = driver.c_str();
        desc.type = CL_DEVICE_TYPE_GPU;
        cl_context context = make_context({stub_cl_add_device(platform_, &desc)});
        install(database({source_program("alpha", "kernel void alpha() {}")}));
        zelsdk_handle *handle = open_in(context, nullptr);
        ASSERT_NE(handle, nullptr) << message();
        zelsdk_close(handle);
        const std::vector<std::uint8_t> cache = read_file(cache_path("demo", name));
        const auto info = record_at<zelsdk_info_block>(cache, record_at<zelsdk_header>(cache, 0).info_offset);
        const bool fits = length < 64;
        EXPECT_EQ(std::string(info.device_version, 48), fits ? version.substr(0, 48) : std::string(48, '\0'));
        EXPECT_EQ(std::string(info.driver_version, 24), fits ? driver.substr(0, 24) : std::string(24, '\0'));
    }
}

// A device name with characters that cannot stand in a Windows file name: they become "_" in
// the cache's file name only.
TEST_F(RoadEndToEnd, DeviceNameCharactersThatNoFileNameCanHoldBecomeUnderscores) {
    cl_context context = make_context({add_gpu("GPU 1/2:\"x\"*?<>|\\\t")});
    install(database({source_program("alpha", "kernel void alpha() {}")}));
    zelsdk_handle *handle = open_in(context, nullptr);
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_STREQ(handle->device_name, "GPU 1/2:\"x\"*?<>|\\\t");
    EXPECT_EQ(handle->cache_path, cache_text("demo", "GPU 1_2__x________"));
    EXPECT_TRUE(fs::exists(program_data_ / "ZYVRA" / "ZEL" / "demo_GPU 1_2__x________.zel"));
    zelsdk_close(handle);

    stub_cl_override_query("clGetDeviceInfo", nullptr, CL_DEVICE_VENDOR, CL_INVALID_VALUE, nullptr, 0);
    fs::remove(program_data_ / "ZYVRA" / "ZEL" / "demo_GPU 1_2__x________.zel");
    EXPECT_EQ(open_in(context, nullptr), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid device GPU 1/2:\"x\"*?<>|\\\t");
}

// A runtime that fills the whole 64-byte name buffer without a terminator.
TEST_F(RoadEndToEnd, DeviceNameThatFillsItsFieldStaysWithinIt) {
    const std::string name(64, 'N');
    stub_cl_override_query("clGetDeviceInfo", gpu_, CL_DEVICE_NAME, CL_SUCCESS, name.data(), name.size());
    install(database({source_program("alpha", "kernel void alpha() {}")}));
    zelsdk_handle *handle = open();
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(std::string(handle->cache_path), cache_text("demo", name));
    zelsdk_close(handle);
    const std::vector<std::uint8_t> cache = read_file(cache_path("demo", name));
    const auto info = record_at<zelsdk_info_block>(cache, record_at<zelsdk_header>(cache, 0).info_offset);
    EXPECT_EQ(std::string(info.install_device, 16), std::string(16, 'N'));
}

}  // namespace
}  // namespace zel::test
