// The device an open works for: binding the requested device of the caller's context, and the
// device texts a cache records.
#pragma once

#include <cstddef>

#include "db/database.h"

namespace zel {

// Binds the requested device of the handle's context (by "#index" or by name, else the first),
// reads its name into device_name and counts the context's devices. False after writing the
// message.
bool bind_device(zelsdk_handle &handle, char *message);

// Queries a device text into a 64-byte buffer and cuts it into an info block field of `width`
// bytes: zeros after a shorter text, no terminator after one that fills the field. A query that
// fails leaves the field empty.
void store_device_text(cl_device_id device, cl_device_info query, char *field, std::size_t width);

}  // namespace zel
