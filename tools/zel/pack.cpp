// zel pack: reads the programs' files and writes an install database through the writer.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "database_file.h"
#include "db/database.h"
#include "entries.h"
#include "help.h"
#include "messages.h"
#include "os.h"
#include "pack_check.h"
#include "platform/platform.h"
#include "writer.h"

namespace zel::tool {

namespace {

constexpr const char kExists[] = "exists already (-f replaces it)";
constexpr const char kPacked[] = "packed %s (class %s, %s%s) from %s: %s bytes\n";
constexpr const char kWrote[] = "wrote %s: database '%s', version %s, %s %s, %s bytes\n";
constexpr const char kEmbeddedNul[] =
        "source holds a NUL byte at offset %" PRIu64 ", the runtime would see only the text before it";
constexpr const char kTooLarge[] = "does not fit: a database must stay below 2 GiB";
constexpr const char kEmptyFile[] = "is empty: program '%s' would have no bytes";
constexpr const char kEmptyManifest[] = "holds no entries";

// The info block, after the header, the table and the blobs, must lie below 2^31 (offsets are
// seeked as signed 32-bit numbers). Checked on the file sizes before a file is read, so a huge
// file is refused at once; the writer checks the exact layout again.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 31;

constexpr const char kZelExtension[] = ".zel";
constexpr std::size_t kZelExtensionLength = sizeof kZelExtension - 1;

// "a.b.c.d" with each part 0..255, a below 128, into the version word.
enum class VersionParse { ok, malformed, signed_word };
VersionParse parse_version(const char *text, std::uint32_t &version) {
    version = 0;
    const char *at = text;
    for (int part = 0; part < 4; ++part) {
        if (*at < '0' || *at > '9') return VersionParse::malformed;
        unsigned value = 0;
        int digits = 0;
        for (; *at >= '0' && *at <= '9'; ++at, ++digits) {
            value = value * 10 + static_cast<unsigned>(*at - '0');
            if (digits >= 3 || value > 255) return VersionParse::malformed;
        }
        version = (version << 8) | value;
        if (part < 3 && *at++ != '.') return VersionParse::malformed;
    }
    if (*at != 0) return VersionParse::malformed;
    return (version >> 24) >= 128 ? VersionParse::signed_word : VersionParse::ok;
}

// Whether `text` fits a build text field of `field` bytes, its terminating NUL included; sets
// `problem` when it does not.
bool fits_field(const char *text, std::size_t field, std::string &problem) {
    if (std::strlen(text) < field) return true;
    problem = fill_in(kLongText, text, std::to_string(field - 1));
    return false;
}

bool has_zel_extension(const std::string &name) {
    return name.size() >= kZelExtensionLength &&
           name.compare(name.size() - kZelExtensionLength, kZelExtensionLength, kZelExtension) == 0;
}

// The file name without its directory and without its ".zel".
std::string database_name_of(const std::string &output) {
    std::size_t slash = output.find_last_of("/\\");
    std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    return name.substr(0, name.size() - kZelExtensionLength);
}

// Writes the image as a new file (or over an existing one with `replace`). When writing fails
// the file is removed again (with `replace` its old contents are gone already), so that no
// cut-off database is left for an open to find.
bool write_image(const std::vector<std::uint8_t> &image, const char *path, bool replace, std::string &problem) {
    std::FILE *stream = nullptr;
    std::string reason;
    switch (os::create_file(path, replace, &stream, reason)) {
        case os::CreateResult::exists: problem = kExists; return false;
        case os::CreateResult::failed: problem = fill_in(kCannotWrite, reason); return false;
        case os::CreateResult::created: break;
    }
    bool written = std::fwrite(image.data(), 1, image.size(), stream) == image.size();
    if (!written) reason = std::strerror(errno);
    bool closed = std::fclose(stream) == 0;
    if (written && !closed) reason = std::strerror(errno);
    if (written && closed) return true;
    std::remove(path);
    problem = fill_in(kCannotWrite, reason);
    return false;
}

const char *plural(std::size_t count) { return count == 1 ? "entry" : "entries"; }

// The lines of --verbose: each program as it was packed, then the database written.
void show_packed(const std::vector<EntryArgument> &entries, const writer::Database &database, const char *output,
                 std::size_t file_size) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const writer::Program &program = database.programs[i];
        std::printf(kPacked, program.name.c_str(), std::to_string(program.device_class).c_str(),
                    program.source ? "source" : "binary", program.no_alias ? ", no-alias" : "", entries[i].file.c_str(),
                    std::to_string(program.bytes.size()).c_str());
    }
    std::printf(kWrote, output, database.database_name.c_str(), version_text(database.version).c_str(),
                std::to_string(entries.size()).c_str(), plural(entries.size()), std::to_string(file_size).c_str());
}

// Reads one entry's file into a program; `total` is where the info block would go so far.
bool read_program(const EntryArgument &entry, std::uint64_t &total, writer::Program &program, std::string &problem) {
    program.name = entry.name;
    program.device_class = entry.device_class;
    program.no_alias = entry.no_alias;
    program.source = is_source(entry);

    StreamPtr stream(std::fopen(entry.file.c_str(), "rb"));
    if (!stream) {
        problem = fill_in(kCannotOpen, std::strerror(errno));
        return false;
    }
    // A first read tells a directory or another unreadable thing before its size is believed.
    bool readable = std::fgetc(stream.get()) != EOF || !std::ferror(stream.get());
    std::int64_t size = readable ? os::file_size(stream.get()) : -1;
    if (size < 0 || !os::seek(stream.get(), 0)) {
        problem = fill_in(kCannotRead, std::strerror(errno));
        return false;
    }
    if (size == 0) {
        problem = fill_in(kEmptyFile, entry.name);
        return false;
    }
    // A source may get a terminator; then the blob is padded to a multiple of 8.
    std::uint64_t blob = static_cast<std::uint64_t>(size) + (program.source ? 1 : 0);
    total += padded_length_unchecked(blob);
    if (total >= kSizeLimit) {
        problem = kTooLarge;
        return false;
    }
    program.bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && std::fread(program.bytes.data(), 1, program.bytes.size(), stream.get()) != program.bytes.size()) {
        problem = fill_in(kCannotRead, std::ferror(stream.get()) ? std::strerror(errno) : "file shrank");
        return false;
    }
    if (program.source && !program.bytes.empty()) {
        const void *nul = std::memchr(program.bytes.data(), 0, program.bytes.size() - 1);
        if (nul != nullptr) {
            char text[160];
            std::snprintf(text, sizeof text, kEmbeddedNul,
                          static_cast<std::uint64_t>(static_cast<const std::uint8_t *>(nul) - program.bytes.data()));
            problem = text;
            return false;
        }
    }
    return true;
}

// What pack was asked to do; the entries in command-line order, manifests expanded in place.
struct PackRequest {
    const char *output = nullptr;
    bool force = false;    // replace an existing output
    bool verbose = false;  // tell what was packed
    bool check = false;    // compile every source before writing
    std::uint32_t version = 0;
    std::int64_t build_time = 0;
    std::string build_text1;
    std::string build_text2;
    std::vector<EntryArgument> entries;
};

// The values of pack's options that are checked or read as they come: the one just given.
struct PackValues {
    const char *manifest = nullptr;
    const char *version = nullptr;
    const char *build_text1 = nullptr;
    const char *build_text2 = nullptr;
};

// Takes the one value in `given`, where it stands on the command line: a manifest's entries go
// there, and the first bad value is the one reported. Returns -1 to go on, or the exit code.
int take_value(const PackValues &given, PackRequest &request, bool &any_entries, const char *&empty_manifest) {
    std::string problem;
    if (given.build_text1 != nullptr) {
        if (!fits_field(given.build_text1, sizeof(zelsdk_info_block::build_text1), problem)) {
            return report_usage("pack", problem);
        }
        request.build_text1 = given.build_text1;
    }
    if (given.build_text2 != nullptr) {
        if (!fits_field(given.build_text2, sizeof(zelsdk_info_block::build_text2), problem)) {
            return report_usage("pack", problem);
        }
        request.build_text2 = given.build_text2;
    }
    if (given.version != nullptr) {
        switch (parse_version(given.version, request.version)) {
            case VersionParse::ok: break;
            case VersionParse::malformed: return report_usage("pack", fill_in(kBadVersion, given.version));
            case VersionParse::signed_word: return report_usage("pack", fill_in(kSignedVersion, given.version));
        }
    }
    if (given.manifest != nullptr) {
        any_entries = true;
        const std::size_t before = request.entries.size();
        if (!read_manifest(given.manifest, request.entries, problem)) {
            return report_problem(problem);
        }
        if (request.entries.size() == before) empty_manifest = given.manifest;
    }
    return -1;
}

// Parses the command line; returns -1 to go on, or the exit code when pack is already done.
int parse_pack(Arguments &args, PackRequest &request) {
    bool any_entries = false;
    const char *empty_manifest = nullptr;  // the last manifest that gave no entry
    PackValues given;
    const FlagOption flags[] = {{"-f", "--force", &request.force},
                                {"-v", "--verbose", &request.verbose},
                                {nullptr, "--check", &request.check}};
    const ValueOption options[] = {{"-o", "--output", &request.output},
                                   {"-m", "--manifest", &given.manifest},
                                   {nullptr, "--version", &given.version},
                                   {nullptr, "--build-text1", &given.build_text1},
                                   {nullptr, "--build-text2", &given.build_text2}};
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(kPackHelp, stdout);
            return kExitOk;
        }
        if (match_flags(args, flags)) continue;
        const OptionMatch matched = match_option(args, options);
        if (matched == OptionMatch::missing_value) return report_usage("pack", needs_value(args));
        if (matched == OptionMatch::taken) {
            const int done = take_value(given, request, any_entries, empty_manifest);
            if (done >= 0) return done;
            given = PackValues{};
            continue;
        }
        if (at_option(args)) return report_usage("pack", unknown_option(args));
        if (args.next >= args.count) break;
        EntryArgument entry;
        std::string problem;
        if (!parse_entry(args.values[args.next++], {}, entry, problem)) return report_usage("pack", problem);
        request.entries.push_back(std::move(entry));
        any_entries = true;
    }
    if (request.output == nullptr || *request.output == 0) return report_usage("pack", kNoOutput);
    if (!any_entries) return report_usage("pack", kNoEntries);
    // Nothing to pack because of a manifest without entries: that file is the one to fix.
    if (request.entries.empty() && empty_manifest != nullptr) return report_failure(empty_manifest, kEmptyManifest);
    if (!has_zel_extension(request.output)) return report_usage("pack", fill_in(kNotZel, request.output));
    const std::string database_name = database_name_of(request.output);
    if (database_name.size() > kMaxDatabaseName) {
        return report_usage("pack", fill_in(kLongName, request.output, database_name));
    }

    request.build_time = platform::current_time();
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char *end = nullptr;
        errno = 0;
        long long seconds = std::strtoll(epoch, &end, 10);
        if (*epoch == 0 || *end != 0 || errno != 0 || seconds < 0) {
            return report_usage("pack", fill_in(kBadEpoch, epoch));
        }
        request.build_time = static_cast<std::int64_t>(seconds);
    }
    return -1;
}

}  // namespace

int run_pack(Arguments &args) {
    PackRequest request;
    int done = parse_pack(args, request);
    if (done >= 0) return done;

    writer::Database database;
    database.version = request.version;
    database.build_time = request.build_time;
    database.build_text1 = request.build_text1;
    database.build_text2 = request.build_text2;
    database.database_name = database_name_of(request.output);

    const std::size_t count = request.entries.size();
    std::uint64_t total = blob_area_offset(
            count < static_cast<std::size_t>(kMaxEntryCount) ? static_cast<std::int32_t>(count) : kMaxEntryCount);
    database.programs.reserve(request.entries.size());
    for (const EntryArgument &entry : request.entries) {
        writer::Program program;
        std::string problem;
        if (!read_program(entry, total, program, problem)) return report_failure(entry.file, problem);
        database.programs.push_back(std::move(program));
    }
    std::vector<std::uint8_t> image;
    std::string problem;
    if (!writer::encode_database(database, &image, &problem)) return report_failure(request.output, problem);
    if (request.check && !check_sources(request.entries, database.programs)) return kExitFailed;
    if (!write_image(image, request.output, request.force, problem)) return report_failure(request.output, problem);
    if (request.verbose) show_packed(request.entries, database, request.output, image.size());
    return kExitOk;
}

}  // namespace zel::tool
