// The database road: the handle record and its release, open, program retrieval and close.
//
// Between the open and the build the handle is the open's alone: the build gets a BuildTarget
// made from it and gives back a BuiltCache (build.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "db/build_rules.h"
#include "db/format.h"
#include "db/reuse.h"
#include "zelsdk.h"

// One open database for one device. The exported header declares it opaque.
struct zelsdk_handle {
    cl_context context;             // the caller's; no reference is held
    cl_device_id device;            // the bound device; programs are built for it alone
    char device_name[64];           // requested device, then the bound device's CL_DEVICE_NAME;
                                    // may fill all 64 bytes without a terminator
    std::uint32_t install_version;  // install database's version word, 0 when it did not open
    char *install_path;
    char *cache_path;
    std::FILE *file;  // the device cache (before the open looks at it, the install database it reads)
    zel::zelsdk_header header;
    zel::zelsdk_entry *entries;          // header.entry_count records
    zel::zelsdk_info_block info;         // database_name holds the opened name until a build or a
                                         // "$GETINFO$" gives the handle a block
    std::uint32_t context_device_count;  // devices the context listed, at most 16
    std::uint16_t *name_index;           // retrieval's index of `entries`, in the room behind them;
                                         // null until the first lookup builds it
    std::int32_t name_index_entries;     // the entry count the index was built over
    std::uint32_t build_jobs;            // compiles a build runs at once ("$JOBS="); 0 and 1: one
                                         // after another
    bool cache_unnamed;                  // `file` is the build's own, which the cache's name
                                         // refused: this handle's alone, gone once closed
    zel::ReuseMode reuse;                // what a build does with the entries' keys ("$REUSE$")
    bool adapt_jobs;                     // "$JOBS=0$": build_jobs is a cap the build grows towards
};

namespace zel {

inline constexpr std::size_t kMaxDatabaseName = 12;

// A zeroed record with `name` (at most 12 characters) in info.database_name; null when memory
// cannot be had.
zelsdk_handle *allocate_handle(const char *name);

// Closes `file`, frees the paths and the entry table, and zeroes the record, which stays
// allocated. A second call finds nothing left to release.
void release_handle_contents(zelsdk_handle *handle);

// release_handle_contents, then frees the record. Accepts null.
void release_handle(zelsdk_handle *handle);

// Room behind an entry table for the read chunk of cache_checksum, so that the cache body is
// read in large pieces (fewer calls, and the bytes still in the processor's cache when they are
// summed) without an allocation of its own.
inline constexpr std::size_t kBodyChunkSize = 512 * 1024;

// Memory for `entry_count` entry records followed by `room` bytes; null when it cannot be had.
zelsdk_entry *allocate_entries(std::int32_t entry_count, std::size_t room);

// The room behind an entry table of `entry_count` records.
unsigned char *room_behind_entries(zelsdk_entry *entries, std::int32_t entry_count);

// Bytes of retrieval's name index of a table of `entry_count` records, which an open leaves in
// the room behind the table (the checksum's chunk is done with by then).
std::size_t name_index_bytes(std::int32_t entry_count);

// Checksum of a device cache as its header stores it: the complement of the running CRC-32 over
// the entry table in memory, then over `file` from its position (behind the table) to the end of
// its info block, which must be the file's end (else the result is never the stored one), read
// into the body chunk at the start of the room behind the table, which holds at least
// kBodyChunkSize bytes.
// `body_bytes` receives how many bytes the reads gave, so a caller can tell a read that failed
// (it ends the reading like the end of the file) from a whole body.
std::uint32_t cache_checksum(std::FILE *file, const zelsdk_header &header, zelsdk_entry *entries,
                             std::uint64_t *body_bytes);

zelsdk_handle *open_database(const char *name, cl_context context, zelsdk_params *params);
cl_program get_program(zelsdk_handle *handle, const char *name, zelsdk_params *params);
int close_database(zelsdk_handle *handle);

}  // namespace zel
