// Fuzz target of the use road: a valid install database made once by the writer, and the input
// as its device cache. The input's last byte picks the open's options and the cache's age; the
// bytes before it are the cache. Every program name is fetched and the handle closed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"

namespace {

using namespace zel::fuzz;

// Bits of the input's last byte.
constexpr std::uint8_t kCheck = 1;    // "$CHECK$"
constexpr std::uint8_t kGetInfo = 2;  // "$GETINFO$"
constexpr std::uint8_t kAged = 4;     // modified an hour ago: an invalid cache is rebuilt, not waited for
constexpr std::uint8_t kResync = 8;   // "$RESYNC$" (on an aged cache it rebuilds)

// Past the 900 s after which an invalid cache may be rebuilt.
constexpr std::chrono::hours kAge{1};

struct UseRoad {
    UseRoad() {
        std::string error;
        if (!zel::writer::write_database(use_road_database(), roots.install_path().string().c_str(), &error)) {
            std::fprintf(stderr, "use road: cannot write the install database: %s\n", error.c_str());
            std::abort();
        }
    }
    Roots roots;
};

std::string options_of(std::uint8_t selector) {
    std::string options;
    if (selector & kCheck) options += "$CHECK$";
    if (selector & kGetInfo) options += "$GETINFO$";
    if (selector & kResync) options += "$RESYNC$";
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const UseRoad road;
    if (size == 0) return 0;
    const std::uint8_t selector = data[size - 1];
    road.roots.remove_caches();
    fs::create_directories(road.roots.cache_path().parent_path());
    write_bytes(road.roots.cache_path(), data, size - 1);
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
