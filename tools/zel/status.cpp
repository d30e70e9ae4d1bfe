// zel status: where an open of a database would find its install database, and the state of
// each of its device caches on this machine.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "caches.h"
#include "commands.h"
#include "database_file.h"
#include "help.h"
#include "key_records.h"
#include "locations.h"
#include "messages.h"
#include "os.h"
#include "status_all.h"
#include "terminal_text.h"

namespace zel::tool {

namespace {

constexpr const char kNoCache[] = "no device cache";
constexpr const char kOrphaned[] = ",orphaned";
constexpr const char kInstallVersion[] = "%s (version %s)";
constexpr const char kInstallUnreadable[] = "%s (header cut short: an open fails on it)";
constexpr const char kInstallBare[] = "%s in the current directory, since %s is missing";
constexpr const char kInstallMissing[] = "missing: neither %s nor %s in the current directory";

struct StatusRequest : CacheSelection {
    bool check = false;
    bool json = false;
    bool all = false;
};

std::string json_string(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string shown_directory(const std::string &cache_directory) {
    return cache_directory.size() > 1 ? cache_directory.substr(0, cache_directory.size() - 1) : cache_directory;
}

struct StatusView {
    const StatusRequest &request;
    const InstallLocation &install;
    bool install_readable;
    std::uint32_t install_version;
    const std::string &cache_directory;
    const std::vector<CacheStatus> &caches;
};

std::string install_line(const StatusView &view) {
    const InstallLocation &install = view.install;
    if (!install.found()) return fill_in(kInstallMissing, install.full_path, install.bare_path);
    std::string where = install.used();
    if (!view.install_readable) return fill_in(kInstallUnreadable, where);
    where = fill_in(kInstallVersion, where, version_text(view.install_version));
    return install.full_found ? where : fill_in(kInstallBare, where, install.full_path);
}

void print_text(const StatusView &view) {
    std::printf("install database  %s\n", terminal_text(install_line(view)).c_str());
    std::printf("cache directory   %s\n", terminal_text(shown_directory(view.cache_directory)).c_str());
    if (view.caches.empty()) {
        std::printf("%s\n", kNoCache);
        return;
    }
    struct Row {
        std::string device, state, version, size, path;
    };
    std::vector<Row> rows{{"device", "state", "version", "size", "path"}};
    for (const CacheStatus &cache : view.caches) {
        // A valid cache is used without its install database; the mark tells what is left over.
        const std::string state = std::string(state_name(cache.state)) + (view.install.found() ? "" : kOrphaned);
        rows.push_back({cache.file.device, state, cache.has_version ? version_text(cache.version) : "-",
                        std::to_string(cache.size), cache.file.path});
    }
    // Names found in the cache directory, aligned as they are shown.
    for (Row &r : rows) {
        r.device = terminal_text(r.device);
        r.path = terminal_text(r.path);
    }
    std::size_t device = 0, state = 0, version = 0, size = 0;
    for (const Row &r : rows) {
        device = std::max(device, r.device.size());
        state = std::max(state, r.state.size());
        version = std::max(version, r.version.size());
        size = std::max(size, r.size.size());
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        std::printf("%-*s  %-*s  %-*s  %*s  %s\n", static_cast<int>(device), r.device.c_str(), static_cast<int>(state),
                    r.state.c_str(), static_cast<int>(version), r.version.c_str(), static_cast<int>(size),
                    r.size.c_str(), r.path.c_str());
        if (i > 0 && !view.caches[i - 1].detail.empty()) {
            std::printf("%*s  %s\n", static_cast<int>(device), "", terminal_text(view.caches[i - 1].detail).c_str());
        }
        // Only a cache built with "$REUSE$" has a key record to tell of.
        if (const char *record = i > 0 ? record_state_name(key_record_state(view.caches[i - 1].file.path)) : nullptr) {
            std::printf("%*s  key record: %s\n", static_cast<int>(device), "", record);
        }
    }
}

void print_json(const StatusView &view) {
    const InstallLocation &install = view.install;
    std::printf("{\"name\": %s,\n", json_string(view.request.name).c_str());
    std::printf(" \"install_database\": {\"path\": %s, \"found\": %s, \"version\": %s},\n",
                json_string(install.used()).c_str(), install.found() ? "true" : "false",
                install.found() && view.install_readable ? json_string(version_text(view.install_version)).c_str()
                                                         : "null");
    std::printf(" \"cache_directory\": %s,\n", json_string(shown_directory(view.cache_directory)).c_str());
    std::printf(" \"caches\": [");
    for (std::size_t i = 0; i < view.caches.size(); ++i) {
        const CacheStatus &cache = view.caches[i];
        std::printf("%s\n  {\"device\": %s, \"state\": %s, \"version\": %s, \"size\": %" PRIu64
                    ", \"path\": %s, \"detail\": %s",
                    i == 0 ? "" : ",", json_string(cache.file.device).c_str(),
                    json_string(state_name(cache.state)).c_str(),
                    cache.has_version ? json_string(version_text(cache.version)).c_str() : "null", cache.size,
                    json_string(cache.file.path).c_str(), json_string(cache.detail).c_str());
        const char *record = record_state_name(key_record_state(cache.file.path));
        if (record != nullptr) std::printf(", \"key_record\": %s", json_string(record).c_str());
        std::printf("}");
    }
    std::printf("%s]}\n", view.caches.empty() ? "" : "\n ");
}

}  // namespace

int run_status(Arguments &args) {
    StatusRequest request;
    request.name_optional = true;
    const int done = parse_cache_command(args, "status", kStatusHelp,
                                         {{nullptr, "--check", &request.check},
                                          {nullptr, "--json", &request.json},
                                          {nullptr, "--all", &request.all}},
                                         request);
    if (done >= 0) return done;
    if (request.all) {
        if (request.name != nullptr || request.device != nullptr || request.directory != nullptr || request.json ||
            request.check) {
            return report_usage("status", kAllAlone);
        }
        std::string cache_directory;
        std::string problem;
        if (!locate_cache_directory(cache_directory, problem)) return report_failure("status --all", problem);
        return show_all_caches(cache_directory);
    }
    if (request.name == nullptr) return report_usage("status", kNoName);

    InstallLocation install;
    std::string cache_directory;
    const int located = locate_selection(request, "status", install, cache_directory);
    if (located >= 0) return located;
    CacheBaseline baseline;
    baseline.check = request.check;
    std::uint32_t install_version = 0;
    const bool install_readable = read_install_version(install, install_version);
    baseline.install_found = install_readable;
    baseline.install_version = install_version;
    baseline.install_path = install.used();
    baseline.drivers = maker_device_drivers(cache_directory, request.name);
    std::string refused;
    if (!os::may_create_in(shown_directory(cache_directory).c_str(), refused)) baseline.cannot_rebuild = refused;

    std::vector<CacheStatus> caches;
    const std::string wanted =
            request.device != nullptr ? cache_path_for(cache_directory, request.name, request.device) : std::string();
    bool all_current = true;
    for (const CacheFile &file : caches_of(cache_directory, request.name)) {
        if (request.device != nullptr && file.path != wanted) continue;
        caches.push_back(examine_cache(file, baseline, false));
        all_current = all_current && caches.back().state == CacheCondition::current;
    }
    const StatusView view{request, install, install_readable, install_version, cache_directory, caches};
    if (request.json) {
        print_json(view);
    } else {
        print_text(view);
    }
    return all_current && !caches.empty() ? kExitOk : kExitFailed;
}

}  // namespace zel::tool
