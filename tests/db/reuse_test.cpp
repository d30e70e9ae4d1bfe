// "$REUSE$": which entries an upgrade compiles again, against the key record beside the cache and
// the cache it replaces, and that the cache it leaves is the one a full build writes.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <regex>
#include <set>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "road_fixture.h"

namespace zel::test {
namespace {

// The programs of the database; each text names its entry in the stand-in's call log.
const char *const kTexts[] = {"kernel void k0(){}", "kernel void k1(){}", "kernel void k2(){}", "kernel void k3(){}",
                              "kernel void k4(){}"};
constexpr std::size_t kPrograms = 5;

// Offsets in a key record: its layout version, the size and checksum of its cache, a byte of
// entry 0's key.
constexpr std::size_t kLayoutAt = 8;
constexpr std::size_t kSizeAt = 16;
constexpr std::size_t kChecksumAt = 20;
constexpr std::size_t kFirstKeyAt = 40;

// Offset of install_time in the info block.
constexpr std::size_t kInstallTimeOffset = offsetof(zelsdk_info_block, install_time);

class Reuse : public RoadTest {
protected:
    // Entry 1 is a binary, entry 4 is for the other device type class and never built here.
    std::vector<writer::Program> programs_ = {source_program("p0", kTexts[0]), binary_program("p1", kTexts[1]),
                                              source_program("p2", kTexts[2]), source_program("p3", kTexts[3]),
                                              source_program("p4", kTexts[4], 2)};
    std::uint32_t version_ = 0x01000000;

    void install_programs() {
        writer::Database contents = database(programs_);
        contents.version = version_;
        install(contents);
    }
    // A new version of the database, which makes the next open rebuild its cache.
    void upgrade() {
        ++version_;
        install_programs();
    }

    fs::path record_path() const {
        return program_data_ / "ZYVRA" / "ZEL.locks" / (std::string("demo_") + kGpuName + ".zel.keys");
    }

    // Flips the low bit of the record's byte at `offset`.
    void change_record(std::size_t offset) const {
        std::vector<std::uint8_t> record = read_file(record_path());
        record[offset] ^= 1;
        write_file(record_path(), record);
    }

    // The entries whose programs the stand-in was asked to create since the log was cleared.
    static std::set<std::size_t> compiled() {
        std::set<std::size_t> entries;
        const std::vector<std::string> log = stub::cl_log();
        for (const std::string &line : log) {
            if (line.rfind("clCreateProgramWith", 0) != 0) continue;
            for (std::size_t i = 0; i < kPrograms; ++i) {
                if (line.find(std::string("k") + std::to_string(i) + "()") != std::string::npos) entries.insert(i);
            }
        }
        return entries;
    }

    // A cache with its install time and checksum set to zero, for comparing two builds.
    std::vector<std::uint8_t> cache_without_time() const {
        std::vector<std::uint8_t> cache = read_file(cache_path());
        auto header = record_at<zelsdk_header>(cache, 0);
        EXPECT_TRUE(checksum_matches(cache));
        std::memset(cache.data() + header.info_offset + kInstallTimeOffset, 0, sizeof(std::int64_t));
        header.checksum = 0;
        put_record(cache, 0, header);
        return cache;
    }

    // Builds the cache again without "$REUSE$", from nothing, and compares.
    void expect_full_build_equal(const std::vector<std::uint8_t> &built, const std::string &row) {
        fs::remove(cache_path());
        fs::remove(record_path());
        open_and_close();
        EXPECT_EQ(cache_without_time(), built) << row << ": the cache differs from a full build's";
        EXPECT_FALSE(fs::exists(record_path())) << "a build without \"$REUSE$\" wrote a key record";
    }
};

// A binary program of the stand-in whose text differs from the installed one.
std::vector<std::uint8_t> other_binary() { return stub_binary("kernel void k1(){ /* changed */ }"); }

TEST_F(Reuse, AnUpgradeCompilesOnlyWhatChangedAndLeavesTheFullBuildsCache) {
    struct Row {
        const char *name;
        const char *options;             // of the upgrade's open
        std::function<void()> change;    // after the first build, before the upgrade
        std::set<std::size_t> expected;  // entries compiled by the upgrade
    };
    const std::set<std::size_t> all = {0, 1, 2, 3};
    const auto truncate_record = [this] {
        std::vector<std::uint8_t> record = read_file(record_path());
        record.pop_back();
        write_file(record_path(), record);
    };
    const auto flip_record_key = [this] { change_record(kFirstKeyAt); };
    // An old cache whose header and record match but whose entry 2 no longer holds the binary
    // the record names: the cache is resealed, so only the binary's CRC-32 tells.
    const auto damage_binary_resealed = [this] {
        std::vector<std::uint8_t> cache = read_file(cache_path());
        const zelsdk_entry entry = entry_at(cache, 2);
        cache[entry.offset] ^= 0x20;
        std::vector<std::uint8_t> record = read_file(record_path());
        reseal(cache);
        auto header = record_at<zelsdk_header>(cache, 0);
        std::memcpy(record.data() + kChecksumAt, &header.checksum, sizeof header.checksum);
        // The record's own CRC-32 is over its entries, which are unchanged.
        write_file(cache_path(), cache);
        write_file(record_path(), record);
    };
    const Row rows[] = {
        {"nothing changed", "$REUSE$", [] {}, {}},
        {"with $JOBS=", "$REUSE$$JOBS=3$", [this] { programs_[2].bytes = bytes_of("kernel void k2(){ }"); }, {2}},
        {"a blob changed", "$REUSE$", [this] { programs_[1].bytes = other_binary(); }, {1}},
        {"flags changed (options)", "$REUSE$", [this] { programs_[2].no_alias = true; }, {2}},
        {"class changed", "$REUSE$", [this] { programs_[3].device_class = 1; }, {3}},
        {"entries moved", "$REUSE$", [this] { std::swap(programs_[0], programs_[3]); }, {}},
        {"driver changed", "$REUSE$",
         [this] {
             const char driver[] = "2.0.stand-in";
             stub_cl_override_query("clGetDeviceInfo", gpu_, CL_DRIVER_VERSION, CL_SUCCESS, driver, sizeof driver);
         },
         all},
        {"device version changed", "$REUSE$",
         [this] {
             const char version[] = "OpenCL 1.2 ZYVRA-APP";
             stub_cl_override_query("clGetDeviceInfo", gpu_, CL_DEVICE_VERSION, CL_SUCCESS, version, sizeof version);
         },
         all},
        {"platform changed", "$REUSE$",
         [this] {
             const char version[] = "OpenCL 1.2 ZYVRA-APP (stand-in)";
             stub_cl_override_query("clGetPlatformInfo", platform_, CL_PLATFORM_VERSION, CL_SUCCESS, version,
                                    sizeof version);
         },
         all},
        {"$RESYNC$", "$REUSE$$RESYNC$", [] {}, all},
        {"record missing", "$REUSE$", [this] { fs::remove(record_path()); }, all},
        {"record cut short", "$REUSE$", truncate_record, all},
        {"record damaged", "$REUSE$", flip_record_key, all},
        {"record of another cache", "$REUSE$", [this] { change_record(kChecksumAt); }, all},
        {"record of another size", "$REUSE$", [this] { change_record(kSizeAt); }, all},
        {"record of another layout", "$REUSE$", [this] { change_record(kLayoutAt); }, all},
        {"old cache invalid", "$REUSE$",
         [this] {
             std::vector<std::uint8_t> cache = read_file(cache_path());
             cache[offsetof(zelsdk_header, magic)] ^= 1;
             write_file(cache_path(), cache);
         },
         all},
        {"old cache fails its checksum", "$REUSE$",
         [this] {
             std::vector<std::uint8_t> cache = read_file(cache_path());
             cache.back() ^= 1;
             write_file(cache_path(), cache);
         },
         all},
        {"an old binary differs from its record", "$REUSE$", damage_binary_resealed, {2}},
#if !defined(_WIN32)
        {"record is a link", "$REUSE$",
         [this] {
             const fs::path copy = record_path().string() + ".copy";
             fs::rename(record_path(), copy);
             fs::create_symlink(copy, record_path());
         },
         all},
        {"record is a FIFO", "$REUSE$",
         [this] {
             fs::remove(record_path());
             ASSERT_EQ(mkfifo(record_path().c_str(), 0600), 0);
         },
         all},
#endif
    };
    const std::vector<writer::Program> original = programs_;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        programs_ = original;
        fs::remove_all(program_data_);
        fs::create_directories(program_data_);
        install_programs();
        open_and_close("$REUSE$");
        ASSERT_TRUE(fs::is_regular_file(record_path()));
        row.change();
        upgrade();
        // Old enough that an invalid cache or a "$RESYNC$" is rebuilt rather than waited for.
        ASSERT_TRUE(set_modification_time(cache_path(), std::time(nullptr) - 2 * 900));
        stub_cl_clear_log();
        open_and_close(row.options);
        EXPECT_EQ(compiled(), row.expected);
        expect_full_build_equal(cache_without_time(), row.name);
        // The rules of the row stay for the full build and are dropped before the next row.
        for (cl_context context : contexts_) clReleaseContext(context);
        contexts_.clear();
        stub_cl_reset();
        platform_ = stub::add_maker_platform();
        gpu_ = stub::add_maker_gpu(platform_, kGpuName);
        context_ = make_context({gpu_});
    }
}

// The key asks the runtime for the platform's and the device's texts, and only with the token: a
// build from nothing makes every other call as a build without it.
TEST_F(Reuse, AsksTheRuntimeOnlyForTheKeysTexts) {
    install_programs();
    const std::regex program_label("program[0-9]+");
    const auto build_log = [&](const char *options) {
        fs::remove(cache_path());
        stub_cl_clear_log();
        open_and_close(options);
        std::vector<std::string> log;
        for (const std::string &line : stub::cl_log())
            log.push_back(std::regex_replace(line, program_label, "program"));
        return log;
    };
    const std::vector<std::string> without = build_log(nullptr);
    const std::vector<std::string> with = build_log("$REUSE$");
    const std::regex key_query(
            "clGetDeviceInfo\\(device0, CL_DEVICE_PLATFORM, .*|clGetPlatformInfo\\(platform0, "
            "CL_PLATFORM_(NAME|VERSION), .*|clGetDeviceInfo\\(device0, "
            "CL_(DEVICE_VENDOR|DEVICE_NAME|DEVICE_VERSION|DRIVER_VERSION), [0-9]+, (null|set), (null|set)\\) = 0");
    // The platform, then each of six texts: its size, then the text; as one run, after the device
    // check.
    constexpr std::size_t kKeyQueries = 1 + 2 * 6;
    ASSERT_EQ(with.size(), without.size() + kKeyQueries);
    const auto first_difference = std::mismatch(without.begin(), without.end(), with.begin()).second;
    const auto run_end = first_difference + kKeyQueries;
    EXPECT_TRUE(std::all_of(first_difference, run_end,
                            [&](const std::string &line) { return std::regex_match(line, key_query); }));
    std::vector<std::string> with_without_keys(with.begin(), first_difference);
    with_without_keys.insert(with_without_keys.end(), run_end, with.end());
    EXPECT_EQ(with_without_keys, without);
}

// A build that stops half-way leaves the old record beside a cache it does not describe: the next
// build compiles everything and leaves the full build's cache.
TEST_F(Reuse, ABuildThatStopsLeavesNoRecordALaterBuildTrusts) {
    install_programs();
    open_and_close("$REUSE$");
    const std::vector<std::uint8_t> record = read_file(record_path());
    stub_cl_clear_log();
    // Entries 0, 1 and 3 are reused, then the compile of entry 2 fails.
    programs_[2].bytes = bytes_of("kernel void k2(){ }");
    upgrade();
    stub_cl_fail("clBuildProgram", CL_BUILD_PROGRAM_FAILURE, 1);
    EXPECT_EQ(open("$REUSE$"), nullptr);
    EXPECT_EQ(compiled(), (std::set<std::size_t>{2}));
    stub_cl_fail("clBuildProgram", CL_SUCCESS, 0);
    EXPECT_EQ(read_file(record_path()), record) << "the record changed before the cache was complete";
    EXPECT_EQ(record_at<zelsdk_header>(read_file(cache_path()), 0).entry_count, 0) << "no placeholder left";

    ASSERT_TRUE(set_modification_time(cache_path(), std::time(nullptr) - 2 * 900));
    stub_cl_clear_log();
    open_and_close("$REUSE$");
    EXPECT_EQ(compiled(), (std::set<std::size_t>{0, 1, 2, 3}));
    EXPECT_NE(read_file(record_path()), record);
    expect_full_build_equal(cache_without_time(), "after a build that stopped");
}

}  // namespace
}  // namespace zel::test
