// Program retrieval from an open device cache, and closing the handle.
#include <cstring>

#include "db/compile.h"
#include "db/database.h"
#include "db/io.h"
#include "zelsdk_status.h"

namespace zel {
namespace {

cl_program fail(zelsdk_params *params, cl_int status) {
    if (params != nullptr) params->status = status;
    return nullptr;
}

// The name index: open addressing over a power of two of 16-bit slots, at least two per entry,
// each empty (0) or holding the number + 1 of the first entry in table order of one hash that
// has a blob; probing goes on slot by slot from the hash's home slot.
int index_bits(std::int32_t entry_count) {
    int bits = 1;
    while ((std::uint32_t{1} << bits) < 2 * static_cast<std::uint32_t>(entry_count)) ++bits;
    return bits;
}

std::uint32_t home_slot(std::uint32_t hash, int bits) { return (hash * 0x9E3779B1u) >> (32 - bits); }

void build_name_index(zelsdk_handle &handle) {
    const int bits = index_bits(handle.header.entry_count);
    const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
    auto *index = reinterpret_cast<std::uint16_t *>(room_behind_entries(handle.entries, handle.header.entry_count));
    std::memset(index, 0, name_index_bytes(handle.header.entry_count));
    for (std::int32_t i = 0; i < handle.header.entry_count; ++i) {
        const zelsdk_entry &entry = handle.entries[i];
        if (entry.offset == 0) continue;
        std::uint32_t slot = home_slot(entry.name_hash, bits);
        while (index[slot] != 0 && handle.entries[index[slot] - 1].name_hash != entry.name_hash) {
            slot = (slot + 1) & mask;
        }
        if (index[slot] == 0) index[slot] = static_cast<std::uint16_t>(i + 1);
    }
    handle.name_index = index;
    handle.name_index_entries = handle.header.entry_count;
}

// The first entry of the name's hash that has a blob, as a scan of the table in order finds it;
// the index, built by the first lookup, finds it without the scan. A cache record with offset 0
// was passed over by the build (no blob of a cache can start inside its header), so a
// same-named entry further down the table may still serve this device. An entry count lowered
// since the index was built (nothing raises it) is honoured: the first entry of a hash lies
// beyond the count only when no entry within it has that hash.
const zelsdk_entry *find_entry(zelsdk_handle &handle, const char *name) {
    const std::uint32_t hash = hash_name(name, kNameHashStart);
    if (handle.header.entry_count <= 0) return nullptr;
    if (handle.name_index == nullptr) build_name_index(handle);
    const int bits = index_bits(handle.name_index_entries);
    const std::uint32_t mask = (std::uint32_t{1} << bits) - 1;
    for (std::uint32_t slot = home_slot(hash, bits); handle.name_index[slot] != 0; slot = (slot + 1) & mask) {
        const std::int32_t number = handle.name_index[slot] - 1;
        if (handle.entries[number].name_hash != hash) continue;
        return number < handle.header.entry_count ? &handle.entries[number] : nullptr;
    }
    return nullptr;
}

}  // namespace

std::size_t name_index_bytes(std::int32_t entry_count) {
    return (std::size_t{1} << index_bits(entry_count)) * sizeof(std::uint16_t);
}

cl_program get_program(zelsdk_handle *handle, const char *name, zelsdk_params *params) {
    if (handle == nullptr || name == nullptr) return fail(params, ZELSDK_STATUS_NULL_ARGUMENT);
    const zelsdk_entry *entry = find_entry(*handle, name);
    if (entry == nullptr) return fail(params, ZELSDK_STATUS_NOT_FOUND);
    if (!io::seek(handle->file, entry->offset)) return fail(params, ZELSDK_STATUS_SEEK_FAILED);
    // A negative size lies outside the format: no blob of that length can be read.
    if (entry->size < 0) return fail(params, ZELSDK_STATUS_SHORT_READ);
    const std::uint32_t padded = padded_length(entry->size);
    // One zero byte behind the blob, so source text without its own terminator stays a string.
    auto *blob = static_cast<unsigned char *>(io::allocate(std::size_t{padded} + 1));
    if (blob == nullptr) return fail(params, ZELSDK_STATUS_OUT_OF_MEMORY);
    if (io::read(handle->file, blob, padded) != padded) {
        io::release(blob);
        return fail(params, ZELSDK_STATUS_SHORT_READ);
    }
    blob[padded] = 0;

    const MadeProgram made = make_program(handle->context, handle->device, *entry, blob, nullptr);
    if (made.error != CL_SUCCESS) {
        if (made.program != nullptr) clReleaseProgram(made.program);
        return fail(params, made.error);
    }
    return made.program;
}

int close_database(zelsdk_handle *handle) {
    release_handle(handle);
    return 0;
}

}  // namespace zel
