// Fuzz target of the use road: a valid install database made once by the writer, and the input
// as its device cache. The input's last byte picks the open's options, the cache's age and
// whether the install database is there; the bytes before it are the cache. Every program name
// is fetched and the handle closed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace zel::fuzz;

// Bits of the input's last byte.
constexpr std::uint8_t kCheck = 1;       // "$CHECK$"
constexpr std::uint8_t kGetInfo = 2;     // "$GETINFO$"
constexpr std::uint8_t kAged = 4;        // modified an hour ago: an invalid cache is rebuilt, not waited for
constexpr std::uint8_t kResync = 8;      // "$RESYNC$" (on an aged cache it rebuilds)
constexpr std::uint8_t kWait = 16;       // "$WAIT$"
constexpr std::uint8_t kFresh = 32;      // "$FRESH$"
constexpr std::uint8_t kNoInstall = 64;  // the install database is missing for this open
constexpr std::uint8_t kJobs = 128;      // "$JOBS=3$": a rebuild compiles several programs at once

// Past the 900 s after which an invalid cache may be rebuilt.
constexpr std::chrono::hours kAge{1};

struct UseRoad {
    UseRoad() {
        std::string error;
        if (!zel::writer::encode_database(use_road_database(), &install, &error)) {
            std::fprintf(stderr, "use road: cannot encode the install database: %s\n", error.c_str());
            std::abort();
        }
    }
    // Puts the install database in place, or takes it away.
    void set_install(bool present) const {
        if (present) {
            zel::test::write_file(roots.install_path(), install.data(), install.size());
        } else {
            std::error_code ignored;
            fs::remove(roots.install_path(), ignored);
        }
    }
    Roots roots;
    std::vector<std::uint8_t> install;
};

std::string options_of(std::uint8_t selector) {
    std::string options;
    if (selector & kCheck) options += "$CHECK$";
    if (selector & kGetInfo) options += "$GETINFO$";
    if (selector & kResync) options += "$RESYNC$";
    if (selector & kWait) options += "$WAIT$";
    if (selector & kFresh) options += "$FRESH$";
    if (selector & kJobs) options += "$JOBS=3$";
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const UseRoad road;
    if (size == 0) return 0;
    const std::uint8_t selector = data[size - 1];
    road.roots.remove_caches();
    road.set_install((selector & kNoInstall) == 0);
    fs::create_directories(road.roots.cache_path().parent_path());
    const std::vector<std::uint8_t> cache = without_stand_in_controls(data, size - 1);
    zel::test::write_file(road.roots.cache_path(), cache.data(), cache.size());
    if (selector & kAged) {
        std::error_code ignored;
        fs::last_write_time(road.roots.cache_path(), fs::file_time_type::clock::now() - kAge, ignored);
    }

    Runtime runtime;
    const std::string options = options_of(selector);
    open_and_fetch(runtime.context(), options.c_str());
    require_no_live_programs("use road");
    return 0;
}
