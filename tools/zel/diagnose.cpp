// Explaining a failed build: the failing entry rebuilt with the library's options for its build
// log, and the state the failure left the device cache in.
#include "diagnose.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "caches.h"
#include "cli.h"
#include "database_file.h"
#include "db/build_rules.h"
#include "db/format.h"
#include "db/messages.h"
#include "messages.h"
#include "os.h"
#include "remedies.h"
#include "runtime.h"
#include "terminal_text.h"
#include "runtime_diagnosis.h"
#include "zelsdk.h"

namespace zel::tool {

namespace {

constexpr const char kFailedEntry[] = "zel build: %s failed to build for %s with \"%s\": %s() => %d\n";
constexpr const char kNoNames[] = "zel build: give the pack manifest with --names to see the entry's name\n";
constexpr const char kLogHeader[] = "zel build: the runtime's build log for %s:\n";
constexpr const char kNoLog[] = "zel build: the runtime gave no build log for %s\n";
constexpr const char kAllFailed[] = "zel build: %zu of the %zu entries built for %s failed: %s\n";
constexpr const char kReason[] = "zel build: the system's reason: %s\n";
constexpr const char kRemedy[] = "zel build: %s\n";
constexpr const char kNotRepeated[] =
        "zel build: building the entries the library stopped at again succeeded: the failure did not repeat\n";
constexpr const char kCannotRebuild[] = "zel build: cannot build the failed entry again to show its log: %s\n";
constexpr const char kNoRuntime[] = "the OpenCL runtime cannot be loaded";
constexpr const char kNoContext[] = "no shared context: %s";
constexpr const char kNoDevice[] = "the shared context names no device";
constexpr const char kWorkerFailed[] =
        "zel build: %s was being compiled by a worker process, which %s.\n"
        "  To retry, clear the unfinished cache (below) and build again; with --threads, or\n"
        "  without --jobs, the build process compiles it itself.\n";

// The part of a library message before its number: "ERROR: clBuildProgram() => ".
bool starts_like(const std::string &message, const char *format) {
    const char *number = std::strstr(format, "%d");
    const std::size_t length = number != nullptr ? static_cast<std::size_t>(number - format) : std::strlen(format);
    return message.compare(0, length, format, length) == 0;
}

// Whether the library stopped at one entry's program: its creation or its build.
bool failed_at_a_program(const std::string &message) {
    return starts_like(message, msg::kBuildProgramFailed) || starts_like(message, msg::kCreateProgramFailed);
}

// Whether the library failed to write a file of the cache directory.
bool failed_to_write(const std::string &message) {
    const auto begins = [&message](const char *format) {
        const char *value = std::strstr(format, "%s");
        return message.compare(0, static_cast<std::size_t>(value - format), format, value - format) == 0;
    };
    return begins(msg::kUnableToWrite) || begins(msg::kUnableToCreate);
}

// The system's reason on the line after the library's message, and what to do about it.
void explain_write_failure(const BuildFailure &failure) {
    std::fprintf(stderr, kReason, failure.reason.c_str());
    WriteFailure write;
    write.reason = failure.reason;
    write.directory = failure.cache_directory.substr(0, failure.cache_directory.size() - 1);
    write.name = failure.name;
    if (!failure.cache_path.empty()) {
        const CacheStatus status = examine_cache({"", failure.cache_path}, CacheBaseline{}, false);
        if (status.state == CacheCondition::abandoned || status.state == CacheCondition::failed) {
            write.unfinished_path = failure.cache_path;
            write.unfinished_size = static_cast<std::int64_t>(status.size);
        }
    }
    const std::string remedy = write_remedy(write);
    if (!remedy.empty()) std::fprintf(stderr, kRemedy, remedy.c_str());
}

// The blob as a build reads it: its padded length and one zero byte behind, so that a source
// text reads as a string.
bool read_blob(const DatabaseFile &file, const zelsdk_entry &entry, std::vector<unsigned char> &blob) {
    if (entry.size < 0) return false;
    blob.assign(std::size_t{padded_length(entry.size)} + 1, 0);
    if (!os::seek(file.stream.get(), entry.offset)) return false;
    const std::size_t wanted = blob.size() - 1;
    if (std::fread(blob.data(), 1, wanted, file.stream.get()) != wanted) return false;
    if ((entry.flags & kEntrySource) == 0) blob.resize(static_cast<std::size_t>(entry.size));
    return true;
}

struct SharedDevice {
    cl_context context = nullptr;
    cl_device_id device = nullptr;
    std::string name;
};

// The device the build bound: the first of the shared context, as an open without "$DEVICE="
// binds it.
bool find_build_device(const Runtime &cl, const BuildFailure &failure, SharedDevice &found, std::string &problem) {
    char message[1024] = {};
    zelsdk_params params{};
    params.options = failure.context_options.c_str();
    params.message = message;
    found.context = zelsdk_get_shared_context(&params);
    if (found.context == nullptr) {
        std::string text = message;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        problem = fill_in(kNoContext, text);
        return false;
    }
    found.device = first_context_device(cl, found.context);
    if (found.device == nullptr) {
        problem = kNoDevice;
        return false;
    }
    found.name = device_text(cl, found.device, CL_DEVICE_NAME);
    return true;
}

void print_log(const std::string &label, const std::string &log) {
    if (log.empty()) {
        std::fprintf(stderr, kNoLog, label.c_str());
        return;
    }
    std::fprintf(stderr, kLogHeader, label.c_str());
    std::fputs(log.c_str(), stderr);
    if (log.back() != '\n') std::fputc('\n', stderr);
}

// With --keep-going an entry is named by name and index.
std::string keep_going_label(std::size_t index, std::uint32_t name_hash, const std::vector<EntryArgument> *names) {
    const std::string label = entry_label(index, name_hash, names);
    return label[0] == '\'' ? label + " (entry " + std::to_string(index) + ")" : label;
}

// Builds again, in table order, the entries the library may have stopped at (those whose
// progress number is the last one it reported) until one fails, and tells about that one. With
// --keep-going it goes on through every entry after those, and tells about each that fails.
void explain_failed_entry(const BuildFailure &failure) {
    std::string problem;
    const Runtime *cl = load_runtime();
    SharedDevice shared;
    DatabaseFile file;
    if (cl == nullptr) {
        problem = kNoRuntime;
    } else if (find_build_device(*cl, failure, shared, problem)) {
        open_database_file(failure.install_path.c_str(), file, problem);
    }
    if (cl == nullptr || !problem.empty()) {
        std::fprintf(stderr, kCannotRebuild, terminal_text(problem).c_str());
        return;
    }
    const int device_class = device_type_class_for(shared.name.c_str());
    const auto count = static_cast<std::int64_t>(file.entries.size());
    std::size_t built = 0;
    std::string failed;
    std::size_t failures = 0;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const zelsdk_entry &entry = file.entries[i];
        const std::int64_t progress = 100 * static_cast<std::int64_t>(i) / count;
        const bool remaining = failure.keep_going ? progress >= failure.progress : progress == failure.progress;
        if (!entry_is_built_for(entry.flags, device_class)) continue;
        ++built;
        if (failure.progress >= 0 && !remaining) continue;
        std::vector<unsigned char> blob;
        if (!read_blob(file, entry, blob)) continue;
        char options[kBuildOptionsSize];
        form_build_options(entry.flags, options);
        const CompileOutcome outcome =
                compile_program(*cl, shared.context, shared.device, blob, (entry.flags & kEntrySource) != 0, options);
        if (outcome.failed_call == nullptr) continue;
        const std::string label = failure.keep_going ? keep_going_label(i, entry.name_hash, failure.names)
                                                     : entry_label(i, entry.name_hash, failure.names);
        std::fprintf(stderr, kFailedEntry, label.c_str(), terminal_text(shared.name).c_str(), options,
                     outcome.failed_call, outcome.error);
        if (failures == 0 && failure.names == nullptr) std::fputs(kNoNames, stderr);
        if (std::strcmp(outcome.failed_call, "clBuildProgram") == 0) print_log(label, outcome.log);
        failed += (failures++ == 0 ? "" : ", ") + label;
        if (!failure.keep_going) break;
    }
    if (failures == 0) {
        std::fputs(kNotRepeated, stderr);
    } else if (failure.keep_going) {
        std::fprintf(stderr, kAllFailed, failures, built, terminal_text(shared.name).c_str(), failed.c_str());
    }
}

// Whether the cache on disk is one a build left unfinished.
bool left_unfinished(const std::string &cache_path) {
    if (cache_path.empty()) return false;
    const CacheStatus status = examine_cache({"", cache_path}, CacheBaseline{}, false);
    return status.state == CacheCondition::abandoned || status.state == CacheCondition::failed;
}

}  // namespace

std::string entry_label(std::size_t index, std::uint32_t name_hash, const std::vector<EntryArgument> *names) {
    if (names != nullptr) {
        if (const EntryArgument *named = entry_with_hash(*names, name_hash)) return "'" + named->name + "'";
    }
    char text[64];
    std::snprintf(text, sizeof text, "entry %zu (hash 0x%08" PRIX32 ")", index, name_hash);
    return text;
}

void explain_build_failure(const BuildFailure &failure) {
    if (found_no_maker_platform(failure.message)) explain_missing_platform();
    if (failed_to_write(failure.message) && !failure.reason.empty() && !failure.cache_directory.empty()) {
        explain_write_failure(failure);
    }
    if (failure.worker != nullptr) {
        const WorkerFailure &worker = *failure.worker;
        const std::string label = entry_label(static_cast<std::size_t>(worker.entry), worker.name_hash, failure.names);
        std::fprintf(stderr, kWorkerFailed, label.c_str(), worker.what);
    }
    if (failed_at_a_program(failure.message)) explain_failed_entry(failure);
    if (failure.cache_made && left_unfinished(failure.cache_path)) {
        std::fprintf(stderr, kUnfinishedLeft, terminal_text(failure.cache_path).c_str(), failure.name.c_str());
    }
}

}  // namespace zel::tool
