// The database road on the real runtime: zel pack, then zelsdk_open building and reusing the
// device cache, programs that run, a version bump, a damaged cache, a compile error.
#include <CL/cl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "files.h"
#include "zelsdk.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using zel::e2e::run_kernel;
using zel::test::read_file;
using zel::test::write_file;

constexpr int kHeaderSize = 128;
constexpr int kEntrySize = 16;
constexpr int kInfoSize = 256;

// Runs a program with these arguments; returns its exit status, or -1.
int run_program(const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class Road : public zel::e2e::ScratchRoot {
protected:
    void SetUp() override {
        ScratchRoot::SetUp();
        fs::create_directories(install_dir());
        fs::create_directories(root() / "programdata");
        fs::create_directories(root() / "sources");
        setenv("TESTPFZEL", (root() / "programfiles").c_str(), 1);
        setenv("TESTPDZEL", (root() / "programdata").c_str(), 1);

        zelsdk_params params = {};
        params.message = message_;
        context_ = zelsdk_get_shared_context(&params);
        ASSERT_NE(context_, nullptr) << message_;
        device_ = params.devices[0];
        char name[64] = {};
        ASSERT_EQ(clGetDeviceInfo(device_, CL_DEVICE_NAME, sizeof name, name, nullptr), CL_SUCCESS);
        cache_path_ = root() / "programdata" / "ZYVRA" / "ZEL" / (std::string("app_") + name + ".zel");
    }

    fs::path install_dir() const { return root() / "programfiles" / "ZYVRA PRELT" / "bin"; }
    const fs::path &cache_path() const { return cache_path_; }

    // Writes a source file for a program and returns the pack entry NAME=FILE.
    std::string source(const std::string &name, const std::string &text) const {
        const fs::path path = root() / "sources" / (name + ".cl");
        std::ofstream(path) << text;
        return name + "=" + path.string();
    }

    std::string example_kernel(const std::string &name) const {
        return name + "=" + (fs::path(ZEL_EXAMPLE_KERNELS) / (name + ".cl")).string();
    }

    // A test packs again over the database it packed before, hence -f.
    void pack(const std::string &version, const std::vector<std::string> &entries) const {
        std::vector<std::string> arguments = {ZEL_TOOL,    "pack", "-f", "-o", (install_dir() / "app.zel").string(),
                                              "--version", version};
        arguments.insert(arguments.end(), entries.begin(), entries.end());
        ASSERT_EQ(run_program(arguments), 0) << "zel pack failed";
    }

    // zelsdk_open of "app"; the message buffer is message().
    zelsdk_handle *open(const char *options) {
        zelsdk_params params = {};
        params.options = options;
        params.message = message_;
        message_[0] = '\0';
        return zelsdk_open("app", context_, &params);
    }

    cl_program get(zelsdk_handle *handle, const char *name) {
        zelsdk_params params = {};
        cl_program program = zelsdk_get_program(handle, name, &params);
        EXPECT_NE(program, nullptr) << name << ": status " << params.status;
        return program;
    }

    std::string message() const { return message_; }

    // Gets the example's three programs and runs vector_add.
    void expect_example_programs_work(zelsdk_handle *handle) {
        const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8};
        const std::vector<float> b = {8, 7, 6, 5, 4, 3, 2, 1};
        cl_program programs[] = {get(handle, "vector_add"), get(handle, "saxpy"), get(handle, "reduce_sum")};
        if (programs[0] != nullptr) {
            EXPECT_EQ(run_kernel(context_, device_, programs[0], "vector_add", {a, b}, a.size()),
                      std::vector<float>(a.size(), 9.0f));
        }
        for (cl_program program : programs) {
            if (program != nullptr) clReleaseProgram(program);
        }
    }

    // The value that program "answer" (one work item writing a constant) gives.
    float answer(zelsdk_handle *handle) {
        cl_program program = get(handle, "answer");
        if (program == nullptr) return -1.0f;
        const std::vector<float> out = run_kernel(context_, device_, program, "answer", {}, 1);
        clReleaseProgram(program);
        return out.at(0);
    }

    static std::string answer_source(int value) {
        return "__kernel void answer(__global float *out) { out[0] = " + std::to_string(value) + ".0f; }\n";
    }

    cl_context context_ = nullptr;
    cl_device_id device_ = nullptr;

private:
    fs::path cache_path_;
    char message_[20000] = {};
};

TEST_F(Road, BuildsTheCacheOnceThenServesProgramsFromIt) {
    pack("1.2.3.4", {example_kernel("vector_add"), example_kernel("saxpy"), example_kernel("reduce_sum")});

    zelsdk_handle *handle = open(nullptr);
    ASSERT_NE(handle, nullptr) << message();
    // The build reports progress 0, 33 and 66; the buffer keeps the last.
    EXPECT_EQ(message(), "66");
    ASSERT_TRUE(fs::exists(cache_path()));
    expect_example_programs_work(handle);
    zelsdk_close(handle);

    // The cache is used as it is: PoCL's binaries differ from build to build, so identical bytes
    // mean nothing was rebuilt.
    const std::vector<unsigned char> built = read_file(cache_path());
    handle = open("$CHECK$$GETINFO$");
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(read_file(cache_path()), built);
    EXPECT_EQ(message().rfind("  VERSION : 1.2.3.4\n  BUILD   : [", 0), 0u) << message();
    EXPECT_NE(message().find("\n  INSTALL : ["), std::string::npos) << message();
    expect_example_programs_work(handle);
    zelsdk_close(handle);
}

TEST_F(Road, RebuildsTheCacheOnlyForAHigherVersion) {
    pack("1.0.0.0", {source("answer", answer_source(1))});
    zelsdk_handle *handle = open(nullptr);
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(answer(handle), 1.0f);
    zelsdk_close(handle);

    // New code under the same version: the installed cache stays.
    pack("1.0.0.0", {source("answer", answer_source(2))});
    handle = open(nullptr);
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(message(), "");
    EXPECT_EQ(answer(handle), 1.0f);
    zelsdk_close(handle);

    pack("1.0.0.1", {source("answer", answer_source(2))});
    handle = open(nullptr);
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(message(), "0");
    EXPECT_EQ(answer(handle), 2.0f);
    zelsdk_close(handle);
}

TEST_F(Road, CheckCatchesADamagedCacheAndDeletesIt) {
    pack("1.0.0.0", {source("answer", answer_source(7))});
    zelsdk_handle *handle = open(nullptr);
    ASSERT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
    const std::string expected = "ERROR: invalid checksum in " + cache_path().string();

    // One byte of the entry table (the first entry's flags), then one of the info block (its
    // install time); never a byte of a binary, which PoCL would be handed.
    struct Damage {
        const char *where;
        bool from_end;
        size_t offset;
    };
    const Damage damages[] = {
            {"entry table", false, kHeaderSize + 12},
            {"info block", true, kInfoSize - 96},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.where);
        if (!fs::exists(cache_path())) {
            handle = open(nullptr);
            ASSERT_NE(handle, nullptr) << message();
            zelsdk_close(handle);
        }
        std::vector<unsigned char> bytes = read_file(cache_path());
        ASSERT_GT(bytes.size(), static_cast<size_t>(kHeaderSize + kEntrySize + kInfoSize));
        bytes[damage.from_end ? bytes.size() - damage.offset : damage.offset] ^= 0x40;
        write_file(cache_path(), bytes);

        handle = open("$CHECK$");
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(message(), expected);
        EXPECT_FALSE(fs::exists(cache_path()));
        zelsdk_close(handle);
    }

    // The next open builds the cache again and the program runs.
    handle = open("$CHECK$");
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(answer(handle), 7.0f);
    zelsdk_close(handle);
}

TEST_F(Road, ReportsACompileErrorAndLeavesTheUnfinishedCache) {
    pack("1.0.0.0", {source("answer", answer_source(1)),
                     source("broken", "__kernel void broken(__global float *out) { out[0] = undeclared; }\n")});
    EXPECT_EQ(open(nullptr), nullptr);
    EXPECT_EQ(message(), "ERROR: clBuildProgram() => " + std::to_string(CL_BUILD_PROGRAM_FAILURE));

    // The unfinished cache keeps its placeholder header, so the next open takes it for a build
    // in progress elsewhere for 15 minutes.
    const std::vector<unsigned char> bytes = read_file(cache_path());
    ASSERT_GE(bytes.size(), static_cast<size_t>(kHeaderSize));
    EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << "entry_count of the placeholder";
    EXPECT_EQ(open(nullptr), nullptr);
    EXPECT_EQ(message(),
              "ERROR: upgrade may be in progress for " + cache_path().string() + " (please wait for 15 min)");
}

// The trace on the maker platform: each entry built, and for the one that does not compile the
// runtime's own build log, line by line; then "$CHECK$$WAIT$$FRESH$" rebuilds the unfinished cache
// at once.
class TracedRoad : public Road {
protected:
    void SetUp() override {
        trace_file_ = zel::test::unique_temp_path("zel-e2e-trace-");
        trace_file_ += ".txt";
        setenv("ZELSDK_TRACE", trace_file_.c_str(), 1);
        Road::SetUp();
    }
    void TearDown() override {
        Road::TearDown();
        fs::remove(trace_file_);
    }

    std::vector<std::string> trace_lines() const {
        std::ifstream in(trace_file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static bool has(const std::vector<std::string> &lines, const std::string &pattern) {
        const std::regex wanted("zelsdk [0-9]+ [0-9]+\\.[0-9]{3} \\[app\\] " + pattern);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &line) { return std::regex_match(line, wanted); });
    }

    fs::path trace_file_;
};

TEST_F(TracedRoad, TellsEachEntryBuiltAndTheCompilersLogOfTheOneThatFails) {
    pack("1.0.0.0", {source("answer", answer_source(3)),
                     source("clampi", "__kernel void clampi(__global int *x) { x[0] = min(x[0], hi_limit); }\n")});
    EXPECT_EQ(open("$CHECK$$WAIT$$FRESH$"), nullptr);
    EXPECT_EQ(message(), "ERROR: clBuildProgram() => " + std::to_string(CL_BUILD_PROGRAM_FAILURE));
    std::vector<std::string> lines = trace_lines();
    EXPECT_TRUE(has(lines,
                    "build: entry 0 \\(hash 0x[0-9A-F]{8}, class 0, source\\) built with "
                    "\"-fno-bin-source -fno-bin-llvmir -fno-bin-zyvrail\": [0-9]+ bytes in, [0-9]+ bytes "
                    "out, [0-9]+ ms"));
    EXPECT_TRUE(has(lines,
                    "build: entry 1 \\(hash 0x[0-9A-F]{8}\\) failed to build with .+: "
                    "clBuildProgram\\(\\) => -11"));
    EXPECT_TRUE(has(lines, "build log: .*error: .*use of undeclared identifier 'hi_limit'.*"));

    pack("1.0.0.0", {source("answer", answer_source(3)), source("clampi", answer_source(4))});
    zelsdk_handle *handle = open("$CHECK$$WAIT$$FRESH$");
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(answer(handle), 3.0f);
    zelsdk_close(handle);
    lines = trace_lines();
    EXPECT_TRUE(has(lines, "decision: build \\(the lock is ours\\)"));
    EXPECT_TRUE(has(lines, "\"\\$CHECK\\$\": the checksum 0x[0-9A-F]{8} matches"));
    EXPECT_TRUE(has(lines, "open: done in [0-9]+ ms"));
}

}  // namespace
