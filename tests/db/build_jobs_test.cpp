// A build that compiles several entries at once ("$JOBS="): the progress, the messages and the
// cache of a build one entry after another, whatever order the compiles end in; and which
// values of the token ask for it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "db/build_jobs.h"
#include "db/jobs_gauge.h"
#include "road_fixture.h"

namespace zel::test {
namespace {

class ParallelBuild : public RoadTest {
protected:
    // The stand-in started over, so that its labels count from 0 again.
    void restart_stand_in() {
        stub_cl_reset();
        platform_ = stub::add_maker_platform();
        gpu_ = stub::add_maker_gpu(platform_, kGpuName);
        contexts_.clear();
        context_ = make_context({gpu_});
    }
};

// The progress and message each time the build writes into the cache: only the build's own
// thread writes, each binary after its entry's progress.
struct WriteLog {
    static inline zelsdk_params *params = nullptr;
    static inline std::vector<std::string> seen;
    static std::size_t write(const void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
        const std::string now = std::to_string(params->progress) + "/" + params->message;
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        return io::kDefaultOperations.write(buffer, size, count, file);
    }
};

// The cache with the two fields that differ from build to build zeroed: the checksum and the
// install time it covers.
std::vector<std::uint8_t> without_install_time(std::vector<std::uint8_t> cache) {
    if (cache.size() < 128) return cache;
    auto header = record_at<zelsdk_header>(cache, 0);
    if (header.entry_count == 0 || header.info_offset + sizeof(zelsdk_info_block) > cache.size()) return cache;
    auto info = record_at<zelsdk_info_block>(cache, header.info_offset);
    EXPECT_NE(info.install_time, 0);
    info.install_time = 0;
    put_record(cache, header.info_offset, info);
    header.checksum = 0;
    put_record(cache, 0, header);
    return cache;
}

// Texts of the programs the stand-in was asked to make, in the order the calls returned.
std::vector<std::string> created_texts() {
    std::vector<std::string> texts;
    for (const std::string &line : stub::calls_of(stub::cl_log(), "clCreateProgramWithSource")) {
        const std::size_t start = line.find("[\"") + 2;
        texts.push_back(line.substr(start, line.find("\"]") - start));
    }
    return texts;
}

// Every N compiles the same: the values the caller sees rise in table order, one failure is told
// (that of the first entry in table order that fails), and a cache that is made equals the one
// a build one entry after another makes, but for its install time.
TEST_F(ParallelBuild, ProgressMessagesAndTheCacheAreThoseOfOneEntryAfterAnother) {
    struct Case {
        const char *what;
        std::vector<writer::Program> programs;
        std::vector<std::string> progress_at_writes;
        const char *message;    // after the open
        std::int32_t progress;  // after the open
        bool opens;
        std::function<void(std::vector<std::uint8_t> &)> damage;  // of the install image
    };
    const std::string slow = "stub-build-ms=300 ";
    std::vector<writer::Program> many;
    many.push_back(source_program("p0", slow + "kernel void p0() {}"));
    many.push_back(source_program("p1", "#error p1 does not build"));
    // The rest take long enough that the failure is known before a thread is free for more.
    for (int i = 2; i < 10; ++i) {
        many.push_back(source_program("p" + std::to_string(i), "stub-build-ms=100 kernel void p() {}"));
    }
    const Case cases[] = {
            {"every entry built but one of another class, the first one slowest",
             {source_program("a", slow + "kernel void a() {}"), source_program("b", "kernel void b() {}"),
              source_program("c", "kernel void c() {}", 2), binary_program("d", "kernel void d() {}"),
              source_program("e", "kernel void e() {}", 0, true)},
             {"-1/", "0/0", "20/20", "60/60", "80/80"},
             "80",
             80,
             true,
             nullptr},
            {"a later entry fails while the first one still builds",
             many,
             {"-1/", "0/0"},
             "ERROR: clBuildProgram() => -11",
             10,
             false,
             nullptr},
            {"the first entry fails after a later one did",
             {source_program("a", slow + "#error a"), binary_program("b", "kernel void b() {}"),
              source_program("c", "kernel void c() {}")},
             {"-1/"},
             "ERROR: clBuildProgram() => -11",
             0,
             false,
             nullptr},
            {"a blob that does not read, behind a slow entry",
             {source_program("a", slow + "kernel void a() {}"), source_program("b", "kernel void b() {}"),
              source_program("c", "kernel void c() {}")},
             {"-1/", "0/0", "33/33"},
             "ERROR: fread(4000) failed",
             66,
             false,
             [](std::vector<std::uint8_t> &image) {
                 zelsdk_entry last = entry_at(image, 2);
                 last.size = 4000;
                 put_entry(image, 2, last);
             }},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> image = encode(database(c.programs));
        if (c.damage) c.damage(image);
        install(image);
        std::vector<std::uint8_t> one_after_another;
        for (const char *options : {"", "$JOBS=2$", "$JOBS=8$", "$JOBS=0$"}) {
            SCOPED_TRACE(std::string(c.what) + ", options \"" + options + "\"");
            fs::remove_all(program_data_ / "ZYVRA");
            stub_cl_clear_log();
            WriteLog::params = &params_;
            WriteLog::seen.clear();
            params_.progress = -1;
            io::g_operations.write = WriteLog::write;
            zelsdk_handle *handle = open(options);
            io::g_operations = io::kDefaultOperations;
            EXPECT_EQ(handle != nullptr, c.opens);
            zelsdk_close(handle);
            EXPECT_EQ(WriteLog::seen, c.progress_at_writes);
            EXPECT_EQ(message(), c.message);
            EXPECT_EQ(params_.progress, c.progress);
            EXPECT_EQ(stub_cl_live_programs(), 0u);
            const std::vector<std::uint8_t> cache = without_install_time(read_file(cache_path()));
            if (options[0] == '\0') {
                one_after_another = cache;
            } else if (c.opens) {
                EXPECT_EQ(cache, one_after_another);
            }
            // Nothing starts once a failure is known, also of the entries that already wait in
            // the ring: with two at once, not the third entry (the failure came first); with
            // more, none beyond the ones that started at once.
            const std::vector<std::string> created = created_texts();
            const std::size_t at_once = options[0] == '\0' ? 1 : std::strtoul(options + 6, nullptr, 10);
            if (!c.opens) {
                EXPECT_LE(created.size(), std::max<std::size_t>(at_once, 2));
            }
        }
    }
}

// Writes into the cache made before the build seeks to the second entry's blob: the placeholder
// header and the table when the first entry still compiles as the second is read, and the
// first binary too when one entry is built after another.
struct OrderLog {
    static inline int seeks = 0;
    static inline int writes = 0;
    static inline int writes_before_second_blob = -1;
    static int seek(std::FILE *file, long offset, int origin) {
        if (++seeks == 2) writes_before_second_blob = writes;
        return io::kDefaultOperations.seek(file, offset, origin);
    }
    static std::size_t write(const void *buffer, std::size_t size, std::size_t count, std::FILE *file) {
        ++writes;
        return io::kDefaultOperations.write(buffer, size, count, file);
    }
    static void arm() {
        seeks = writes = 0;
        writes_before_second_blob = -1;
        io::g_operations.seek = seek;
        io::g_operations.write = write;
    }
};

// Decimal digits and the closing "$" ask for compiles at once; anything else means one after
// another, with the very calls of a build without the token. The token changes nothing of the
// tokens around it, whose values end at its "$".
TEST_F(ParallelBuild, OnlyDigitsAndTheClosingDollarAskForCompilesAtOnce) {
    const fs::path elsewhere = root_ / "elsewhere";
    const std::vector<std::uint8_t> image =
            encode(database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}"),
                             binary_program("c", "kernel void c() {}")}));
    install(image);
    install(image, elsewhere / "demo.zel");
    const bool cores = std::thread::hardware_concurrency() > 1;
    const std::string dir = "$INSTALLDIR=" + text(elsewhere) + "$";
    struct Case {
        std::string options;
        bool at_once;
    };
    const Case cases[] = {
            {"$JOBS=1$", false},
            {"$JOBS=x$", false},
            {"$JOBS=4", false},
            {"$JOBS=$", false},
            {"$JOBS=-2$", false},
            {"$JOBS=+2$", false},
            {"$JOBS= 2$", false},
            {"$JOBS=2x$", false},
            {"$jobs=2$", false},
            {"$JOBS=2$", true},
            {"$JOBS=0$", cores},
            {"$JOBS=123456789012345678901234567890$", true},
            {"$CHECK$$JOBS=3$$DEVICE=Pyxis$", true},
            {dir + "JOBS=2$", true},
            {"$DEVICE=#0$JOBS=2$" + dir, true},
    };
    fs::remove_all(program_data_ / "ZYVRA");
    restart_stand_in();
    OrderLog::arm();
    open_and_close();
    io::g_operations = io::kDefaultOperations;
    const std::vector<std::string> one_after_another = stub::cl_log();
    ASSERT_EQ(OrderLog::writes_before_second_blob, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove_all(program_data_ / "ZYVRA");
        restart_stand_in();
        OrderLog::arm();
        zelsdk_handle *handle = open(c.options.c_str());
        io::g_operations = io::kDefaultOperations;
        ASSERT_NE(handle, nullptr) << message();
        zelsdk_close(handle);
        EXPECT_EQ(OrderLog::writes_before_second_blob, c.at_once ? 2 : 3);
        if (!c.at_once) {
            EXPECT_EQ(stub::cl_log(), one_after_another);
        }
        EXPECT_TRUE(fs::exists(cache_path()));
    }
    // The "$INSTALLDIR=" value ended at the token's "$": the database there was opened, not the
    // default.
    fs::remove(install_path());
    fs::remove_all(program_data_ / "ZYVRA");
    zelsdk_handle *handle = open((dir + "JOBS=2$").c_str());
    EXPECT_NE(handle, nullptr) << message();
    zelsdk_close(handle);
}

// A source whose compiles take a while, in parallel or one at a time, counting how many were
// at work at once.
struct SlowSource {
    static inline bool one_at_a_time = false;
    static inline std::mutex compiler;
    static inline std::atomic<unsigned> at_work{0};
    static inline std::atomic<unsigned> calls{0};
    static inline std::atomic<unsigned> most{0};        // at work at once
    static inline std::atomic<unsigned> most_later{0};  // the same after the first two compiles
    static void raise(std::atomic<unsigned> &to, unsigned now) {
        for (unsigned seen = to; seen < now && !to.compare_exchange_weak(seen, now);) {}
    }
    static bool compile(void *, unsigned, Compile &job) {
        const unsigned now = ++at_work;
        raise(most, now);
        if (calls++ >= 2) raise(most_later, now);
        {
            std::unique_lock<std::mutex> lock(compiler, std::defer_lock);
            if (one_at_a_time) lock.lock();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        --at_work;
        return compile_entry(job);
    }
};

// "$JOBS=0$" starts with two compiles at once and adds more only when two overlapped: with a
// compiler that runs one at a time it has two at work in its first round only; the build is
// that of one entry after another either way.
TEST_F(ParallelBuild, AsManyAsPayGrowFromTwoOnlyWhenCompilesOverlap) {
    if (build_jobs_for(0) < 4) GTEST_SKIP() << "fewer than four hardware threads";
    std::vector<writer::Program> programs;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "k" + std::to_string(i);
        programs.push_back(source_program(name, "kernel void " + name + "() {}"));
    }
    install(encode(database(programs)));
    open_and_close();
    const std::vector<std::uint8_t> one_after_another = without_install_time(read_file(cache_path()));
    static constexpr BinarySource kSlow{nullptr, SlowSource::compile};
    set_binary_source(&kSlow);
    for (const bool one_at_a_time : {false, true}) {
        SCOPED_TRACE(one_at_a_time ? "one at a time" : "in parallel");
        SlowSource::one_at_a_time = one_at_a_time;
        SlowSource::most = SlowSource::most_later = SlowSource::calls = 0;
        fs::remove_all(program_data_ / "ZYVRA");
        open_and_close("$JOBS=0$");
        EXPECT_EQ(SlowSource::most, one_at_a_time ? 2u : 4u);
        EXPECT_EQ(SlowSource::most_later, one_at_a_time ? 1u : 4u);
        EXPECT_EQ(without_install_time(read_file(cache_path())), one_after_another);
    }
    set_binary_source(nullptr);
}

TEST(BuildJobs, AreTheValueOrTheHardwareThreadsHeldToTheLimit) {
    const unsigned hardware = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBuildJobs);
    const std::pair<std::uint64_t, unsigned> cases[] = {
            {0, hardware}, {1, 1}, {2, 2}, {kMaxBuildJobs, kMaxBuildJobs}, {kMaxBuildJobs + 1, kMaxBuildJobs},
    };
    for (const auto &[value, jobs] : cases) EXPECT_EQ(build_jobs_for(value), jobs) << value;
}

// The compiles at once double after a round whose compile times fill at least 0.9 of the wall
// time at that many, up to the cap; a first round of two that did not overlap goes on one at a
// time, a later round that did not keeps its count.
TEST(BuildJobs, DoubleOnlyAfterARoundThatOverlapped) {
    struct Case {
        unsigned jobs, cap;
        double compile_seconds, wall_seconds;
        unsigned after;
    };
    const Case cases[] = {
            {2, 16, 2.0, 1.0, 4},   // two in parallel
            {2, 16, 1.5, 1.0, 1},   // two one after the other: the second waited for the first
            {2, 16, 4.7, 2.9, 1},   // the second overlapped only part of the first
            {2, 16, 1.8, 1.0, 4},   // at the threshold
            {4, 16, 3.5, 1.0, 4},   // below it
            {8, 15, 7.9, 1.0, 15},  // held to the cap
            {2, 16, 0.0, 0.0, 4},   // too quick to time: nothing says they do not overlap
    };
    for (const Case &c : cases) {
        const JobsGauge gauge = start_gauge(c.jobs, c.cap, true);
        EXPECT_TRUE(gauge.probing);
        EXPECT_EQ(jobs_after_round(gauge, c.compile_seconds, c.wall_seconds), c.after) << c.compile_seconds;
    }
    EXPECT_FALSE(start_gauge(2, 2, true).probing);
    EXPECT_FALSE(start_gauge(2, 16, false).probing);
}

}  // namespace
}  // namespace zel::test
