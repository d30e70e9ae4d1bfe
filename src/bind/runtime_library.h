// What both bindings share: a runtime library loaded on first use, and its entry table.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>

#include "platform/platform.h"
#include "trace/trace.h"

namespace zel {

// A binding's process-wide state, for objects of static storage only: those start zeroed before
// any code runs, with no constructor that could run after a first load. The table is filled
// before the library's handle is published (release) and read only after the handle was seen
// (acquire). Racing first loads store the same addresses, hence relaxed atomics for the entries.
template <std::size_t kCount>
struct RuntimeLibrary {
    std::atomic<void *> handle;
    std::atomic<void *> entries[kCount];

    bool loaded() const { return handle.load(std::memory_order_acquire) != nullptr; }

    template <typename Function, typename Index>
    Function entry(Index index) const {
        return reinterpret_cast<Function>(entries[static_cast<std::size_t>(index)].load(std::memory_order_relaxed));
    }
};
static_assert(std::is_trivially_default_constructible_v<RuntimeLibrary<1>>, "no constructor runs after a first load");

// Loads the library the platform layer names for `windows_file_name`, looks up every name of
// `names` and publishes the handle once the table is complete, tracing under `binding`. False
// when the library cannot be loaded.
template <std::size_t kCount>
bool load_runtime_library(const char *binding, const char *windows_file_name, const char *const (&names)[kCount],
                          RuntimeLibrary<kCount> &runtime) {
    const char *file_name = platform::library_file_name(windows_file_name);
    void *handle = platform::load_library(windows_file_name);
    // Nothing to store: the handle is still null, unless a racing load has just set it, and a
    // set handle is never cleared.
    if (handle == nullptr) {
        ZEL_TRACE("%s: cannot load %s: %s", binding, file_name, trace::reason());
        return false;
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        runtime.entries[i].store(platform::find_symbol(handle, names[i]), std::memory_order_relaxed);
    }
    if (trace::on()) trace::loaded(binding, file_name, handle, names, runtime.entries);
    runtime.handle.store(handle, std::memory_order_release);
    return true;
}

}  // namespace zel
