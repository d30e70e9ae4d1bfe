// The parallel "$CHECK$": chunks of the body read with positioned reads on threads of their own
// and summed in pieces that stay in the core's cache, then joined with crc32_combine.
#include "db/parallel_check.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "db/crc32/crc32.h"
#include "db/format.h"
#include "db/io.h"
#include "platform/platform.h"

namespace zel {
namespace {

// A chunk's piece: read, then summed while it is still in the core's own cache.
constexpr std::size_t kPieceSize = 256 * 1024;

struct Chunk {
    std::uint64_t offset;
    std::uint64_t length;
    unsigned char *piece;   // kPieceSize bytes of its own
    std::uint32_t running;  // from 0, over the chunk
    bool whole;             // every byte read
};

void sum_chunk(std::FILE *file, Chunk &chunk) {
    std::uint32_t running = 0;
    std::uint64_t done = 0;
    while (done < chunk.length) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, chunk.length - done));
        const std::size_t got = platform::read_at(file, chunk.piece, want, chunk.offset + done);
        if (got == 0) break;
        running = crc32_update(running, chunk.piece, static_cast<std::int32_t>(got));
        done += got;
    }
    chunk.running = running;
    chunk.whole = done == chunk.length;
}

}  // namespace

bool parallel_cache_checksum(std::FILE *file, const zelsdk_header &header, zelsdk_entry *entries, unsigned threads,
                             std::uint32_t *checksum, std::uint64_t *body_bytes) {
    const std::uint32_t body_start = blob_area_offset(header.entry_count);
    const std::uint64_t end = std::uint64_t{header.info_offset} + sizeof(zelsdk_info_block);
    platform::FileIdentity identity{};
    if (threads < 2 || header.info_offset < body_start || end - body_start < kParallelCheckBytes ||
        !platform::identify_stream(file, &identity) || identity.size != end) {
        return false;
    }
    const std::uint64_t body = end - body_start;
    const auto count =
            static_cast<unsigned>(std::min<std::uint64_t>({threads, kMaxCheckThreads, body / kCheckChunkBytes}));
    auto *pieces = static_cast<unsigned char *>(io::allocate(std::size_t{count} * kPieceSize));
    if (pieces == nullptr) return false;
    std::vector<Chunk> chunks;
    std::vector<std::thread> workers;
    try {
        chunks.reserve(count);
        workers.reserve(count - 1);
    } catch (const std::exception &) {
        io::release(pieces);
        return false;
    }
    const std::uint64_t share = body / count;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t offset = body_start + share * i;
        const std::uint64_t length = i + 1 < count ? share : end - offset;
        chunks.push_back({offset, length, pieces + std::size_t{i} * kPieceSize, 0, false});
    }
    // The first chunk is this thread's; a chunk no thread was had for is too, after it.
    unsigned started = 1;
    try {
        for (; started < count; ++started) workers.emplace_back(sum_chunk, file, std::ref(chunks[started]));
    } catch (const std::exception &) {}
    sum_chunk(file, chunks[0]);
    for (unsigned i = started; i < count; ++i) sum_chunk(file, chunks[i]);
    for (std::thread &worker : workers) worker.join();
    io::release(pieces);

    const bool whole = std::all_of(chunks.begin(), chunks.end(), [](const Chunk &chunk) { return chunk.whole; });
    if (!whole || !io::seek(file, static_cast<std::uint32_t>(end))) {
        io::seek(file, body_start);
        return false;
    }
    const auto table = static_cast<std::int32_t>(std::size_t(header.entry_count) * sizeof(zelsdk_entry));
    std::uint32_t running = crc32_update(kCrcStart, entries, table);
    for (const Chunk &chunk : chunks) running = crc32_combine(running, chunk.running, chunk.length);
    *checksum = ~running;
    *body_bytes = body;
    return true;
}

}  // namespace zel
