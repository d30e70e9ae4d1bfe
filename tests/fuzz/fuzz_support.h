// Shared by the fuzz targets and their seed generator: temporary roots, the stand-in's world,
// the program names the seeds use, and the road's allocations held to a plausible size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "db/io.h"
#include "files.h"
#include "stub_helpers.h"
#include "writer.h"
#include "zelsdk.h"

namespace zel::fuzz {

namespace fs = std::filesystem;

inline constexpr char kGpuName[] = "Pyxis";
inline constexpr char kDatabaseName[] = "fuzz";

// Every name a seed gives a program, and a few that no seed uses: the targets ask for all.
inline const std::vector<std::string> &program_names() {
    static const std::vector<std::string> names{"", "add", "scale", "blur", "copy", "other", "program0", "missing"};
    return names;
}

// An entry's size comes from the input, so a blob may ask for up to 2 GiB. Larger allocations
// than any seed needs fail as an out-of-memory would, through the road's operation table: the
// library's own failure path runs, and the fuzzer's memory limit is never reached.
inline constexpr std::size_t kAllocationLimit = std::size_t{64} << 20;

inline void *bounded_allocate(std::size_t size) {
    return size > kAllocationLimit ? nullptr : io::kDefaultOperations.allocate(size);
}

// The stand-in's maker platform with one GPU, and a context over that GPU; started anew for
// each input, so nothing one input made is seen by the next. Its objects are freed at the end:
// an input that leaves allocations behind makes libFuzzer scan for leaks, which is slow, and
// memory would grow with every input.
class Runtime {
public:
    Runtime() {
        stub_cl_reset();
        cl_platform_id platform = stub::add_maker_platform();
        cl_device_id gpu = stub::add_maker_gpu(platform, kGpuName);
        context_ = clCreateContext(nullptr, 1, &gpu, nullptr, nullptr, nullptr);
    }
    ~Runtime() {
        clReleaseContext(context_);
        stub_cl_reset_freeing();
    }
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    cl_context context() const { return context_; }

private:
    cl_context context_ = nullptr;
};

// Temporary program-files and ProgramData roots (TESTPFZEL, TESTPDZEL) of this process,
// removed at exit; the allocation limit is set up with them.
class Roots {
public:
    Roots() {
        root_ = zel::test::unique_temp_path("zel_fuzz_");
        program_files_ = root_ / "pf";
        program_data_ = root_ / "pd";
        fs::create_directories(install_path().parent_path());
        fs::create_directories(program_data_);
        setenv("TESTPFZEL", program_files_.string().c_str(), 1);
        setenv("TESTPDZEL", program_data_.string().c_str(), 1);
        unsetenv("ZYVRAZELDTYPEFLAGS");
        io::g_operations.allocate = bounded_allocate;
    }
    ~Roots() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Roots(const Roots &) = delete;
    Roots &operator=(const Roots &) = delete;

    fs::path install_path() const {
        return program_files_ / "ZYVRA PRELT" / "bin" / (std::string(kDatabaseName) + ".zel");
    }
    fs::path cache_path() const {
        return program_data_ / "ZYVRA" / "ZEL" / (std::string(kDatabaseName) + "_" + kGpuName + ".zel");
    }
    // Forgets every device cache, its lock and any unfinished replacement.
    void remove_caches() const {
        std::error_code ignored;
        fs::remove_all(program_data_ / "ZYVRA", ignored);
    }

private:
    fs::path root_;
    fs::path program_files_;
    fs::path program_data_;
};

// The stand-in takes orders from markers in a program's text (tests/stub/README.md): controls of
// the tests, not something the library reads. An input that carries one would have the stand-in
// allocate any length, sleep any time or end the process, so every marker is defused (its first
// letter upper-cased) before the library sees the bytes.
inline constexpr char kStandInMarker[] = "stub-";

inline std::vector<std::uint8_t> without_stand_in_controls(const std::uint8_t *data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    const char *marker_end = kStandInMarker + sizeof kStandInMarker - 1;
    for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), kStandInMarker, marker_end)) != bytes.end();) {
        *at++ = 'S';
    }
    return bytes;
}

inline std::vector<std::uint8_t> stub_binary(const std::string &text) {
    const std::size_t size = stub_cl_make_binary("installer", nullptr, text.c_str(), nullptr, 0);
    std::vector<std::uint8_t> binary(size);
    stub_cl_make_binary("installer", nullptr, text.c_str(), binary.data(), size);
    return binary;
}

inline std::vector<std::uint8_t> bytes_of(const std::string &text) { return {text.begin(), text.end()}; }

inline writer::Database database_of(std::vector<writer::Program> programs) {
    writer::Database database;
    database.programs = std::move(programs);
    database.version = 0x01000203;
    database.database_name = kDatabaseName;
    database.build_text1 = "fuzz seed";
    database.build_text2 = "made by the writer";
    database.build_time = 1700000000;
    return database;
}

// The install database of the use road: source and binary programs, one with "-fno-alias",
// one of device class 2 that a build for this GPU passes over.
inline writer::Database use_road_database() {
    return database_of({
            {"add", 0, true, false, bytes_of("kernel void add(global int *a) { a[0] += 1; }\n")},
            {"scale", 0, false, false, stub_binary("kernel void scale(global float *a) { a[0] *= 2.0f; }\n")},
            {"blur", 0, true, true, bytes_of("kernel void blur(global float *a) { a[1] = a[0]; }\n")},
            {"copy", 2, true, false, bytes_of("kernel void copy(global int *a) { a[1] = a[0]; }\n")},
    });
}

// Opens `name` with `options`; every program of program_names() it hands out is released.
// Returns whether the open succeeded; `message`, when given, receives the open's message.
inline bool open_and_fetch(cl_context context, const char *options, std::string *message_out = nullptr) {
    char message[16384] = {};
    zelsdk_params params{};
    params.options = options;
    params.message = message;
    zelsdk_handle *handle = zelsdk_open(kDatabaseName, context, &params);
    if (message_out != nullptr) *message_out = message;
    if (handle == nullptr) return false;
    for (const std::string &name : program_names()) {
        cl_program program = zelsdk_get_program(handle, name.c_str(), &params);
        if (program != nullptr) clReleaseProgram(program);
    }
    zelsdk_close(handle);
    return true;
}

// Ends the process when the library left a program of its own unreleased: every program it
// made for itself is released before its call returns, and the target released the others.
inline void require_no_live_programs(const char *road) {
    if (stub_cl_live_programs() != 0) {
        std::fprintf(stderr, "%s: %u program(s) left unreleased\n", road, stub_cl_live_programs());
        std::abort();
    }
}

}  // namespace zel::fuzz
