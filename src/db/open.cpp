// Opening a database: options, device binding, the two paths, the choice between using,
// rebuilding and waiting for the device cache, and the optional verification and report.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "db/builder_lock.h"
#include "db/cache_decision.h"
#include "db/database.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/options.h"
#include "db/paths.h"
#include "db/report.h"
#include "db/text.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace zel {
namespace {

constexpr char kVersionQuery[] = "version";

constexpr std::size_t kMaxContextDevices = 16;
constexpr std::size_t kDeviceNameSize = sizeof(zelsdk_handle{}.device_name);
static_assert(kDeviceNameSize == kDeviceNameRoom, "a cache file name holds the whole device name");

constexpr std::int64_t kSecondsShownBelow = 60;

bool name_is_valid(const char *name) {
    return name != nullptr && field_length(name, kMaxDatabaseName + 1) <= kMaxDatabaseName;
}

// Binds the requested device of the context (by "#index" or by name, else the first) and
// reads its name into device_name.
bool bind_device(zelsdk_handle &handle, char *message) {
    cl_device_id devices[kMaxContextDevices] = {};
    std::size_t devices_size = 0;
    if (clGetContextInfo(handle.context, CL_CONTEXT_DEVICES, sizeof devices, devices, &devices_size) != CL_SUCCESS) {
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
    if (clGetDeviceInfo(handle.device, CL_DEVICE_NAME, kDeviceNameSize, handle.device_name, nullptr) != CL_SUCCESS) {
        write_message(message, msg::kInvalidDeviceContext);
        return false;
    }
    if (trace::on()) {
        std::size_t index = 0;
        while (index < count && devices[index] != handle.device) ++index;
        trace::line("device: bound #%lu of the context's %lu, \"%.*s\"", static_cast<unsigned long>(index),
                    static_cast<unsigned long>(count), static_cast<int>(kDeviceNameSize), handle.device_name);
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
    handle.file = io::open(handle.install_path);
    if (handle.file == nullptr) {
        ZEL_TRACE("install database: %s cannot be opened: %s; looking in the current directory", handle.install_path,
                  trace::reason());
        std::sprintf(handle.install_path, kInstallFileFormat, name);
    } else {
        io::close(handle.file);
    }
    return true;
}

// Creates a cache directory where it is missing. A failure shows later, when the cache cannot be
// created, and in the trace at once.
void create_missing_directory(const char *path, bool (*create)(const char *path)) {
    if (platform::directory_exists(path)) return;
    if (create(path)) {
        ZEL_TRACE("cache directory: created %s", path);
    } else {
        ZEL_TRACE("cache directory: cannot create %s: %s", path, trace::reason());
    }
}

// Creates the cache directories where missing and forms the cache path inside the last one.
bool resolve_cache_path(zelsdk_handle &handle, const char *name, char *message) {
    char root[platform::kEnvironmentBufferSize];
    bool shared = true;
    if (!read_root(read_program_data_root, kProgramDataVariable, root, &shared, message)) return false;
    handle.cache_path = allocate_path(std::strlen(root) + sizeof kCacheDirectory, message);
    if (handle.cache_path == nullptr) return false;
    char *path = handle.cache_path;
    std::sprintf(path, kVendorDirectoryFormat, root);
    create_missing_directory(path, platform::create_owner_directory);
    std::sprintf(path, kCacheDirectoryFormat, root, kCacheDirectory);
    create_missing_directory(path, shared ? platform::create_shared_cache_directory : platform::create_directory);
    ZEL_TRACE("cache directory: %s (%s)", path, shared ? "machine-wide" : "this user's own");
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

// With `build`, also reads the install database's build fields as a build stores them: from an
// info block that ends early, what was read, the rest zero; from one that is absent or cannot be
// reached, zero.
bool read_install_version(zelsdk_handle &handle, InstallBuild *build, char *message) {
    handle.file = io::open(handle.install_path);
    if (handle.file == nullptr) {
        ZEL_TRACE("install database: %s missing (%s): version 0, a valid cache is used as it is", handle.install_path,
                  trace::reason());
        return true;
    }
    const std::size_t got = io::read(handle.file, &handle.header, sizeof handle.header);
    if (got < sizeof handle.header) {
        ZEL_TRACE("install database: %s: its header is cut short (%lu of 128 bytes)", handle.install_path,
                  static_cast<unsigned long>(got));
        io::close(handle.file);
        write_message(message, msg::kInvalidFile, handle.install_path);
        return false;
    }
    handle.install_version = handle.header.version;
    ZEL_TRACE("install database: %s, version %s", handle.install_path,
              trace::version_text(handle.install_version).text);
    if (build != nullptr) {
        build->known = true;
        zelsdk_info_block info{};
        if (handle.header.info_offset != 0 && io::seek(handle.file, handle.header.info_offset)) {
            io::read(handle.file, &info, sizeof info);
        }
        build->build_time = info.build_time;
        std::memcpy(build->build_text1, info.build_text1, sizeof build->build_text1);
        std::memcpy(build->build_text2, info.build_text2, sizeof build->build_text2);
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

// The wait is the age test's: what is left of 900 seconds since the cache last changed; a cache
// that is missing, or changed long ago (its builder has only just begun), gives all of them.
void report_wait(const zelsdk_handle &handle, char *message) {
    std::int64_t age = 0;
    write_wait_message(handle, recent_age(handle, &age) ? kRebuildAge - age : kRebuildAge, message);
}

std::size_t read_header(zelsdk_handle &handle) { return io::read(handle.file, &handle.header, sizeof handle.header); }

// Room for what the trace tells of one look at the cache.
constexpr std::size_t kFindingRoom = 256;

// Tells the trace what a look found: into `finding` when it is given (only while tracing).
void note(char *finding, const char *format, ...) ZEL_PRINTF_FORMAT(2, 3);
void note(char *finding, const char *format, ...) {
    if (finding == nullptr) return;
    const std::size_t used = std::strlen(finding);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(finding + used, kFindingRoom - used, format, arguments);
    va_end(arguments);
}

// With "$FRESH$": whether the valid cache still matches what it was built from, reading only its
// info block (the stream goes back behind the header) and the device's driver version. A cache
// without an info block records nothing to compare; one whose block does not read is not fresh.
bool still_fresh(zelsdk_handle &handle, const InstallBuild &build, char *finding) {
    if (handle.header.info_offset == 0) return true;
    zelsdk_info_block recorded{};
    const bool read = io::seek(handle.file, handle.header.info_offset) &&
                      io::read(handle.file, &recorded, sizeof recorded) == sizeof recorded;
    io::seek(handle.file, sizeof handle.header);
    if (!read) {
        note(finding, ", \"$FRESH$\": its info block does not read");
        return false;
    }
    char driver[sizeof recorded.driver_version];
    store_device_text(handle.device, CL_DRIVER_VERSION, driver, sizeof driver);
    if (std::memcmp(driver, recorded.driver_version, sizeof driver) != 0) {
        note(finding, ", \"$FRESH$\": built with driver '%.*s', the device has '%.*s'",
             static_cast<int>(field_length(recorded.driver_version, sizeof driver)), recorded.driver_version,
             static_cast<int>(field_length(driver, sizeof driver)), driver);
        return false;
    }
    if (!build.known) return true;
    const bool same = build.build_time == recorded.build_time &&
                      std::memcmp(build.build_text1, recorded.build_text1, sizeof build.build_text1) == 0 &&
                      std::memcmp(build.build_text2, recorded.build_text2, sizeof build.build_text2) == 0;
    if (!same) note(finding, ", \"$FRESH$\": the install database's build time or texts differ from the cache's");
    return same;
}

// The cache file as one look found it, to tell afterwards whether anyone has changed it since.
struct SeenCache {
    bool present;
    platform::FileIdentity identity;
};

bool unchanged_since(const SeenCache &seen, const char *path) {
    platform::FileIdentity now{};
    const bool present = platform::identify_file(path, &now);
    return present == seen.present && (!present || platform::same_file(seen.identity, now));
}

// Opens the cache and tells what it is. A valid cache is left open with its header in the
// handle and the stream right behind it; anything else is closed. Something at the name that is
// not a regular file reads as a file without a valid header; a directory as no file at all.
// `finding`, given while tracing, receives what was found in words.
CacheState look_at_cache(zelsdk_handle &handle, const Options &options, const InstallBuild &install_build,
                         SeenCache *seen, bool *outdated, char *finding) {
    *outdated = false;
    handle.file = io::open_shared(handle.cache_path);
    if (handle.file == nullptr) {
        if (finding != nullptr) std::snprintf(finding, kFindingRoom, "cannot be read (%s)", trace::reason());
        seen->present = platform::identify_file(handle.cache_path, &seen->identity);
        return platform::file_kind(handle.cache_path) == platform::FileKind::other ? CacheState::unusable
                                                                                   : CacheState::missing;
    }
    seen->present = platform::identify_stream(handle.file, &seen->identity);
    const std::size_t got = read_header(handle);
    if (!header_is_valid(handle.header, got)) {
        const bool placeholder = handle.header.magic == kDatabaseMagic && handle.header.entry_count == 0;
        note(finding, got < sizeof handle.header ? "its header is cut short"
                      : placeholder              ? "unfinished, a placeholder"
                                                 : "not a valid database header");
        io::close(handle.file);
        return CacheState::unusable;
    }
    note(finding, "valid, version %s", trace::version_text(handle.header.version).text);
    *outdated = static_cast<std::int32_t>(handle.header.version) < static_cast<std::int32_t>(handle.install_version);
    if (*outdated) note(finding, ", older than the install database");
    *outdated = *outdated || (options.fresh && !still_fresh(handle, install_build, finding));
    return CacheState::valid;
}

// What the trace last told of one open's looks and decisions, so that a wait, which looks again
// and again, tells each thing once.
struct Told {
    char finding[kFindingRoom] = {};
    const char *reasons[8] = {};  // of the decisions told, which keep to a few while a wait loops
    int lock = -1;                // the last lock attempt told
    std::int64_t waited_ms = 0;
};

const char *step_name(Step step) {
    switch (step) {
        case Step::use: return "use it";
        case Step::build: return "build";
        case Step::take_lock: return "take the builder lock";
        case Step::pause: return "pause and look again";
        case Step::look_again: return "look again";
        case Step::report_wait: break;
    }
    return "report the wait";
}

void trace_look(Told &told, const zelsdk_handle &handle, const CacheLook &look, const char *finding, std::int64_t age) {
    if (std::strcmp(told.finding, finding) == 0) return;
    std::snprintf(told.finding, sizeof told.finding, "%s", finding);
    if (look.state == CacheState::missing) {
        trace::line("cache: %s %s", handle.cache_path, finding);
    } else if (look.young) {
        trace::line("cache: %s %s, changed %ld s ago%s", handle.cache_path, finding, static_cast<long>(age),
                    look.resync ? ", \"$RESYNC$\" asks to rebuild it" : "");
    } else {
        trace::line("cache: %s %s, no change in the last 900 s%s", handle.cache_path, finding,
                    look.resync ? ", \"$RESYNC$\" asks to rebuild it" : "");
    }
}

void trace_decision(Told &told, const zelsdk_handle &handle, const CacheLook &look, const Decision &decision) {
    std::size_t slot = 0;
    while (slot < std::size(told.reasons) && told.reasons[slot] != nullptr && told.reasons[slot] != decision.reason) {
        ++slot;
    }
    if (slot < std::size(told.reasons)) {
        if (told.reasons[slot] == decision.reason) return;
        told.reasons[slot] = decision.reason;
    }
    if (look.waited_ms != told.waited_ms && decision.step != Step::pause) {
        told.waited_ms = look.waited_ms;
        trace::line("waited %ld ms for the builder lock's holder", static_cast<long>(look.waited_ms));
    }
    trace::line("decision: %s (%s)", step_name(decision.step), decision.reason);
    // An open without "$WAIT$" cannot tell a build at work from a failed or killed one; the
    // trace looks at the lock to tell which.
    if (decision.step == Step::report_wait && look.lock == LockState::untried && look.state != CacheState::valid) {
        trace::line(builder_at_work(handle.cache_path)
                            ? "builder lock: held by a live process: a build is at work"
                            : "builder lock: no live process holds it: the build that left this file failed or was "
                              "killed; \"$WAIT$\" would rebuild it at once");
    }
}

void trace_lock(Told &told, const zelsdk_handle &handle, platform::LockAttempt attempt) {
    if (told.lock == static_cast<int>(attempt)) return;
    told.lock = static_cast<int>(attempt);
    char path[kSidePathSize];
    if (!builder_lock_path(handle.cache_path, path, sizeof path)) path[0] = '\0';
    switch (attempt) {
        case platform::LockAttempt::acquired: trace::line("builder lock: %s taken", path); break;
        case platform::LockAttempt::held_elsewhere:
            trace::line("builder lock: %s held by another process", path);
            break;
        case platform::LockAttempt::unavailable:
            trace::line("builder lock: %s unavailable: %s", path, trace::reason());
            break;
    }
}

// Builds the cache and reads the new file's header. The header of a cache built where none was
// is taken as any open takes what it finds: one that does not read is put to the age test (and
// rebuilt once more when that finds it old); a rebuilt cache's must read.
bool build_and_read_header(zelsdk_handle &handle, CacheState found, char *message, zelsdk_params *params) {
    if (build_device_cache(&handle, message, params) == nullptr) return false;
    if (header_is_valid(handle.header, read_header(handle))) return true;
    if (found == CacheState::missing) {
        std::int64_t age = 0;
        if (recent_age(handle, &age)) {
            io::close(handle.file);
            report_wait(handle, message);
            return false;
        }
        io::close(handle.file);
        if (build_device_cache(&handle, message, params) == nullptr) return false;
        if (header_is_valid(handle.header, read_header(handle))) return true;
    }
    write_message(message, msg::kInvalidFile, handle.cache_path);
    return false;
}

// Pauses between looks: short at first, so that a build that ends soon is seen soon, then at
// most a quarter of a second.
constexpr std::uint32_t kFirstPauseMs = 10;
constexpr std::uint32_t kLongestPauseMs = 250;

// Opens the device cache, building or rebuilding it when it is missing, out of date or invalid,
// and leaves its valid header in the handle with the stream right behind it.
bool open_cache(zelsdk_handle &handle, const Options &options, const InstallBuild &install_build, BuilderLock &lock,
                char *message, zelsdk_params *params) {
    CacheLook look{};
    look.resync = options.resync;
    look.wait = options.wait;
    look.lock = lock.held() ? LockState::ours : LockState::untried;
    std::uint32_t pause_ms = kFirstPauseMs;
    bool waited_for_holder = false;
    Told told{};
    for (;;) {
        SeenCache seen{};
        char finding[kFindingRoom] = "";
        char *const noted = trace::on() ? finding : nullptr;
        look.state = look_at_cache(handle, options, install_build, &seen, &look.outdated, noted);
        std::int64_t age = 0;
        look.young = look.state != CacheState::missing && recent_age(handle, &age);
        if (noted != nullptr) trace_look(told, handle, look, finding, age);
        if (look.young) look.unseen_ms = 0;
        look.changed = false;
        if (look.lock != LockState::ours) look.lock = LockState::untried;
        for (;;) {
            const Decision decision = decide(look);
            if (noted != nullptr) trace_decision(told, handle, look, decision);
            if (decision.step == Step::take_lock) {
                const platform::LockAttempt attempt = lock.take(handle.cache_path);
                if (noted != nullptr) trace_lock(told, handle, attempt);
                switch (attempt) {
                    case platform::LockAttempt::acquired:
                        // Whoever got the lock after waiting for a holder looks again: the holder
                        // may just have finished a build, which also does a "$RESYNC$".
                        look.lock = LockState::ours;
                        look.changed = waited_for_holder || !unchanged_since(seen, handle.cache_path);
                        break;
                    case platform::LockAttempt::held_elsewhere: look.lock = LockState::held_elsewhere; break;
                    case platform::LockAttempt::unavailable: look.lock = LockState::unavailable; break;
                }
                continue;
            }
            if (decision.step == Step::use) return true;
            io::close(handle.file);
            if (decision.step == Step::report_wait) {
                report_wait(handle, message);
                return false;
            }
            if (decision.step == Step::build) return build_and_read_header(handle, look.state, message, params);
            if (decision.step == Step::look_again) {
                // Someone else rebuilt the cache meanwhile: a "$RESYNC$" has been done.
                look.resync = false;
                waited_for_holder = false;
            } else {
                waited_for_holder = true;
                const std::int64_t paused_at = platform::monotonic_milliseconds();
                platform::sleep_milliseconds(pause_ms);
                const std::int64_t paused = platform::monotonic_milliseconds() - paused_at;
                look.waited_ms += paused;
                look.unseen_ms += paused;
                pause_ms = pause_ms * 2 < kLongestPauseMs ? pause_ms * 2 : kLongestPauseMs;
            }
            break;
        }
    }
}

// Closes a cache found damaged and deletes it, so that the next open rebuilds it; unless the
// name no longer holds the file that was checked (a builder has put its own in its place, which
// is left alone). Either way a new look may find a cache that can be used.
void discard_cache(zelsdk_handle &handle) {
    platform::FileIdentity checked{};
    platform::FileIdentity now{};
    const bool still_there = !platform::identify_stream(handle.file, &checked) ||
                             (platform::identify_file(handle.cache_path, &now) && platform::same_file(checked, now));
    io::close(handle.file);
    if (!still_there) {
        ZEL_TRACE("cache: %s left alone: another builder's file has taken its place", handle.cache_path);
    } else if (platform::delete_file(handle.cache_path)) {
        ZEL_TRACE("cache: %s deleted, the next open builds it", handle.cache_path);
    } else {
        ZEL_TRACE("cache: %s cannot be deleted: %s", handle.cache_path, trace::reason());
    }
}

// `damaged`: the cache's table or checksum was found wrong, and the file deleted or left to the
// builder that replaced it.
enum class Entries { ready, failed, damaged };

Entries read_entries(zelsdk_handle &handle, bool check, char *message) {
    const std::size_t table_bytes = static_cast<std::size_t>(handle.header.entry_count) * sizeof(zelsdk_entry);
    // The room behind the table serves the check's reads first, then retrieval's name index.
    const std::size_t room = std::max(check ? kBodyChunkSize : 0, name_index_bytes(handle.header.entry_count));
    handle.entries = allocate_entries(handle.header.entry_count, room);
    if (handle.entries == nullptr) {
        write_message(message, msg::kMemoryAllocationFailed);
        return Entries::failed;
    }
    if (io::read(handle.file, handle.entries, table_bytes) != table_bytes) {
        ZEL_TRACE("cache: %s: its entry table is cut short", handle.cache_path);
        write_message(message, msg::kInvalidFile, handle.cache_path);
        discard_cache(handle);
        return Entries::damaged;
    }
    if (!check) return Entries::ready;
    std::uint64_t body_bytes = 0;
    const std::uint32_t checksum = cache_checksum(handle.file, handle, &body_bytes);
    if (checksum != handle.header.checksum) {
        ZEL_TRACE("\"$CHECK$\": %s has a bad checksum: stored 0x%08X, computed 0x%08X over %lu bytes",
                  handle.cache_path, handle.header.checksum, checksum, static_cast<unsigned long>(body_bytes));
        write_message(message, msg::kInvalidChecksum, handle.cache_path);
        discard_cache(handle);
        return Entries::damaged;
    }
    ZEL_TRACE("\"$CHECK$\": the checksum 0x%08X matches", checksum);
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
    handle.build_jobs = options.jobs;
    if (!bind_device(handle, message)) return false;
    if (message != nullptr) message[0] = '\0';
    if (!resolve_install_path(handle, name, options, message)) return false;
    if (!resolve_cache_path(handle, name, message)) return false;
    InstallBuild install_build{};
    if (!read_install_version(handle, options.fresh ? &install_build : nullptr, message)) return false;
    // Held, once taken, until the open is done: a second round ("$WAIT$" after a damaged
    // cache) keeps it.
    BuilderLock lock;
    if (!open_cache(handle, options, install_build, lock, message, params)) return false;
    Entries entries = read_entries(handle, options.check, message);
    // With "$WAIT$", a damaged cache is rebuilt at once (or its builder waited for), once.
    if (entries == Entries::damaged && options.wait) {
        ZEL_TRACE("\"$WAIT$\": the damaged cache is rebuilt at once");
        io::release(handle.entries);
        if (message != nullptr) message[0] = '\0';
        if (!open_cache(handle, options, install_build, lock, message, params)) return false;
        entries = read_entries(handle, options.check, message);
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
        ZEL_TRACE("open: refused: no name, or one longer than 12 characters");
        return nullptr;
    }
    const trace::Scope scope(name);
    const trace::Stopwatch stopwatch;
    ZEL_TRACE("open: options \"%s\"", params != nullptr && params->options != nullptr ? params->options : "");
    zelsdk_handle *handle = allocate_handle(name);
    if (handle == nullptr) {
        write_message(message, msg::kMemoryAllocationFailed);
    } else if (!open_handle(*handle, name, context, params)) {
        release_handle(handle);
        handle = nullptr;
    }
    if (handle != nullptr) {
        ZEL_TRACE("open: done in %ld ms", static_cast<long>(stopwatch.milliseconds()));
    } else {
        ZEL_TRACE("open: failed after %ld ms: %s", static_cast<long>(stopwatch.milliseconds()),
                  message != nullptr ? message : "(the caller gave no message buffer)");
    }
    return handle;
}

}  // namespace zel
