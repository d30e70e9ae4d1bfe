// The maker platform: an OpenCL runtime that presents PoCL's CPU devices as the maker's GPUs.
//
// Loaded under the runtime's own file name (libOpenCL.so.1), so it cannot reach PoCL through the
// system's ICD loader without finding itself again. It opens PoCL's ICD library by its absolute
// path instead and talks to it the way an ICD loader does: platforms come from
// clIcdGetPlatformIDsKHR, and every other call goes through the dispatch table that each PoCL
// object carries in its first word. The handles the application sees are PoCL's own.
//
// Sections: PoCL's cache directory, PoCL, answering queries, the changed entry points, the
// exported entry points.
#include <CL/cl_icd.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "opencl_api.h"

namespace {

// ---- PoCL's cache directory -------------------------------------------------------------------

// PoCL keeps its temporary files and kernels in $POCL_CACHE_DIR, else in
// $XDG_CACHE_HOME/pocl/kcache or $HOME/.cache/pocl/kcache, and no context can be made when it
// cannot create that directory: an ordinary user whose home does not exist (nobody's
// /nonexistent) gets nothing but CL_OUT_OF_RESOURCES. Such a user's processes get a private
// directory of their own instead.

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Whether this user can make the directory PATH: its deepest existing ancestor (or itself) is
// a directory the user can write to.
bool can_make(std::string path) {
    struct stat status {};
    while (!path.empty() && lstat(path.c_str(), &status) != 0) {
        const auto slash = path.find_last_of('/');
        path.erase(slash == std::string::npos ? 0 : slash);
    }
    if (path.empty()) path = "/";
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

// Where PoCL would make its cache when POCL_CACHE_DIR is unset, or "" without a home.
std::string pocl_default_cache() {
    const auto xdg_cache = env("XDG_CACHE_HOME");
    if (!xdg_cache.empty() && access(xdg_cache.c_str(), F_OK) == 0) return xdg_cache + "/pocl/kcache";
    const auto home = env("HOME");
    return home.empty() ? std::string() : home + "/.cache/pocl/kcache";
}

// A directory of this user's alone: itself, not a link, owned by the user, mode 0700.
bool is_private(const std::string &path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 07777) == 0700;
}

// The private directory PATH, made when missing; false when it exists and is not private (in
// a shared directory another user may have taken the name).
bool make_private(const std::string &path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return is_private(path);
}

// A private directory in $XDG_RUNTIME_DIR (the user's own, so the name is always the same),
// else in the temporary directory, under a name of the user's (kept across processes, so
// PoCL's kernel cache serves the next one too) or, when that is taken, a fresh mkdtemp one.
std::string private_cache() {
    const auto runtime_dir = env("XDG_RUNTIME_DIR");
    if (!runtime_dir.empty() && runtime_dir.front() == '/' && is_private(runtime_dir)) {
        auto path = runtime_dir + "/zelsdk-pocl";
        if (make_private(path)) return path;
    }
    auto temporary = env("TMPDIR");
    if (temporary.empty() || temporary.front() != '/') temporary = "/tmp";
    auto path = temporary + "/zelsdk-pocl-" + std::to_string(geteuid());
    if (make_private(path)) return path;
    std::string pattern = path + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr && is_private(pattern)) return pattern;
    return std::string();
}

// Once, before PoCL is loaded, and only when POCL_CACHE_DIR is unset: the user's own stands.
void provide_pocl_cache() noexcept {
    try {
        if (std::getenv("POCL_CACHE_DIR") != nullptr) return;
        const auto pocl_cache = pocl_default_cache();
        if (!pocl_cache.empty() && can_make(pocl_cache)) return;
        const auto path = private_cache();
        if (!path.empty()) setenv("POCL_CACHE_DIR", path.c_str(), 0);
    } catch (const std::bad_alloc &) {
        // PoCL then fails as it would have.
    }
}

// ---- PoCL -------------------------------------------------------------------------------------

using GetExtensionFunctionAddress = void *(CL_API_CALL *)(const char *);
using IcdGetPlatformIds = cl_int(CL_API_CALL *)(cl_uint, cl_platform_id *, cl_uint *);

struct Runtime {
    GetExtensionFunctionAddress get_extension_function = nullptr;
    std::vector<cl_platform_id> platforms;
};

Runtime load_runtime() noexcept {
    Runtime runtime;
    provide_pocl_cache();
    // RTLD_LOCAL: PoCL's symbols must not stand in for ours, nor ours for PoCL's.
    void *library = dlopen(ZEL_POCL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return runtime;
    runtime.get_extension_function =
            reinterpret_cast<GetExtensionFunctionAddress>(dlsym(library, "clGetExtensionFunctionAddress"));
    if (runtime.get_extension_function == nullptr) return runtime;
    auto get_platforms = reinterpret_cast<IcdGetPlatformIds>(runtime.get_extension_function("clIcdGetPlatformIDsKHR"));
    cl_uint count = 0;
    if (get_platforms == nullptr || get_platforms(0, nullptr, &count) != CL_SUCCESS) return runtime;
    try {
        runtime.platforms.resize(count);
    } catch (const std::bad_alloc &) {
        return runtime;
    }
    if (get_platforms(count, runtime.platforms.data(), nullptr) != CL_SUCCESS) runtime.platforms.clear();
    return runtime;
}

// Loaded on the first call that needs PoCL and kept for the life of the process.
const Runtime &runtime() {
    static const Runtime loaded = load_runtime();
    return loaded;
}

cl_platform_id default_platform() {
    const auto &platforms = runtime().platforms;
    return platforms.empty() ? nullptr : platforms.front();
}

template <typename Handle>
const cl_icd_dispatch *dispatch_of(Handle handle) {
    return *reinterpret_cast<const cl_icd_dispatch *const *>(handle);
}

// The code an entry point gives for a null handle of its first argument.
constexpr cl_int invalid_handle(cl_platform_id) { return CL_INVALID_PLATFORM; }
constexpr cl_int invalid_handle(cl_device_id) { return CL_INVALID_DEVICE; }
constexpr cl_int invalid_handle(cl_context) { return CL_INVALID_CONTEXT; }
constexpr cl_int invalid_handle(cl_command_queue) { return CL_INVALID_COMMAND_QUEUE; }
constexpr cl_int invalid_handle(cl_mem) { return CL_INVALID_MEM_OBJECT; }
constexpr cl_int invalid_handle(cl_sampler) { return CL_INVALID_SAMPLER; }
constexpr cl_int invalid_handle(cl_program) { return CL_INVALID_PROGRAM; }
constexpr cl_int invalid_handle(cl_kernel) { return CL_INVALID_KERNEL; }
constexpr cl_int invalid_handle(cl_event) { return CL_INVALID_EVENT; }

template <typename Function, typename Handle, typename... Rest>
cl_int forward_status(Function cl_icd_dispatch::*slot, Handle handle, Rest... rest) {
    if (handle == nullptr) return invalid_handle(handle);
    Function function = dispatch_of(handle)->*slot;
    if (function == nullptr) return CL_INVALID_OPERATION;
    return function(handle, rest...);
}

// Entry points that return an object give their code through errcode_ret, their last argument,
// when they have one.
template <typename... Rest>
void report(cl_int code, Rest... rest) {
    if constexpr (sizeof...(Rest) > 0) {
        auto last = std::get<sizeof...(Rest) - 1>(std::tie(rest...));
        if constexpr (std::is_same_v<decltype(last), cl_int *>) {
            if (last != nullptr) *last = code;
        }
    }
}

template <typename Result, typename Function, typename Handle, typename... Rest>
Result forward_object(Function cl_icd_dispatch::*slot, Handle handle, Rest... rest) {
    cl_int code = CL_INVALID_OPERATION;
    if (handle == nullptr) {
        code = invalid_handle(handle);
    } else if (Function function = dispatch_of(handle)->*slot; function != nullptr) {
        return function(handle, rest...);
    }
    report(code, rest...);
    return nullptr;
}

// clSVMFree: nothing to answer with.
template <typename Function, typename Handle, typename... Rest>
void forward_void(Function cl_icd_dispatch::*slot, Handle handle, Rest... rest) {
    if (handle == nullptr) return;
    if (Function function = dispatch_of(handle)->*slot; function != nullptr) function(handle, rest...);
}

// What an entry point returns, from its slot in the dispatch table.
template <typename Slot>
struct SlotResult;
template <typename Result, typename... Parameters>
struct SlotResult<Result (CL_API_CALL *cl_icd_dispatch::*)(Parameters...)> {
    using type = Result;
};
template <auto Slot>
using slot_result = typename SlotResult<decltype(Slot)>::type;

// The body of an exported entry point: PoCL's own, through the dispatch table of the first
// argument. The entry points that the maker platform changes are specialisations of it.
template <auto Slot, typename... Args>
slot_result<Slot> entry(Args... args) {
    if constexpr (std::is_same_v<slot_result<Slot>, cl_int>) {
        return forward_status(Slot, args...);
    } else if constexpr (std::is_void_v<slot_result<Slot>>) {
        forward_void(Slot, args...);
    } else {
        return forward_object<slot_result<Slot>>(Slot, args...);
    }
}

// ---- answering queries ------------------------------------------------------------------------

constexpr char kVendor[] = "Zyvra Silicon Circuits, Inc.";
// Put in front of PoCL's own platform version text.
constexpr char kVersionPrefix[] = "OpenCL 1.1 ZYVRA maker platform over ";

// The maker's build options, which PoCL refuses (CL_INVALID_BUILD_OPTIONS).
constexpr const char *kMakerOptions[] = {"-fno-bin-source", "-fno-bin-llvmir", "-fno-bin-zyvrail", "-fno-alias"};

// Answers an info query with a text, following the OpenCL size rules.
cl_int answer_text(const std::string &text, size_t param_value_size, void *param_value, size_t *param_value_size_ret) {
    const size_t length = text.size() + 1;
    if (param_value != nullptr) {
        if (param_value_size < length) return CL_INVALID_VALUE;
        std::memcpy(param_value, text.c_str(), length);
    }
    if (param_value_size_ret != nullptr) *param_value_size_ret = length;
    return CL_SUCCESS;
}

// The text of a platform query, as PoCL answers it.
cl_int platform_text(cl_platform_id platform, cl_platform_info name, std::string *text) {
    size_t size = 0;
    cl_int code = dispatch_of(platform)->clGetPlatformInfo(platform, name, 0, nullptr, &size);
    if (code != CL_SUCCESS) return code;
    std::vector<char> value(size + 1, '\0');
    code = dispatch_of(platform)->clGetPlatformInfo(platform, name, size, value.data(), nullptr);
    if (code == CL_SUCCESS) *text = value.data();
    return code;
}

bool is_maker_option(const std::string &token) {
    for (const char *option : kMakerOptions) {
        if (token == option) return true;
    }
    return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The options without the maker's words; everything else is kept as written.
std::string without_maker_options(const char *options) {
    std::string kept;
    const char *cursor = options;
    while (*cursor != '\0') {
        const char *blank_start = cursor;
        while (is_blank(*cursor)) ++cursor;
        const char *word_start = cursor;
        while (*cursor != '\0' && !is_blank(*cursor)) ++cursor;
        const std::string word(word_start, cursor);
        if (word.empty() || is_maker_option(word)) continue;
        if (!kept.empty()) kept.append(blank_start, word_start);
        kept += word;
    }
    return kept;
}

// PoCL's devices are all CPUs: requests for a GPU, the default device or all devices become
// requests for PoCL's CPU devices; other valid types find nothing.
constexpr cl_device_type kKnownTypes =
        CL_DEVICE_TYPE_DEFAULT | CL_DEVICE_TYPE_CPU | CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR;

cl_int pocl_device_type(cl_device_type requested, cl_device_type *pocl_type) {
    if (requested == CL_DEVICE_TYPE_ALL || (requested & (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT)) != 0) {
        *pocl_type = CL_DEVICE_TYPE_CPU;
        return CL_SUCCESS;
    }
    if (requested == 0 || (requested & ~kKnownTypes) != 0) return CL_INVALID_DEVICE_TYPE;
    return CL_DEVICE_NOT_FOUND;
}

cl_platform_id context_platform(const cl_context_properties *properties) {
    for (const cl_context_properties *property = properties; property != nullptr && *property != 0; property += 2) {
        if (*property == CL_CONTEXT_PLATFORM) return reinterpret_cast<cl_platform_id>(property[1]);
    }
    return default_platform();
}

// ---- the changed entry points -----------------------------------------------------------------

// The primary template names no parameters of its own; each specialisation names them as the
// OpenCL headers do.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)

template <>
cl_int entry<&cl_icd_dispatch::clGetPlatformIDs>(cl_uint num_entries, cl_platform_id *platforms,
                                                 cl_uint *num_platforms) {
    if ((num_entries == 0 && platforms != nullptr) || (platforms == nullptr && num_platforms == nullptr)) {
        return CL_INVALID_VALUE;
    }
    const auto &available = runtime().platforms;
    const auto count = static_cast<cl_uint>(available.size());
    if (num_platforms != nullptr) *num_platforms = count;
    if (count == 0) return CL_PLATFORM_NOT_FOUND_KHR;
    for (cl_uint i = 0; platforms != nullptr && i < num_entries && i < count; ++i) {
        platforms[i] = available[i];
    }
    return CL_SUCCESS;
}

template <>
cl_int entry<&cl_icd_dispatch::clGetPlatformInfo>(cl_platform_id platform, cl_platform_info param_name,
                                                  size_t param_value_size, void *param_value,
                                                  size_t *param_value_size_ret) {
    if (platform == nullptr) platform = default_platform();
    if (platform == nullptr) return CL_INVALID_PLATFORM;
    if (param_name != CL_PLATFORM_VENDOR && param_name != CL_PLATFORM_VERSION) {
        return dispatch_of(platform)->clGetPlatformInfo(platform, param_name, param_value_size, param_value,
                                                        param_value_size_ret);
    }
    try {
        // PoCL answers first, so that its checks of the handle and the name still apply.
        std::string text;
        if (cl_int code = platform_text(platform, param_name, &text); code != CL_SUCCESS) return code;
        return answer_text(param_name == CL_PLATFORM_VENDOR ? std::string(kVendor) : kVersionPrefix + text,
                           param_value_size, param_value, param_value_size_ret);
    } catch (const std::bad_alloc &) {
        return CL_OUT_OF_HOST_MEMORY;
    }
}

template <>
cl_int entry<&cl_icd_dispatch::clGetDeviceIDs>(cl_platform_id platform, cl_device_type device_type, cl_uint num_entries,
                                               cl_device_id *devices, cl_uint *num_devices) {
    if (platform == nullptr) platform = default_platform();
    if (platform == nullptr) return CL_INVALID_PLATFORM;
    if ((num_entries == 0 && devices != nullptr) || (devices == nullptr && num_devices == nullptr)) {
        return CL_INVALID_VALUE;
    }
    cl_device_type pocl_type = 0;
    if (cl_int code = pocl_device_type(device_type, &pocl_type); code != CL_SUCCESS) {
        if (code == CL_DEVICE_NOT_FOUND && num_devices != nullptr) *num_devices = 0;
        return code;
    }
    return dispatch_of(platform)->clGetDeviceIDs(platform, pocl_type, num_entries, devices, num_devices);
}

template <>
cl_int entry<&cl_icd_dispatch::clGetDeviceInfo>(cl_device_id device, cl_device_info param_name, size_t param_value_size,
                                                void *param_value, size_t *param_value_size_ret) {
    if (device == nullptr) return CL_INVALID_DEVICE;
    const cl_icd_dispatch *dispatch = dispatch_of(device);
    switch (param_name) {
        case CL_DEVICE_VENDOR: {
            size_t size = 0;
            if (cl_int code = dispatch->clGetDeviceInfo(device, param_name, 0, nullptr, &size); code != CL_SUCCESS) {
                return code;
            }
            return answer_text(kVendor, param_value_size, param_value, param_value_size_ret);
        }
        case CL_DEVICE_TYPE: {
            // Let PoCL check the handle and the sizes, then say GPU.
            cl_int code =
                    dispatch->clGetDeviceInfo(device, param_name, param_value_size, param_value, param_value_size_ret);
            if (code == CL_SUCCESS && param_value != nullptr) {
                const cl_device_type gpu = CL_DEVICE_TYPE_GPU;
                std::memcpy(param_value, &gpu, sizeof gpu);
            }
            return code;
        }
        default:
            return dispatch->clGetDeviceInfo(device, param_name, param_value_size, param_value, param_value_size_ret);
    }
}

template <>
cl_context entry<&cl_icd_dispatch::clCreateContext>(const cl_context_properties *properties, cl_uint num_devices,
                                                    const cl_device_id *devices,
                                                    void(CL_CALLBACK *pfn_notify)(const char *, const void *, size_t,
                                                                                  void *),
                                                    void *user_data, cl_int *errcode_ret) {
    if (num_devices == 0 || devices == nullptr || devices[0] == nullptr) {
        if (errcode_ret != nullptr)
            *errcode_ret = num_devices == 0 || devices == nullptr ? CL_INVALID_VALUE : CL_INVALID_DEVICE;
        return nullptr;
    }
    return dispatch_of(devices[0])
            ->clCreateContext(properties, num_devices, devices, pfn_notify, user_data, errcode_ret);
}

template <>
cl_context entry<&cl_icd_dispatch::clCreateContextFromType>(const cl_context_properties *properties,
                                                            cl_device_type device_type,
                                                            void(CL_CALLBACK *pfn_notify)(const char *, const void *,
                                                                                          size_t, void *),
                                                            void *user_data, cl_int *errcode_ret) {
    cl_platform_id platform = context_platform(properties);
    cl_device_type pocl_type = 0;
    cl_int code = platform == nullptr ? CL_INVALID_PLATFORM : pocl_device_type(device_type, &pocl_type);
    if (code != CL_SUCCESS) {
        if (errcode_ret != nullptr) *errcode_ret = code;
        return nullptr;
    }
    return dispatch_of(platform)->clCreateContextFromType(properties, pocl_type, pfn_notify, user_data, errcode_ret);
}

template <>
cl_int entry<&cl_icd_dispatch::clBuildProgram>(cl_program program, cl_uint num_devices, const cl_device_id *device_list,
                                               const char *options, void(CL_CALLBACK *pfn_notify)(cl_program, void *),
                                               void *user_data) {
    if (program == nullptr) return CL_INVALID_PROGRAM;
    try {
        const std::string kept = options == nullptr ? std::string() : without_maker_options(options);
        return dispatch_of(program)->clBuildProgram(program, num_devices, device_list,
                                                    options == nullptr ? nullptr : kept.c_str(), pfn_notify, user_data);
    } catch (const std::bad_alloc &) {
        return CL_OUT_OF_HOST_MEMORY;
    }
}

// Compiling and linking apart take the same options as a build.
template <>
cl_int entry<&cl_icd_dispatch::clCompileProgram>(cl_program program, cl_uint num_devices,
                                                 const cl_device_id *device_list, const char *options,
                                                 cl_uint num_input_headers, const cl_program *input_headers,
                                                 const char **header_include_names,
                                                 void(CL_CALLBACK *pfn_notify)(cl_program, void *), void *user_data) {
    if (program == nullptr) return CL_INVALID_PROGRAM;
    const auto compile = dispatch_of(program)->clCompileProgram;
    if (compile == nullptr) return CL_INVALID_OPERATION;
    try {
        const std::string kept = options == nullptr ? std::string() : without_maker_options(options);
        return compile(program, num_devices, device_list, options == nullptr ? nullptr : kept.c_str(),
                       num_input_headers, input_headers, header_include_names, pfn_notify, user_data);
    } catch (const std::bad_alloc &) {
        return CL_OUT_OF_HOST_MEMORY;
    }
}

template <>
cl_program entry<&cl_icd_dispatch::clLinkProgram>(cl_context context, cl_uint num_devices,
                                                  const cl_device_id *device_list, const char *options,
                                                  cl_uint num_input_programs, const cl_program *input_programs,
                                                  void(CL_CALLBACK *pfn_notify)(cl_program, void *), void *user_data,
                                                  cl_int *errcode_ret) {
    cl_int code = CL_INVALID_CONTEXT;
    if (context != nullptr) {
        code = CL_INVALID_OPERATION;
        if (const auto link = dispatch_of(context)->clLinkProgram; link != nullptr) {
            try {
                const std::string kept = options == nullptr ? std::string() : without_maker_options(options);
                return link(context, num_devices, device_list, options == nullptr ? nullptr : kept.c_str(),
                            num_input_programs, input_programs, pfn_notify, user_data, errcode_ret);
            } catch (const std::bad_alloc &) {
                code = CL_OUT_OF_HOST_MEMORY;
            }
        }
    }
    if (errcode_ret != nullptr) *errcode_ret = code;
    return nullptr;
}

template <>
cl_int entry<&cl_icd_dispatch::clWaitForEvents>(cl_uint num_events, const cl_event *event_list) {
    if (num_events == 0 || event_list == nullptr) return CL_INVALID_VALUE;
    if (event_list[0] == nullptr) return CL_INVALID_EVENT;
    return dispatch_of(event_list[0])->clWaitForEvents(num_events, event_list);
}

// A hint only: with nothing to pass it to, there is nothing to unload.
template <>
cl_int entry<&cl_icd_dispatch::clUnloadCompiler>() {
    cl_platform_id platform = default_platform();
    if (platform == nullptr || dispatch_of(platform)->clUnloadCompiler == nullptr) return CL_SUCCESS;
    return dispatch_of(platform)->clUnloadCompiler();
}

template <>
void *entry<&cl_icd_dispatch::clGetExtensionFunctionAddress>(const char *func_name) {
    const auto get = runtime().get_extension_function;
    return get == nullptr || func_name == nullptr ? nullptr : get(func_name);
}

// NOLINTEND(readability-inconsistent-declaration-parameter-name)

}  // namespace

// ---- the exported entry points ----------------------------------------------------------------

extern "C" {

#define ZEL_ARGUMENTS(...) __VA_ARGS__
#define ZEL_EXPORT(name, params, args)                                         \
    CL_API_ENTRY slot_result<&cl_icd_dispatch::name> CL_API_CALL name params { \
        return entry<&cl_icd_dispatch::name>(ZEL_ARGUMENTS args);              \
    }

ZEL_MAKER_ENTRIES(ZEL_EXPORT)

}  // extern "C"
