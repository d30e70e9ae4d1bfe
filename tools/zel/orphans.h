// zel clean --orphans: the caches of the cache directory that nothing uses any more.
#pragma once

#include "cli.h"

namespace zel::tool {

// Whether clean's command line asks for --orphans.
bool asks_for_orphans(const Arguments &args);

// Removes (with --dry-run: shows) every cache whose install database is missing at the default
// location, at each --dir DIR and at each DIR/NAME.zel given, and, where the runtime lists at
// least one device of the maker, every cache of a device it does not list; never one a live
// process holds the builder lock of. Returns the exit code.
int run_clean_orphans(Arguments &args);

}  // namespace zel::tool
