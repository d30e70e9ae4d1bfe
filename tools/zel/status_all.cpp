// zel status --all: every device cache in the cache directory, whatever its database, with its
// size, its state and the install database an open of it would read, and the total.
#include "status_all.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "caches.h"
#include "database_file.h"
#include "locations.h"
#include "os.h"
#include "terminal_text.h"

namespace zel::tool {

namespace {

constexpr const char kCacheSuffix[] = ".zel";
constexpr const char kMissing[] = "missing";
constexpr const char kTotal[] = "total: %zu %s, %" PRIu64 " bytes\n";

// Whether an install database of this name is where an open would look.
bool installed(const std::string &name) {
    InstallLocation install;
    std::string problem;
    return locate_install(name, nullptr, nullptr, install, problem) && install.found();
}

std::string database_of(const std::string &file_name, const std::string &path) {
    DatabaseFile file;
    std::string ignored;
    if (open_database_file(path.c_str(), file, ignored) && file.has_info) {
        std::string recorded(file.info.database_name, strnlen(file.info.database_name, sizeof file.info.database_name));
        if (file_name.compare(0, recorded.size() + 1, recorded + "_") == 0) return recorded;
    }
    for (std::size_t end = file_name.rfind('_'); end != std::string::npos && end > 0;
         end = file_name.rfind('_', end - 1)) {
        std::string problem;
        std::string name = file_name.substr(0, end);
        if (database_name_is_valid(name, problem) && installed(name)) return name;
    }
    return file_name.substr(0, file_name.find('_'));
}

struct Row {
    std::string database, device, state, version, size, install;
};

}  // namespace

std::vector<DirectoryCache> all_caches(const std::string &cache_directory) {
    std::vector<std::string> names;
    std::vector<DirectoryCache> caches;
    os::list_directory(cache_directory.c_str(), names);
    std::sort(names.begin(), names.end());
    const std::size_t suffix = sizeof kCacheSuffix - 1;
    for (const std::string &file_name : names) {
        if (file_name.size() <= suffix || file_name.compare(file_name.size() - suffix, suffix, kCacheSuffix) != 0 ||
            file_name.find('_') == std::string::npos) {
            continue;
        }
        const std::string path = cache_directory + file_name;
        const std::string database = database_of(file_name, path);
        const std::string device =
                file_name.substr(database.size() + 1, file_name.size() - database.size() - 1 - suffix);
        caches.push_back({database, {device, path}});
    }
    return caches;
}

int show_all_caches(const std::string &cache_directory) {
    // The baseline of each database, read once.
    std::map<std::string, std::pair<CacheBaseline, std::string>> baselines;
    std::vector<Row> rows{{"database", "device", "state", "version", "size", "install database"}};
    std::uint64_t total = 0;
    for (const DirectoryCache &found : all_caches(cache_directory)) {
        const std::string &database = found.database;
        auto known = baselines.find(database);
        if (known == baselines.end()) {
            InstallLocation install;
            std::string problem;
            CacheBaseline baseline;
            std::string shown = kMissing;
            if (locate_install(database, nullptr, nullptr, install, problem)) {
                baseline.install_found = read_install_version(install, baseline.install_version);
                baseline.install_path = install.used();
                if (install.found()) shown = install.used();
            }
            baseline.drivers = maker_device_drivers(cache_directory, database);
            known = baselines.emplace(database, std::make_pair(baseline, shown)).first;
        }
        const CacheStatus cache = examine_cache(found.file, known->second.first, false);
        const bool orphaned = known->second.second == kMissing;
        rows.push_back({database, found.file.device,
                        std::string(state_name(cache.state)) + (orphaned ? ",orphaned" : ""),
                        cache.has_version ? version_text(cache.version) : "-", std::to_string(cache.size),
                        known->second.second});
        total += cache.size;
    }
    // Names found in the cache directory, escaped before they are aligned.
    for (Row &r : rows) {
        r.database = terminal_text(r.database);
        r.device = terminal_text(r.device);
        r.install = terminal_text(r.install);
    }
    std::size_t widths[5] = {};
    for (const Row &r : rows) {
        const std::string *cells[] = {&r.database, &r.device, &r.state, &r.version, &r.size};
        for (std::size_t i = 0; i < 5; ++i) widths[i] = std::max(widths[i], cells[i]->size());
    }
    for (const Row &r : rows) {
        std::printf("%-*s  %-*s  %-*s  %-*s  %*s  %s\n", static_cast<int>(widths[0]), r.database.c_str(),
                    static_cast<int>(widths[1]), r.device.c_str(), static_cast<int>(widths[2]), r.state.c_str(),
                    static_cast<int>(widths[3]), r.version.c_str(), static_cast<int>(widths[4]), r.size.c_str(),
                    r.install.c_str());
    }
    const std::size_t count = rows.size() - 1;
    std::printf(kTotal, count, count == 1 ? "cache" : "caches", total);
    return kExitOk;
}

}  // namespace zel::tool
