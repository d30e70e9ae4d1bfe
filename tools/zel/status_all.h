// zel status --all: every device cache of the cache directory.
#pragma once

#include <string>

namespace zel::tool {

// Lists every cache in the directory (ending in "/") with its database, device, state, version,
// size and install database, then the total; returns the exit code.
int show_all_caches(const std::string &cache_directory);

}  // namespace zel::tool
