// Fuzz target of the build road: the input is an install database, the device cache is
// missing, so the open builds one; then every program name is fetched and the handle closed.
// A cache that the build reported as made must pass the checksum check of the next open, which
// prints its info report too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace zel::fuzz;
    static const Roots roots;
    roots.remove_caches();
    const std::vector<std::uint8_t> install = without_stand_in_controls(data, size);
    write_bytes(roots.install_path(), install.data(), install.size());

    Runtime runtime;
    if (open_and_fetch(runtime.context(), nullptr) && !open_and_fetch(runtime.context(), "$CHECK$$GETINFO$")) {
        std::fprintf(stderr, "build road: the cache just built fails its checksum check\n");
        std::abort();
    }
    require_no_live_programs("build road");
    return 0;
}
