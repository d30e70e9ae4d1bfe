// A stand-in video library for the tests: decode and encode devices for the four device queries,
// every other entry point logging its arguments, injected faults, a call log.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bind/video_entries.h"
#include "stub_common.h"

namespace {

using lv_bool = std::uint8_t;
using lv_handle = void *;

struct DecodeDevice {
    std::uint32_t id = 0;
    std::uint32_t capability_count = 0;
    std::vector<std::uint32_t> capabilities;  // two values per record
};

struct State {
    std::mutex mutex;
    stub::Recorder recorder;
    std::vector<DecodeDevice> decode_devices;
    std::vector<std::uint32_t> encode_devices;
    std::int32_t count_query_extra = 0;
    std::int32_t list_query_extra = 0;
    lv_bool true_value = 1;
};

State &state() {
    static State instance;
    return instance;
}

// The records as the library lays them out; the unread words carry a marker.
constexpr std::uint32_t kUnreadWord = 0xDEADBEEF;
struct DecodeRecord {
    std::uint32_t device_id;
    std::uint32_t unread;
    std::uint32_t capability_count;
};
struct EncodeRecord {
    std::uint32_t device_id;
    std::uint32_t unread;
};
static_assert(sizeof(DecodeRecord) == 12 && sizeof(EncodeRecord) == 8);

std::string count_text(const std::uint32_t *count) { return count == nullptr ? "null" : "&" + std::to_string(*count); }
std::string set_or_null(const void *pointer) { return pointer == nullptr ? "null" : "set"; }

std::uint32_t reported(std::size_t count, std::int32_t extra) {
    const long long value = static_cast<long long>(count) + extra;
    return value < 0 ? 0 : static_cast<std::uint32_t>(value);
}

// --- behaviour per entry point ---------------------------------------------------------------

#define STUB_TAG(name, params, args) \
    struct name##_tag {};
ZEL_VIDEO_ENTRIES(STUB_TAG, STUB_TAG)
#undef STUB_TAG

constexpr const char *kEntryNames[] = {
#define STUB_NAME(name, params, args) #name,
        ZEL_VIDEO_ENTRIES(STUB_NAME, STUB_NAME)
#undef STUB_NAME
};
constexpr const char *kHandleEntries[] = {
#define STUB_SKIP(name, params, args)
#define STUB_NAME(name, params, args) #name,
        ZEL_VIDEO_ENTRIES(STUB_SKIP, STUB_NAME)
#undef STUB_SKIP
#undef STUB_NAME
};

constexpr std::uintptr_t kPlaceholderBase = 0x5A000000;

void *placeholder_for(const char *function) {
    bool is_handle_entry = false;
    for (const char *name : kHandleEntries) is_handle_entry = is_handle_entry || std::strcmp(name, function) == 0;
    if (!is_handle_entry) return nullptr;
    for (std::size_t i = 0; i < sizeof kEntryNames / sizeof kEntryNames[0]; ++i) {
        if (std::strcmp(kEntryNames[i], function) == 0) return reinterpret_cast<void *>(kPlaceholderBase + 16 * i);
    }
    return nullptr;
}

inline std::string argument_text(std::uint32_t value) { return std::to_string(value); }
inline std::string argument_text(const void *pointer) { return stub::hex(pointer); }

template <typename... A>
std::string arguments_text(const A &...arguments) {
    std::string text;
    ((text += (text.empty() ? "" : ", ") + argument_text(arguments)), ...);
    return "(" + text + ")";
}

template <typename Tag, typename... A>
std::string describe(Tag, const A &...arguments) {
    return arguments_text(arguments...);
}
template <typename Tag, typename... A>
bool behave(Tag, A...) {
    return true;
}

std::string describe(LVDecodeGetDeviceInfo_tag, std::uint32_t *count, void *devices) {
    return "(" + count_text(count) + ", " + set_or_null(devices) + ")";
}
bool behave(LVDecodeGetDeviceInfo_tag, std::uint32_t *count, void *devices) {
    const State &s = state();
    if (count == nullptr) return false;
    if (devices == nullptr) {
        *count = reported(s.decode_devices.size(), s.count_query_extra);
        return true;
    }
    auto *records = static_cast<DecodeRecord *>(devices);
    std::size_t filled = 0;
    for (; filled < *count && filled < s.decode_devices.size(); ++filled) {
        const DecodeDevice &device = s.decode_devices[filled];
        records[filled] = DecodeRecord{device.id, kUnreadWord, device.capability_count};
    }
    *count = reported(filled, s.list_query_extra);
    return true;
}

std::string describe(LVDecodeGetDeviceCap_tag, std::uint32_t device_id, std::uint32_t count, void *capabilities) {
    return "(" + std::to_string(device_id) + ", " + std::to_string(count) + ", " + set_or_null(capabilities) + ")";
}
bool behave(LVDecodeGetDeviceCap_tag, std::uint32_t device_id, std::uint32_t count, void *capabilities) {
    for (const DecodeDevice &device : state().decode_devices) {
        if (device.id != device_id) continue;
        const std::size_t records = std::min<std::size_t>(count, device.capabilities.size() / 2);
        if (records > 0) {
            if (capabilities == nullptr) return false;
            std::memcpy(capabilities, device.capabilities.data(), records * 2 * sizeof(std::uint32_t));
        }
        return true;
    }
    return false;
}

std::string describe(LVEncodeGetDeviceInfo_tag, std::uint32_t *count, void *devices) {
    return "(" + count_text(count) + ", " + set_or_null(devices) + ")";
}
bool behave(LVEncodeGetDeviceInfo_tag, std::uint32_t *count, void *devices) {
    const State &s = state();
    if (count == nullptr) return false;
    if (devices == nullptr) {
        *count = reported(s.encode_devices.size(), s.count_query_extra);
        return true;
    }
    auto *records = static_cast<EncodeRecord *>(devices);
    std::size_t filled = 0;
    for (; filled < *count && filled < s.encode_devices.size(); ++filled) {
        records[filled] = EncodeRecord{s.encode_devices[filled], kUnreadWord};
    }
    *count = reported(filled, s.list_query_extra);
    return true;
}

// The request: two uint32 (1 and 16 from the library), then the scratch area's address.
struct EncodeRequest {
    std::uint32_t first;
    std::uint32_t second;
    void *scratch;
};

std::string describe(LVEncodeGetDeviceCap_tag, void *context, std::uint32_t device_id, std::uint32_t a2, void *a3,
                     void *request) {
    std::string text = "(" + stub::hex(context) + ", " + std::to_string(device_id) + ", " + std::to_string(a2) + ", " +
                       count_text(static_cast<const std::uint32_t *>(a3)) + ", ";
    if (request == nullptr) return text + "null)";
    const auto *fields = static_cast<const EncodeRequest *>(request);
    return text + "{" + std::to_string(fields->first) + ", " + std::to_string(fields->second) + ", " +
           set_or_null(fields->scratch) + "})";
}
bool behave(LVEncodeGetDeviceCap_tag, void *, std::uint32_t device_id, std::uint32_t, void *, void *) {
    for (std::uint32_t id : state().encode_devices) {
        if (id == device_id) return true;
    }
    return false;
}

// --- the entry points -----------------------------------------------------------------------

stub::Recorder::Failure begin_call(const char *name) { return stub::begin_call(state(), name); }

template <typename Tag>
struct Call {
    const char *name;

    template <typename... A>
    lv_bool truth(A... arguments) const {
        const stub::Recorder::Failure failure = begin_call(name);
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const std::string line = name + describe(Tag{}, arguments...);
        const lv_bool result = !failure.fails && behave(Tag{}, arguments...) ? s.true_value : 0;
        s.recorder.record(line + " = " + std::to_string(result));
        return result;
    }

    template <typename... A>
    lv_handle handle(A... arguments) const {
        const stub::Recorder::Failure failure = begin_call(name);
        State &s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const lv_handle result = failure.fails ? nullptr : placeholder_for(name);
        s.recorder.record(name + describe(Tag{}, arguments...) + " = " + stub::hex(result));
        return result;
    }
};

}  // namespace

extern "C" {

#define STUB_ENTRY_TRUTH(name, params, args) \
    STUB_ENTRY_VISIBILITY(name) lv_bool name params { return Call<name##_tag>{#name}.truth args; }
#define STUB_ENTRY_HANDLE(name, params, args) \
    STUB_ENTRY_VISIBILITY(name) lv_handle name params { return Call<name##_tag>{#name}.handle args; }
ZEL_VIDEO_ENTRIES(STUB_ENTRY_TRUTH, STUB_ENTRY_HANDLE)
#undef STUB_ENTRY_TRUTH
#undef STUB_ENTRY_HANDLE

// --- the controls ---------------------------------------------------------------------------

STUB_LV_API void stub_lv_reset(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.reset();
    s.decode_devices.clear();
    s.encode_devices.clear();
    s.count_query_extra = 0;
    s.list_query_extra = 0;
    s.true_value = 1;
}

STUB_LV_API void stub_lv_add_decode_device(uint32_t id, uint32_t capability_count, const uint32_t *capabilities) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    DecodeDevice device;
    device.id = id;
    device.capability_count = capability_count;
    if (capabilities != nullptr) device.capabilities.assign(capabilities, capabilities + 2 * capability_count);
    s.decode_devices.push_back(std::move(device));
}

STUB_LV_API void stub_lv_add_encode_device(uint32_t id) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.encode_devices.push_back(id);
}

STUB_LV_API void stub_lv_fail(const char *function, unsigned call) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.fail(function, 0, false, call);
}

STUB_LV_API void stub_lv_misreport_counts(int32_t count_query_extra, int32_t list_query_extra) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.count_query_extra = count_query_extra;
    s.list_query_extra = list_query_extra;
}

STUB_LV_API void stub_lv_set_true_value(uint8_t value) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.true_value = value;
}

STUB_LV_API size_t stub_lv_log_size(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.recorder.log_size();
}

STUB_LV_API const char *stub_lv_log_line(size_t index) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.recorder.log_line(index);
}

STUB_LV_API void stub_lv_clear_log(void) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder.clear_log();
}

STUB_LV_API unsigned stub_lv_call_count(const char *function) {
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.recorder.count(function);
}

STUB_LV_API void *stub_lv_placeholder(const char *function) { return placeholder_for(function); }

}  // extern "C"
