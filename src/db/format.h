// The database file format shared by install databases and device caches: records and routines.
//
// Layout: header (128 bytes), entry table (16 bytes per entry), blobs (each padded to 8 bytes),
// info block (256 bytes at info_offset, absent when it is 0). All integers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr std::uint32_t kDatabaseMagic = 0xA112211A;
inline constexpr std::int32_t kMaxEntryCount = 65535;
inline constexpr std::uint32_t kCrcStart = 0xFFFFFFFF;
inline constexpr std::uint32_t kNameHashStart = 5381;

inline constexpr std::size_t kInfoBlockSize = 256;

inline constexpr std::uint32_t kEntryClassMask = 0xFF;
inline constexpr std::uint32_t kEntrySource = 0x100;
inline constexpr std::uint32_t kEntryNoAlias = 0x10000;

#pragma pack(push, 1)

struct zelsdk_header {
    std::uint32_t version;  // a.b.c.d: a in bits 24-31, d in bits 0-7
    std::int32_t entry_count;
    std::uint8_t carried[108];
    std::uint32_t info_offset;
    std::uint32_t checksum;  // complement of the running CRC-32 of the covered bytes
    std::uint32_t magic;
};

struct zelsdk_entry {
    std::uint32_t name_hash;
    std::uint32_t offset;  // below 2^31: handed to a seek with a signed 32-bit offset
    std::int32_t size;     // unpadded
    std::uint32_t flags;   // class in bits 0-7, kEntrySource, kEntryNoAlias
};

struct zelsdk_info_block {
    std::int32_t block_size;  // leading bytes covered by an install database's checksum
    std::uint8_t carried[12];
    std::int64_t build_time;
    char build_text1[24];
    char build_text2[48];
    std::int64_t install_time;
    char driver_version[24];
    char device_version[48];
    char install_device[16];
    std::uint8_t zeroed[32];
    std::uint32_t global_mem_low;
    std::uint32_t max_clock_mhz;
    std::uint8_t carried_tail[8];
    char database_name[16];
};

#pragma pack(pop)

static_assert(sizeof(zelsdk_header) == 128);
static_assert(offsetof(zelsdk_header, version) == 0);
static_assert(offsetof(zelsdk_header, entry_count) == 4);
static_assert(offsetof(zelsdk_header, carried) == 8);
static_assert(offsetof(zelsdk_header, info_offset) == 116);
static_assert(offsetof(zelsdk_header, checksum) == 120);
static_assert(offsetof(zelsdk_header, magic) == 124);

static_assert(sizeof(zelsdk_entry) == 16);
static_assert(offsetof(zelsdk_entry, name_hash) == 0);
static_assert(offsetof(zelsdk_entry, offset) == 4);
static_assert(offsetof(zelsdk_entry, size) == 8);
static_assert(offsetof(zelsdk_entry, flags) == 12);

static_assert(sizeof(zelsdk_info_block) == 256);
static_assert(offsetof(zelsdk_info_block, block_size) == 0);
static_assert(offsetof(zelsdk_info_block, carried) == 4);
static_assert(offsetof(zelsdk_info_block, build_time) == 16);
static_assert(offsetof(zelsdk_info_block, build_text1) == 24);
static_assert(offsetof(zelsdk_info_block, build_text2) == 48);
static_assert(offsetof(zelsdk_info_block, install_time) == 96);
static_assert(offsetof(zelsdk_info_block, driver_version) == 104);
static_assert(offsetof(zelsdk_info_block, device_version) == 128);
static_assert(offsetof(zelsdk_info_block, install_device) == 176);
static_assert(offsetof(zelsdk_info_block, zeroed) == 192);
static_assert(offsetof(zelsdk_info_block, global_mem_low) == 224);
static_assert(offsetof(zelsdk_info_block, max_clock_mhz) == 228);
static_assert(offsetof(zelsdk_info_block, carried_tail) == 232);
static_assert(offsetof(zelsdk_info_block, database_name) == 240);

// File offset where the blob area starts, right after the entry table.
inline constexpr std::uint32_t blob_area_offset(std::int32_t entry_count) {
    return static_cast<std::uint32_t>(sizeof(zelsdk_header)) +
           static_cast<std::uint32_t>(entry_count) * static_cast<std::uint32_t>(sizeof(zelsdk_entry));
}

// A blob's length rounded up to a multiple of 8, computed in 32 bits as the format defines it.
inline constexpr std::uint32_t padded_length(std::int32_t size) {
    return (static_cast<std::uint32_t>(size) + 7u) & ~7u;
}

// How many leading bytes of an install database's info block its checksum covers. block_size
// lies outside the format above 256 or below 0; it is held to that range so that a damaged
// file never makes a reader feed more than the block or a negative length.
inline constexpr std::int32_t covered_info_length(std::int32_t block_size) {
    return block_size < 0                                           ? 0
           : block_size > static_cast<std::int32_t>(kInfoBlockSize) ? static_cast<std::int32_t>(kInfoBlockSize)
                                                                    : block_size;
}

// The same rounding in 64 bits, for lengths that are still to be checked against the format's
// limits (a runtime's binary, a file to be packed).
inline constexpr std::uint64_t padded_length_unchecked(std::uint64_t length) {
    return (length + 7u) & ~std::uint64_t{7};
}

// `bytes_read` is how many of the header's 128 bytes could be read.
bool header_is_valid(const zelsdk_header &header, std::size_t bytes_read);

// Feeds bytes into a running CRC-32 (reflected 0xEDB88320, no complement inside); a length of 0
// or less returns `running` unchanged. Runs the fastest path the machine supports, chosen on the
// first call from any thread (db/crc32/crc32.h).
std::uint32_t crc32_update(std::uint32_t running, const void *bytes, std::int32_t length);

// djb2 over the unsigned bytes of a NUL-terminated name: h = h * 33 + byte, modulo 2^32.
std::uint32_t hash_name(const char *name, std::uint32_t start);

}  // namespace zel
