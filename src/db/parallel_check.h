// "$CHECK$" of a large device cache on several threads, for a caller that allows a build threads
// ("$JOBS=0$", or a count of 2 or more): the body read in a few chunks at once, each with
// positioned reads of its own, and the checksums of the pieces combined.
#pragma once

#include <cstdint>
#include <cstdio>

#include "db/database.h"

namespace zel {

// Below this much body one thread is done before threads pay: starting and joining a few takes
// some 0.15 ms on a machine with cores free, what they save on about 8 MiB. (With every core
// busy the system starts them late, 2 ms and more, and they pay only from about 128 MiB.)
inline constexpr std::uint64_t kParallelCheckBytes = 8u << 20;
// Body for each thread at least, and the most threads that read at once: the memory's
// bandwidth, not the cores, bounds a read from the page cache.
inline constexpr std::uint64_t kCheckBytesPerThread = 4u << 20;
inline constexpr unsigned kMaxCheckThreads = 8;

// What cache_checksum gives for `file` positioned behind the table of `header.entry_count`
// entries, with up to `threads` threads summing parts of the body at once. The file is read only up to the size the
// header gives (the info block ends it) and only when that is the file's size, so the bytes are
// those cache_checksum reads to the end; the stream is then left seeked to that end. False, the
// stream seeked back to where it was and nothing reported, when it does not apply (fewer than
// two threads, a body under kParallelCheckBytes, a file of another size, no memory, a read cut
// short): the caller then runs cache_checksum.
bool parallel_cache_checksum(std::FILE *file, const zelsdk_header &header, zelsdk_entry *entries, unsigned threads,
                             std::uint32_t *checksum, std::uint64_t *body_bytes);

}  // namespace zel
