// Video engine discovery: walks the video library's device lists through the video binding.
//
// Every list is owned by the routine that asked for it and freed on every path; a list that
// cannot be allocated ends the search with 0, like a failing query.
#include "context/video_engines.h"

#include <cstddef>

#include "bind/video_binding.h"
#include "context/zeroed_array.h"

namespace zel {
namespace {

// The records below are the video library's own layout: little-endian, no gaps.
struct DecodeDevice {
    std::uint32_t device_id;
    std::uint32_t unused;
    std::uint32_t capability_count;
};
static_assert(sizeof(DecodeDevice) == 12, "decode device record is 12 bytes");
static_assert(offsetof(DecodeDevice, device_id) == 0, "device_id at byte 0");
static_assert(offsetof(DecodeDevice, capability_count) == 8, "capability_count at byte 8");

struct DecodeCapability {
    std::uint32_t first;
    std::uint32_t second;
};
static_assert(sizeof(DecodeCapability) == 8, "decode capability record is 8 bytes");
static_assert(offsetof(DecodeCapability, second) == 4, "second value at byte 4");

struct EncodeDevice {
    std::uint32_t device_id;
    std::uint32_t unused;
};
static_assert(sizeof(EncodeDevice) == 8, "encode device record is 8 bytes");

struct EncodeCapabilityRequest {
    std::uint32_t first;
    std::uint32_t second;
    void *scratch;
};
static_assert(sizeof(EncodeCapabilityRequest) == 16, "encode capability request is 16 bytes");
static_assert(offsetof(EncodeCapabilityRequest, scratch) == 8, "scratch address at byte 8");

// The capability pair that marks a decode device able to serve the shared context.
constexpr std::uint32_t kDecodeCapabilityFirst = 2;
constexpr std::uint32_t kDecodeCapabilitySecond = 1;

// The encode capability query's fixed arguments, as the video library expects them: the
// request's two leading words, the third argument, the value behind the fourth, the scratch size.
constexpr std::uint32_t kEncodeRequestFirst = 1;
constexpr std::uint32_t kEncodeRequestSecond = 16;
constexpr std::uint32_t kEncodeQueryArgument = 16;
constexpr std::uint32_t kEncodeQueryValue = 1;
constexpr std::size_t kEncodeScratchSize = 248;

// Runs the capability query of one decode device; false when the query fails or no memory.
bool query_decode_device(const DecodeDevice &device, bool *qualifies) {
    auto capabilities = allocate_zeroed<DecodeCapability>(device.capability_count);
    if (capabilities == nullptr) return false;
    if (!LVDecodeGetDeviceCap(device.device_id, device.capability_count, capabilities.get())) {
        return false;
    }
    *qualifies = false;
    for (std::uint32_t i = 0; i < device.capability_count; ++i) {
        if (capabilities[i].first == kDecodeCapabilityFirst && capabilities[i].second == kDecodeCapabilitySecond) {
            *qualifies = true;
            break;
        }
    }
    return true;
}

}  // namespace

std::uint32_t find_decode_engine_id() {
    std::uint32_t count = 0;
    if (!LVDecodeGetDeviceInfo(&count, nullptr) || count == 0) return 0;
    const std::uint32_t allocated = count;
    auto devices = allocate_zeroed<DecodeDevice>(allocated);
    if (devices == nullptr) return 0;
    if (!LVDecodeGetDeviceInfo(&count, devices.get())) return 0;

    const std::uint32_t filled = count < allocated ? count : allocated;
    for (std::uint32_t i = 0; i < filled; ++i) {
        bool qualifies = false;
        if (!query_decode_device(devices[i], &qualifies)) return 0;
        // A qualifying device with id 0 cannot be named, so the search goes on past it.
        if (qualifies && devices[i].device_id != 0) return devices[i].device_id;
    }
    return 0;
}

std::uint32_t find_encode_engine_id(cl_context probe) {
    std::uint32_t count = 0;
    if (!LVEncodeGetDeviceInfo(&count, nullptr) || count == 0) return 0;
    auto devices = allocate_zeroed<EncodeDevice>(count);
    if (devices == nullptr) return 0;
    if (!LVEncodeGetDeviceInfo(&count, devices.get())) return 0;

    unsigned char scratch[kEncodeScratchSize] = {};
    EncodeCapabilityRequest request{kEncodeRequestFirst, kEncodeRequestSecond, scratch};
    std::uint32_t value = kEncodeQueryValue;
    const std::uint32_t device_id = devices[0].device_id;
    if (!LVEncodeGetDeviceCap(probe, device_id, kEncodeQueryArgument, &value, &request)) return 0;
    return device_id;
}

}  // namespace zel
