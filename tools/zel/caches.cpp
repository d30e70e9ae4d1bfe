// Examining device caches: header, version, builder lock, age, driver and, when asked, checksum.
#include "caches.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "database_file.h"
#include "db/build_rules.h"
#include "db/builder_lock.h"
#include "db/format.h"
#include "os.h"
#include "platform/platform.h"
#include "results.h"
#include "runtime.h"

namespace zel::tool {

namespace {

constexpr const char kNeedsValue[] = "option '%s' needs a value";
constexpr const char kNoName[] = "no NAME given";
constexpr const char kOneName[] = "takes one NAME";

constexpr value_option kSelectionOptions[] = {{nullptr, "--device"}, {nullptr, "--dir"}};

}  // namespace

int parse_cache_command(arguments &args, const char *command, const char *help,
                        std::initializer_list<command_flag> flags, cache_selection &selection) {
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(help, stdout);
            return kExitOk;
        }
        bool flag_given = false;
        for (const command_flag &flag : flags) {
            if (!match_flag(args, nullptr, flag.long_name)) continue;
            *flag.given = true;
            flag_given = true;
            break;
        }
        if (flag_given) continue;
        const char *option = args.values[args.next];
        const char *value = nullptr;
        const int matched = match_option(args, kSelectionOptions, &value);
        if (matched == kMissingValue) return report_usage(command, fill_in(kNeedsValue, option));
        if (matched == 0) selection.device = value;
        if (matched == 1) selection.directory = value;
        if (matched != kNoOption) continue;
        if (at_option(args)) return report_usage(command, unknown_option(args));
        if (args.next >= args.count) break;
        if (selection.name != nullptr) return report_usage(command, kOneName);
        selection.name = args.values[args.next++];
    }
    if (selection.name == nullptr) return report_usage(command, kNoName);
    std::string problem;
    if (!database_name_is_valid(selection.name, problem)) return report_usage(command, problem);
    return -1;
}

int locate_selection(const cache_selection &selection, const char *command, install_location &install,
                     std::string &cache_directory) {
    std::string problem;
    if (!locate_install(selection.name, selection.directory, nullptr, install, problem) ||
        !locate_cache_directory(cache_directory, problem)) {
        return report_failure(std::string(command) + " " + selection.name, problem);
    }
    return -1;
}

namespace {

constexpr const char kCannotOpen[] = "cannot open: %s";
constexpr const char kOutdated[] = "the install database has version %s";
constexpr const char kOtherDriver[] = "built with driver '%s', the device now has '%s'";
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
constexpr const char kCannotRebuild[] = "this user cannot rebuild it: %s; ask an administrator to run zel build";

// The age as an open's age test takes it: -1 when it gives no sign of a recent change (the time
// cannot be read, or lies more than 900 seconds ahead, from a clock gone wrong); a time less far
// ahead counts as just changed.
std::int64_t age_of(const std::string &path) {
    std::int64_t modified = 0;
    if (!platform::modification_time(path.c_str(), &modified)) return -1;
    const std::int64_t age = platform::current_time() - modified;
    if (age < -kRebuildAge) return -1;
    return age < 0 ? 0 : age;
}

// The wait an open reports, in its own units: seconds below a minute, else whole minutes.
std::string wait_text(std::int64_t remaining) {
    return remaining < 60 ? std::to_string(remaining) + " s" : std::to_string(remaining / 60) + " min";
}

// What an unfinished cache that no one builds means for the next opens, and for this user.
std::string unfinished_consequence(std::int64_t age, const std::string &cannot_rebuild) {
    const bool young = age >= 0 && age < kRebuildAge;
    if (cannot_rebuild.empty()) return young ? fill_in(kOpensWait, wait_text(kRebuildAge - age)) : kNextOpenRebuilds;
    const std::string refused = fill_in(kCannotRebuild, cannot_rebuild);
    return young ? fill_in(kOpensWaitRefused, wait_text(kRebuildAge - age)) + "; " + refused : refused;
}

// Abandoned, or failed where the build's result record tells of it.
void judge_unfinished(cache_status &status, const cache_baseline &baseline) {
    build_result result;
    if (read_build_result(status.file.path, result)) {
        status.state = cache_state::failed;
        const std::int64_t since = os::current_time() - result.time;
        status.detail = fill_in(kFailed, age_text(since < 0 ? 0 : since), result.message);
    } else {
        status.state = cache_state::abandoned;
        status.detail = status.age < 0 ? kAbandonedTimeless : fill_in(kAbandoned, age_text(status.age));
    }
    status.detail += ": " + unfinished_consequence(status.age, baseline.cannot_rebuild);
}

// A cache that an open would rebuild, in a directory where this user cannot.
void tell_refused_rebuild(cache_status &status, const cache_baseline &baseline) {
    if (!baseline.cannot_rebuild.empty()) status.detail += "; " + fill_in(kCannotRebuild, baseline.cannot_rebuild);
}

// An invalid header that a build leaves while it works: no whole header yet, or the
// placeholder with entry count 0.
bool unfinished_header(const zelsdk_header &header, std::size_t bytes_read) {
    return bytes_read < sizeof header || (header.magic == kDatabaseMagic && header.entry_count == 0);
}

void judge_valid(cache_status &status, const cache_baseline &baseline) {
    if (baseline.install_found &&
        static_cast<std::int32_t>(status.version) < static_cast<std::int32_t>(baseline.install_version)) {
        status.state = cache_state::outdated;
        status.detail = fill_in(kOutdated, version_text(baseline.install_version));
        tell_refused_rebuild(status, baseline);
        return;
    }
    database_file file;
    std::string problem;
    if (!open_database_file(status.file.path.c_str(), file, problem, true) ||
        (baseline.check && !verify_database_file(file, problem))) {
        status.state = cache_state::damaged;
        status.detail = problem;
        tell_refused_rebuild(status, baseline);
        return;
    }
    for (const cache_baseline::device_driver &device : baseline.drivers) {
        if (device.cache_path != status.file.path || !file.has_info) continue;
        const std::string recorded(file.info.driver_version,
                                   strnlen(file.info.driver_version, sizeof file.info.driver_version));
        if (recorded != device.driver) {
            status.state = cache_state::other_driver;
            status.detail = fill_in(kOtherDriver, recorded, device.driver);
            tell_refused_rebuild(status, baseline);
            return;
        }
    }
    status.state = cache_state::current;
}

}  // namespace

const char *state_name(cache_state state) {
    switch (state) {
        case cache_state::current: return "current";
        case cache_state::outdated: return "outdated";
        case cache_state::other_driver: return "other-driver";
        case cache_state::building: return "building";
        case cache_state::abandoned: return "abandoned";
        case cache_state::failed: return "failed";
        case cache_state::damaged: break;
    }
    return "damaged";
}

std::string age_text(std::int64_t seconds) {
    if (seconds < 60) return std::to_string(seconds) + " s";
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 86400) return std::to_string(seconds / 3600) + " h";
    return std::to_string(seconds / 86400) + " d";
}

cache_status examine_cache(const cache_file &file, const cache_baseline &baseline, bool lock_held) {
    cache_status status;
    status.file = file;
    status.age = age_of(file.path);
    stream_ptr stream;
    if (!open_for_reading(file.path.c_str(), stream, status.detail, true)) return status;
    const std::int64_t size = os::file_size(stream.get());
    status.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    zelsdk_header header{};
    const std::size_t got = os::seek(stream.get(), 0) ? std::fread(&header, 1, sizeof header, stream.get()) : 0;
    stream.reset();
    status.has_version = got == sizeof header;
    status.version = header.version;
    if (header_is_valid(header, got)) {
        judge_valid(status, baseline);
    } else if (!lock_held && builder_at_work(file.path.c_str())) {
        status.state = cache_state::building;
        status.detail = kBuilding;
    } else if (unfinished_header(header, got)) {
        judge_unfinished(status, baseline);
    } else {
        database_file damaged;
        open_database_file(file.path.c_str(), damaged, status.detail, true);
        tell_refused_rebuild(status, baseline);
    }
    return status;
}

std::vector<cache_baseline::device_driver> maker_device_drivers(const std::string &cache_directory,
                                                                const std::string &name) {
    std::vector<cache_baseline::device_driver> drivers;
    const runtime *cl = load_runtime();
    if (cl == nullptr) return drivers;
    for (const runtime_device &found : all_devices(*cl)) {
        if (device_text(*cl, found.device, CL_DEVICE_VENDOR).find(kMakerVendorText) == std::string::npos) continue;
        const std::string device_name = device_text(*cl, found.device, CL_DEVICE_NAME);
        std::string driver = device_text(*cl, found.device, CL_DRIVER_VERSION);
        if (driver.size() > sizeof zelsdk_info_block{}.driver_version)
            driver.resize(sizeof zelsdk_info_block{}.driver_version);
        drivers.push_back({cache_path_for(cache_directory, name, device_name), driver});
    }
    return drivers;
}

}  // namespace zel::tool
