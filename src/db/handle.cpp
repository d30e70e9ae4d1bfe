// Allocation and release of the database handle.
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

void release_handle(zelsdk_handle *handle) {
    if (handle == nullptr) return;
    release_handle_contents(handle);
    io::release(handle);
}

}  // namespace zel
