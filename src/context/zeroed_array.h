// Zeroed arrays from the C allocator for the lists of one call, freed when they go out of scope.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace zel {

struct FreeMemory {
    void operator()(void *memory) const { std::free(memory); }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeMemory>;

// Null when the memory cannot be had; calloc checks count * size for overflow and leaves fresh
// pages untouched, so a runtime's absurd count costs nothing. An empty request still gets one
// element, so that a list of 0 entries is a valid list to pass on.
template <typename T>
ZeroedArray<T> allocate_zeroed(std::size_t count) {
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a list of OpenCL handles holds pointers, so their size is meant.
    return ZeroedArray<T>(static_cast<T *>(std::calloc(count > 0 ? count : 1, sizeof(T))));
}

}  // namespace zel
