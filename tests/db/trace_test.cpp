// The trace on the stand-in: its lines for a build, a use, a wait and a failed build with the
// runtime's build log, the system's reason for a failed file operation, and where the setting
// sends it. Each test runs in a process of its own, so the setting is read afresh in each.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

#include "db/builder_lock.h"
#include "road_fixture.h"

namespace zel::test {
namespace {

unsigned long own_process_id() {
#if defined(_WIN32)
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string hash_text(const char *name) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", hash_name(name, kNameHashStart));
    return text;
}

// A path of its own in the temporary directory.
fs::path scratch_path(const char *what) { return unique_temp_path("zel_" + std::string(what) + "_"); }

// The setting is made before the fixture's first call of the library, which reads it.
class Trace : public RoadTest {
protected:
    void SetUp() override {
        trace_file_ = scratch_path("trace");
        set_variable("ZELSDK_TRACE", trace_file_.string().c_str());
        RoadTest::SetUp();
    }
    void TearDown() override {
        other_builder_.reset();
        RoadTest::TearDown();
        fs::remove(trace_file_);
    }

    // The trace's texts so far, without their prefix, after checking that prefix on every line:
    // "zelsdk", this process, a time in seconds with milliseconds, and the database (or "-").
    std::vector<std::string> texts() {
        std::ifstream in(trace_file_, std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(all.empty() || all.back() == '\n') << "a line without its end";
        const std::regex prefix("zelsdk ([0-9]+) [0-9]+\\.[0-9]{3} (\\[demo\\]|-) (.+)");
        std::vector<std::string> result;
        for (const std::string &line : lines_of(all)) {
            std::smatch parts;
            if (!std::regex_match(line, parts, prefix)) {
                ADD_FAILURE() << "not a trace line: " << line;
                continue;
            }
            EXPECT_EQ(parts[1].str(), std::to_string(own_process_id())) << line;
            result.push_back(parts[3].str());
        }
        return result;
    }

    // The texts written since the last call.
    std::vector<std::string> new_texts() {
        std::vector<std::string> all = texts();
        std::vector<std::string> added(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())),
                                       all.end());
        seen_ = all.size();
        return added;
    }

    static std::size_t count_matching(const std::vector<std::string> &texts, const std::string &pattern) {
        const std::regex wanted(pattern);
        std::size_t count = 0;
        for (const std::string &text : texts) count += std::regex_match(text, wanted) ? 1 : 0;
        return count;
    }

    static std::string escaped(const std::string &text) {
        static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
        return std::regex_replace(text, special, R"(\$&)");
    }

    fs::path trace_file_;
    std::size_t seen_ = 0;
    std::optional<BuilderLock> other_builder_;
};

TEST_F(Trace, ABuildAndAUseTellWhatWasFoundDecidedAndBuilt) {
    const std::vector<std::uint8_t> image = encode(
            database({source_program("a", "kernel void a() {}"), binary_program("b", "kernel void b() {}", 0, true),
                      source_program("c", "kernel void c() {}", 2)}));
    install(image);
    open_and_close();
    const std::vector<std::string> built = new_texts();
    const std::vector<std::uint8_t> cache = read_file(cache_path());
    const std::string cache_name = escaped(cache_text());
    const std::string options = escaped(kBaseOptions);
    const std::pair<std::string, std::size_t> expected[] = {
            {"open: options \"\"", 1},
            {"device: bound #0 of the context's 1, \"" + std::string(kGpuName) + "\"", 1},
            {"install database: " + escaped(install_text()) + ", version 1\\.0\\.2\\.3", 1},
            {"cache: " + cache_name + " cannot be read \\(.+\\)", 1},
            {"decision: take the builder lock \\(a build is needed\\)", 1},
            {"builder lock: .+ taken", 1},
            {"decision: build \\(the lock is ours\\)", 1},
            {"build: from " + escaped(install_text()) +
                     ", entries: 3, device type class 1, compiles at once: at most 1",
             1},
            {"build: writing " + cache_name +
                     "\\.[0-9]+\\.[0-9a-f]+\\.new, published at once as the cache's unfinished "
                     "placeholder",
             1},
            {"build: entry 0 \\(hash 0x" + hash_text("a") + ", class 0, source\\) built with \"" + options +
                     "\": " + std::to_string(entry_at(image, 0).size) + " bytes in, " +
                     std::to_string(entry_at(cache, 0).size) + " bytes out, [0-9]+ ms",
             1},
            {"build: entry 1 \\(hash 0x" + hash_text("b") + ", class 0, binary\\) built with \"" + options +
                     " -fno-alias\": " + std::to_string(entry_at(image, 1).size) + " bytes in, " +
                     std::to_string(entry_at(cache, 1).size) + " bytes out, [0-9]+ ms",
             1},
            {"build: entry 2 \\(hash 0x" + hash_text("c") + ", class 2\\): passed over, not for this device's class",
             1},
            {"build: done in [0-9]+ ms: " + std::to_string(cache.size()) + " bytes, checksum 0x[0-9A-F]{8}", 1},
            {"open: done in [0-9]+ ms", 1},
    };
    for (const auto &[pattern, count] : expected) {
        EXPECT_EQ(count_matching(built, pattern), count) << pattern;
    }

    open_and_close("$CHECK$");
    const std::vector<std::string> used = new_texts();
    EXPECT_EQ(count_matching(used, "cache: " + cache_name + " valid, version 1\\.0\\.2\\.3, changed [0-9]+ s ago"), 1u);
    EXPECT_EQ(count_matching(used, "decision: use it \\(current\\)"), 1u);
    EXPECT_EQ(count_matching(used, "\"\\$CHECK\\$\": the checksum 0x[0-9A-F]{8} matches"), 1u);
    EXPECT_EQ(count_matching(used, "build: .*"), 0u);
}

// "$REUSE$": each entry whose binary comes from the cache being replaced is named, the others are
// built as ever, and the counts close the build.
TEST_F(Trace, AReuseNamesEachReusedEntry) {
    std::vector<writer::Program> programs = {source_program("a", "kernel void a() {}"),
                                             source_program("b", "kernel void b() {}")};
    writer::Database contents = database(programs);
    install(contents);
    open_and_close("$REUSE$");
    EXPECT_EQ(count_matching(new_texts(),
                             "\"\\$REUSE\\$\": every entry is compiled: no whole cache to take "
                             "binaries from"),
              1u);
    contents.programs[1].bytes = bytes_of("kernel void b() { }");
    ++contents.version;
    install(contents);
    open_and_close("$REUSE$");
    const std::vector<std::string> upgrade = new_texts();
    const std::pair<std::string, std::size_t> expected[] = {
            {"\"\\$REUSE\\$\": the cache it replaces offers 2 binaries", 1},
            {"build: entry 0 reused from the cache it replaces \\(hash 0x" + hash_text("a") + ", [0-9]+ bytes\\)", 1},
            {"build: entry 1 \\(hash 0x" + hash_text("b") + ", class 0, source\\) built with .*", 1},
            {"build: entry [0-9] reused .*", 1},
            {"\"\\$REUSE\\$\": 1 entries reused, 1 compiled; key record written", 1},
    };
    for (const auto &[pattern, count] : expected) EXPECT_EQ(count_matching(upgrade, pattern), count) << pattern;
}

TEST_F(Trace, AWaitTellsTheHolderAndHowLongItTook) {
    install(database({source_program("a", "kernel void a() {}")}));
    open_and_close();
    const std::vector<std::uint8_t> built = read_file(cache_path());
    fs::remove(cache_path());
    other_builder_.emplace();
    ASSERT_EQ(other_builder_->take(cache_text().c_str()), platform::LockAttempt::acquired);
    std::thread builder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        write_file(cache_path(), built);
        other_builder_.reset();
    });
    new_texts();
    open_and_close("$WAIT$");
    builder.join();
    const std::vector<std::string> waited = new_texts();
    EXPECT_EQ(count_matching(waited, "builder lock: .+ held by another process"), 1u);
    // Said once, however often the open looked again.
    EXPECT_EQ(count_matching(waited, "decision: pause and look again \\(.+\\)"), 1u);
    std::size_t milliseconds = 0;
    for (const std::string &text : waited) {
        if (text.rfind("waited ", 0) == 0) milliseconds = std::stoul(text.substr(7));
    }
    EXPECT_GE(milliseconds, 200u);
    EXPECT_EQ(count_matching(waited, "decision: use it \\(current\\)"), 1u);
    EXPECT_EQ(count_matching(waited, "build: .*"), 0u);
}

TEST_F(Trace, AFailedBuildNamesTheEntryAndShowsTheRuntimesLog) {
    install(database({source_program("ok", "kernel void ok() {}"),
                      source_program("broken", "kernel void k() {}\n#error first\n#error second\n")}));
    EXPECT_EQ(open(), nullptr);
    // The message is the library's own, as without the trace.
    EXPECT_EQ(message(), "ERROR: clBuildProgram() => -11");
    const std::vector<std::string> failed = new_texts();
    EXPECT_EQ(count_matching(failed, "build: entry 1 \\(hash 0x" + hash_text("broken") + "\\) failed to build with \"" +
                                             escaped(kBaseOptions) + "\": clBuildProgram\\(\\) => -11"),
              1u);
    // Each line of the log a line of the trace, in order.
    const std::vector<std::string> log = {"build log: line 2: error: #error first",
                                          "build log: line 3: error: #error second"};
    std::vector<std::string> shown;
    for (const std::string &text : failed) {
        if (text.rfind("build log: ", 0) == 0) shown.push_back(text);
    }
    EXPECT_EQ(shown, log);
    EXPECT_EQ(count_matching(failed, "build: failed after [0-9]+ ms, its unfinished cache left in place"), 1u);
    EXPECT_EQ(count_matching(failed, "open: failed after [0-9]+ ms: ERROR: clBuildProgram\\(\\) => -11"), 1u);

    // The next open cannot tell the failed build from one at work; the trace can.
    EXPECT_EQ(open(), nullptr);
    const std::vector<std::string> next = new_texts();
    EXPECT_EQ(count_matching(next, "cache: .+ unfinished, a placeholder, changed [0-9]+ s ago"), 1u);
    EXPECT_EQ(count_matching(next, "decision: report the wait \\(unfinished and changed lately\\)"), 1u);
    EXPECT_EQ(count_matching(next, "builder lock: no live process holds it: .+"), 1u);
}

// A file operation that fails says why, in the system's words.
TEST_F(Trace, AFailedFileOperationGivesTheSystemsReason) {
    install(database({source_program("a", "kernel void a() {}")}));
    // A file where the cache directory should be: neither directory can be made, nor the cache.
    write_file(program_data_ / "ZYVRA", {});
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: unable to create " + cache_text());
    const std::vector<std::string> refused = new_texts();
    EXPECT_EQ(count_matching(refused,
                             "cache directory: cannot create " + escaped(program_data_.string()) + "/ZYVRA/ZEL: .+"),
              1u);
    std::string reason;
    for (const std::string &text : refused) {
        const std::string lead = "build: cannot create " + cache_text() + ".";
        if (text.rfind(lead, 0) == 0) reason = text.substr(text.rfind(": ") + 2);
    }
#if defined(_WIN32)
    EXPECT_FALSE(reason.empty() || reason == "no reason given") << reason;
#else
    EXPECT_EQ(reason, std::strerror(ENOTDIR));
#endif
}

#if !defined(_WIN32)
// A write the system refuses midway: the file size limit, as a full disk refuses one.
TEST_F(Trace, AWriteTheSystemRefusesGivesItsReason) {
    install(database({source_program("big", "kernel void big() {}\n//" + std::string(300000, 'x') + "\n")}));
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 100000;  // the trace stays far below it, the cache does not
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    zelsdk_handle *handle = open();
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(message(), "ERROR: unable to write " + cache_text());
    EXPECT_EQ(count_matching(new_texts(), "build: cannot write the new cache of " + escaped(cache_text()) + ": " +
                                                  escaped(std::strerror(EFBIG))),
              1u);
}
#endif

// Where the setting sends the trace: standard error for "1" and "stderr", nowhere when it is
// unset, empty, or names a file that cannot be opened.
struct Destination {
    const char *name;
    const char *setting;  // null: unset; "{missing}": a file in a directory that does not exist;
                          // "{fifo}": a FIFO that no one reads
    bool to_standard_error;
};

class TraceDestination : public RoadTest, public ::testing::WithParamInterface<Destination> {
protected:
    void SetUp() override {
        missing_directory_ = scratch_path("missing");
        std::string setting = GetParam().setting != nullptr ? GetParam().setting : "";
        if (setting == "{missing}") setting = (missing_directory_ / "trace.txt").string();
#if !defined(_WIN32)
        if (setting == "{fifo}") {
            fifo_ = scratch_path("fifo");
            ASSERT_EQ(mkfifo(fifo_.string().c_str(), 0666), 0);
            setting = fifo_.string();
        }
#endif
        set_variable("ZELSDK_TRACE", GetParam().setting != nullptr ? setting.c_str() : nullptr);
        RoadTest::SetUp();
    }

    void TearDown() override {
        RoadTest::TearDown();
        if (!fifo_.empty()) fs::remove(fifo_);
    }

    fs::path missing_directory_;
    fs::path fifo_;
};

TEST_P(TraceDestination, IsStandardErrorOrNothing) {
    install(database({source_program("a", "kernel void a() {}")}));
    ::testing::internal::CaptureStderr();
    zelsdk_handle *handle = open();
    const std::string written = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
    EXPECT_EQ(message(), "0");
    EXPECT_FALSE(fs::exists(missing_directory_));
    if (GetParam().to_standard_error) {
        EXPECT_NE(written.find("] open: done in "), std::string::npos) << written;
    } else {
        EXPECT_EQ(written, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, TraceDestination,
                         ::testing::Values(Destination{"unset", nullptr, false}, Destination{"empty", "", false},
                                           Destination{"one", "1", true}, Destination{"stderr", "stderr", true},
                                           Destination{"unopenable", "{missing}", false}),
                         [](const ::testing::TestParamInfo<Destination> &instance) {
                             return std::string(instance.param.name);
                         });

#if !defined(_WIN32)
// A FIFO no one reads leaves the trace off without delaying the open.
INSTANTIATE_TEST_SUITE_P(PosixSettings, TraceDestination, ::testing::Values(Destination{"fifo", "{fifo}", false}),
                         [](const ::testing::TestParamInfo<Destination> &instance) {
                             return std::string(instance.param.name);
                         });
#endif

// Runs the trace driver over `root`, writing `output`; its exit status, or -1.
int run_driver(const fs::path &root, const fs::path &output) {
    const std::string program = (own_directory() / ZEL_TRACE_DRIVER).string();
    const std::string root_text = root.string();
    const std::string output_text = output.string();
#if defined(_WIN32)
    const std::string quoted[] = {"\"" + program + "\"", "\"" + root_text + "\"", "\"" + output_text + "\""};
    const char *arguments[] = {quoted[0].c_str(), quoted[1].c_str(), quoted[2].c_str(), nullptr};
    return static_cast<int>(_spawnv(_P_WAIT, program.c_str(), arguments));
#else
    char *arguments[] = {const_cast<char *>(program.c_str()), const_cast<char *>(root_text.c_str()),
                         const_cast<char *>(output_text.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
#endif
}

std::vector<std::string> file_lines(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return lines_of(std::string{std::istreambuf_iterator<char>(in), {}});
}

// The trace on asks the runtime three things of its own: a failed program's build log, each
// platform's vendor in the filter, and the shared context's device by name. With the trace off,
// the same run makes every other call, and only those, with the same messages.
TEST(TraceOff, ChangesNoCallAndNoMessage) {
    const fs::path root = scratch_path("trace_runs");
    const fs::path trace_file = root / "trace.txt";
    // Both runs in one directory, the paths in their messages alike.
    const fs::path run = root / "run";
    fs::create_directories(run);
    set_variable("ZELSDK_TRACE", nullptr);
    ASSERT_EQ(run_driver(run, root / "off.txt"), 0);
    fs::remove_all(run);
    set_variable("ZELSDK_TRACE", trace_file.string().c_str());
    ASSERT_EQ(run_driver(run, root / "on.txt"), 0);
    set_variable("ZELSDK_TRACE", nullptr);
    const std::vector<std::string> off = file_lines(root / "off.txt");
    const std::vector<std::string> on = file_lines(root / "on.txt");

    const std::regex asked_by_the_trace(
            "clGetProgramBuildInfo\\(.*|clGetPlatformInfo\\(platform[0-9]+, "
            "CL_PLATFORM_VENDOR, 256, .*|clGetDeviceInfo\\(device[0-9]+, CL_DEVICE_NAME, "
            "256, .*");
    std::vector<std::string> on_without_the_trace;
    std::set<std::string> asked;
    for (const std::string &line : on) {
        if (std::regex_match(line, asked_by_the_trace)) {
            asked.insert(line.substr(0, line.find('(')));
        } else {
            on_without_the_trace.push_back(line);
        }
    }
    EXPECT_EQ(asked, (std::set<std::string>{"clGetDeviceInfo", "clGetPlatformInfo", "clGetProgramBuildInfo"}));
    EXPECT_EQ(on_without_the_trace, off);
    EXPECT_EQ(std::count_if(off.begin(), off.end(),
                            [](const std::string &line) { return line.rfind("message ", 0) == 0; }),
              5);
    EXPECT_NE(std::find(off.begin(), off.end(), "message $CHECK$$WAIT$$FRESH$: ERROR: clBuildProgram() => -11"),
              off.end());
    const std::vector<std::string> traced = file_lines(trace_file);
    EXPECT_NE(std::find_if(traced.begin(), traced.end(),
                           [](const std::string &line) {
                               return line.find("] build log: line 2: error: #error broken") != std::string::npos;
                           }),
              traced.end());
    fs::remove_all(root);
}

}  // namespace
}  // namespace zel::test
