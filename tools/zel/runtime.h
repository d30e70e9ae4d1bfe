// The OpenCL runtime as the tool calls it itself, beside the library: to compile an entry the
// way a build does and read its build log, and to read a device's driver version. Loaded by its
// file name through the library's platform layer, like the library's own binding, so that both
// reach the same runtime; only the entry points the tool uses.
#pragma once

#include <CL/cl.h>

#include <string>
#include <vector>

namespace zel::tool {

#define ZEL_TOOL_RUNTIME_ENTRIES(ENTRY) \
    ENTRY(clGetPlatformIDs)             \
    ENTRY(clGetPlatformInfo)            \
    ENTRY(clGetDeviceIDs)               \
    ENTRY(clGetDeviceInfo)              \
    ENTRY(clCreateContext)              \
    ENTRY(clReleaseContext)             \
    ENTRY(clGetContextInfo)             \
    ENTRY(clCreateProgramWithSource)    \
    ENTRY(clCreateProgramWithBinary)    \
    ENTRY(clBuildProgram)               \
    ENTRY(clGetProgramBuildInfo)        \
    ENTRY(clReleaseProgram)

struct Runtime {
#define ZEL_TOOL_RUNTIME_FIELD(name) decltype(&::name) name;
    ZEL_TOOL_RUNTIME_ENTRIES(ZEL_TOOL_RUNTIME_FIELD)
#undef ZEL_TOOL_RUNTIME_FIELD
};

// The runtime, loaded on the first call; null when it cannot be loaded or lacks an entry point.
const Runtime *load_runtime();

// A device text (CL_DEVICE_NAME, CL_DRIVER_VERSION, ...); empty when the query fails.
std::string device_text(const Runtime &cl, cl_device_id device, cl_device_info query);

// The device an open binds when no "$DEVICE=" is given: the context's first; null when the
// context names none.
cl_device_id first_context_device(const Runtime &cl, cl_context context);

// The devices of every platform, in platform order; empty without a runtime or a device.
struct RuntimeDevice {
    cl_platform_id platform;
    cl_device_id device;
};
std::vector<RuntimeDevice> all_devices(const Runtime &cl);

// How compiling one program went: the failing call and its code, the runtime's build log.
struct CompileOutcome {
    const char *failed_call = nullptr;  // null when it built
    cl_int error = CL_SUCCESS;
    std::string log;
};

// Creates the program (from source, or from a binary for `device`) in `context` and builds it
// for `device` with `options`, as a device cache build does; releases it again.
CompileOutcome compile_program(const Runtime &cl, cl_context context, cl_device_id device,
                               const std::vector<unsigned char> &blob, bool source, const char *options);

}  // namespace zel::tool
