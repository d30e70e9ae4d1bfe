// Program retrieval: every status code, the handle staying usable, and damaged cache records.
#include <functional>

#include "road_fixture.h"

namespace zel::test {
namespace {

class Retrieve : public RoadTest {
protected:
    // Builds the cache for `programs`, lets `damage` change it, and opens it without a check.
    zelsdk_handle *open_cache(std::vector<writer::Program> programs,
                              const std::function<void(std::vector<std::uint8_t> &)> &damage = {}) {
        install(database(std::move(programs)));
        open_and_close();
        if (damage) {
            std::vector<std::uint8_t> cache = read_file(cache_path());
            damage(cache);
            write_file(cache_path(), cache);
        }
        zelsdk_handle *handle = open();
        EXPECT_NE(handle, nullptr) << message();
        return handle;
    }

    // Expects the program to come back built from `text`, then releases it.
    void expect_program(zelsdk_handle *handle, const char *name, const std::string &text) {
        params_.status = 12345;
        cl_program program = zelsdk_get_program(handle, name, &params_);
        ASSERT_NE(program, nullptr) << name;
        EXPECT_EQ(program_text(program), text);
        EXPECT_EQ(params_.status, 12345) << "a success leaves the status as it was";
        clReleaseProgram(program);
    }

    std::int64_t status_of(zelsdk_handle *handle, const char *name) {
        params_.status = 0;
        EXPECT_EQ(zelsdk_get_program(handle, name, &params_), nullptr) << name;
        return params_.status;
    }
};

TEST_F(Retrieve, StatusCodesOfTheLookupAndTheHandleStaysUsable) {
    zelsdk_handle *handle = open_cache({source_program("a", "kernel void a() {}"), source_program("", "empty name")});
    EXPECT_EQ(status_of(nullptr, "a"), -10000);
    EXPECT_EQ(status_of(handle, nullptr), -10000);
    EXPECT_EQ(status_of(handle, "b"), -10001);
    expect_program(handle, "a", "kernel void a() {}");
    expect_program(handle, "", "empty name");
    EXPECT_EQ(zelsdk_get_program(handle, "b", nullptr), nullptr);  // no record: nothing written

    FaultInjection::arm(Operation::seek, 1);
    EXPECT_EQ(status_of(handle, "a"), -10002);
    FaultInjection::arm(Operation::allocate, 1);
    EXPECT_EQ(status_of(handle, "a"), -10003);
    FaultInjection::arm(Operation::read, 1);
    EXPECT_EQ(status_of(handle, "a"), -10004);
    FaultInjection::disarm();
    expect_program(handle, "a", "kernel void a() {}");

    handle->header.entry_count = 0;
    EXPECT_EQ(status_of(handle, "a"), -10001);
    zelsdk_close(handle);
}

TEST_F(Retrieve, DamagedRecordsGiveTheirStatus) {
    struct Case {
        const char *what;
        std::function<void(zelsdk_entry &)> change;
        std::int64_t status;
    };
    const Case cases[] = {
            {"offset beyond 2^31", [](zelsdk_entry &e) { e.offset = 0x80000000u; }, -10002},
            {"blob past the end", [](zelsdk_entry &e) { e.size = 1 << 20; }, -10004},
            {"negative size", [](zelsdk_entry &e) { e.size = -1; }, -10004},
            {"most negative size", [](zelsdk_entry &e) { e.size = INT32_MIN; }, -10004},
            {"binary the runtime refuses", [](zelsdk_entry &e) { e.offset += 1; }, CL_INVALID_BINARY},
            {"passed over", [](zelsdk_entry &e) { e.offset = 0; }, -10001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(program_data_ / "ZYVRA");
        zelsdk_handle *handle =
                open_cache({source_program("a", "kernel void a() {}"), source_program("b", "kernel void b() {}")},
                           [&](std::vector<std::uint8_t> &cache) {
                               zelsdk_entry entry = entry_at(cache, 0);
                               c.change(entry);
                               put_entry(cache, 0, entry);
                           });
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(status_of(handle, "a"), c.status);
        expect_program(handle, "b", "kernel void b() {}");
        zelsdk_close(handle);
    }
}

TEST_F(Retrieve, RuntimeErrorsOfCreationAndBuildBecomeTheStatus) {
    zelsdk_handle *handle = open_cache({source_program("a", "kernel void a() {}")});
    stub_cl_fail("clCreateProgramWithBinary", CL_INVALID_BINARY, 1);
    EXPECT_EQ(status_of(handle, "a"), CL_INVALID_BINARY);
    stub_cl_fail("clBuildProgram", CL_BUILD_PROGRAM_FAILURE, 1);
    EXPECT_EQ(status_of(handle, "a"), CL_BUILD_PROGRAM_FAILURE);
    EXPECT_EQ(stub_cl_live_programs(), 0u) << "the program whose build failed is released";
    // A creation that fails without a code hands its null program to the build, whose error counts.
    stub_cl_fail_without_code("clCreateProgramWithBinary", 1);
    EXPECT_EQ(status_of(handle, "a"), CL_INVALID_PROGRAM);
    expect_program(handle, "a", "kernel void a() {}");
    zelsdk_close(handle);
}

TEST_F(Retrieve, FirstEntryOfAHashWins) {
    // djb2: "Ez" and "FY" hash alike; the writer refuses them in one class, so put them in two.
    zelsdk_handle *handle = open_cache({source_program("Ez", "first", 0), source_program("FY", "second", 1)});
    expect_program(handle, "FY", "first");
    expect_program(handle, "Ez", "first");
    zelsdk_close(handle);
}

// A table large enough that names share their first index slots: each name comes back with the
// first of its hash's entries that has a blob, as a scan in table order finds it, also after the
// entry count in memory is lowered. djb2 gives "<p>Ez" and "<p>FY" one hash for any prefix p.
TEST_F(Retrieve, EveryNameOfALargeTableFindsTheFirstEntryOfItsHash) {
    constexpr int kGroups = 300;
    std::vector<writer::Program> programs;
    for (int i = 0; i < kGroups; ++i) {
        const std::string id = std::to_string(i);
        programs.push_back(source_program("a" + id, "alone " + id));
        programs.push_back(source_program("s" + id + "Ez", "shared " + id, 0));
        programs.push_back(source_program("s" + id + "FY", "second " + id, 1));
        programs.push_back(source_program("p" + id + "Ez", "passed over " + id, 2));  // offset 0 here
        programs.push_back(source_program("p" + id + "FY", "after it " + id, 0));
    }
    zelsdk_handle *handle = open_cache(programs);
    for (int i = 0; i < kGroups; ++i) {
        SCOPED_TRACE(i);
        const std::string id = std::to_string(i);
        expect_program(handle, ("a" + id).c_str(), "alone " + id);
        expect_program(handle, ("s" + id + "FY").c_str(), "shared " + id);
        expect_program(handle, ("p" + id + "Ez").c_str(), "after it " + id);
    }
    // Entries 5 * 150 and on are out of the table now.
    handle->header.entry_count = 5 * kGroups / 2;
    for (int i : {0, kGroups / 2 - 1, kGroups / 2, kGroups - 1}) {
        SCOPED_TRACE(i);
        const std::string id = std::to_string(i);
        if (i < kGroups / 2) {
            expect_program(handle, ("s" + id + "Ez").c_str(), "shared " + id);
        } else {
            EXPECT_EQ(status_of(handle, ("s" + id + "Ez").c_str()), -10001);
        }
    }
    zelsdk_close(handle);
}

// A source record in a cache (as an older build would leave) whose text has no terminator in its
// padded length reaches the runtime as a string that ends with the blob.
TEST_F(Retrieve, SourceTextWithoutTerminatorIsHandedOverTerminated) {
    zelsdk_handle *handle =
            open_cache({source_program("a", "kernel void a() {}")}, [](std::vector<std::uint8_t> &cache) {
                zelsdk_entry entry = entry_at(cache, 0);
                entry.flags |= 0x100;
                entry.size = 8;
                std::memcpy(cache.data() + entry.offset, "abcdefgh", 8);
                put_entry(cache, 0, entry);
            });
    stub_cl_clear_log();
    cl_program program = zelsdk_get_program(handle, "a", &params_);
    ASSERT_NE(program, nullptr);
    const std::vector<std::string> calls = stub::calls_of(stub::cl_log(), "clCreateProgramWithSource");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find(", 1, [\"abcdefgh\"], null, "), std::string::npos) << calls[0];
    clReleaseProgram(program);
    zelsdk_close(handle);
}

TEST_F(Retrieve, CloseAcceptsNullAndReleasingTwiceFreesNothingMore) {
    EXPECT_EQ(zelsdk_close(nullptr), 0);
    zelsdk_handle *handle = open_cache({source_program("a", "kernel void a() {}")});
    release_handle_contents(handle);
    for (std::size_t i = 0; i < sizeof *handle; ++i) ASSERT_EQ(reinterpret_cast<unsigned char *>(handle)[i], 0) << i;
    release_handle_contents(handle);
    EXPECT_EQ(zelsdk_close(handle), 0);
}

}  // namespace
}  // namespace zel::test
