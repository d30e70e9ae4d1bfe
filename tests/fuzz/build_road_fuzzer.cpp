// Fuzz target of the build road: the input is an install database, the device cache is
// missing, so the open builds one; then every program name is fetched and the handle closed.
// A cache that the build reported as made must pass the checksum check of the next open, which
// prints its info report too. The same input is built again with "$JOBS=3$": the open must end
// the same way, with the same message, and leave the same cache but for its install time and
// the checksum over it. A cache built with "$REUSE$" is rebuilt for a higher version word,
// taking its binaries from the cache it replaces: it must be the first build's but for that word.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/format.h"
#include "fuzz_support.h"

namespace {

using namespace zel::fuzz;

struct Built {
    bool opened;
    std::string message;
    std::vector<std::uint8_t> cache;
};

// A cache with its install time and checksum zeroed; an unfinished one as it is.
std::vector<std::uint8_t> without_install_time(std::vector<std::uint8_t> cache) {
    zel::zelsdk_header header;
    if (cache.size() < sizeof header) return cache;
    std::memcpy(&header, cache.data(), sizeof header);
    const std::size_t field = header.info_offset + offsetof(zel::zelsdk_info_block, install_time);
    if (header.entry_count == 0 || field + sizeof(std::int64_t) > cache.size()) return cache;
    std::memset(cache.data() + field, 0, sizeof(std::int64_t));
    std::memset(cache.data() + offsetof(zel::zelsdk_header, checksum), 0, sizeof header.checksum);
    return cache;
}

Built build(const Roots &roots, const char *options) {
    roots.remove_caches();
    Runtime runtime;
    Built built;
    built.opened = open_and_fetch(runtime.context(), options, &built.message);
    built.cache = without_install_time(zel::test::read_file(roots.cache_path()));
    if (built.opened && !open_and_fetch(runtime.context(), "$CHECK$$GETINFO$")) {
        std::fprintf(stderr, "build road: the cache just built (options \"%s\") fails its checksum check\n", options);
        std::abort();
    }
    require_no_live_programs("build road");
    return built;
}

// A cache with its version word zeroed too.
std::vector<std::uint8_t> without_version(std::vector<std::uint8_t> cache) {
    if (cache.size() >= sizeof(std::uint32_t)) std::memset(cache.data(), 0, sizeof(std::uint32_t));
    return cache;
}

// Builds with "$REUSE$", then rebuilds the cache for the install database with its version word
// raised (the word lies outside the checksum). False when the first build failed or the word
// cannot be raised: there is nothing to compare.
bool rebuild_with_reuse(const Roots &roots, std::vector<std::uint8_t> install, Built *rebuilt) {
    std::int32_t version = 0;
    if (install.size() < sizeof version) return false;
    std::memcpy(&version, install.data(), sizeof version);
    if (version == INT32_MAX || !build(roots, "$REUSE$").opened) return false;
    ++version;
    std::memcpy(install.data(), &version, sizeof version);
    zel::test::write_file(roots.install_path(), install.data(), install.size());
    Runtime runtime;
    rebuilt->opened = open_and_fetch(runtime.context(), "$REUSE$", &rebuilt->message);
    rebuilt->cache = without_version(without_install_time(zel::test::read_file(roots.cache_path())));
    require_no_live_programs("build road");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const Roots roots;
    const std::vector<std::uint8_t> install = without_stand_in_controls(data, size);
    zel::test::write_file(roots.install_path(), install.data(), install.size());

    const Built one_after_another = build(roots, "");
    const Built at_once = build(roots, "$JOBS=3$");
    if (at_once.opened != one_after_another.opened || at_once.message != one_after_another.message ||
        (at_once.opened && at_once.cache != one_after_another.cache)) {
        std::fprintf(stderr,
                     "build road: with \"$JOBS=3$\" the open %s with \"%s\", one after another it %s with \"%s\"%s\n",
                     at_once.opened ? "succeeded" : "failed", at_once.message.c_str(),
                     one_after_another.opened ? "succeeded" : "failed", one_after_another.message.c_str(),
                     at_once.cache != one_after_another.cache ? "; the caches differ" : "");
        std::abort();
    }
    Built reused;
    if (rebuild_with_reuse(roots, install, &reused) &&
        (!reused.opened || reused.cache != without_version(one_after_another.cache))) {
        std::fprintf(stderr, "build road: the rebuild with \"$REUSE$\" %s with \"%s\"%s\n",
                     reused.opened ? "succeeded" : "failed", reused.message.c_str(),
                     reused.opened ? "; the cache differs from the build without it" : "");
        std::abort();
    }
    return 0;
}
