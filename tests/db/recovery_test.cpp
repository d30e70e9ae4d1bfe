// The builder lock and the opt-in recoveries: "$WAIT$" waits for a live builder and rebuilds
// what no one is building, "$FRESH$" rebuilds a cache that no longer matches its driver or its
// install database.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include "db/builder_lock.h"
#include "db/cache_rules.h"
#include "db/pause_clock.h"
#include "road_fixture.h"

namespace zel::test {
namespace {

// A clock for the open's pauses that moves only when the open pauses, by as much as it asks, and
// lets another builder act at each pause: a wait of kRebuildAge seconds runs in a moment.
struct TestClock {
    static inline std::int64_t now_ms = 0;
    static inline std::function<void()> at_pause;

    static std::int64_t milliseconds() { return now_ms; }
    static void sleep(std::uint32_t milliseconds) {
        now_ms += milliseconds;
        if (at_pause) at_pause();
    }
    static void install(std::function<void()> action) {
        now_ms = 0;
        at_pause = std::move(action);
        g_pause_clock = {milliseconds, sleep};
    }
    static void remove() {
        g_pause_clock = kSystemPauseClock;
        at_pause = nullptr;
    }
};

// The placeholder a builder publishes first: the cache's header with no entries.
std::vector<std::uint8_t> placeholder_of(const std::vector<std::uint8_t> &cache) {
    auto header = record_at<zelsdk_header>(cache, 0);
    header.entry_count = 0;
    std::vector<std::uint8_t> placeholder(sizeof header);
    put_record(placeholder, 0, header);
    return placeholder;
}

class Recovery : public RoadTest {
protected:
    void SetUp() override {
        RoadTest::SetUp();
        install(database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")}));
    }
    void TearDown() override {
        TestClock::remove();
        let_go_of_builder_lock();  // Windows deletes no file held open
        RoadTest::TearDown();
    }

    // Takes the cache's builder lock as another builder would (a second lock of one file
    // excludes the library's own, in this process as in any other).
    platform::LockAttempt hold_builder_lock() {
        fs::create_directories(cache_path().parent_path());
        other_builder_.emplace();
        return other_builder_->take(cache_text().c_str());
    }
    void let_go_of_builder_lock() { other_builder_.reset(); }

    std::string wait_message(const std::string &amount) const {
        return "ERROR: upgrade may be in progress for " + cache_text() + " (please wait for " + amount + ")";
    }
    // The wait message whatever the amount: a long wait lets the placeholder age a second or so.
    bool is_wait_message(const std::string &text) const {
        return text.rfind("ERROR: upgrade may be in progress for " + cache_text() + " (please wait for ", 0) == 0;
    }

    // Opens with `options`, expects a usable handle and fetches both programs through it. A
    // rebuild leaves its progress text as the message, as any rebuild does.
    void expect_usable(const char *options) {
        zelsdk_handle *handle = open(options);
        ASSERT_NE(handle, nullptr) << options << ": " << message();
        for (const char *name : {"a", "b"}) {
            cl_program program = zelsdk_get_program(handle, name, &params_);
            EXPECT_NE(program, nullptr) << name << ": " << params_.status;
            if (program != nullptr) clReleaseProgram(program);
        }
        zelsdk_close(handle);
    }

    // Leaves the placeholder of a build that did not finish, as a failed or killed builder does.
    void leave_unfinished_cache() {
        fs::remove(cache_path());
        stub_cl_fail("clBuildProgram", CL_BUILD_PROGRAM_FAILURE, 1);
        EXPECT_EQ(open(), nullptr);
        EXPECT_EQ(message(), "ERROR: clBuildProgram() => -11");
        stub_cl_fail("clBuildProgram", 0, 0);
        ASSERT_TRUE(fs::exists(cache_path()));
    }

    std::optional<BuilderLock> other_builder_;
};

// A valid outdated cache is no build's work, however young: a holder of the lock gets the grace
// to publish its placeholder. One that does is reported (or waited for with "$WAIT$"), and
// nothing of its file is touched; one that does not is ignored, and the cache rebuilt.
TEST_F(Recovery, AHolderOfTheLockCountsOnlyOnceItsPlaceholderShows) {
    const writer::Database older =
            database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")});
    writer::Database newer = older;
    newer.version += 1;
    struct Case {
        const char *options;
        bool publishes;  // at the open's first pause
    };
    const Case cases[] = {{"", true}, {"$WAIT$", true}, {"", false}, {"$WAIT$", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.options) + (c.publishes ? ", the holder publishes" : ", the holder shows nothing"));
        let_go_of_builder_lock();
        install(older);
        fs::remove(cache_path());
        open_and_close();
        const std::vector<std::uint8_t> placeholder = placeholder_of(read_file(cache_path()));
        install(newer);
        ASSERT_EQ(hold_builder_lock(), platform::LockAttempt::acquired);
        TestClock::install([&] {
            if (c.publishes && read_file(cache_path()) != placeholder) write_file(cache_path(), placeholder);
        });
        stub_cl_clear_log();
        if (c.publishes) {
            EXPECT_EQ(open(c.options), nullptr);
            EXPECT_TRUE(is_wait_message(message())) << message();
            EXPECT_EQ(read_file(cache_path()), placeholder);
            EXPECT_EQ(cache_builds(), 0u);
            // Reported at the first look that shows the work, or waited for as long as the rule allows.
            EXPECT_EQ(TestClock::now_ms, *c.options == '\0' ? 10 : kLongestWaitMs);
        } else {
            expect_usable(c.options);
            EXPECT_EQ(cache_builds(), 2u);
            EXPECT_GE(TestClock::now_ms, kPublishGraceMs);
            EXPECT_LT(TestClock::now_ms, kPublishGraceMs + 250);
        }
        TestClock::remove();
    }
}

TEST_F(Recovery, WaitBlocksOnALiveBuilderAndThenUsesWhatItBuilt) {
    open_and_close();
    const std::vector<std::uint8_t> built = read_file(cache_path());
    fs::remove(cache_path());

    ASSERT_EQ(hold_builder_lock(), platform::LockAttempt::acquired);
    std::atomic<bool> published{false};
    std::thread builder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write_file(cache_path(), built);
        published = true;
        let_go_of_builder_lock();
    });
    stub_cl_clear_log();
    zelsdk_handle *handle = open("$WAIT$");
    builder.join();
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_TRUE(published) << "the open came back before the builder let go";
    EXPECT_EQ(message(), "");
    EXPECT_EQ(cache_builds(), 0u) << "the waiting open built the cache itself";
    zelsdk_close(handle);
}

TEST_F(Recovery, AnUnfinishedCacheNoOneBuildsIsRebuiltAtOnceOnlyWithWait) {
    leave_unfinished_cache();
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), wait_message("15 min"));

    stub_cl_clear_log();
    expect_usable("$WAIT$");
    EXPECT_EQ(cache_builds(), 2u);
    expect_usable(nullptr);

    // A build that fails again reports its own failure, not a wait.
    leave_unfinished_cache();
    stub_cl_fail("clBuildProgram", CL_BUILD_PROGRAM_FAILURE, 2);
    EXPECT_EQ(open("$WAIT$"), nullptr);
    EXPECT_EQ(message(), "ERROR: clBuildProgram() => -11");
}

TEST_F(Recovery, WaitWithAnUnfinishedCacheOfALiveBuilderWaitsForIt) {
    leave_unfinished_cache();
    open_and_close("$WAIT$");
    const std::vector<std::uint8_t> built = read_file(cache_path());
    leave_unfinished_cache();

    ASSERT_EQ(hold_builder_lock(), platform::LockAttempt::acquired);
    std::thread builder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        write_file(cache_path(), built);
        let_go_of_builder_lock();
    });
    stub_cl_clear_log();
    zelsdk_handle *handle = open("$WAIT$");
    builder.join();
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(cache_builds(), 0u);
    zelsdk_close(handle);
}

TEST_F(Recovery, ResyncWithWaitRebuildsAFreshCacheAtOnce) {
    open_and_close();
    EXPECT_EQ(open("$RESYNC$"), nullptr);
    EXPECT_EQ(message(), wait_message("15 min"));

    stub_cl_clear_log();
    expect_usable("$RESYNC$$WAIT$");
    EXPECT_EQ(cache_builds(), 2u);
}

TEST_F(Recovery, CheckWithWaitRebuildsADamagedCacheOnce) {
    open_and_close();
    std::vector<std::uint8_t> cache = read_file(cache_path());
    cache[cache.size() - 1] ^= 1;
    write_file(cache_path(), cache);
    stub_cl_clear_log();
    expect_usable("$CHECK$$WAIT$");
    EXPECT_EQ(cache_builds(), 2u);
    expect_usable("$CHECK$");

    // A short table: without "$WAIT$" the file is deleted and the failure reported, as always.
    cache = read_file(cache_path());
    cache.resize(128 + 8);
    write_file(cache_path(), cache);
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid " + cache_text());
    EXPECT_FALSE(fs::exists(cache_path()));

    // The rebuild is tried once: its failure is what the open reports.
    open_and_close();
    cache = read_file(cache_path());
    cache[cache.size() - 1] ^= 1;
    write_file(cache_path(), cache);
    stub_cl_fail("clBuildProgram", CL_BUILD_PROGRAM_FAILURE, 1);
    EXPECT_EQ(open("$CHECK$$WAIT$"), nullptr);
    EXPECT_EQ(message(), "ERROR: clBuildProgram() => -11");
}

// One budget per open: a holder of the lock that keeps a young placeholder and, near the end of
// the wait, swaps in a copy of the valid cache with one body byte changed, then publishes its
// placeholder again once the check has deleted the copy, gets no second wait.
TEST_F(Recovery, EveryPauseOfAnOpenCountsAgainstOneWait) {
    open_and_close();
    const std::vector<std::uint8_t> valid = read_file(cache_path());
    const std::vector<std::uint8_t> placeholder = placeholder_of(valid);
    std::vector<std::uint8_t> damaged = valid;
    damaged[damaged.size() - 300] ^= 1;
    constexpr std::int64_t kSwapAtMs = kLongestWaitMs - 20000;

    for (const char *options : {"$CHECK$$WAIT$", "$CHECK$$WAIT$$FRESH$$JOBS=0$"}) {
        SCOPED_TRACE(options);
        write_file(cache_path(), placeholder);
        ASSERT_EQ(hold_builder_lock(), platform::LockAttempt::acquired);
        bool swapped = false;
        int republished = 0;
        TestClock::install([&] {
            if (!swapped && TestClock::now_ms >= kSwapAtMs) {
                write_file(root_ / "swap.zel", damaged);
                fs::rename(root_ / "swap.zel", cache_path());
                swapped = true;
            } else if (swapped && !fs::exists(cache_path())) {
                write_file(cache_path(), placeholder);
                ++republished;
            }
        });
        stub_cl_clear_log();
        EXPECT_EQ(open(options), nullptr);
        EXPECT_TRUE(is_wait_message(message())) << message();
        EXPECT_TRUE(swapped);
        EXPECT_EQ(republished, 1) << "the damaged copy was not checked and deleted";
        EXPECT_EQ(TestClock::now_ms, kLongestWaitMs);
        EXPECT_EQ(cache_builds(), 0u);
        TestClock::remove();
        let_go_of_builder_lock();
    }
}

TEST_F(Recovery, FreshRebuildsOnlyWhatNoLongerMatchesItsDriverOrItsInstallDatabase) {
    open_and_close();
    struct Case {
        const char *what;
        std::function<void()> change;
        bool rebuilt;
    };
    const Case cases[] = {
            {"nothing changed", [] {}, false},
            {"driver updated",
             [this] { stub_cl_override_query("clGetDeviceInfo", gpu_, CL_DRIVER_VERSION, CL_SUCCESS, "31.0.101", 9); },
             true},
            {"the same driver again", [] {}, false},
            {"repacked with new build texts",
             [this] {
                 writer::Database repacked = database(
                         {source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")});
                 repacked.build_text2 = "nightly build 2";
                 install(repacked);
             },
             true},
            {"repacked at another time",
             [this] {
                 writer::Database repacked = database(
                         {source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")});
                 repacked.build_text2 = "nightly build 2";
                 repacked.build_time += 60;
                 install(repacked);
             },
             true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        stub_cl_clear_log();
        open_and_close();
        EXPECT_EQ(cache_builds(), 0u) << "without the token only the version counts";
        expect_usable("$FRESH$");
        EXPECT_EQ(cache_builds(), c.rebuilt ? 2u : 0u);
    }
}

TEST_F(Recovery, LongLivedHandleKeepsTheProgramsItsOpenFound) {
    open_and_close();
    zelsdk_handle *old_handle = open();
    ASSERT_NE(old_handle, nullptr) << message();

    writer::Database newer = database({source_program("a", "kernel void a() { /* new */ }"),
                                       source_program("b", "kernel void b() { /* new */ }")});
    newer.version += 1;
    install(newer);
    zelsdk_handle *new_handle = open();
    ASSERT_NE(new_handle, nullptr) << message();

    for (const auto &[handle, expected] :
         {std::pair{old_handle, "kernel void a() {}"}, std::pair{new_handle, "kernel void a() { /* new */ }"}}) {
        cl_program program = zelsdk_get_program(handle, "a", &params_);
        ASSERT_NE(program, nullptr) << params_.status;
        EXPECT_EQ(program_text(program).rfind(expected, 0), 0u) << program_text(program);
        clReleaseProgram(program);
    }
    zelsdk_close(old_handle);
    zelsdk_close(new_handle);
}

// An info block that ends early is compared as the build stored it: a "$FRESH$" build is fresh on
// the next open.
TEST_F(Recovery, FreshOnAShortInstallInfoBlockBuildsOnce) {
    std::vector<std::uint8_t> image = encode(database({source_program("a", "kernel void a() {}")}));
    const std::uint32_t info_offset = record_at<zelsdk_header>(image, 0).info_offset;
    auto info = record_at<zelsdk_info_block>(image, info_offset);
    info.block_size = 96;
    put_record(image, info_offset, info);
    image.resize(info_offset + 96);
    reseal(image);
    install(image);
    stub_cl_clear_log();
    open_and_close("$FRESH$");
    open_and_close("$FRESH$");
    EXPECT_EQ(cache_builds(), 1u);
}

// A damaged cache keeps the check's own message and is deleted, whoever holds the lock: only a
// file that replaced the checked one is left alone.
TEST_F(Recovery, ADamagedCacheIsReportedAndDeletedWhileTheLockIsHeldElsewhere) {
    open_and_close();
    std::vector<std::uint8_t> cache = read_file(cache_path());
    cache[cache.size() - 1] ^= 1;
    write_file(cache_path(), cache);
    ASSERT_EQ(hold_builder_lock(), platform::LockAttempt::acquired);
    EXPECT_EQ(open("$CHECK$"), nullptr);
    EXPECT_EQ(message(), "ERROR: invalid checksum in " + cache_text());
    EXPECT_FALSE(fs::exists(cache_path()));
}

// A directory at the cache's name (any user may make one there) is what no build can replace: the
// open fails as for a directory it may not create in, and the directory, what it holds and the
// cache directory are left as they were, nothing moved aside.
TEST_F(Recovery, ADirectoryAtTheCacheNameFailsTheBuildAndStays) {
    install(database({source_program("a", "kernel void a() {}")}));
    fs::create_directories(cache_path() / "inside");
    for (const char *options : {"", "$CHECK$$WAIT$"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(open(options), nullptr);
        EXPECT_EQ(message(), "ERROR: unable to create " + cache_text());
        EXPECT_TRUE(fs::is_directory(cache_path() / "inside"));
        EXPECT_EQ(std::distance(fs::directory_iterator(cache_path().parent_path()), fs::directory_iterator()), 1)
                << "something was left beside the cache";
    }
}

#if !defined(_WIN32)
// A link at the cache's name is never followed (no builder publishes one): whatever it leads to,
// the open builds at once as for a cache that does not open, the rename replaces the link, and
// its target is neither read as a cache nor written.
TEST_F(Recovery, ALinkAtTheCacheNameIsNeverFollowed) {
    open_and_close();
    const std::vector<std::uint8_t> current = read_file(cache_path());
    std::vector<std::uint8_t> damaged = current;
    damaged[damaged.size() - 1] ^= 1;
    const fs::path target = root_ / "linked.zel";
    const fs::path fifo = root_ / "linked.fifo";
    ASSERT_EQ(mkfifo(fifo.string().c_str(), 0666), 0);
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;  // written to the regular target; none: the FIFO
        bool newer_install;
        const char *options;
    };
    const Case cases[] = {
            {"current cache", current, false, ""},
            {"damaged cache, checked", damaged, false, "$CHECK$"},
            {"outdated cache", current, true, ""},
            {"FIFO without a writer", {}, false, ""},
            {"FIFO without a writer, checked", {}, false, "$CHECK$$WAIT$"},
            {"FIFO without a writer, resynchronised", {}, false, "$RESYNC$$WAIT$"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        install(database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")}));
        if (c.newer_install) {
            writer::Database newer =
                    database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")});
            newer.version += 1;
            install(newer);
        }
        const bool to_fifo = c.bytes.empty();
        if (!to_fifo) write_file(target, c.bytes);
        fs::remove(cache_path());
        fs::create_symlink(to_fifo ? fifo : target, cache_path());
        const unsigned builds = cache_builds();
        zelsdk_handle *handle = open(c.options);
        EXPECT_NE(handle, nullptr) << message();
        zelsdk_close(handle);
        EXPECT_GT(cache_builds(), builds) << "built at once";
        EXPECT_FALSE(fs::is_symlink(cache_path()));
        EXPECT_TRUE(checksum_matches(read_file(cache_path())));
        if (!to_fifo) {
            EXPECT_EQ(read_file(target), c.bytes) << "written through the link";
        }
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// A FIFO at the cache's name (any user may put one there) blocks no open: it reads as no cache,
// the age test, which counts regular files alone, does not apply, and a build replaces it.
TEST_F(Recovery, AFifoAtTheCacheNameBlocksNoOpen) {
    struct Case {
        const char *options;
        std::int64_t age;
    };
    const Case cases[] = {
            {"", 0},
            {"$CHECK$$WAIT$", 0},
            {"$RESYNC$$WAIT$", 0},
            {"", 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.options) + ", " + std::to_string(c.age) + " s old");
        fs::create_directories(cache_path().parent_path());
        fs::remove(cache_path());
        ASSERT_EQ(mkfifo(cache_text().c_str(), 0666), 0);
        if (c.age > 0) {
            ASSERT_TRUE(set_modification_time(cache_path(), std::time(nullptr) - c.age));
        }
        expect_usable(c.options);
        EXPECT_TRUE(fs::is_regular_file(cache_path()));
    }
}

// Makes directories take no new file, as on a read-only file system: by their mode for a user,
// by the immutable attribute for root (whom no mode stops). Undone when it goes.
class NoNewFiles {
public:
    explicit NoNewFiles(std::vector<fs::path> directories) : directories_(std::move(directories)) {
        for (const fs::path &directory : directories_) {
            if (!set(directory, true)) return;
            ++done_;
        }
    }
    ~NoNewFiles() {
        for (std::size_t i = done_; i-- > 0;) set(directories_[i], false);
    }
    bool all() const { return done_ == directories_.size(); }

private:
    static bool set(const fs::path &directory, bool on) {
        if (geteuid() != 0) return chmod(directory.c_str(), on ? 0555 : 0755) == 0;
#if defined(__linux__)
        const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (descriptor < 0) return false;
        int flags = 0;
        bool changed = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        changed = changed && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        close(descriptor);
        return changed;
#else
        return false;
#endif
    }

    std::vector<fs::path> directories_;
    std::size_t done_ = 0;
};

// An open that goes on to build where it may create no file (and so no lock file) says so; a
// young cache without "$WAIT$" is still reported as a build at work.
TEST_F(Recovery, AnOpenThatMustBuildWhereItCannotCreateSaysSo) {
    const std::string unable = "ERROR: unable to create " + cache_text();
    struct Case {
        const char *what;
        const char *options;
        bool unfinished;  // a young placeholder at the name, else the valid cache
        bool reported_as_wait;
    };
    const Case cases[] = {
            {"resync with wait", "$RESYNC$$WAIT$", false, false},
            {"wait on a placeholder", "$WAIT$", true, false},
            {"resync", "$RESYNC$", false, true},
            {"placeholder", "", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(cache_path());
        open_and_close();
        if (c.unfinished) write_file(cache_path(), placeholder_of(read_file(cache_path())));
        const fs::path vendor = cache_path().parent_path().parent_path();
        fs::remove_all(vendor / "ZEL.locks");
        std::optional<NoNewFiles> read_only(std::in_place, std::vector<fs::path>{cache_path().parent_path(), vendor});
        if (!read_only->all()) GTEST_SKIP() << "no way here to make a directory take no new file";
        stub_cl_clear_log();
        EXPECT_EQ(open(c.options), nullptr);
        EXPECT_EQ(message(), c.reported_as_wait ? wait_message("15 min") : unable);
        read_only.reset();
    }
}
#endif

}  // namespace
}  // namespace zel::test
