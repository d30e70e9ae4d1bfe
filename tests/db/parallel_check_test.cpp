// "$CHECK$" with build threads allowed: a large cache read in chunks at once gives the checksum,
// the result and the message of the check on one thread, for every damage, and leaves the
// stream where that check leaves it.
#include <cstdio>
#include <functional>
#include <random>

#include "db/parallel_check.h"
#include "road_fixture.h"

namespace zel::test {
namespace {

class ParallelCheck : public RoadTest {
protected:
    // A cache of two programs whose first binary is a little over 12 MiB of varied bytes.
    std::vector<std::uint8_t> large_cache() {
        std::string text(12u << 20, ' ');
        std::mt19937 random(24);
        for (char &c : text) c = static_cast<char>('a' + random() % 26);
        install(database({binary_program("a", text), source_program("b", "kernel void b() {}")}));
        open_and_close();
        return read_file(cache_path());
    }
};

// The checksum and the stream's position after parallel_cache_checksum beside cache_checksum's,
// over the same file, for every thread count; what does not apply leaves the stream untouched.
TEST_F(ParallelCheck, GivesTheChecksumAndPositionOfOneThread) {
    const std::vector<std::uint8_t> good = large_cache();
    const auto header = record_at<zelsdk_header>(good, 0);
    const std::size_t table = sizeof(zelsdk_entry) * header.entry_count;
    const auto read_table = [&](std::FILE *file, zelsdk_entry *entries) {
        zelsdk_header ignored{};
        ASSERT_EQ(std::fread(&ignored, sizeof ignored, 1, file), 1u);
        ASSERT_EQ(std::fread(entries, table, 1, file), 1u);
    };
    zelsdk_entry *entries = allocate_entries(header.entry_count, kBodyChunkSize);
    ASSERT_NE(entries, nullptr);
    std::FILE *file = std::fopen(text(cache_path()).c_str(), "rb");
    ASSERT_NE(file, nullptr);
    read_table(file, entries);
    std::uint64_t one_body = 0;
    const std::uint32_t one = cache_checksum(file, header, entries, &one_body);
    EXPECT_EQ(one, header.checksum);
    const long one_end = std::ftell(file);
    for (unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
        SCOPED_TRACE(threads);
        std::rewind(file);
        read_table(file, entries);
        const long body_start = std::ftell(file);
        std::uint32_t checksum = 0;
        std::uint64_t body = 0;
        const bool applied = parallel_cache_checksum(file, header, entries, threads, &checksum, &body);
        EXPECT_EQ(applied, threads > 1);
        if (applied) {
            EXPECT_EQ(checksum, one);
            EXPECT_EQ(body, one_body);
            EXPECT_EQ(std::ftell(file), one_end);
        } else {
            EXPECT_EQ(std::ftell(file), body_start);
        }
    }
    // A header whose info block ends before the file does: the one-thread check reads it all.
    zelsdk_header shorter = header;
    shorter.info_offset -= 64;
    std::rewind(file);
    read_table(file, entries);
    std::uint32_t checksum = 0;
    std::uint64_t body = 0;
    EXPECT_FALSE(parallel_cache_checksum(file, shorter, entries, 8, &checksum, &body));
    std::fclose(file);
    io::release(entries);
}

// Damage anywhere in the body, in any chunk, and bytes past the info block fail the check with
// threads as without; the whole cache opens with both.
TEST_F(ParallelCheck, FindsTheDamageOfOneThread) {
    const std::vector<std::uint8_t> good = large_cache();
    const std::size_t body_start = blob_area_offset(record_at<zelsdk_header>(good, 0).entry_count);
    struct Case {
        const char *what;
        std::function<void(std::vector<std::uint8_t> &)> damage;
    };
    const Case cases[] = {
            {"first body byte", [&](auto &cache) { cache[body_start] ^= 1; }},
            {"a middle chunk", [](auto &cache) { cache[cache.size() / 2] ^= 0x80; }},
            {"a chunk's first byte", [&](auto &cache) { cache[body_start + (cache.size() - body_start) / 3] ^= 4; }},
            {"the last byte", [](auto &cache) { cache.back() ^= 1; }},
            {"a byte past the info block", [](auto &cache) { cache.push_back(0); }},
            {"two flips that a plain sum would miss",
             [](auto &cache) {
                 cache[cache.size() / 4] ^= 1;
                 cache[cache.size() / 4 * 3] ^= 1;
             }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *options : {"$CHECK$", "$CHECK$$JOBS=4$", "$CHECK$$JOBS=0$"}) {
            SCOPED_TRACE(options);
            std::vector<std::uint8_t> damaged = good;
            c.damage(damaged);
            write_file(cache_path(), damaged);
            EXPECT_EQ(open(options), nullptr);
            EXPECT_EQ(message(), "ERROR: invalid checksum in " + cache_text());
            EXPECT_FALSE(fs::exists(cache_path()));
        }
    }
    for (const char *options : {"$CHECK$", "$CHECK$$JOBS=4$", "$CHECK$$JOBS=0$"}) {
        write_file(cache_path(), good);
        zelsdk_handle *handle = open(options);
        ASSERT_NE(handle, nullptr) << message();
        params_.options = nullptr;
        cl_program program = zelsdk_get_program(handle, "b", &params_);
        EXPECT_NE(program, nullptr) << message();
        if (program != nullptr) clReleaseProgram(program);
        zelsdk_close(handle);
    }
}

}  // namespace
}  // namespace zel::test
