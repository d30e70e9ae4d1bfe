// The shared-directory protocol of a device cache build: create, publish, touch, commit, read
// back.
#include "db/publish.h"

#include "db/cache_rules.h"
#include "db/database.h"
#include "db/io.h"
#include "trace/trace.h"

namespace zel {
namespace {

std::size_t table_bytes(std::int32_t entry_count) {
    return static_cast<std::size_t>(entry_count) * sizeof(zelsdk_entry);
}

// Whether a cache file is whole: a valid header, and a checksum that matches the file. The
// stream is left at its start.
bool is_complete(std::FILE *file) {
    zelsdk_header header{};
    bool complete = header_is_valid(header, io::read(file, &header, sizeof header));
    zelsdk_entry *entries = complete ? allocate_entries(header.entry_count, kBodyChunkSize) : nullptr;
    std::uint64_t body_bytes = 0;
    complete = complete && entries != nullptr &&
               io::read(file, entries, table_bytes(header.entry_count)) == table_bytes(header.entry_count) &&
               cache_checksum(file, header, entries, &body_bytes) == header.checksum;
    io::release(entries);
    return io::seek(file, 0) && complete;
}

}  // namespace

bool publish_new_file(const char *cache_path, Publication &publication) {
    platform::remove_leftovers(cache_path, kRebuildAge);
    char private_name[platform::kSidePathSize];
    publication.file = io::create(cache_path, private_name, sizeof private_name);
    // Taken while the file has its first name: Wine answers some queries wrongly once it is renamed.
    publication.known =
            publication.file != nullptr && platform::identify_stream(publication.file, &publication.identity);
    if (publication.file == nullptr) {
        ZEL_TRACE("build: cannot create %s: %s", private_name, trace::reason());
    } else if (!platform::replace_file(publication.file, private_name, cache_path)) {
        ZEL_TRACE("build: cannot put %s in the place of the cache: %s", private_name, trace::reason());
        // A directory at the name is no cache a later open could rebuild: the build fails.
        const bool directory = platform::file_kind(cache_path) == platform::FileKind::directory;
        publication.own = !directory && platform::remove_name_when_closed(publication.file, private_name);
        if (publication.own) {
            ZEL_TRACE(
                    "build: writing %s for this open alone, gone once it is closed; the cache is left for a later "
                    "open to rebuild",
                    private_name);
        } else {
            if (!directory) ZEL_TRACE("build: cannot remove the name of %s: %s", private_name, trace::reason());
            io::close(publication.file);
            platform::delete_file(private_name);
        }
    } else {
        ZEL_TRACE("build: writing %s, published at once as the cache's unfinished placeholder", private_name);
    }
    return publication.file != nullptr;
}

void show_progress(const Publication &publication) { platform::touch_stream(publication.file); }

Commit commit_header(std::FILE *file, const zelsdk_header &header, const zelsdk_entry *entries) {
    zelsdk_header placeholder = header;
    placeholder.entry_count = 0;
    if (!io::seek(file, 0)) return Commit::seek_failed;
    if (!io::write(file, &placeholder, sizeof placeholder) ||
        !io::write(file, entries, table_bytes(header.entry_count)) || !io::flush(file) ||
        !platform::sync_stream(file)) {
        return Commit::write_failed;
    }
    if (!io::seek(file, 0)) return Commit::seek_failed;
    if (!io::write(file, &header, sizeof header) || !io::flush(file) || !platform::sync_stream(file)) {
        return Commit::write_failed;
    }
    return Commit::done;
}

std::FILE *read_back(const Publication &publication, const char *cache_path) {
    if (publication.own) {
        ZEL_TRACE("build: %s was not replaced: this open uses the file it built", cache_path);
        return platform::reopen_for_reading(publication.file);
    }
    platform::FileIdentity named{};
    std::FILE *found = nullptr;
    // Twice: on Windows another builder's replacement can empty the name for a moment, between
    // moving this file aside and back.
    for (int attempt = 0; attempt < 2 && found == nullptr; ++attempt) {
        found = io::open_shared(cache_path);
        if (found != nullptr) break;
        const bool ours = publication.known && platform::identify_file(cache_path, &named) &&
                          platform::same_node(publication.identity, named);
        if (!ours) return platform::reopen_for_reading(publication.file);
    }
    if (found == nullptr) return nullptr;
    if (publication.known && platform::identify_stream(found, &named) &&
        (platform::same_node(publication.identity, named) || is_complete(found))) {
        return found;
    }
    io::close(found);
    return platform::reopen_for_reading(publication.file);
}

}  // namespace zel
