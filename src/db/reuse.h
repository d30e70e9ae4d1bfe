// Reusing binaries across a device cache's replacement ("$REUSE$"): the key of an entry, the key
// record that stands beside a cache in its lock directory, and the lookup of an old binary.
//
// A cache's format has no room for a key, so the record lives in "<dir>.locks/<file>.keys". It
// names the cache it belongs to by size and checksum; one that does not match, is damaged or is
// not a plain file is ignored. A binary is taken from the old cache only when its CRC-32 is the
// record's, read from the old file, which the build holds open across its replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "db/compile.h"
#include "db/format.h"
#include "zelsdk.h"

namespace zel {

// What a build does with keys: nothing (no "$REUSE$"), write the record only ("$RESYNC$", which
// flushes every binary), or also take the old cache's binaries.
enum class ReuseMode : std::uint8_t { off, record_only, take };

inline constexpr char kKeyRecordSuffix[] = ".keys";
inline constexpr char kKeyRecordMagic[8] = {'Z', 'E', 'L', 'K', 'E', 'Y', 'S', '\0'};
// Changes whenever what a key covers or the record's layout changes.
inline constexpr std::uint32_t kKeyLayoutVersion = 1;

struct EntryKey {
    std::uint64_t low;
    std::uint64_t high;
};

#pragma pack(push, 1)
struct KeyRecordHeader {
    char magic[8];
    std::uint32_t layout_version;
    std::int32_t entry_count;
    std::uint32_t cache_size;      // bytes of the cache it belongs to
    std::uint32_t cache_checksum;  // the cache header's checksum
    std::uint32_t record_crc;      // CRC-32 of the entries that follow
    std::uint32_t reserved;        // zero
};
struct KeyRecordEntry {
    EntryKey key;
    std::uint32_t binary_crc;  // CRC-32 of the binary at its unpadded size
    std::uint32_t built;       // 1 for an entry the cache holds a binary of, else 0 (key zero)
};
#pragma pack(pop)
static_assert(sizeof(KeyRecordHeader) == 32, "record header layout");
static_assert(sizeof(KeyRecordEntry) == 24, "record entry layout");

// Forms "<dir>.locks/<file>.keys" for the cache ".../<dir>/<file>"; false when it does not fit.
bool key_record_path(const char *cache_path, char *buffer, std::size_t size);

// The key of the device the build is for: the platform's name and version, the device's vendor,
// name, version and driver version, each asked for in full. Queried only with "$REUSE$".
EntryKey device_key(cl_device_id device);

// An entry's key: the layout version, the device key, the blob at its padded length, the flags
// and the exact build options.
EntryKey entry_key(const EntryKey &device, const unsigned char *blob, std::uint32_t padded, std::uint32_t flags,
                   const char *options);

// How a key record stands beside its cache, as the build and zel status and verify see it.
enum class RecordState {
    missing,
    not_plain,   // a link, a FIFO, a directory or anything but a regular file of one name
    damaged,     // cut short, longer than its header says, another layout, or its CRC-32 wrong
    mismatched,  // whole, but for another cache (size, checksum or entry count)
    matches,
};

// What the cache a record is checked against is: its entry count, size and stored checksum.
struct CacheIdentity {
    std::int32_t entry_count;
    std::uint64_t size;
    std::uint32_t checksum;
};

// Reads the record of the cache at `cache_path` and checks it against `cache`; with `entries`
// (room for cache.entry_count records) the record's entries are read into it when it matches.
RecordState read_key_record(const char *cache_path, const CacheIdentity &cache, KeyRecordEntry *entries);

// The old cache a build may take binaries from, held open from before its replacement to the
// end of the build.
struct OldCache {
    std::FILE *file;
    zelsdk_entry *entries;  // its table
    KeyRecordEntry *keys;   // its record, then sorted by key for the lookup
    std::int32_t *index;    // the entry each sorted key belongs to
    std::int32_t count;     // keys of built entries
};

// Opens the cache at `cache_path` when it is whole (its checksum matches) and its record matches
// it; false, with nothing held, otherwise. The trace tells why.
bool open_old_cache(const char *cache_path, OldCache &old);

// Takes the binary of an old entry of this key into the compile (binary, binary_size,
// padded_binary) when the old binary reads back with the record's CRC-32 and fits at the
// compile's write_offset; false, with nothing taken, otherwise.
bool take_old_binary(OldCache &old, const EntryKey &key, Compile &compile);

void release_old_cache(OldCache &old);

// Writes the record of a complete cache under the shared-directory rules: a private file in the
// lock directory, renamed into place. False when it could not be written (the trace tells why).
bool write_key_record(const char *cache_path, const CacheIdentity &cache, const KeyRecordEntry *entries);

// How many entries the last build of this process took from the old cache and compiled, for zel
// build's count line.
struct ReuseCounts {
    std::uint32_t reused;
    std::uint32_t compiled;
};
ReuseCounts last_reuse_counts();
void set_reuse_counts(const ReuseCounts &counts);

}  // namespace zel
