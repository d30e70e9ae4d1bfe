// Compiling one entry for one device: program creation, its build with the cache's options (and
// the runtime's build log in the trace when it fails), and the binary fetched from the program.
#include "db/compile.h"

#include <climits>
#include <cstring>

#include "db/build_rules.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/text.h"
#include "trace/trace.h"

namespace zel {
namespace {

void release_program(cl_program &program) {
    if (program == nullptr) return;
    clReleaseProgram(program);
    program = nullptr;
}

// The runtime's build log of the program that failed to build, one line of the trace for each of
// its lines; asked for only while tracing.
void trace_build_log(const Compile &work) {
    std::size_t size = 0;
    const cl_int error =
            clGetProgramBuildInfo(work.program, work.target->device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    auto *log = error == CL_SUCCESS && size > 0 ? static_cast<char *>(io::allocate(size)) : nullptr;
    if (log == nullptr || clGetProgramBuildInfo(work.program, work.target->device, CL_PROGRAM_BUILD_LOG, size, log,
                                                nullptr) != CL_SUCCESS) {
        trace::line("build log: none (clGetProgramBuildInfo(CL_PROGRAM_BUILD_LOG) => %d, %lu bytes)", error,
                    static_cast<unsigned long>(size));
    } else {
        trace::lines("build log: ", log, size);
    }
    io::release(log);
}

// Makes and builds the entry's program, with the failure told as the build tells it.
bool create_and_build(Compile &work) {
    const zelsdk_entry &entry = work.entry;
    char options[kBuildOptionsSize];
    form_build_options(entry.flags, options);
    const MadeProgram made = make_program(work.target->context, work.target->device, entry, work.blob, options);
    work.program = made.program;
    if (!made.created) {
        ZEL_TRACE("build: entry %d (hash 0x%08X) failed: clCreateProgramWith%s() => %d", work.index, entry.name_hash,
                  (entry.flags & kEntrySource) != 0 ? "Source" : "Binary", made.error);
        write_message(work.message, msg::kCreateProgramFailed, made.error);
        return false;
    }
    if (made.error != CL_SUCCESS) {
        ZEL_TRACE("build: entry %d (hash 0x%08X) failed to build with \"%s\": clBuildProgram() => %d", work.index,
                  entry.name_hash, options, made.error);
        if (trace::on()) trace_build_log(work);
        write_message(work.message, msg::kBuildProgramFailed, made.error);
        return false;
    }
    return true;
}

bool binary_sizes_failed(const Compile &work, cl_int error) {
    write_message(work.message, msg::kBinarySizesFailed, error);
    return false;
}

template <typename T>
bool allocate_per_device(const Compile &work, T *&list, cl_uint count) {
    // NOLINTNEXTLINE(bugprone-sizeof-expression): T may be an OpenCL handle, whose size is a pointer's by design.
    const std::size_t bytes = std::size_t{count} * sizeof(T);
    list = static_cast<T *>(io::allocate(bytes));
    if (list != nullptr) return true;
    write_message(work.message, msg::kMallocFailed, static_cast<std::int32_t>(bytes));
    return false;
}

// A program made from source belongs to every device of the context, and the runtime answers
// its per-device queries only with room for all of them. Finds the bound device among the
// program's devices and takes its size out of the full list. Each list is freed right after
// its query.
bool size_among_devices(Compile &work, cl_uint *count, cl_uint *index, std::size_t *binary_size) {
    cl_int error = clGetProgramInfo(work.program, CL_PROGRAM_NUM_DEVICES, sizeof *count, count, nullptr);
    if (error != CL_SUCCESS) return binary_sizes_failed(work, error);
    // A program of one device that refused its one value did so for a reason of its own.
    if (*count <= 1) return binary_sizes_failed(work, CL_INVALID_VALUE);

    cl_device_id *devices = nullptr;
    if (!allocate_per_device(work, devices, *count)) return false;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the size of one device handle, a pointer, is meant.
    error = clGetProgramInfo(work.program, CL_PROGRAM_DEVICES, *count * sizeof *devices, devices, nullptr);
    for (*index = 0; error == CL_SUCCESS && *index < *count; ++*index) {
        if (devices[*index] == work.target->device) break;
    }
    io::release(devices);
    if (error == CL_SUCCESS && *index == *count) error = CL_INVALID_DEVICE;
    if (error != CL_SUCCESS) return binary_sizes_failed(work, error);

    std::size_t *sizes = nullptr;
    if (!allocate_per_device(work, sizes, *count)) return false;
    error = clGetProgramInfo(work.program, CL_PROGRAM_BINARY_SIZES, *count * sizeof *sizes, sizes, nullptr);
    if (error == CL_SUCCESS) *binary_size = sizes[*index];
    io::release(sizes);
    if (error != CL_SUCCESS) return binary_sizes_failed(work, error);
    return true;
}

// Fetches the built binary into work.binary, zero-padded to a multiple of 8 bytes, its length in
// work.binary_size and work.padded_binary. A program of the bound device alone answers with one
// value; only when that is refused in a context of several devices are the program's devices
// asked for.
bool fetch_binary(Compile &work) {
    std::size_t *binary_size = &work.binary_size;
    std::uint32_t *padded = &work.padded_binary;
    cl_uint count = 1;
    cl_uint index = 0;
    cl_int error = clGetProgramInfo(work.program, CL_PROGRAM_BINARY_SIZES, sizeof *binary_size, binary_size, nullptr);
    if (error == CL_INVALID_VALUE && work.target->device_count > 1) {
        if (!size_among_devices(work, &count, &index, binary_size)) return false;
    } else if (error != CL_SUCCESS) {
        return binary_sizes_failed(work, error);
    }
    // A binary that cannot be placed in the format is refused like an allocation that failed,
    // before any buffer is handed out or anything is written.
    *padded = static_cast<std::uint32_t>(padded_length_unchecked(*binary_size));
    if (binary_fits(work.write_offset, *binary_size)) {
        work.binary = static_cast<unsigned char *>(io::allocate(*padded));
    }
    if (work.binary == nullptr) {
        write_message(work.message, msg::kMallocFailed, static_cast<std::int32_t>(*padded));
        return false;
    }
    std::memset(work.binary + *binary_size, 0, *padded - *binary_size);
    // One pointer per program device; the runtime skips the null ones.
    unsigned char *destination = work.binary;
    unsigned char **targets = nullptr;
    if (count > 1) {
        if (!allocate_per_device(work, targets, count)) return false;
        for (cl_uint i = 0; i < count; ++i) targets[i] = i == index ? work.binary : nullptr;
    }
    error = clGetProgramInfo(work.program, CL_PROGRAM_BINARIES, count * sizeof destination,
                             targets != nullptr ? targets : &destination, nullptr);
    io::release(targets);
    if (error != CL_SUCCESS) {
        write_message(work.message, msg::kBinariesFailed, error);
        return false;
    }
    return true;
}

}  // namespace

MadeProgram make_program(cl_context context, cl_device_id device, const zelsdk_entry &entry, unsigned char *&blob,
                         const char *options) {
    MadeProgram made{nullptr, CL_SUCCESS, false};
    if ((entry.flags & kEntrySource) != 0) {
        const char *text = reinterpret_cast<const char *>(blob);
        made.program = clCreateProgramWithSource(context, 1, &text, nullptr, &made.error);
    } else {
        const std::size_t length = static_cast<std::size_t>(entry.size);
        const unsigned char *binary = blob;
        made.program = clCreateProgramWithBinary(context, 1, &device, &length, &binary, nullptr, &made.error);
    }
    io::release(blob);
    made.created = made.error == CL_SUCCESS;
    if (made.created) made.error = clBuildProgram(made.program, 1, &device, options, nullptr, nullptr);
    return made;
}

bool binary_fits(std::uint32_t write_offset, std::size_t binary_size) {
    // Offsets go to a seek that takes a signed 32-bit offset: a binary that would end past
    // 2^31 - 1, and with it the next offset, cannot be placed.
    constexpr auto kOffsetLimit = static_cast<std::uint64_t>(INT32_MAX);
    return binary_size <= kOffsetLimit && write_offset + padded_length_unchecked(binary_size) <= kOffsetLimit;
}

bool compile_program(Compile &job) { return create_and_build(job) && fetch_binary(job); }

bool compile_entry(Compile &job) {
    // On a thread of the build's pool its lines name the database too.
    const trace::Scope scope(job.target->database_name);
    const bool built = compile_program(job);
    release_program(job.program);
    if (built) return true;
    release_compile(job);
    return false;
}

void release_compile(Compile &compile) {
    io::release(compile.blob);
    io::release(compile.binary);
    release_program(compile.program);
}

}  // namespace zel
