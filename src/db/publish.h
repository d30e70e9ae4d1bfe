// Writing a device cache into the shared cache directory: the builder's own file created beside
// the cache and published at once in its place as the placeholder, touched as the build goes
// on, its header committed last, and the file read back. What goes into the file is the
// build's; how it reaches the directory is this protocol's.
#pragma once

#include <cstddef>
#include <cstdio>

#include "db/format.h"
#include "platform/platform.h"

namespace zel {

// The builder's own file, once published.
struct Publication {
    std::FILE *file;
    bool known;  // its identity was had when it was made
    platform::FileIdentity identity;
    bool own;  // the cache's name refused it: this open's alone, and gone once closed
};

// Removes what killed builders left beside the cache, then creates the builder's own file and
// publishes it at once at `cache_path`. Nothing is ever written through the cache's name: a
// process still reading the old cache keeps the old bytes, a link planted at the name is
// replaced rather than followed, and builders that do not see each other's lock each write a
// file of their own. Where the system refuses the replacement (another process holds the cache
// without sharing its deletion, or a sticky directory keeps another user's cache), the file loses
// its name and is built for this open alone; the cache is left for a later open to rebuild.
// False when no file could be created, or neither published nor kept (the trace tells why).
bool publish_new_file(const char *cache_path, Publication &publication);

// Progress others can see: the placeholder's age tells a builder at work from one that is stuck.
void show_progress(const Publication &publication);

// How committing the header went.
enum class Commit { done, seek_failed, write_failed };

// Makes the file valid: writes the placeholder of `header` (entry count 0) and the table,
// flushes and syncs to storage, then writes `header` itself, flushed and synced in turn, so that
// a power cut leaves either an invalid file or a whole valid one.
Commit commit_header(std::FILE *file, const zelsdk_header &header, const zelsdk_entry *entries);

// The cache the build leaves, opened for reading: the file at the cache's name when it is this
// build's own, or another builder's that is whole; this build's own file when it was not
// published. Where another process has put something else
// in the place of this one, or taken it away, this build reads back its own file. Null when this
// build's own file at the name cannot be opened.
std::FILE *read_back(const Publication &publication, const char *cache_path);

}  // namespace zel
