// Tests of the install database writer: layout, checksum, validation.
#include "writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/format.h"
#include "reference_crc.h"

namespace {

using zel::writer::Database;
using zel::writer::Program;

std::vector<std::uint8_t> text_bytes(const char *text) {
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

template <typename Record>
Record record_at(const std::vector<std::uint8_t> &image, std::size_t offset) {
    Record record;
    std::memcpy(&record, image.data() + offset, sizeof record);
    return record;
}

Database three_programs() {
    Database database;
    database.programs = {
            {"scale", 0, true, false, text_bytes("kernel void k(){}")},    // 17 bytes + NUL = 18 -> 24
            {"sum", 1, false, true, std::vector<std::uint8_t>(16, 0xAB)},  // 16 -> 16
            {"max", 2, false, false, std::vector<std::uint8_t>(9, 0xCD)},  // 9 -> 16
    };
    database.version = 0x01020304;
    database.database_name = "demo";
    database.build_text1 = "builder 7";
    database.build_text2 = "release build";
    database.build_time = 1700000000;
    for (std::size_t i = 0; i < database.carried.size(); ++i) database.carried[i] = static_cast<std::uint8_t>(i + 1);
    return database;
}

TEST(Writer, LaysOutHeaderTableBlobsAndInfoBlockLikeADeviceCache) {
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(zel::writer::encode_database(three_programs(), &image, &error)) << error;

    const auto header = record_at<zel::zelsdk_header>(image, 0);
    EXPECT_EQ(header.version, 0x01020304u);
    EXPECT_EQ(header.entry_count, 3);
    EXPECT_EQ(header.magic, 0xA112211Au);
    for (std::size_t i = 0; i < sizeof header.carried; ++i) ASSERT_EQ(header.carried[i], i + 1) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 124, image.begin() + 128),
              (std::vector<std::uint8_t>{0x1A, 0x21, 0x12, 0xA1}));

    struct Expected {
        const char *name;
        std::uint32_t offset;
        std::int32_t size;
        std::uint32_t flags;
    };
    const Expected expected[] = {
            {"scale", 176, 18, 0x100},
            {"sum", 200, 16, 0x10001},
            {"max", 216, 9, 0x2},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto entry = record_at<zel::zelsdk_entry>(image, 128 + 16 * i);
        EXPECT_EQ(entry.name_hash, zel::hash_name(expected[i].name, 5381)) << i;
        EXPECT_EQ(entry.offset, expected[i].offset) << i;
        EXPECT_EQ(entry.size, expected[i].size) << i;
        EXPECT_EQ(entry.flags, expected[i].flags) << i;
    }
    EXPECT_EQ(std::memcmp(image.data() + 176, "kernel void k(){}\0", 18), 0);
    for (std::size_t pad : {194u, 195u, 196u, 197u, 198u, 199u, 225u, 231u}) EXPECT_EQ(image[pad], 0) << pad;
    EXPECT_EQ(image[216 + 8], 0xCD);

    ASSERT_EQ(image.size(), 232u + 256u);
    EXPECT_EQ(header.info_offset, 232u);
    const auto info = record_at<zel::zelsdk_info_block>(image, 232);
    EXPECT_EQ(info.block_size, 256);
    EXPECT_EQ(info.build_time, 1700000000);
    EXPECT_STREQ(info.build_text1, "builder 7");
    EXPECT_STREQ(info.build_text2, "release build");
    EXPECT_STREQ(info.database_name, "demo");
    EXPECT_EQ(info.install_time, 0);

    EXPECT_EQ(header.checksum, zel::test::reference_crc32(image.data() + 128, image.size() - 128));
}

TEST(Writer, SourceTextThatEndsWithZeroIsStoredAsGiven) {
    Database database = three_programs();
    database.programs.resize(1);
    database.programs[0].bytes = {'a', 'b', 0};
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(zel::writer::encode_database(database, &image, &error)) << error;
    EXPECT_EQ(record_at<zel::zelsdk_entry>(image, 128).size, 3);
}

TEST(Writer, RefusesInputThatCannotFormADatabase) {
    struct Case {
        const char *what;
        void (*change)(Database &);
        const char *error;
    };
    const Case cases[] = {
            {"no programs", [](Database &d) { d.programs.clear(); }, "the database holds no programs"},
            {"65536 programs",
             [](Database &d) {
                 d.programs.resize(65536);
                 for (std::size_t i = 0; i < d.programs.size(); ++i) {
                     d.programs[i] = {"p" + std::to_string(i), 0, false, false, {1}};
                 }
             },
             "65536 programs: a database holds at most 65535"},
            {"same name and class", [](Database &d) { d.programs[2].name = "sum", d.programs[2].device_class = 1; },
             "program 'sum' is given twice for device class 1"},
            // djb2: "Ez" and "FY" hash alike
            {"same hash and class",
             [](Database &d) { d.programs[1].name = "Ez", d.programs[2].name = "FY", d.programs[2].device_class = 1; },
             "programs 'Ez' and 'FY' have the same name hash for device class 1"},
            {"class 3", [](Database &d) { d.programs[1].device_class = 3; },
             "program 'sum': device class 3 is not 0, 1 or 2"},
            {"no bytes", [](Database &d) { d.programs[0].bytes.clear(); }, "program 'scale' has no bytes"},
            {"long database name", [](Database &d) { d.database_name = "thirteen_char"; },
             "database name 'thirteen_char' is longer than 12 characters"},
            {"long build text", [](Database &d) { d.build_text1 = std::string(24, 'x'); },
             "build text 'xxxxxxxxxxxxxxxxxxxxxxxx' is longer than 23 characters"},
            {"blobs reaching 2 GiB",
             [](Database &d) {
                 d.programs.resize(1);
                 d.programs[0].bytes.assign((std::size_t{1} << 31) - 128 - 16 - 7, 1);
             },
             "the programs take 2147483648 bytes: a database must stay below 2 GiB"},
    };
    for (const Case &c : cases) {
        Database database = three_programs();
        c.change(database);
        std::vector<std::uint8_t> image;
        std::string error;
        EXPECT_FALSE(zel::writer::encode_database(database, &image, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(Writer, AcceptsTheLimits) {
    Database database = three_programs();
    database.programs[2].name = "sum";  // same name, another class
    database.database_name = "twelve_chars";
    database.build_text1 = std::string(23, 'a');
    database.build_text2 = std::string(47, 'b');
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(zel::writer::encode_database(database, &image, &error)) << error;

    database.programs.assign(65535, Program{"", 0, false, false, {7}});
    for (std::size_t i = 0; i < database.programs.size(); ++i) database.programs[i].name = std::to_string(i);
    ASSERT_TRUE(zel::writer::encode_database(database, &image, &error)) << error;
    EXPECT_EQ(record_at<zel::zelsdk_header>(image, 0).entry_count, 65535);
}

TEST(Writer, WritesTheImageToAFile) {
    const auto path = std::filesystem::temp_directory_path() / "zel_writer_test.zel";
    std::string error;
    ASSERT_TRUE(zel::writer::write_database(three_programs(), path.string().c_str(), &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::uint8_t> image;
    ASSERT_TRUE(zel::writer::encode_database(three_programs(), &image, &error));
    EXPECT_EQ(written, image);
    in.close();
    std::filesystem::remove(path);

    EXPECT_FALSE(zel::writer::write_database(three_programs(), (path / "missing" / "x.zel").string().c_str(), &error));
    EXPECT_EQ(error, "cannot write " + (path / "missing" / "x.zel").string());
}

}  // namespace
