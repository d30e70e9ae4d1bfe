// Fixture of the database road tests: a stand-in GPU and its context, temporary program-files
// and ProgramData roots, install databases written with the writer, and fault injection through
// the road's operation table.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/format.h"
#include "db/io.h"
#include "environment.h"
#include "files.h"
#include "reference_crc.h"
#include "stub_helpers.h"
#include "writer.h"

namespace zel::test {

namespace fs = std::filesystem;

inline constexpr char kBaseOptions[] = "-fno-bin-source -fno-bin-llvmir -fno-bin-zyvrail";
inline constexpr char kGpuName[] = "Pyxis";

inline std::vector<std::uint8_t> bytes_of(const std::string &text) { return {text.begin(), text.end()}; }

inline std::string text_of(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// A stand-in program binary holding `text`, as the stand-in accepts it from an install database.
inline std::vector<std::uint8_t> stub_binary(const char *text) {
    const std::size_t size = stub_cl_make_binary("installer", nullptr, text, nullptr, 0);
    std::vector<std::uint8_t> binary(size);
    stub_cl_make_binary("installer", nullptr, text, binary.data(), size);
    return binary;
}

inline writer::Program source_program(const std::string &name, const std::string &text, std::uint32_t device_class = 0,
                                      bool no_alias = false) {
    return {name, device_class, true, no_alias, bytes_of(text)};
}

inline writer::Program binary_program(const std::string &name, const std::string &text, std::uint32_t device_class = 0,
                                      bool no_alias = false) {
    return {name, device_class, false, no_alias, stub_binary(text.c_str())};
}

template <typename Record>
Record record_at(const std::vector<std::uint8_t> &image, std::size_t offset) {
    Record record;
    std::memcpy(&record, image.data() + offset, sizeof record);
    return record;
}

template <typename Record>
void put_record(std::vector<std::uint8_t> &image, std::size_t offset, const Record &record) {
    std::memcpy(image.data() + offset, &record, sizeof record);
}

inline zelsdk_entry entry_at(const std::vector<std::uint8_t> &image, std::size_t index) {
    return record_at<zelsdk_entry>(image, 128 + 16 * index);
}

inline void put_entry(std::vector<std::uint8_t> &image, std::size_t index, const zelsdk_entry &entry) {
    put_record(image, 128 + 16 * index, entry);
}

// Stores the standard CRC-32 of bytes 128 up to `end` (the whole file by default) as the
// checksum, as a writer of such a file would.
inline void reseal(std::vector<std::uint8_t> &image, std::size_t end = 0) {
    if (end == 0) end = image.size();
    auto header = record_at<zelsdk_header>(image, 0);
    header.checksum = reference_crc32(image.data() + 128, end - 128);
    put_record(image, 0, header);
}

inline bool checksum_matches(const std::vector<std::uint8_t> &image) {
    return image.size() >= 128 &&
           record_at<zelsdk_header>(image, 0).checksum == reference_crc32(image.data() + 128, image.size() - 128);
}

// Makes the n-th call (1 = the next) of one operation of the road fail; the others work.
enum class Operation { open, create, read, write, seek, flush, allocate };

struct FaultInjection {
    static inline int countdown = 0;
    static inline bool fired = false;
    static inline bool persistent = false;  // every call from the n-th on fails

    static bool fire() {
        if (fired && persistent) return true;
        if (countdown == 0 || --countdown != 0) return false;
        fired = true;
        return true;
    }
    static std::FILE *open(const char *path) { return fire() ? nullptr : io::kDefaultOperations.open(path); }
    static std::FILE *open_shared(const char *path) {
        return fire() ? nullptr : io::kDefaultOperations.open_shared(path);
    }
    static std::FILE *create(const char *path, char *name, std::size_t size) {
        return fire() ? nullptr : io::kDefaultOperations.create(path, name, size);
    }
    static std::size_t read(void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
        return fire() ? 0 : io::kDefaultOperations.read(buffer, size, count, file);
    }
    static std::size_t write(const void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
        return fire() ? 0 : io::kDefaultOperations.write(buffer, size, count, file);
    }
    static int seek(std::FILE *file, long offset, int origin) {
        return fire() ? -1 : io::kDefaultOperations.seek(file, offset, origin);
    }
    static int flush(std::FILE *file) { return fire() ? EOF : io::kDefaultOperations.flush(file); }
    static void *allocate(std::size_t size) { return fire() ? nullptr : io::kDefaultOperations.allocate(size); }

    static void arm(Operation operation, int call, bool from_then_on = false) {
        io::g_operations = io::kDefaultOperations;
        countdown = call;
        fired = false;
        persistent = from_then_on;
        switch (operation) {
            case Operation::open:
                io::g_operations.open = open;
                io::g_operations.open_shared = open_shared;
                break;
            case Operation::create: io::g_operations.create = create; break;
            case Operation::read: io::g_operations.read = read; break;
            case Operation::write: io::g_operations.write = write; break;
            case Operation::seek: io::g_operations.seek = seek; break;
            case Operation::flush: io::g_operations.flush = flush; break;
            case Operation::allocate: io::g_operations.allocate = allocate; break;
        }
    }
    static void disarm() {
        io::g_operations = io::kDefaultOperations;
        countdown = 0;
        persistent = false;
    }
};

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        stub_cl_reset();
        platform_ = stub::add_maker_platform();
        gpu_ = stub::add_maker_gpu(platform_, kGpuName);
        context_ = make_context({gpu_});
        root_ = unique_temp_path("zel_db_");
        program_files_ = root_ / "pf";
        program_data_ = root_ / "pd";
        fs::create_directories(program_files_ / "ZYVRA PRELT" / "bin");
        fs::create_directories(program_data_);
        set_variable("TESTPFZEL", program_files_.string().c_str());
        set_variable("TESTPDZEL", program_data_.string().c_str());
        set_variable("ZYVRAZELDTYPEFLAGS", nullptr);
        params_.message = message_;
    }

    void TearDown() override {
        FaultInjection::disarm();
        for (cl_context context : contexts_) clReleaseContext(context);
        EXPECT_EQ(stub_cl_live_programs(), 0u) << "programs left unreleased";
        EXPECT_EQ(stub_cl_live_contexts(), 0u);
        fs::remove_all(root_);
    }

    cl_context make_context(const std::vector<cl_device_id> &devices) {
        cl_int error = CL_SUCCESS;
        cl_context context = clCreateContext(nullptr, static_cast<cl_uint>(devices.size()), devices.data(), nullptr,
                                             nullptr, &error);
        EXPECT_NE(context, nullptr);
        contexts_.push_back(context);
        return context;
    }

    cl_device_id add_gpu(const char *name) { return stub::add_maker_gpu(platform_, name); }

    fs::path install_path(const std::string &name = "demo") const {
        return program_files_ / "ZYVRA PRELT" / "bin" / (name + ".zel");
    }
    fs::path cache_path(const std::string &name = "demo", const std::string &device = kGpuName) const {
        return program_data_ / "ZYVRA" / "ZEL" / (name + "_" + device + ".zel");
    }
    // The paths as the library spells them: "/" throughout, also where a root has backslashes.
    static std::string text(const fs::path &path) { return path.generic_string(); }
    std::string install_text(const std::string &name = "demo") const {
        return text(program_files_) + "/ZYVRA PRELT/bin/" + name + ".zel";
    }
    std::string cache_text(const std::string &name = "demo", const std::string &device = kGpuName) const {
        return text(program_data_) + "/ZYVRA/ZEL/" + name + "_" + device + ".zel";
    }

    static writer::Database database(std::vector<writer::Program> programs) {
        writer::Database result;
        result.programs = std::move(programs);
        result.version = 0x01000203;
        result.database_name = "demo";
        result.build_text1 = "packer 1.0";
        result.build_text2 = "nightly build";
        result.build_time = 1700000000;
        for (std::size_t i = 0; i < result.carried.size(); ++i) {
            result.carried[i] = static_cast<std::uint8_t>(0xC0 + i);
        }
        return result;
    }

    static std::vector<std::uint8_t> encode(const writer::Database &contents) {
        std::vector<std::uint8_t> image;
        std::string error;
        EXPECT_TRUE(writer::encode_database(contents, &image, &error)) << error;
        return image;
    }

    void install(const std::vector<std::uint8_t> &image, const fs::path &path) const {
        fs::create_directories(path.parent_path());
        write_file(path, image);
    }
    void install(const std::vector<std::uint8_t> &image) const { install(image, install_path()); }
    void install(const writer::Database &contents) const { install(encode(contents)); }

    // zelsdk_open with the fixture's record and message buffer.
    zelsdk_handle *open(const char *options = nullptr, const char *name = "demo") {
        return open_in(context_, options, name);
    }
    zelsdk_handle *open_in(cl_context context, const char *options, const char *name = "demo") {
        std::memset(message_, 0x55, sizeof message_ - 1);
        message_[sizeof message_ - 1] = '\0';
        params_.options = options;
        return zelsdk_open(name, context, &params_);
    }
    std::string message() const { return message_; }

    // Opens, expects success and closes: leaves a built cache behind.
    void open_and_close(const char *options = nullptr) {
        zelsdk_handle *handle = open(options);
        ASSERT_NE(handle, nullptr) << message();
        zelsdk_close(handle);
    }

    // Calls of clBuildProgram made with build options, that is by a device cache build.
    static unsigned cache_builds() {
        unsigned builds = 0;
        for (const std::string &line : stub::calls_of(stub::cl_log(), "clBuildProgram")) {
            if (line.find("\"-fno-bin-source") != std::string::npos) ++builds;
        }
        return builds;
    }

    // The text a program was made from, as the stand-in's binary of it records it.
    static std::string program_text(cl_program program) {
        const std::vector<unsigned char> binary = stub::program_binary(program);
        const std::string all(binary.begin(), binary.end());
        std::size_t position = 0;
        for (int line = 0; line < 4 && position != std::string::npos; ++line) position = all.find('\n', position) + 1;
        return all.substr(position);
    }

    cl_platform_id platform_ = nullptr;
    cl_device_id gpu_ = nullptr;
    cl_context context_ = nullptr;
    std::vector<cl_context> contexts_;
    fs::path root_, program_files_, program_data_;
    zelsdk_params params_{};
    char message_[16384] = {};
};

}  // namespace zel::test
