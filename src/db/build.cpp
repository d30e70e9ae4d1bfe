// The device cache build: rebuilds an install database's programs for one device and writes
// their binaries, the info block and both headers into the device cache.
//
// Sections: constants and the release of the working record (build_steps.h); the steps in file
// order (install table, device check, cache creation, entries one after another, or several at
// once in build_jobs.cpp, install info block and checksum, info completion, final rewrite, read
// back).
#include "db/build.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "db/build_jobs.h"
#include "db/build_steps.h"
#include "db/build_rules.h"
#include "db/database.h"
#include "db/device.h"
#include "db/io.h"
#include "db/jobs_gauge.h"
#include "db/messages.h"
#include "db/paths.h"
#include "db/publish.h"
#include "db/text.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace zel {
namespace {

constexpr std::size_t kVendorBufferSize = 1024;
// The cache stream's buffer, behind the read-back chunk in the room behind the entry table:
// the binaries reach the file in a few large writes rather than one call each.
constexpr std::size_t kCacheBufferSize = 256 * 1024;

void release_work(Work &work) {
    if (work.reuse != nullptr) release_reuse(*work.reuse);
    io::close(work.cache.file);
    io::close(work.install);
    release_compile(work.compile);
    io::release(work.entries);
}

std::size_t table_bytes(const Work &work) {
    return static_cast<std::size_t>(work.header.entry_count) * sizeof(zelsdk_entry);
}

Result unable_to_write(const Work &work) {
    ZEL_TRACE("build: cannot write the new cache of %s: %s", work.target.cache_path, trace::reason());
    write_message(work.message, msg::kUnableToWrite, work.target.cache_path);
    return Result::failed_cache_left;
}

Result read_install_table(Work &work) {
    const char *path = work.target.install_path;
    work.install = io::open(path);
    if (work.install == nullptr) {
        ZEL_TRACE("build: the install database %s cannot be opened: %s", path, trace::reason());
        write_message(work.message, msg::kMissingFile, path);
        return Result::failed;
    }
    const std::size_t header_bytes = io::read(work.install, &work.header, sizeof work.header);
    if (!header_is_valid(work.header, header_bytes)) {
        write_message(work.message, msg::kInvalidFile, path);
        return Result::failed;
    }
    work.entries = allocate_entries(work.header.entry_count, kBodyChunkSize + kCacheBufferSize);
    if (work.entries == nullptr) {
        write_message(work.message, msg::kMemoryAllocationFailed);
        return Result::failed;
    }
    if (io::read(work.install, work.entries, table_bytes(work)) != table_bytes(work)) {
        write_message(work.message, msg::kInvalidFile, path);
        return Result::failed;
    }
    return Result::ok;
}

Result check_device(Work &work) {
    char vendor[kVendorBufferSize] = {};
    const cl_int status = clGetDeviceInfo(work.target.device, CL_DEVICE_VENDOR, sizeof vendor, vendor, nullptr);
    vendor[kVendorBufferSize - 1] = '\0';
    ZEL_TRACE("build: device vendor \"%s\"%s: %s", vendor, status != CL_SUCCESS ? " (the query failed)" : "",
              status == CL_SUCCESS && std::strstr(vendor, kMakerVendorText) != nullptr ? "the maker's"
                                                                                       : "not the maker's, refused");
    if (status != CL_SUCCESS || std::strstr(vendor, kMakerVendorText) == nullptr) {
        char device_name[kDeviceNameRoom + 1];
        copy_field(device_name, work.target.device_name, kDeviceNameRoom);
        write_message(work.message, msg::kInvalidDevice, device_name);
        return Result::failed;
    }
    return Result::ok;
}

// Publishes the builder's own file as the placeholder that tells others a build is at work, and
// writes the placeholder header and the install table into it.
Result create_cache(Work &work) {
    if (!publish_new_file(work.target.cache_path, work.cache)) {
        write_message(work.message, msg::kUnableToCreate, work.target.cache_path);
        return Result::failed;
    }
    // Not a file access: the buffer lives in the entry table's memory, which is freed only
    // after the stream is closed.
    std::setvbuf(work.cache.file,
                 reinterpret_cast<char *>(room_behind_entries(work.entries, work.header.entry_count) + kBodyChunkSize),
                 _IOFBF, kCacheBufferSize);
    zelsdk_header placeholder = work.header;
    placeholder.entry_count = 0;
    if (!io::write(work.cache.file, &placeholder, sizeof placeholder) ||
        !io::write(work.cache.file, work.entries, table_bytes(work))) {
        return unable_to_write(work);
    }
    return Result::ok;
}

}  // namespace

void report_progress(const Work &work, std::int32_t accumulated) {
    const std::int32_t progress = accumulated / work.header.entry_count;
    if (work.params != nullptr) work.params->progress = progress;
    write_message(work.message, msg::kProgress, progress);
}

Result read_blob(Work &work, Compile &compile, const zelsdk_entry &entry, std::uint32_t *padded) {
    if (!io::seek(work.install, entry.offset)) {
        write_message(compile.message, msg::kSeekFailed, static_cast<std::int32_t>(entry.offset));
        return Result::failed_cache_left;
    }
    if (entry.size < 0) {
        write_message(compile.message, msg::kReadFailed, entry.size);
        return Result::failed_cache_left;
    }
    *padded = padded_length(entry.size);
    compile.blob = static_cast<unsigned char *>(io::allocate(std::size_t{*padded} + 1));
    if (compile.blob == nullptr) {
        write_message(compile.message, msg::kMallocFailed, static_cast<std::int32_t>(*padded));
        return Result::failed_cache_left;
    }
    if (io::read(work.install, compile.blob, *padded) != *padded) {
        write_message(compile.message, msg::kReadFailed, static_cast<std::int32_t>(*padded));
        return Result::failed_cache_left;
    }
    compile.blob[*padded] = 0;
    work.checksum = crc32_update(work.checksum, compile.blob, static_cast<std::int32_t>(*padded));
    return Result::ok;
}

Result pass_over_entry(Work &work, Compile &compile, zelsdk_entry &entry) {
    std::uint32_t padded = 0;
    const Result result = read_blob(work, compile, entry, &padded);
    if (result != Result::ok) return result;
    ZEL_TRACE("build: entry %d (hash 0x%08X, class %u): passed over, not for this device's class",
              static_cast<int>(&entry - work.entries), entry.name_hash, entry.flags & kEntryClassMask);
    io::release(compile.blob);
    entry.offset = 0;
    entry.size = 0;
    return Result::ok;
}

Result write_binary(Work &work, zelsdk_entry &entry, Compile &compile) {
    entry.offset = work.write_offset;
    entry.size = static_cast<std::int32_t>(compile.binary_size);
    entry.flags &= ~kEntrySource;
    if (!io::write(work.cache.file, compile.binary, compile.padded_binary)) return unable_to_write(work);
    work.write_offset += compile.padded_binary;
    io::release(compile.binary);
    return Result::ok;
}

void trace_built(const Compile &compile, std::int64_t milliseconds) {
    char options[kBuildOptionsSize];
    form_build_options(compile.entry.flags, options);
    trace::line("build: entry %d (hash 0x%08X, class %u, %s) built with \"%s\": %d bytes in, %lu bytes out, %ld ms",
                compile.index, compile.entry.name_hash, compile.entry.flags & kEntryClassMask,
                (compile.entry.flags & kEntrySource) != 0 ? "source" : "binary", options, compile.entry.size,
                static_cast<unsigned long>(compile.binary_size), static_cast<long>(milliseconds));
}

namespace {

// Builds one entry for the device and appends its binary to the cache.
Result rebuild_entry(Work &work, zelsdk_entry &entry) {
    const trace::Stopwatch stopwatch;
    Compile &compile = work.compile;
    compile.index = static_cast<std::int32_t>(&entry - work.entries);
    compile.entry = entry;
    compile.write_offset = work.write_offset;
    std::uint32_t padded_blob = 0;
    Result result = read_blob(work, compile, entry, &padded_blob);
    const bool reused = result == Result::ok && work.reuse != nullptr && reuse_binary(work, compile, padded_blob);
    if (result == Result::ok && !reused && !compile_program(compile)) result = Result::failed_cache_left;
    if (result == Result::ok) note_binary(work, compile);
    if (result == Result::ok) result = write_binary(work, entry, compile);
    if (result != Result::ok) return result;
    if (reused) {
        if (trace::on()) trace_reused(compile);
        return Result::ok;
    }
    clReleaseProgram(compile.program);
    compile.program = nullptr;
    if (trace::on()) trace_built(compile, stopwatch.milliseconds());
    return Result::ok;
}

Result rebuild_one_after_another(Work &work, int device_class) {
    std::int32_t accumulated = 0;
    for (std::int32_t i = 0; i < work.header.entry_count; ++i) {
        zelsdk_entry &entry = work.entries[i];
        Result result;
        if (entry_is_built_for(entry.flags, device_class)) {
            report_progress(work, accumulated);
            result = rebuild_entry(work, entry);
            if (result == Result::ok) show_progress(work.cache);
        } else {
            result = pass_over_entry(work, work.compile, entry);
        }
        if (result != Result::ok) return result;
        accumulated += kProgressStep;
    }
    return Result::ok;
}

Result rebuild_entries(Work &work, int device_class) {
    work.checksum = crc32_update(kCrcStart, work.entries, static_cast<std::int32_t>(table_bytes(work)));
    work.write_offset = blob_area_offset(work.header.entry_count);
    const auto built = static_cast<unsigned>(std::count_if(
            work.entries, work.entries + work.header.entry_count,
            [device_class](const zelsdk_entry &entry) { return entry_is_built_for(entry.flags, device_class); }));
    const unsigned jobs = std::min(work.target.build_jobs, built);
    if (jobs > 1) {
        BuildPool pool(work.target.adapt_jobs ? std::min(jobs, kFirstRoundJobs) : jobs, jobs, binary_source());
        if (pool.size() > 1) return build_in_parallel(work, pool, jobs, device_class);
    }
    return rebuild_one_after_another(work, device_class);
}

// Reads the install database's info block, finishes its checksum and compares.
Result verify_install_database(Work &work) {
    if (work.header.info_offset != 0) {
        if (!io::seek(work.install, work.header.info_offset)) {
            write_message(work.message, msg::kSeekFailed, static_cast<std::int32_t>(work.header.info_offset));
            return Result::failed_cache_left;
        }
        io::read(work.install, &work.info, sizeof work.info);
        work.checksum = crc32_update(work.checksum, &work.info, covered_info_length(work.info.block_size));
    }
    if (~work.checksum != work.header.checksum) {
        ZEL_TRACE("build: the install database %s is damaged: checksum stored 0x%08X, computed 0x%08X",
                  work.target.install_path, work.header.checksum, ~work.checksum);
        write_message(work.message, msg::kIncorrectChecksum);
        return Result::failed_cache_left;
    }
    return Result::ok;
}

// The install-time fields. A failed memory query leaves its field 0.
void complete_info_block(Work &work) {
    const cl_device_id device = work.target.device;
    zelsdk_info_block &info = work.info;
    info.block_size = static_cast<std::int32_t>(kInfoBlockSize);
    info.install_time = platform::current_time();
    store_device_text(device, CL_DEVICE_NAME, info.install_device, sizeof info.install_device);
    store_device_text(device, CL_DEVICE_VERSION, info.device_version, sizeof info.device_version);
    store_device_text(device, CL_DRIVER_VERSION, info.driver_version, sizeof info.driver_version);
    cl_ulong memory = 0;
    clGetDeviceInfo(device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof memory, &memory, nullptr);
    info.global_mem_low = static_cast<std::uint32_t>(memory);
    // Straight into the field: a failed query leaves the value the install database carried.
    clGetDeviceInfo(device, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof info.max_clock_mhz, &info.max_clock_mhz, nullptr);
    std::memset(info.zeroed, 0, sizeof info.zeroed);
}

// Appends the info block, then gives the cache its checksum and final header. Everything the
// header describes is in storage before the header turns valid: the body is flushed before the
// checksum is read back, and commit_header puts the header last.
Result finish_cache(Work &work) {
    std::FILE *cache = work.cache.file;
    if (!io::write(cache, &work.info, sizeof work.info) || !io::flush(cache)) return unable_to_write(work);
    work.header.info_offset = work.write_offset;

    if (!io::seek(cache, blob_area_offset(work.header.entry_count))) {
        write_message(work.message, msg::kSeekBodyFailed);
        return Result::failed_cache_left;
    }
    std::uint64_t read_back = 0;
    const std::uint32_t checksum = cache_checksum(cache, work.header, work.entries, &read_back);
    // A read that failed ends the reading like the end of the file: the checksum would then
    // cover part of the body, so a body that does not read back whole fails the build.
    const std::uint64_t body =
            std::uint64_t{work.write_offset} + sizeof work.info - blob_area_offset(work.header.entry_count);
    if (read_back != body) return unable_to_write(work);
    work.header.checksum = checksum;

    switch (commit_header(cache, work.header, work.entries)) {
        case Commit::done: return Result::ok;
        case Commit::seek_failed: write_message(work.message, msg::kSeekStartFailed); return Result::failed_cache_left;
        case Commit::write_failed: break;
    }
    return unable_to_write(work);
}

Result run_build(Work &work, Reuse &reuse) {
    Result result = read_install_table(work);
    if (result == Result::ok) result = check_device(work);
    if (result != Result::ok) return result;

    char device_name[kDeviceNameRoom + 1];
    copy_field(device_name, work.target.device_name, kDeviceNameRoom);
    const int device_class = device_type_class_for(device_name);
    ZEL_TRACE("build: from %s, entries: %d, device type class %d, compiles at once: at most %u",
              work.target.install_path, work.header.entry_count, device_class,
              work.target.build_jobs > 1 ? work.target.build_jobs : 1);

    // The old cache is opened before the new one takes its name, and held to the end.
    if (work.target.reuse != ReuseMode::off) prepare_reuse(work, reuse);
    result = create_cache(work);
    if (result == Result::ok) result = rebuild_entries(work, device_class);
    if (result == Result::ok) result = verify_install_database(work);
    if (result != Result::ok) return result;
    complete_info_block(work);
    result = finish_cache(work);
    if (result == Result::ok && work.reuse != nullptr) finish_reuse(work);
    return result;
}

}  // namespace

BuiltCache build_device_cache(const BuildTarget &target, char *message, zelsdk_params *params) {
    const trace::Stopwatch stopwatch;
    Work work{target, message, params, nullptr, {}, nullptr, target.start_info, {}, {nullptr, false, {}, false},
              {},     0,       0,      nullptr};
    Reuse reuse{};
    work.compile_target = {target.context, target.device, target.device_count, work.info.database_name};
    work.compile = {&work.compile_target, 0, {}, message, nullptr, 0, nullptr, nullptr, 0, 0};
    BuiltCache built{nullptr, {}, false};
    const Result result = run_build(work, reuse);
    if (result != Result::ok) {
        ZEL_TRACE("build: failed after %ld ms%s", static_cast<long>(stopwatch.milliseconds()),
                  result == Result::failed_cache_left ? ", its unfinished cache left in place" : "");
    } else {
        ZEL_TRACE("build: done in %ld ms: %u bytes, checksum 0x%08X", static_cast<long>(stopwatch.milliseconds()),
                  work.header.info_offset + static_cast<std::uint32_t>(sizeof work.info), work.header.checksum);
        // A cache that cannot be opened again is reported by the null stream alone.
        built.file = read_back(work.cache, target.cache_path);
        built.info = work.info;
        built.unnamed = work.cache.own;
    }
    release_work(work);
    return built;
}

}  // namespace zel
