// OpenCL binding: entry table, loading, the forwarders and the platform filter.
#include "bind/opencl_binding.h"

#include <cstddef>
#include <cstring>

#include "bind/opencl_entries.h"
#include "bind/runtime_library.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace zel {
namespace {

enum class OpenClEntry : int {
#define ZEL_ENTRY_INDEX_STATUS(name, params, args) name,
#define ZEL_ENTRY_INDEX_OBJECT(type, name, params, args) name,
    ZEL_OPENCL_ENTRIES(ZEL_ENTRY_INDEX_STATUS, ZEL_ENTRY_INDEX_STATUS, ZEL_ENTRY_INDEX_OBJECT)
#undef ZEL_ENTRY_INDEX_STATUS
#undef ZEL_ENTRY_INDEX_OBJECT
            count
};
static_assert(static_cast<int>(OpenClEntry::count) == 67, "the binding offers 67 entry points");

constexpr const char *kEntryNames[] = {
#define ZEL_ENTRY_NAME_STATUS(name, params, args) #name,
#define ZEL_ENTRY_NAME_OBJECT(type, name, params, args) #name,
        ZEL_OPENCL_ENTRIES(ZEL_ENTRY_NAME_STATUS, ZEL_ENTRY_NAME_STATUS, ZEL_ENTRY_NAME_OBJECT)
#undef ZEL_ENTRY_NAME_STATUS
#undef ZEL_ENTRY_NAME_OBJECT
};

RuntimeLibrary<static_cast<std::size_t>(OpenClEntry::count)> g_runtime;

// True when the runtime is loaded, loading it when it is not.
bool runtime_ready() { return g_runtime.loaded() || load_opencl_library() == CL_SUCCESS; }

constexpr char kMinimumVersion[] = "OpenCL 1.1";  // compared with its terminating zero: 11 bytes
constexpr std::size_t kVersionBufferSize = 1024;
constexpr std::size_t kVendorBufferSize = 256;

// Why the platform filter refuses a platform, or null when it takes it.
const char *refusal(cl_platform_id platform, char (&version)[kVersionBufferSize]) {
    if (clGetPlatformInfo(platform, CL_PLATFORM_VERSION, sizeof version, version, nullptr) != CL_SUCCESS) {
        return "its version cannot be read";
    }
    version[kVersionBufferSize - 1] = '\0';
    for (std::size_t i = 0; i < sizeof kMinimumVersion; ++i) {
        const auto have = static_cast<unsigned char>(version[i]);
        const auto need = static_cast<unsigned char>(kMinimumVersion[i]);
        if (have != need) {
            if (have < need) return "older than OpenCL 1.1";
            break;
        }
    }
    if (std::strstr(version, "Zyvra-Pulse") != nullptr || std::strstr(version, "ZYVRA") != nullptr) return nullptr;
    return "not the maker's: its version names neither \"Zyvra-Pulse\" nor \"ZYVRA\"";
}

// The verdict on one platform, with its vendor, which the trace alone asks for.
void trace_verdict(cl_platform_id platform, cl_uint index, const char *version, const char *refused) {
    char vendor[kVendorBufferSize] = {};
    if (clGetPlatformInfo(platform, CL_PLATFORM_VENDOR, sizeof vendor, vendor, nullptr) != CL_SUCCESS) vendor[0] = '\0';
    vendor[kVendorBufferSize - 1] = '\0';
    trace::line("platform filter: platform %u, vendor \"%s\", version \"%s\": %s%s", index, vendor, version,
                refused != nullptr ? "refused, " : "accepted", refused != nullptr ? refused : "");
}

// Keeps the maker's platforms of OpenCL 1.1 or later, moved to the front in their order.
cl_int filter_platforms(cl_uint num_entries, cl_platform_id *platforms, const cl_uint *num_platforms) {
    cl_uint examined = num_entries;
    if (num_platforms != nullptr && *num_platforms < num_entries) examined = *num_platforms;
    cl_uint accepted = 0;
    for (cl_uint i = 0; i < examined; ++i) {
        char version[kVersionBufferSize] = {};
        const char *refused = refusal(platforms[i], version);
        if (trace::on()) trace_verdict(platforms[i], i, version, refused);
        if (refused == nullptr) platforms[accepted++] = platforms[i];
    }
    ZEL_TRACE("platform filter: %u of %u platforms accepted%s", accepted, examined,
              accepted > 0 ? "" : ": the list query fails with CL_INVALID_PLATFORM (-32)");
    return accepted > 0 ? CL_SUCCESS : CL_INVALID_PLATFORM;
}

}  // namespace

cl_int load_opencl_library() {
    return load_runtime_library("opencl", platform::kOpenClLibrary, kEntryNames, g_runtime) ? CL_SUCCESS
                                                                                            : CL_INVALID_PLATFORM;
}

}  // namespace zel

using zel::OpenClEntry;

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id *platforms,
                                                 cl_uint *num_platforms) {
    if (!zel::runtime_ready()) return CL_INVALID_PLATFORM;
    auto runtime_entry = zel::g_runtime.entry<decltype(&clGetPlatformIDs)>(OpenClEntry::clGetPlatformIDs);
    if (runtime_entry == nullptr) return CL_INVALID_PLATFORM;
    cl_int result = runtime_entry(num_entries, platforms, num_platforms);
    if (result != CL_SUCCESS || platforms == nullptr) return result;
    return zel::filter_platforms(num_entries, platforms, num_platforms);
}

#define ZEL_FORWARD_STATUS(name, params, args)                                         \
    CL_API_ENTRY cl_int CL_API_CALL name params {                                      \
        if (!zel::runtime_ready()) return CL_INVALID_PLATFORM;                         \
        auto runtime_entry = zel::g_runtime.entry<decltype(&name)>(OpenClEntry::name); \
        if (runtime_entry == nullptr) return CL_INVALID_OPERATION;                     \
        return runtime_entry args;                                                     \
    }
#define ZEL_FORWARD_OBJECT(type, name, params, args)                                   \
    CL_API_ENTRY type CL_API_CALL name params {                                        \
        if (!zel::runtime_ready()) return nullptr;                                     \
        auto runtime_entry = zel::g_runtime.entry<decltype(&name)>(OpenClEntry::name); \
        if (runtime_entry == nullptr) return nullptr;                                  \
        return runtime_entry args;                                                     \
    }
// clGetPlatformIDs is written out above: its own fallback code and the platform filter.
#define ZEL_FORWARD_PLATFORMS(name, params, args)

ZEL_OPENCL_ENTRIES(ZEL_FORWARD_PLATFORMS, ZEL_FORWARD_STATUS, ZEL_FORWARD_OBJECT)

}  // extern "C"
