// Program retrieval from an open device cache, and closing the handle.
#include "db/database.h"
#include "db/io.h"

namespace zel {
namespace {

constexpr cl_int kNullArgument = -10000;
constexpr cl_int kNoSuchProgram = -10001;
constexpr cl_int kSeekFailed = -10002;
constexpr cl_int kOutOfMemory = -10003;
constexpr cl_int kShortRead = -10004;

cl_program fail(zelsdk_params *params, cl_int status) {
    if (params != nullptr) params->status = status;
    return nullptr;
}

// The first entry of the name's hash that has a blob. A cache record with offset 0 was passed
// over by the build (no blob of a cache can start inside its header), so a same-named entry
// further down the table may still serve this device.
const zelsdk_entry *find_entry(const zelsdk_handle &handle, const char *name) {
    const std::uint32_t hash = hash_name(name, kNameHashStart);
    for (std::int32_t i = 0; i < handle.header.entry_count; ++i) {
        const zelsdk_entry &entry = handle.entries[i];
        if (entry.name_hash == hash && entry.offset != 0) return &entry;
    }
    return nullptr;
}

}  // namespace

cl_program get_program(zelsdk_handle *handle, const char *name, zelsdk_params *params) {
    if (handle == nullptr || name == nullptr) return fail(params, kNullArgument);
    const zelsdk_entry *entry = find_entry(*handle, name);
    if (entry == nullptr) return fail(params, kNoSuchProgram);
    if (!io::seek(handle->file, entry->offset)) return fail(params, kSeekFailed);
    // A negative size lies outside the format: no blob of that length can be read.
    if (entry->size < 0) return fail(params, kShortRead);
    const std::uint32_t padded = padded_length(entry->size);
    // One zero byte behind the blob, so source text without its own terminator stays a string.
    auto *blob = static_cast<unsigned char *>(io::allocate(std::size_t{padded} + 1));
    if (blob == nullptr) return fail(params, kOutOfMemory);
    if (io::read(handle->file, blob, padded) != padded) {
        io::release(blob);
        return fail(params, kShortRead);
    }
    blob[padded] = 0;

    cl_int error = CL_SUCCESS;
    cl_program program = nullptr;
    if ((entry->flags & kEntrySource) != 0) {
        const char *text = reinterpret_cast<const char *>(blob);
        program = clCreateProgramWithSource(handle->context, 1, &text, nullptr, &error);
    } else {
        const std::size_t length = static_cast<std::size_t>(entry->size);
        const unsigned char *binary = blob;
        program = clCreateProgramWithBinary(handle->context, 1, &handle->device, &length, &binary, nullptr, &error);
    }
    io::release(blob);
    if (error == CL_SUCCESS) error = clBuildProgram(program, 1, &handle->device, nullptr, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        if (program != nullptr) clReleaseProgram(program);
        return fail(params, error);
    }
    return program;
}

int close_database(zelsdk_handle *handle) {
    release_handle(handle);
    return 0;
}

}  // namespace zel
