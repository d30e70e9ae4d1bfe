// C++ conveniences over the stand-ins' controls for tests: log lines, the maker's platform and GPU.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "stub_control.h"

namespace stub {

inline constexpr char kMakerVendor[] = "Zyvra Silicon Circuits, Inc.";
// A version text that the library's platform filter accepts.
inline constexpr char kMakerPlatformVersion[] = "OpenCL 1.1 ZYVRA-APP (stand-in)";

inline std::vector<std::string> cl_log() {
    std::vector<std::string> lines;
    for (std::size_t i = 0, n = stub_cl_log_size(); i < n; ++i) lines.emplace_back(stub_cl_log_line(i));
    return lines;
}

inline std::vector<std::string> lv_log() {
    std::vector<std::string> lines;
    for (std::size_t i = 0, n = stub_lv_log_size(); i < n; ++i) lines.emplace_back(stub_lv_log_line(i));
    return lines;
}

// The lines of a log that begin with "<function>(".
inline std::vector<std::string> calls_of(const std::vector<std::string> &log, const std::string &function) {
    std::vector<std::string> lines;
    for (const std::string &line : log) {
        if (line.compare(0, function.size() + 1, function + "(") == 0) lines.push_back(line);
    }
    return lines;
}

// An address as the logs show addresses that are not stand-in objects.
inline std::string hex(const void *pointer) {
    if (pointer == nullptr) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

inline std::string label(const void *object) { return stub_cl_label(object); }

inline cl_platform_id add_maker_platform() { return stub_cl_add_platform(kMakerVendor, kMakerPlatformVersion); }

// A GPU of the maker with plausible texts; `name` is its CL_DEVICE_NAME.
inline cl_device_id add_maker_gpu(cl_platform_id platform, const char *name) {
    stub_cl_device_desc desc{};
    desc.name = name;
    desc.vendor = kMakerVendor;
    desc.version = "OpenCL 1.1 ZYVRA-APP";
    desc.driver_version = "1.0.stand-in";
    desc.global_mem_size = 0x180000000ull;  // 6 GiB: the low 32 bits differ from the whole
    desc.max_clock_mhz = 850;
    desc.type = CL_DEVICE_TYPE_GPU;
    return stub_cl_add_device(platform, &desc);
}

// The stand-in binary of a built program for its first device (empty when it has none).
inline std::vector<unsigned char> program_binary(cl_program program) {
    std::size_t size = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr) != CL_SUCCESS) return {};
    std::vector<unsigned char> binary(size);
    unsigned char *target = binary.data();
    if (clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof target, &target, nullptr) != CL_SUCCESS) return {};
    return binary;
}

}  // namespace stub
