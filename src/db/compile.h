// Compiling one entry of an install database for one device: the program made from its blob,
// built with the cache's options, and its binary fetched. The build compiles entry after entry
// with it, a parallel build's threads too, and zel build's worker processes; get_program makes
// its programs with the same make_program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/format.h"
#include "zelsdk.h"

namespace zel {

// What a compile needs of the open: the caller's context, the bound device, how many devices
// the context lists (a program from source belongs to each), and the database's name, which
// names a pool thread's trace lines.
struct CompileTarget {
    cl_context context;
    cl_device_id device;
    std::uint32_t device_count;
    const char *database_name;
};

// Room for the failure message of one entry's compile.
inline constexpr std::size_t kCompileMessageSize = 128;

// One entry's compile, from its blob to its binary. The sequential build keeps one for the entry
// at work; a parallel build one per job, whose message waits in the job until the build reaches
// the entry in table order. Each buffer and the program have this one owner.
struct Compile {
    const CompileTarget *target;
    std::int32_t index;          // the entry's place in the table
    zelsdk_entry entry;          // as the install database has it
    char *message;               // where a failure is written
    unsigned char *blob;         // the padded length and a zero byte behind; freed once the
                                 // program is made
    std::uint32_t write_offset;  // where the binary goes in the cache, or the lowest place it
                                 // can go when that is not known yet
    cl_program program;
    unsigned char *binary;  // its padded length, the pad bytes zero
    std::size_t binary_size;
    std::uint32_t padded_binary;
};

// A program made by make_program: `error` is CL_SUCCESS, or the code of the step that failed,
// which `created` tells (creation failed when it is false and `program` is then what creation
// returned).
struct MadeProgram {
    cl_program program;
    cl_int error;
    bool created;
};

// Creates a program of an entry's blob for `device` (from source text or from a binary, as its
// flags say), frees the blob, and when that worked builds it with `options`.
MadeProgram make_program(cl_context context, cl_device_id device, const zelsdk_entry &entry, unsigned char *&blob,
                         const char *options);

// Whether a binary of `binary_size` bytes placed at `write_offset` ends within the signed 32-bit
// offsets of the format.
bool binary_fits(std::uint32_t write_offset, std::size_t binary_size);

// Creates the program from the blob (freeing it), builds it for the target's device with the
// entry's options and fetches its binary; the program is released either way. False after the
// failure's message was written, with every buffer freed; true with the binary in `job`.
bool compile_entry(Compile &job);

// The same, the program left in `job` for the caller to release (the sequential build's way:
// on failure the build's release rules free it with the rest).
bool compile_program(Compile &job);

// Frees the blob and the binary and releases the program, those that are set.
void release_compile(Compile &compile);

}  // namespace zel
