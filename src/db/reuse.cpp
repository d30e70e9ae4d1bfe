// Keys of entries, the key record beside a cache and the lookup of an old cache's binaries.
//
// Sections: the keys (XXH3-128); the record's path, reading and writing; the old cache; the
// counts zel build shows.
#include "db/reuse.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "db/builder_lock.h"
#include "db/cache_rules.h"
#include "db/database.h"
#include "db/io.h"
#include "platform/platform.h"
#include "trace/trace.h"

#define XXH_INLINE_ALL
#include "xxhash.h"

namespace zel {
namespace {

class Hasher {
public:
    Hasher() { XXH3_128bits_reset(&state_); }
    void add(const void *bytes, std::size_t length) { XXH3_128bits_update(&state_, bytes, length); }
    template <typename T>
    void add_value(const T &value) {
        add(&value, sizeof value);
    }
    // A text with its length in front, so that no two lists of texts hash alike.
    void add_text(const char *text, std::size_t length) {
        add_value(static_cast<std::uint64_t>(length));
        add(text, length);
    }
    EntryKey key() {
        const XXH128_hash_t hash = XXH3_128bits_digest(&state_);
        return {hash.low64, hash.high64};
    }

private:
    XXH3_state_t state_;
};

// A runtime text asked for in full: its size first, then the text. A query that fails counts as
// a text of its own ("?"), distinct from an empty one.
template <typename Handle, typename Query>
void add_runtime_text(Hasher &hasher, cl_int (*get)(Handle, Query, std::size_t, void *, std::size_t *), Handle handle,
                      Query query) {
    std::size_t size = 0;
    char *text = nullptr;
    if (get(handle, query, 0, nullptr, &size) == CL_SUCCESS && size > 0) {
        text = static_cast<char *>(io::allocate(size));
    }
    if (text != nullptr && get(handle, query, size, text, nullptr) == CL_SUCCESS) {
        hasher.add_text(text, strnlen(text, size));
    } else {
        hasher.add_text("?", 1);
    }
    io::release(text);
}

bool key_less(const EntryKey &a, const EntryKey &b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }

bool key_equal(const EntryKey &a, const EntryKey &b) { return a.high == b.high && a.low == b.low; }

std::uint32_t crc_of(const void *bytes, std::size_t length) {
    return ~crc32_update(kCrcStart, bytes, static_cast<std::int32_t>(length));
}

std::uint32_t record_crc(const KeyRecordEntry *entries, std::int32_t count) {
    return crc_of(entries, static_cast<std::size_t>(count) * sizeof(KeyRecordEntry));
}

std::atomic<std::uint32_t> g_reused{0};
std::atomic<std::uint32_t> g_compiled{0};

}  // namespace

EntryKey device_key(cl_device_id device) {
    Hasher hasher;
    cl_platform_id platform = nullptr;
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the size of one platform handle, a pointer, is meant.
    if (clGetDeviceInfo(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr) != CL_SUCCESS) {
        platform = nullptr;
    }
    add_runtime_text(hasher, clGetPlatformInfo, platform, static_cast<cl_platform_info>(CL_PLATFORM_NAME));
    add_runtime_text(hasher, clGetPlatformInfo, platform, static_cast<cl_platform_info>(CL_PLATFORM_VERSION));
    for (const cl_device_info query : {CL_DEVICE_VENDOR, CL_DEVICE_NAME, CL_DEVICE_VERSION, CL_DRIVER_VERSION}) {
        add_runtime_text(hasher, clGetDeviceInfo, device, query);
    }
    return hasher.key();
}

EntryKey entry_key(const EntryKey &device, const unsigned char *blob, std::uint32_t padded, std::uint32_t flags,
                   const char *options) {
    Hasher hasher;
    hasher.add_value(kKeyLayoutVersion);
    hasher.add_value(device);
    hasher.add_value(flags);
    hasher.add_text(options, std::strlen(options));
    hasher.add_value(static_cast<std::uint64_t>(padded));
    hasher.add(blob, padded);
    return hasher.key();
}

bool key_record_path(const char *cache_path, char *buffer, std::size_t size) {
    const char *file_name = builder_lock_directory(cache_path, buffer, size);
    if (file_name == nullptr) return false;
    const std::size_t used = std::strlen(buffer);
    const int length = std::snprintf(buffer + used, size - used, "/%s%s", file_name, kKeyRecordSuffix);
    return length > 0 && static_cast<std::size_t>(length) < size - used;
}

RecordState read_key_record(const char *cache_path, const CacheIdentity &cache, KeyRecordEntry *entries) {
    char path[kSidePathSize];
    if (!key_record_path(cache_path, path, sizeof path)) return RecordState::missing;
    if (platform::file_kind(path) == platform::FileKind::missing) return RecordState::missing;
    std::FILE *file = platform::open_shared_for_reading(path);
    if (file == nullptr) return RecordState::not_plain;
    KeyRecordHeader header{};
    RecordState state = RecordState::damaged;
    if (io::read(file, &header, sizeof header) == sizeof header &&
        std::memcmp(header.magic, kKeyRecordMagic, sizeof header.magic) == 0 &&
        header.layout_version == kKeyLayoutVersion && header.entry_count > 0 && header.entry_count <= kMaxEntryCount) {
        state = header.entry_count == cache.entry_count && header.cache_size == cache.size &&
                                header.cache_checksum == cache.checksum
                        ? RecordState::matches
                        : RecordState::mismatched;
    }
    // Only a record that could belong to the cache is read on; its own header bounds the read.
    if (state == RecordState::matches) {
        const std::size_t bytes = static_cast<std::size_t>(header.entry_count) * sizeof(KeyRecordEntry);
        auto *read = entries != nullptr ? entries : static_cast<KeyRecordEntry *>(io::allocate(bytes));
        unsigned char beyond = 0;
        if (read == nullptr || io::read(file, read, bytes) != bytes || io::read(file, &beyond, 1) != 0 ||
            record_crc(read, header.entry_count) != header.record_crc) {
            state = RecordState::damaged;
        }
        if (read != entries) io::release(read);
    }
    io::close(file);
    return state;
}

bool write_key_record(const char *cache_path, const CacheIdentity &cache, const KeyRecordEntry *entries) {
    char path[kSidePathSize];
    if (!key_record_path(cache_path, path, sizeof path)) return false;
    platform::remove_leftovers(path, kRebuildAge);
    KeyRecordHeader header{};
    std::memcpy(header.magic, kKeyRecordMagic, sizeof header.magic);
    header.layout_version = kKeyLayoutVersion;
    header.entry_count = cache.entry_count;
    header.cache_size = static_cast<std::uint32_t>(cache.size);
    header.cache_checksum = cache.checksum;
    header.record_crc = record_crc(entries, cache.entry_count);
    char private_name[kSidePathSize];
    std::FILE *file = io::create(path, private_name, sizeof private_name);
    if (file == nullptr) {
        ZEL_TRACE("build: cannot create the key record %s: %s", private_name, trace::reason());
        return false;
    }
    const bool written =
            io::write(file, &header, sizeof header) &&
            io::write(file, entries, static_cast<std::size_t>(cache.entry_count) * sizeof(KeyRecordEntry)) &&
            io::flush(file) && platform::replace_file(file, private_name, path);
    if (!written) ZEL_TRACE("build: cannot write the key record %s: %s", path, trace::reason());
    io::close(file);
    if (!written) platform::delete_file(private_name);
    return written;
}

bool open_old_cache(const char *cache_path, OldCache &old) {
    old = {};
    old.file = io::open_shared(cache_path);
    zelsdk_header header{};
    const char *why = nullptr;
    if (old.file == nullptr || !header_is_valid(header, io::read(old.file, &header, sizeof header))) {
        why = "no whole cache to take binaries from";
    }
    const std::size_t table = why == nullptr ? static_cast<std::size_t>(header.entry_count) * sizeof(zelsdk_entry) : 0;
    if (why == nullptr) {
        old.entries = allocate_entries(header.entry_count, kBodyChunkSize);
        std::uint64_t body = 0;
        if (old.entries == nullptr || io::read(old.file, old.entries, table) != table ||
            cache_checksum(old.file, header, old.entries, &body) != header.checksum) {
            why = "the cache it replaces fails its checksum";
        }
        const CacheIdentity identity{header.entry_count, sizeof header + table + body, header.checksum};
        const std::size_t count = static_cast<std::size_t>(header.entry_count);
        old.keys =
                why == nullptr ? static_cast<KeyRecordEntry *>(io::allocate(count * sizeof(KeyRecordEntry))) : nullptr;
        old.index =
                old.keys != nullptr ? static_cast<std::int32_t *>(io::allocate(count * sizeof(std::int32_t))) : nullptr;
        if (why == nullptr && old.index == nullptr) why = "no memory for its key record";
        if (why == nullptr) {
            switch (read_key_record(cache_path, identity, old.keys)) {
                case RecordState::missing: why = "the cache it replaces has no key record"; break;
                case RecordState::not_plain: why = "its key record is not a plain file"; break;
                case RecordState::damaged: why = "its key record is damaged"; break;
                case RecordState::mismatched: why = "its key record belongs to another cache"; break;
                case RecordState::matches: break;
            }
        }
    }
    if (why != nullptr) {
        ZEL_TRACE("\"$REUSE$\": every entry is compiled: %s", why);
        release_old_cache(old);
        return false;
    }
    for (std::int32_t i = 0; i < header.entry_count; ++i) {
        if (old.keys[i].built == 1) old.index[old.count++] = i;
    }
    const KeyRecordEntry *keys = old.keys;
    std::sort(old.index, old.index + old.count,
              [keys](std::int32_t a, std::int32_t b) { return key_less(keys[a].key, keys[b].key); });
    ZEL_TRACE("\"$REUSE$\": the cache it replaces offers %d binaries", old.count);
    return true;
}

bool take_old_binary(OldCache &old, const EntryKey &key, Compile &compile) {
    const KeyRecordEntry *keys = old.keys;
    const std::int32_t *found = std::lower_bound(
            old.index, old.index + old.count, key,
            [keys](std::int32_t index, const EntryKey &wanted) { return key_less(keys[index].key, wanted); });
    if (found == old.index + old.count || !key_equal(keys[*found].key, key)) return false;
    const zelsdk_entry &entry = old.entries[*found];
    if (entry.size < 0 || !binary_fits(compile.write_offset, static_cast<std::size_t>(entry.size))) return false;
    const std::size_t size = static_cast<std::size_t>(entry.size);
    const std::uint32_t padded = padded_length(entry.size);
    auto *binary = static_cast<unsigned char *>(io::allocate(padded > 0 ? padded : 1));
    if (binary == nullptr) return false;
    std::memset(binary + size, 0, padded - size);
    if (!io::seek(old.file, entry.offset) || io::read(old.file, binary, size) != size ||
        crc_of(binary, size) != keys[*found].binary_crc) {
        ZEL_TRACE("\"$REUSE$\": entry %d: the old binary does not read back as its record says; compiled",
                  compile.index);
        io::release(binary);
        return false;
    }
    compile.binary = binary;
    compile.binary_size = size;
    compile.padded_binary = padded;
    return true;
}

void release_old_cache(OldCache &old) {
    io::close(old.file);
    io::release(old.entries);
    io::release(old.keys);
    io::release(old.index);
    old.count = 0;
}

ReuseCounts last_reuse_counts() {
    return {g_reused.load(std::memory_order_relaxed), g_compiled.load(std::memory_order_relaxed)};
}

void set_reuse_counts(const ReuseCounts &counts) {
    g_reused.store(counts.reused, std::memory_order_relaxed);
    g_compiled.store(counts.compiled, std::memory_order_relaxed);
}

}  // namespace zel
