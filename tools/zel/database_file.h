// Reading database files for the tool: every offset and size is checked against the file before
// anything is read or allocated, so any bytes at all give a result or a precise reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/format.h"

namespace zel::tool {

struct StreamCloser {
    void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using StreamPtr = std::unique_ptr<std::FILE, StreamCloser>;

enum class DatabaseKind { install_database, device_cache };

struct DatabaseFile {
    StreamPtr stream;
    std::uint64_t size = 0;
    zelsdk_header header{};
    std::vector<zelsdk_entry> entries;
    bool has_info = false;  // info_offset is not 0 and the whole block could be read
    zelsdk_info_block info{};
};

// Opens the file and reads its header, its entry table and its info block (when info_offset is
// not 0 and the block lies inside the file). Fails with the reason when the file cannot be read,
// its header is invalid or its entry table is cut short.
// `shared` for a file of the cache and lock directories (platform::open_shared_for_reading).
bool open_database_file(const char *path, DatabaseFile &file, std::string &problem, bool shared = false);

// Opens a database or cache file for reading as the library does: never blocking on what is at
// the name, and refusing anything but a regular file. False with `problem` saying why.
bool open_for_reading(const char *path, StreamPtr &stream, std::string &problem, bool shared = false);

// A device cache is a file whose info block records an install; anything else is taken for an
// install database.
DatabaseKind kind_of(const DatabaseFile &file);
const char *kind_name(DatabaseKind kind);

// Checks the layout rules of the file's kind and its checksum; fails with the first problem.
bool verify_database_file(DatabaseFile &file, std::string &problem);

// The version word as a.b.c.d.
std::string version_text(std::uint32_t version);

}  // namespace zel::tool
