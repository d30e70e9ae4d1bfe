// zel build: pre-builds a device cache through the library, in a worker process whose progress
// the front end shows.
//
// The library writes params->progress while zelsdk_open runs, with plain stores on the calling
// thread. Reading that word from a second thread of the same process would be a data race, so
// the open runs in a worker process and the record lives in memory shared with it: the front end
// polls the word from its own process, and no two threads of one process ever touch it.
//
// With --jobs the open gets "$JOBS=N$"; unless --threads is given, the build process also hands
// the library's compiles to compile workers of its own (compile_workers.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "caches.h"
#include "commands.h"
#include "compile_workers.h"
#include "db/cache_rules.h"
#include "db/paths.h"
#include "diagnose.h"
#include "entries.h"
#include "help.h"
#include "locations.h"
#include "os.h"
#include "platform/platform.h"
#include "progress.h"
#include "results.h"
#include "runtime.h"
#include "zelsdk.h"

namespace zel::tool {

namespace {

constexpr const char kNeedsValue[] = "option '%s' needs a value";
constexpr const char kDollar[] = "a value of '%s' cannot hold '$'";
constexpr const char kNoName[] = "no NAME given";
constexpr const char kOneName[] = "takes one NAME";
constexpr const char kNoMessage[] = "failed without a message from the library";
constexpr const char kNotStarted[] = "cannot start a build process";
constexpr const char kAbnormal[] = "the build process ended abnormally (status %d)";
constexpr const char kErrorPrefix[] = "ERROR: ";
constexpr const char kPathAndDir[] = "a path DIR/NAME.zel and --dir cannot go together";
constexpr const char kNotANumber[] = "option '%s' takes a number, not '%s'";
constexpr const char kNeedsJobs[] = "option '%s' goes with --jobs";
constexpr const char kTimeoutWithThreads[] = "option '--timeout' is for worker processes, not --threads";
constexpr const char kUsing[] = "zel build: install database %s\n";
constexpr const char kNoInstall[] = "zel build: no install database at %s, nor %s in the current directory\n";
constexpr const char kReady[] = "%s: ready for %s\n";

constexpr value_option kBuildOptions[] = {
        {nullptr, "--device"}, {nullptr, "--dir"}, {"-n", "--names"}, {"-j", "--jobs"}, {nullptr, "--timeout"}};

// A worker that takes longer than this for one entry is stopped: the age at which other
// processes take an unfinished cache that stopped changing for an abandoned one.
constexpr unsigned kDefaultTimeoutSeconds = kWorkerTimeoutSeconds;
constexpr unsigned long kMaxTimeoutSeconds = 7 * 24 * 60 * 60;

// Room for the longest message beyond the directory and device values it may show: a path holds
// an environment value (below 8192 characters), that directory and 100 more, and a message is
// at most 80 characters longer than what it shows.
constexpr std::size_t kMessageRoom = 8192 + 100 + 80 + 1024;

// The memory shared with the worker: the record, the bound device's name and how a compile
// worker failed, then the message buffer.
struct build_block {
    zelsdk_params params;
    char device_name[kDeviceNameRoom];
    worker_failure failure;
};
constexpr std::size_t kMessageOffset = sizeof(build_block);

struct build_job {
    std::string name;
    std::string context_options;  // for zelsdk_get_shared_context
    std::string open_options;     // for zelsdk_open
    std::size_t message_size;
    bool compile_workers = false;  // hand the compiles to worker processes
    unsigned timeout_seconds = kDefaultTimeoutSeconds;
    progress_display display;
    std::string message;  // copied out after the worker ended, with the three below
    int progress = -1;
    std::string device_name;
    worker_failure failure{};
};

// A count given to an option: decimal digits only.
bool read_count(const char *text, unsigned long *count) {
    if (*text < '0' || *text > '9') return false;
    char *end = nullptr;
    *count = std::strtoul(text, &end, 10);
    return *end == '\0';
}

// The device an open without "$DEVICE=" binds: the first of the context. Its name, cut to the
// block's field, tells the front end which cache the open wrote.
void note_device_name(cl_context context, char (&name)[kDeviceNameRoom]) {
    const runtime *cl = load_runtime();
    cl_device_id device = cl != nullptr ? first_context_device(*cl, context) : nullptr;
    if (device == nullptr) return;
    const std::string text = device_text(*cl, device, CL_DEVICE_NAME);
    std::memcpy(name, text.data(), text.size() < sizeof name ? text.size() : sizeof name);
}

void prepare(void *shared, void *) {
    // The library never reports a negative value: -1 means nothing was reported yet.
    static_cast<build_block *>(shared)->params.progress = -1;
}

int work(void *shared, void *context) {
    const auto &job = *static_cast<const build_job *>(context);
    auto &block = *static_cast<build_block *>(shared);
    char *message = static_cast<char *>(shared) + kMessageOffset;

    zelsdk_params context_params{};
    context_params.options = job.context_options.c_str();
    context_params.message = message;
    cl_context cl = zelsdk_get_shared_context(&context_params);
    if (cl == nullptr) return kExitFailed;
    note_device_name(cl, block.device_name);

    block.params.options = job.open_options.c_str();
    block.params.message = message;
    zelsdk_handle *handle = nullptr;
    if (job.compile_workers) {
        compile_workers workers(job.timeout_seconds, &block.failure);
        set_binary_source(&workers.source());
        handle = zelsdk_open(job.name.c_str(), cl, &block.params);
        set_binary_source(nullptr);
    } else {
        handle = zelsdk_open(job.name.c_str(), cl, &block.params);
    }
    if (handle == nullptr) return kExitFailed;
    zelsdk_close(handle);
    return kExitOk;
}

void watch(const volatile void *shared, void *context) {
    auto &job = *static_cast<build_job *>(context);
    const auto &block = *static_cast<const volatile build_block *>(shared);
    show_progress(job.display, block.params.progress);
}

void finish(const void *shared, void *context) {
    auto &job = *static_cast<build_job *>(context);
    const auto &block = *static_cast<const build_block *>(shared);
    job.progress = block.params.progress;
    job.device_name.assign(block.device_name, strnlen(block.device_name, sizeof block.device_name));
    job.failure = block.failure;
    const char *message = static_cast<const char *>(shared) + kMessageOffset;
    const void *end = std::memchr(message, 0, job.message_size);
    job.message.assign(message, end == nullptr ? job.message_size : static_cast<const char *>(end) - message);
}

int report_build_failure(const build_job &job, int code, build_failure &failure) {
    if (code == kExitFailed && job.message.rfind(kErrorPrefix, 0) == 0) {
        // The library's message as it wrote it; shared context messages end with a line end.
        std::fputs(job.message.c_str(), stderr);
        if (job.message.back() != '\n') std::fputc('\n', stderr);
        failure.progress = job.progress;
        failure.message = job.message;
        failure.worker = job.failure.entry >= 0 && job.message == job.failure.message ? &job.failure : nullptr;
        explain_build_failure(failure);
        return kExitFailed;
    }
    char problem[128];
    if (code == kExitFailed) {
        std::snprintf(problem, sizeof problem, "%s", kNoMessage);
    } else if (code == os::kWorkerNotStarted) {
        std::snprintf(problem, sizeof problem, "%s", kNotStarted);
    } else {
        std::snprintf(problem, sizeof problem, kAbnormal, code);
    }
    return report_failure("build " + job.name, problem);
}

// A DIR/NAME.zel operand: the database name, and its directory made absolute, the install
// directory itself that "$INSTALLDIR=" names.
void split_database_path(const std::string &operand, std::string &name, std::string &directory) {
    const std::size_t slash = operand.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? operand : operand.substr(slash + 1);
    name = file.substr(0, file.size() - 4);
    directory = slash == std::string::npos ? std::string() : operand.substr(0, slash + 1);
    if (!platform::is_absolute_path(directory.c_str(), directory.size())) {
        directory = os::current_directory() + "/" + directory;
    }
}

void tell_install_database(const install_location &install) {
    if (install.found()) {
        std::fprintf(stderr, kUsing, install.used().c_str());
    } else {
        std::fprintf(stderr, kNoInstall, install.full_path.c_str(), install.bare_path.c_str());
    }
}

bool names_a_file(const std::string &operand) {
    return operand.size() > 4 && operand.compare(operand.size() - 4, 4, ".zel") == 0;
}

// After a build: a success clears the result record of a failure before it; a failure that left
// the unfinished cache this run published (changed since the run began, no live builder) is
// recorded, so that zel status can tell it from a killed build.
void record_result(const std::string &cache_path, int code, const std::string &message, std::int64_t started) {
    if (cache_path.empty()) return;
    if (code == kExitOk) {
        remove_build_result(cache_path);
        return;
    }
    build_result result;
    std::int64_t changed = 0;
    if (code != kExitFailed ||
        examine_cache({"", cache_path}, cache_baseline{}, false).state != cache_state::abandoned ||
        !platform::modification_time(cache_path.c_str(), &changed) || changed < started ||
        !platform::identify_file(cache_path.c_str(), &result.cache)) {
        return;
    }
    result.time = os::current_time();
    result.message = message;
    write_build_result(cache_path, result);
}

}  // namespace

int run_build(arguments &args) {
    const char *name = nullptr;
    const char *device = nullptr;
    const char *directory = nullptr;
    const char *names_manifest = nullptr;
    const char *jobs = nullptr;
    const char *timeout = nullptr;
    bool resync = false;
    bool check = false;
    bool quiet = false;
    bool threads = false;
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(kBuildHelp, stdout);
            return kExitOk;
        }
        if (match_flag(args, nullptr, "--resync")) {
            resync = true;
            continue;
        }
        if (match_flag(args, nullptr, "--check")) {
            check = true;
            continue;
        }
        if (match_flag(args, "-q", "--quiet")) {
            quiet = true;
            continue;
        }
        if (match_flag(args, nullptr, "--threads")) {
            threads = true;
            continue;
        }
        const char *option = args.values[args.next];
        const char *value = nullptr;
        int matched = match_option(args, kBuildOptions, &value);
        if (matched == kMissingValue) return report_usage("build", fill_in(kNeedsValue, option));
        if (matched == 0) device = value;
        if (matched == 1) directory = value;
        if (matched == 2) names_manifest = value;
        if (matched == 3) jobs = value;
        if (matched == 4) timeout = value;
        if (matched != kNoOption) continue;
        if (at_option(args)) return report_usage("build", unknown_option(args));
        if (args.next >= args.count) break;
        if (name != nullptr) return report_usage("build", kOneName);
        name = args.values[args.next++];
    }
    if (name == nullptr) return report_usage("build", kNoName);
    std::string database = name;
    std::string file_directory;
    const char *install_directory = nullptr;
    if (names_a_file(database)) {
        if (directory != nullptr) return report_usage("build", kPathAndDir);
        // The directory goes into "$INSTALLDIR=...$", which a "$" would end early.
        if (std::strchr(name, '$') != nullptr) return report_usage("build", fill_in(kDollar, name));
        split_database_path(name, database, file_directory);
        install_directory = file_directory.c_str();
    }
    if (device != nullptr && std::strchr(device, '$') != nullptr) {
        return report_usage("build", fill_in(kDollar, "--device"));
    }
    if (directory != nullptr && std::strchr(directory, '$') != nullptr) {
        return report_usage("build", fill_in(kDollar, "--dir"));
    }
    unsigned long job_count = 0;
    unsigned long timeout_seconds = kDefaultTimeoutSeconds;
    if (jobs != nullptr && !read_count(jobs, &job_count))
        return report_usage("build", fill_in(kNotANumber, "--jobs", jobs));
    if (timeout != nullptr &&
        (!read_count(timeout, &timeout_seconds) || timeout_seconds == 0 || timeout_seconds > kMaxTimeoutSeconds)) {
        return report_usage("build", fill_in(kNotANumber, "--timeout", timeout));
    }
    if (jobs == nullptr && threads) return report_usage("build", fill_in(kNeedsJobs, "--threads"));
    if (jobs == nullptr && timeout != nullptr) return report_usage("build", fill_in(kNeedsJobs, "--timeout"));
    if (threads && timeout != nullptr) return report_usage("build", kTimeoutWithThreads);

    std::vector<entry_argument> names;
    std::string problem;
    if (names_manifest != nullptr && !read_manifest(names_manifest, names, problem)) {
        std::fprintf(stderr, "zel: %s\n", problem.c_str());
        return kExitFailed;
    }
    install_location install;
    std::string cache_directory;
    // Where the environment names no root the library's own message tells so; the tool then
    // has no files to tell of.
    const bool located = locate_install(database, directory, install_directory, install, problem) &&
                         locate_cache_directory(cache_directory, problem);

    build_job job;
    job.name = database;
    if (device != nullptr) job.context_options = std::string("$device=") + device + "$";
    if (directory != nullptr) job.open_options += std::string("$DIR=") + directory + "$";
    if (install_directory != nullptr) job.open_options += std::string("$INSTALLDIR=") + install_directory + "$";
    if (resync) job.open_options += "$RESYNC$";
    if (check) job.open_options += "$CHECK$";
    if (jobs != nullptr) job.open_options += "$JOBS=" + std::to_string(job_count) + "$";
    job.compile_workers = jobs != nullptr && !threads;
    job.timeout_seconds = static_cast<unsigned>(timeout_seconds);
    job.message_size = kMessageRoom + (directory != nullptr ? std::strlen(directory) : 0) + file_directory.size() +
                       (device != nullptr ? std::strlen(device) : 0);
    // Progress is no result: it goes to stderr, and stdout stays for what a script may read.
    job.display = progress_display{quiet ? nullptr : stderr, os::stderr_is_terminal()};

    os::worker_task task{kMessageOffset + job.message_size, &job, prepare, work, watch, finish};
    const std::int64_t started = os::current_time();
    int code = os::run_in_worker(task);
    finish_progress(job.display, code == kExitOk);
    // A name the library refuses has no install database to tell of; --quiet leaves out the
    // status of a build that succeeded.
    if (located && (!quiet || code != kExitOk) && database_name_is_valid(database, problem)) {
        tell_install_database(install);
    }
    const std::string cache_path = !located || job.device_name.empty()
                                           ? std::string()
                                           : cache_path_for(cache_directory, database, job.device_name);
    record_result(cache_path, code, job.message, started);
    if (code == kExitOk) {
        std::printf(kReady, cache_path.c_str(), job.device_name.c_str());
        return kExitOk;
    }
    build_failure failure;
    failure.name = database;
    failure.context_options = job.context_options;
    failure.install_path = located ? install.used() : std::string();
    failure.cache_path = cache_path;
    failure.names = names_manifest != nullptr ? &names : nullptr;
    return report_build_failure(job, code, failure);
}

}  // namespace zel::tool
