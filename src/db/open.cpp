// Opening a database: options, device binding, the two paths, the choice between using,
// rebuilding and waiting for the device cache, and the optional verification and report.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/build.h"
#include "db/builder_lock.h"
#include "db/cache_look.h"
#include "db/cache_rules.h"
#include "db/database.h"
#include "db/device.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/open_trace.h"
#include "db/options.h"
#include "db/parallel_check.h"
#include "db/paths.h"
#include "db/pause_clock.h"
#include "db/report.h"
#include "db/text.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace zel {
namespace {

constexpr char kVersionQuery[] = "version";

bool name_is_valid(const char *name) {
    return name != nullptr && field_length(name, kMaxDatabaseName + 1) <= kMaxDatabaseName;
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

void report_wait(const zelsdk_handle &handle, char *message) {
    const WaitShown shown = wait_shown(remaining_wait(age_of_cache(handle)));
    write_message(message, msg::kUpgradeInProgress, handle.cache_path, shown.count,
                  shown.minutes ? msg::kMinutes : msg::kSeconds);
}

// Builds the cache and reads the new file's header; after_build says what the header found means.
bool build_and_read_header(zelsdk_handle &handle, CacheState found, char *message, zelsdk_params *params) {
    for (int builds = 1;; ++builds) {
        const BuildTarget target{handle.context,     handle.device,       handle.context_device_count,
                                 handle.device_name, handle.install_path, handle.cache_path,
                                 handle.build_jobs,  handle.adapt_jobs,   handle.reuse,
                                 handle.info};
        const BuiltCache built = build_device_cache(target, message, params);
        if (built.file == nullptr) return false;
        handle.file = built.file;
        handle.info = built.info;
        handle.cache_unnamed = built.unnamed;
        const bool valid = header_is_valid(handle.header, read_cache_header(handle));
        switch (after_build(found, valid, builds, !valid && is_young(age_of_cache(handle)))) {
            case AfterBuild::use: return true;
            case AfterBuild::build_again: io::close(handle.file); break;
            case AfterBuild::report_wait:
                io::close(handle.file);
                report_wait(handle, message);
                return false;
            case AfterBuild::invalid: write_message(message, msg::kInvalidFile, handle.cache_path); return false;
        }
    }
}

// Whether this user may create no file in the directory of the cache, where a build makes its own.
bool takes_no_new_file(const char *cache_path) {
    const char *slash = std::strrchr(cache_path, '/');
    if (slash == nullptr) return false;
    char directory[platform::kSidePathSize];
    const int length =
            std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - cache_path), cache_path);
    return length > 0 && static_cast<std::size_t>(length) < sizeof directory && !platform::may_create_in(directory);
}

// Pauses between looks: short at first, so that a build that ends soon is seen soon, then at
// most a quarter of a second.
constexpr std::uint32_t kFirstPauseMs = 10;
constexpr std::uint32_t kLongestPauseMs = 250;

// Opens the device cache, building or rebuilding it when it is missing, out of date or invalid,
// and leaves its valid header in the handle with the stream right behind it. `waited_ms`: what
// the open has paused so far, in this round and those before it; one budget for all.
bool open_cache(zelsdk_handle &handle, const Options &options, const InstallBuild &install_build, BuilderLock &lock,
                std::int64_t &waited_ms, char *message, zelsdk_params *params) {
    CacheLook look{};
    look.resync = options.resync;
    look.wait = options.wait;
    look.waited_ms = waited_ms;
    look.lock = lock.held() ? LockState::ours : LockState::untried;
    std::uint32_t pause_ms = kFirstPauseMs;
    bool waited_for_holder = false;
    Told told{};
    for (;;) {
        SeenCache seen{};
        char finding[kFindingRoom] = "";
        char *const noted = trace::on() ? finding : nullptr;
        look.state = look_at_cache(handle, options, install_build, &seen, &look.outdated, noted);
        // The age costs a look at the file's times: read when the decision needs it or the
        // trace tells it.
        const bool aged = look.state != CacheState::missing && (noted != nullptr || age_matters(look));
        const std::int64_t age = aged ? age_of_cache(handle) : -1;
        look.young = is_young(age);
        if (noted != nullptr) trace_look(told, handle, look, finding, age);
        if (shows_work(look)) look.unseen_ms = 0;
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
                    case platform::LockAttempt::unavailable:
                        look.lock = LockState::unavailable;
                        look.unwritable = takes_no_new_file(handle.cache_path);
                        break;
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
                // The last pause ends with the budget.
                const auto left = static_cast<std::uint32_t>(kLongestWaitMs - look.waited_ms);
                const std::int64_t paused_at = g_pause_clock.milliseconds();
                g_pause_clock.sleep(pause_ms < left ? pause_ms : left);
                const std::int64_t paused = g_pause_clock.milliseconds() - paused_at;
                look.waited_ms += paused;
                look.unseen_ms += paused;
                waited_ms = look.waited_ms;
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
    const bool checked_known = platform::identify_stream(handle.file, &checked);
    const bool still_there =
            may_delete_damaged(checked_known, checked_known && platform::identify_file(handle.cache_path, &now) &&
                                                      platform::same_file(checked, now));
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
    std::uint32_t checksum = 0;
    // A caller that allows a build threads has the check use them too.
    if (!parallel_cache_checksum(handle.file, handle.header, handle.entries, handle.build_jobs, &checksum,
                                 &body_bytes)) {
        checksum = cache_checksum(handle.file, handle.header, handle.entries, &body_bytes);
    }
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
    handle.reuse = !options.reuse ? ReuseMode::off : options.resync ? ReuseMode::record_only : ReuseMode::take;
    handle.adapt_jobs = options.adapt_jobs;
    if (!bind_device(handle, message)) return false;
    if (message != nullptr) message[0] = '\0';
    if (!resolve_install_path(handle, name, options, message)) return false;
    if (!resolve_cache_path(handle, name, message)) return false;
    InstallBuild install_build{};
    if (!read_install_version(handle, options.fresh ? &install_build : nullptr, message)) return false;
    // Held, once taken, until the open is done: a second round ("$WAIT$" after a damaged
    // cache) keeps it.
    BuilderLock lock;
    std::int64_t waited_ms = 0;
    if (!open_cache(handle, options, install_build, lock, waited_ms, message, params)) return false;
    Entries entries = read_entries(handle, options.check, message);
    // A damaged cache rebuilt at once, or its builder waited for.
    if (entries == Entries::damaged && rebuild_damaged(options.wait, 1)) {
        ZEL_TRACE("\"$WAIT$\": the damaged cache is rebuilt at once");
        io::release(handle.entries);
        if (message != nullptr) message[0] = '\0';
        if (!open_cache(handle, options, install_build, lock, waited_ms, message, params)) return false;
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
