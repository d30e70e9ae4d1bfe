// Where the library keeps a database's files on this machine: the install database an open
// would read and the device caches in the cache directory, found by the library's own rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::tool {

// Whether the library opens a database of this name (at most 12 characters); sets `problem`
// when it does not.
bool database_name_is_valid(const std::string &name, std::string &problem);

// Whether a NAME operand is an install database given by path, DIR/NAME.zel.
bool names_a_file(const std::string &operand);

// A DIR/NAME.zel operand: the database name, and its directory made absolute, the install
// directory itself that "$INSTALLDIR=" names.
void split_database_path(const std::string &operand, std::string &name, std::string &directory);

// The install database an open of NAME reads: the full path below the program-files root (in the
// "$DIR=" directory there), or in the "$INSTALLDIR=" directory, else NAME.zel in the current
// directory.
struct InstallLocation {
    std::string full_path;
    bool full_found = false;
    std::string bare_path;  // NAME.zel, looked for in the current directory
    bool bare_found = false;

    // The file an open reads: the full path when it opens, else the bare one.
    const std::string &used() const { return full_found ? full_path : bare_path; }
    bool found() const { return full_found || bare_found; }
};

// The install database's version word; false when it is missing or its header does not read
// whole.
bool read_install_version(const InstallLocation &location, std::uint32_t &version);

// `directory` is the "$DIR=" value, `install_directory` the "$INSTALLDIR=" one, each null when
// not given. Fails with the problem when the environment gives no program-files root, as an open
// does also with "$INSTALLDIR=".
bool locate_install(const std::string &name, const char *directory, const char *install_directory,
                    InstallLocation &location, std::string &problem);

// The cache directory, "<data root>/ZYVRA/ZEL/" (ending in "/"); fails with the problem when
// the environment gives no data root.
bool locate_cache_directory(std::string &directory, std::string &problem);

// The cache path of NAME for a device, as an open forms it.
std::string cache_path_for(const std::string &cache_directory, const std::string &name, const std::string &device_name);

// The device caches of NAME in the directory, by device (the device part of the file name), in
// name order. A database whose name is NAME, "_" and more shares the file name prefix: a cache
// whose info block names such a database is left out.
struct CacheFile {
    std::string device;
    std::string path;
};
std::vector<CacheFile> caches_of(const std::string &cache_directory, const std::string &name);

}  // namespace zel::tool
