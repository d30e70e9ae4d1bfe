// zel list, zel info and zel verify: reading databases without changing them.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "database_file.h"
#include "db/format.h"
#include "db/report.h"
#include "entries.h"
#include "help.h"

namespace zel::tool {

namespace {

constexpr const char kNeedsValue[] = "option '%s' needs a value";
constexpr const char kNoFile[] = "no FILE given";
constexpr const char kOneFile[] = "takes one FILE";
constexpr const char kNoInfoBlock[] = "%s has no info block";
constexpr const char kInfoUnreadable[] = "info block at %" PRIu32 " lies past the end of the file";

constexpr value_option kListOptions[] = {{"-n", "--names"}};

const char *plural(std::int32_t count) { return count == 1 ? "entry" : "entries"; }

// Collects the operands of a command that takes only -h/--help besides them. Returns -1 to go
// on, or the exit code when the command is already done (help shown, or bad usage).
int collect_files(arguments &args, const char *command, const char *help,
                  std::vector<const char *> &files) {
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(help, stdout);
            return kExitOk;
        }
        if (at_option(args)) return report_usage(command, unknown_option(args));
        if (args.next < args.count) files.push_back(args.values[args.next++]);
    }
    if (files.empty()) return report_usage(command, kNoFile);
    return -1;
}

// The first name of the manifest whose hash is `hash`, or "-".
const char *name_for(std::uint32_t hash, const std::vector<entry_argument> &names) {
    for (const entry_argument &entry : names) {
        if (hash_name(entry.name.c_str(), kNameHashStart) == hash) return entry.name.c_str();
    }
    return "-";
}

void print_listing(const char *path, const database_file &file,
                   const std::vector<entry_argument> &names) {
    std::printf("%s: %s\n", path, kind_name(kind_of(file)));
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
        std::printf("%5zu  0x%08" PRIX32 "  %5" PRIu32 "  %-6s  %-8s  %10" PRIu32 "  %10" PRId32
                    "  %s\n",
                    i, entry.name_hash, entry.flags & kEntryClassMask,
                    (entry.flags & kEntrySource) != 0 ? "source" : "binary",
                    (entry.flags & kEntryNoAlias) != 0 ? "yes" : "no", entry.offset, entry.size,
                    name_for(entry.name_hash, names));
    }
}

}  // namespace

int run_list(arguments &args) {
    const char *path = nullptr;
    const char *manifest = nullptr;
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(kListHelp, stdout);
            return kExitOk;
        }
        const char *option = args.values[args.next];
        int matched = match_option(args, kListOptions, &manifest);
        if (matched == kMissingValue) return report_usage("list", fill_in(kNeedsValue, option));
        if (matched != kNoOption) continue;
        if (at_option(args)) return report_usage("list", unknown_option(args));
        if (args.next >= args.count) break;
        if (path != nullptr) return report_usage("list", kOneFile);
        path = args.values[args.next++];
    }
    if (path == nullptr) return report_usage("list", kNoFile);

    std::vector<entry_argument> names;
    std::string problem;
    if (manifest != nullptr && !read_manifest(manifest, names, problem)) {
        std::fflush(stdout);
        std::fprintf(stderr, "zel: %s\n", problem.c_str());
        return kExitFailed;
    }
    database_file file;
    if (!open_database_file(path, file, problem)) return report_failure(path, problem);
    print_listing(path, file, names);
    return kExitOk;
}

int run_info(arguments &args) {
    std::vector<const char *> files;
    int done = collect_files(args, "info", kInfoHelp, files);
    if (done >= 0) return done;
    if (files.size() != 1) return report_usage("info", kOneFile);
    const char *path = files[0];

    database_file file;
    std::string problem;
    if (!open_database_file(path, file, problem)) return report_failure(path, problem);
    if (file.header.info_offset == 0) return report_failure(path, fill_in(kNoInfoBlock, kind_name(kind_of(file))));
    if (!file.has_info) {
        char text[128];
        std::snprintf(text, sizeof text, kInfoUnreadable, file.header.info_offset);
        return report_failure(path, text);
    }
    char report[kInfoReportSize];
    format_info_report(file.header, file.info, report);
    std::fputs(report, stdout);
    return kExitOk;
}

int run_verify(arguments &args) {
    std::vector<const char *> files;
    int done = collect_files(args, "verify", kVerifyHelp, files);
    if (done >= 0) return done;

    int result = kExitOk;
    for (const char *path : files) {
        database_file file;
        std::string problem;
        if (!open_database_file(path, file, problem)) {
            result = report_failure(path, problem);
            continue;
        }
        const char *kind = kind_name(kind_of(file));
        if (!verify_database_file(file, problem)) {
            result = report_failure(path, std::string(kind) + ": " + problem);
            continue;
        }
        std::printf("%s: OK (%s, version %s, %" PRId32 " %s)\n", path, kind,
                    version_text(file.header.version).c_str(), file.header.entry_count,
                    plural(file.header.entry_count));
    }
    return result;
}

}  // namespace zel::tool
