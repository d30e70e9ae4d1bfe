// What to do when the cache directory cannot be written, by the system's reason: said here once
// so that status and build give the same remedy for the same cause, one that fits who runs the
// tool (no one else can be asked to do what an administrator may not).
#pragma once

#include <cstdint>
#include <string>

namespace zel::tool {

// For status: who cannot rebuild a cache in the cache directory, and why.
std::string cannot_rebuild_text(const std::string &reason);

// What failed and what the one who ran the build can do about it. `unfinished_size` is the size
// of the unfinished cache left at the cache's name, -1 when there is none.
struct WriteFailure {
    std::string reason;     // the system's words
    std::string directory;  // the cache directory, without its last "/"
    std::string name;       // the database name
    std::string unfinished_path;
    std::int64_t unfinished_size = -1;
};

// What to do when a cache cannot be removed for `reason`; empty when the tool has nothing to add.
std::string removal_remedy(const std::string &reason);

// One line of remedy after a write into the cache directory failed; empty when the tool has none
// for this reason.
std::string write_remedy(const WriteFailure &failure);

}  // namespace zel::tool
