// zel build: pre-builds a device cache through the library, in a worker process whose progress
// the front end shows. The command line becomes a BuildRequest (parse_build), which carry_out
// turns into the worker's BuildTask, runs and reports.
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
#include "db/database.h"
#include "db/paths.h"
#include "db/reuse.h"
#include "diagnose.h"
#include "entries.h"
#include "help.h"
#include "locations.h"
#include "messages.h"
#include "os.h"
#include "platform/platform.h"
#include "progress.h"
#include "results.h"
#include "runtime.h"
#include "terminal_text.h"
#include "zelsdk.h"

namespace zel::tool {

namespace {

constexpr const char kErrorPrefix[] = "ERROR: ";
constexpr const char kUsing[] = "zel build: install database %s\n";
constexpr const char kNoInstall[] = "zel build: no install database at %s, nor %s in the current directory\n";
constexpr const char kReady[] = "%s: ready for %s\n";
constexpr const char kNotReplaced[] =
        "zel build: %s could not be replaced (another process holds it, or the directory keeps another user's "
        "file): the build served this run alone; the next open rebuilds it\n";
constexpr const char kRebuildsAbandoned[] =
        "zel build: %s is unfinished and no live process builds it: rebuilding it at once\n";
constexpr const char kBuilderAtWork[] = "zel build: a live process is building %s: not waiting for it (--wait waits)\n";
constexpr const char kReuseCounts[] = "%s: %u programs reused from the cache it replaced, %u compiled\n";

// A worker that takes longer than this for one entry is stopped: the age at which other
// processes take an unfinished cache that stopped changing for an abandoned one.
constexpr unsigned kDefaultTimeoutSeconds = kWorkerTimeoutSeconds;
constexpr unsigned long kMaxTimeoutSeconds = 7 * 24 * 60 * 60;

// What zel build was asked to do: the command line, checked.
struct BuildRequest {
    std::string database;             // the database name
    std::string install_directory;    // "$INSTALLDIR=": a DIR/NAME.zel operand's DIR, made absolute
    bool from_file = false;           // NAME was given as DIR/NAME.zel
    const char *device = nullptr;     // --device
    const char *directory = nullptr;  // --dir
    const char *names_manifest = nullptr;
    bool resync = false;
    bool reuse = false;
    bool check = false;
    bool quiet = false;
    bool jobs = false;  // --jobs given, with job_count
    unsigned long job_count = 0;
    bool threads = false;
    bool wait = false;        // --wait: wait for a live builder
    bool keep_going = false;  // --keep-going: after a failed build, compile every remaining entry
    unsigned long timeout_seconds = kDefaultTimeoutSeconds;
};

// Room for the longest message beyond the directory and device values it may show: a path holds
// an environment value (below 8192 characters), that directory and 100 more, and a message is
// at most 80 characters longer than what it shows.
constexpr std::size_t kMessageRoom = 8192 + 100 + 80 + 1024;

// The memory shared with the worker: the record, the bound device's name and how a compile
// worker failed, then the message buffer.
struct BuildBlock {
    zelsdk_params params;
    char device_name[kDeviceNameRoom];
    WorkerFailure failure;
    bool not_replaced;         // the open built a file of its own that the cache's name refused
    char reason[256];          // the system's reason the library kept for its failure, if any
    ReuseCounts reuse_counts;  // of the build the open ran, with --reuse
};
constexpr std::size_t kMessageOffset = sizeof(BuildBlock);

// What the worker process is given to do, and what it left when it ended.
struct BuildTask {
    std::string name;
    std::string context_options;  // for zelsdk_get_shared_context
    std::string open_options;     // for zelsdk_open
    std::string cache_directory;  // where the open writes; empty when the environment names none
    bool wait = false;            // --wait
    std::size_t message_size;
    bool compile_workers = false;  // hand the compiles to worker processes
    unsigned timeout_seconds = kDefaultTimeoutSeconds;
    ProgressDisplay display;
    std::string message;  // copied out after the worker ended, with the three below
    int progress = -1;
    std::string device_name;
    WorkerFailure failure{};
    bool not_replaced = false;
    std::string reason;
    ReuseCounts reuse_counts{};
};

// What the worker found at the cache's name before the open, as it told on stderr: an unfinished
// cache with no live builder gets "$WAIT$", which rebuilds it at once where an open without it
// would take it for a build at work; a live builder gets it only with --wait.
std::string open_options_for(const BuildTask &job, const std::string &device_name) {
    if (job.cache_directory.empty() || device_name.empty()) return job.open_options;
    const std::string path = cache_path_for(job.cache_directory, job.name, device_name);
    const CacheCondition state = examine_cache({"", path}, CacheBaseline{}, false).state;
    const char *told = nullptr;
    bool wait = false;
    if (state == CacheCondition::abandoned || state == CacheCondition::failed) {
        told = kRebuildsAbandoned;
        wait = true;
    } else if (state == CacheCondition::building) {
        told = job.wait ? kWaitsForBuilder : kBuilderAtWork;
        wait = job.wait;
    }
    if (told == nullptr) return job.open_options;
    std::fputs(fill_in(told, terminal_text(path)).c_str(), stderr);
    std::fflush(stderr);
    return wait ? job.open_options + "$WAIT$" : job.open_options;
}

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
    const Runtime *cl = load_runtime();
    cl_device_id device = cl != nullptr ? first_context_device(*cl, context) : nullptr;
    if (device == nullptr) return;
    const std::string text = device_text(*cl, device, CL_DEVICE_NAME);
    std::memcpy(name, text.data(), text.size() < sizeof name ? text.size() : sizeof name);
}

void prepare(void *shared, void *) {
    // The library never reports a negative value: -1 means nothing was reported yet.
    static_cast<BuildBlock *>(shared)->params.progress = -1;
    static_cast<BuildBlock *>(shared)->not_replaced = false;
}

int work(void *shared, void *context) {
    const auto &job = *static_cast<const BuildTask *>(context);
    auto &block = *static_cast<BuildBlock *>(shared);
    char *message = static_cast<char *>(shared) + kMessageOffset;

    zelsdk_params context_params{};
    context_params.options = job.context_options.c_str();
    context_params.message = message;
    cl_context cl = zelsdk_get_shared_context(&context_params);
    if (cl == nullptr) return kExitFailed;
    note_device_name(cl, block.device_name);

    const std::string open_options =
            open_options_for(job, std::string(block.device_name, strnlen(block.device_name, sizeof block.device_name)));
    block.params.options = open_options.c_str();
    block.params.message = message;
    zelsdk_handle *handle = nullptr;
    set_reuse_counts({0, 0});
    if (job.compile_workers) {
        CompileWorkers workers(job.timeout_seconds, &block.failure);
        set_binary_source(&workers.source());
        handle = zelsdk_open(job.name.c_str(), cl, &block.params);
        set_binary_source(nullptr);
    } else {
        handle = zelsdk_open(job.name.c_str(), cl, &block.params);
    }
    block.reuse_counts = last_reuse_counts();
    if (handle == nullptr) {
        // The trace, when it is on, has taken the reason already and shows it.
        platform::take_failure_reason(block.reason, sizeof block.reason);
        return kExitFailed;
    }
    block.not_replaced = handle->cache_unnamed;
    zelsdk_close(handle);
    return kExitOk;
}

void watch(const volatile void *shared, void *context) {
    auto &job = *static_cast<BuildTask *>(context);
    const auto &block = *static_cast<const volatile BuildBlock *>(shared);
    show_progress(job.display, block.params.progress);
}

void finish(const void *shared, void *context) {
    auto &job = *static_cast<BuildTask *>(context);
    const auto &block = *static_cast<const BuildBlock *>(shared);
    job.progress = block.params.progress;
    job.device_name.assign(block.device_name, strnlen(block.device_name, sizeof block.device_name));
    job.failure = block.failure;
    job.not_replaced = block.not_replaced;
    job.reason.assign(block.reason, strnlen(block.reason, sizeof block.reason));
    job.reuse_counts = block.reuse_counts;
    const char *message = static_cast<const char *>(shared) + kMessageOffset;
    const void *end = std::memchr(message, 0, job.message_size);
    job.message.assign(message, end == nullptr ? job.message_size : static_cast<const char *>(end) - message);
}

int report_build_failure(const BuildTask &job, int code, BuildFailure &failure) {
    if (code == kExitFailed && job.message.rfind(kErrorPrefix, 0) == 0) {
        // The library's message as it wrote it, on one line: shared context messages end with a
        // line end, and the paths in others may hold any byte.
        const bool line_end = job.message.back() == '\n';
        std::fprintf(stderr, "%s\n", terminal_text(job.message.substr(0, job.message.size() - line_end)).c_str());
        failure.progress = job.progress;
        failure.message = job.message;
        failure.reason = job.reason;
        failure.worker = job.failure.entry >= 0 && job.message == job.failure.message ? &job.failure : nullptr;
        explain_build_failure(failure);
        return kExitFailed;
    }
    char problem[128];
    if (code == kExitFailed) {
        std::snprintf(problem, sizeof problem, "%s", kBuildNoMessage);
    } else if (code == os::kWorkerNotStarted) {
        std::snprintf(problem, sizeof problem, "%s", kBuildNotStarted);
    } else {
        std::snprintf(problem, sizeof problem, kBuildAbnormal, code);
    }
    return report_failure("build " + job.name, problem);
}

void tell_install_database(const InstallLocation &install) {
    if (install.found()) {
        std::fprintf(stderr, kUsing, terminal_text(install.used()).c_str());
    } else {
        std::fprintf(stderr, kNoInstall, terminal_text(install.full_path).c_str(),
                     terminal_text(install.bare_path).c_str());
    }
}

// Whether the file at the name changed since the run began: this run wrote it.
bool changed_since(const std::string &path, std::int64_t started) {
    std::int64_t changed = 0;
    return platform::modification_time(path.c_str(), &changed) && changed >= started;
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
    BuildResult result;
    if (code != kExitFailed ||
        examine_cache({"", cache_path}, CacheBaseline{}, false).state != CacheCondition::abandoned ||
        !changed_since(cache_path, started) || !platform::identify_file(cache_path.c_str(), &result.cache)) {
        return;
    }
    result.time = platform::current_time();
    result.message = message;
    write_build_result(cache_path, result);
}

// The checks of a whole command line, in the order its problems are reported.
int complete_request(const char *name, const char *jobs, const char *timeout, BuildRequest &request) {
    if (name == nullptr) return report_usage("build", kNoName);
    request.database = name;
    if (names_a_file(request.database)) {
        if (request.directory != nullptr) return report_usage("build", kPathAndDir);
        // The directory goes into "$INSTALLDIR=...$", which a "$" would end early.
        if (std::strchr(name, '$') != nullptr) return report_usage("build", fill_in(kDollar, name));
        split_database_path(name, request.database, request.install_directory);
        request.from_file = true;
    }
    if (request.device != nullptr && std::strchr(request.device, '$') != nullptr) {
        return report_usage("build", fill_in(kDollar, "--device"));
    }
    if (request.directory != nullptr && std::strchr(request.directory, '$') != nullptr) {
        return report_usage("build", fill_in(kDollar, "--dir"));
    }
    request.jobs = jobs != nullptr;
    if (request.jobs && !read_count(jobs, &request.job_count)) {
        return report_usage("build", fill_in(kNotANumber, "--jobs", jobs));
    }
    if (timeout != nullptr && (!read_count(timeout, &request.timeout_seconds) || request.timeout_seconds == 0 ||
                               request.timeout_seconds > kMaxTimeoutSeconds)) {
        return report_usage("build", fill_in(kNotANumber, "--timeout", timeout));
    }
    if (!request.jobs && request.threads) return report_usage("build", fill_in(kNeedsJobs, "--threads"));
    if (!request.jobs && timeout != nullptr) return report_usage("build", fill_in(kNeedsJobs, "--timeout"));
    if (request.threads && timeout != nullptr) return report_usage("build", kTimeoutWithThreads);
    return -1;
}

// Parses the command line; returns -1 to go on, or the exit code when build is already done.
int parse_build(Arguments &args, BuildRequest &request) {
    const char *name = nullptr;
    const char *jobs = nullptr;
    const char *timeout = nullptr;
    const FlagOption flags[] = {{nullptr, "--resync", &request.resync},        {nullptr, "--reuse", &request.reuse},
                                {nullptr, "--check", &request.check},          {"-q", "--quiet", &request.quiet},
                                {nullptr, "--threads", &request.threads},      {nullptr, "--wait", &request.wait},
                                {nullptr, "--keep-going", &request.keep_going}};
    const ValueOption options[] = {{nullptr, "--device", &request.device},
                                   {nullptr, "--dir", &request.directory},
                                   {"-n", "--names", &request.names_manifest},
                                   {"-j", "--jobs", &jobs},
                                   {nullptr, "--timeout", &timeout}};
    while (args.next < args.count) {
        if (match_flag(args, "-h", "--help")) {
            std::fputs(kBuildHelp, stdout);
            return kExitOk;
        }
        if (match_flags(args, flags)) continue;
        const OptionMatch matched = match_option(args, options);
        if (matched == OptionMatch::missing_value) return report_usage("build", needs_value(args));
        if (matched == OptionMatch::taken) continue;
        if (at_option(args)) return report_usage("build", unknown_option(args));
        if (args.next >= args.count) break;
        if (name != nullptr) return report_usage("build", kOneName);
        name = args.values[args.next++];
    }
    return complete_request(name, jobs, timeout, request);
}

// The worker's task for a request: the options of its two calls and the room for the message.
void describe_task(const BuildRequest &request, BuildTask &task) {
    task.name = request.database;
    if (request.device != nullptr) task.context_options = std::string("$device=") + request.device + "$";
    if (request.directory != nullptr) task.open_options += std::string("$DIR=") + request.directory + "$";
    if (request.from_file) task.open_options += "$INSTALLDIR=" + request.install_directory + "$";
    if (request.resync) task.open_options += "$RESYNC$";
    if (request.check) task.open_options += "$CHECK$";
    if (request.reuse) task.open_options += "$REUSE$";
    if (request.jobs) task.open_options += "$JOBS=" + std::to_string(request.job_count) + "$";
    task.wait = request.wait;
    task.compile_workers = request.jobs && !request.threads;
    task.timeout_seconds = static_cast<unsigned>(request.timeout_seconds);
    task.message_size = kMessageRoom + (request.directory != nullptr ? std::strlen(request.directory) : 0) +
                        request.install_directory.size() +
                        (request.device != nullptr ? std::strlen(request.device) : 0);
    // Progress is no result: it goes to stderr, and stdout stays for what a script may read.
    task.display = ProgressDisplay{request.quiet ? nullptr : stderr, os::stderr_is_terminal()};
}

// Runs the build a request asks for and tells how it went; returns the exit code.
int carry_out(const BuildRequest &request) {
    std::vector<EntryArgument> names;
    std::string problem;
    if (request.names_manifest != nullptr && !read_manifest(request.names_manifest, names, problem)) {
        return report_problem(problem);
    }
    InstallLocation install;
    std::string cache_directory;
    // Where the environment names no root the library's own message tells so; the tool then
    // has no files to tell of.
    const char *install_directory = request.from_file ? request.install_directory.c_str() : nullptr;
    const bool located = locate_install(request.database, request.directory, install_directory, install, problem) &&
                         locate_cache_directory(cache_directory, problem);

    BuildTask task;
    describe_task(request, task);
    if (located) task.cache_directory = cache_directory;
    os::WorkerTask worker{kMessageOffset + task.message_size, &task, prepare, work, watch, finish};
    const std::int64_t started = platform::current_time();
    const int code = os::run_in_worker(worker);
    finish_progress(task.display, code == kExitOk);
    // A name the library refuses has no install database to tell of; --quiet leaves out the
    // status of a build that succeeded.
    if (located && (!request.quiet || code != kExitOk) && database_name_is_valid(request.database, problem)) {
        tell_install_database(install);
    }
    const std::string cache_path = !located || task.device_name.empty()
                                           ? std::string()
                                           : cache_path_for(cache_directory, request.database, task.device_name);
    record_result(cache_path, code, task.message, started);
    if (code == kExitOk && task.not_replaced) {
        std::fprintf(stderr, kNotReplaced, terminal_text(cache_path).c_str());
        return kExitFailed;
    }
    if (code == kExitOk) {
        std::printf(kReady, terminal_text(cache_path).c_str(), terminal_text(task.device_name).c_str());
        if (request.reuse) {
            std::printf(kReuseCounts, terminal_text(cache_path).c_str(), task.reuse_counts.reused,
                        task.reuse_counts.compiled);
        }
        return kExitOk;
    }
    BuildFailure failure;
    failure.name = request.database;
    failure.context_options = task.context_options;
    failure.install_path = located ? install.used() : std::string();
    failure.cache_path = cache_path;
    failure.cache_directory = located ? cache_directory : std::string();
    failure.cache_made = !cache_path.empty() && changed_since(cache_path, started);
    failure.names = request.names_manifest != nullptr ? &names : nullptr;
    failure.keep_going = request.keep_going;
    return report_build_failure(task, code, failure);
}

}  // namespace

int run_build(Arguments &args) {
    BuildRequest request;
    const int done = parse_build(args, request);
    if (done >= 0) return done;
    return carry_out(request);
}

}  // namespace zel::tool
