// The database handle: allocation, release, and the checksum of the device cache it holds.
#include <cstring>

#include "db/database.h"
#include "db/io.h"

namespace zel {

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

std::uint32_t cache_checksum(std::FILE *file, const zelsdk_handle &handle, std::uint64_t *body_bytes) {
    constexpr std::size_t kChunk = 8192;
    const auto table_bytes = static_cast<std::size_t>(handle.header.entry_count) * sizeof(zelsdk_entry);
    std::uint32_t checksum = crc32_update(kCrcStart, handle.entries, static_cast<std::int32_t>(table_bytes));
    unsigned char chunk[kChunk];
    *body_bytes = 0;
    for (std::size_t got; (got = io::read(file, chunk, sizeof chunk)) > 0;) {
        checksum = crc32_update(checksum, chunk, static_cast<std::int32_t>(got));
        *body_bytes += got;
    }
    return ~checksum;
}

void release_handle(zelsdk_handle *handle) {
    if (handle == nullptr) return;
    release_handle_contents(handle);
    io::release(handle);
}

}  // namespace zel
