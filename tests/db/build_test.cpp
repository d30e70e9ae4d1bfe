// The device cache build: device type classes, progress, each failure with the file it leaves,
// and the limits of damaged install databases.
#include <cstdint>
#include <functional>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "road_fixture.h"

namespace zel::test {
namespace {

using CacheBuild = RoadTest;

// Replaces each key wherever it occurs, starting the search from the front after every
// replacement. An install or cache path must therefore not contain the key it stands in for, or
// the inner loop would never run out of matches.
std::string expand(std::string text, const std::string &install, const std::string &cache) {
    for (const auto &[key, value] : {std::pair<std::string, std::string>{"{install}", install}, {"{cache}", cache}}) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
}

// What a build left on disk: no file at all; a file too short for a header or with a header that
// counts zero entries; or a file whose header counts entries.
enum class CacheLeft { none, placeholder, final };

CacheLeft cache_state(const fs::path &path) {
    if (!fs::exists(path)) return CacheLeft::none;
    const std::vector<std::uint8_t> cache = read_file(path);
    // The size test comes first because record_at needs a whole 128-byte header to read. A file
    // cut shorter than that counts as a placeholder, the same as a header with no entries.
    if (cache.size() < 128 || record_at<zelsdk_header>(cache, 0).entry_count == 0) return CacheLeft::placeholder;
    // A nonzero entry count is a promise that the data behind it is complete. The check doesn't
    // stop the function, so a mismatch is reported here and the caller still gets `final`.
    EXPECT_TRUE(checksum_matches(cache)) << "a valid header over data that does not match it";
    return CacheLeft::final;
}

// Snapshots progress and message each time the road allocates: every rebuilt entry allocates
// its blob right after reporting.
struct ProgressLog {
    // The allocation hook is handed nothing but a size, so it reaches the open's params through
    // this pointer. A test must set it, and empty `seen`, before it installs the hook.
    static inline zelsdk_params *params = nullptr;
    static inline std::vector<std::string> seen;
    static void *allocate(std::size_t size) {
        const std::string now = std::to_string(params->progress) + "/" + params->message;
        // One entry allocates more than once, for its blob and then for its binary, with progress
        // unchanged in between. Dropping a repeat of the last snapshot leaves one line per entry.
        if (seen.empty() || seen.back() != now) seen.push_back(now);
        return io::kDefaultOperations.allocate(size);
    }
};

// The class is 2 only if both halves hold: the device name is exactly "Ondrel", case included, and
// the variable reads as the number 1. Leading blanks, a plus sign, leading zeros and trailing
// letters don't spoil the number, and any other outcome gives class 1.
TEST(DeviceTypeClass, IsTwoOnlyForAChipNameWhenTheSwitchReadsAsOne) {
    struct Case {
        const char *value;  // null: unset
        const char *device;
        int expected;
    };
    // The text is 201 characters long and would read as 1 if it were parsed, so an answer of 1 for
    // the class shows that an overlong value is dropped and not cut to fit.
    const std::string too_long = "1" + std::string(200, ' ');  // does not fit the 128-byte buffer
    // 4294967297 is 2^32 + 1: kept to its low 32 bits it would become 1 and wrongly switch the
    // class, so the table expects class 1 for it.
    const Case cases[] = {
            {"1", "Ondrel", 2},
            {" 1", "Ondrel", 2},
            {"1abc", "Ondrel", 2},
            {"+1", "Ondrel", 2},
            {"01", "Ondrel", 2},
            {"2", "Ondrel", 1},
            {"0", "Ondrel", 1},
            {"", "Ondrel", 1},
            {nullptr, "Ondrel", 1},
            {"-1", "Ondrel", 1},
            {"x1", "Ondrel", 1},
            {"4294967297", "Ondrel", 1},
            {"1", "ondrel", 1},
            {"1", "Ondrel2", 1},
            {"1", "Ondre", 1},
            {"1", "Pyxis", 1},
            {too_long.c_str(), "Ondrel", 1},
    };
    for (const Case &c : cases) {
        set_variable("ZYVRAZELDTYPEFLAGS", c.value);
        EXPECT_EQ(device_type_class_for(c.device), c.expected)
                << "value '" << (c.value ? c.value : "(unset)") << "' device " << c.device;
    }
}

// Entries of another class are passed over: the install checksum still covers their blobs, their
// cache records keep hash and flags with offset 0 and size 0, and retrieval serves the first
// entry of a name that was built for this device.
TEST_F(CacheBuild, EntriesOfAnotherClassArePassedOverAndTheirNamesFallThrough) {
    struct Case {
        const char *switch_value;
        const char *device;
        const char *served_pick;
        // A name whose only entry belongs to the other class, so that a lookup has nothing to fall
        // through to.
        const char *missing;
        std::vector<std::string> progress;  // progress/message as each rebuilt entry starts
    };
    // Progress is the entry's index times 100 over the five table entries, with passed-over
    // entries counted. Class 2 rebuilds indexes 0, 2 and 4, giving 0, 40 and 80; class 1 rebuilds
    // 0, 1 and 3, giving 0, 20 and 60.
    const Case cases[] = {
            {"1", "Ondrel", "pick for class 2", "one", {"0/0", "40/40", "80/80"}},
            {nullptr, "Ondrel", "pick for class 1", "two", {"0/0", "20/20", "60/60"}},
            {"1", "Pyxis", "pick for class 1", "two", {"0/0", "20/20", "60/60"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.switch_value ? c.switch_value : "unset") + " " + c.device);
        set_variable("ZYVRAZELDTYPEFLAGS", c.switch_value);
        cl_context context = make_context({add_gpu(c.device)});
        // Emptied in each round, since the build count further down is expected to be 3 every time
        // and not a running total.
        stub_cl_clear_log();
        install(database({
                source_program("shared", "shared"),
                source_program("one", "one", 1),
                source_program("two", "two", 2),
                source_program("pick", "pick for class 1", 1),
                source_program("pick", "pick for class 2", 2),
        }));
        ProgressLog::params = &params_;
        ProgressLog::seen.clear();
        // A marker no build reports: allocations made before the first rebuilt entry are logged as
        // "-1/..." and can be sorted out afterwards.
        params_.progress = -1;
        io::g_operations.allocate = ProgressLog::allocate;
        zelsdk_handle *handle = open_in(context, nullptr);
        // The default operations go back in before the first assertion that can leave the test, so
        // a failed open can't carry the hook into later tests.
        io::g_operations = io::kDefaultOperations;
        ASSERT_NE(handle, nullptr) << message();
        std::vector<std::string> progress;
        for (const std::string &seen : ProgressLog::seen) {
            // rfind with position 0 matches only at the start of the text, which makes this a test
            // for the "-1/" prefix.
            if (seen.rfind("-1/", 0) != 0) progress.push_back(seen);
        }
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(cache_builds(), 3u);

        const std::vector<std::uint8_t> install_image = read_file(install_path());
        const std::vector<std::uint8_t> cache = read_file(cache_path("demo", c.device));
        for (std::size_t i = 0; i < 5; ++i) {
            const zelsdk_entry built = entry_at(cache, i);
            const zelsdk_entry original = entry_at(install_image, i);
            EXPECT_EQ(built.name_hash, original.name_hash) << i;
            // A blob can't start at offset 0, where the header lies, so a zero offset is enough to
            // tell a passed-over record from a built one.
            const bool passed_over = built.offset == 0;
            // Rebuilt entries lose flag 0x100 and keep their other flags; passed-over entries keep
            // the install database's flags bit for bit.
            EXPECT_EQ(built.flags, passed_over ? original.flags : original.flags & ~0x100u) << i;
            if (passed_over) {
                EXPECT_EQ(built.size, 0) << i;
            }
        }

        // Cleared so that the -10001 expected below can only come from this lookup. The entry of
        // this name is in the cache table but has no blob, and that counts as not found.
        params_.status = 0;
        EXPECT_EQ(zelsdk_get_program(handle, c.missing, &params_), nullptr);
        EXPECT_EQ(params_.status, -10001);
        // Both "pick" entries have the same name, at indexes 3 and 4. With class 2 the first of
        // them has offset 0, so the lookup has to go on to the second.
        cl_program pick = zelsdk_get_program(handle, "pick", &params_);
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(program_text(pick), c.served_pick);
        clReleaseProgram(pick);
        cl_program shared = zelsdk_get_program(handle, "shared", &params_);
        ASSERT_NE(shared, nullptr);
        clReleaseProgram(shared);
        zelsdk_close(handle);
        // The first two rounds use the same device and so the same cache path. Without this the
        // second open would find the cache built for class 2 and rebuild nothing.
        fs::remove_all(program_data_ / "ZYVRA");
    }
}

// Both entries are of class 2 while the fixture's device is of class 1, so nothing is rebuilt. The
// open still succeeds and writes a complete cache, just one without blobs.
TEST_F(CacheBuild, NoEntryForThisDeviceLeavesProgressAndMessageUntouched) {
    install(database({source_program("a", "kernel void a() {}", 2), source_program("b", "kernel void b() {}", 2)}));
    params_.progress = -7;
    zelsdk_handle *handle = open();
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(message(), "");
    EXPECT_EQ(params_.progress, -7);
    EXPECT_EQ(cache_builds(), 0u);
    params_.status = 0;
    EXPECT_EQ(zelsdk_get_program(handle, "a", &params_), nullptr);
    EXPECT_EQ(params_.status, -10001);
    zelsdk_close(handle);
    const std::vector<std::uint8_t> cache = read_file(cache_path());
    // With no blob in between, the info block follows the table directly: 128 bytes of header and
    // two 16-byte entries put it at 160, and its own 256 bytes end the file at 416.
    EXPECT_EQ(record_at<zelsdk_header>(cache, 0).info_offset, 128u + 2 * 16);
    EXPECT_EQ(cache.size(), 128u + 2 * 16 + 256);
    EXPECT_TRUE(checksum_matches(cache));
}

TEST_F(CacheBuild, ProgressIsTheShareOfTheTableBeforeEachEntry) {
    // Whole-number division drops the fraction: the second of three entries reports 1 * 100 / 3 =
    // 33 and the third 66. No count reaches 100, because each value is taken before its entry is
    // built.
    const std::vector<std::pair<std::size_t, std::vector<std::string>>> cases = {
            {1, {"0/0"}},
            {3, {"0/0", "33/33", "66/66"}},
            {4, {"0/0", "25/25", "50/50", "75/75"}},
    };
    for (const auto &[count, expected] : cases) {
        std::vector<writer::Program> programs;
        for (std::size_t i = 0; i < count; ++i) programs.push_back(source_program("p" + std::to_string(i), "k"));
        install(database(programs));
        // Each round opens the same database name on the same device, so the last round's cache
        // has to go for the new table to be built.
        fs::remove_all(program_data_ / "ZYVRA");
        ProgressLog::params = &params_;
        ProgressLog::seen.clear();
        params_.progress = -1;
        io::g_operations.allocate = ProgressLog::allocate;
        zelsdk_handle *handle = open();
        io::g_operations = io::kDefaultOperations;
        ASSERT_NE(handle, nullptr) << message();
        std::vector<std::string> progress;
        for (const std::string &seen : ProgressLog::seen) {
            if (seen.rfind("-1/", 0) != 0) progress.push_back(seen);
        }
        EXPECT_EQ(progress, expected) << count << " entries";
        // A finished build adds no closing text, so the params still hold the message of the last
        // entry, the part after the slash: "66" for three entries.
        EXPECT_EQ(message(), expected.back().substr(expected.back().find('/') + 1));
        zelsdk_close(handle);
    }
}

TEST_F(CacheBuild, EachFailureWritesItsMessageAndLeavesTheCacheAsDocumented) {
    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint8_t> &)> damage;  // of the install image
        std::function<void()> rules;                              // of the stand-in
        const char *message;
        CacheLeft left;
    };
    // Makes a damage function that rewrites a single entry record. The inner lambda captures by
    // copy because it is stored in the table and called long after this one has returned.
    auto entry_change = [](std::size_t index, std::function<void(zelsdk_entry &)> change) {
        return [=](std::vector<std::uint8_t> &image) {
            zelsdk_entry entry = entry_at(image, index);
            change(entry);
            put_entry(image, index, entry);
        };
    };
    auto none = [](std::vector<std::uint8_t> &) {};
    auto no_rules = [] {};
    // The dividing line is the creation of the cache file. An unusable header or table, or a
    // refused device, stops the open before it and leaves nothing; every later failure leaves a
    // placeholder. A source refused by OpenCL is reported under clCreateProgramWithBinary as well,
    // with the source call's own code, -6 for lack of host memory.
    const Case cases[] = {
            {"bad magic", [](auto &image) { image[124] = 0; }, no_rules, "ERROR: invalid {install}", CacheLeft::none},
            {"no entries",
             [](auto &image) {
                 auto header = record_at<zelsdk_header>(image, 0);
                 header.entry_count = 0;
                 put_record(image, 0, header);
             },
             no_rules, "ERROR: invalid {install}", CacheLeft::none},
            {"short entry table", [](auto &image) { image.resize(128 + 20); }, no_rules, "ERROR: invalid {install}",
             CacheLeft::none},
            {"vendor query fails", none,
             [] {
                 // The maker's own vendor text is supplied along with the error code, so it is the
                 // failed status that must lead to the refusal.
                 stub_cl_override_query("clGetDeviceInfo", nullptr, CL_DEVICE_VENDOR, CL_INVALID_VALUE,
                                        stub::kMakerVendor, sizeof stub::kMakerVendor);
             },
             "ERROR: invalid device Pyxis", CacheLeft::none},
            {"another vendor", none,
             [] {
                 // The length of 14 is the 13 characters and their terminator. The text is only
                 // the beginning of the maker's name, which is not enough to pass.
                 stub_cl_override_query("clGetDeviceInfo", nullptr, CL_DEVICE_VENDOR, CL_SUCCESS, "Zyvra Silicon", 14);
             },
             "ERROR: invalid device Pyxis", CacheLeft::none},
            {"blob offset beyond 2^31", entry_change(1, [](zelsdk_entry &e) { e.offset = 0x80000000u; }), no_rules,
             "ERROR: fseek(-2147483648) failed", CacheLeft::placeholder},
            {"blob past the end", entry_change(1, [](zelsdk_entry &e) { e.size = 100000; }), no_rules,
             "ERROR: fread(100000) failed", CacheLeft::placeholder},
            {"negative size", entry_change(1, [](zelsdk_entry &e) { e.size = -1; }), no_rules,
             "ERROR: fread(-1) failed", CacheLeft::placeholder},
            {"binary refused", [](auto &image) { image[entry_at(image, 0).offset] = 'X'; }, no_rules,
             "ERROR: clCreateProgramWithBinary() => -42", CacheLeft::placeholder},
            {"source refused", none, [] { stub_cl_fail("clCreateProgramWithSource", CL_OUT_OF_HOST_MEMORY, 0); },
             "ERROR: clCreateProgramWithBinary() => -6", CacheLeft::placeholder},
            {"build fails", none, [] { stub_cl_fail("clBuildProgram", CL_BUILD_PROGRAM_FAILURE, 2); },
             "ERROR: clBuildProgram() => -11", CacheLeft::placeholder},
            {"binary size query fails", none,
             [] { stub_cl_override_query("clGetProgramInfo", nullptr, CL_PROGRAM_BINARY_SIZES, -30, nullptr, 0); },
             "ERROR: clGetProgramInfo(CL_PROGRAM_BINARY_SIZES) => -30", CacheLeft::placeholder},
            {"binary query fails", none,
             [] { stub_cl_override_query("clGetProgramInfo", nullptr, CL_PROGRAM_BINARIES, -33, nullptr, 0); },
             "ERROR: clGetProgramInfo(CL_PROGRAM_BINARIES) => -33", CacheLeft::placeholder},
            {"info block beyond 2^31",
             [](auto &image) {
                 auto header = record_at<zelsdk_header>(image, 0);
                 // Seek offsets are signed 32-bit numbers, so 0x80000000 turns into -2147483648,
                 // the value the expected message shows.
                 header.info_offset = 0x80000000u;
                 put_record(image, 0, header);
             },
             no_rules, "ERROR: fseek(-2147483648) failed", CacheLeft::placeholder},
            {"damaged blob", [](auto &image) { image[entry_at(image, 1).offset] ^= 0x20; }, no_rules,
             "ERROR: detected incorrect checksum", CacheLeft::placeholder},
            {"damaged info block", [](auto &image) { image[image.size() - 1] ^= 1; }, no_rules,
             "ERROR: detected incorrect checksum", CacheLeft::placeholder},
            {"passed-over blob beyond 2^31", entry_change(2, [](zelsdk_entry &e) { e.offset = 0x80000000u; }), no_rules,
             "ERROR: fseek(-2147483648) failed", CacheLeft::placeholder},
            {"passed-over blob past the end", entry_change(2, [](zelsdk_entry &e) { e.size = 4000; }), no_rules,
             "ERROR: fread(4000) failed", CacheLeft::placeholder},
            {"passed-over blob with negative size", entry_change(2, [](zelsdk_entry &e) { e.size = -8; }), no_rules,
             "ERROR: fread(-8) failed", CacheLeft::placeholder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        stub_cl_reset();
        platform_ = stub::add_maker_platform();
        gpu_ = stub::add_maker_gpu(platform_, kGpuName);
        contexts_.clear();
        context_ = make_context({gpu_});
        fs::remove_all(program_data_ / "ZYVRA");
        // The damage functions rely on this order: index 0 is a binary, index 1 a source, and
        // index 2 an entry of class 2, which this device passes over but whose blob is still read
        // for the checksum.
        std::vector<std::uint8_t> image = encode(database({
                binary_program("first", "kernel void first() {}"),
                source_program("second", "kernel void second() {}"),
                source_program("elsewhere", "kernel void elsewhere() {}", 2),
        }));
        c.damage(image);
        install(image);
        c.rules();
        EXPECT_EQ(open(), nullptr);
        EXPECT_EQ(message(), expand(c.message, install_text(), cache_text()));
        EXPECT_EQ(cache_state(cache_path()), c.left);
        // Whichever step failed, the build must have released the programs it had created by then.
        EXPECT_EQ(stub_cl_live_programs(), 0u);
    }
}

TEST_F(CacheBuild, ADamagedInstallDatabaseIsRefusedOnlyAfterItsProgramsWereBuilt) {
    std::vector<std::uint8_t> image =
            encode(database({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")}));
    // Changes one letter of the second source without touching its length. The text still builds,
    // so only the checksum can notice it, and that is compared after both programs have been
    // built.
    image[entry_at(image, 1).offset] = 'K';
    install(image);
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: detected incorrect checksum");
    EXPECT_EQ(cache_builds(), 2u);
}

TEST_F(CacheBuild, MissingInstallDatabaseAndUncreatableCache) {
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: missing demo.zel");  // looked for in the current directory last
    EXPECT_FALSE(fs::exists(cache_path()));

    install(database({source_program("a", "kernel void a() {}")}));
    // A plain file stands where the program data directory should be, so no directory can be
    // created below it and the cache has no place to go.
    write_file(root_ / "plain-file", {1});
    set_variable("TESTPDZEL", (root_ / "plain-file").string().c_str());
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: unable to create " + text(root_ / "plain-file") + "/ZYVRA/ZEL/demo_Pyxis.zel");
}

// The maker's full name may stand anywhere in the vendor text. The shorter "Zyvra Silicon" in the
// failure table above is refused, so the whole name has to be there.
TEST_F(CacheBuild, VendorTextWithMoreWordsAroundTheMakersNamePasses) {
    const char vendor[] = "The Zyvra Silicon Circuits, Inc. graphics division";
    stub_cl_override_query("clGetDeviceInfo", nullptr, CL_DEVICE_VENDOR, CL_SUCCESS, vendor, sizeof vendor);
    install(database({source_program("a", "kernel void a() {}")}));
    open_and_close();
}

TEST_F(CacheBuild, AllocationFailuresReportTheirLength) {
    install(database({source_program("a", "0123456789abc"),  // 14 bytes with its terminator: 16 read
                      source_program("b", "stub-binary-size=41")}));
    // Allocations of a first open: handle, install path, cache path, entry table, then per
    // entry its blob and its binary.
    struct Case {
        int call;
        const char *message;
    };
    // Call 4 is the entry table. Calls 5 and 6 are the first entry's blob and binary, 7 and 8 the
    // second's. Lengths are rounded up to a multiple of eight, so the 14-byte source asks for 16
    // and the 41-byte binary for 48.
    const Case cases[] = {
            {4, "ERROR: memory allocation failed"},
            {5, "ERROR: malloc(16) failed"},
            {8, "ERROR: malloc(48) failed"},
    };
    for (const Case &c : cases) {
        fs::remove_all(program_data_ / "ZYVRA");
        FaultInjection::arm(Operation::allocate, c.call);
        EXPECT_EQ(open(), nullptr) << c.call;
        FaultInjection::disarm();
        EXPECT_EQ(message(), c.message) << c.call;
    }
}

// Seeks of a first build, in order: the blob, the install info block, the cache body for the
// checksum, and the start of the cache twice (table under the placeholder, then the header).
TEST_F(CacheBuild, SeekFailuresReportWhereTheyWent) {
    install(database({source_program("a", "kernel void a() {}")}));
    // Taken from the install image and not worked out here, as it depends on the padded length of
    // the source blob.
    const std::uint32_t info_offset = record_at<zelsdk_header>(read_file(install_path()), 0).info_offset;
    // The single blob starts right behind the header and one table entry, 128 + 16 = 144. The last
    // two seeks go to the same place and so share a message; only the call number tells them
    // apart.
    const std::string expected[] = {
            "ERROR: fseek(144) failed",
            "ERROR: fseek(" + std::to_string(info_offset) + ") failed",
            "ERROR: fseek(BODY) for update failed",
            "ERROR: fseek(START) for update failed",
            "ERROR: fseek(START) for update failed",
    };
    for (int call = 1; call <= 5; ++call) {
        fs::remove_all(program_data_ / "ZYVRA");
        FaultInjection::arm(Operation::seek, call);
        EXPECT_EQ(open(), nullptr) << call;
        FaultInjection::disarm();
        EXPECT_EQ(message(), expected[call - 1]);
        // Holds for the fifth seek too: the entry count becomes nonzero only with the header
        // written after it.
        EXPECT_EQ(cache_state(cache_path()), CacheLeft::placeholder) << call;
    }
}

// Every failed write or flush fails the build with the cache path; a cache never carries a
// valid header over missing data.
TEST_F(CacheBuild, FailedWritesAndFlushesFailTheBuild) {
    install(database({source_program("a", "kernel void a() {}"), binary_program("b", "kernel void b() {}")}));
    for (Operation operation : {Operation::write, Operation::flush}) {
        int failures = 0;
        // No upper bound is needed: the failing call moves one further each round until the open
        // finishes without reaching it. That round must succeed, and the number of rounds before
        // it is the number of writes or flushes a build makes.
        for (int call = 1;; ++call) {
            fs::remove_all(program_data_ / "ZYVRA");
            FaultInjection::arm(operation, call);
            zelsdk_handle *handle = open();
            // Read before disarming, so that the answer can't depend on what disarming does to the
            // flag.
            const bool fired = FaultInjection::fired;
            FaultInjection::disarm();
            if (!fired) {
                ASSERT_NE(handle, nullptr) << message();
                zelsdk_close(handle);
                break;
            }
            ++failures;
            EXPECT_EQ(handle, nullptr) << call;
            EXPECT_EQ(message(), "ERROR: unable to write " + cache_text()) << call;
            const CacheLeft left = cache_state(cache_path());
            // Only the last flush, after the final header, can leave a finished cache.
            if (operation == Operation::write || failures < 3) {
                EXPECT_EQ(left, CacheLeft::placeholder) << call;
            }
        }
        // Writes: placeholder header, table, two binaries, info block, placeholder header and
        // table again, final header. Flushes: after the info block, the table, the header.
        EXPECT_EQ(failures, operation == Operation::write ? 8 : 3);
    }
}

// A read that fails while the finished body is read back for its checksum looks like the end of
// the file to the reader; the checksum would cover part of the body only, so the build fails.
TEST_F(CacheBuild, ABodyThatDoesNotReadBackWholeFailsTheBuild) {
    install(database({source_program("a", "kernel void a() {}"), binary_program("b", "kernel void b() {}")}));
    // Reads: install version; install header, table, two blobs, info block; then the body.
    FaultInjection::arm(Operation::read, 7);
    EXPECT_EQ(open(), nullptr);
    // Without this the test could pass for another reason: if a build made fewer reads than
    // counted above, the fault would never strike.
    EXPECT_TRUE(FaultInjection::fired);
    FaultInjection::disarm();
    EXPECT_EQ(message(), "ERROR: unable to write " + cache_text());
    EXPECT_EQ(cache_state(cache_path()), CacheLeft::placeholder);
}

TEST_F(CacheBuild, ACacheThatCannotBeOpenedAgainFailsTheOpenWithoutAMessage) {
    install(database({source_program("a", "kernel void a() {}")}));
    // Opens: install path test, install version, cache (missing), install, then the reopen, which
    // keeps failing.
    FaultInjection::arm(Operation::open, 5, true);
    EXPECT_EQ(open(), nullptr);
    EXPECT_TRUE(FaultInjection::fired);
    FaultInjection::disarm();
    // The text is left over from the build itself, the progress message of the only entry. The
    // failed reopen writes nothing over it.
    EXPECT_EQ(message(), "0");
    // The build had already written its final header, so the file on disk is complete even though
    // this open returned null.
    EXPECT_EQ(cache_state(cache_path()), CacheLeft::final);
}

// Source text whose padded length holds no zero byte is still handed over as a string that
// ends with the blob.
TEST_F(CacheBuild, SourceTextWithoutTerminatorIsHandedOverTerminated) {
    // Seven letters and the terminator fill the padded length of eight exactly, so there is no
    // spare zero byte behind the text once the terminator is overwritten.
    std::vector<std::uint8_t> image = encode(database({source_program("a", "abcdefg")}));  // 7 + NUL
    const zelsdk_entry entry = entry_at(image, 0);
    ASSERT_EQ(entry.size, 8);
    image[entry.offset + 7] = 'h';
    // The checksum has to match the changed blob, or the open would end in a checksum error after
    // the build.
    reseal(image);
    install(image);
    open_and_close();
    const std::vector<std::string> calls = stub::calls_of(stub::cl_log(), "clCreateProgramWithSource");
    ASSERT_EQ(calls.size(), 1u);
    // The null after the string is the lengths argument, which tells OpenCL to read up to a
    // terminating zero. The eight letters must therefore have been given a terminator that the
    // blob itself lacks.
    EXPECT_NE(calls[0].find(", 1, [\"abcdefgh\"], null, "), std::string::npos) << calls[0];
}

// block_size counts at most 256 bytes and never a negative number of them.
TEST_F(CacheBuild, BlockSizeOutsideItsRangeIsHeldToIt) {
    struct Case {
        std::int32_t block_size;
        std::size_t covered;
    };
    // `covered` is how much of the info block the checksum takes in. A block_size of 300 is held
    // to the full 256 bytes, 100 is used as it is, and -5 counts as none.
    const Case cases[] = {{300, 256}, {0x7FFFFFFF, 256}, {100, 100}, {0, 0}, {-5, 0}};
    for (const Case &c : cases) {
        fs::remove_all(program_data_ / "ZYVRA");
        std::vector<std::uint8_t> image = encode(database({source_program("a", "kernel void a() {}")}));
        const std::uint32_t info_offset = record_at<zelsdk_header>(image, 0).info_offset;
        auto info = record_at<zelsdk_info_block>(image, info_offset);
        info.block_size = c.block_size;
        put_record(image, info_offset, info);
        // Seals the image only as far as the held-down size reaches. If the open covered a
        // different number of bytes its checksum would differ and the handle would be null.
        reseal(image, info_offset + c.covered);
        install(image);
        zelsdk_handle *handle = open();
        EXPECT_NE(handle, nullptr) << c.block_size << ": " << message();
        zelsdk_close(handle);
    }
}

// Blob offsets go to a signed 32-bit seek: a binary that would end past 2^31 - 1 is refused
// before any buffer is handed out for it, and the cache stays unfinished.
TEST_F(CacheBuild, BinariesThatWouldEndPastTheOffsetLimitAreRefused) {
    struct Case {
        std::size_t reported_size;
        const char *message;
    };
    // The first size fits a signed 32-bit number by itself, but not once the header's 128 bytes
    // are added: 2147483632 + 128 is above 2147483647. The second reads as -8 in 32 bits. For the
    // third, adding 7 to round up to a multiple of eight wraps around and leaves 0.
    const Case cases[] = {
            {0x7FFFFFF0u, "ERROR: malloc(2147483632) failed"},
            {0xFFFFFFF8u, "ERROR: malloc(-8) failed"},
            {SIZE_MAX, "ERROR: malloc(0) failed"},  // rounds up past the top of the size type
    };
    // Static because the allocation hook below is a lambda without captures, which can reach a
    // local variable only if it has static storage.
    static std::size_t largest_allocation;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported_size);
        fs::remove_all(program_data_ / "ZYVRA");
        install(database({source_program("a", "kernel void a() {}")}));
        stub_cl_override_query("clGetProgramInfo", nullptr, CL_PROGRAM_BINARY_SIZES, CL_SUCCESS, &c.reported_size,
                               sizeof c.reported_size);
        largest_allocation = 0;
        io::g_operations.allocate = [](std::size_t size) {
            if (size > largest_allocation) largest_allocation = size;
            return io::kDefaultOperations.allocate(size);
        };
        EXPECT_EQ(open(), nullptr);
        FaultInjection::disarm();
        EXPECT_EQ(message(), c.message);
        // The ordinary allocations of an open stay far below 1 MiB, so a larger one would mean the
        // reported size had been passed on to the allocator.
        EXPECT_LT(largest_allocation, std::size_t{1} << 20);
        EXPECT_EQ(cache_state(cache_path()), CacheLeft::placeholder);
        // One query for the size and none for the binary: the refusal must come between the two.
        EXPECT_EQ(stub::calls_of(stub::cl_log(), "clGetProgramInfo").size(), 1u)
                << "the binary was fetched all the same";
        // The size override would otherwise stay in force for the next case. The fixture's
        // platform, device and context are replaced along with it.
        stub_cl_reset();
        platform_ = stub::add_maker_platform();
        gpu_ = stub::add_maker_gpu(platform_, kGpuName);
        contexts_.clear();
        context_ = make_context({gpu_});
    }
}

// The device facts of the info block: a failed clock query keeps what the install database
// carried; a one-device program whose size query is refused asks nothing more.
TEST_F(CacheBuild, FailedDeviceQueriesLeaveTheInstallValueAndAskNothingMore) {
    std::vector<std::uint8_t> image = encode(database({source_program("a", "kernel void a() {}")}));
    const std::uint32_t info_offset = record_at<zelsdk_header>(image, 0).info_offset;
    auto info = record_at<zelsdk_info_block>(image, info_offset);
    // A recognisable value to look for in the cache: finding 1234 there shows the failed query
    // left the field alone and did not clear it.
    info.max_clock_mhz = 1234;
    put_record(image, info_offset, info);
    reseal(image);
    install(image);
    stub_cl_override_query("clGetDeviceInfo", nullptr, CL_DEVICE_MAX_CLOCK_FREQUENCY, CL_INVALID_VALUE, nullptr, 0);
    open_and_close();
    const std::vector<std::uint8_t> cache = read_file(cache_path());
    const auto header = record_at<zelsdk_header>(cache, 0);
    // The position comes from the cache's own header, because rebuilt binaries can differ in size
    // from the install database's blobs and move the info block.
    EXPECT_EQ(record_at<zelsdk_info_block>(cache, header.info_offset).max_clock_mhz, 1234u);

    fs::remove_all(program_data_ / "ZYVRA");
    stub_cl_override_query("clGetProgramInfo", nullptr, CL_PROGRAM_BINARY_SIZES, CL_INVALID_VALUE, nullptr, 0);
    // Leaves only the next open's calls in the log, so the count of one below is about the refused
    // size query alone.
    stub_cl_clear_log();
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(message(), "ERROR: clGetProgramInfo(CL_PROGRAM_BINARY_SIZES) => -30");
    EXPECT_EQ(stub::calls_of(stub::cl_log(), "clGetProgramInfo").size(), 1u);
}

#if !defined(_WIN32)
// Any local user may rebuild a machine-wide cache: the file gets the rights its directory gives,
// whatever the builder's umask.
TEST_F(CacheBuild, CacheFilesTakeTheRightsOfTheirDirectory) {
    install(database({source_program("a", "kernel void a() {}")}));
    // With this mask a file created with mode 0666 would end up as 0644, without write rights for
    // group and others. The mask belongs to the whole process, so it is put back right after the
    // open.
    const mode_t old_mask = umask(022);
    open_and_close();
    umask(old_mask);
    const fs::perms directory = fs::status(cache_path().parent_path()).permissions();
    const fs::perms file = fs::status(cache_path()).permissions();
    EXPECT_EQ(directory & fs::perms::all, fs::perms::all);
    // The file gets the directory's rights without the execute bits: 0777 on the directory becomes
    // 0666 on the cache.
    EXPECT_EQ(file & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}
#endif

}  // namespace
}  // namespace zel::test
