// Install database writer: lays programs out in the database format, with info block and
// checksum. Used by the zel tool's "pack" and by the tests; not part of the shipped library.
//
// The file is laid out like a device cache: header, entry table, the blobs one after another
// in table order (each padded with zeros to a multiple of 8 bytes), then the 256-byte info
// block (block_size 256) as the last bytes, so the stored checksum is the CRC-32 of every byte
// from offset 128 to the end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::writer {

struct Program {
    std::string name;                 // looked up by its hash; any text, the empty one included
    std::uint32_t device_class = 0;   // 0 every device, 1 or 2 only devices of that class
    bool source = false;              // OpenCL C text; otherwise a program binary
    bool no_alias = false;            // rebuilt with "-fno-alias"
    std::vector<std::uint8_t> bytes;  // source text is stored with a terminating zero byte,
                                      // added when the text does not end with one
};

struct Database {
    std::vector<Program> programs;            // in table order
    std::uint32_t version = 0;                // a.b.c.d with a in the top byte
    std::string database_name;                // at most 12 characters, stored in the info block
    std::string build_text1;                  // at most 23 characters
    std::string build_text2;                  // at most 47 characters
    std::int64_t build_time = 0;              // seconds since 1970-01-01 00:00 UTC
    std::array<std::uint8_t, 108> carried{};  // header bytes 8 to 115, carried into every cache
};

// The whole file in memory. Returns false with a one-line reason in *error when the input
// cannot form a valid database: no programs, more than 65535, a name given twice for one class
// (or two names of one class with the same hash, so the second could never be found), a class
// other than 0, 1 or 2, a program without bytes, a name or text too long for its field, or
// contents that would put the info block at 2^31 or beyond.
bool encode_database(const Database &database, std::vector<std::uint8_t> *image, std::string *error);

// encode_database, then writes the image to `path` (created or replaced).
bool write_database(const Database &database, const char *path, std::string *error);

}  // namespace zel::writer
