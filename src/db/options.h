// The tokens of zelsdk_open's options string, read once into flags and values.
#pragma once

#include <cstddef>

#include "db/paths.h"

namespace zel {

struct Options {
    bool check;
    bool resync;
    bool getinfo;
    bool wait;                      // wait for a live builder, and rebuild what no live builder holds, at once
    bool fresh;                     // also rebuild when the driver or the install database's build fields changed
    bool reuse;                     // take unchanged entries' binaries from the cache a build replaces
    OptionValue directory;          // "$DIR=": the install directory below the program-files root
    OptionValue install_directory;  // "$INSTALLDIR=": the install directory itself
    unsigned jobs;                  // "$JOBS=": compiles a build runs at once, at most
    bool adapt_jobs;                // "$JOBS=0$": as many of `jobs` as the runtime runs in parallel
};

// Reads the tokens; the "$DEVICE=" value goes into `device_name` (kDeviceNameRoom bytes). The
// caller's string is only read: the directory values point into it.
Options read_options(const char *options, char *device_name);

}  // namespace zel
