// A stand-in OpenCL runtime for the tests: configurable platforms and devices, contexts and
// programs with reference counts, deterministic program binaries, injected faults, a call log.
//
// Sections: objects and state, formatting, queries, behaviour per entry point, the entry points
// (generated from the binding's list), the controls.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "bind/opencl_entries.h"
#include "stub_common.h"

// --- objects and state ----------------------------------------------------------------------

struct _cl_platform_id {
    std::string label;
    std::string vendor;
    std::string version;
    std::vector<cl_device_id> devices;
};

struct _cl_device_id {
    std::string label;
    cl_platform_id platform = nullptr;
    std::string name;
    std::string vendor;
    std::string version;
    std::string driver_version;
    cl_ulong global_mem_size = 0;
    cl_uint max_clock_mhz = 0;
    cl_device_type type = 0;
};

struct _cl_context {
    std::string label;
    int references = 1;
    std::vector<cl_device_id> devices;  // as given, made-up ids included
    std::vector<cl_context_properties> properties;
};

struct _cl_program {
    std::string label;
    int references = 1;
    cl_context context = nullptr;
    bool from_source = false;
    std::string text;  // the source, or the text carried in the binary it was made from
    std::string salt;  // the salt line of the binary it was made from, empty for none
    std::vector<cl_device_id> devices;
    std::vector<std::vector<unsigned char>> binaries;  // one per device, empty until built
    std::string build_log;                             // of the last build: the lines that failed it, or empty
};

namespace {

constexpr char kBinaryMagic[] = "ZELSTUB1\n";
constexpr std::size_t kBinaryMagicLength = sizeof kBinaryMagic - 1;
constexpr char kBuildErrorMarker[] = "#error";
constexpr char kBinarySizeMarker[] = "stub-binary-size=";
constexpr char kBuildTimeMarker[] = "stub-build-ms=";
constexpr char kAbortMarker[] = "stub-abort";
constexpr char kSaltMarker[] = "stub-salt=";

struct QueryOverride {
    std::string function;
    const void *object = nullptr;
    cl_uint param_name = 0;
    cl_int result = CL_SUCCESS;
    bool has_value = false;
    std::vector<unsigned char> value;
    std::size_t size_only = 0;  // without a value: the size to report, 0 for none
};

struct State {
    std::mutex mutex;
    stub::Recorder recorder;
    std::vector<std::unique_ptr<_cl_platform_id>> platforms;
    std::vector<std::unique_ptr<_cl_device_id>> devices;
    std::vector<std::unique_ptr<_cl_context>> contexts;
    std::vector<std::unique_ptr<_cl_program>> programs;
    std::vector<QueryOverride> overrides;
    std::string build_salt;  // what clBuildProgram writes into binaries of programs without a salt
    // Objects of before a reset stay allocated, so that no new object takes an old address.
    std::vector<std::shared_ptr<void>> retired;
    std::set<std::string> label_texts;  // what stub_cl_label handed out; never shrinks
};

State &state() {
    static State instance;
    return instance;
}

template <typename Object>
Object *find(const std::vector<std::unique_ptr<Object>> &objects, const void *pointer) {
    for (const auto &object : objects) {
        if (object.get() == pointer) return object.get();
    }
    return nullptr;
}

_cl_platform_id *find_platform(const void *p) { return find(state().platforms, p); }
_cl_device_id *find_device(const void *p) { return find(state().devices, p); }
_cl_context *find_context(const void *p) {
    _cl_context *context = find(state().contexts, p);
    return context != nullptr && context->references > 0 ? context : nullptr;
}
_cl_program *find_program(const void *p) {
    _cl_program *program = find(state().programs, p);
    return program != nullptr && program->references > 0 ? program : nullptr;
}

template <typename Object>
void retire(std::vector<std::unique_ptr<Object>> &objects) {
    for (auto &object : objects) state().retired.emplace_back(std::shared_ptr<Object>(std::move(object)));
    objects.clear();
}

// --- formatting -----------------------------------------------------------------------------

std::string label_of(const void *pointer) {
    if (pointer == nullptr) return "null";
    State &s = state();
    if (auto *o = find(s.platforms, pointer)) return o->label;
    if (auto *o = find(s.devices, pointer)) return o->label;
    if (auto *o = find(s.contexts, pointer)) return o->label;
    if (auto *o = find(s.programs, pointer)) return o->label;
    return stub::hex(pointer);
}

std::string set_or_null(const void *pointer) { return pointer == nullptr ? "null" : "set"; }

std::string param_text(cl_uint param) {
    struct Name {
        cl_uint value;
        const char *text;
    };
#define STUB_PARAM(name) \
    { name, #name }
    static const Name kNames[] = {
            STUB_PARAM(CL_PLATFORM_PROFILE),
            STUB_PARAM(CL_PLATFORM_VERSION),
            STUB_PARAM(CL_PLATFORM_NAME),
            STUB_PARAM(CL_PLATFORM_VENDOR),
            STUB_PARAM(CL_PLATFORM_EXTENSIONS),
            STUB_PARAM(CL_DEVICE_TYPE),
            STUB_PARAM(CL_DEVICE_MAX_CLOCK_FREQUENCY),
            STUB_PARAM(CL_DEVICE_GLOBAL_MEM_SIZE),
            STUB_PARAM(CL_DEVICE_NAME),
            STUB_PARAM(CL_DEVICE_VENDOR),
            STUB_PARAM(CL_DRIVER_VERSION),
            STUB_PARAM(CL_DEVICE_VERSION),
            STUB_PARAM(CL_DEVICE_PLATFORM),
            STUB_PARAM(CL_CONTEXT_REFERENCE_COUNT),
            STUB_PARAM(CL_CONTEXT_DEVICES),
            STUB_PARAM(CL_CONTEXT_PROPERTIES),
            STUB_PARAM(CL_CONTEXT_NUM_DEVICES),
            STUB_PARAM(CL_CONTEXT_PLATFORM),
            STUB_PARAM(CL_PROGRAM_REFERENCE_COUNT),
            STUB_PARAM(CL_PROGRAM_CONTEXT),
            STUB_PARAM(CL_PROGRAM_NUM_DEVICES),
            STUB_PARAM(CL_PROGRAM_DEVICES),
            STUB_PARAM(CL_PROGRAM_SOURCE),
            STUB_PARAM(CL_PROGRAM_BINARY_SIZES),
            STUB_PARAM(CL_PROGRAM_BINARIES),
            STUB_PARAM(CL_PROGRAM_BUILD_LOG),
    };
#undef STUB_PARAM
    for (const Name &name : kNames) {
        if (name.value == param) return name.text;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(param));
    return text;
}

std::string device_type_text(cl_device_type type) {
    switch (type) {
        case CL_DEVICE_TYPE_DEFAULT: return "CL_DEVICE_TYPE_DEFAULT";
        case CL_DEVICE_TYPE_CPU: return "CL_DEVICE_TYPE_CPU";
        case CL_DEVICE_TYPE_GPU: return "CL_DEVICE_TYPE_GPU";
        case CL_DEVICE_TYPE_ACCELERATOR: return "CL_DEVICE_TYPE_ACCELERATOR";
        case CL_DEVICE_TYPE_ALL: return "CL_DEVICE_TYPE_ALL";
        default: return std::to_string(type);
    }
}

std::string properties_text(const cl_context_properties *properties) {
    if (properties == nullptr) return "null";
    std::string text = "{";
    for (std::size_t i = 0;; i += 2) {
        if (properties[i] == 0) return text + "0}";
        if (properties[i] == CL_CONTEXT_PLATFORM) {
            text += "CL_CONTEXT_PLATFORM, ";
        } else {
            text += std::to_string(static_cast<long long>(properties[i])) + ", ";
        }
        text += label_of(reinterpret_cast<const void *>(properties[i + 1])) + ", ";
    }
}

template <typename Handle>
std::string list_text(cl_uint count, const Handle *list) {
    if (list == nullptr) return "null";
    std::string text = "[";
    for (cl_uint i = 0; i < count; ++i) text += (i > 0 ? ", " : "") + label_of(list[i]);
    return text + "]";
}

std::string sizes_text(cl_uint count, const std::size_t *sizes) {
    if (sizes == nullptr) return "null";
    std::string text = "[";
    for (cl_uint i = 0; i < count; ++i) text += (i > 0 ? ", " : "") + std::to_string(sizes[i]);
    return text + "]";
}

// One argument of an entry point without a description of its own.
template <typename T>
std::enable_if_t<std::is_integral_v<T>, std::string> argument_text(T value) {
    return std::to_string(value);
}
inline std::string argument_text(const char *text) { return stub::quote(text); }
template <typename R, typename... P>
std::string argument_text(R (*function)(P...)) {
    return function == nullptr ? "null" : "fn";
}
template <typename T>
std::string argument_text(T *pointer) {
    return label_of(pointer);
}

template <typename... A>
std::string arguments_text(const A &...arguments) {
    std::string text;
    ((text += (text.empty() ? "" : ", ") + argument_text(arguments)), ...);
    return "(" + text + ")";
}

// --- program binaries ----------------------------------------------------------------------

std::vector<unsigned char> make_binary(const std::string &device_name, const char *options, bool from_source,
                                       const std::string &text, const std::string &salt = {}) {
    const std::string content = std::string(kBinaryMagic) + "device=" + device_name +
                                "\noptions=" + (options == nullptr ? "(null)" : options) +
                                "\nfrom=" + (from_source ? "source" : "binary") + "\n" +
                                (salt.empty() ? "" : kSaltMarker + salt + "\n") + text;
    std::vector<unsigned char> binary(content.begin(), content.end());
    const std::size_t marker = text.find(kBinarySizeMarker);
    if (marker != std::string::npos) {
        binary.resize(std::strtoul(text.c_str() + marker + sizeof kBinarySizeMarker - 1, nullptr, 10), 0);
    }
    return binary;
}

bool is_stub_binary(const unsigned char *binary, std::size_t length) {
    return binary != nullptr && length >= kBinaryMagicLength &&
           std::memcmp(binary, kBinaryMagic, kBinaryMagicLength) == 0;
}

// The text after the binary's four header lines and its salt line (empty when it was cut
// short); the salt goes into `salt`, empty when the binary has none.
std::string binary_text(const unsigned char *binary, std::size_t length, std::string *salt) {
    std::size_t position = 0;
    for (int line = 0; line < 4 && position < length; ++position) {
        if (binary[position] == '\n') ++line;
    }
    std::string text(reinterpret_cast<const char *>(binary) + position, length - position);
    text = text.substr(0, text.find('\0'));
    salt->clear();
    const std::size_t line_end = text.find('\n');
    if (text.compare(0, sizeof kSaltMarker - 1, kSaltMarker) == 0 && line_end != std::string::npos) {
        *salt = text.substr(sizeof kSaltMarker - 1, line_end - (sizeof kSaltMarker - 1));
        text.erase(0, line_end + 1);
    }
    return text;
}

// --- queries --------------------------------------------------------------------------------

const QueryOverride *find_override(const char *function, const void *object, cl_uint param) {
    const auto &overrides = state().overrides;
    for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
        if (it->function == function && it->param_name == param && (it->object == nullptr || it->object == object)) {
            return &*it;
        }
    }
    return nullptr;
}

cl_int answer_override(const QueryOverride &rule, std::size_t value_size, void *value, std::size_t *size_ret) {
    if (rule.has_value) {
        if (value != nullptr) std::memcpy(value, rule.value.data(), std::min(value_size, rule.value.size()));
        if (size_ret != nullptr) *size_ret = rule.value.size();
    } else if (rule.size_only > 0 && size_ret != nullptr) {
        *size_ret = rule.size_only;
    }
    return rule.result;
}

cl_int answer(const void *data, std::size_t size, std::size_t value_size, void *value, std::size_t *size_ret) {
    if (value != nullptr) {
        if (value_size < size) return CL_INVALID_VALUE;
        std::memcpy(value, data, size);
    }
    if (size_ret != nullptr) *size_ret = size;
    return CL_SUCCESS;
}

cl_int answer_text(const std::string &text, std::size_t value_size, void *value, std::size_t *size_ret) {
    return answer(text.c_str(), text.size() + 1, value_size, value, size_ret);
}

template <typename T>
cl_int answer_value(const T &data, std::size_t value_size, void *value, std::size_t *size_ret) {
    return answer(&data, sizeof data, value_size, value, size_ret);
}

// --- behaviour per entry point ---------------------------------------------------------------
//
// Each entry point has a tag. An entry point with behaviour of its own overloads describe()
// and behave() for its tag; the others fall back to the templates: every argument in the log,
// CL_SUCCESS, or the entry's placeholder address.

#define STUB_TAG_STATUS(name, params, args) \
    struct name##_tag {};
#define STUB_TAG_OBJECT(type, name, params, args) \
    struct name##_tag {};
ZEL_OPENCL_ENTRIES(STUB_TAG_STATUS, STUB_TAG_STATUS, STUB_TAG_OBJECT)
#undef STUB_TAG_STATUS
#undef STUB_TAG_OBJECT

constexpr const char *kEntryNames[] = {
#define STUB_NAME_STATUS(name, params, args) #name,
#define STUB_NAME_OBJECT(type, name, params, args) #name,
        ZEL_OPENCL_ENTRIES(STUB_NAME_STATUS, STUB_NAME_STATUS, STUB_NAME_OBJECT)
#undef STUB_NAME_STATUS
#undef STUB_NAME_OBJECT
};

constexpr std::uintptr_t kPlaceholderBase = 0x57AB0000;

void *placeholder_for(const char *function) {
    for (std::size_t i = 0; i < sizeof kEntryNames / sizeof kEntryNames[0]; ++i) {
        if (std::strcmp(kEntryNames[i], function) == 0) {
            return reinterpret_cast<void *>(kPlaceholderBase + 16 * i);
        }
    }
    return nullptr;
}

template <typename Tag, typename... A>
std::string describe(Tag, const A &...arguments) {
    return arguments_text(arguments...);
}

template <typename Tag, typename... A>
cl_int behave(Tag, A...) {
    return CL_SUCCESS;
}

template <typename Result, typename Tag, typename... A>
Result behave_object(Tag, const char *function, cl_int *code, A...) {
    *code = CL_SUCCESS;
    return static_cast<Result>(placeholder_for(function));
}

// clGetPlatformIDs
std::string describe(clGetPlatformIDs_tag, cl_uint num_entries, cl_platform_id *platforms, cl_uint *num_platforms) {
    return "(" + std::to_string(num_entries) + ", " + set_or_null(platforms) + ", " + set_or_null(num_platforms) + ")";
}
cl_int behave(clGetPlatformIDs_tag, cl_uint num_entries, cl_platform_id *platforms, cl_uint *num_platforms) {
    if ((num_entries == 0 && platforms != nullptr) || (platforms == nullptr && num_platforms == nullptr)) {
        return CL_INVALID_VALUE;
    }
    const auto &all = state().platforms;
    if (platforms != nullptr) {
        for (std::size_t i = 0; i < all.size() && i < num_entries; ++i) platforms[i] = all[i].get();
    }
    if (num_platforms != nullptr) *num_platforms = static_cast<cl_uint>(all.size());
    return CL_SUCCESS;
}

// clGetPlatformInfo, clGetDeviceInfo, clGetContextInfo, clGetProgramInfo
template <typename Object>
std::string describe_query(Object object, cl_uint param, std::size_t size, const void *value,
                           const std::size_t *size_ret) {
    return "(" + label_of(object) + ", " + param_text(param) + ", " + std::to_string(size) + ", " + set_or_null(value) +
           ", " + set_or_null(size_ret) + ")";
}

std::string describe(clGetPlatformInfo_tag, cl_platform_id platform, cl_platform_info param, std::size_t size,
                     void *value, std::size_t *size_ret) {
    return describe_query(platform, param, size, value, size_ret);
}
cl_int behave(clGetPlatformInfo_tag, cl_platform_id platform, cl_platform_info param, std::size_t size, void *value,
              std::size_t *size_ret) {
    if (const QueryOverride *rule = find_override("clGetPlatformInfo", platform, param)) {
        return answer_override(*rule, size, value, size_ret);
    }
    const _cl_platform_id *p = find_platform(platform);
    if (p == nullptr) return CL_INVALID_PLATFORM;
    switch (param) {
        case CL_PLATFORM_PROFILE: return answer_text("FULL_PROFILE", size, value, size_ret);
        case CL_PLATFORM_VERSION: return answer_text(p->version, size, value, size_ret);
        case CL_PLATFORM_NAME: return answer_text("Stand-in platform", size, value, size_ret);
        case CL_PLATFORM_VENDOR: return answer_text(p->vendor, size, value, size_ret);
        case CL_PLATFORM_EXTENSIONS: return answer_text("", size, value, size_ret);
        default: return CL_INVALID_VALUE;
    }
}

std::string describe(clGetDeviceInfo_tag, cl_device_id device, cl_device_info param, std::size_t size, void *value,
                     std::size_t *size_ret) {
    return describe_query(device, param, size, value, size_ret);
}
cl_int behave(clGetDeviceInfo_tag, cl_device_id device, cl_device_info param, std::size_t size, void *value,
              std::size_t *size_ret) {
    if (const QueryOverride *rule = find_override("clGetDeviceInfo", device, param)) {
        return answer_override(*rule, size, value, size_ret);
    }
    const _cl_device_id *d = find_device(device);
    if (d == nullptr) return CL_INVALID_DEVICE;
    switch (param) {
        case CL_DEVICE_NAME: return answer_text(d->name, size, value, size_ret);
        case CL_DEVICE_VENDOR: return answer_text(d->vendor, size, value, size_ret);
        case CL_DEVICE_VERSION: return answer_text(d->version, size, value, size_ret);
        case CL_DRIVER_VERSION: return answer_text(d->driver_version, size, value, size_ret);
        case CL_DEVICE_GLOBAL_MEM_SIZE: return answer_value(d->global_mem_size, size, value, size_ret);
        case CL_DEVICE_MAX_CLOCK_FREQUENCY: return answer_value(d->max_clock_mhz, size, value, size_ret);
        case CL_DEVICE_TYPE: return answer_value(d->type, size, value, size_ret);
        case CL_DEVICE_PLATFORM: return answer_value(d->platform, size, value, size_ret);
        default: return CL_INVALID_VALUE;
    }
}

std::string describe(clGetContextInfo_tag, cl_context context, cl_context_info param, std::size_t size, void *value,
                     std::size_t *size_ret) {
    return describe_query(context, param, size, value, size_ret);
}
cl_int behave(clGetContextInfo_tag, cl_context context, cl_context_info param, std::size_t size, void *value,
              std::size_t *size_ret) {
    if (const QueryOverride *rule = find_override("clGetContextInfo", context, param)) {
        return answer_override(*rule, size, value, size_ret);
    }
    const _cl_context *c = find_context(context);
    if (c == nullptr) return CL_INVALID_CONTEXT;
    switch (param) {
        case CL_CONTEXT_REFERENCE_COUNT:
            return answer_value(static_cast<cl_uint>(c->references), size, value, size_ret);
        case CL_CONTEXT_DEVICES:
            return answer(c->devices.data(), c->devices.size() * sizeof(cl_device_id), size, value, size_ret);
        case CL_CONTEXT_NUM_DEVICES:
            return answer_value(static_cast<cl_uint>(c->devices.size()), size, value, size_ret);
        case CL_CONTEXT_PROPERTIES:
            return answer(c->properties.data(), c->properties.size() * sizeof(cl_context_properties), size, value,
                          size_ret);
        default: return CL_INVALID_VALUE;
    }
}

std::string describe(clGetProgramInfo_tag, cl_program program, cl_program_info param, std::size_t size, void *value,
                     std::size_t *size_ret) {
    return describe_query(program, param, size, value, size_ret);
}
cl_int behave(clGetProgramInfo_tag, cl_program program, cl_program_info param, std::size_t size, void *value,
              std::size_t *size_ret) {
    if (const QueryOverride *rule = find_override("clGetProgramInfo", program, param)) {
        return answer_override(*rule, size, value, size_ret);
    }
    const _cl_program *p = find_program(program);
    if (p == nullptr) return CL_INVALID_PROGRAM;
    switch (param) {
        case CL_PROGRAM_REFERENCE_COUNT:
            return answer_value(static_cast<cl_uint>(p->references), size, value, size_ret);
        case CL_PROGRAM_CONTEXT: return answer_value(p->context, size, value, size_ret);
        case CL_PROGRAM_NUM_DEVICES:
            return answer_value(static_cast<cl_uint>(p->devices.size()), size, value, size_ret);
        case CL_PROGRAM_DEVICES:
            return answer(p->devices.data(), p->devices.size() * sizeof(cl_device_id), size, value, size_ret);
        case CL_PROGRAM_SOURCE: return answer_text(p->from_source ? p->text : "", size, value, size_ret);
        case CL_PROGRAM_BINARY_SIZES: {
            std::vector<std::size_t> sizes;
            for (const auto &binary : p->binaries) sizes.push_back(binary.size());
            return answer(sizes.data(), sizes.size() * sizeof(std::size_t), size, value, size_ret);
        }
        case CL_PROGRAM_BINARIES: {
            const std::size_t needed = p->binaries.size() * sizeof(unsigned char *);
            if (value != nullptr) {
                if (size < needed) return CL_INVALID_VALUE;
                auto *targets = static_cast<unsigned char **>(value);
                for (std::size_t i = 0; i < p->binaries.size(); ++i) {
                    if (targets[i] != nullptr && !p->binaries[i].empty()) {
                        std::memcpy(targets[i], p->binaries[i].data(), p->binaries[i].size());
                    }
                }
            }
            if (size_ret != nullptr) *size_ret = needed;
            return CL_SUCCESS;
        }
        default: return CL_INVALID_VALUE;
    }
}

// The build log names the first line holding the error marker, as "line N: error: TEXT".
std::string describe(clGetProgramBuildInfo_tag, cl_program program, cl_device_id device, cl_program_build_info param,
                     std::size_t size, void *value, std::size_t *size_ret) {
    return "(" + label_of(program) + ", " + label_of(device) + ", " + param_text(param) + ", " + std::to_string(size) +
           ", " + set_or_null(value) + ", " + set_or_null(size_ret) + ")";
}
cl_int behave(clGetProgramBuildInfo_tag, cl_program program, cl_device_id device, cl_program_build_info param,
              std::size_t size, void *value, std::size_t *size_ret) {
    const _cl_program *p = find_program(program);
    if (p == nullptr) return CL_INVALID_PROGRAM;
    if (std::find(p->devices.begin(), p->devices.end(), device) == p->devices.end()) return CL_INVALID_DEVICE;
    if (param != CL_PROGRAM_BUILD_LOG) return CL_INVALID_VALUE;
    return answer_text(p->build_log, size, value, size_ret);
}

// clGetDeviceIDs
std::string describe(clGetDeviceIDs_tag, cl_platform_id platform, cl_device_type type, cl_uint num_entries,
                     cl_device_id *devices, cl_uint *num_devices) {
    return "(" + label_of(platform) + ", " + device_type_text(type) + ", " + std::to_string(num_entries) + ", " +
           set_or_null(devices) + ", " + set_or_null(num_devices) + ")";
}

std::vector<cl_device_id> devices_of_type(const _cl_platform_id &platform, cl_device_type type) {
    std::vector<cl_device_id> matching;
    for (cl_device_id device : platform.devices) {
        if (type == CL_DEVICE_TYPE_ALL || (device->type & type) != 0) matching.push_back(device);
    }
    if (type == CL_DEVICE_TYPE_DEFAULT && !platform.devices.empty()) matching.assign(1, platform.devices[0]);
    return matching;
}

cl_int behave(clGetDeviceIDs_tag, cl_platform_id platform, cl_device_type type, cl_uint num_entries,
              cl_device_id *devices, cl_uint *num_devices) {
    const _cl_platform_id *p = find_platform(platform);
    if (p == nullptr) return CL_INVALID_PLATFORM;
    if ((num_entries == 0 && devices != nullptr) || (devices == nullptr && num_devices == nullptr)) {
        return CL_INVALID_VALUE;
    }
    const std::vector<cl_device_id> matching = devices_of_type(*p, type);
    if (matching.empty()) return CL_DEVICE_NOT_FOUND;
    if (devices != nullptr) {
        for (std::size_t i = 0; i < matching.size() && i < num_entries; ++i) devices[i] = matching[i];
    }
    if (num_devices != nullptr) *num_devices = static_cast<cl_uint>(matching.size());
    return CL_SUCCESS;
}

// Contexts
using ContextNotify = void(CL_CALLBACK *)(const char *, const void *, std::size_t, void *);

// The properties up to their terminating 0, and the platform they name (null when none).
cl_int read_properties(const cl_context_properties *properties, std::vector<cl_context_properties> *copy,
                       cl_platform_id *platform) {
    *platform = nullptr;
    if (properties == nullptr) return CL_SUCCESS;
    for (std::size_t i = 0; properties[i] != 0; i += 2) {
        if (properties[i] != CL_CONTEXT_PLATFORM) return CL_INVALID_VALUE;
        *platform = reinterpret_cast<cl_platform_id>(properties[i + 1]);
        if (find_platform(*platform) == nullptr) return CL_INVALID_PLATFORM;
        copy->push_back(properties[i]);
        copy->push_back(properties[i + 1]);
    }
    copy->push_back(0);
    return CL_SUCCESS;
}

cl_context new_context(std::vector<cl_device_id> devices, std::vector<cl_context_properties> properties) {
    State &s = state();
    auto context = std::make_unique<_cl_context>();
    context->label = "context" + std::to_string(s.contexts.size());
    context->devices = std::move(devices);
    context->properties = std::move(properties);
    s.contexts.push_back(std::move(context));
    return s.contexts.back().get();
}

std::string describe(clCreateContext_tag, const cl_context_properties *properties, cl_uint num_devices,
                     const cl_device_id *devices, ContextNotify notify, void *user_data, cl_int *errcode_ret) {
    return "(" + properties_text(properties) + ", " + std::to_string(num_devices) + ", " +
           list_text(num_devices, devices) + ", " + argument_text(notify) + ", " + stub::hex(user_data) + ", " +
           set_or_null(errcode_ret) + ")";
}
template <typename Result>
Result behave_object(clCreateContext_tag, const char *, cl_int *code, const cl_context_properties *properties,
                     cl_uint num_devices, const cl_device_id *devices, ContextNotify notify, void *user_data,
                     cl_int *) {
    std::vector<cl_context_properties> copy;
    cl_platform_id platform = nullptr;
    *code = read_properties(properties, &copy, &platform);
    if (*code == CL_SUCCESS &&
        (num_devices == 0 || devices == nullptr || (notify == nullptr && user_data != nullptr))) {
        *code = CL_INVALID_VALUE;
    }
    if (*code != CL_SUCCESS) return nullptr;
    return new_context(std::vector<cl_device_id>(devices, devices + num_devices), std::move(copy));
}

std::string describe(clCreateContextFromType_tag, const cl_context_properties *properties, cl_device_type type,
                     ContextNotify notify, void *user_data, cl_int *errcode_ret) {
    return "(" + properties_text(properties) + ", " + device_type_text(type) + ", " + argument_text(notify) + ", " +
           stub::hex(user_data) + ", " + set_or_null(errcode_ret) + ")";
}
template <typename Result>
Result behave_object(clCreateContextFromType_tag, const char *, cl_int *code, const cl_context_properties *properties,
                     cl_device_type type, ContextNotify notify, void *user_data, cl_int *) {
    std::vector<cl_context_properties> copy;
    cl_platform_id platform = nullptr;
    *code = read_properties(properties, &copy, &platform);
    if (*code == CL_SUCCESS && notify == nullptr && user_data != nullptr) *code = CL_INVALID_VALUE;
    if (*code != CL_SUCCESS) return nullptr;
    if (platform == nullptr) {
        if (state().platforms.empty()) {
            *code = CL_INVALID_PLATFORM;
            return nullptr;
        }
        platform = state().platforms.front().get();
    }
    std::vector<cl_device_id> devices = devices_of_type(*platform, type);
    if (devices.empty()) {
        *code = CL_DEVICE_NOT_FOUND;
        return nullptr;
    }
    return new_context(std::move(devices), std::move(copy));
}

std::string describe(clRetainContext_tag, cl_context context) { return "(" + label_of(context) + ")"; }
cl_int behave(clRetainContext_tag, cl_context context) {
    _cl_context *c = find_context(context);
    if (c == nullptr) return CL_INVALID_CONTEXT;
    ++c->references;
    return CL_SUCCESS;
}
std::string describe(clReleaseContext_tag, cl_context context) { return "(" + label_of(context) + ")"; }
cl_int behave(clReleaseContext_tag, cl_context context) {
    _cl_context *c = find_context(context);
    if (c == nullptr) return CL_INVALID_CONTEXT;
    --c->references;
    return CL_SUCCESS;
}

// Programs
_cl_program *new_program(_cl_context *context, std::vector<cl_device_id> devices, bool from_source, std::string text) {
    State &s = state();
    auto program = std::make_unique<_cl_program>();
    program->label = "program" + std::to_string(s.programs.size());
    program->context = context;
    program->from_source = from_source;
    program->text = std::move(text);
    program->binaries.resize(devices.size());
    program->devices = std::move(devices);
    s.programs.push_back(std::move(program));
    return s.programs.back().get();
}

std::string source_text(cl_uint count, const char **strings, const std::size_t *lengths) {
    std::string text;
    for (cl_uint i = 0; i < count; ++i) {
        if (lengths != nullptr && lengths[i] != 0) {
            text.append(strings[i], lengths[i]);
        } else {
            text.append(strings[i]);
        }
    }
    return text;
}

std::string describe(clCreateProgramWithSource_tag, cl_context context, cl_uint count, const char **strings,
                     const std::size_t *lengths, cl_int *errcode_ret) {
    std::string text = "(" + label_of(context) + ", " + std::to_string(count) + ", ";
    if (strings == nullptr) {
        text += "null";
    } else {
        text += "[";
        for (cl_uint i = 0; i < count; ++i) {
            text += i > 0 ? ", " : "";
            if (strings[i] != nullptr && lengths != nullptr && lengths[i] != 0) {
                text += stub::quote(strings[i], lengths[i]);
            } else {
                text += stub::quote(strings[i]);
            }
        }
        text += "]";
    }
    return text + ", " + sizes_text(count, lengths) + ", " + set_or_null(errcode_ret) + ")";
}
template <typename Result>
Result behave_object(clCreateProgramWithSource_tag, const char *, cl_int *code, cl_context context, cl_uint count,
                     const char **strings, const std::size_t *lengths, cl_int *) {
    _cl_context *c = find_context(context);
    if (c == nullptr) {
        *code = CL_INVALID_CONTEXT;
        return nullptr;
    }
    bool valid = count > 0 && strings != nullptr;
    for (cl_uint i = 0; valid && i < count; ++i) valid = strings[i] != nullptr;
    if (!valid) {
        *code = CL_INVALID_VALUE;
        return nullptr;
    }
    *code = CL_SUCCESS;
    return new_program(c, c->devices, true, source_text(count, strings, lengths));
}

std::string describe(clCreateProgramWithBinary_tag, cl_context context, cl_uint num_devices,
                     const cl_device_id *device_list, const std::size_t *lengths, const unsigned char **binaries,
                     cl_int *binary_status, cl_int *errcode_ret) {
    std::string text = "(" + label_of(context) + ", " + std::to_string(num_devices) + ", " +
                       list_text(num_devices, device_list) + ", " + sizes_text(num_devices, lengths) + ", ";
    if (binaries == nullptr) {
        text += "null";
    } else {
        text += "[";
        for (cl_uint i = 0; i < num_devices; ++i) {
            text += i > 0 ? ", " : "";
            if (binaries[i] == nullptr || lengths == nullptr) {
                text += set_or_null(binaries[i]);
            } else {
                text += stub::quote(reinterpret_cast<const char *>(binaries[i]), lengths[i]);
            }
        }
        text += "]";
    }
    return text + ", " + set_or_null(binary_status) + ", " + set_or_null(errcode_ret) + ")";
}
template <typename Result>
Result behave_object(clCreateProgramWithBinary_tag, const char *, cl_int *code, cl_context context, cl_uint num_devices,
                     const cl_device_id *device_list, const std::size_t *lengths, const unsigned char **binaries,
                     cl_int *binary_status, cl_int *) {
    _cl_context *c = find_context(context);
    if (c == nullptr) {
        *code = CL_INVALID_CONTEXT;
        return nullptr;
    }
    if (num_devices == 0 || device_list == nullptr || lengths == nullptr || binaries == nullptr) {
        *code = CL_INVALID_VALUE;
        return nullptr;
    }
    std::vector<cl_device_id> devices;
    for (cl_uint i = 0; i < num_devices; ++i) {
        if (std::find(c->devices.begin(), c->devices.end(), device_list[i]) == c->devices.end()) {
            *code = CL_INVALID_DEVICE;
            return nullptr;
        }
        if (lengths[i] == 0 || binaries[i] == nullptr) {
            *code = CL_INVALID_VALUE;
            return nullptr;
        }
        devices.push_back(device_list[i]);
    }
    *code = CL_SUCCESS;
    for (cl_uint i = 0; i < num_devices; ++i) {
        const bool valid = is_stub_binary(binaries[i], lengths[i]);
        if (binary_status != nullptr) binary_status[i] = valid ? CL_SUCCESS : CL_INVALID_BINARY;
        if (!valid) *code = CL_INVALID_BINARY;
    }
    if (*code != CL_SUCCESS) return nullptr;
    std::string salt;
    std::string text = binary_text(binaries[0], lengths[0], &salt);
    _cl_program *program = new_program(c, std::move(devices), false, std::move(text));
    program->salt = std::move(salt);
    for (cl_uint i = 0; i < num_devices; ++i) program->binaries[i].assign(binaries[i], binaries[i] + lengths[i]);
    return program;
}

std::string describe(clRetainProgram_tag, cl_program program) { return "(" + label_of(program) + ")"; }
cl_int behave(clRetainProgram_tag, cl_program program) {
    _cl_program *p = find_program(program);
    if (p == nullptr) return CL_INVALID_PROGRAM;
    ++p->references;
    return CL_SUCCESS;
}
std::string describe(clReleaseProgram_tag, cl_program program) { return "(" + label_of(program) + ")"; }
cl_int behave(clReleaseProgram_tag, cl_program program) {
    _cl_program *p = find_program(program);
    if (p == nullptr) return CL_INVALID_PROGRAM;
    --p->references;
    return CL_SUCCESS;
}

using BuildNotify = void(CL_CALLBACK *)(cl_program, void *);

std::string describe(clBuildProgram_tag, cl_program program, cl_uint num_devices, const cl_device_id *device_list,
                     const char *options, BuildNotify notify, void *user_data) {
    return "(" + label_of(program) + ", " + std::to_string(num_devices) + ", " + list_text(num_devices, device_list) +
           ", " + (options == nullptr ? std::string("(null)") : stub::quote(options)) + ", " + argument_text(notify) +
           ", " + stub::hex(user_data) + ")";
}
// The time a build of this program takes on top of the function's delay: what
// "stub-build-ms=<N>" in its text asks for.
template <typename... A>
unsigned own_delay(clBuildProgram_tag, cl_program program, const A &...) {
    const _cl_program *p = find_program(program);
    const std::size_t marker = p != nullptr ? p->text.find(kBuildTimeMarker) : std::string::npos;
    if (marker == std::string::npos) return 0;
    return static_cast<unsigned>(std::strtoul(p->text.c_str() + marker + sizeof kBuildTimeMarker - 1, nullptr, 10));
}
template <typename Tag, typename... A>
unsigned own_delay(Tag, const A &...) {
    return 0;
}

cl_int behave(clBuildProgram_tag, cl_program program, cl_uint num_devices, const cl_device_id *device_list,
              const char *options, BuildNotify notify, void *user_data) {
    _cl_program *p = find_program(program);
    if (p == nullptr) return CL_INVALID_PROGRAM;
    // A compiler that crashes, for the tests of processes that compile for others.
    if (p->text.find(kAbortMarker) != std::string::npos) std::abort();
    if ((device_list == nullptr) != (num_devices == 0) || (notify == nullptr && user_data != nullptr)) {
        return CL_INVALID_VALUE;
    }
    std::vector<std::size_t> targets;
    for (cl_uint i = 0; i < num_devices; ++i) {
        auto found = std::find(p->devices.begin(), p->devices.end(), device_list[i]);
        if (found == p->devices.end()) return CL_INVALID_DEVICE;
        targets.push_back(static_cast<std::size_t>(found - p->devices.begin()));
    }
    if (num_devices == 0) {
        for (std::size_t i = 0; i < p->devices.size(); ++i) targets.push_back(i);
    }
    for (std::size_t target : targets) {
        if (find_device(p->devices[target]) == nullptr) return CL_INVALID_DEVICE;
    }
    // One log line for each line that holds the marker, as a compiler reports each error.
    p->build_log.clear();
    std::size_t line_start = 0;
    for (unsigned line = 1;; ++line) {
        const std::size_t line_end = p->text.find('\n', line_start);
        const std::string text =
                p->text.substr(line_start, line_end == std::string::npos ? std::string::npos : line_end - line_start);
        if (text.find(kBuildErrorMarker) != std::string::npos) {
            p->build_log += "line " + std::to_string(line) + ": error: " + text + "\n";
        }
        if (line_end == std::string::npos) break;
        line_start = line_end + 1;
    }
    if (!p->build_log.empty()) return CL_BUILD_PROGRAM_FAILURE;
    for (std::size_t target : targets) {
        p->binaries[target] = make_binary(p->devices[target]->name, options, p->from_source, p->text,
                                          p->salt.empty() ? state().build_salt : p->salt);
    }
    return CL_SUCCESS;
}

// --- the entry points -----------------------------------------------------------------------

stub::Recorder::Failure begin_call(const char *name) { return stub::begin_call(state(), name); }

template <typename Tag>
struct StatusCall {
    const char *name;
    template <typename... A>
    cl_int operator()(A... arguments) const {
        const stub::Recorder::Failure failure = begin_call(name);
        State &s = state();
        unsigned delay = 0;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            delay = own_delay(Tag{}, arguments...);
        }
        stub::sleep_for(delay);
        std::lock_guard<std::mutex> lock(s.mutex);
        const bool logging = s.recorder.logging();
        const std::string line = logging ? name + describe(Tag{}, arguments...) : std::string();
        const cl_int result = failure.fails ? failure.code : behave(Tag{}, arguments...);
        if (logging) s.recorder.record(line + " = " + std::to_string(result));
        return result;
    }
};

inline cl_int *as_error_output(cl_int *pointer) { return pointer; }
template <typename T>
cl_int *as_error_output(const T &) {
    return nullptr;
}

// The error output of an object entry is its last argument when that is a cl_int address.
template <typename... A>
cl_int *error_output(const A &...arguments) {
    cl_int *output = nullptr;
    ((output = as_error_output(arguments)), ...);
    return output;
}

template <typename Result, typename Tag>
struct ObjectCall {
    const char *name;
    template <typename... A>
    Result operator()(A... arguments) const {
        const stub::Recorder::Failure failure = begin_call(name);
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const bool logging = s.recorder.logging();
        std::string line = logging ? name + describe(Tag{}, arguments...) : std::string();
        cl_int *output = error_output(arguments...);
        Result result = nullptr;
        cl_int code = failure.code;
        bool code_written = failure.write_code;
        if (!failure.fails) {
            result = behave_object<Result>(Tag{}, name, &code, arguments...);
            code_written = true;
        }
        line += " = " + label_of(static_cast<const void *>(result));
        if (output != nullptr) {
            if (code_written) {
                *output = code;
                line += " (errcode " + std::to_string(code) + ")";
            } else {
                line += " (errcode not written)";
            }
        }
        if (logging) s.recorder.record(line);
        return result;
    }
};

}  // namespace

extern "C" {

#define STUB_ENTRY_STATUS(name, params, args) \
    STUB_ENTRY_VISIBILITY(name) cl_int CL_API_CALL name params { return StatusCall<name##_tag>{#name} args; }
#define STUB_ENTRY_OBJECT(type, name, params, args) \
    STUB_ENTRY_VISIBILITY(name) type CL_API_CALL name params { return ObjectCall<type, name##_tag>{#name} args; }
ZEL_OPENCL_ENTRIES(STUB_ENTRY_STATUS, STUB_ENTRY_STATUS, STUB_ENTRY_OBJECT)
#undef STUB_ENTRY_STATUS
#undef STUB_ENTRY_OBJECT

// --- the controls ---------------------------------------------------------------------------

STUB_CL_API void stub_cl_reset(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.reset();
    retire(s.platforms);
    retire(s.devices);
    retire(s.contexts);
    retire(s.programs);
    s.overrides.clear();
    s.build_salt.clear();
}

STUB_CL_API void stub_cl_reset_freeing(void) {
    stub_cl_reset();
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.retired.clear();
}

STUB_CL_API cl_platform_id stub_cl_add_platform(const char *vendor, const char *version) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto platform = std::make_unique<_cl_platform_id>();
    platform->label = "platform" + std::to_string(s.platforms.size());
    platform->vendor = vendor != nullptr ? vendor : "";
    platform->version = version != nullptr ? version : "";
    s.platforms.push_back(std::move(platform));
    return s.platforms.back().get();
}

STUB_CL_API cl_device_id stub_cl_add_device(cl_platform_id platform, const stub_cl_device_desc *desc) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    _cl_platform_id *p = find_platform(platform);
    if (p == nullptr || desc == nullptr) return nullptr;
    auto device = std::make_unique<_cl_device_id>();
    device->label = "device" + std::to_string(s.devices.size());
    device->platform = p;
    device->name = desc->name != nullptr ? desc->name : "";
    device->vendor = desc->vendor != nullptr ? desc->vendor : "";
    device->version = desc->version != nullptr ? desc->version : "";
    device->driver_version = desc->driver_version != nullptr ? desc->driver_version : "";
    device->global_mem_size = desc->global_mem_size;
    device->max_clock_mhz = desc->max_clock_mhz;
    device->type = desc->type;
    p->devices.push_back(device.get());
    s.devices.push_back(std::move(device));
    return s.devices.back().get();
}

STUB_CL_API void stub_cl_fail(const char *function, cl_int code, unsigned call) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.fail(function, code, true, call);
}

STUB_CL_API void stub_cl_fail_without_code(const char *function, unsigned call) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.fail(function, CL_SUCCESS, false, call);
}

STUB_CL_API void stub_cl_override_query(const char *function, const void *object, cl_uint param_name, cl_int result,
                                        const void *value, size_t size) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    QueryOverride rule;
    rule.function = function;
    rule.object = object;
    rule.param_name = param_name;
    rule.result = result;
    rule.has_value = value != nullptr;
    if (value != nullptr) {
        const auto *bytes = static_cast<const unsigned char *>(value);
        rule.value.assign(bytes, bytes + size);
    } else {
        rule.size_only = size;
    }
    s.overrides.push_back(std::move(rule));
}

STUB_CL_API void stub_cl_set_delay(const char *function, unsigned milliseconds) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.set_delay(function, milliseconds);
}

STUB_CL_API size_t stub_cl_log_size(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.recorder.log_size();
}

STUB_CL_API const char *stub_cl_log_line(size_t index) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.recorder.log_line(index);
}

STUB_CL_API void stub_cl_clear_log(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.clear_log();
}

STUB_CL_API void stub_cl_set_logging(int on) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.set_logging(on != 0);
}

STUB_CL_API unsigned stub_cl_call_count(const char *function) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.recorder.count(function);
}

STUB_CL_API const char *stub_cl_label(const void *object) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.label_texts.insert(label_of(object)).first->c_str();
}

STUB_CL_API void *stub_cl_object(const char *label) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto &o : s.platforms)
        if (o->label == label) return o.get();
    for (const auto &o : s.devices)
        if (o->label == label) return o.get();
    for (const auto &o : s.contexts)
        if (o->label == label) return o.get();
    for (const auto &o : s.programs)
        if (o->label == label) return o.get();
    return nullptr;
}

STUB_CL_API int stub_cl_reference_count(const void *object) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (const _cl_context *c = find(s.contexts, object)) return c->references;
    if (const _cl_program *p = find(s.programs, object)) return p->references;
    return -1;
}

STUB_CL_API unsigned stub_cl_live_contexts(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<unsigned>(
            std::count_if(s.contexts.begin(), s.contexts.end(), [](const auto &c) { return c->references > 0; }));
}

STUB_CL_API unsigned stub_cl_live_programs(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<unsigned>(
            std::count_if(s.programs.begin(), s.programs.end(), [](const auto &p) { return p->references > 0; }));
}

STUB_CL_API size_t stub_cl_make_binary(const char *device_name, const char *options, const char *text,
                                       unsigned char *buffer, size_t size) {
    const std::vector<unsigned char> binary =
            make_binary(device_name != nullptr ? device_name : "", options, true, text != nullptr ? text : "");
    if (buffer != nullptr) std::memcpy(buffer, binary.data(), std::min(size, binary.size()));
    return binary.size();
}

STUB_CL_API void *stub_cl_placeholder(const char *function) { return placeholder_for(function); }

STUB_CL_API void stub_cl_set_build_salt(const char *salt) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.build_salt = salt != nullptr ? salt : "";
}

}  // extern "C"
