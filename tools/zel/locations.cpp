// The install database and the device caches of a database, found as an open finds them.
#include "locations.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "database_file.h"
#include "db/database.h"
#include "db/paths.h"
#include "messages.h"
#include "os.h"
#include "platform/platform.h"

namespace zel::tool {

namespace {

constexpr const char kNoRoot[] = "the environment names no %s root (%s, %s)";
constexpr const char kCacheSuffix[] = ".zel";

bool opens(const std::string &path) {
    StreamPtr stream(platform::open_for_reading(path.c_str()));
    return stream != nullptr;
}

OptionValue option_value(const char *value) { return {value, value != nullptr ? std::strlen(value) : 0}; }

std::string no_root(const char *which, const char *override_name, const char *default_name) {
    char text[160];
    std::snprintf(text, sizeof text, kNoRoot, which, override_name, default_name);
    return text;
}

// Whether the cache belongs to a database whose longer name begins with NAME and "_", as its
// info block tells (an unfinished cache, which has none yet, is taken to be NAME's).
bool belongs_to_longer_name(const std::string &file_name, const std::string &path, const std::string &name) {
    DatabaseFile file;
    std::string ignored;
    if (!open_database_file(path.c_str(), file, ignored) || !file.has_info ||
        kind_of(file) != DatabaseKind::device_cache) {
        return false;
    }
    const std::string recorded(file.info.database_name,
                               strnlen(file.info.database_name, sizeof file.info.database_name));
    return recorded.size() > name.size() && file_name.compare(0, recorded.size() + 1, recorded + "_") == 0;
}

}  // namespace

bool database_name_is_valid(const std::string &name, std::string &problem) {
    if (name.size() <= kMaxDatabaseName) return true;
    problem = fill_in(kNameTooLong, name, std::to_string(kMaxDatabaseName));
    return false;
}

bool names_a_file(const std::string &operand) {
    return operand.size() > 4 && operand.compare(operand.size() - 4, 4, ".zel") == 0;
}

void split_database_path(const std::string &operand, std::string &name, std::string &directory) {
    const std::size_t slash = operand.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? operand : operand.substr(slash + 1);
    name = file.substr(0, file.size() - 4);
    directory = slash == std::string::npos ? std::string() : operand.substr(0, slash + 1);
    if (!platform::is_absolute_path(directory.c_str(), directory.size())) {
        directory = os::current_directory() + "/" + directory;
    }
}

bool locate_install(const std::string &name, const char *directory, const char *install_directory,
                    InstallLocation &location, std::string &problem) {
    char root[platform::kEnvironmentBufferSize];
    bool shared = true;
    if (!read_program_files_root(root, &shared)) {
        problem = no_root("program-files", kProgramFilesOverride, kProgramFilesVariable);
        return false;
    }
    const InstallDirectory chosen =
            install_directory_for(name.c_str(), option_value(directory), option_value(install_directory));
    std::vector<char> path(install_directory_length(root, chosen) + kFileNameRoom);
    form_install_path(path.data(), root, chosen, name.c_str());
    location.full_path = path.data();
    location.full_found = opens(location.full_path);
    std::snprintf(path.data(), path.size(), kInstallFileFormat, name.c_str());
    location.bare_path = path.data();
    location.bare_found = !location.full_found && opens(location.bare_path);
    return true;
}

bool read_install_version(const InstallLocation &location, std::uint32_t &version) {
    if (!location.found()) return false;
    StreamPtr stream(platform::open_for_reading(location.used().c_str()));
    zelsdk_header header{};
    if (!stream || std::fread(&header, 1, sizeof header, stream.get()) != sizeof header) return false;
    version = header.version;
    return true;
}

bool locate_cache_directory(std::string &directory, std::string &problem) {
    char root[platform::kEnvironmentBufferSize];
    bool shared = true;
    if (!read_program_data_root(root, &shared)) {
        problem = no_root("data", kProgramDataOverride, kProgramDataVariable);
        return false;
    }
    std::vector<char> path(std::strlen(root) + sizeof kCacheDirectory + kFileNameRoom);
    std::snprintf(path.data(), path.size(), kCacheDirectoryFormat, root, kCacheDirectory);
    finish_directory(path.data());
    directory = path.data();
    return true;
}

std::string cache_path_for(const std::string &cache_directory, const std::string &name,
                           const std::string &device_name) {
    std::vector<char> path(cache_directory.size() + kFileNameRoom);
    std::memcpy(path.data(), cache_directory.c_str(), cache_directory.size() + 1);
    char device[kDeviceNameRoom] = {};
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the file name takes at most the field's bytes.
    std::memcpy(device, device_name.data(), std::min(device_name.size(), sizeof device));
    append_cache_file_name(path.data(), name.c_str(), device);
    return path.data();
}

std::vector<CacheFile> caches_of(const std::string &cache_directory, const std::string &name) {
    std::vector<std::string> names;
    std::vector<CacheFile> caches;
    if (!os::list_directory(cache_directory.c_str(), names)) return caches;
    std::sort(names.begin(), names.end());
    const std::string prefix = name + "_";
    const std::size_t suffix = sizeof kCacheSuffix - 1;
    for (const std::string &file : names) {
        if (file.size() <= prefix.size() + suffix || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - suffix, suffix, kCacheSuffix) != 0) {
            continue;
        }
        CacheFile cache{file.substr(prefix.size(), file.size() - prefix.size() - suffix), cache_directory + file};
        if (!belongs_to_longer_name(file, cache.path, name)) caches.push_back(std::move(cache));
    }
    return caches;
}

}  // namespace zel::tool
