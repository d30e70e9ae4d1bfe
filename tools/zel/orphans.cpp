// zel clean --orphans: removes the caches that no install database the operator names belongs to
// any more, and the caches of devices the runtime no longer lists.
#include "orphans.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "caches.h"
#include "db/builder_lock.h"
#include "help.h"
#include "locations.h"
#include "messages.h"
#include "platform/platform.h"
#include "results.h"
#include "status_all.h"
#include "terminal_text.h"

namespace zel::tool {

namespace {

constexpr const char kRemoved[] = "removed %s (%s)\n";
constexpr const char kWouldRemove[] = "would remove %s (%s)\n";
constexpr const char kNothing[] = "nothing to remove\n";
constexpr const char kNoInstall[] = "its install database is missing at every location named";
constexpr const char kNoDevice[] = "the runtime lists no such device of the maker";
constexpr const char kKeptBuilding[] = "kept: a live process is building it";
constexpr const char kKeptNoLock[] = "kept: its builder lock cannot be taken";
constexpr const char kCannotRemove[] = "cannot remove: %s";
constexpr const char kNotAPath[] = "'%s' is not an install database DIR/NAME.zel";

struct OrphansRequest {
    bool dry_run = false;
    std::vector<const char *> directories;  // each --dir
    std::vector<std::string> databases;     // names of the DIR/NAME.zel operands
    std::vector<std::string> install_directories;
};

int parse_orphans(Arguments &args, OrphansRequest &request) {
    bool orphans = false;
    const FlagOption flags[] = {{nullptr, "--orphans", &orphans}, {nullptr, "--dry-run", &request.dry_run}};
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(kCleanHelp, stdout);
            return kExitOk;
        }
        if (match_flags(args, flags)) continue;
        const char *directory = nullptr;
        const ValueOption options[] = {{nullptr, "--dir", &directory}};
        const OptionMatch matched = match_option(args, options);
        if (matched == OptionMatch::missing_value) return report_usage("clean", needs_value(args));
        if (matched == OptionMatch::taken) {
            request.directories.push_back(directory);
            continue;
        }
        if (at_option(args)) return report_usage("clean", unknown_option(args));
        if (args.next >= args.count) break;
        const std::string operand = args.values[args.next++];
        if (!names_a_file(operand)) return report_usage("clean", fill_in(kNotAPath, operand));
        std::string name;
        std::string install_directory;
        split_database_path(operand, name, install_directory);
        request.databases.push_back(name);
        request.install_directories.push_back(install_directory);
    }
    return -1;
}

// Whether an open would find the database's install database at one of the locations: the
// default one, each --dir, each install database given. NAME.zel in the current directory does
// not count: it is there only for opens from this directory.
bool installed_anywhere(const std::string &name, const OrphansRequest &request) {
    const auto found = [&name](const char *directory, const char *install_directory) {
        InstallLocation install;
        std::string problem;
        return locate_install(name, directory, install_directory, install, problem) && install.full_found;
    };
    if (found(nullptr, nullptr)) return true;
    for (const char *directory : request.directories) {
        if (found(directory, nullptr)) return true;
    }
    for (std::size_t i = 0; i < request.databases.size(); ++i) {
        if (request.databases[i] == name && found(nullptr, request.install_directories[i].c_str())) return true;
    }
    return false;
}

// Why the cache is an orphan, or null when it is not.
const char *orphaned_because(const DirectoryCache &cache, const std::string &cache_directory,
                             const OrphansRequest &request) {
    if (!installed_anywhere(cache.database, request)) return kNoInstall;
    // Only a runtime that shows the maker's devices at all tells which are gone.
    const std::vector<CacheBaseline::DeviceDriver> devices = maker_device_drivers(cache_directory, cache.database);
    if (devices.empty()) return nullptr;
    for (const CacheBaseline::DeviceDriver &device : devices) {
        if (device.cache_path == cache.file.path) return nullptr;
    }
    return kNoDevice;
}

// Removes one orphan under its builder lock; false when it had to stay.
bool remove_orphan(const DirectoryCache &cache, const char *why) {
    const std::string &path = cache.file.path;
    BuilderLock lock;
    const platform::LockAttempt attempt = lock.take(path.c_str());
    if (attempt != platform::LockAttempt::acquired) {
        report_failure(path, attempt == platform::LockAttempt::held_elsewhere ? kKeptBuilding : kKeptNoLock);
        return false;
    }
    if (!platform::delete_file(path.c_str())) {
        char reason[256];
        platform::take_failure_reason(reason, sizeof reason);
        report_failure(path, fill_in(kCannotRemove, reason));
        return false;
    }
    remove_build_result(path);
    std::printf(kRemoved, terminal_text(path).c_str(), why);
    return true;
}

}  // namespace

bool asks_for_orphans(const Arguments &args) {
    for (int i = args.next; i < args.count && std::strcmp(args.values[i], "--") != 0; ++i) {
        if (std::strcmp(args.values[i], "--orphans") == 0) return true;
    }
    return false;
}

int run_clean_orphans(Arguments &args) {
    OrphansRequest request;
    const int done = parse_orphans(args, request);
    if (done >= 0) return done;
    std::string cache_directory;
    std::string problem;
    if (!locate_cache_directory(cache_directory, problem)) return report_failure("clean --orphans", problem);

    bool any = false;
    bool all_done = true;
    for (const DirectoryCache &cache : all_caches(cache_directory)) {
        const char *why = orphaned_because(cache, cache_directory, request);
        if (why == nullptr) continue;
        any = true;
        if (!request.dry_run) {
            all_done = remove_orphan(cache, why) && all_done;
        } else if (builder_at_work(cache.file.path.c_str())) {
            report_failure(cache.file.path, kKeptBuilding);
        } else {
            std::printf(kWouldRemove, terminal_text(cache.file.path).c_str(), why);
        }
    }
    if (!any) std::fputs(kNothing, stdout);
    return all_done ? kExitOk : kExitFailed;
}

}  // namespace zel::tool
