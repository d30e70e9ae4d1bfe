// The C++ header over the database road: the record holder that keeps its message across the
// shared context's reset and is left empty by a move, failures as exceptions, the owners' single
// release, the default options, and the status texts.
#include <functional>
#include <optional>
#include <type_traits>

#include "road_fixture.h"
#include "zelsdk.hpp"

namespace zel::test {
namespace {

class CppHeader : public RoadTest {
protected:
    void install_alpha() { install(database({source_program("alpha", "kernel void alpha() {}")})); }
};

static_assert(!std::is_copy_constructible_v<zelsdk::params> && std::is_nothrow_move_constructible_v<zelsdk::params>);
static_assert(!std::is_copy_constructible_v<zelsdk::database> &&
              std::is_nothrow_move_constructible_v<zelsdk::database>);
static_assert(!std::is_copy_constructible_v<zelsdk::program> && std::is_nothrow_move_constructible_v<zelsdk::program>);

// The C record loses its buffer to zelsdk_get_shared_context; the holder's next open still
// writes its message.
TEST_F(CppHeader, RecordKeepsItsMessageAfterTheSharedContext) {
    zelsdk_params raw{};
    raw.message = message_;
    ASSERT_EQ(zelsdk_set_shared_context(context_, &raw), 0);
    ASSERT_EQ(zelsdk_get_shared_context(&raw), context_);
    EXPECT_EQ(raw.message, nullptr) << "the C record's trap this holder exists for";

    zelsdk::params record;
    EXPECT_EQ(zelsdk::shared_context(record), context_);
    EXPECT_NE(record.record().message, nullptr);
    EXPECT_STREQ(record.record().options, zelsdk::recommended_options);
    try {
        zelsdk::database missing("demo", context_, record);
        ADD_FAILURE() << "opened a database that is not installed";
    } catch (const zelsdk::error &failure) {
        EXPECT_EQ(std::string(failure.what()), "ERROR: missing demo.zel");
        EXPECT_EQ(failure.status(), 0);
        EXPECT_EQ(record.message(), failure.what());
    }
}

// A move leaves an empty record (options "", a zero record, no message buffer) on which every
// member works, and the record moved into keeps everything and shares nothing with it.
TEST_F(CppHeader, MovedFromRecordIsEmptyAndEveryMemberWorksOnIt) {
    install_alpha();
    const auto expect_empty_record = [](zelsdk::params &moved) {
        EXPECT_STREQ(moved.record().options, "");
        EXPECT_EQ(moved.record().options, moved.options().c_str());
        EXPECT_EQ(moved.record().message, nullptr);
        EXPECT_EQ(moved.record().progress, 0);
        EXPECT_EQ(moved.record().status, 0);
    };
    const struct {
        const char *member;
        std::function<void(zelsdk::params &)> use;
    } cases[] = {
            {"options", [](zelsdk::params &moved) { EXPECT_EQ(moved.options(), ""); }},
            {"message", [](zelsdk::params &moved) { EXPECT_EQ(moved.message(), ""); }},
            {"record", expect_empty_record},
            {"rearm",
             [&](zelsdk::params &moved) {
                 moved.rearm();
                 expect_empty_record(moved);
             }},
            {"get",
             [&](zelsdk::params &moved) {
                 EXPECT_EQ(moved.get(), &moved.record());
                 expect_empty_record(moved);
             }},
            {"an open through it",
             [&](zelsdk::params &moved) {
                 zelsdk::database opened("demo", context_, moved);
                 EXPECT_NE(opened.get(), nullptr);
                 try {
                     zelsdk::database missing("other", context_, moved);
                     ADD_FAILURE() << "opened a database that is not installed";
                 } catch (const zelsdk::error &failure) {
                     EXPECT_STREQ(failure.what(), "") << "no buffer, so no message";
                 }
                 EXPECT_EQ(moved.message(), "");
             }},
            {"set_options",
             [&](zelsdk::params &moved) {
                 moved.set_options("$GETINFO$");
                 zelsdk::database opened("demo", context_, moved);
                 EXPECT_EQ(moved.message().rfind("  VERSION : 1.0.2.3\n", 0), 0u) << moved.message();
             }},
            {"moved again",
             [&](zelsdk::params &moved) {
                 zelsdk::params next(std::move(moved));
                 EXPECT_EQ(next.options(), "");
                 EXPECT_EQ(next.message(), "");
                 expect_empty_record(next);
                 expect_empty_record(moved);
             }},
            {"assigned to",
             [&](zelsdk::params &moved) {
                 moved = zelsdk::params("$GETINFO$");
                 zelsdk::database opened("demo", context_, moved);
                 EXPECT_EQ(moved.message().rfind("  VERSION : 1.0.2.3\n", 0), 0u) << moved.message();
             }},
    };
    for (const bool by_assignment : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.member) + (by_assignment ? ", moved by assignment" : ", moved by construction"));
            zelsdk::params source("$GETINFO$");
            { zelsdk::database report("demo", context_, source); }
            const std::string report = source.message();
            ASSERT_FALSE(report.empty());
            std::optional<zelsdk::params> destination;
            if (by_assignment) {
                destination.emplace("");
                *destination = std::move(source);
            } else {
                destination.emplace(std::move(source));
            }
            c.use(source);
            EXPECT_EQ(destination->options(), "$GETINFO$");
            EXPECT_EQ(destination->message(), report) << "untouched by what was done to the moved-from record";
            EXPECT_EQ(destination->record().options, destination->options().c_str());
            EXPECT_NE(destination->record().message, nullptr);
            EXPECT_NE(destination->record().message, source.record().message);
        }
    }
}

TEST_F(CppHeader, OpenFailuresThrowTheLibrarysMessage) {
    install_alpha();
    const struct {
        const char *name;
        const char *options;
        std::string message;
    } cases[] = {
            {"a-name-too-long", "", "ERROR: invalid ZEL name"},
            {"demo", "$DEVICE=Other$", "ERROR: device 'Other' is not available"},
            {"other", "", "ERROR: missing other.zel"},
    };
    for (const auto &c : cases) {
        try {
            zelsdk::database db(c.name, context_, c.options);
            ADD_FAILURE() << c.name << " " << c.options << " opened";
        } catch (const zelsdk::error &failure) {
            EXPECT_EQ(failure.what(), c.message);
            EXPECT_EQ(failure.status(), 0);
        }
    }
}

TEST_F(CppHeader, OpenLeavesItsReportInTheRecord) {
    install_alpha();
    zelsdk::params record("$GETINFO$");
    zelsdk::database db("demo", context_, record);
    EXPECT_EQ(record.message().rfind("  VERSION : 1.0.2.3\n", 0), 0u) << record.message();
    record.set_options("");
    zelsdk::database again("demo", context_, record);
    EXPECT_EQ(record.message(), "") << "each call starts from an empty message";
}

// Every program and handle is given back exactly once, whichever owner ends up holding it.
TEST_F(CppHeader, OwnersReleaseOnceAfterMoves) {
    install_alpha();
    {
        zelsdk::database first("demo", context_);
        zelsdk::program kept = first.get_program("alpha");
        ASSERT_TRUE(kept);
        EXPECT_EQ(program_text(kept.get()), "kernel void alpha() {}");
        zelsdk::program moved = std::move(kept);
        EXPECT_FALSE(kept);
        zelsdk::program assigned = first.get_program("alpha");
        assigned = std::move(moved);  // releases the one it held
        EXPECT_EQ(stub_cl_live_programs(), 1u);

        zelsdk::database second = std::move(first);
        EXPECT_EQ(first.get(), nullptr);
        zelsdk::database third("demo", context_);
        third = std::move(second);  // closes the one it held
        zelsdk::program from_moved = third.get_program("alpha");
        EXPECT_EQ(stub_cl_live_programs(), 2u);

        cl_program handed_over = from_moved.release();
        EXPECT_FALSE(from_moved);
        clReleaseProgram(handed_over);
    }
    EXPECT_EQ(stub_cl_live_programs(), 0u);
}

TEST_F(CppHeader, RetrievalFailuresThrowTheStatusAndItsText) {
    install_alpha();
    zelsdk::database db("demo", context_);
    const struct {
        const char *name;
        cl_int runtime_failure;
        std::int64_t status;
        std::string what;
    } cases[] = {
            {"beta", CL_SUCCESS, -10001, "beta: no program of that name for this device (-10001)"},
            {"alpha", CL_BUILD_PROGRAM_FAILURE, CL_BUILD_PROGRAM_FAILURE, "alpha: CL_BUILD_PROGRAM_FAILURE (-11)"},
    };
    for (const auto &c : cases) {
        if (c.runtime_failure != CL_SUCCESS) stub_cl_fail("clBuildProgram", c.runtime_failure, 1);
        try {
            db.get_program(c.name);
            ADD_FAILURE() << c.name << " was handed out";
        } catch (const zelsdk::error &failure) {
            EXPECT_EQ(failure.what(), c.what);
            EXPECT_EQ(failure.status(), c.status);
        }
    }
    EXPECT_TRUE(db.get_program("alpha")) << "a failure leaves the database usable";
}

// "$CHECK$$WAIT$$FRESH$" by default: a damaged cache is found and rebuilt within the same open
// (without "$CHECK$" it would be served, without "$WAIT$" the open would fail), and so is one
// built from an install database repacked under the same version (without "$FRESH$" it would be
// served stale).
TEST_F(CppHeader, DefaultOptionsRebuildADamagedCacheAtOnce) {
    install_alpha();
    { zelsdk::database build("demo", context_); }
    std::vector<std::uint8_t> cache = read_file(cache_path());
    cache.back() ^= 0xFF;
    write_file(cache_path(), cache);
    zelsdk::database checked("demo", context_);
    EXPECT_TRUE(checksum_matches(read_file(cache_path())));
    EXPECT_EQ(cache_builds(), 2u);

    writer::Database repacked = database({source_program("alpha", "kernel void alpha() { /* mended */ }")});
    repacked.build_time += 60;
    install(repacked);
    zelsdk::database fresh("demo", context_);
    EXPECT_EQ(cache_builds(), 3u);
    EXPECT_EQ(program_text(fresh.get_program("alpha").get()), "kernel void alpha() { /* mended */ }");
}

TEST(CppHeaderBanner, IsTheLibrarysBannerLine) {
    char message[256] = "";
    zelsdk_params raw{};
    raw.options = "version";
    raw.message = message;
    EXPECT_EQ(zelsdk_open("app", nullptr, &raw), nullptr);
    EXPECT_EQ(zelsdk::version_banner(), message);
    EXPECT_EQ(zelsdk::version_banner().back(), '\n');
}

}  // namespace
}  // namespace zel::test
