// Parsing entries and manifests.
#include "entries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli.h"
#include "database_file.h"
#include "messages.h"

namespace zel::tool {

namespace {

constexpr const char kCannotOpenManifest[] = "%s: cannot open: %s";
constexpr const char kManifestLine[] = "%s:%s: ";
constexpr const char kCannotReadManifest[] = "%s: cannot read: %s";

bool is_absolute(const std::string &path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
    return path.size() >= 2 && path[1] == ':';
}

std::string directory_of(const std::string &path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

enum class Applied { yes, unknown, contradicts };

// Applies one attribute; `seen_class` and `seen_type` catch contradictions.
Applied apply_attribute(const std::string &attribute, EntryArgument &entry, bool &seen_class, bool &seen_type) {
    if (attribute == "class0" || attribute == "class1" || attribute == "class2") {
        std::uint32_t device_class = static_cast<std::uint32_t>(attribute[5] - '0');
        if (seen_class && entry.device_class != device_class) return Applied::contradicts;
        seen_class = true;
        entry.device_class = device_class;
    } else if (attribute == "source" || attribute == "binary") {
        BlobType type = attribute == "source" ? BlobType::source : BlobType::binary;
        if (seen_type && entry.type != type) return Applied::contradicts;
        seen_type = true;
        entry.type = type;
    } else if (attribute == "no-alias") {
        entry.no_alias = true;
    } else {
        return Applied::unknown;
    }
    return Applied::yes;
}

std::string trimmed(const std::string &line) {
    const char *blanks = " \t\r\n";
    std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool parse_entry(const std::string &text, const std::string &base_directory, EntryArgument &entry,
                 std::string &problem) {
    entry = EntryArgument{};
    std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        problem = fill_in(kNoEquals, text);
        return false;
    }
    std::string head = text.substr(0, equals);
    entry.file = text.substr(equals + 1);
    std::size_t colon = head.find(':');
    entry.name = head.substr(0, colon);
    if (entry.name.empty()) {
        problem = fill_in(kEmptyName, text);
        return false;
    }
    if (entry.file.empty()) {
        problem = fill_in(kEmptyFileName, text);
        return false;
    }
    if (colon != std::string::npos) {
        bool seen_class = false;
        bool seen_type = false;
        std::string attributes = head.substr(colon + 1) + ",";
        for (std::size_t start = 0, comma; (comma = attributes.find(',', start)) != std::string::npos;
             start = comma + 1) {
            std::string attribute = attributes.substr(start, comma - start);
            Applied result = apply_attribute(attribute, entry, seen_class, seen_type);
            if (result != Applied::yes) {
                problem = fill_in(result == Applied::unknown ? kUnknownAttribute : kContradiction, text, attribute);
                return false;
            }
        }
    }
    if (!base_directory.empty() && !is_absolute(entry.file)) entry.file = base_directory + entry.file;
    return true;
}

bool read_manifest(const std::string &path, std::vector<EntryArgument> &entries, std::string &problem) {
    StreamPtr stream(std::fopen(path.c_str(), "rb"));
    if (!stream) {
        problem = fill_in(kCannotOpenManifest, path, std::strerror(errno));
        return false;
    }
    const std::string base = directory_of(path);
    std::string line;
    int number = 0;
    for (int c = 0; c != EOF;) {
        c = std::fgetc(stream.get());
        if (c != '\n' && c != EOF) {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (c == EOF && line.empty()) break;
        ++number;
        std::string text = trimmed(line);
        line.clear();
        if (text.empty() || text[0] == '#') continue;
        EntryArgument entry;
        std::string why;
        if (!parse_entry(text, base, entry, why)) {
            problem = fill_in(kManifestLine, path, std::to_string(number)) + why;
            return false;
        }
        entries.push_back(std::move(entry));
    }
    if (std::ferror(stream.get())) {
        problem = fill_in(kCannotReadManifest, path, std::strerror(errno));
        return false;
    }
    return true;
}

bool is_source(const EntryArgument &entry) {
    if (entry.type != BlobType::by_extension) return entry.type == BlobType::source;
    const std::string &file = entry.file;
    return file.size() >= 3 && file[file.size() - 3] == '.' &&
           (file[file.size() - 2] == 'c' || file[file.size() - 2] == 'C') &&
           (file[file.size() - 1] == 'l' || file[file.size() - 1] == 'L');
}

const EntryArgument *entry_with_hash(const std::vector<EntryArgument> &entries, std::uint32_t name_hash) {
    for (const EntryArgument &entry : entries) {
        if (hash_name(entry.name.c_str(), kNameHashStart) == name_hash) return &entry;
    }
    return nullptr;
}

}  // namespace zel::tool
