// The tool's own calls into the OpenCL runtime.
#include "runtime.h"

#include "platform/platform.h"

namespace zel::tool {

namespace {

bool load(Runtime &cl) {
    void *library = platform::load_library(platform::kOpenClLibrary);
    if (library == nullptr) return false;
    bool complete = true;
#define ZEL_TOOL_RUNTIME_LOAD(name)                                                       \
    cl.name = reinterpret_cast<decltype(&::name)>(platform::find_symbol(library, #name)); \
    complete = complete && cl.name != nullptr;
    ZEL_TOOL_RUNTIME_ENTRIES(ZEL_TOOL_RUNTIME_LOAD)
#undef ZEL_TOOL_RUNTIME_LOAD
    return complete;
}

std::string build_log(const Runtime &cl, cl_program program, cl_device_id device) {
    std::size_t size = 0;
    if (cl.clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
        return {};
    }
    std::string log(size, '\0');
    if (cl.clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) != CL_SUCCESS) {
        return {};
    }
    log.resize(log.find('\0') == std::string::npos ? size : log.find('\0'));
    return log;
}

}  // namespace

const Runtime *load_runtime() {
    static Runtime cl{};
    static const bool loaded = load(cl);
    return loaded ? &cl : nullptr;
}

std::string device_text(const Runtime &cl, cl_device_id device, cl_device_info query) {
    std::size_t size = 0;
    if (cl.clGetDeviceInfo(device, query, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
    std::string text(size, '\0');
    if (cl.clGetDeviceInfo(device, query, size, text.data(), nullptr) != CL_SUCCESS) return {};
    // The copy stops at the first NUL, which drops the terminator the runtime wrote.
    return text.c_str();  // NOLINT(readability-redundant-string-cstr)
}

cl_device_id first_context_device(const Runtime &cl, cl_context context) {
    // Room for as many devices as an open considers.
    cl_device_id devices[16] = {};
    std::size_t size = 0;
    if (cl.clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof devices, devices, &size) != CL_SUCCESS ||
        size < sizeof devices[0]) {  // NOLINT(bugprone-sizeof-expression): one handle, a pointer
        return nullptr;
    }
    return devices[0];
}

std::vector<RuntimeDevice> all_devices(const Runtime &cl) {
    std::vector<RuntimeDevice> found;
    cl_uint platform_count = 0;
    if (cl.clGetPlatformIDs(0, nullptr, &platform_count) != CL_SUCCESS || platform_count == 0) return found;
    std::vector<cl_platform_id> platforms(platform_count);
    if (cl.clGetPlatformIDs(platform_count, platforms.data(), nullptr) != CL_SUCCESS) return found;
    for (cl_platform_id platform : platforms) {
        cl_uint device_count = 0;
        if (cl.clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &device_count) != CL_SUCCESS ||
            device_count == 0) {
            continue;
        }
        std::vector<cl_device_id> devices(device_count);
        if (cl.clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, device_count, devices.data(), nullptr) != CL_SUCCESS) {
            continue;
        }
        for (cl_device_id device : devices) found.push_back({platform, device});
    }
    return found;
}

CompileOutcome compile_program(const Runtime &cl, cl_context context, cl_device_id device,
                               const std::vector<unsigned char> &blob, bool source, const char *options) {
    CompileOutcome outcome;
    cl_int error = CL_SUCCESS;
    cl_program program = nullptr;
    if (source) {
        // The blob ends with a NUL within its padded length, as the format asks of a source.
        const char *text = reinterpret_cast<const char *>(blob.data());
        program = cl.clCreateProgramWithSource(context, 1, &text, nullptr, &error);
        if (program == nullptr || error != CL_SUCCESS) outcome.failed_call = "clCreateProgramWithSource";
    } else {
        const std::size_t length = blob.size();
        const unsigned char *binary = blob.data();
        program = cl.clCreateProgramWithBinary(context, 1, &device, &length, &binary, nullptr, &error);
        if (program == nullptr || error != CL_SUCCESS) outcome.failed_call = "clCreateProgramWithBinary";
    }
    if (outcome.failed_call == nullptr) {
        error = cl.clBuildProgram(program, 1, &device, options, nullptr, nullptr);
        if (error != CL_SUCCESS) {
            outcome.failed_call = "clBuildProgram";
            outcome.log = build_log(cl, program, device);
        }
    }
    outcome.error = error;
    if (program != nullptr) cl.clReleaseProgram(program);
    return outcome;
}

}  // namespace zel::tool
