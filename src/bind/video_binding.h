// The video library binding: "Luvra64.dll" loaded on first use, one forwarder per entry point.
#pragma once

#include <cstdint>

#include "bind/video_entries.h"

namespace zel {

// The video library's truth value: one byte, 0 false, anything else true.
using lv_bool = std::uint8_t;
// A handle result, handed through unchanged.
using lv_handle = void *;

// Loads "Luvra64.dll" and fills the entry table; false when it cannot be loaded.
bool load_video_library();

#define ZEL_DECLARE_TRUTH(name, params, args) lv_bool name params;
#define ZEL_DECLARE_HANDLE(name, params, args) lv_handle name params;
ZEL_VIDEO_ENTRIES(ZEL_DECLARE_TRUTH, ZEL_DECLARE_HANDLE)
#undef ZEL_DECLARE_TRUTH
#undef ZEL_DECLARE_HANDLE

}  // namespace zel
