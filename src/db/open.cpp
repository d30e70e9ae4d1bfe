// Opening a database: options, device binding, the two paths, the choice between using,
// rebuilding and waiting for the device cache, and the optional verification and report.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "db/builder_lock.h"
#include "db/database.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/options.h"
#include "db/paths.h"
#include "db/report.h"
#include "db/text.h"
#include "platform/platform.h"

namespace zel {
namespace {

constexpr char kVersionQuery[] = "version";

constexpr std::size_t kMaxContextDevices = 16;
constexpr std::size_t kDeviceNameSize = sizeof(zelsdk_handle{}.device_name);
static_assert(kDeviceNameSize == kDeviceNameRoom, "a cache file name holds the whole device name");

constexpr std::int64_t kRebuildAge = 900;
constexpr std::int64_t kSecondsShownBelow = 60;

bool name_is_valid(const char *name) {
    return name != nullptr && field_length(name, kMaxDatabaseName + 1) <= kMaxDatabaseName;
}

// Binds the requested device of the context (by "#index" or by name, else the first) and
// reads its name into device_name.
bool bind_device(zelsdk_handle &handle, char *message) {
    cl_device_id devices[kMaxContextDevices] = {};
    std::size_t devices_size = 0;
    if (clGetContextInfo(handle.context, CL_CONTEXT_DEVICES, sizeof devices, devices, &devices_size) !=
        CL_SUCCESS) {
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
    if (clGetDeviceInfo(handle.device, CL_DEVICE_NAME, kDeviceNameSize, handle.device_name, nullptr) !=
        CL_SUCCESS) {
        write_message(message, msg::kInvalidDeviceContext);
        return false;
    }
    return true;
}

// Reads a root with the paths' rules; with none, fails naming the default variable.
bool read_root(bool (*read)(char *root, bool *shared), const char *default_name, char *root, bool *shared,
               char *message) {
    if (read(root, shared)) return true;
    write_message(message, msg::kEnvironmentFailed, default_name);
    return false;
}

char *allocate_path(std::size_t directory_length, char *message) {
    auto *path = static_cast<char *>(io::allocate(directory_length + kFileNameRoom));
    if (path == nullptr) write_message(message, msg::kMemoryAllocationFailed);
    return path;
}

// The install database under the program-files root (or in the directory "$INSTALLDIR=" names),
// or the bare file name in the current directory when no file of the full path can be opened.
// The root is read also for "$INSTALLDIR=", which does not use it, so that a missing root fails
// as it always did.
bool resolve_install_path(zelsdk_handle &handle, const char *name, const Options &options, char *message) {
    char root[platform::kEnvironmentBufferSize];
    bool shared = true;
    if (!read_root(read_program_files_root, kProgramFilesVariable, root, &shared, message)) return false;
    const InstallDirectory directory = install_directory_for(name, options.directory, options.install_directory);
    handle.install_path = allocate_path(install_directory_length(root, directory), message);
    if (handle.install_path == nullptr) return false;
    form_install_path(handle.install_path, root, directory, name);
    handle.file = io::open(handle.install_path, "rb");
    if (handle.file == nullptr) {
        std::sprintf(handle.install_path, kInstallFileFormat, name);
    } else {
        io::close(handle.file);
    }
    return true;
}

// Creates the cache directories where missing (failures show later, when the cache cannot be
// created) and forms the cache path inside the last one.
bool resolve_cache_path(zelsdk_handle &handle, const char *name, char *message) {
    char root[platform::kEnvironmentBufferSize];
    bool shared = true;
    if (!read_root(read_program_data_root, kProgramDataVariable, root, &shared, message)) return false;
    handle.cache_path = allocate_path(std::strlen(root) + sizeof kCacheDirectory, message);
    if (handle.cache_path == nullptr) return false;
    char *path = handle.cache_path;
    std::sprintf(path, kVendorDirectoryFormat, root);
    if (!platform::directory_exists(path)) platform::create_directory(path);
    std::sprintf(path, kCacheDirectoryFormat, root, kCacheDirectory);
    if (!platform::directory_exists(path)) {
        if (shared) {
            platform::create_shared_cache_directory(path);
        } else {
            platform::create_directory(path);
        }
    }
    finish_directory(path);
    append_cache_file_name(path, name, handle.device_name);
    return true;
}

// What the install database says a cache was built from, for "$FRESH$": its build fields.
struct InstallBuild {
    bool known;  // the install database opened
    std::int64_t build_time;
    char build_text1[sizeof zelsdk_info_block{}.build_text1];
    char build_text2[sizeof zelsdk_info_block{}.build_text2];
};

// With `build`, also reads the install database's build fields; an info block that is absent or
// does not read leaves them zero, as a cache built from it has them.
bool read_install_version(zelsdk_handle &handle, InstallBuild *build, char *message) {
    handle.file = io::open(handle.install_path, "rb");
    if (handle.file == nullptr) return true;
    const std::size_t got = io::read(handle.file, &handle.header, sizeof handle.header);
    if (got < sizeof handle.header) {
        io::close(handle.file);
        write_message(message, msg::kInvalidFile, handle.install_path);
        return false;
    }
    handle.install_version = handle.header.version;
    if (build != nullptr) {
        build->known = true;
        zelsdk_info_block info{};
        if (handle.header.info_offset != 0 && io::seek(handle.file, handle.header.info_offset) &&
            io::read(handle.file, &info, sizeof info) == sizeof info) {
            build->build_time = info.build_time;
            std::memcpy(build->build_text1, info.build_text1, sizeof build->build_text1);
            std::memcpy(build->build_text2, info.build_text2, sizeof build->build_text2);
        }
    }
    io::close(handle.file);
    return true;
}

void write_wait_message(const zelsdk_handle &handle, std::int64_t remaining_seconds, char *message) {
    const auto remaining = static_cast<int>(remaining_seconds);
    if (remaining < kSecondsShownBelow) {
        write_message(message, msg::kUpgradeInProgress, handle.cache_path, remaining, msg::kSeconds);
    } else {
        write_message(message, msg::kUpgradeInProgress, handle.cache_path,
                      remaining / static_cast<int>(kSecondsShownBelow), msg::kMinutes);
    }
}

// Age of the cache file as the age test takes it: false when it gives no sign of a recent
// change (the time cannot be read, or lies far ahead, from a clock gone wrong). A time at most
// 900 seconds ahead counts as just modified.
bool recent_age(const zelsdk_handle &handle, std::int64_t *age) {
    std::int64_t modified = 0;
    if (!platform::modification_time(handle.cache_path, &modified)) return false;
    *age = platform::current_time() - modified;
    if (*age < -kRebuildAge) return false;
    if (*age < 0) *age = 0;
    return *age < kRebuildAge;
}

// An invalid cache modified less than 900 seconds ago is taken for another process's build in
// progress: false, with the wait message.
bool old_enough_to_rebuild(const zelsdk_handle &handle, char *message) {
    std::int64_t age = 0;
    if (!recent_age(handle, &age)) return true;
    write_wait_message(handle, kRebuildAge - age, message);
    return false;
}

// A live builder holds the lock: the wait it is told is the age test's; a cache that is missing,
// or was last changed long ago (its builder has only just begun), gives the whole 900 seconds.
void report_builder_at_work(const zelsdk_handle &handle, char *message) {
    std::int64_t age = 0;
    write_wait_message(handle, recent_age(handle, &age) ? kRebuildAge - age : kRebuildAge, message);
}

std::size_t read_header(zelsdk_handle &handle) { return io::read(handle.file, &handle.header, sizeof handle.header); }

// The cache file as an open found it, to tell afterwards whether anyone has changed it since.
struct SeenCache {
    bool present;
    platform::FileIdentity identity;
};

SeenCache see_cache(std::FILE *file) {
    SeenCache seen{};
    seen.present = file != nullptr && platform::identify_stream(file, &seen.identity);
    return seen;
}

bool unchanged_since(const SeenCache &seen, const char *path) {
    platform::FileIdentity now{};
    const bool present = platform::identify_file(path, &now);
    return present == seen.present && (!present || platform::same_file(seen.identity, now));
}

// With "$FRESH$": whether the valid cache still matches what it was built from, reading only its
// info block (the stream goes back behind the header) and the device's driver version. A cache
// without an info block records nothing to compare; one whose block does not read is not fresh.
bool still_fresh(zelsdk_handle &handle, const InstallBuild &build) {
    if (handle.header.info_offset == 0) return true;
    zelsdk_info_block recorded{};
    const bool read = io::seek(handle.file, handle.header.info_offset) &&
                      io::read(handle.file, &recorded, sizeof recorded) == sizeof recorded;
    io::seek(handle.file, sizeof handle.header);
    if (!read) return false;
    char driver[sizeof recorded.driver_version];
    store_device_text(handle.device, CL_DRIVER_VERSION, driver, sizeof driver);
    if (std::memcmp(driver, recorded.driver_version, sizeof driver) != 0) return false;
    if (!build.known) return true;
    return build.build_time == recorded.build_time &&
           std::memcmp(build.build_text1, recorded.build_text1, sizeof build.build_text1) == 0 &&
           std::memcmp(build.build_text2, recorded.build_text2, sizeof build.build_text2) == 0;
}

// What an open does about a cache it must build: build it, look at it again, or stop with the
// message written.
enum class Gate { build, look_again, stop };

// Takes the builder lock before anything is truncated. Whoever gets it after someone else changed
// the cache looks at it again, as does whoever waited ("$WAIT$") for a live builder: another
// build may just have finished, and a "$RESYNC$" is then done. Without "$WAIT$", a live builder
// is reported as an upgrade in progress.
Gate take_builder_lock(zelsdk_handle &handle, const Options &options, const SeenCache &seen, BuilderLock &lock,
                       bool *resync, char *message) {
    if (lock.held() || lock.unavailable()) return Gate::build;
    switch (lock.take(handle.cache_path, false)) {
        case platform::LockAttempt::acquired:
            if (unchanged_since(seen, handle.cache_path)) return Gate::build;
            break;
        case platform::LockAttempt::unavailable:
            return Gate::build;
        case platform::LockAttempt::held_elsewhere:
            if (!options.wait) {
                report_builder_at_work(handle, message);
                return Gate::stop;
            }
            lock.take(handle.cache_path, true);
            break;
    }
    io::close(handle.file);
    *resync = false;
    return Gate::look_again;
}

// Opens the device cache, building or rebuilding it when it is missing, out of date or
// invalid, and leaves its valid header in the handle with the stream right behind it.
bool open_cache(zelsdk_handle &handle, const Options &options, const InstallBuild &install_build,
                BuilderLock &lock, char *message, zelsdk_params *params) {
    bool resync = options.resync;
    for (;;) {
        bool invalid = resync;
        bool built = false;
        handle.file = io::open(handle.cache_path, "rb");
        const SeenCache seen = see_cache(handle.file);
        if (handle.file == nullptr) {
            const Gate gate = take_builder_lock(handle, options, seen, lock, &resync, message);
            if (gate == Gate::stop) return false;
            if (gate == Gate::look_again) continue;
            if (build_device_cache(&handle, message, params) == nullptr) return false;
            invalid = false;
            built = true;
        }
        bool rebuild = false;
        if (header_is_valid(handle.header, read_header(handle)) && !invalid) {
            rebuild = static_cast<std::int32_t>(handle.header.version) <
                          static_cast<std::int32_t>(handle.install_version) ||
                      (options.fresh && !built && !still_fresh(handle, install_build));
        } else {
            // With "$WAIT$", what no live builder holds is rebuilt whatever its age.
            if (options.wait) {
                const Gate gate = take_builder_lock(handle, options, seen, lock, &resync, message);
                if (gate == Gate::stop) return false;
                if (gate == Gate::look_again) continue;
            }
            if (!lock.held() && !old_enough_to_rebuild(handle, message)) return false;
            rebuild = true;
        }
        if (!rebuild) return true;
        const Gate gate = take_builder_lock(handle, options, seen, lock, &resync, message);
        if (gate == Gate::stop) return false;
        if (gate == Gate::look_again) continue;
        io::close(handle.file);
        if (build_device_cache(&handle, message, params) == nullptr) return false;
        if (!header_is_valid(handle.header, read_header(handle))) {
            write_message(message, msg::kInvalidFile, handle.cache_path);
            return false;
        }
        return true;
    }
}

// Closes and deletes a cache found damaged, so that the next open rebuilds it. Only a file no
// live builder holds is deleted: one that changed under a builder at work is waited for, and
// one that was replaced since it was opened is left to its new owner.
// True when the file was deleted or a live builder is at work on it: either way, a new look may
// find a cache that can be used.
bool discard_cache(zelsdk_handle &handle, BuilderLock &lock, char *message) {
    bool may_delete = true;
    bool builder_at_work = false;
    if (!lock.held() && !lock.unavailable()) {
        switch (lock.take(handle.cache_path, false)) {
            case platform::LockAttempt::acquired: {
                platform::FileIdentity opened{};
                platform::FileIdentity now{};
                may_delete = !platform::identify_stream(handle.file, &opened) ||
                             (platform::identify_file(handle.cache_path, &now) && platform::same_file(opened, now));
                break;
            }
            case platform::LockAttempt::held_elsewhere:
                report_builder_at_work(handle, message);
                may_delete = false;
                builder_at_work = true;
                break;
            case platform::LockAttempt::unavailable:
                break;
        }
    }
    io::close(handle.file);
    if (may_delete) platform::delete_file(handle.cache_path);
    return may_delete || builder_at_work;
}

// `damaged`: the cache's table or checksum was found wrong, and the file deleted or left to a
// live builder.
enum class Entries { ready, failed, damaged };

Entries read_entries(zelsdk_handle &handle, bool check, BuilderLock &lock, char *message) {
    const std::size_t table_bytes = static_cast<std::size_t>(handle.header.entry_count) * sizeof(zelsdk_entry);
    // The room behind the table serves the check's reads first, then retrieval's name index.
    const std::size_t room = std::max(check ? kBodyChunkSize : 0, name_index_bytes(handle.header.entry_count));
    handle.entries = allocate_entries(handle.header.entry_count, room);
    if (handle.entries == nullptr) {
        write_message(message, msg::kMemoryAllocationFailed);
        return Entries::failed;
    }
    if (io::read(handle.file, handle.entries, table_bytes) != table_bytes) {
        write_message(message, msg::kInvalidFile, handle.cache_path);
        return discard_cache(handle, lock, message) ? Entries::damaged : Entries::failed;
    }
    if (!check) return Entries::ready;
    std::uint64_t body_bytes = 0;
    if (cache_checksum(handle.file, handle, &body_bytes) != handle.header.checksum) {
        write_message(message, msg::kInvalidChecksum, handle.cache_path);
        return discard_cache(handle, lock, message) ? Entries::damaged : Entries::failed;
    }
    return Entries::ready;
}

void report_info(zelsdk_handle &handle, char *message) {
    message[0] = '\0';
    if (handle.header.info_offset == 0) return;
    io::seek(handle.file, handle.header.info_offset);
    io::read(handle.file, &handle.info, sizeof handle.info);
    format_info_report(handle.header, handle.info, message);
}

// Everything after the handle's allocation; false when the handle is to be released.
bool open_handle(zelsdk_handle &handle, const char *name, cl_context context, zelsdk_params *params) {
    char *message = params != nullptr ? params->message : nullptr;
    const char *option_text = params != nullptr ? params->options : nullptr;
    const Options options = read_options(option_text, handle.device_name);
    if (context == nullptr && option_text != nullptr && std::strcmp(option_text, kVersionQuery) == 0) {
        if (message != nullptr) std::strcpy(message, msg::kBanner);
        return false;
    }
    handle.context = context;
    if (!bind_device(handle, message)) return false;
    if (message != nullptr) message[0] = '\0';
    if (!resolve_install_path(handle, name, options, message)) return false;
    if (!resolve_cache_path(handle, name, message)) return false;
    InstallBuild install_build{};
    if (!read_install_version(handle, options.fresh ? &install_build : nullptr, message)) return false;
    // Held, once taken, until the cache's header and table are read: no one may truncate what
    // this open is about to read.
    BuilderLock lock;
    if (!open_cache(handle, options, install_build, lock, message, params)) return false;
    Entries entries = read_entries(handle, options.check, lock, message);
    // With "$WAIT$", a damaged cache is rebuilt at once (or its builder waited for), once.
    if (entries == Entries::damaged && options.wait) {
        io::release(handle.entries);
        if (message != nullptr) message[0] = '\0';
        if (!open_cache(handle, options, install_build, lock, message, params)) return false;
        entries = read_entries(handle, options.check, lock, message);
    }
    if (entries != Entries::ready) return false;
    if (options.getinfo && message != nullptr) report_info(handle, message);
    return true;
}

}  // namespace

zelsdk_handle *open_database(const char *name, cl_context context, zelsdk_params *params) {
    char *message = params != nullptr ? params->message : nullptr;
    if (!name_is_valid(name)) {
        write_message(message, msg::kInvalidName);
        return nullptr;
    }
    zelsdk_handle *handle = allocate_handle(name);
    if (handle == nullptr) {
        write_message(message, msg::kMemoryAllocationFailed);
        return nullptr;
    }
    if (!open_handle(*handle, name, context, params)) {
        release_handle(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace zel
