// The demo's database on the real runtime (the maker platform over PoCL's CPU device, with
// PoCL's own kernel cache off): the first open that builds the device cache against the warm
// open and get of the kernels, and the library's own share of that warm open and get, against
// the runtime calls it cannot do without, made with the bytes already in memory. Then the first
// open of a database of 24 programs of the size applications ship, one program after another,
// against "$JOBS=0$" and `zel build --jobs 15`; `zel build --jobs 15` of 24 and 100 such
// programs against 15 plain processes compiling them. Last, the upgrade of a database of 100 such
// programs in which 5 changed, with "$REUSE$" against the same rebuild without it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <utility>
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
        root_ = fs::temp_directory_path() /
                ("zel_bench_rt_" + std::to_string(random()) + "_" + std::to_string(random()));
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
        device_name_ = name;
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
    const fs::path &root() const { return root_; }
    const std::string &device_name() const { return device_name_; }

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
    std::string device_name_;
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

// --- many programs at once ---------------------------------------------------------------------

constexpr char kRealistic[] = "realistic";
constexpr int kRealisticPrograms = 24;
// As many worker processes as this machine has cores.
constexpr char kWorkers[] = "15";

// Program `index` of the realistic database: five kernels of the kinds applications ship (an
// element-wise update, a reduction through local memory, a 3x3 convolution, a tiled matrix
// product, a histogram with atomics), 3.7 KB of source, with names and constants of its own.
std::string realistic_program(int index) {
    std::string text = R"(// Program @: image and linear-algebra kernels of one processing stage.
#define SCALE_@ (1.0f + @ * 0.03125f)
#define TILE 16
#define BINS 64

__kernel void update_@(__global float4 *restrict y, __global const float4 *restrict x,
                       const float alpha, const float lower, const float upper, const int n) {
    const int i = get_global_id(0);
    if (i >= n) return;
    float4 value = mad((float4)(alpha * SCALE_@), x[i], y[i]);
    value = clamp(value, (float4)(lower), (float4)(upper));
    y[i] = value * (float4)(1.0f / SCALE_@);
}

__kernel void reduce_@(__global const float *restrict input, __global float *restrict partial,
                       __local float *scratch, const int n) {
    const int lid = get_local_id(0);
    const int size = get_local_size(0);
    float sum = 0.0f;
    for (int i = get_global_id(0); i < n; i += get_global_size(0)) sum += input[i] * SCALE_@;
    scratch[lid] = sum;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int stride = size / 2; stride > 0; stride /= 2) {
        if (lid < stride) scratch[lid] += scratch[lid + stride];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (lid == 0) partial[get_group_id(0)] = scratch[0];
}

// Weights fall off with the distance from the centre; the stage's scale lifts the centre.
inline float falloff_@(const int dx, const int dy, const float weight) {
    const float distance = sqrt((float)(dx * dx + dy * dy));
    return weight * (distance == 0.0f ? SCALE_@ : 1.0f / (1.0f + distance));
}

__kernel void convolve_@(__global const float *restrict image, __global float *restrict out,
                         __constant float *weights, const int width, const int height) {
    const int x = get_global_id(0);
    const int y = get_global_id(1);
    if (x >= width || y >= height) return;
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; ++dy) {
        const int row = clamp(y + dy, 0, height - 1);
        for (int dx = -1; dx <= 1; ++dx) {
            const int column = clamp(x + dx, 0, width - 1);
            sum += falloff_@(dx, dy, weights[(dy + 1) * 3 + dx + 1]) * image[row * width + column];
        }
    }
    out[y * width + x] = sum * SCALE_@;
}

__kernel void multiply_@(__global const float *restrict a, __global const float *restrict b,
                         __global float *restrict c, const int n) {
    __local float tile_a[TILE][TILE];
    __local float tile_b[TILE][TILE];
    const int row = get_global_id(1);
    const int column = get_global_id(0);
    const int ly = get_local_id(1);
    const int lx = get_local_id(0);
    float sum = 0.0f;
    for (int base = 0; base < n; base += TILE) {
        tile_a[ly][lx] = (row < n && base + lx < n) ? a[row * n + base + lx] : 0.0f;
        tile_b[ly][lx] = (column < n && base + ly < n) ? b[(base + ly) * n + column] : 0.0f;
        barrier(CLK_LOCAL_MEM_FENCE);
        for (int k = 0; k < TILE; ++k) sum += tile_a[ly][k] * tile_b[k][lx];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (row < n && column < n) c[row * n + column] = sum * SCALE_@;
}

__kernel void histogram_@(__global const uchar4 *restrict pixels, __global uint *restrict bins,
                          __local uint *local_bins, const int n) {
    const int lid = get_local_id(0);
    for (int i = lid; i < BINS; i += get_local_size(0)) local_bins[i] = 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int i = get_global_id(0); i < n; i += get_global_size(0)) {
        const uchar4 p = pixels[i];
        const uint luma = (77u * p.x + 150u * p.y + 29u * p.z + 128u * @u % 7u) >> 8;
        atomic_inc(&local_bins[luma * BINS / 256]);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int i = lid; i < BINS; i += get_local_size(0)) atomic_add(&bins[i], local_bins[i]);
}
)";
    const std::string number = std::to_string(index);
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, number);
    return text;
}

// The header, the entry table's names and flags and the info block of two caches: the same but
// for the install time, the checksum, and the binaries with the offsets they lead to.
bool same_but_binaries(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
    zel::zelsdk_header ha, hb;
    if (a.size() < sizeof ha || b.size() < sizeof hb) return false;
    std::memcpy(&ha, a.data(), sizeof ha);
    std::memcpy(&hb, b.data(), sizeof hb);
    if (ha.version != hb.version || ha.entry_count != hb.entry_count || ha.magic != hb.magic ||
        std::memcmp(ha.carried, hb.carried, sizeof ha.carried) != 0 || ha.entry_count <= 0 ||
        a.size() < ha.info_offset + sizeof(zel::zelsdk_info_block) ||
        b.size() < hb.info_offset + sizeof(zel::zelsdk_info_block)) {
        return false;
    }
    for (std::int32_t i = 0; i < ha.entry_count; ++i) {
        zel::zelsdk_entry ea, eb;
        std::memcpy(&ea, a.data() + sizeof ha + i * sizeof ea, sizeof ea);
        std::memcpy(&eb, b.data() + sizeof hb + i * sizeof eb, sizeof eb);
        if (ea.name_hash != eb.name_hash || ea.flags != eb.flags) return false;
    }
    zel::zelsdk_info_block ia, ib;
    std::memcpy(&ia, a.data() + ha.info_offset, sizeof ia);
    std::memcpy(&ib, b.data() + hb.info_offset, sizeof ib);
    ia.install_time = ib.install_time = 0;
    return std::memcmp(&ia, &ib, sizeof ia) == 0;
}

// A cache with its install time and checksum zeroed: two equal ones hold the same binaries.
std::vector<std::uint8_t> without_install_time(std::vector<std::uint8_t> cache) {
    zel::zelsdk_header header;
    std::memcpy(&header, cache.data(), sizeof header);
    std::memset(cache.data() + header.info_offset + offsetof(zel::zelsdk_info_block, install_time), 0,
                sizeof(std::int64_t));
    std::memset(cache.data() + offsetof(zel::zelsdk_header, checksum), 0, sizeof header.checksum);
    return cache;
}

// The realistic database beside the demo's; empty, or why it could not be written.
std::string install_realistic() {
    static std::string error = [] {
        zel::writer::Database database;
        database.version = 0x01000000;
        database.database_name = kRealistic;
        database.build_text1 = "zelsdk bench";
        for (int i = 0; i < kRealisticPrograms; ++i) {
            const std::string text = realistic_program(i);
            database.programs.push_back({"stage" + std::to_string(i), 0, true, false, {text.begin(), text.end()}});
        }
        const fs::path path = demo().root() / "pf" / "ZYVRA PRELT" / "bin" / (std::string(kRealistic) + ".zel");
        std::string failure;
        zel::writer::write_database(database, path.string().c_str(), &failure);
        return failure;
    }();
    return error;
}

// The first open of the realistic database one program after another (the reference), with
// "$JOBS=0$" (threads of the opening process; `ratio_threads`) and through
// `zel build --jobs 15` (worker processes; `ratio`). Each cache is compared with the first:
// PoCL's binaries may differ from build to build, everything else may not (`same_binaries`
// tells whether the binaries were equal too).
void first_open_jobs(benchmark::State &state) {
    if (skipped(state, demo().error()) || skipped(state, install_realistic())) return;
    const fs::path cache =
            demo().root() / "pd" / "ZYVRA" / "ZEL" / (std::string(kRealistic) + "_" + demo().device_name() + ".zel");
    const std::string build = "LD_LIBRARY_PATH='" + std::string(ZEL_MAKER_PLATFORM_DIR) + "' '" + ZEL_TOOL +
                              "' build " + kRealistic + " --jobs " + kWorkers + " -q >/dev/null";
    auto open = [&](const char *options) {
        zelsdk_params params{};
        char message[kMessageSize] = {};
        params.options = options;
        params.message = message;
        zelsdk_handle *handle = zelsdk_open(kRealistic, demo().context(), &params);
        if (handle == nullptr) state.SkipWithError(message);
        zelsdk_close(handle);
    };
    SideBySide timing;
    double threads_seconds = 0;
    bool same_binaries = true;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(cache, ignored);
        timing.reference([&] { open(nullptr); });
        const std::vector<std::uint8_t> one_after_another = file_bytes(cache);
        fs::remove(cache, ignored);
        threads_seconds += zel::bench::seconds_of([&] { open("$JOBS=0$"); });
        const std::vector<std::uint8_t> threads = file_bytes(cache);
        fs::remove(cache, ignored);
        int status = 0;
        timing.ours(state, [&] { status = std::system(build.c_str()); });
        if (status != 0) state.SkipWithError(("zel build --jobs failed: " + build).c_str());
        if (state.error_occurred()) break;
        const std::vector<std::uint8_t> workers = file_bytes(cache);
        if (!same_but_binaries(threads, one_after_another) || !same_but_binaries(workers, one_after_another)) {
            state.SkipWithError("the caches differ in more than their binaries");
            break;
        }
        same_binaries = same_binaries && without_install_time(threads) == without_install_time(one_after_another) &&
                        without_install_time(workers) == without_install_time(one_after_another);
    }
    timing.report(state, 0.2,
                  "the same first open, one program after another (24 programs); ours: zel build --jobs 15, "
                  "/threads: \"$JOBS=0$\"");
    state.counters["ratio_threads"] = threads_seconds / state.counters["reference_s"].value;
    state.counters["target_threads"] = 0;
    state.counters["same_binaries"] = same_binaries ? 1 : 0;
}

// The database of `count` realistic programs named "real<count>", and each program's source in
// a file of its own for the ceiling's processes; empty, or why it could not be written.
std::string install_programs(int count, std::vector<std::string> *sources) {
    zel::writer::Database database;
    database.version = 0x01000000;
    database.database_name = "real" + std::to_string(count);
    database.build_text1 = "zelsdk bench";
    const fs::path directory = demo().root() / ("sources" + std::to_string(count));
    std::error_code failure;
    fs::create_directories(directory, failure);
    if (failure) return "cannot create " + directory.string();
    for (int i = 0; i < count; ++i) {
        const std::string text = realistic_program(i);
        database.programs.push_back({"stage" + std::to_string(i), 0, true, false, {text.begin(), text.end()}});
        sources->push_back((directory / ("stage" + std::to_string(i) + ".cl")).string());
        std::ofstream(sources->back(), std::ios::binary) << text;
    }
    const fs::path path = demo().root() / "pf" / "ZYVRA PRELT" / "bin" / (database.database_name + ".zel");
    std::string error;
    zel::writer::write_database(database, path.string().c_str(), &error);
    return error;
}

// `zel build --jobs 15` of N realistic programs against its ceiling: 15 processes side by side
// that share the same programs, each taking the next one no other has taken, and compile each
// with the runtime's own calls (zel_bench_ceiling_compile), started and waited for by one
// shell.
void jobs_ceiling(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::string> sources;
    if (skipped(state, demo().error()) || skipped(state, install_programs(count, &sources))) return;
    const std::string name = "real" + std::to_string(count);
    const fs::path cache = demo().root() / "pd" / "ZYVRA" / "ZEL" / (name + "_" + demo().device_name() + ".zel");
    const std::string environment = "LD_LIBRARY_PATH='" + std::string(ZEL_MAKER_PLATFORM_DIR) + "' ";
    const std::string build =
            environment + "'" + ZEL_TOOL + "' build " + name + " --jobs " + kWorkers + " -q >/dev/null";
    const int workers = std::atoi(kWorkers);
    const fs::path claims = demo().root() / ("claims" + std::to_string(count));
    std::string ceiling = "status=0; pids=;";
    for (int process = 0; process < workers && process < count; ++process) {
        ceiling += " " + environment + "'" + ZEL_CEILING_COMPILE + "' '" + demo().device_name() + "' '" +
                   claims.string() + "'";
        for (const std::string &source : sources) ceiling += " '" + source + "'";
        ceiling += " & pids=\"$pids $!\";";
    }
    ceiling += " for pid in $pids; do wait $pid || status=1; done; exit $status";
    SideBySide timing;
    for (auto _ : state) {
        std::error_code ignored;
        int status = 0;
        fs::remove_all(claims, ignored);
        fs::create_directories(claims, ignored);
        timing.reference([&] { status = std::system(ceiling.c_str()); });
        if (status != 0) state.SkipWithError("the ceiling's processes failed");
        fs::remove(cache, ignored);
        timing.ours(state, [&] { status = std::system(build.c_str()); });
        if (status != 0 || !fs::exists(cache)) state.SkipWithError(("zel build --jobs failed: " + build).c_str());
        if (state.error_occurred()) break;
    }
    timing.report(state, 1.10,
                  std::to_string(count) + " programs shared by " + kWorkers +
                          " processes making the runtime's own calls; ours: zel build --jobs " + kWorkers);
}

// --- an upgrade that changed a few programs --------------------------------------------------

constexpr char kUpgrade[] = "upgrade";
constexpr int kUpgradePrograms = 100;
constexpr int kChangedEvery = 20;  // programs 0, 20, 40, 60 and 80 change

// The install database of the upgrade: version 1, or version 2 with every kChangedEvery-th
// program changed.
std::string install_upgrade(int version) {
    zel::writer::Database database;
    database.version = 0x01000000 + static_cast<std::uint32_t>(version);
    database.database_name = kUpgrade;
    database.build_text1 = "zelsdk bench";
    for (int i = 0; i < kUpgradePrograms; ++i) {
        std::string text = realistic_program(i);
        if (version > 1 && i % kChangedEvery == 0) text += "\n// changed in version " + std::to_string(version) + "\n";
        database.programs.push_back({"stage" + std::to_string(i), 0, true, false, {text.begin(), text.end()}});
    }
    const fs::path path = demo().root() / "pf" / "ZYVRA PRELT" / "bin" / (std::string(kUpgrade) + ".zel");
    std::string failure;
    zel::writer::write_database(database, path.string().c_str(), &failure);
    return failure;
}

// The upgrade from version 1 to 2, one program after another: ours with "$REUSE$" over a cache
// version 1 built with it, the reference without the token over the same cache. Both caches must
// be the same but for their binaries, and every program of version 2 must come from them.
void upgrade_reuse(benchmark::State &state) {
    if (skipped(state, demo().error()) || skipped(state, install_upgrade(1))) return;
    const std::string file = std::string(kUpgrade) + "_" + demo().device_name() + ".zel";
    const fs::path cache = demo().root() / "pd" / "ZYVRA" / "ZEL" / file;
    const fs::path record = demo().root() / "pd" / "ZYVRA" / "ZEL.locks" / (file + ".keys");
    const fs::path saved = demo().root() / "saved";
    // Version 1, built with the token by worker processes (a build of 100 programs one after
    // another takes about a minute on PoCL), over no cache of an earlier run, which would be
    // version 2's and so be kept.
    std::error_code failed;
    fs::remove(cache, failed);
    fs::remove(record, failed);
    const std::string build = "LD_LIBRARY_PATH='" + std::string(ZEL_MAKER_PLATFORM_DIR) + "' '" + ZEL_TOOL +
                              "' build " + kUpgrade + " --reuse --jobs " + kWorkers + " -q >/dev/null";
    if (std::system(build.c_str()) != 0) {
        state.SkipWithError(("zel build failed: " + build).c_str());
        return;
    }
    fs::create_directories(saved, failed);
    fs::copy_file(cache, saved / "cache", fs::copy_options::overwrite_existing, failed);
    if (!failed) fs::copy_file(record, saved / "record", fs::copy_options::overwrite_existing, failed);
    if (failed || !install_upgrade(2).empty()) {
        state.SkipWithError("cannot set up the upgrade");
        return;
    }
    auto restore = [&] {
        std::error_code ignored;
        fs::copy_file(saved / "cache", cache, fs::copy_options::overwrite_existing, ignored);
        fs::copy_file(saved / "record", record, fs::copy_options::overwrite_existing, ignored);
    };
    auto open = [&](const char *options) {
        zelsdk_params params{};
        char message[kMessageSize] = {};
        params.options = options;
        params.message = message;
        zelsdk_handle *handle = zelsdk_open(kUpgrade, demo().context(), &params);
        if (handle == nullptr) {
            state.SkipWithError(message);
            return;
        }
        for (int i = 0; i < kUpgradePrograms; ++i) {
            const std::string name = "stage" + std::to_string(i);
            cl_program program = zelsdk_get_program(handle, name.c_str(), &params);
            if (program == nullptr) {
                state.SkipWithError(("no program " + name).c_str());
                break;
            }
            clReleaseProgram(program);
        }
        zelsdk_close(handle);
    };
    SideBySide timing;
    for (auto _ : state) {
        restore();
        timing.reference([&] { open(nullptr); });
        const std::vector<std::uint8_t> full = file_bytes(cache);
        restore();
        timing.ours(state, [&] { open("$REUSE$"); });
        if (state.error_occurred()) break;
        if (!same_but_binaries(file_bytes(cache), full)) {
            state.SkipWithError("the caches differ in more than their binaries");
            break;
        }
    }
    timing.report(state, 0.1,
                  "the same upgrade without \"$REUSE$\", one program after another (100 programs, 5 changed)");
}

// Runs a shell command in a process of its own (zel::bench::in_child): its wall time (negative
// when it failed) and the peak resident memory of the command and the processes it waited for.
std::pair<double, long> run_measured(const std::string &command) {
    return zel::bench::in_child([&] {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        return false;
    });
}

// The first open of the realistic database with "$JOBS=0$" (`zel build --jobs 0 --threads`:
// threads of the build process, which find that PoCL compiles one program at a time) against
// one program after another (`zel build`), each a process of its own: time (`ratio`) and peak
// resident memory (`ratio_rss`).
void first_open_adaptive(benchmark::State &state) {
    if (skipped(state, demo().error()) || skipped(state, install_realistic())) return;
    const fs::path cache =
            demo().root() / "pd" / "ZYVRA" / "ZEL" / (std::string(kRealistic) + "_" + demo().device_name() + ".zel");
    const std::string build = "LD_LIBRARY_PATH='" + std::string(ZEL_MAKER_PLATFORM_DIR) + "' '" + ZEL_TOOL +
                              "' build " + kRealistic + " -q >/dev/null";
    zel::bench::TimeAndMemory measured;
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(cache, ignored);
        const std::pair<double, long> reference = run_measured(build);
        const std::vector<std::uint8_t> one_after_another = file_bytes(cache);
        fs::remove(cache, ignored);
        const std::pair<double, long> ours = run_measured(build + " --jobs 0 --threads");
        if (reference.first < 0 || ours.first < 0) {
            state.SkipWithError(("zel build failed: " + build).c_str());
            break;
        }
        if (!same_but_binaries(file_bytes(cache), one_after_another)) {
            state.SkipWithError("the caches differ in more than their binaries");
            break;
        }
        measured.add(state, ours, reference);
    }
    measured.report(state, 1.1, 1.1,
                    "the same first open, one program after another (24 programs), each a zel build "
                    "process; ours: --jobs 0 --threads (\"$JOBS=0$\")");
}

}  // namespace

BENCHMARK(first_open)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
// The runtime's build of a program from its binary varies by several per cent from call to
// call, more than the library's share: a longer run keeps that out of the ratio.
BENCHMARK(warm_open_and_get)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
// A build of 24 programs takes about 40 s one after another on PoCL: one round is enough.
BENCHMARK(first_open_jobs)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
// Some seconds a round: two rounds of each, interleaved; scripts/bench repeats them.
BENCHMARK(jobs_ceiling)
        ->ArgName("programs")
        ->Arg(24)
        ->Arg(100)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(2);

// The reference rebuilds 100 programs one after another, about a minute: one round.
BENCHMARK(upgrade_reuse)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK(first_open_adaptive)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
