// The record zel build leaves beside a cache's builder lock when its build failed and left the
// cache unfinished, "<cache directory>.locks/<cache file>.result": which file the failure left
// and the library's message, so that zel status can tell a failed build from one that was killed.
// The library itself never writes or reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zel::tool {

struct BuildResult {
    platform::FileIdentity cache;  // the unfinished file the failed build left at the cache's name
    std::int64_t time = 0;         // when it failed, seconds since 1970
    std::string message;           // the library's message
};

// Writes the record as the library writes a cache: a private file created exclusively and
// renamed into place, so nothing planted at its name is followed or truncated. False when it
// cannot be written (there is no lock directory, say): status then knows less, nothing more.
bool write_build_result(const std::string &cache_path, const BuildResult &result);

// Removes the record after a build that succeeded.
void remove_build_result(const std::string &cache_path);

// The cache paths of NAME in the cache directory (ending in "/") that have a record, in name
// order, whether or not the cache is still there.
std::vector<std::string> recorded_caches(const std::string &cache_directory, const std::string &name);

// The record of the failed build that left the file now at the cache's name; false when there is
// none, it cannot be read, the file there is another one (rebuilt, or replaced since), or its
// message is none that a build writes (is_build_message).
bool read_build_result(const std::string &cache_path, BuildResult &result);

// Whether `text` is one of the messages a failed build leaves, each field standing for any value
// of its kind: the library's (db/messages.h) or a compile worker's.
bool is_build_message(const std::string &text);

}  // namespace zel::tool
