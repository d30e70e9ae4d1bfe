// The state of a database's device caches on this machine, as an open would judge each one,
// with what the library's age rule and builder lock say about the unfinished ones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli.h"
#include "runtime.h"
#include "db/cache_rules.h"
#include "locations.h"

namespace zel::tool {

enum class CacheCondition {
    current,       // an open uses it as it is
    outdated,      // its version is below the install database's: an open rebuilds it
    other_driver,  // built with another driver version than the device now has
    stale,         // built from other build fields than the install database's: "$FRESH$" rebuilds it
    building,      // unfinished, and a live process holds its builder lock
    abandoned,     // unfinished, and no live process builds it
    failed,        // abandoned, left by a zel build that failed (its result record says so)
    damaged,       // an invalid file, or with the checksum check a body that does not match
};

// What status and clean look at: one database's caches, or its cache for one device, with the
// "$DIR=" install directory, or the install database given by path as DIR/NAME.zel.
struct CacheSelection {
    const char *name = nullptr;
    const char *device = nullptr;
    const char *directory = nullptr;
    std::string database;           // NAME taken from a DIR/NAME.zel operand
    std::string install_directory;  // its DIR, made absolute; empty for a plain NAME
    bool name_optional = false;     // the command may go on without a NAME
};

// Reads NAME, --device D, --dir DIR, -h and the command's own flags; returns -1 to go on, or the
// exit code when the command is done (its help shown, or bad usage reported).
int parse_cache_command(Arguments &args, const char *command, const char *help, std::initializer_list<FlagOption> flags,
                        CacheSelection &selection);

// Finds the selection's install database and the cache directory as an open would; returns -1 to
// go on, or the exit code with the failure reported.
int locate_selection(const CacheSelection &selection, const char *command, InstallLocation &install,
                     std::string &cache_directory);

// "current", "outdated", "other-driver", "stale", "building", "abandoned", "failed", "damaged".
const char *state_name(CacheCondition state);

// What the examination compares a cache with.
struct CacheBaseline {
    bool install_found = false;
    std::uint32_t install_version = 0;
    std::string install_path;  // the install database an open reads, found or not
    // Devices of the maker that the runtime shows now, with their driver versions as a cache
    // records them (cut to 24 characters), keyed by the cache path each would have.
    struct DeviceDriver {
        std::string cache_path;
        std::string driver;
        cl_device_id device;
    };
    std::vector<DeviceDriver> drivers;
    bool check = false;  // verify layout and checksum
    // Why the user who runs the tool cannot rebuild a cache in the cache directory (they may not
    // create files there); empty when they can, or when it does not matter.
    std::string cannot_rebuild;
};

struct CacheStatus {
    CacheFile file;
    CacheCondition state = CacheCondition::damaged;
    bool has_version = false;  // a whole header could be read
    bool directory = false;    // a directory at the cache's name (damaged), which no tool removes
    std::uint32_t version = 0;
    std::uint64_t size = 0;
    std::int64_t age = -1;  // seconds since the file last changed, -1 when no time tells
    std::string detail;     // why, in words; empty for a current cache
};

// `lock_held`: the caller holds the cache's builder lock itself, so no one else builds it.
CacheStatus examine_cache(const CacheFile &file, const CacheBaseline &baseline, bool lock_held);

// The maker's devices the runtime shows, for the driver comparison; none without a runtime.
std::vector<CacheBaseline::DeviceDriver> maker_device_drivers(const std::string &cache_directory,
                                                              const std::string &name);

// An age as "40 s", "12 min", "3 h" or "2 d".
std::string age_text(std::int64_t seconds);

}  // namespace zel::tool
