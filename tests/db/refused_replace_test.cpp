// A cache whose name refuses the build's file: another process holds it without sharing its
// deletion (Windows), or a sticky directory keeps another user's cache (POSIX). The open still
// gets a program built from the newer install database, the cache is left as it was for a later
// open, and the file this open built is gone once it is closed.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "db/pause_clock.h"
#include "road_fixture.h"

namespace zel::test {
namespace {

constexpr char kOlder[] = "kernel void a() { /* older */ }";
constexpr char kNewer[] = "kernel void a() { /* newer */ }";

class RefusedReplace : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        install(with_text(kOlder, 0x01000203));
        open_and_close();
        outdated_ = read_file(cache_path());
        install(with_text(kNewer, 0x01000204));
    }
    void TearDown() override {
        g_pause_clock = kSystemPauseClock;
        RoadTest::TearDown();
    }

    writer::Database with_text(const char *text, std::uint32_t version) const {
        writer::Database contents = database({source_program("a", text)});
        contents.version = version;
        return contents;
    }

    // What an open hands out for "a": empty when the open or the retrieval fails.
    std::string served_text(const char *options = "") {
        zelsdk_handle *handle = open(options);
        if (handle == nullptr) return "open failed: " + message();
        cl_program program = zelsdk_get_program(handle, "a", &params_);
        const std::string text = program != nullptr ? program_text(program) : "no program";
        if (program != nullptr) clReleaseProgram(program);
        zelsdk_close(handle);
        return text;
    }

    // Files beside the cache other than the cache itself: what a build left.
    std::vector<std::string> left_beside() const {
        std::vector<std::string> names;
        for (const auto &item : fs::directory_iterator(cache_path().parent_path())) {
            if (item.path() != cache_path()) names.push_back(item.path().filename().string());
        }
        return names;
    }

    std::vector<std::uint8_t> outdated_;
};

// A holder that opened the cache as the C runtime opens a file: on Windows it shares no deletion,
// so the rename over it is refused and the open builds its own; on POSIX it refuses nothing.
TEST_F(RefusedReplace, AHolderOfTheCacheByPlainFopenCostsAnOpenNothingButABuild) {
    std::FILE *holder = std::fopen(cache_text().c_str(), "rb");
    ASSERT_NE(holder, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        stub_cl_clear_log();
        EXPECT_EQ(served_text(), kNewer);
#if defined(_WIN32)
        EXPECT_EQ(cache_builds(), 1u) << "each open builds while the holder lives";
        EXPECT_EQ(read_file(cache_path()), outdated_);
#else
        EXPECT_EQ(cache_builds(), round == 0 ? 1u : 0u);
#endif
        EXPECT_EQ(left_beside(), std::vector<std::string>{});
    }
    std::fclose(holder);
    stub_cl_clear_log();
    EXPECT_EQ(served_text(), kNewer);
    EXPECT_EQ(served_text("$CHECK$"), kNewer);
    EXPECT_NE(read_file(cache_path()), outdated_);
    EXPECT_LE(cache_builds(), 1u);
}

// Two opens at once while such a holder lives, with "$WAIT$": each gets the newer program, from
// the other's cache (POSIX) or from a file of its own once the other shows no work (Windows).
TEST_F(RefusedReplace, TwoOpenersAtOnceBesideAHolderByPlainFopenBothGetTheNewerProgram) {
    std::FILE *holder = std::fopen(cache_text().c_str(), "rb");
    ASSERT_NE(holder, nullptr);
    stub_cl_set_delay("clBuildProgram", 200);
    std::string served[2];
    std::thread openers[2];
    for (int i = 0; i < 2; ++i) {
        openers[i] = std::thread([this, &served, i] {
            char text[512] = "";
            zelsdk_params params{};
            params.options = "$WAIT$";
            params.message = text;
            zelsdk_handle *handle = zelsdk_open("demo", context_, &params);
            if (handle == nullptr) {
                served[i] = std::string("open failed: ") + text;
                return;
            }
            cl_program program = zelsdk_get_program(handle, "a", &params);
            served[i] = program != nullptr ? program_text(program) : "no program";
            if (program != nullptr) clReleaseProgram(program);
            zelsdk_close(handle);
        });
    }
    for (std::thread &opener : openers) opener.join();
    stub_cl_set_delay("clBuildProgram", 0);
    EXPECT_EQ(served[0], kNewer);
    EXPECT_EQ(served[1], kNewer);
#if defined(_WIN32)
    EXPECT_EQ(read_file(cache_path()), outdated_);
#endif
    EXPECT_EQ(left_beside(), std::vector<std::string>{});
    std::fclose(holder);
}

#if !defined(_WIN32)
// Two users' opens at once in a sticky directory that holds root's outdated cache: neither may
// replace it, both get the newer program from a file of their own, and neither leaves a file.
TEST_F(RefusedReplace, TwoOpenersOfAnotherUsersCacheInAStickyDirectoryEachBuildTheirOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to open as another user";
    ASSERT_EQ(chmod(cache_path().parent_path().c_str(), 01777), 0);
    ASSERT_EQ(chmod(cache_path().c_str(), 0644), 0);
    // The second opener finds the lock held and no work at the name: its grace passes at once.
    g_pause_clock = {[] {
                         static std::int64_t now = 0;
                         return now += 1000;
                     },
                     [](std::uint32_t) {}};
    // Builds slow enough that the two overlap.
    stub_cl_set_delay("clBuildProgram", 300);
    constexpr uid_t kNobody = 65534;
    std::vector<pid_t> openers;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const bool dropped = setgid(kNobody) == 0 && setuid(kNobody) == 0;
            _exit(!dropped ? 3 : served_text() == kNewer ? 0 : 1);
        }
        openers.push_back(pid);
    }
    for (const pid_t pid : openers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "opener's exit " << status;
    }
    EXPECT_EQ(read_file(cache_path()), outdated_);
    EXPECT_EQ(left_beside(), std::vector<std::string>{});

    // Root may replace it: the next open rebuilds the cache in place.
    stub_cl_set_delay("clBuildProgram", 0);
    g_pause_clock = kSystemPauseClock;
    EXPECT_EQ(served_text(), kNewer);
    EXPECT_NE(read_file(cache_path()), outdated_);
}
#endif

}  // namespace
}  // namespace zel::test
