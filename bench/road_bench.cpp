// The database road over the stand-in OpenCL runtime, each figure beside its reference from the
// same run: the checked open of a large cache against reading the file, the open that builds a
// cache against copying its bytes, a build of 8 programs at once against one after another,
// program retrieval against the same runtime calls with the bytes in memory, the warm open
// against the stdio minimum, and every name of a full table. Also the copy of the ready shared
// context.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "db/format.h"
#include "side_by_side.h"
#include "stub_helpers.h"
#include "writer.h"
#include "zelsdk.h"

namespace {

namespace fs = std::filesystem;
using zel::bench::SideBySide;

constexpr char kGpuName[] = "Pyxis";
constexpr std::size_t kMessageSize = 16384;
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// The stand-in keeps every object it made and finds objects by a linear scan, so its costs
// would grow with the iteration count; its world is started over, outside the timing, this
// often. It logs no calls here: describing every argument (a whole binary, quoted) would cost
// more than the road itself.
constexpr std::int64_t kRefreshInterval = 256;

// The databases, each made on first use: name, programs, bytes of each program's text.
struct Shape {
    const char *name;
    int programs;
    std::size_t text_bytes;
};
constexpr Shape kChecked = {"checked", 256, kMiB - 256};     // a device cache of 256 MiB
constexpr Shape kChecked17 = {"checked17", 16, kMiB - 256};  // one of 17 MB, which L3 holds
constexpr Shape kBuilt = {"built", 1000, 16 * kKiB - 256};   // 1,000 binaries of 16 KiB
constexpr Shape kFetched = {"fetched", 1, 64 * kKiB - 256};  // one binary of 64 KiB
constexpr Shape kWarm[] = {{"warm1", 1, 32}, {"warm100", 100, 32}, {"warm10000", 10000, 32}};
constexpr Shape kFull = {"full", 65535, 8};                    // every entry the format allows
constexpr Shape kCompiled = {"compiled", 32, 4 * kKiB - 256};  // 32 programs whose builds take a while
// What each build of kCompiled takes in the stand-in: a compiler that runs in parallel from
// threads.
constexpr unsigned kBuildMs = 50;

std::vector<std::uint8_t> stub_binary(const std::string &text) {
    const std::size_t size = stub_cl_make_binary("installer", nullptr, text.c_str(), nullptr, 0);
    std::vector<std::uint8_t> binary(size);
    stub_cl_make_binary("installer", nullptr, text.c_str(), binary.data(), size);
    return binary;
}

std::string program_name(int index) { return "program" + std::to_string(index); }

zel::writer::Database database_of(const Shape &shape) {
    zel::writer::Database database;
    database.version = 0x01000000;
    database.database_name = shape.name;
    database.build_text1 = "bench";
    database.build_time = 1700000000;
    for (int i = 0; i < shape.programs; ++i) {
        std::string text = "k" + std::to_string(i);
        text.resize(shape.text_bytes, ' ');
        database.programs.push_back({program_name(i), 0, false, false, stub_binary(text)});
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
    cl_device_id device() const { return device_; }

private:
    void start() {
        stub_cl_reset();
        cl_platform_id platform = stub::add_maker_platform();
        device_ = stub::add_maker_gpu(platform, kGpuName);
        context_ = clCreateContext(nullptr, 1, &device_, nullptr, nullptr, nullptr);
        stub_cl_set_logging(0);
    }

    cl_device_id device_ = nullptr;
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

// Temporary program-files and ProgramData roots (TESTPFZEL, TESTPDZEL) holding the databases
// and their device caches, removed at exit.
class Files {
public:
    Files() {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("zel_bench_" + std::to_string(random()) + "_" + std::to_string(random()));
        const fs::path program_files = root_ / "pf";
        const fs::path program_data = root_ / "pd";
        install_directory_ = program_files / "ZYVRA PRELT" / "bin";
        cache_directory_ = program_data / "ZYVRA" / "ZEL";
        std::error_code failure;
        fs::create_directories(install_directory_, failure);
        fs::create_directories(program_data, failure);
        if (failure) error_ = "cannot create " + root_.string();
        setenv("TESTPFZEL", program_files.string().c_str(), 1);
        setenv("TESTPDZEL", program_data.string().c_str(), 1);
        unsetenv("ZYVRAZELDTYPEFLAGS");
    }
    ~Files() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;

    fs::path install_path(const Shape &shape) const { return install_directory_ / (std::string(shape.name) + ".zel"); }
    fs::path cache_path(const Shape &shape) const {
        return cache_directory_ / (std::string(shape.name) + "_" + kGpuName + ".zel");
    }
    fs::path scratch_path() const { return root_ / "scratch"; }

    // Writes the install database once; empty, or why it could not.
    std::string install(const Shape &shape) {
        if (!error_.empty() || installed_.count(shape.name) != 0) return error_;
        const std::string path = install_path(shape).string();
        std::string error;
        if (!zel::writer::write_database(database_of(shape), path.c_str(), &error)) return path + ": " + error;
        installed_[shape.name] = true;
        return {};
    }

    // The install database and its device cache, built by a first open; empty, or why not.
    std::string prepare(const Shape &shape) {
        std::string error = install(shape);
        if (!error.empty() || fs::exists(cache_path(shape))) return error;
        Runtime runtime;
        Opener opener;
        zelsdk_handle *handle = opener.open(shape.name, runtime.context());
        if (handle == nullptr) return std::string("building the device cache of ") + shape.name + ": " + opener.message;
        zelsdk_close(handle);
        return {};
    }

    // The install database, and beside it a device cache of the same bytes: what a build would
    // give, without the stand-in's cost of building 65,535 programs.
    std::string prepare_copied(const Shape &shape) {
        std::string error = install(shape);
        if (!error.empty() || fs::exists(cache_path(shape))) return error;
        std::error_code failure;
        fs::create_directories(cache_directory_, failure);
        fs::copy_file(install_path(shape), cache_path(shape), failure);
        return failure ? "cannot copy " + install_path(shape).string() : std::string();
    }

private:
    fs::path root_;
    fs::path install_directory_;
    fs::path cache_directory_;
    std::string error_;
    std::map<std::string, bool> installed_;
};

Files &files() {
    static Files instance;
    return instance;
}

std::vector<std::uint8_t> file_bytes(const fs::path &path) {
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    std::FILE *file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

bool skipped(benchmark::State &state, const std::string &error) {
    if (error.empty()) return false;
    state.SkipWithError(error.c_str());
    return true;
}

// A warm open builds nothing; a build means the cold road was measured instead.
void expect_no_build(benchmark::State &state) {
    if (!state.error_occurred() && stub_cl_call_count("clBuildProgram") != 0) {
        state.SkipWithError("the device cache was rebuilt");
    }
}

// Reads a whole file with 1 MiB read calls and does nothing with the bytes: the floor of any
// reader of it.
void read_whole(const char *path, std::vector<char> &buffer) {
    const int file = ::open(path, O_RDONLY);
    while (::read(file, buffer.data(), buffer.size()) > 0) {}
    ::close(file);
}

// Opens and closes a device cache of `shape` with `options` against one thread reading the file.
void time_check_open(benchmark::State &state, const Shape &shape, const char *options, double target,
                     const char *reference) {
    if (skipped(state, files().prepare(shape))) return;
    const std::string cache = files().cache_path(shape).string();
    std::vector<char> buffer(kMiB);
    Runtime runtime;
    Opener opener;
    SideBySide timing;
    for (auto _ : state) {
        timing.ours(state, [&] {
            zelsdk_handle *handle = opener.open(shape.name, runtime.context(), options);
            if (handle == nullptr) state.SkipWithError(opener.message);
            zelsdk_close(handle);
        });
        if (state.error_occurred()) break;
        timing.reference([&] { read_whole(cache.c_str(), buffer); });
    }
    expect_no_build(state);
    const auto cache_bytes = static_cast<std::int64_t>(fs::file_size(cache));
    state.SetBytesProcessed(state.iterations() * cache_bytes);
    timing.report(state, target, reference);
}

// "$CHECK$" open and close of a device cache of 256 MiB.
void check_open(benchmark::State &state) {
    time_check_open(state, kChecked, "$CHECK$", 1 / 0.7, "reading the file with 1 MiB read calls, no work");
}

// "$CHECK$$JOBS=0$" open and close of a device cache of 17 MB and of 256 MiB (the argument),
// which reads the body in chunks at once, against one thread reading the file.
void check_open_threads(benchmark::State &state) {
    const bool large = state.range(0) == 256;
    time_check_open(state, large ? kChecked : kChecked17, "$CHECK$$JOBS=0$", large ? 0.6 : 1.0,
                    "one thread reading the file with 1 MiB read calls");
}

// Copies a file with stdio through a 1 MiB buffer and syncs the copy to storage.
void copy_and_sync(const char *from, const char *to, std::vector<char> &buffer) {
    std::FILE *in = std::fopen(from, "rb");
    std::FILE *out = std::fopen(to, "wb");
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
        std::fwrite(buffer.data(), 1, got, out);
    }
    std::fflush(out);
    ::fsync(::fileno(out));
    std::fclose(out);
    std::fclose(in);
}

// The blobs of every entry of a database file, in table order.
std::vector<std::vector<std::uint8_t>> blobs_of(const fs::path &path) {
    const std::vector<std::uint8_t> image = file_bytes(path);
    std::vector<std::vector<std::uint8_t>> blobs;
    zel::zelsdk_header header;
    std::memcpy(&header, image.data(), sizeof header);
    for (std::int32_t i = 0; i < header.entry_count; ++i) {
        zel::zelsdk_entry entry;
        std::memcpy(&entry, image.data() + sizeof header + i * sizeof entry, sizeof entry);
        blobs.emplace_back(image.begin() + entry.offset, image.begin() + entry.offset + entry.size);
    }
    return blobs;
}

// The runtime's part of a build, with the binaries in memory: per program its creation, its
// build with the build's options, the queries of its binary's size and bytes, and its release.
void rebuild_in_memory(const Runtime &runtime, const std::vector<std::vector<std::uint8_t>> &blobs) {
    const cl_device_id device = runtime.device();
    std::vector<unsigned char> binary;
    for (const std::vector<std::uint8_t> &blob : blobs) {
        const std::size_t length = blob.size();
        const unsigned char *bytes = blob.data();
        cl_int error = CL_SUCCESS;
        cl_program program = clCreateProgramWithBinary(runtime.context(), 1, &device, &length, &bytes, nullptr, &error);
        clBuildProgram(program, 1, &device, "-fno-bin-source -fno-bin-llvmir -fno-bin-zyvrail", nullptr, nullptr);
        std::size_t size = 0;
        clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr);
        binary.resize(size);
        unsigned char *destination = binary.data();
        clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof destination, &destination, nullptr);
        clReleaseProgram(program);
    }
}

// An open that finds no device cache and builds it from 1,000 binaries of 16 KiB. The stand-in's
// own share of that, the same runtime calls with the bytes in memory, is reported beside it
// (`runtime_s`): it bounds how close the build can come to the copy.
void build_open(benchmark::State &state) {
    if (skipped(state, files().install(kBuilt))) return;
    const fs::path cache = files().cache_path(kBuilt);
    const std::string install = files().install_path(kBuilt).string();
    const std::string copy = files().scratch_path().string();
    const std::vector<std::vector<std::uint8_t>> blobs = blobs_of(files().install_path(kBuilt));
    std::vector<char> buffer(kMiB);
    Runtime runtime;
    Opener opener;
    SideBySide timing;
    double runtime_seconds = 0;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(cache, ignored);
        runtime.restart();
        timing.ours(state, [&] {
            zelsdk_handle *handle = opener.open(kBuilt.name, runtime.context());
            if (handle == nullptr) state.SkipWithError(opener.message);
            zelsdk_close(handle);
        });
        if (state.error_occurred()) break;
        if (stub_cl_call_count("clBuildProgram") != static_cast<unsigned>(kBuilt.programs)) {
            state.SkipWithError("the open did not build every program");
            break;
        }
        timing.reference([&] { copy_and_sync(install.c_str(), copy.c_str(), buffer); });
        fs::remove(copy, ignored);
        runtime.restart();
        runtime_seconds += zel::bench::seconds_of([&] { rebuild_in_memory(runtime, blobs); });
    }
    timing.report(state, 2, "copying the same bytes with stdio + fsync");
    state.counters["runtime_s"] = benchmark::Counter(runtime_seconds, benchmark::Counter::kAvgIterations);
}

// A device cache with the two fields that differ from build to build zeroed: the install time
// and the checksum over it.
std::vector<std::uint8_t> without_install_time(std::vector<std::uint8_t> cache) {
    zel::zelsdk_header header;
    if (cache.size() < sizeof header) return cache;
    std::memcpy(&header, cache.data(), sizeof header);
    const std::size_t field = header.info_offset + offsetof(zel::zelsdk_info_block, install_time);
    if (field + sizeof(std::int64_t) > cache.size()) return cache;
    std::memset(cache.data() + field, 0, sizeof(std::int64_t));
    std::memset(cache.data() + offsetof(zel::zelsdk_header, checksum), 0, sizeof header.checksum);
    return cache;
}

// The first open of 32 programs whose builds take 50 ms each with "$JOBS=8$" against the same
// open one program after another; the two caches must be the same but for the install time.
void build_jobs(benchmark::State &state) {
    if (skipped(state, files().install(kCompiled))) return;
    const fs::path cache = files().cache_path(kCompiled);
    Runtime runtime;
    Opener opener;
    SideBySide timing;
    // Times a first open with `options` and gives the cache it made.
    auto first_open = [&](const char *options, bool ours) {
        std::error_code ignored;
        fs::remove(cache, ignored);
        runtime.restart();
        stub_cl_set_delay("clBuildProgram", kBuildMs);
        auto open = [&] {
            zelsdk_handle *handle = opener.open(kCompiled.name, runtime.context(), options);
            if (handle == nullptr) state.SkipWithError(opener.message);
            zelsdk_close(handle);
        };
        if (ours) {
            timing.ours(state, open);
        } else {
            timing.reference(open);
        }
        return without_install_time(file_bytes(cache));
    };
    for (auto _ : state) {
        const std::vector<std::uint8_t> at_once = first_open("$JOBS=8$", true);
        if (state.error_occurred()) break;
        const std::vector<std::uint8_t> one_after_another = first_open(nullptr, false);
        if (state.error_occurred()) break;
        if (at_once != one_after_another) {
            state.SkipWithError("the cache built 8 programs at once differs from the one built one after another");
            break;
        }
    }
    timing.report(state, 0.2, "the same first open, one program after another (builds of 50 ms)");
}

// The first open of the same 32 programs with "$JOBS=0$", which finds that the stand-in compiles
// in parallel, against one program after another; each open in a child process of its own, so
// that its peak resident memory is its own (`ratio_rss`).
void build_jobs_adaptive(benchmark::State &state) {
    if (skipped(state, files().install(kCompiled))) return;
    const fs::path cache = files().cache_path(kCompiled);
    zel::bench::TimeAndMemory measured;
    // A first open with `options` in a child: its seconds and peak resident KiB.
    auto first_open = [&](const char *options) {
        std::error_code ignored;
        fs::remove(cache, ignored);
        const std::pair<double, long> run = zel::bench::in_child([&] {
            Runtime runtime;
            stub_cl_set_delay("clBuildProgram", kBuildMs);
            Opener opener;
            zelsdk_handle *handle = opener.open(kCompiled.name, runtime.context(), options);
            zelsdk_close(handle);
            return handle != nullptr;
        });
        if (run.first < 0) state.SkipWithError("the first open failed");
        return run;
    };
    for (auto _ : state) {
        const std::pair<double, long> ours = first_open("$JOBS=0$");
        if (state.error_occurred()) break;
        const std::vector<std::uint8_t> adaptive = without_install_time(file_bytes(cache));
        const std::pair<double, long> reference = first_open(nullptr);
        if (state.error_occurred()) break;
        if (adaptive != without_install_time(file_bytes(cache))) {
            state.SkipWithError("the cache built with \"$JOBS=0$\" differs from the one built one after another");
            break;
        }
        measured.add(state, ours, reference);
    }
    measured.report(state, 0.2, 1.1,
                    "the same first open, one program after another (builds of 50 ms), each open in a "
                    "process of its own");
}

// zelsdk_get_program and the release of a program of 64 KiB.
void get_program(benchmark::State &state) {
    if (skipped(state, files().prepare(kFetched))) return;
    const std::string name = program_name(0);
    // The database's one program, as its device cache holds it.
    const std::vector<std::uint8_t> blob = blobs_of(files().cache_path(kFetched)).front();
    Runtime runtime;
    Opener opener;
    zelsdk_handle *handle = opener.open(kFetched.name, runtime.context());
    if (handle == nullptr) {
        state.SkipWithError(opener.message);
        return;
    }
    SideBySide timing;
    std::int64_t done = 0;
    for (auto _ : state) {
        if (++done % kRefreshInterval == 0) {
            zelsdk_close(handle);
            runtime.restart();
            handle = opener.open(kFetched.name, runtime.context());
            if (handle == nullptr) {
                state.SkipWithError(opener.message);
                return;
            }
        }
        timing.ours(state, [&] {
            cl_program program = zelsdk_get_program(handle, name.c_str(), &opener.params);
            if (program == nullptr) state.SkipWithError("zelsdk_get_program failed");
            clReleaseProgram(program);
        });
        if (state.error_occurred()) break;
        timing.reference([&] {
            const cl_device_id device = runtime.device();
            const std::size_t length = blob.size();
            const unsigned char *binary = blob.data();
            cl_int error = CL_SUCCESS;
            cl_program program =
                    clCreateProgramWithBinary(runtime.context(), 1, &device, &length, &binary, nullptr, &error);
            clBuildProgram(program, 1, &device, nullptr, nullptr, nullptr);
            clReleaseProgram(program);
        });
    }
    zelsdk_close(handle);
    state.counters["blob_bytes"] = static_cast<double>(blob.size());
    timing.report(state, 1.5, "create + build + release, bytes in memory");
}

// What a warm open cannot do without: the install database's header read twice (the path's
// existence, then its version), the cache's header and entry table read, and the context's
// device and its name. `checked`: also what "$CHECK$$WAIT$$FRESH$" adds, the install database's
// info block and the rest of the cache read in 8 KiB pieces and checksummed.
void stdio_minimum(const std::string &install, const std::string &cache, const Runtime &runtime, bool checked) {
    zel::zelsdk_header header;
    std::size_t got = 0;
    for (int time = 0; time < 2; ++time) {
        std::FILE *file = std::fopen(install.c_str(), "rb");
        got += std::fread(&header, 1, sizeof header, file);
        if (checked && time == 1) {
            char info[256];
            std::fseek(file, static_cast<long>(header.info_offset), SEEK_SET);
            got += std::fread(info, 1, sizeof info, file);
        }
        std::fclose(file);
    }
    std::FILE *file = std::fopen(cache.c_str(), "rb");
    got += std::fread(&header, 1, sizeof header, file);
    const std::size_t table_bytes = static_cast<std::size_t>(header.entry_count) * sizeof(zel::zelsdk_entry);
    auto *table = static_cast<char *>(std::malloc(table_bytes));
    got += std::fread(table, 1, table_bytes, file);
    if (checked) {
        std::uint32_t running = zel::crc32_update(0xFFFFFFFFu, table, static_cast<std::int32_t>(table_bytes));
        char piece[8 * kKiB];
        for (std::size_t read = 0; (read = std::fread(piece, 1, sizeof piece, file)) > 0;) {
            running = zel::crc32_update(running, piece, static_cast<std::int32_t>(read));
        }
        got += running;
    }
    std::fclose(file);
    std::free(table);
    cl_device_id devices[16];
    clGetContextInfo(runtime.context(), CL_CONTEXT_DEVICES, sizeof devices, devices, nullptr);
    char name[64];
    clGetDeviceInfo(devices[0], CL_DEVICE_NAME, sizeof name, name, nullptr);
    benchmark::DoNotOptimize(got);
}

// Counts the system calls this thread makes, through the kernel's tracepoint at every system
// call's entry; unavailable (a negative count) where the tracepoint cannot be read or counted.
class SystemCallCounter {
public:
    SystemCallCounter() {
        std::FILE *id_file = nullptr;
        for (const char *path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                                 "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
            if ((id_file = std::fopen(path, "r")) != nullptr) break;
        }
        unsigned long long id = 0;
        const bool known = id_file != nullptr && std::fscanf(id_file, "%llu", &id) == 1;
        if (id_file != nullptr) std::fclose(id_file);
        if (!known) return;
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_TRACEPOINT;
        attributes.size = sizeof attributes;
        attributes.config = id;
        attributes.disabled = 1;
        attributes.exclude_kernel = 0;
        descriptor_ = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
        if (descriptor_ >= 0) own_ = count_raw([] {});
    }
    ~SystemCallCounter() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    SystemCallCounter(const SystemCallCounter &) = delete;
    SystemCallCounter &operator=(const SystemCallCounter &) = delete;

    // The calls `work` makes, the counter's own taken off; the fewest of a few runs, so that a
    // first run's one-time costs do not count.
    template <typename Work>
    double count(Work work) {
        if (descriptor_ < 0) return -1;
        long long fewest = -1;
        for (int run = 0; run < 5; ++run) {
            const long long calls = count_raw(work) - own_;
            if (fewest < 0 || calls < fewest) fewest = calls;
        }
        return static_cast<double>(fewest);
    }

private:
    template <typename Work>
    long long count_raw(Work work) {
        ioctl(descriptor_, PERF_EVENT_IOC_RESET, 0);
        ioctl(descriptor_, PERF_EVENT_IOC_ENABLE, 0);
        work();
        ioctl(descriptor_, PERF_EVENT_IOC_DISABLE, 0);
        long long calls = 0;
        if (::read(descriptor_, &calls, sizeof calls) != static_cast<ssize_t>(sizeof calls)) return -1;
        return calls;
    }

    int descriptor_ = -1;
    long long own_ = 0;
};

const Shape &warm_shape(std::int64_t entries) {
    for (const Shape &shape : kWarm) {
        if (shape.programs == entries) return shape;
    }
    return kWarm[0];
}

// Open and close of a database of range(0) entries whose device cache is current; range(1) 1
// for "$CHECK$$WAIT$$FRESH$". The system calls of each side are counted once, outside the timing.
void open_warm(benchmark::State &state) {
    const Shape &shape = warm_shape(state.range(0));
    const bool checked = state.range(1) != 0;
    if (skipped(state, files().prepare(shape))) return;
    const std::string install = files().install_path(shape).string();
    const std::string cache = files().cache_path(shape).string();
    const char *options = checked ? "$CHECK$$WAIT$$FRESH$" : nullptr;
    Runtime runtime;
    Opener opener;
    const auto open_and_close = [&] {
        zelsdk_handle *handle = opener.open(shape.name, runtime.context(), options);
        if (handle == nullptr) state.SkipWithError(opener.message);
        zelsdk_close(handle);
    };
    const auto minimum = [&] { stdio_minimum(install, cache, runtime, checked); };
    SystemCallCounter counter;
    state.counters["system_calls"] = counter.count(open_and_close);
    state.counters["reference_system_calls"] = counter.count(minimum);
    runtime.restart();
    SideBySide timing;
    for (auto _ : state) {
        timing.ours(state, open_and_close);
        if (state.error_occurred()) break;
        timing.reference(minimum);
    }
    expect_no_build(state);
    timing.report(state, 1.25,
                  checked ? "the stdio minimum, with the info block and the rest of the cache checksummed"
                          : "the stdio minimum: 2 install headers, the cache's header and table, 2 queries");
}

// zelsdk_get_program and release of every name of a table of 65,535 entries, once each; one
// iteration is the whole table, whose budget is 1 s.
void every_name(benchmark::State &state) {
    if (skipped(state, files().prepare_copied(kFull))) return;
    std::vector<std::string> names;
    for (int i = 0; i < kFull.programs; ++i) names.push_back(program_name(i));
    Runtime runtime;
    Opener opener;
    double seconds = 0;
    for (auto _ : state) {
        double iteration = 0;
        zelsdk_handle *handle = nullptr;
        for (std::size_t i = 0; i < names.size() && !state.error_occurred(); ++i) {
            if (i % kRefreshInterval == 0) {
                zelsdk_close(handle);
                runtime.restart();
                handle = opener.open(kFull.name, runtime.context());
                if (handle == nullptr) state.SkipWithError(opener.message);
            }
            iteration += zel::bench::seconds_of([&] {
                cl_program program = zelsdk_get_program(handle, names[i].c_str(), &opener.params);
                if (program == nullptr) state.SkipWithError("zelsdk_get_program failed");
                clReleaseProgram(program);
            });
        }
        zelsdk_close(handle);
        state.SetIterationTime(iteration);
        seconds += iteration;
    }
    constexpr double kBudget = 1.0;
    zel::bench::report_ratio(state, seconds / static_cast<double>(state.iterations()) / kBudget, 1, "a budget of 1 s");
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

BENCHMARK(check_open)->UseManualTime()->Unit(benchmark::kMillisecond);
// The argument names the cache: 17 (MB) or 256 (MiB).
BENCHMARK(check_open_threads)->ArgName("MB")->Arg(17)->Arg(256)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(build_open)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(build_jobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(build_jobs_adaptive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(get_program)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(open_warm)
        ->ArgNames({"entries", "checked"})
        ->Args({1, 0})
        ->Args({100, 0})
        ->Args({10000, 0})
        ->Args({100, 1})
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
BENCHMARK(every_name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(get_shared_context);
