// The process-wide shared context: its state word, its creation over the maker's GPU and the
// video engines, and the installation of an application's own context.
//
// Sections: state, messages, platform choice, device choice, creation, the two operations.
#include "context/shared_context.h"

#include <atomic>
#include <cstdarg>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bind/opencl_binding.h"
#include "context/context_messages.h"
#include "context/video_engines.h"
#include "context/zeroed_array.h"
#include "platform/attributes.h"
#include "trace/trace.h"

namespace zel {
namespace {

// --- state -------------------------------------------------------------------------------

enum SharedState : int {
    kEmpty = 0,     // nothing stored
    kReady = 1,     // g_context and g_record are final
    kCreating = 2,  // one call owns g_context and g_record and is filling them
};

// Every read is an acquire and the store of kReady a release, so whoever sees kReady sees the
// finished context and record. Claiming is acq_rel: a new creation must see the writes of a
// failed one before it rewrites the record.
std::atomic<int> g_state{kEmpty};
cl_context g_context = nullptr;
zelsdk_params g_record = {};

// Room for a message in the trace; the device value a message shows is cut there.
constexpr std::size_t kTraceMessageRoom = 1024;

// Slots of the stored record's device view.
constexpr int kComputeSlot = 0;
constexpr int kEncodeSlot = 1;
constexpr int kDecodeSlot = 2;

// --- messages ----------------------------------------------------------------------------

// Writes a failure's message when the caller gave a buffer, and traces it.
void report(char *message, const char *format, ...) ZEL_PRINTF_FORMAT(2, 3);
void report(char *message, const char *format, ...) {
    std::va_list arguments;
    if (message != nullptr) {
        va_start(arguments, format);
        std::vsprintf(message, format, arguments);
        va_end(arguments);
    }
    if (trace::on()) {
        char text[kTraceMessageRoom];
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        trace::line("shared context: failed: %s", text);
    }
}

// --- platform choice ---------------------------------------------------------------------

// Compared over its terminating zero as well, so a longer vendor string does not match.
constexpr char kMakerVendor[] = "Zyvra Silicon Circuits, Inc.";
static_assert(sizeof kMakerVendor == 29, "the vendor is matched over 29 bytes");
constexpr std::size_t kVendorBufferSize = 128;

// Finds the maker's platform; on failure writes the message and returns false.
bool choose_platform(char *message, cl_platform_id *chosen) {
    cl_uint count = 0;
    cl_int result = clGetPlatformIDs(0, nullptr, &count);
    if (result != CL_SUCCESS) {
        report(message, msg::kPlatformCountFailed, result);
        return false;
    }
    ZEL_TRACE("shared context: platforms the runtime lists: %u", count);
    // The list query is made even for a count of 0; the list then still has one slot.
    ZeroedArray<cl_platform_id> platforms = allocate_zeroed<cl_platform_id>(count);
    if (platforms == nullptr) {
        report(message, msg::kPlatformListNoMemory);
        return false;
    }
    result = clGetPlatformIDs(count, platforms.get(), nullptr);
    if (result != CL_SUCCESS) {
        report(message, msg::kPlatformListFailed, static_cast<int>(count), result);
        return false;
    }
    char vendor[kVendorBufferSize] = {};
    for (cl_uint i = 0; i < count; ++i) {
        result = clGetPlatformInfo(platforms[i], CL_PLATFORM_VENDOR, sizeof vendor, vendor, nullptr);
        if (result != CL_SUCCESS) {
            report(message, msg::kPlatformInfoFailed, static_cast<int>(i), result);
            return false;
        }
        const bool makers = std::memcmp(vendor, kMakerVendor, sizeof kMakerVendor) == 0;
        ZEL_TRACE("shared context: platform %u of the list, vendor \"%.*s\": %s", i, static_cast<int>(sizeof vendor),
                  vendor, makers ? "chosen" : "not exactly the maker's");
        if (makers) {
            *chosen = platforms[i];
            return true;
        }
    }
    report(message, msg::kNoPlatform);
    return false;
}

// --- device choice -----------------------------------------------------------------------

constexpr char kDeviceToken[] = "$device=";
constexpr std::size_t kDeviceNameBufferSize = 256;

// The device value inside the caller's options: not terminated there, and never written.
struct DeviceValue {
    const char *text;
    std::size_t length;
};

DeviceValue find_device_value(const char *options) {
    const char *token = options != nullptr ? std::strstr(options, kDeviceToken) : nullptr;
    if (token == nullptr) return {"", 0};
    const char *value = token + (sizeof kDeviceToken - 1);
    const char *end = std::strchr(value, '$');
    return {value, end != nullptr ? static_cast<std::size_t>(end - value) : std::strlen(value)};
}

// Index of the chosen device in devices[0..n), or -1 when the value names none; the caller
// checks the range.
int choose_device(DeviceValue value, const cl_device_id *devices, std::size_t n) {
    if (value.length == 0) return 0;
    if (value.text[0] == '#') {
        // The number ends at the first non-digit, so the "$" behind the value stops it.
        int index = 0;
        return std::sscanf(value.text + 1, "%d", &index) == 1 ? index : -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        char name[kDeviceNameBufferSize];
        name[0] = '\0';
        // A device whose name cannot be read keeps the empty name, which matches no value.
        (void)clGetDeviceInfo(devices[i], CL_DEVICE_NAME, sizeof name, name, nullptr);
        name[kDeviceNameBufferSize - 1] = '\0';
        if (std::strlen(name) == value.length && std::memcmp(name, value.text, value.length) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// --- creation ----------------------------------------------------------------------------

// Spare device-id entries beyond the probe context's own devices.
constexpr std::size_t kSpareDevices = 16;

// Owns the probe context until its explicit release, which is made once whatever it returns;
// a creation that fails before that releases it on the way out without reporting the result.
class ProbeContext {
public:
    explicit ProbeContext(cl_context context) : context_(context) {}
    ProbeContext(const ProbeContext &) = delete;
    ProbeContext &operator=(const ProbeContext &) = delete;
    ~ProbeContext() {
        if (context_ != nullptr) (void)clReleaseContext(context_);
    }
    cl_context get() const { return context_; }
    cl_int release() {
        cl_context context = context_;
        context_ = nullptr;
        return clReleaseContext(context);
    }

private:
    cl_context context_;
};

// The chosen GPU by its name, which the trace alone asks for when the choice did not read it.
void trace_compute_device(cl_device_id device, int index) {
    char name[kDeviceNameBufferSize] = {};
    if (clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof name, name, nullptr) != CL_SUCCESS) name[0] = '\0';
    name[kDeviceNameBufferSize - 1] = '\0';
    trace::line("shared context: compute device #%d, \"%s\"", index, name);
}

// An engine id stands in the device list as a device id, zero-extended.
cl_device_id engine_device(std::uint32_t id) { return reinterpret_cast<cl_device_id>(static_cast<std::uintptr_t>(id)); }

// Creates the shared context and fills g_record; the caller holds the state at kCreating.
// On failure writes the message, releases every temporary and returns null.
cl_context create_shared_context(const char *options, char *message) {
    cl_platform_id platform = nullptr;
    if (!choose_platform(message, &platform)) return nullptr;

    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                                0};
    cl_int error = CL_SUCCESS;
    ProbeContext probe(clCreateContextFromType(properties, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &error));
    if (probe.get() == nullptr || error != CL_SUCCESS) {
        report(message, msg::kProbeContextFailed, error);
        return nullptr;
    }

    std::size_t size = 0;
    cl_int result = clGetContextInfo(probe.get(), CL_CONTEXT_DEVICES, 0, nullptr, &size);
    if (result != CL_SUCCESS) {
        report(message, msg::kDeviceQueryFailed, result);
        return nullptr;
    }
    const std::size_t n = size / sizeof(cl_device_id);
    if (n < 1) {
        report(message, msg::kDeviceQueryFailed, 0);
        return nullptr;
    }
    ZeroedArray<cl_device_id> devices = allocate_zeroed<cl_device_id>(n + kSpareDevices);
    if (devices == nullptr) {
        report(message, msg::kDeviceListNoMemory);
        return nullptr;
    }
    result = clGetContextInfo(probe.get(), CL_CONTEXT_DEVICES, size, devices.get(), nullptr);
    if (result != CL_SUCCESS) {
        report(message, msg::kDeviceQueryFailed, result);
        return nullptr;
    }
    ZEL_TRACE("shared context: GPUs of the chosen platform: %lu", static_cast<unsigned long>(n));

    const DeviceValue value = find_device_value(options);
    const int index = choose_device(value, devices.get(), n);
    if (index < 0 || static_cast<std::size_t>(index) >= n) {
        const int shown = value.length < INT_MAX ? static_cast<int>(value.length) : INT_MAX;
        report(message, msg::kDeviceNotFound, shown, value.text);
        return nullptr;
    }
    if (trace::on()) trace_compute_device(devices[index], index);

    // The shared context's devices: the compute device, then the decode and encode engines.
    std::memset(&g_record, 0, sizeof g_record);
    cl_uint used = 0;
    devices[used++] = devices[index];
    g_record.devices[kComputeSlot] = devices[0];
    const std::uint32_t decode = find_decode_engine_id();
    if (decode != 0) {
        devices[used++] = engine_device(decode);
        g_record.devices[kDecodeSlot] = engine_device(decode);
    }
    const std::uint32_t encode = find_encode_engine_id(probe.get());
    if (encode != 0) {
        devices[used++] = engine_device(encode);
        g_record.devices[kEncodeSlot] = engine_device(encode);
    }
    ZEL_TRACE("shared context: video decode engine %u, encode engine %u (0: none)", decode, encode);

    result = probe.release();
    if (result != CL_SUCCESS) {
        report(message, msg::kProbeReleaseFailed, result);
        return nullptr;
    }
    error = CL_SUCCESS;
    cl_context shared = clCreateContext(properties, used, devices.get(), nullptr, nullptr, &error);
    if (shared == nullptr) {
        report(message, msg::kSharedContextFailed, error);
        return nullptr;
    }
    ZEL_TRACE("shared context: created, devices: %u (the compute device and its video engines)", used);
    return shared;
}

void copy_stored_record(zelsdk_params *params) {
    if (params != nullptr) std::memcpy(params, &g_record, sizeof g_record);
}

// For a call that did not claim the state; `state` is the value it last read. Spins (yielding)
// while another call creates or installs, and reads the record only once the state is ready.
cl_context wait_for_shared_context(int state, zelsdk_params *params) {
    while (state == kCreating) {
        std::this_thread::yield();
        state = g_state.load(std::memory_order_acquire);
    }
    if (state != kReady) return nullptr;
    copy_stored_record(params);
    return g_context;
}

}  // namespace

// --- the two operations ------------------------------------------------------------------

cl_context get_shared_context(zelsdk_params *params) {
    const char *options = params != nullptr ? params->options : nullptr;
    char *message = params != nullptr ? params->message : nullptr;

    int state = g_state.load(std::memory_order_acquire);
    if (state != kEmpty ||
        !g_state.compare_exchange_strong(state, kCreating, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return wait_for_shared_context(state, params);
    }
    cl_context created = create_shared_context(options, message);
    if (created == nullptr) {
        g_state.store(kEmpty, std::memory_order_release);
        return nullptr;
    }
    g_context = created;
    g_state.store(kReady, std::memory_order_release);
    copy_stored_record(params);
    return created;
}

int set_shared_context(cl_context context, const zelsdk_params *params) {
    if (context == nullptr || !claim_shared_state()) return -1;
    install_shared_context(context, params);
    return 0;
}

bool claim_shared_state() {
    int expected = kEmpty;
    return g_state.compare_exchange_strong(expected, kCreating, std::memory_order_acq_rel, std::memory_order_acquire);
}

void install_shared_context(cl_context context, const zelsdk_params *params) {
    g_context = context;
    if (params != nullptr) {
        std::memcpy(&g_record, params, sizeof g_record);
    } else {
        std::memset(&g_record, 0, sizeof g_record);
    }
    g_record.options = nullptr;
    g_record.message = nullptr;
    g_state.store(kReady, std::memory_order_release);
}

}  // namespace zel
