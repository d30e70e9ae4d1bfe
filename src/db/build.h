// The device cache build's contract with the open: it reads only its target and writes only its
// result; the handle stays the open's.
#pragma once

#include <cstdint>
#include <cstdio>

#include "db/compile.h"
#include "db/format.h"
#include "db/reuse.h"
#include "zelsdk.h"

namespace zel {

// What a build is for. The paths and the texts stay the caller's and outlive the build.
struct BuildTarget {
    cl_context context;
    cl_device_id device;
    std::uint32_t device_count;  // devices the context lists
    const char *device_name;     // the bound device's name, 64 bytes, perhaps without a terminator
    const char *install_path;
    const char *cache_path;
    std::uint32_t build_jobs;      // compiles at once ("$JOBS="); 0 and 1: one after another
    bool adapt_jobs;               // "$JOBS=0$": build_jobs at most, as many as pay
    ReuseMode reuse;               // "$REUSE$", and whether a "$RESYNC$" keeps it from taking binaries
    zelsdk_info_block start_info;  // what the info block holds before the install database's is
                                   // read into it; its database_name names the pool's trace lines
};

// What a build leaves: the new cache opened for binary reading at its start, null after the
// build wrote its message (or, with no message, when its own file could not be opened again);
// and the info block it wrote.
struct BuiltCache {
    std::FILE *file;
    zelsdk_info_block info;
    bool unnamed;  // the cache's name refused the build's file, which this open alone has
};

// Rebuilds the device cache from the install database for the target's device.
BuiltCache build_device_cache(const BuildTarget &target, char *message, zelsdk_params *params);

}  // namespace zel
