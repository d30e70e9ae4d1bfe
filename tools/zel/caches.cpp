// Examining device caches: header, version, builder lock, age, driver and, when asked, checksum.
#include "caches.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "database_file.h"
#include "db/build_rules.h"
#include "db/builder_lock.h"
#include "db/cache_look.h"
#include "db/database.h"
#include "db/format.h"
#include "db/io.h"
#include "db/options.h"
#include "messages.h"
#include "os.h"
#include "platform/platform.h"
#include "remedies.h"
#include "results.h"
#include "runtime.h"

namespace zel::tool {

int parse_cache_command(Arguments &args, const char *command, const char *help, std::initializer_list<FlagOption> flags,
                        CacheSelection &selection) {
    const ValueOption options[] = {{nullptr, "--device", &selection.device}, {nullptr, "--dir", &selection.directory}};
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(help, stdout);
            return kExitOk;
        }
        if (match_flags(args, flags.begin(), flags.size())) continue;
        const OptionMatch matched = match_option(args, options);
        if (matched == OptionMatch::missing_value) return report_usage(command, needs_value(args));
        if (matched == OptionMatch::taken) continue;
        if (at_option(args)) return report_usage(command, unknown_option(args));
        if (args.next >= args.count) break;
        if (selection.name != nullptr) return report_usage(command, kOneName);
        selection.name = args.values[args.next++];
    }
    if (selection.name == nullptr) return selection.name_optional ? -1 : report_usage(command, kNoName);
    if (names_a_file(selection.name)) {
        if (selection.directory != nullptr) return report_usage(command, kPathAndDir);
        split_database_path(selection.name, selection.database, selection.install_directory);
        selection.name = selection.database.c_str();
    }
    std::string problem;
    if (!database_name_is_valid(selection.name, problem)) return report_usage(command, problem);
    return -1;
}

int locate_selection(const CacheSelection &selection, const char *command, InstallLocation &install,
                     std::string &cache_directory) {
    std::string problem;
    const char *install_directory = selection.install_directory.empty() ? nullptr : selection.install_directory.c_str();
    if (!locate_install(selection.name, selection.directory, install_directory, install, problem) ||
        !locate_cache_directory(cache_directory, problem)) {
        return report_failure(std::string(command) + " " + selection.name, problem);
    }
    return -1;
}

namespace {

constexpr const char kOutdated[] = "the install database has version %s";
constexpr const char kOtherDriver[] = "built with driver '%s', the device now has '%s'";
constexpr const char kDirectory[] =
        "a directory, not a cache: no build replaces it, so opens fail with \"unable to create\" until it is removed";
constexpr const char kStale[] =
        "built from other build fields than the install database's: \"$FRESH$\" opens rebuild it, other opens "
        "use it";
constexpr const char kBuilding[] = "a live process is building it";
constexpr const char kAbandoned[] = "unfinished, no live builder, changed %s ago";
constexpr const char kAbandonedTimeless[] = "unfinished, no live builder, its time tells of no recent change";
constexpr const char kFailed[] = "zel build failed on it %s ago (%s)";
// An open without "$WAIT$" cannot tell an unfinished file that no one builds from a build at
// work: the age rule makes it wait, whether or not anything is in progress.
constexpr const char kOpensWait[] =
        "opens without \"$WAIT$\" wait %s more, taking it for a build at work; \"$WAIT$\" rebuilds it at once";
constexpr const char kOpensWaitRefused[] = "opens wait %s more, taking it for a build at work";
constexpr const char kNextOpenRebuilds[] = "the next open rebuilds it";

// The age as an open's age rule takes it.
std::int64_t age_of(const std::string &path) {
    std::int64_t modified = 0;
    const bool known = platform::modification_time(path.c_str(), &modified);
    return cache_age(known, modified, known ? platform::current_time() : 0);
}

// The wait an open reports, in the tool's units.
std::string wait_text(std::int64_t age) {
    const WaitShown shown = wait_shown(remaining_wait(age));
    return std::to_string(shown.count) + (shown.minutes ? " min" : " s");
}

// What an unfinished cache that no one builds means for the next opens, and for this user.
std::string unfinished_consequence(std::int64_t age, const std::string &cannot_rebuild) {
    const bool young = is_young(age);
    if (cannot_rebuild.empty()) return young ? fill_in(kOpensWait, wait_text(age)) : kNextOpenRebuilds;
    const std::string refused = cannot_rebuild_text(cannot_rebuild);
    return young ? fill_in(kOpensWaitRefused, wait_text(age)) + "; " + refused : refused;
}

// Abandoned, or failed where the build's result record tells of it.
void judge_unfinished(CacheStatus &status, const CacheBaseline &baseline) {
    BuildResult result;
    if (read_build_result(status.file.path, result)) {
        status.state = CacheCondition::failed;
        const std::int64_t since = platform::current_time() - result.time;
        status.detail = fill_in(kFailed, age_text(since < 0 ? 0 : since), result.message);
    } else {
        status.state = CacheCondition::abandoned;
        status.detail = status.age < 0 ? kAbandonedTimeless : fill_in(kAbandoned, age_text(status.age));
    }
    status.detail += ": " + unfinished_consequence(status.age, baseline.cannot_rebuild);
}

// Whether an open with "$FRESH$" would use the valid cache as it is: the library's own look at it
// for the device, against the install database's build fields (when it has one).
bool fresh_for_open(const std::string &cache_path, const std::string &install_path, cl_device_id device) {
    std::string install = install_path;
    std::string cache = cache_path;
    zelsdk_handle handle{};
    handle.install_path = install.data();
    handle.cache_path = cache.data();
    handle.device = device;
    std::vector<char> message(install.size() + 256);
    InstallBuild build{};
    if (!read_install_version(handle, &build, message.data())) build = InstallBuild{};
    Options options{};
    options.fresh = true;
    SeenCache seen{};
    bool outdated = false;
    const CacheState state = look_at_cache(handle, options, build, &seen, &outdated, nullptr);
    if (handle.file != nullptr) io::close(handle.file);
    return state == CacheState::valid && !outdated;
}

// A cache that an open would rebuild, in a directory where this user cannot.
void tell_refused_rebuild(CacheStatus &status, const CacheBaseline &baseline) {
    if (!baseline.cannot_rebuild.empty()) status.detail += "; " + cannot_rebuild_text(baseline.cannot_rebuild);
}

void judge_valid(CacheStatus &status, const CacheBaseline &baseline) {
    if (baseline.install_found && is_outdated(status.version, baseline.install_version)) {
        status.state = CacheCondition::outdated;
        status.detail = fill_in(kOutdated, version_text(baseline.install_version));
        tell_refused_rebuild(status, baseline);
        return;
    }
    DatabaseFile file;
    std::string problem;
    if (!open_database_file(status.file.path.c_str(), file, problem, true) ||
        (baseline.check && !verify_database_file(file, problem))) {
        status.state = CacheCondition::damaged;
        status.detail = problem;
        tell_refused_rebuild(status, baseline);
        return;
    }
    for (const CacheBaseline::DeviceDriver &device : baseline.drivers) {
        if (device.cache_path != status.file.path || !file.has_info) continue;
        const std::string recorded(file.info.driver_version,
                                   strnlen(file.info.driver_version, sizeof file.info.driver_version));
        if (fresh_for_open(status.file.path, baseline.install_path, device.device)) break;
        if (recorded != device.driver) {
            status.state = CacheCondition::other_driver;
            status.detail = fill_in(kOtherDriver, recorded, device.driver);
        } else {
            status.state = CacheCondition::stale;
            status.detail = kStale;
        }
        tell_refused_rebuild(status, baseline);
        return;
    }
    status.state = CacheCondition::current;
}

}  // namespace

const char *state_name(CacheCondition state) {
    switch (state) {
        case CacheCondition::current: return "current";
        case CacheCondition::outdated: return "outdated";
        case CacheCondition::other_driver: return "other-driver";
        case CacheCondition::stale: return "stale";
        case CacheCondition::building: return "building";
        case CacheCondition::abandoned: return "abandoned";
        case CacheCondition::failed: return "failed";
        case CacheCondition::damaged: break;
    }
    return "damaged";
}

std::string age_text(std::int64_t seconds) {
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h";
    return std::to_string(seconds / 86400) + " d";
}

CacheStatus examine_cache(const CacheFile &file, const CacheBaseline &baseline, bool lock_held) {
    CacheStatus status;
    status.file = file;
    if (platform::file_kind(file.path.c_str()) == platform::FileKind::directory) {
        status.directory = true;
        status.detail = kDirectory;
        return status;
    }

    status.age = age_of(file.path);
    StreamPtr stream;
    if (!open_for_reading(file.path.c_str(), stream, status.detail, true)) return status;
    const std::int64_t size = os::file_size(stream.get());
    status.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    zelsdk_header header{};
    const std::size_t got = os::seek(stream.get(), 0) ? std::fread(&header, 1, sizeof header, stream.get()) : 0;
    stream.reset();
    status.has_version = got == sizeof header;
    status.version = header.version;
    const HeaderKind kind = header_kind(header, got);
    if (kind == HeaderKind::valid) {
        judge_valid(status, baseline);
    } else if (!lock_held && builder_at_work(file.path.c_str())) {
        status.state = CacheCondition::building;
        status.detail = kBuilding;
    } else if (is_unfinished(kind)) {
        judge_unfinished(status, baseline);
    } else {
        DatabaseFile damaged;
        open_database_file(file.path.c_str(), damaged, status.detail, true);
        tell_refused_rebuild(status, baseline);
    }
    return status;
}

std::vector<CacheBaseline::DeviceDriver> maker_device_drivers(const std::string &cache_directory,
                                                              const std::string &name) {
    std::vector<CacheBaseline::DeviceDriver> drivers;
    const Runtime *cl = load_runtime();
    if (cl == nullptr) return drivers;
    for (const RuntimeDevice &found : all_devices(*cl)) {
        if (device_text(*cl, found.device, CL_DEVICE_VENDOR).find(kMakerVendorText) == std::string::npos) continue;
        const std::string device_name = device_text(*cl, found.device, CL_DEVICE_NAME);
        std::string driver = device_text(*cl, found.device, CL_DRIVER_VERSION);
        if (driver.size() > sizeof zelsdk_info_block{}.driver_version)
            driver.resize(sizeof zelsdk_info_block{}.driver_version);
        drivers.push_back({cache_path_for(cache_directory, name, device_name), driver, found.device});
    }
    return drivers;
}

}  // namespace zel::tool
