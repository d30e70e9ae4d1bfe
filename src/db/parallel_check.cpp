// The parallel "$CHECK$": units of the body read with positioned reads on a few threads and
// summed in pieces that stay in the core's cache, then joined with crc32_combine in file order.
#include "db/parallel_check.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "db/crc32/crc32.h"
#include "db/format.h"
#include "db/io.h"
#include "platform/platform.h"

namespace zel {
namespace {

// A unit's piece: read, then summed while it is still in the core's own cache.
constexpr std::size_t kPieceSize = 256 * 1024;
// The body is handed out in units of this size, each thread taking the next one free: a thread
// the system starts late takes less, and this thread all there is when none started.
constexpr std::uint64_t kUnitSize = 1u << 20;

struct Unit {
    std::uint32_t running;  // from 0, over the unit
    bool whole;             // every byte read
};

struct Body {
    std::FILE *file;
    std::uint64_t start;
    std::uint64_t end;
    std::vector<Unit> units;
    std::atomic<std::size_t> next{0};
};

// Sums the units not taken yet, one after another, each piece through `piece`.
void sum_units(Body &body, unsigned char *piece) {
    for (std::size_t i; (i = body.next.fetch_add(1, std::memory_order_relaxed)) < body.units.size();) {
        const std::uint64_t offset = body.start + kUnitSize * i;
        const std::uint64_t length = std::min(kUnitSize, body.end - offset);
        std::uint32_t running = 0;
        std::uint64_t done = 0;
        while (done < length) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, length - done));
            const std::size_t got = platform::read_at(body.file, piece, want, offset + done);
            if (got == 0) break;
            running = crc32_update(running, piece, static_cast<std::int32_t>(got));
            done += got;
        }
        body.units[i] = {running, done == length};
    }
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
    const std::uint64_t size = end - body_start;
    const auto count =
            static_cast<unsigned>(std::min<std::uint64_t>({threads, kMaxCheckThreads, size / kCheckBytesPerThread}));
    auto *pieces = static_cast<unsigned char *>(io::allocate(std::size_t{count} * kPieceSize));
    if (pieces == nullptr) return false;
    Body body{file, body_start, end, {}};
    std::vector<std::thread> workers;
    try {
        body.units.resize(static_cast<std::size_t>((size + kUnitSize - 1) / kUnitSize));
        workers.reserve(count - 1);
    } catch (const std::exception &) {
        io::release(pieces);
        return false;
    }
    try {
        for (unsigned i = 1; i < count; ++i) workers.emplace_back(sum_units, std::ref(body), pieces + i * kPieceSize);
    } catch (const std::exception &) {}
    sum_units(body, pieces);
    for (std::thread &worker : workers) worker.join();
    io::release(pieces);

    const bool whole = std::all_of(body.units.begin(), body.units.end(), [](const Unit &unit) { return unit.whole; });
    if (!whole || !io::seek(file, static_cast<std::uint32_t>(end))) {
        io::seek(file, body_start);
        return false;
    }
    const auto table = static_cast<std::int32_t>(std::size_t(header.entry_count) * sizeof(zelsdk_entry));
    std::uint32_t running = crc32_update(kCrcStart, entries, table);
    for (std::size_t i = 0; i < body.units.size(); ++i) {
        running = crc32_combine(running, body.units[i].running, std::min(kUnitSize, size - kUnitSize * i));
    }
    *checksum = ~running;
    *body_bytes = size;
    return true;
}

}  // namespace zel
