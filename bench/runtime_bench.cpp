// The demo's database on the real runtime (the maker platform over PoCL's CPU device, with
// PoCL's own kernel cache off): the first open that builds the device cache against the warm
// open and get of the kernels, and the library's own share of that warm open and get, against
// the runtime calls it cannot do without, made with the bytes already in memory.
#include <benchmark/benchmark.h>

#include <CL/cl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "db/format.h"
#include "side_by_side.h"
#include "writer.h"
#include "zelsdk.h"

namespace {

namespace fs = std::filesystem;
using zel::bench::SideBySide;

constexpr char kDatabase[] = "demo";
// The demo's kernels, as examples/kernels/programs.txt names them.
constexpr const char *kKernels[] = {"vector_add", "saxpy", "reduce_sum"};
constexpr std::size_t kMessageSize = 16384;
// The library's share of a warm open and get may be at most this.
constexpr double kLargestShare = 0.05;

std::vector<std::uint8_t> file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Scratch roots for the databases and PoCL, the demo's install database, and the shared context
// on the maker platform's GPU.
class Demo {
public:
    Demo() {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("zel_bench_rt_" + std::to_string(random()) + "_" + std::to_string(random()));
        const fs::path install_directory = root_ / "pf" / "ZYVRA PRELT" / "bin";
        std::error_code failure;
        fs::create_directories(install_directory, failure);
        fs::create_directories(root_ / "pd", failure);
        fs::create_directories(root_ / "pocl", failure);
        if (failure) {
            error_ = "cannot create " + root_.string();
            return;
        }
        setenv("TESTPFZEL", (root_ / "pf").c_str(), 1);
        setenv("TESTPDZEL", (root_ / "pd").c_str(), 1);
        setenv("POCL_CACHE_DIR", (root_ / "pocl").c_str(), 1);
        setenv("POCL_KERNEL_CACHE", "0", 1);
        unsetenv("ZYVRAZELDTYPEFLAGS");

        zel::writer::Database database;
        database.version = 0x01000000;
        database.database_name = kDatabase;
        database.build_text1 = "zelsdk demo";
        for (const char *kernel : kKernels) {
            std::vector<std::uint8_t> text = file_bytes(fs::path(ZEL_EXAMPLE_KERNELS) / (std::string(kernel) + ".cl"));
            if (text.empty()) {
                error_ = std::string("no source of ") + kernel;
                return;
            }
            database.programs.push_back({kernel, 0, true, false, std::move(text)});
        }
        const std::string path = (install_directory / (std::string(kDatabase) + ".zel")).string();
        if (!zel::writer::write_database(database, path.c_str(), &error_)) return;

        zelsdk_params params{};
        params.message = message_;
        context_ = zelsdk_get_shared_context(&params);
        if (context_ == nullptr) {
            error_ = std::string("no shared context: ") + message_;
            return;
        }
        device_ = params.devices[0];
        char name[64] = {};
        clGetDeviceInfo(device_, CL_DEVICE_NAME, sizeof name, name, nullptr);
        cache_path_ = root_ / "pd" / "ZYVRA" / "ZEL" / (std::string(kDatabase) + "_" + name + ".zel");
    }
    ~Demo() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Demo(const Demo &) = delete;
    Demo &operator=(const Demo &) = delete;

    const std::string &error() const { return error_; }
    cl_context context() const { return context_; }
    cl_device_id device() const { return device_; }
    const fs::path &cache_path() const { return cache_path_; }

    // zelsdk_open, a program of every kernel, their release and zelsdk_close; false with the
    // message when something failed.
    bool open_and_get(std::string *error) {
        zelsdk_params params{};
        params.message = message_;
        message_[0] = '\0';
        zelsdk_handle *handle = zelsdk_open(kDatabase, context_, &params);
        if (handle == nullptr) {
            *error = std::string("zelsdk_open: ") + message_;
            return false;
        }
        bool got = true;
        for (const char *kernel : kKernels) {
            cl_program program = zelsdk_get_program(handle, kernel, &params);
            if (program == nullptr) got = false;
            if (program != nullptr) clReleaseProgram(program);
        }
        zelsdk_close(handle);
        if (!got) *error = "zelsdk_get_program failed";
        return got;
    }

    // The device binaries of the kernels as the device cache holds them.
    std::vector<std::vector<std::uint8_t>> cached_binaries() const {
        const std::vector<std::uint8_t> cache = file_bytes(cache_path_);
        std::vector<std::vector<std::uint8_t>> binaries;
        if (cache.size() < sizeof(zel::zelsdk_header)) return binaries;
        zel::zelsdk_header header;
        std::memcpy(&header, cache.data(), sizeof header);
        for (const char *kernel : kKernels) {
            const std::uint32_t hash = zel::hash_name(kernel, zel::kNameHashStart);
            for (std::int32_t i = 0; i < header.entry_count; ++i) {
                zel::zelsdk_entry entry;
                std::memcpy(&entry, cache.data() + sizeof header + i * sizeof entry, sizeof entry);
                if (entry.name_hash != hash) continue;
                binaries.emplace_back(cache.begin() + entry.offset, cache.begin() + entry.offset + entry.size);
                break;
            }
        }
        return binaries;
    }

private:
    fs::path root_;
    fs::path cache_path_;
    std::string error_;
    cl_context context_ = nullptr;
    cl_device_id device_ = nullptr;
    char message_[kMessageSize] = {};
};

Demo &demo() {
    static Demo instance;
    return instance;
}

bool skipped(benchmark::State &state, const std::string &error) {
    if (error.empty()) return false;
    state.SkipWithError(error.c_str());
    return true;
}

// The first open, which finds no device cache and compiles every kernel for the device, against
// a warm open and get; no goal, the ratio tells what the cache saves.
void first_open(benchmark::State &state) {
    if (skipped(state, demo().error())) return;
    SideBySide timing;
    std::string error;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(demo().cache_path(), ignored);
        timing.ours(state, [&] {
            if (!demo().open_and_get(&error)) state.SkipWithError(error.c_str());
        });
        if (state.error_occurred()) break;
        timing.reference([&] {
            if (!demo().open_and_get(&error)) state.SkipWithError(error.c_str());
        });
    }
    timing.report(state, 0, "warm open + get of the kernels");
}

// The calls of a warm open and get that only the runtime can answer, with the binaries already
// in memory: the context's devices and the device's name, then per kernel the program's
// creation from its binary, its build and its release.
void runtime_calls(cl_context context, cl_device_id device, const std::vector<std::vector<std::uint8_t>> &binaries) {
    cl_device_id devices[16];
    clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof devices, devices, nullptr);
    char name[64];
    clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name, name, nullptr);
    for (const std::vector<std::uint8_t> &binary : binaries) {
        const std::size_t length = binary.size();
        const unsigned char *bytes = binary.data();
        cl_int error = CL_SUCCESS;
        cl_program program = clCreateProgramWithBinary(context, 1, &device, &length, &bytes, nullptr, &error);
        clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr);
        clReleaseProgram(program);
    }
}

// A warm open and get of every kernel against the runtime's own calls: the ratio's excess over 1
// is the library's cost beside the runtime's.
void warm_open_and_get(benchmark::State &state) {
    if (skipped(state, demo().error())) return;
    std::string error;
    if (!demo().open_and_get(&error)) {  // builds the cache when there is none yet
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<std::vector<std::uint8_t>> binaries = demo().cached_binaries();
    if (binaries.size() != std::size(kKernels)) {
        state.SkipWithError("the device cache lacks a kernel");
        return;
    }
    SideBySide timing;
    for (auto _ : state) {
        timing.ours(state, [&] {
            if (!demo().open_and_get(&error)) state.SkipWithError(error.c_str());
        });
        if (state.error_occurred()) break;
        timing.reference([&] { runtime_calls(demo().context(), demo().device(), binaries); });
    }
    timing.report(state, 1 / (1 - kLargestShare), "the runtime's calls, bytes in memory (share <= 5 %)");
    state.counters["share"] = 1 - 1 / state.counters["ratio"].value;
}

}  // namespace

BENCHMARK(first_open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// The runtime's build of a program from its binary varies by several per cent from call to
// call, more than the library's share: a longer run keeps that out of the ratio.
BENCHMARK(warm_open_and_get)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
