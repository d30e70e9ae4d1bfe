// What an open sees of the install database and the device cache, apart from what it decides
// about them (cache_rules.h) and how it traces them (open_trace.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/cache_rules.h"
#include "db/database.h"
#include "db/options.h"
#include "platform/platform.h"

namespace zel {

// What the install database says a cache was built from, for "$FRESH$": its build fields.
struct InstallBuild {
    bool known;  // the install database opened
    std::int64_t build_time;
    char build_text1[sizeof zelsdk_info_block{}.build_text1];
    char build_text2[sizeof zelsdk_info_block{}.build_text2];
};

// Reads the install database's version into the handle (0 when it is missing). With `build`, also
// reads its build fields as a build stores them: from an info block that ends early, what was
// read, the rest zero; from one that is absent or cannot be reached, zero. False after writing
// the message when its header is cut short.
bool read_install_version(zelsdk_handle &handle, InstallBuild *build, char *message);

// Reads a header from the handle's stream into the handle; the bytes read.
std::size_t read_cache_header(zelsdk_handle &handle);

// The cache file's age by the age rule (-1 when its time tells of no recent change).
std::int64_t age_of_cache(const zelsdk_handle &handle);

// The cache file as one look found it, to tell afterwards whether anyone has changed it since.
struct SeenCache {
    bool present;
    platform::FileIdentity identity;
};

// Whether the name still holds what `seen` found there (or still nothing).
bool unchanged_since(const SeenCache &seen, const char *path);

// Room for what the trace tells of one look at the cache.
inline constexpr std::size_t kFindingRoom = 256;

// Opens the cache and tells what it is. A valid cache is left open with its header in the
// handle and the stream right behind it; anything else is closed. Something at the name that is
// not a regular file reads as a file without a valid header; a directory as no file at all.
// `outdated` tells a valid cache that is older than the install database or, with "$FRESH$", no
// longer matches what it was built from. `finding`, given while tracing, receives what was found
// in words (kFindingRoom bytes).
CacheState look_at_cache(zelsdk_handle &handle, const Options &options, const InstallBuild &install_build,
                         SeenCache *seen, bool *outdated, char *finding);

}  // namespace zel
