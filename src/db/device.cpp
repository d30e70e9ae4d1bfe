// Binding the device an open works for, and the device texts a cache records.
#include "db/device.h"

#include <cstdlib>
#include <cstring>

#include "db/messages.h"
#include "db/paths.h"
#include "db/text.h"
#include "trace/trace.h"

namespace zel {
namespace {

constexpr std::size_t kMaxContextDevices = 16;
constexpr std::size_t kDeviceNameSize = sizeof(zelsdk_handle{}.device_name);
static_assert(kDeviceNameSize == kDeviceNameRoom, "a cache file name holds the whole device name");
constexpr std::size_t kDeviceTextSize = 64;

}  // namespace

bool bind_device(zelsdk_handle &handle, char *message) {
    cl_device_id devices[kMaxContextDevices] = {};
    std::size_t devices_size = 0;
    if (clGetContextInfo(handle.context, CL_CONTEXT_DEVICES, sizeof devices, devices, &devices_size) != CL_SUCCESS) {
        write_message(message, msg::kInvalidDeviceContext);
        return false;
    }
    // Never more than the list holds, whatever size the runtime reports.
    std::size_t count = devices_size / sizeof(cl_device_id);
    if (count > kMaxContextDevices) count = kMaxContextDevices;
    handle.context_device_count = static_cast<std::uint32_t>(count);

    char requested[kDeviceNameSize + 1];
    copy_field(requested, handle.device_name, kDeviceNameSize);
    handle.device = devices[0];
    if (requested[0] == '#') {
        // atoi's reading, without its undefined overflow: out-of-range values fail below.
        const long index = std::strtol(requested + 1, nullptr, 10);
        if (index < 0 || static_cast<unsigned long>(index) >= count) {
            write_message(message, msg::kDeviceNotAvailable, requested);
            return false;
        }
        handle.device = devices[index];
    } else if (requested[0] != '\0') {
        // Every device's name is read, also after a match: a context whose names cannot all
        // be read is refused as invalid, whichever device was asked for.
        bool found = false;
        for (std::size_t i = 0; i < count; ++i) {
            char name[kDeviceNameSize];
            if (clGetDeviceInfo(devices[i], CL_DEVICE_NAME, sizeof name, name, nullptr) != CL_SUCCESS) {
                write_message(message, msg::kInvalidDeviceContext);
                return false;
            }
            if (!found && std::strncmp(name, handle.device_name, kDeviceNameSize) == 0) {
                handle.device = devices[i];
                found = true;
            }
        }
        if (!found) {
            write_message(message, msg::kDeviceNotAvailable, requested);
            return false;
        }
    }
    if (clGetDeviceInfo(handle.device, CL_DEVICE_NAME, kDeviceNameSize, handle.device_name, nullptr) != CL_SUCCESS) {
        write_message(message, msg::kInvalidDeviceContext);
        return false;
    }
    if (trace::on()) {
        std::size_t index = 0;
        while (index < count && devices[index] != handle.device) ++index;
        trace::line("device: bound #%lu of the context's %lu, \"%.*s\"", static_cast<unsigned long>(index),
                    static_cast<unsigned long>(count), static_cast<int>(kDeviceNameSize), handle.device_name);
    }
    return true;
}

void store_device_text(cl_device_id device, cl_device_info query, char *field, std::size_t width) {
    char text[kDeviceTextSize] = {};
    if (clGetDeviceInfo(device, query, sizeof text, text, nullptr) != CL_SUCCESS) text[0] = '\0';
    const std::size_t length = field_length(text, width);
    std::memcpy(field, text, length);
    std::memset(field + length, 0, width - length);
}

}  // namespace zel
