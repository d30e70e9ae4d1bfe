// zel list, zel info and zel verify: reading databases without changing them.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "database_file.h"
#include "db/format.h"
#include "db/report.h"
#include "entries.h"
#include "help.h"
#include "key_records.h"
#include "messages.h"
#include "terminal_text.h"

namespace zel::tool {

namespace {

constexpr const char kInfoUnreadable[] = "info block at %" PRIu32 " lies past the end of the file";

const char *plural(std::int32_t count) { return count == 1 ? "entry" : "entries"; }

// What a command reads from its command line besides its own options.
struct FileOperands {
    std::vector<const char *> files;
    bool quiet = false;  // -q/--quiet, for the commands that take it
};

// Collects the operands of a command that takes -h/--help and, when `takes_quiet`, -q/--quiet
// besides them. Returns -1 to go on, or the exit code when the command is already done (help
// shown, or bad usage).
int collect_files(Arguments &args, const char *command, const char *help, bool takes_quiet, FileOperands &operands) {
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(help, stdout);
            return kExitOk;
        }
        if (takes_quiet && match_flag(args, "-q", "--quiet")) {
            operands.quiet = true;
            continue;
        }
        if (at_option(args)) return report_usage(command, unknown_option(args));
        if (args.next < args.count) operands.files.push_back(args.values[args.next++]);
    }
    if (operands.files.empty()) return report_usage(command, kNoFile);
    return -1;
}

// Reports a file that failed a check as verify does: "zel: FILE: KIND: PROBLEM".
int report_damaged(const char *path, const DatabaseFile &file, const std::string &problem) {
    return report_failure(path, std::string(kind_name(kind_of(file))) + ": " + problem);
}

// Lines of the library's report that the file has blocks for: the version alone without an
// info block, the build line too in an install database, all three in a device cache.
int report_lines(const DatabaseFile &file) {
    if (!file.has_info) return 1;
    return kind_of(file) == DatabaseKind::device_cache ? 3 : 2;
}

// The library's report of the file's first `lines` lines, with the control bytes of its text
// fields escaped and its own line ends kept. Its line ends are found in the report of a copy of
// the block whose control bytes are made printable: the same lengths, and no line end of a field.
std::string shown_report(const DatabaseFile &file, int lines) {
    zelsdk_info_block plain = file.info;
    const auto make_printable = [](char *field, std::size_t width) {
        for (char *c = field; c < field + width; ++c) {
            if (*c != '\0' && (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)) *c = '?';
        }
    };
    make_printable(plain.build_text1, sizeof plain.build_text1);
    make_printable(plain.build_text2, sizeof plain.build_text2);
    make_printable(plain.driver_version, sizeof plain.driver_version);
    make_printable(plain.device_version, sizeof plain.device_version);
    make_printable(plain.install_device, sizeof plain.install_device);
    char report[kInfoReportSize];
    char layout[kInfoReportSize];
    format_info_report(file.header, file.info, report);
    format_info_report(file.header, plain, layout);
    std::string shown;
    for (const char *line = layout; lines > 0 && *line != '\0'; --lines) {
        const char *end = std::strchr(line, '\n');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line) : std::strlen(line);
        shown += terminal_text(std::string(report + (line - layout), length));
        if (end == nullptr) break;
        shown += '\n';
        line = end + 1;
    }
    return shown;
}

// The first name of the manifest whose hash is `hash`, or "-".
const char *name_for(std::uint32_t hash, const std::vector<EntryArgument> &names) {
    const EntryArgument *named = entry_with_hash(names, hash);
    return named != nullptr ? named->name.c_str() : "-";
}

void print_listing(const char *path, const DatabaseFile &file, const std::vector<EntryArgument> &names) {
    std::printf("%s: %s\n", terminal_text(path).c_str(), kind_name(kind_of(file)));
    std::printf("  version      %s\n", version_text(file.header.version).c_str());
    std::printf("  entries      %" PRId32 "\n", file.header.entry_count);
    if (file.header.info_offset == 0) {
        std::printf("  info block   none\n");
    } else {
        std::printf("  info block   at %" PRIu32 "\n", file.header.info_offset);
    }
    std::printf("  checksum     0x%08" PRIX32 "\n", file.header.checksum);
    std::printf("index  hash        class  type    no-alias      offset        size  name\n");
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const zelsdk_entry &entry = file.entries[i];
        std::printf("%5zu  0x%08" PRIX32 "  %5" PRIu32 "  %-6s  %-8s  %10" PRIu32 "  %10" PRId32 "  %s\n", i,
                    entry.name_hash, entry.flags & kEntryClassMask,
                    (entry.flags & kEntrySource) != 0 ? "source" : "binary",
                    (entry.flags & kEntryNoAlias) != 0 ? "yes" : "no", entry.offset, entry.size,
                    name_for(entry.name_hash, names));
    }
}

}  // namespace

int run_list(Arguments &args) {
    std::vector<const char *> files;
    const char *manifest = nullptr;
    const ValueOption options[] = {{"-n", "--names", &manifest}};
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(kListHelp, stdout);
            return kExitOk;
        }
        const OptionMatch matched = match_option(args, options);
        if (matched == OptionMatch::missing_value) return report_usage("list", needs_value(args));
        if (matched == OptionMatch::taken) continue;
        if (at_option(args)) return report_usage("list", unknown_option(args));
        if (args.next >= args.count) break;
        files.push_back(args.values[args.next++]);
    }
    if (files.empty()) return report_usage("list", kNoFile);

    std::vector<EntryArgument> names;
    std::string problem;
    if (manifest != nullptr && !read_manifest(manifest, names, problem)) {
        return report_problem(problem);
    }
    int result = kExitOk;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const char *path = files[i];
        DatabaseFile file;
        if (!open_database_file(path, file, problem)) {
            result = report_failure(path, problem);
            continue;
        }
        if (i > 0) std::printf("\n");
        print_listing(path, file, names);
        // A table can be read from a file whose blobs are cut off or damaged: say so.
        if (!verify_database_file(file, problem)) result = report_damaged(path, file, problem);
    }
    return result;
}

int run_info(Arguments &args) {
    FileOperands operands;
    int done = collect_files(args, "info", kInfoHelp, false, operands);
    if (done >= 0) return done;

    const bool several = operands.files.size() > 1;
    int result = kExitOk;
    for (const char *path : operands.files) {
        DatabaseFile file;
        std::string problem;
        if (!open_database_file(path, file, problem)) {
            result = report_failure(path, problem);
            continue;
        }
        if (file.header.info_offset != 0 && !file.has_info) {
            char text[128];
            std::snprintf(text, sizeof text, kInfoUnreadable, file.header.info_offset);
            result = report_failure(path, text);
            continue;
        }
        if (several) std::printf("%s:\n", terminal_text(path).c_str());
        std::fputs(shown_report(file, report_lines(file)).c_str(), stdout);
    }
    return result;
}

int run_verify(Arguments &args) {
    FileOperands operands;
    int done = collect_files(args, "verify", kVerifyHelp, true, operands);
    if (done >= 0) return done;

    int result = kExitOk;
    for (const char *path : operands.files) {
        DatabaseFile file;
        std::string problem;
        if (!open_database_file(path, file, problem)) {
            result = report_failure(path, problem);
            continue;
        }
        if (!verify_database_file(file, problem)) {
            result = report_damaged(path, file, problem);
            continue;
        }
        const RecordState record =
                kind_of(file) == DatabaseKind::device_cache ? key_record_state(path) : RecordState::missing;
        if (record == RecordState::damaged || record == RecordState::not_plain) {
            result = report_failure(path, std::string("key record ") + record_state_name(record) +
                                                  ": a build with \"$REUSE$\" ignores it");
            continue;
        }
        if (operands.quiet) continue;
        std::printf("%s: OK (%s, version %s, %" PRId32 " %s)\n", terminal_text(path).c_str(), kind_name(kind_of(file)),
                    version_text(file.header.version).c_str(), file.header.entry_count,
                    plural(file.header.entry_count));
        if (record != RecordState::missing) {
            std::printf("%s: key record %s\n", terminal_text(path).c_str(), record_state_name(record));
        }
    }
    return result;
}

}  // namespace zel::tool
