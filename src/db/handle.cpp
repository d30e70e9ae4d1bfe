// The database handle: allocation, release, its entry table, and the checksum of the device
// cache it holds.
#include <cstring>

#include "db/database.h"
#include "db/format.h"
#include "db/io.h"
#include "platform/platform.h"

namespace zel {
namespace {

std::size_t table_bytes(std::int32_t entry_count) {
    return static_cast<std::size_t>(entry_count) * sizeof(zelsdk_entry);
}

}  // namespace

zelsdk_handle *allocate_handle(const char *name) {
    auto *handle = static_cast<zelsdk_handle *>(io::allocate(sizeof(zelsdk_handle)));
    if (handle == nullptr) return nullptr;
    std::memset(handle, 0, sizeof *handle);
    std::strncpy(handle->info.database_name, name, kMaxDatabaseName);
    return handle;
}

void release_handle_contents(zelsdk_handle *handle) {
    io::close(handle->file);
    io::release(handle->install_path);
    io::release(handle->cache_path);
    io::release(handle->entries);
    std::memset(handle, 0, sizeof *handle);
}

zelsdk_entry *allocate_entries(std::int32_t entry_count, std::size_t room) {
    return static_cast<zelsdk_entry *>(io::allocate(table_bytes(entry_count) + room));
}

unsigned char *room_behind_entries(zelsdk_entry *entries, std::int32_t entry_count) {
    return reinterpret_cast<unsigned char *>(entries) + table_bytes(entry_count);
}

// A device cache ends with its info block, so its header fixes its size: a file of any other
// size (a sparse one of terabytes, say) cannot match and is not read, and no read goes past it.
std::uint32_t cache_checksum(std::FILE *file, const zelsdk_header &header, zelsdk_entry *entries,
                             std::uint64_t *body_bytes) {
    const auto table = static_cast<std::int32_t>(table_bytes(header.entry_count));
    std::uint32_t checksum = crc32_update(kCrcStart, entries, table);
    unsigned char *chunk = room_behind_entries(entries, header.entry_count);
    *body_bytes = 0;
    const std::uint64_t start = blob_area_offset(header.entry_count);
    const std::uint64_t end = std::uint64_t{header.info_offset} + sizeof(zelsdk_info_block);
    platform::FileIdentity identity{};
    if (header.info_offset < start || !platform::identify_stream(file, &identity) || identity.size != end) {
        return ~header.checksum;  // what the header stores, never
    }
    for (std::uint64_t left = end - start; left > 0;) {
        const std::size_t got =
                io::read(file, chunk, left < kBodyChunkSize ? static_cast<std::size_t>(left) : kBodyChunkSize);
        if (got == 0) break;
        checksum = crc32_update(checksum, chunk, static_cast<std::int32_t>(got));
        *body_bytes += got;
        left -= got;
    }
    return ~checksum;
}

void release_handle(zelsdk_handle *handle) {
    if (handle == nullptr) return;
    release_handle_contents(handle);
    io::release(handle);
}

}  // namespace zel
