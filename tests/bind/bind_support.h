// Every forwarder of both bindings as a call with all-zero arguments, generated from the entry
// lists, so a test can walk all of them.
#pragma once

#include <cstdint>
#include <vector>

#include "bind/opencl_binding.h"
#include "bind/opencl_entries.h"
#include "bind/video_binding.h"

namespace bind_test {

template <typename Result, typename... Parameters>
Result call_with_zeros(Result (*function)(Parameters...)) {
    return function(Parameters{}...);
}

struct OpenClCall {
    const char *name;
    bool is_object;      // returns an object or address rather than a status code
    cl_int (*status)();  // for status entries
    void *(*object)();   // for object entries
};

inline std::vector<OpenClCall> all_opencl_calls() {
#define BIND_TEST_STATUS(name, params, args) {#name, false, [] { return call_with_zeros(&name); }, nullptr},
#define BIND_TEST_OBJECT(type, name, params, args) \
    {#name, true, nullptr, [] { return static_cast<void *>(call_with_zeros(&name)); }},
    return {ZEL_OPENCL_ENTRIES(BIND_TEST_STATUS, BIND_TEST_STATUS, BIND_TEST_OBJECT)};
#undef BIND_TEST_STATUS
#undef BIND_TEST_OBJECT
}

struct VideoCall {
    const char *name;
    bool is_handle;
    std::uintptr_t (*call)();  // the truth byte, or the handle's address
};

inline std::vector<VideoCall> all_video_calls() {
#define BIND_TEST_TRUTH(name, params, args) {#name, false, [] { return std::uintptr_t{call_with_zeros(&zel::name)}; }},
#define BIND_TEST_HANDLE(name, params, args) \
    {#name, true, [] { return reinterpret_cast<std::uintptr_t>(call_with_zeros(&zel::name)); }},
    return {ZEL_VIDEO_ENTRIES(BIND_TEST_TRUTH, BIND_TEST_HANDLE)};
#undef BIND_TEST_TRUTH
#undef BIND_TEST_HANDLE
}

}  // namespace bind_test
