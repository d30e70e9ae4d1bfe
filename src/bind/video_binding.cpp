// Video library binding: entry table, loading and the forwarders.
#include "bind/video_binding.h"

#include <cstddef>

#include "bind/runtime_library.h"
#include "platform/platform.h"

namespace zel {
namespace {

enum class VideoEntry : int {
#define ZEL_ENTRY_INDEX(name, params, args) name,
    ZEL_VIDEO_ENTRIES(ZEL_ENTRY_INDEX, ZEL_ENTRY_INDEX)
#undef ZEL_ENTRY_INDEX
            count
};
static_assert(static_cast<int>(VideoEntry::count) == 28, "the video binding offers 28 entry points");

constexpr const char *kEntryNames[] = {
#define ZEL_ENTRY_NAME(name, params, args) #name,
        ZEL_VIDEO_ENTRIES(ZEL_ENTRY_NAME, ZEL_ENTRY_NAME)
#undef ZEL_ENTRY_NAME
};

RuntimeLibrary<static_cast<std::size_t>(VideoEntry::count)> g_library;

bool library_ready() { return g_library.loaded() || load_video_library(); }

}  // namespace

bool load_video_library() { return load_runtime_library("video", platform::kVideoLibrary, kEntryNames, g_library); }

#define ZEL_FORWARD_TRUTH(name, params, args)                                      \
    lv_bool name params {                                                          \
        if (!library_ready()) return 0;                                            \
        auto library_entry = g_library.entry<lv_bool(*) params>(VideoEntry::name); \
        if (library_entry == nullptr) return 0;                                    \
        return library_entry args;                                                 \
    }
#define ZEL_FORWARD_HANDLE(name, params, args)                                       \
    lv_handle name params {                                                          \
        if (!library_ready()) return nullptr;                                        \
        auto library_entry = g_library.entry<lv_handle(*) params>(VideoEntry::name); \
        if (library_entry == nullptr) return nullptr;                                \
        return library_entry args;                                                   \
    }
ZEL_VIDEO_ENTRIES(ZEL_FORWARD_TRUTH, ZEL_FORWARD_HANDLE)

}  // namespace zel
