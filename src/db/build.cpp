// The device cache build: rebuilds an install database's programs for one device and writes
// their binaries, the info block and both headers into the device cache.
//
// Sections: constants; the build's working record and its release rules; the steps in file
// order (install table, device check, cache creation, entries one after another or several at
// once, install info block and checksum, info completion, final rewrite, reopen); the device
// texts.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "db/build_jobs.h"
#include "db/build_rules.h"
#include "db/builder_lock.h"
#include "db/database.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/paths.h"
#include "db/text.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace zel {
namespace {

constexpr std::size_t kVendorBufferSize = 1024;
constexpr std::size_t kDeviceTextSize = 64;
constexpr std::int32_t kProgressStep = 100;
// The cache stream's buffer, behind the read-back chunk in the room behind the entry table:
// the binaries reach the file in a few large writes rather than one call each.
constexpr std::size_t kCacheBufferSize = 256 * 1024;

// How a step ended, and on failure what the build gives back before returning null.
enum class Result {
    ok,
    fail_nothing_held,      // the install database never opened
    fail_release_contents,  // the handle is emptied; the caller frees the record
    fail_close_install,     // the install database is closed; paths and table stay
    fail_close_files,       // both files closed, the current entry's buffers and program freed;
                            // paths and table stay, the unfinished cache stays on disk
};

// The build's own resources beside those of the handle. Each has one owner: blob and binary
// are freed, and the program released, as soon as their entry is done with them.
struct Work {
    zelsdk_handle &handle;
    char *message;
    zelsdk_params *params;
    std::FILE *cache;
    Compile compile;             // the entry at work when entries are built one after another
    std::uint32_t checksum;      // running CRC-32 over the install database
    std::uint32_t write_offset;  // where the next blob goes in the cache
    bool cache_known;            // the cache file's identity was had when it was made
    platform::FileIdentity cache_identity;
};

void release_program(cl_program &program) {
    if (program == nullptr) return;
    clReleaseProgram(program);
    program = nullptr;
}

void release_compile(Compile &compile) {
    io::release(compile.blob);
    io::release(compile.binary);
    release_program(compile.program);
}

void release_after_failure(Work &work, Result result) {
    switch (result) {
        case Result::ok:
        case Result::fail_nothing_held: break;
        case Result::fail_release_contents: release_handle_contents(&work.handle); break;
        case Result::fail_close_install: io::close(work.handle.file); break;
        case Result::fail_close_files:
            io::close(work.cache);
            io::close(work.handle.file);
            release_compile(work.compile);
            break;
    }
}

std::size_t table_bytes(const zelsdk_handle &handle) {
    return static_cast<std::size_t>(handle.header.entry_count) * sizeof(zelsdk_entry);
}

Result unable_to_write(const Work &work) {
    ZEL_TRACE("build: cannot write the new cache of %s: %s", work.handle.cache_path, trace::reason());
    write_message(work.message, msg::kUnableToWrite, work.handle.cache_path);
    return Result::fail_close_files;
}

Result read_install_table(Work &work) {
    zelsdk_handle &handle = work.handle;
    handle.file = io::open(handle.install_path);
    if (handle.file == nullptr) {
        ZEL_TRACE("build: the install database %s cannot be opened: %s", handle.install_path, trace::reason());
        write_message(work.message, msg::kMissingFile, handle.install_path);
        return Result::fail_nothing_held;
    }
    const std::size_t header_bytes = io::read(handle.file, &handle.header, sizeof handle.header);
    if (!header_is_valid(handle.header, header_bytes)) {
        write_message(work.message, msg::kInvalidFile, handle.install_path);
        return Result::fail_release_contents;
    }
    handle.entries = allocate_entries(handle.header.entry_count, kBodyChunkSize + kCacheBufferSize);
    if (handle.entries == nullptr) {
        write_message(work.message, msg::kMemoryAllocationFailed);
        return Result::fail_release_contents;
    }
    if (io::read(handle.file, handle.entries, table_bytes(handle)) != table_bytes(handle)) {
        write_message(work.message, msg::kInvalidFile, handle.install_path);
        return Result::fail_release_contents;
    }
    return Result::ok;
}

Result check_device(Work &work) {
    char vendor[kVendorBufferSize] = {};
    const cl_int status = clGetDeviceInfo(work.handle.device, CL_DEVICE_VENDOR, sizeof vendor, vendor, nullptr);
    vendor[kVendorBufferSize - 1] = '\0';
    ZEL_TRACE("build: device vendor \"%s\"%s: %s", vendor, status != CL_SUCCESS ? " (the query failed)" : "",
              status == CL_SUCCESS && std::strstr(vendor, kMakerVendorText) != nullptr ? "the maker's"
                                                                                       : "not the maker's, refused");
    if (status != CL_SUCCESS || std::strstr(vendor, kMakerVendorText) == nullptr) {
        char device_name[sizeof work.handle.device_name + 1];
        copy_field(device_name, work.handle.device_name, sizeof work.handle.device_name);
        write_message(work.message, msg::kInvalidDevice, device_name);
        return Result::fail_release_contents;
    }
    return Result::ok;
}

// Creates the builder's own file and publishes it at once in the cache's place, as the
// placeholder that tells others a build is at work. Nothing is ever written through the cache's
// name: a process still reading the old cache keeps the old bytes, a link planted at the name is
// replaced rather than followed, and builders that do not see each other's lock each write a file
// of their own. What killed builders left beside the cache goes first.
Result create_cache(Work &work) {
    zelsdk_handle &handle = work.handle;
    platform::remove_leftovers(handle.cache_path, kRebuildAge);
    char private_name[platform::kSidePathSize];
    work.cache = io::create(handle.cache_path, private_name, sizeof private_name);
    // Taken while the file has its first name: Wine answers some queries wrongly once it is renamed.
    work.cache_known = work.cache != nullptr && platform::identify_stream(work.cache, &work.cache_identity);
    if (work.cache == nullptr) {
        ZEL_TRACE("build: cannot create %s: %s", private_name, trace::reason());
    } else if (!platform::replace_file(work.cache, private_name, handle.cache_path)) {
        ZEL_TRACE("build: cannot put %s in the place of the cache: %s", private_name, trace::reason());
        io::close(work.cache);
        platform::delete_file(private_name);
    } else {
        ZEL_TRACE("build: writing %s, published at once as the cache's unfinished placeholder", private_name);
    }
    if (work.cache == nullptr) {
        write_message(work.message, msg::kUnableToCreate, handle.cache_path);
        return Result::fail_close_install;
    }
    // Not a file access: the buffer lives in the entry table's memory, which is freed only
    // after the stream is closed.
    std::setvbuf(work.cache, reinterpret_cast<char *>(room_behind_entries(handle) + kBodyChunkSize), _IOFBF,
                 kCacheBufferSize);
    zelsdk_header placeholder = handle.header;
    placeholder.entry_count = 0;
    if (!io::write(work.cache, &placeholder, sizeof placeholder) ||
        !io::write(work.cache, handle.entries, table_bytes(handle))) {
        return unable_to_write(work);
    }
    return Result::ok;
}

void report_progress(const Work &work, std::int32_t accumulated) {
    const std::int32_t progress = accumulated / work.handle.header.entry_count;
    if (work.params != nullptr) work.params->progress = progress;
    write_message(work.message, msg::kProgress, progress);
}

// Reads an entry's blob at its padded length into compile.blob, with one zero byte behind it so
// that source text without a terminator of its own still reads as a string, and feeds it into
// the install checksum. A negative size cannot be read and fails like a short read. A failure
// is written into compile.message.
Result read_blob(Work &work, Compile &compile, const zelsdk_entry &entry, std::uint32_t *padded) {
    if (!io::seek(work.handle.file, entry.offset)) {
        write_message(compile.message, msg::kSeekFailed, static_cast<std::int32_t>(entry.offset));
        return Result::fail_close_files;
    }
    if (entry.size < 0) {
        write_message(compile.message, msg::kReadFailed, entry.size);
        return Result::fail_close_files;
    }
    *padded = padded_length(entry.size);
    compile.blob = static_cast<unsigned char *>(io::allocate(std::size_t{*padded} + 1));
    if (compile.blob == nullptr) {
        write_message(compile.message, msg::kMallocFailed, static_cast<std::int32_t>(*padded));
        return Result::fail_close_files;
    }
    if (io::read(work.handle.file, compile.blob, *padded) != *padded) {
        write_message(compile.message, msg::kReadFailed, static_cast<std::int32_t>(*padded));
        return Result::fail_close_files;
    }
    compile.blob[*padded] = 0;
    work.checksum = crc32_update(work.checksum, compile.blob, static_cast<std::int32_t>(*padded));
    return Result::ok;
}

// An entry of another device type class: its blob still counts towards the install checksum,
// and its cache record keeps name_hash and flags with offset 0 and size 0, which retrieval
// passes over.
Result pass_over_entry(Work &work, Compile &compile, zelsdk_entry &entry) {
    std::uint32_t padded = 0;
    const Result result = read_blob(work, compile, entry, &padded);
    if (result != Result::ok) return result;
    ZEL_TRACE("build: entry %d (hash 0x%08X, class %u): passed over, not for this device's class",
              static_cast<int>(&entry - work.handle.entries), entry.name_hash, entry.flags & kEntryClassMask);
    io::release(compile.blob);
    entry.offset = 0;
    entry.size = 0;
    return Result::ok;
}

Result create_program(Compile &work, const zelsdk_entry &entry) {
    const zelsdk_handle &handle = *work.handle;
    cl_int error = CL_SUCCESS;
    if ((entry.flags & kEntrySource) != 0) {
        const char *text = reinterpret_cast<const char *>(work.blob);
        work.program = clCreateProgramWithSource(handle.context, 1, &text, nullptr, &error);
    } else {
        const std::size_t length = static_cast<std::size_t>(entry.size);
        const unsigned char *binary = work.blob;
        work.program = clCreateProgramWithBinary(handle.context, 1, &handle.device, &length, &binary, nullptr, &error);
    }
    io::release(work.blob);
    if (error != CL_SUCCESS) {
        ZEL_TRACE("build: entry %d (hash 0x%08X) failed: clCreateProgramWith%s() => %d", work.index, entry.name_hash,
                  (entry.flags & kEntrySource) != 0 ? "Source" : "Binary", error);
        write_message(work.message, msg::kCreateProgramFailed, error);
        return Result::fail_close_files;
    }
    return Result::ok;
}

// The runtime's build log of the program that failed to build, one line of the trace for each of
// its lines; asked for only while tracing.
void trace_build_log(const Compile &work) {
    std::size_t size = 0;
    const cl_int error =
            clGetProgramBuildInfo(work.program, work.handle->device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    auto *log = error == CL_SUCCESS && size > 0 ? static_cast<char *>(io::allocate(size)) : nullptr;
    if (log == nullptr || clGetProgramBuildInfo(work.program, work.handle->device, CL_PROGRAM_BUILD_LOG, size, log,
                                                nullptr) != CL_SUCCESS) {
        trace::line("build log: none (clGetProgramBuildInfo(CL_PROGRAM_BUILD_LOG) => %d, %lu bytes)", error,
                    static_cast<unsigned long>(size));
    } else {
        trace::lines("build log: ", log, size);
    }
    io::release(log);
}

Result build_program(Compile &work, const zelsdk_entry &entry) {
    char options[kBuildOptionsSize];
    form_build_options(entry.flags, options);
    const cl_int error = clBuildProgram(work.program, 1, &work.handle->device, options, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        ZEL_TRACE("build: entry %d (hash 0x%08X) failed to build with \"%s\": clBuildProgram() => %d", work.index,
                  entry.name_hash, options, error);
        if (trace::on()) trace_build_log(work);
        write_message(work.message, msg::kBuildProgramFailed, error);
        return Result::fail_close_files;
    }
    return Result::ok;
}

Result binary_sizes_failed(const Compile &work, cl_int error) {
    write_message(work.message, msg::kBinarySizesFailed, error);
    return Result::fail_close_files;
}

template <typename T>
Result allocate_per_device(const Compile &work, T *&list, cl_uint count) {
    // NOLINTNEXTLINE(bugprone-sizeof-expression): T may be an OpenCL handle, whose size is a pointer's by design.
    const std::size_t bytes = std::size_t{count} * sizeof(T);
    list = static_cast<T *>(io::allocate(bytes));
    if (list != nullptr) return Result::ok;
    write_message(work.message, msg::kMallocFailed, static_cast<std::int32_t>(bytes));
    return Result::fail_close_files;
}

// A program made from source belongs to every device of the context, and the runtime answers
// its per-device queries only with room for all of them. Finds the bound device among the
// program's devices and takes its size out of the full list. Each list is freed right after
// its query.
Result size_among_devices(Compile &work, cl_uint *count, cl_uint *index, std::size_t *binary_size) {
    cl_int error = clGetProgramInfo(work.program, CL_PROGRAM_NUM_DEVICES, sizeof *count, count, nullptr);
    if (error != CL_SUCCESS) return binary_sizes_failed(work, error);
    // A program of one device that refused its one value did so for a reason of its own.
    if (*count <= 1) return binary_sizes_failed(work, CL_INVALID_VALUE);

    cl_device_id *devices = nullptr;
    Result result = allocate_per_device(work, devices, *count);
    if (result != Result::ok) return result;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the size of one device handle, a pointer, is meant.
    error = clGetProgramInfo(work.program, CL_PROGRAM_DEVICES, *count * sizeof *devices, devices, nullptr);
    for (*index = 0; error == CL_SUCCESS && *index < *count; ++*index) {
        if (devices[*index] == work.handle->device) break;
    }
    io::release(devices);
    if (error == CL_SUCCESS && *index == *count) error = CL_INVALID_DEVICE;
    if (error != CL_SUCCESS) return binary_sizes_failed(work, error);

    std::size_t *sizes = nullptr;
    result = allocate_per_device(work, sizes, *count);
    if (result != Result::ok) return result;
    error = clGetProgramInfo(work.program, CL_PROGRAM_BINARY_SIZES, *count * sizeof *sizes, sizes, nullptr);
    if (error == CL_SUCCESS) *binary_size = sizes[*index];
    io::release(sizes);
    if (error != CL_SUCCESS) return binary_sizes_failed(work, error);
    return Result::ok;
}

// Fetches the built binary into work.binary, zero-padded to a multiple of 8 bytes, its length in
// work.binary_size and work.padded_binary. A program of the bound device alone answers with one
// value; only when that is refused in a context of several devices are the program's devices
// asked for.
Result fetch_binary(Compile &work) {
    std::size_t *binary_size = &work.binary_size;
    std::uint32_t *padded = &work.padded_binary;
    cl_uint count = 1;
    cl_uint index = 0;
    cl_int error = clGetProgramInfo(work.program, CL_PROGRAM_BINARY_SIZES, sizeof *binary_size, binary_size, nullptr);
    if (error == CL_INVALID_VALUE && work.handle->context_device_count > 1) {
        const Result result = size_among_devices(work, &count, &index, binary_size);
        if (result != Result::ok) return result;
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
        return Result::fail_close_files;
    }
    std::memset(work.binary + *binary_size, 0, *padded - *binary_size);
    // One pointer per program device; the runtime skips the null ones.
    unsigned char *destination = work.binary;
    unsigned char **targets = nullptr;
    if (count > 1) {
        const Result result = allocate_per_device(work, targets, count);
        if (result != Result::ok) return result;
        for (cl_uint i = 0; i < count; ++i) targets[i] = i == index ? work.binary : nullptr;
    }
    error = clGetProgramInfo(work.program, CL_PROGRAM_BINARIES, count * sizeof destination,
                             targets != nullptr ? targets : &destination, nullptr);
    io::release(targets);
    if (error != CL_SUCCESS) {
        write_message(work.message, msg::kBinariesFailed, error);
        return Result::fail_close_files;
    }
    return Result::ok;
}

// Appends an entry's compiled binary to the cache and frees it. The record then describes the
// binary; an entry that was source text in the install database is a binary now.
Result write_binary(Work &work, zelsdk_entry &entry, Compile &compile) {
    entry.offset = work.write_offset;
    entry.size = static_cast<std::int32_t>(compile.binary_size);
    entry.flags &= ~kEntrySource;
    if (!io::write(work.cache, compile.binary, compile.padded_binary)) return unable_to_write(work);
    work.write_offset += compile.padded_binary;
    io::release(compile.binary);
    return Result::ok;
}

// An entry built and written, as the install database had it, with the milliseconds from the
// start of its compile to its binary's writing.
void trace_built(const Compile &compile, std::int64_t milliseconds) {
    char options[kBuildOptionsSize];
    form_build_options(compile.entry.flags, options);
    trace::line("build: entry %d (hash 0x%08X, class %u, %s) built with \"%s\": %d bytes in, %lu bytes out, %ld ms",
                compile.index, compile.entry.name_hash, compile.entry.flags & kEntryClassMask,
                (compile.entry.flags & kEntrySource) != 0 ? "source" : "binary", options, compile.entry.size,
                static_cast<unsigned long>(compile.binary_size), static_cast<long>(milliseconds));
}

// Builds one entry for the device and appends its binary to the cache.
Result rebuild_entry(Work &work, zelsdk_entry &entry) {
    const trace::Stopwatch stopwatch;
    Compile &compile = work.compile;
    compile.index = static_cast<std::int32_t>(&entry - work.handle.entries);
    compile.entry = entry;
    compile.write_offset = work.write_offset;
    std::uint32_t padded_blob = 0;
    Result result = read_blob(work, compile, entry, &padded_blob);
    if (result == Result::ok) result = create_program(compile, entry);
    if (result == Result::ok) result = build_program(compile, entry);
    if (result == Result::ok) result = fetch_binary(compile);
    if (result == Result::ok) result = write_binary(work, entry, compile);
    if (result != Result::ok) return result;
    release_program(compile.program);
    if (trace::on()) trace_built(compile, stopwatch.milliseconds());
    return Result::ok;
}

// Progress others can see, after each entry written: the placeholder's age tells a builder at
// work from one that is stuck.
void touch_placeholder(const Work &work) { platform::touch_stream(work.cache); }

Result rebuild_one_after_another(Work &work, int device_class) {
    zelsdk_handle &handle = work.handle;
    std::int32_t accumulated = 0;
    for (std::int32_t i = 0; i < handle.header.entry_count; ++i) {
        zelsdk_entry &entry = handle.entries[i];
        Result result;
        if (entry_is_built_for(entry.flags, device_class)) {
            report_progress(work, accumulated);
            result = rebuild_entry(work, entry);
            if (result == Result::ok) touch_placeholder(work);
        } else {
            result = pass_over_entry(work, work.compile, entry);
        }
        if (result != Result::ok) return result;
        accumulated += kProgressStep;
    }
    return Result::ok;
}

// Several entries at once: the pool compiles what this thread reads, in table order, and this
// thread writes each binary after its entry's progress, as one build after another writes them;
// at most pool.ring() blobs or binaries are in memory. A failure, also one of a later entry found
// first (a compile that failed early, a blob that did not read), is told only when the build
// reaches its entry: every earlier entry is written first, and the first of them that fails is the one
// told. Once a failure is known no entry is started; compiles at work are waited for and what
// they made is thrown away.
class ParallelBuild {
public:
    ParallelBuild(Work &work, BuildPool &pool) : work_(work), pool_(pool) {}

    Result run(int device_class) {
        zelsdk_handle &handle = work_.handle;
        const std::uint32_t first_offset = blob_area_offset(handle.header.entry_count);
        Result result = Result::ok;
        for (std::int32_t i = 0; i < handle.header.entry_count && result == Result::ok; ++i) {
            zelsdk_entry &entry = handle.entries[i];
            const bool built = entry_is_built_for(entry.flags, device_class);
            if (built && started_ - finished_ == pool_.ring()) result = finish_oldest();
            if (result != Result::ok || pool_.failed()) break;
            Compile compile{&handle, i, entry, unread_, nullptr, first_offset, nullptr, nullptr, 0, 0};
            std::uint32_t padded_blob = 0;
            const Result read =
                    built ? read_blob(work_, compile, entry, &padded_blob) : pass_over_entry(work_, compile, entry);
            if (read != Result::ok) {
                io::release(compile.blob);
                unread_at_ = i;
                unread_built_ = built;
                break;
            }
            if (!built) continue;
            BuildJob &job = pool_.job(started_);
            job.compile = compile;
            job.compile.message = job.failure;
            if (trace::on()) started_ms_[started_ % kMaxStarted] = platform::monotonic_milliseconds();
            pool_.start(job);
            ++started_;
        }
        while (result == Result::ok && finished_ < started_) result = finish_oldest();
        if (result != Result::ok) return abandon(result);
        if (unread_at_ < 0) return Result::ok;
        if (unread_built_) report_progress(work_, kProgressStep * unread_at_);
        write_message(work_.message, "%s", unread_);
        return Result::fail_close_files;
    }

private:
    // Waits for the oldest job and writes its binary, after its entry's progress.
    Result finish_oldest() {
        BuildJob &job = pool_.job(finished_);
        report_progress(work_, kProgressStep * job.compile.index);
        pool_.finish(job);
        ++finished_;
        if (!job.ok) {
            write_message(work_.message, "%s", job.failure);
            return Result::fail_close_files;
        }
        Compile &compile = job.compile;
        if (!binary_fits(work_.write_offset, compile.binary_size)) {
            write_message(work_.message, msg::kMallocFailed, static_cast<std::int32_t>(compile.padded_binary));
            io::release(compile.binary);
            return Result::fail_close_files;
        }
        const Result result = write_binary(work_, work_.handle.entries[compile.index], compile);
        if (result != Result::ok) {
            io::release(compile.binary);
            return result;
        }
        if (trace::on()) {
            trace_built(compile, platform::monotonic_milliseconds() - started_ms_[(finished_ - 1) % kMaxStarted]);
        }
        touch_placeholder(work_);
        return Result::ok;
    }

    // After a failure: every job still at work is waited for, and its binary freed.
    Result abandon(Result result) {
        for (; finished_ < started_; ++finished_) {
            BuildJob &job = pool_.job(finished_);
            pool_.finish(job);
            io::release(job.compile.binary);
        }
        return result;
    }

    Work &work_;
    BuildPool &pool_;
    std::size_t started_ = 0;   // jobs handed to the pool
    std::size_t finished_ = 0;  // jobs taken back, in the order they were started
    // An entry whose blob did not read: told once every entry before it is written.
    std::int32_t unread_at_ = -1;
    bool unread_built_ = false;  // whether it is one the build compiles, which reports progress
    char unread_[kCompileMessageSize] = {};
    static constexpr unsigned kMaxStarted = kMaxBuildJobs * kJobsPerThread;
    std::int64_t started_ms_[kMaxStarted] = {};  // when each job at work began, for the trace
};

Result rebuild_entries(Work &work, int device_class) {
    zelsdk_handle &handle = work.handle;
    work.checksum = crc32_update(kCrcStart, handle.entries, static_cast<std::int32_t>(table_bytes(handle)));
    work.write_offset = blob_area_offset(handle.header.entry_count);
    const auto built = static_cast<unsigned>(std::count_if(
            handle.entries, handle.entries + handle.header.entry_count,
            [device_class](const zelsdk_entry &entry) { return entry_is_built_for(entry.flags, device_class); }));
    const unsigned jobs = std::min(handle.build_jobs, built);
    if (jobs > 1) {
        BuildPool pool(jobs, binary_source());
        if (pool.size() > 1) return ParallelBuild(work, pool).run(device_class);
    }
    return rebuild_one_after_another(work, device_class);
}

// Reads the install database's info block into the handle, finishes its checksum and compares.
Result verify_install_database(Work &work) {
    zelsdk_handle &handle = work.handle;
    if (handle.header.info_offset != 0) {
        if (!io::seek(handle.file, handle.header.info_offset)) {
            write_message(work.message, msg::kSeekFailed, static_cast<std::int32_t>(handle.header.info_offset));
            return Result::fail_close_files;
        }
        io::read(handle.file, &handle.info, sizeof handle.info);
        work.checksum = crc32_update(work.checksum, &handle.info, covered_info_length(handle.info.block_size));
    }
    if (~work.checksum != handle.header.checksum) {
        ZEL_TRACE("build: the install database %s is damaged: checksum stored 0x%08X, computed 0x%08X",
                  handle.install_path, handle.header.checksum, ~work.checksum);
        write_message(work.message, msg::kIncorrectChecksum);
        return Result::fail_close_files;
    }
    return Result::ok;
}

// The install-time fields. A failed memory query leaves its field 0.
void complete_info_block(zelsdk_handle &handle) {
    zelsdk_info_block &info = handle.info;
    info.block_size = static_cast<std::int32_t>(kInfoBlockSize);
    info.install_time = platform::current_time();
    store_device_text(handle.device, CL_DEVICE_NAME, info.install_device, sizeof info.install_device);
    store_device_text(handle.device, CL_DEVICE_VERSION, info.device_version, sizeof info.device_version);
    store_device_text(handle.device, CL_DRIVER_VERSION, info.driver_version, sizeof info.driver_version);
    cl_ulong memory = 0;
    clGetDeviceInfo(handle.device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof memory, &memory, nullptr);
    info.global_mem_low = static_cast<std::uint32_t>(memory);
    // Straight into the field: a failed query leaves the value the install database carried.
    clGetDeviceInfo(handle.device, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof info.max_clock_mhz, &info.max_clock_mhz,
                    nullptr);
    std::memset(info.zeroed, 0, sizeof info.zeroed);
}

Result seek_to_start(Work &work) {
    if (io::seek(work.cache, 0)) return Result::ok;
    write_message(work.message, msg::kSeekStartFailed);
    return Result::fail_close_files;
}

// Appends the info block, then gives the cache its checksum and final header. Everything the
// header describes is in storage before the header turns valid: the body is flushed before the
// checksum is read back, and the updated table is written and synced to storage (still under
// the placeholder header) before the final header is, which is synced in turn, so that a power
// cut leaves either an invalid file or a whole valid one.
Result finish_cache(Work &work) {
    zelsdk_handle &handle = work.handle;
    if (!io::write(work.cache, &handle.info, sizeof handle.info) || !io::flush(work.cache)) {
        return unable_to_write(work);
    }
    handle.header.info_offset = work.write_offset;

    if (!io::seek(work.cache, blob_area_offset(handle.header.entry_count))) {
        write_message(work.message, msg::kSeekBodyFailed);
        return Result::fail_close_files;
    }
    std::uint64_t read_back = 0;
    const std::uint32_t checksum = cache_checksum(work.cache, handle, &read_back);
    // A read that failed ends the reading like the end of the file: the checksum would then
    // cover part of the body, so a body that does not read back whole fails the build.
    const std::uint64_t body =
            std::uint64_t{work.write_offset} + sizeof handle.info - blob_area_offset(handle.header.entry_count);
    if (read_back != body) return unable_to_write(work);
    handle.header.checksum = checksum;

    zelsdk_header placeholder = handle.header;
    placeholder.entry_count = 0;
    Result result = seek_to_start(work);
    if (result != Result::ok) return result;
    if (!io::write(work.cache, &placeholder, sizeof placeholder) ||
        !io::write(work.cache, handle.entries, table_bytes(handle)) || !io::flush(work.cache) ||
        !platform::sync_stream(work.cache)) {
        return unable_to_write(work);
    }
    result = seek_to_start(work);
    if (result != Result::ok) return result;
    if (!io::write(work.cache, &handle.header, sizeof handle.header) || !io::flush(work.cache) ||
        !platform::sync_stream(work.cache)) {
        return unable_to_write(work);
    }
    return Result::ok;
}

// Whether a cache file is whole: a valid header, and a checksum that matches the file. The
// stream is left at its start.
bool is_complete(std::FILE *file) {
    zelsdk_handle found{};
    bool complete = header_is_valid(found.header, io::read(file, &found.header, sizeof found.header));
    if (complete) found.entries = allocate_entries(found.header.entry_count, kBodyChunkSize);
    std::uint64_t body_bytes = 0;
    complete = complete && found.entries != nullptr &&
               io::read(file, found.entries, table_bytes(found)) == table_bytes(found) &&
               cache_checksum(file, found, &body_bytes) == found.header.checksum;
    io::release(found.entries);
    return io::seek(file, 0) && complete;
}

// The cache this build leaves, opened for reading: the file at the cache's name when it is this
// build's own, or another builder's that is whole. Where another process has put something else
// in the place of this one, or taken it away, this build reads back its own file. Null when this
// build's own file at the name cannot be opened.
std::FILE *read_back(Work &work) {
    platform::FileIdentity named{};
    std::FILE *found = nullptr;
    // Twice: on Windows another builder's replacement can empty the name for a moment, between
    // moving this file aside and back.
    for (int attempt = 0; attempt < 2 && found == nullptr; ++attempt) {
        found = io::open(work.handle.cache_path);
        if (found != nullptr) break;
        const bool ours = work.cache_known && platform::identify_file(work.handle.cache_path, &named) &&
                          platform::same_node(work.cache_identity, named);
        if (!ours) return platform::reopen_for_reading(work.cache);
    }
    if (found == nullptr) return nullptr;
    if (work.cache_known && platform::identify_stream(found, &named) &&
        (platform::same_node(work.cache_identity, named) || is_complete(found))) {
        return found;
    }
    io::close(found);
    return platform::reopen_for_reading(work.cache);
}

Result run_build(Work &work) {
    Result result = read_install_table(work);
    if (result == Result::ok) result = check_device(work);
    if (result != Result::ok) return result;

    char device_name[sizeof work.handle.device_name + 1];
    copy_field(device_name, work.handle.device_name, sizeof work.handle.device_name);
    const int device_class = device_type_class_for(device_name);
    ZEL_TRACE("build: from %s, entries: %d, device type class %d, compiles at once: at most %u",
              work.handle.install_path, work.handle.header.entry_count, device_class,
              work.handle.build_jobs > 1 ? work.handle.build_jobs : 1);

    result = create_cache(work);
    if (result == Result::ok) result = rebuild_entries(work, device_class);
    if (result == Result::ok) result = verify_install_database(work);
    if (result != Result::ok) return result;
    complete_info_block(work.handle);
    return finish_cache(work);
}

}  // namespace

bool binary_fits(std::uint32_t write_offset, std::size_t binary_size) {
    // Offsets go to a seek that takes a signed 32-bit offset: a binary that would end past
    // 2^31 - 1, and with it the next offset, cannot be placed.
    constexpr auto kOffsetLimit = static_cast<std::uint64_t>(INT32_MAX);
    return binary_size <= kOffsetLimit && write_offset + padded_length_unchecked(binary_size) <= kOffsetLimit;
}

bool compile_entry(Compile &job) {
    // On a thread of the build's pool its lines name the database too.
    const trace::Scope scope(job.handle->info.database_name);
    Result result = create_program(job, job.entry);
    if (result == Result::ok) result = build_program(job, job.entry);
    if (result == Result::ok) result = fetch_binary(job);
    release_program(job.program);
    if (result == Result::ok) return true;
    release_compile(job);
    return false;
}

std::FILE *build_device_cache(zelsdk_handle *handle, char *message, zelsdk_params *params) {
    const trace::Stopwatch stopwatch;
    const Compile compile{handle, 0, {}, message, nullptr, 0, nullptr, nullptr, 0, 0};
    Work work{*handle, message, params, nullptr, compile, 0, 0, false, {}};
    const Result result = run_build(work);
    if (result != Result::ok) {
        ZEL_TRACE("build: failed after %ld ms%s", static_cast<long>(stopwatch.milliseconds()),
                  result == Result::fail_close_files ? ", its unfinished cache left in place" : "");
        release_after_failure(work, result);
        return nullptr;
    }
    ZEL_TRACE("build: done in %ld ms: %u bytes, checksum 0x%08X", static_cast<long>(stopwatch.milliseconds()),
              handle->header.info_offset + static_cast<std::uint32_t>(sizeof handle->info), handle->header.checksum);
    std::FILE *cache = read_back(work);
    io::close(work.cache);
    io::close(handle->file);
    io::release(handle->entries);
    // A cache that cannot be opened again is reported by the null stream alone.
    handle->file = cache;
    return handle->file;
}

void store_device_text(cl_device_id device, cl_device_info query, char *field, std::size_t width) {
    char text[kDeviceTextSize] = {};
    if (clGetDeviceInfo(device, query, sizeof text, text, nullptr) != CL_SUCCESS) text[0] = '\0';
    const std::size_t length = field_length(text, width);
    std::memcpy(field, text, length);
    std::memset(field + length, 0, width - length);
}

}  // namespace zel
