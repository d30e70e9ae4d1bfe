// The build's side of "$REUSE$": the keys noted entry by entry, binaries taken from the cache the
// build replaces, and the new cache's record written once the cache is complete.
#include <cstring>

#include "db/build_rules.h"
#include "db/build_steps.h"
#include "db/io.h"
#include "db/reuse.h"
#include "trace/trace.h"

namespace zel {

void prepare_reuse(Work &work, Reuse &reuse) {
    const std::size_t bytes = static_cast<std::size_t>(work.header.entry_count) * sizeof(KeyRecordEntry);
    reuse.keys = static_cast<KeyRecordEntry *>(io::allocate(bytes));
    if (reuse.keys == nullptr) {
        ZEL_TRACE("\"$REUSE$\": no memory for the key record; every entry is compiled");
        return;
    }
    std::memset(reuse.keys, 0, bytes);
    reuse.device = device_key(work.target.device);
    if (work.target.reuse == ReuseMode::take) {
        reuse.take = open_old_cache(work.target.cache_path, reuse.old);
    } else {
        ZEL_TRACE("\"$REUSE$\": \"$RESYNC$\" compiles every entry");
    }
    work.reuse = &reuse;
}

void finish_reuse(Work &work) {
    const CacheIdentity cache{work.header.entry_count,
                              std::uint64_t{work.header.info_offset} + sizeof(zelsdk_info_block), work.header.checksum};
    if (write_key_record(work.target.cache_path, cache, work.reuse->keys)) {
        ZEL_TRACE("\"$REUSE$\": %u entries reused, %u compiled; key record written", work.reuse->counts.reused,
                  work.reuse->counts.compiled);
    }
    set_reuse_counts(work.reuse->counts);
}

void release_reuse(Reuse &reuse) {
    release_old_cache(reuse.old);
    io::release(reuse.keys);
}

bool reuse_binary(Work &work, Compile &compile, std::uint32_t padded_blob) {
    Reuse &reuse = *work.reuse;
    char options[kBuildOptionsSize];
    form_build_options(compile.entry.flags, options);
    KeyRecordEntry &noted = reuse.keys[compile.index];
    noted.key = entry_key(reuse.device, compile.blob, padded_blob, compile.entry.flags, options);
    noted.built = 1;
    if (reuse.take && take_old_binary(reuse.old, noted.key, compile)) {
        io::release(compile.blob);
        ++reuse.counts.reused;
        return true;
    }
    ++reuse.counts.compiled;
    return false;
}

void note_binary(Work &work, const Compile &compile) {
    if (work.reuse == nullptr) return;
    work.reuse->keys[compile.index].binary_crc =
            ~crc32_update(kCrcStart, compile.binary, static_cast<std::int32_t>(compile.binary_size));
}

void trace_reused(const Compile &compile) {
    trace::line("build: entry %d reused from the cache it replaces (hash 0x%08X, %lu bytes)", compile.index,
                compile.entry.name_hash, static_cast<unsigned long>(compile.binary_size));
}

}  // namespace zel
