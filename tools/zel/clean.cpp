// zel clean: removes a database's device caches of the kinds asked for, each under its builder
// lock, so that no cache a live process is building is ever taken from under it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "caches.h"
#include "commands.h"
#include "db/builder_lock.h"
#include "db/paths.h"
#include "help.h"
#include "key_records.h"
#include "locations.h"
#include "messages.h"
#include "orphans.h"
#include "platform/platform.h"
#include "terminal_text.h"
#include "results.h"
#include "remedies.h"

namespace zel::tool {

namespace {

constexpr const char kRemoved[] = "removed %s (%s)\n";
constexpr const char kNothing[] = "nothing to remove\n";
constexpr const char kKeptBuilding[] = "kept: a live process is building it";
constexpr const char kKeptYoung[] =
        "kept: its builder lock cannot be taken and it changed %s ago, a build may be at work";
constexpr const char kCannotRemove[] = "cannot remove: %s";
constexpr const char kKeptDirectory[] = "kept: a directory, not a cache; remove it by hand";
constexpr const char kRemovedRecord[] = "removed the failed build's record of %s (%s)\n";
constexpr const char kRecordOfGone[] = "the cache is gone";
constexpr const char kRecordOfCurrent[] = "the cache was rebuilt since";

struct CleanRequest : CacheSelection {
    bool unfinished = false;
    bool outdated = false;
    bool all = false;

    bool selects(CacheCondition state) const {
        switch (state) {
            case CacheCondition::current: return all;
            case CacheCondition::outdated:
            case CacheCondition::other_driver:
            case CacheCondition::stale: return all || outdated;
            case CacheCondition::building:
            case CacheCondition::abandoned:
            case CacheCondition::failed:
            case CacheCondition::damaged: break;
        }
        return all || unfinished;
    }
};

int parse_clean(Arguments &args, CleanRequest &request) {
    const int done = parse_cache_command(args, "clean", kCleanHelp,
                                         {{nullptr, "--unfinished", &request.unfinished},
                                          {nullptr, "--outdated", &request.outdated},
                                          {nullptr, "--all", &request.all}},
                                         request);
    if (done != -1) return done;
    if (!request.unfinished && !request.outdated && !request.all) return report_usage("clean", kNoSelection);
    return -1;
}

// Whether a cache may go although its builder lock could not be had at all: an open that cannot
// have the lock either builds without it, so only the age rule tells a build at work.
bool may_go_without_lock(const CacheStatus &cache, std::string &problem) {
    const bool unfinished = cache.state == CacheCondition::abandoned || cache.state == CacheCondition::failed ||
                            cache.state == CacheCondition::damaged;
    if (!unfinished || !is_young(cache.age)) return true;
    problem = fill_in(kKeptYoung, age_text(cache.age));
    return false;
}

bool remove_file(const std::string &path, std::string &problem) {
    if (std::remove(path.c_str()) == 0) return true;
    const std::string reason = std::strerror(errno);
    const std::string remedy = removal_remedy(reason);
    problem = fill_in(kCannotRemove, reason) + (remedy.empty() ? "" : "; " + remedy);
    return false;
}

// Removes one cache if it is still of a kind asked for once its builder lock is held; false
// when it had to stay.
bool clean_cache(const CleanRequest &request, const CacheFile &file, const CacheBaseline &baseline, bool &removed_any) {
    BuilderLock lock;
    const platform::LockAttempt attempt = lock.take(file.path.c_str());
    if (attempt == platform::LockAttempt::held_elsewhere) {
        report_failure(file.path, kKeptBuilding);
        return false;
    }
    // Looked at again under the lock: a build may have ended in between.
    const CacheStatus cache = examine_cache(file, baseline, attempt == platform::LockAttempt::acquired);
    if (!request.selects(cache.state)) return true;
    if (cache.directory) {
        report_failure(file.path, kKeptDirectory);
        return false;
    }
    std::string problem;
    if ((attempt == platform::LockAttempt::unavailable && !may_go_without_lock(cache, problem)) ||
        !remove_file(file.path, problem)) {
        report_failure(file.path, problem);
        return false;
    }
    std::printf(kRemoved, terminal_text(file.path).c_str(), state_name(cache.state));
    removed_any = true;
    // The record of a failed build of it goes with it.
    remove_build_result(file.path);
    // What builders that died before they published their file left beside the cache.
    platform::remove_leftovers(file.path.c_str(), 0, [](const char *leftover) {
        std::printf(kRemoved, terminal_text(leftover).c_str(), "left by a build");
    });
    return true;
}

// The result records of failed builds whose cache is gone or was rebuilt since: what they told is
// over. Each goes under its cache's builder lock, so that no build writes one meanwhile. The lock
// files themselves stay (see the guide).
void clean_records(const CacheSelection &request, const std::string &cache_directory, const std::string &wanted,
                   bool &removed_any) {
    for (const std::string &cache_path : recorded_caches(cache_directory, request.name)) {
        if (request.device != nullptr && cache_path != wanted) continue;
        BuilderLock lock;
        if (lock.take(cache_path.c_str()) != platform::LockAttempt::acquired) continue;
        const bool gone = platform::file_kind(cache_path.c_str()) == platform::FileKind::missing;
        if (!gone && examine_cache({"", cache_path}, CacheBaseline{}, true).state != CacheCondition::current) continue;
        remove_build_result(cache_path);
        std::printf(kRemovedRecord, terminal_text(cache_path).c_str(), gone ? kRecordOfGone : kRecordOfCurrent);
        removed_any = true;
    }
}

}  // namespace

int run_clean(Arguments &args) {
    if (asks_for_orphans(args)) return run_clean_orphans(args);
    CleanRequest request;
    const int done = parse_clean(args, request);
    if (done >= 0) return done;

    InstallLocation install;
    std::string cache_directory;
    const int located = locate_selection(request, "clean", install, cache_directory);
    if (located >= 0) return located;
    CacheBaseline baseline;
    baseline.install_found = read_install_version(install, baseline.install_version);
    baseline.install_path = install.used();
    if (request.outdated || request.all) baseline.drivers = maker_device_drivers(cache_directory, request.name);

    const std::string wanted =
            request.device != nullptr ? cache_path_for(cache_directory, request.name, request.device) : std::string();
    bool removed_any = false;
    bool all_done = true;
    for (const CacheFile &file : caches_of(cache_directory, request.name)) {
        if (request.device != nullptr && file.path != wanted) continue;
        if (!request.selects(examine_cache(file, baseline, false).state)) continue;
        all_done = clean_cache(request, file, baseline, removed_any) && all_done;
    }
    clean_records(request, cache_directory, wanted, removed_any);
    // Key records whose cache is gone, whatever was asked: nothing can use them.
    all_done = remove_orphan_records(cache_directory, request.name,
                                     [&removed_any](const std::string &path) {
                                         std::printf(kRemoved, terminal_text(path).c_str(), "key record of no cache");
                                         removed_any = true;
                                     }) &&
               all_done;
    if (!removed_any && all_done) std::fputs(kNothing, stdout);
    return all_done ? kExitOk : kExitFailed;
}

}  // namespace zel::tool
