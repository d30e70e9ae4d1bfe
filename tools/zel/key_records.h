// The key records "$REUSE$" leaves beside the caches, in the lock directory: how one stands
// against its cache, for zel status and verify, and the removal of those whose cache is gone,
// for zel clean.
#pragma once

#include <functional>
#include <string>

#include "db/reuse.h"

namespace zel::tool {

// How the record beside the cache at `cache_path` stands against the cache as it is now.
RecordState key_record_state(const std::string &cache_path);

// "matches", "for another cache", "damaged", "not a plain file"; null for a missing record.
const char *record_state_name(RecordState state);

// Removes the records of NAME's caches whose cache is gone from `cache_directory` (which ends
// with "/"), telling each path to `removed`. False when one could not be removed.
bool remove_orphan_records(const std::string &cache_directory, const std::string &name,
                           const std::function<void(const std::string &path)> &removed);

}  // namespace zel::tool
