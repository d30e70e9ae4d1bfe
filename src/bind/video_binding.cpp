// Video library binding: entry table, loading and the forwarders.
#include "bind/video_binding.h"

#include <atomic>

#include "platform/platform.h"
#include "trace/trace.h"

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

// Filled before the handle is published (release), read after it was seen (acquire).
std::atomic<void *> g_library{nullptr};
std::atomic<void *> g_entries[static_cast<int>(VideoEntry::count)];

bool library_ready() { return g_library.load(std::memory_order_acquire) != nullptr || load_video_library(); }

template <typename Function>
Function entry(VideoEntry index) {
    return reinterpret_cast<Function>(g_entries[static_cast<int>(index)].load(std::memory_order_relaxed));
}

}  // namespace

bool load_video_library() {
    const char *name = platform::library_file_name(platform::kVideoLibrary);
    void *library = platform::load_library(platform::kVideoLibrary);
    // Nothing to store: the handle is still null, unless a racing load has just set it, and a
    // set handle is never cleared.
    if (library == nullptr) {
        ZEL_TRACE("video: cannot load %s: %s", name, trace::reason());
        return false;
    }
    for (int i = 0; i < static_cast<int>(VideoEntry::count); ++i) {
        g_entries[i].store(platform::find_symbol(library, kEntryNames[i]), std::memory_order_relaxed);
    }
    if (trace::on()) trace::loaded("video", name, library, kEntryNames, g_entries);
    g_library.store(library, std::memory_order_release);
    return true;
}

#define ZEL_FORWARD_TRUTH(name, params, args)                            \
    lv_bool name params {                                                \
        if (!library_ready()) return 0;                                  \
        auto library_entry = entry<lv_bool(*) params>(VideoEntry::name); \
        if (library_entry == nullptr) return 0;                          \
        return library_entry args;                                       \
    }
#define ZEL_FORWARD_HANDLE(name, params, args)                             \
    lv_handle name params {                                                \
        if (!library_ready()) return nullptr;                              \
        auto library_entry = entry<lv_handle(*) params>(VideoEntry::name); \
        if (library_entry == nullptr) return nullptr;                      \
        return library_entry args;                                         \
    }
ZEL_VIDEO_ENTRIES(ZEL_FORWARD_TRUTH, ZEL_FORWARD_HANDLE)

}  // namespace zel
