// Key records against their caches, and the records whose cache is gone.
#include "key_records.h"

#include <vector>

#include "db/builder_lock.h"
#include "db/format.h"
#include "os.h"
#include "platform/platform.h"

namespace zel::tool {

namespace {

// The cache's entry count, size and stored checksum; a cache that cannot be read has none, and
// no record matches it.
CacheIdentity identity_of(const std::string &cache_path) {
    CacheIdentity identity{0, 0, 0};
    std::FILE *cache = platform::open_for_reading(cache_path.c_str());
    if (cache == nullptr) return identity;
    zelsdk_header header{};
    if (std::fread(&header, 1, sizeof header, cache) == sizeof header && header_is_valid(header, sizeof header)) {
        const std::int64_t size = os::file_size(cache);
        identity = {header.entry_count, size > 0 ? static_cast<std::uint64_t>(size) : 0, header.checksum};
    }
    std::fclose(cache);
    return identity;
}

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

RecordState key_record_state(const std::string &cache_path) {
    return read_key_record(cache_path.c_str(), identity_of(cache_path), nullptr);
}

const char *record_state_name(RecordState state) {
    switch (state) {
        case RecordState::missing: break;
        case RecordState::not_plain: return "not a plain file";
        case RecordState::damaged: return "damaged";
        case RecordState::mismatched: return "for another cache";
        case RecordState::matches: return "matches";
    }
    return nullptr;
}

bool remove_orphan_records(const std::string &cache_directory, const std::string &name,
                           const std::function<void(const std::string &path)> &removed) {
    const std::string directory = cache_directory.substr(0, cache_directory.size() - 1) + kBuilderLockDirectorySuffix;
    std::vector<std::string> names;
    if (!os::list_directory(directory.c_str(), names)) return true;
    const std::string record_end = std::string(".zel") + kKeyRecordSuffix;
    bool all_removed = true;
    for (const std::string &file : names) {
        if (file.compare(0, name.size() + 1, name + "_") != 0 || !ends_with(file, record_end)) continue;
        const std::string cache = cache_directory + file.substr(0, file.size() - (sizeof kKeyRecordSuffix - 1));
        if (platform::file_kind(cache.c_str()) != platform::FileKind::missing) continue;
        std::string record = directory;
        record += '/';
        record += file;
        if (platform::delete_file(record.c_str())) {
            removed(record);
        } else {
            all_removed = false;
        }
    }
    return all_removed;
}

}  // namespace zel::tool
