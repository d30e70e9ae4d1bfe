// zel status --all: every device cache of the cache directory.
#pragma once

#include <string>
#include <vector>

#include "locations.h"

namespace zel::tool {

// A device cache of the directory with the database it belongs to.
struct DirectoryCache {
    std::string database;
    CacheFile file;
};

// Every device cache in the directory (ending in "/"), in name order. The database is the one
// its info block names; for a file without one (an unfinished cache), the longest part of its
// name before a "_" that names an installed database, else the part before the first "_".
std::vector<DirectoryCache> all_caches(const std::string &cache_directory);

// Lists every cache in the directory (ending in "/") with its database, device, state, version,
// size and install database, then the total; returns the exit code.
int show_all_caches(const std::string &cache_directory);

}  // namespace zel::tool
