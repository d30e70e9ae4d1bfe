// The ceiling of `zel build --jobs`: one process of several that share a database's programs,
// compiling them with nothing but the runtime's own calls (a context on the device, then per
// program clCreateProgramWithSource, clBuildProgram with the options the library builds an
// entry with, the binary from clGetProgramInfo, and clReleaseProgram). Each process takes the
// next program no other has taken, as a free worker process does: it claims the program by
// creating a file of its number in CLAIMS, which only one process can create.
//
// Usage: zel_bench_ceiling_compile DEVICE_NAME CLAIMS SOURCE...
#include <CL/cl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "db/build_rules.h"

namespace {

// The first device of any platform whose CL_DEVICE_NAME is `name`.
cl_device_id device_named(const char *name, cl_platform_id *platform) {
    cl_uint platforms = 0;
    if (clGetPlatformIDs(0, nullptr, &platforms) != CL_SUCCESS || platforms == 0) return nullptr;
    std::vector<cl_platform_id> ids(platforms);
    clGetPlatformIDs(platforms, ids.data(), nullptr);
    for (cl_platform_id id : ids) {
        cl_uint count = 0;
        if (clGetDeviceIDs(id, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS || count == 0) continue;
        std::vector<cl_device_id> devices(count);
        clGetDeviceIDs(id, CL_DEVICE_TYPE_ALL, count, devices.data(), nullptr);
        for (cl_device_id device : devices) {
            char text[256] = {};
            clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof text - 1, text, nullptr);
            if (std::strcmp(text, name) == 0) {
                *platform = id;
                return device;
            }
        }
    }
    return nullptr;
}

// The program's binary for its one device, which the cache needs: PoCL generates the device's
// code for it only when it is asked for.
bool fetch_binary(cl_program program) {
    std::size_t size = 0;
    if (clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr) != CL_SUCCESS || size == 0) {
        return false;
    }
    std::vector<unsigned char> binary(size);
    unsigned char *binaries[] = {binary.data()};
    return clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof binaries, binaries, nullptr) == CL_SUCCESS;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zel_bench_ceiling_compile DEVICE_NAME CLAIMS SOURCE...\n");
        return 2;
    }
    cl_platform_id platform = nullptr;
    cl_device_id device = device_named(argv[1], &platform);
    if (device == nullptr) {
        std::fprintf(stderr, "ceiling: no device named %s\n", argv[1]);
        return 1;
    }
    const cl_context_properties properties[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(platform),
                                                0};
    cl_int error = CL_SUCCESS;
    cl_context context = clCreateContext(properties, 1, &device, nullptr, nullptr, &error);
    if (context == nullptr) {
        std::fprintf(stderr, "ceiling: clCreateContext() => %d\n", error);
        return 1;
    }
    // The benchmark's programs ask for no option of their own.
    char options[zel::kBuildOptionsSize];
    zel::form_build_options(0, options);
    int status = 0;
    for (int i = 3; i < argc && status == 0; ++i) {
        const std::string claim = std::string(argv[2]) + "/" + std::to_string(i);
        std::FILE *claimed = std::fopen(claim.c_str(), "wx");
        if (claimed == nullptr) continue;  // another process has it
        std::fclose(claimed);
        std::ifstream in(argv[i], std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const char *source = text.c_str();
        cl_program program = clCreateProgramWithSource(context, 1, &source, nullptr, &error);
        if (program == nullptr || clBuildProgram(program, 1, &device, options, nullptr, nullptr) != CL_SUCCESS ||
            !fetch_binary(program)) {
            std::fprintf(stderr, "ceiling: %s does not build\n", argv[i]);
            status = 1;
        }
        if (program != nullptr) clReleaseProgram(program);
    }
    // The context is left to the system, as the worker processes leave theirs: releasing it
    // costs PoCL about a tenth of a second, which the ceiling should not pay.
    return status;
}
