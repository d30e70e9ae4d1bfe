// Warm database road and ready shared context through the stand-in OpenCL runtime: open of a
// current device cache, program retrieval, open with a checksum check, shared context copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "stub_helpers.h"
#include "writer.h"
#include "zelsdk.h"

namespace {

namespace fs = std::filesystem;

constexpr char kGpuName[] = "Pyxis";
constexpr char kSmallDatabase[] = "demo";   // kSmallPrograms programs of about 1 KiB
constexpr char kLargeDatabase[] = "large";  // kLargePrograms programs of about 1 MiB
constexpr int kSmallPrograms = 8;
constexpr int kLargePrograms = 4;
constexpr char kFetchedProgram[] = "program7";  // the last entry of the small database
constexpr std::size_t kMessageSize = 16384;

// The stand-in keeps every object and log line it made and finds objects by a linear scan, so
// its costs would grow with the iteration count; its world is started over, outside the
// timing, this often.
constexpr std::int64_t kRefreshInterval = 256;

std::vector<std::uint8_t> stub_binary(const std::string &text) {
    const std::size_t size = stub_cl_make_binary("installer", nullptr, text.c_str(), nullptr, 0);
    std::vector<std::uint8_t> binary(size);
    stub_cl_make_binary("installer", nullptr, text.c_str(), binary.data(), size);
    return binary;
}

// `count` binary programs "program0", "program1", ... whose texts are padded to `text_size`.
zel::writer::Database database_of(const char *name, int count, std::size_t text_size) {
    zel::writer::Database database;
    database.version = 0x01000000;
    database.database_name = name;
    database.build_text1 = "bench";
    database.build_time = 1700000000;
    for (int i = 0; i < count; ++i) {
        std::string text = "kernel void k" + std::to_string(i) + "(global int *out) { out[0] = 1; }\n";
        text.resize(text_size, ' ');
        database.programs.push_back({"program" + std::to_string(i), 0, false, false, stub_binary(text)});
    }
    return database;
}

// The stand-in's maker platform with one GPU, and a context over that GPU.
class Runtime {
public:
    Runtime() { start(); }
    ~Runtime() { clReleaseContext(context_); }
    Runtime(const Runtime &) = delete;
    Runtime &operator=(const Runtime &) = delete;

    // Forgets every stand-in object, log line and count, and sets the world up anew.
    void restart() {
        clReleaseContext(context_);
        start();
    }
    cl_context context() const { return context_; }

private:
    void start() {
        stub_cl_reset();
        cl_platform_id platform = stub::add_maker_platform();
        cl_device_id gpu = stub::add_maker_gpu(platform, kGpuName);
        context_ = clCreateContext(nullptr, 1, &gpu, nullptr, nullptr, nullptr);
    }

    cl_context context_ = nullptr;
};

// zelsdk_open with a message buffer.
struct Opener {
    zelsdk_handle *open(const char *name, cl_context context, const char *options = nullptr) {
        message[0] = '\0';
        params.options = options;
        params.message = message;
        return zelsdk_open(name, context, &params);
    }
    zelsdk_params params{};
    char message[kMessageSize] = {};
};

// Temporary program-files and ProgramData roots (TESTPFZEL, TESTPDZEL) with both install
// databases and their device caches, built once per process and removed at exit.
class Files {
public:
    Files() {
        std::random_device random;
        root_ = fs::temp_directory_path() /
                ("zel_bench_" + std::to_string(random()) + "_" + std::to_string(random()));
        const fs::path program_files = root_ / "pf";
        const fs::path program_data = root_ / "pd";
        const fs::path install_directory = program_files / "ZYVRA PRELT" / "bin";
        std::error_code failure;
        fs::create_directories(install_directory, failure);
        fs::create_directories(program_data, failure);
        if (failure) {
            error_ = "cannot create " + root_.string();
            return;
        }
        setenv("TESTPFZEL", program_files.string().c_str(), 1);
        setenv("TESTPDZEL", program_data.string().c_str(), 1);
        unsetenv("ZYVRAZELDTYPEFLAGS");

        if (!install(install_directory, database_of(kSmallDatabase, kSmallPrograms, 1024)) ||
            !install(install_directory, database_of(kLargeDatabase, kLargePrograms, 1 << 20))) {
            return;
        }
        // The first open of each builds its device cache.
        Runtime runtime;
        Opener opener;
        for (const char *name : {kSmallDatabase, kLargeDatabase}) {
            zelsdk_handle *handle = opener.open(name, runtime.context());
            if (handle == nullptr) {
                error_ = std::string("building the device cache of ") + name + ": " + opener.message;
                return;
            }
            zelsdk_close(handle);
        }
        const std::string cache_name = std::string(kLargeDatabase) + "_" + kGpuName + ".zel";
        large_cache_size_ = fs::file_size(program_data / "ZYVRA" / "ZEL" / cache_name, failure);
        if (failure) error_ = "no device cache of " + std::string(kLargeDatabase);
    }
    ~Files() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;

    // Empty when the files are in place.
    const std::string &error() const { return error_; }
    std::int64_t large_cache_size() const { return static_cast<std::int64_t>(large_cache_size_); }

private:
    bool install(const fs::path &directory, const zel::writer::Database &database) {
        const std::string path = (directory / (database.database_name + ".zel")).string();
        if (!zel::writer::write_database(database, path.c_str(), &error_)) {
            error_ = path + ": " + error_;
            return false;
        }
        return true;
    }

    fs::path root_;
    std::string error_;
    std::uintmax_t large_cache_size_ = 0;
};

// The files, made on the first call.
const Files &files() {
    static const Files instance;
    return instance;
}

// Opens and closes a database with a current device cache, `options` for every open. Each
// iteration is one zelsdk_open and the zelsdk_close of its handle.
void open_current_cache(benchmark::State &state, const char *name, const char *options) {
    if (!files().error().empty()) {
        state.SkipWithError(files().error().c_str());
        return;
    }
    Runtime runtime;
    Opener opener;
    std::int64_t done = 0;
    for (auto _ : state) {
        if (++done % kRefreshInterval == 0) {
            state.PauseTiming();
            stub_cl_clear_log();
            state.ResumeTiming();
        }
        zelsdk_handle *handle = opener.open(name, runtime.context(), options);
        if (handle == nullptr) {
            state.SkipWithError(opener.message);
            break;
        }
        zelsdk_close(handle);
    }
    // A warm open builds nothing; a build here means the cold road was measured instead.
    if (!state.error_occurred() && stub_cl_call_count("clBuildProgram") != 0) {
        state.SkipWithError("the device cache was rebuilt");
    }
}

void open_warm(benchmark::State &state) { open_current_cache(state, kSmallDatabase, nullptr); }

void open_check(benchmark::State &state) {
    open_current_cache(state, kLargeDatabase, "$CHECK$");
    state.SetBytesProcessed(state.iterations() * files().large_cache_size());
    state.counters["cache_bytes"] = static_cast<double>(files().large_cache_size());
}

// One program from an open handle; each iteration releases it again.
void get_program(benchmark::State &state) {
    if (!files().error().empty()) {
        state.SkipWithError(files().error().c_str());
        return;
    }
    Runtime runtime;
    Opener opener;
    zelsdk_handle *handle = opener.open(kSmallDatabase, runtime.context());
    if (handle == nullptr) {
        state.SkipWithError(opener.message);
        return;
    }
    std::int64_t done = 0;
    for (auto _ : state) {
        if (++done % kRefreshInterval == 0) {
            state.PauseTiming();
            zelsdk_close(handle);
            runtime.restart();
            handle = opener.open(kSmallDatabase, runtime.context());
            state.ResumeTiming();
            if (handle == nullptr) {
                state.SkipWithError(opener.message);
                return;
            }
        }
        cl_program program = zelsdk_get_program(handle, kFetchedProgram, &opener.params);
        if (program == nullptr) {
            const std::string failure = "zelsdk_get_program: status " + std::to_string(opener.params.status);
            state.SkipWithError(failure.c_str());
            break;
        }
        clReleaseProgram(program);
    }
    zelsdk_close(handle);
}

// The shared context once it exists: the copy of the stored record.
void get_shared_context(benchmark::State &state) {
    // Created once per process over a stand-in world of its own; later resets of the stand-in
    // do not matter, as the ready path makes no OpenCL call.
    static const cl_context created = [] {
        stub_cl_reset();
        stub::add_maker_gpu(stub::add_maker_platform(), kGpuName);
        return zelsdk_get_shared_context(nullptr);
    }();
    if (created == nullptr) {
        state.SkipWithError("the shared context could not be created");
        return;
    }
    zelsdk_params params{};
    for (auto _ : state) {
        cl_context context = zelsdk_get_shared_context(&params);
        benchmark::DoNotOptimize(context);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(open_warm);
BENCHMARK(get_program);
BENCHMARK(open_check)->Unit(benchmark::kMillisecond);
BENCHMARK(get_shared_context);
