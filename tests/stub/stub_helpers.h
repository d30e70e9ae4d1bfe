// C++ conveniences over the stand-ins' controls for tests: the maker's platform and GPU, and
// (standin_log.h) the log lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin_log.h"
#include "stub_control.h"

namespace stub {

inline constexpr char kMakerVendor[] = "Zyvra Silicon Circuits, Inc.";
// A version text that the library's platform filter accepts.
inline constexpr char kMakerPlatformVersion[] = "OpenCL 1.1 ZYVRA-APP (stand-in)";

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
