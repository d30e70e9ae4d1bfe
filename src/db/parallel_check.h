// "$CHECK$" of a large device cache on several threads, for a caller that allows a build threads
// ("$JOBS=0$", or a count of 2 or more): the body read in a few chunks at once, each with
// positioned reads of its own, and the chunks' checksums combined.
#pragma once

#include <cstdint>
#include <cstdio>

#include "db/database.h"

namespace zel {

// Below this much body one thread reads and sums the file faster than threads start.
inline constexpr std::uint64_t kParallelCheckBytes = 8u << 20;
// The least body a chunk gets, and the most chunks read at once.
inline constexpr std::uint64_t kCheckChunkBytes = 4u << 20;
inline constexpr unsigned kMaxCheckThreads = 8;

// What cache_checksum gives for `file` positioned behind the table of `header.entry_count`
// entries, with up to `threads` chunks summed at once. The file is read only up to the size the
// header gives (the info block ends it) and only when that is the file's size, so the bytes are
// those cache_checksum reads to the end; the stream is then left seeked to that end. False, the
// stream seeked back to where it was and nothing reported, when it does not apply (fewer than
// two threads, a body under kParallelCheckBytes, a file of another size, no memory, a read cut
// short): the caller then runs cache_checksum.
bool parallel_cache_checksum(std::FILE *file, const zelsdk_header &header, zelsdk_entry *entries, unsigned threads,
                             std::uint32_t *checksum, std::uint64_t *body_bytes);

}  // namespace zel
