// The steps of a device cache build that its sequential part (build.cpp) and its parallel part
// (build_jobs.cpp) share: the build's working record and how a step ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "db/build.h"
#include "db/build_jobs.h"
#include "db/compile.h"
#include "db/publish.h"
#include "db/reuse.h"

namespace zel {

constexpr std::int32_t kProgressStep = 100;
// How a step ended.
enum class Result {
    ok,
    failed,
    failed_cache_left,  // the unfinished cache stays on disk
};

// What a build with "$REUSE$" holds: the device's key, the cache it replaces when that offers
// binaries, and the new cache's record, filled entry by entry.
struct Reuse {
    EntryKey device;
    bool take;  // `old` is open
    OldCache old;
    KeyRecordEntry *keys;  // one per entry of the table
    ReuseCounts counts;
};

// Everything a build holds. Each resource has one owner: blob and binary are freed, and the
// program released, as soon as their entry is done with them; the rest when the build ends.
struct Work {
    const BuildTarget &target;
    char *message;
    zelsdk_params *params;
    std::FILE *install;  // the install database
    zelsdk_header header;
    zelsdk_entry *entries;  // header.entry_count records, then the read-back chunk and the cache buffer
    zelsdk_info_block info;
    CompileTarget compile_target;
    Publication cache;
    Compile compile;             // the entry at work when entries are built one after another
    std::uint32_t checksum;      // running CRC-32 over the install database
    std::uint32_t write_offset;  // where the next blob goes in the cache
    Reuse *reuse;                // null without "$REUSE$"
};

// The progress of `accumulated` (kProgressStep per entry) into the caller's record and message.
void report_progress(const Work &work, std::int32_t accumulated);

// Reads an entry's blob at its padded length into compile.blob, with one zero byte behind it so
// that source text without a terminator of its own still reads as a string, and feeds it into
// the install checksum. A negative size cannot be read and fails like a short read. A failure
// is written into compile.message.
Result read_blob(Work &work, Compile &compile, const zelsdk_entry &entry, std::uint32_t *padded);

// An entry of another device type class: its blob still counts towards the install checksum,
// and its cache record keeps name_hash and flags with offset 0 and size 0, which retrieval
// passes over.
Result pass_over_entry(Work &work, Compile &compile, zelsdk_entry &entry);

// Appends an entry's compiled binary to the cache and frees it. The record then describes the
// binary; an entry that was source text in the install database is a binary now.
Result write_binary(Work &work, zelsdk_entry &entry, Compile &compile);

// An entry built and written, as the install database had it, with the milliseconds from the
// start of its compile to its binary's writing.
void trace_built(const Compile &compile, std::int64_t milliseconds);

// With "$REUSE$", before the cache is replaced: asks for the device's key and, unless a
// "$RESYNC$" flushes every binary, opens the old cache when its record matches it. Without
// memory for the new record the build goes on as without the token.
void prepare_reuse(Work &work, Reuse &reuse);

// After the cache is complete: writes its record and the counts zel build shows.
void finish_reuse(Work &work);

// Lets go of the old cache and the record.
void release_reuse(Reuse &reuse);

// With "$REUSE$": notes the key of an entry whose blob was just read, and takes the old cache's
// binary of that key into the compile when it offers one (the blob is then freed). True when
// the binary was taken and the entry needs no compile.
bool reuse_binary(Work &work, Compile &compile, std::uint32_t padded_blob);

// With "$REUSE$": notes the CRC-32 of the binary about to be written, for the new record.
void note_binary(Work &work, const Compile &compile);

// An entry whose binary came from the cache the build replaces.
void trace_reused(const Compile &compile);

// Builds the entries of `device_class` with the pool's threads, which "$JOBS=0$" grows up to
// `cap`, writing each binary in table order (build_jobs.cpp).
Result build_in_parallel(Work &work, BuildPool &pool, unsigned cap, int device_class);

}  // namespace zel
