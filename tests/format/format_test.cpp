// The database file format's rules: header validity, the version word, blob padding and the
// blob area, the running CRC-32 and the program-name hash.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db/format.h"
#include "db/report.h"

namespace {

using zel::zelsdk_header;

// A header as a reader gets it from the file: 128 little-endian bytes.
struct HeaderBytes {
    unsigned char bytes[128] = {};

    HeaderBytes() {
        const unsigned char magic[] = {0x1A, 0x21, 0x12, 0xA1};
        std::memcpy(bytes + 124, magic, sizeof magic);
        set_count(1);
    }
    void set_count(std::int64_t count) {
        const auto value = static_cast<std::uint32_t>(count);
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    zelsdk_header header() const {
        zelsdk_header header;
        std::memcpy(&header, bytes, sizeof header);
        return header;
    }
};

TEST(Header, ValidityAtTheEdges) {
    struct Case {
        std::int64_t count;
        bool valid;
    };
    const Case cases[] = {{1, true},      {65535, true},      {0, false},         {-1, false},
                          {65536, false}, {INT32_MIN, false}, {INT32_MAX, false}, {300, true}};
    for (const Case &c : cases) {
        HeaderBytes file;
        file.set_count(c.count);
        EXPECT_EQ(zel::header_is_valid(file.header(), 128), c.valid) << "entry_count " << c.count;
    }
}

TEST(Header, NeedsAllBytesAndTheMagicAsStored) {
    HeaderBytes file;
    EXPECT_EQ(file.header().magic, zel::kDatabaseMagic);
    EXPECT_TRUE(zel::header_is_valid(file.header(), 128));
    EXPECT_FALSE(zel::header_is_valid(file.header(), 127));
    EXPECT_FALSE(zel::header_is_valid(file.header(), 0));

    // The magic in big-endian order, and one bit off.
    HeaderBytes reversed;
    const unsigned char big_endian[] = {0xA1, 0x12, 0x21, 0x1A};
    std::memcpy(reversed.bytes + 124, big_endian, sizeof big_endian);
    EXPECT_FALSE(zel::header_is_valid(reversed.header(), 128));
    HeaderBytes flipped;
    flipped.bytes[127] ^= 0x80;
    EXPECT_FALSE(zel::header_is_valid(flipped.header(), 128));
}

TEST(Header, OtherFieldsDoNotMatter) {
    HeaderBytes file;
    std::memset(file.bytes, 0xFF, 124);  // version, carried bytes, info offset, checksum
    file.set_count(2);
    EXPECT_TRUE(zel::header_is_valid(file.header(), 128));
}

TEST(Header, VersionWordFromItsFileBytes) {
    struct Case {
        unsigned char bytes[4];
        std::uint32_t word;
        const char *shown;
    };
    const Case cases[] = {
            {{0x04, 0x03, 0x02, 0x01}, 0x01020304u, "1.2.3.4"},
            {{0xFF, 0x00, 0x00, 0x80}, 0x800000FFu, "128.0.0.255"},  // each part 0..255
    };
    for (const Case &c : cases) {
        HeaderBytes file;
        std::memcpy(file.bytes, c.bytes, 4);
        const zelsdk_header header = file.header();
        EXPECT_EQ(header.version, c.word);
        const zel::zelsdk_info_block info{};
        char report[zel::kInfoReportSize] = {};
        zel::format_info_report(header, info, report);
        const std::string first_line = std::string(report).substr(0, std::string(report).find('\n'));
        EXPECT_EQ(first_line, std::string("  VERSION : ") + c.shown);
    }
}

TEST(Blobs, PaddedLengthIn32Bits) {
    struct Case {
        std::int32_t size;
        std::uint32_t padded;
    };
    const Case cases[] = {
            {0, 0},
            {1, 8},
            {7, 8},
            {8, 8},
            {9, 16},
            {13, 16},
            {16, 16},
            {17, 24},
            {INT32_MAX, 0x80000000u},  // 0x7FFFFFFF + 7 in 32 bits
            {-1, 0},                   // 0xFFFFFFFF + 7 wraps to 6
            {-8, 0xFFFFFFF8u},
            {-9, 0xFFFFFFF8u},
            {INT32_MIN, 0x80000000u},
    };
    for (const Case &c : cases) EXPECT_EQ(zel::padded_length(c.size), c.padded) << "size " << c.size;
}

TEST(Blobs, AreaStartsAfterTheEntryTable) {
    EXPECT_EQ(zel::blob_area_offset(3), 176u);
    EXPECT_EQ(zel::blob_area_offset(1), 144u);
    EXPECT_EQ(zel::blob_area_offset(65535), 128u + 16u * 65535u);
}

std::uint32_t standard_crc(const void *bytes, std::int32_t length) {
    return ~zel::crc32_update(zel::kCrcStart, bytes, length);
}

TEST(Crc32, PublishedCheckValues) {
    struct Case {
        std::string bytes;
        std::uint32_t crc;
    };
    const Case cases[] = {
            {"123456789", 0xCBF43926u},
            {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
            {std::string(32, '\0'), 0x190A55ADu},
            {std::string(32, '\xFF'), 0xFF6CAB0Bu},  // bytes above 0x7F taken unsigned
            {"", 0x00000000u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(standard_crc(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.crc)
                << "of " << c.bytes.size() << " bytes";
    }
}

// 10000 bytes i*31+7, every byte value many times over; its CRC-32 as zlib computes it.
std::vector<unsigned char> sample_bytes() {
    std::vector<unsigned char> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 31 + 7);
    return bytes;
}
constexpr std::uint32_t kSampleCrc = 0x38E68819u;

TEST(Crc32, PiecesOfAnySizeGiveTheSameValue) {
    const std::vector<unsigned char> bytes = sample_bytes();
    ASSERT_EQ(standard_crc(bytes.data(), static_cast<std::int32_t>(bytes.size())), kSampleCrc);

    std::mt19937 random(20240611);
    for (int round = 0; round < 50; ++round) {
        std::uint32_t running = zel::kCrcStart;
        std::size_t position = 0;
        while (position < bytes.size()) {
            const std::size_t piece = std::min<std::size_t>(random() % 700, bytes.size() - position);
            running = zel::crc32_update(running, bytes.data() + position, static_cast<std::int32_t>(piece));
            position += piece;
        }
        ASSERT_EQ(~running, kSampleCrc) << "round " << round;
    }
}

TEST(Crc32, LengthOfZeroOrLessChangesNothing) {
    for (std::int32_t length : {0, -5, INT32_MIN}) {
        // The bytes are never read: a null pointer must do.
        EXPECT_EQ(zel::crc32_update(0x12345678u, nullptr, length), 0x12345678u) << "length " << length;
        EXPECT_EQ(zel::crc32_update(zel::kCrcStart, "abc", length), zel::kCrcStart) << "length " << length;
    }
}

TEST(NameHash, Djb2OverUnsignedBytes) {
    struct Case {
        const char *name;
        std::uint32_t start;
        std::uint32_t hash;
    };
    const Case cases[] = {
            {"", 5381, 5381},
            {"", 0, 0},
            {"a", 5381, 5381u * 33u + 'a'},
            {"hello", 5381, 261238937u},
            {"\xE9", 5381, 5381u * 33u + 233u},                            // never 5381 * 33 - 23
            {"a_rather_long_program_name_0123456789", 5381, 3791712509u},  // wraps modulo 2^32
            {"hello", 0, ((((0u * 33u + 'h') * 33u + 'e') * 33u + 'l') * 33u + 'l') * 33u + 'o'},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zel::hash_name(c.name, c.start), c.hash) << "\"" << c.name << "\" from " << c.start;
    }
    EXPECT_EQ(zel::kNameHashStart, 5381u);
}

}  // namespace
