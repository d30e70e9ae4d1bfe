// Entries as the tool's users write them: NAME[:ATTR,...]=FILE, on the command line or one per
// line of a manifest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::tool {

enum class BlobType { by_extension, source, binary };

struct EntryArgument {
    std::string name;
    std::string file;
    std::uint32_t device_class = 0;  // 0 every device, 1 or 2 only devices of that class
    bool no_alias = false;
    BlobType type = BlobType::by_extension;
};

// Parses one ENTRY. A relative FILE is joined to `base_directory` (empty: taken as it is).
bool parse_entry(const std::string &text, const std::string &base_directory, EntryArgument &entry,
                 std::string &problem);

// Reads a manifest: one ENTRY per line, surrounding blanks ignored, empty lines and lines
// starting with '#' skipped, relative FILEs taken from the manifest's directory. A problem names
// the line: "programs.txt:3: ...".
bool read_manifest(const std::string &path, std::vector<EntryArgument> &entries, std::string &problem);

// The first of `entries` whose name has this name hash, or null.
const EntryArgument *entry_with_hash(const std::vector<EntryArgument> &entries, std::uint32_t name_hash);

// Whether FILE is OpenCL C source: said explicitly, or its name ends in ".cl" (any case).
bool is_source(const EntryArgument &entry);

}  // namespace zel::tool
