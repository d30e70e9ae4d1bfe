// zel build: pre-builds a device cache through the library, in a worker process whose progress
// the front end shows.
//
// The library writes params->progress while zelsdk_open runs, with plain stores on the calling
// thread. Reading that word from a second thread of the same process would be a data race, so
// the open runs in a worker process and the record lives in memory shared with it: the front end
// polls the word from its own process, and no two threads of one process ever touch it.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "help.h"
#include "os.h"
#include "progress.h"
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

constexpr value_option kBuildOptions[] = {{nullptr, "--device"}, {nullptr, "--dir"}};

// Room for the longest message beyond the "$DIR=" and device values it may show: a path holds
// an environment value (below 8192 characters), that directory and 100 more, and a message is
// at most 80 characters longer than what it shows.
constexpr std::size_t kMessageRoom = 8192 + 100 + 80 + 1024;

// The memory shared with the worker: the record, then the message buffer.
struct build_block {
    zelsdk_params params;
};
constexpr std::size_t kMessageOffset = sizeof(build_block);

struct build_job {
    std::string name;
    std::string context_options;  // for zelsdk_get_shared_context
    std::string open_options;     // for zelsdk_open
    std::size_t message_size;
    progress_display display;
    std::string message;  // copied out after the worker ended
};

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

    block.params.options = job.open_options.c_str();
    block.params.message = message;
    zelsdk_handle *handle = zelsdk_open(job.name.c_str(), cl, &block.params);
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
    const char *message = static_cast<const char *>(shared) + kMessageOffset;
    const void *end = std::memchr(message, 0, job.message_size);
    job.message.assign(message, end == nullptr ? job.message_size
                                               : static_cast<const char *>(end) - message);
}

int report_build_failure(const build_job &job, int code) {
    if (code == kExitFailed && job.message.rfind(kErrorPrefix, 0) == 0) {
        // The library's message as it wrote it; shared context messages end with a line end.
        std::fputs(job.message.c_str(), stderr);
        if (job.message.back() != '\n') std::fputc('\n', stderr);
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

}  // namespace

int run_build(arguments &args) {
    const char *name = nullptr;
    const char *device = nullptr;
    const char *directory = nullptr;
    bool resync = false;
    bool check = false;
    bool quiet = false;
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
        const char *option = args.values[args.next];
        const char *value = nullptr;
        int matched = match_option(args, kBuildOptions, &value);
        if (matched == kMissingValue) return report_usage("build", fill_in(kNeedsValue, option));
        if (matched == 0) device = value;
        if (matched == 1) directory = value;
        if (matched != kNoOption) continue;
        if (at_option(args)) return report_usage("build", unknown_option(args));
        if (args.next >= args.count) break;
        if (name != nullptr) return report_usage("build", kOneName);
        name = args.values[args.next++];
    }
    if (name == nullptr) return report_usage("build", kNoName);
    if (device != nullptr && std::strchr(device, '$') != nullptr) {
        return report_usage("build", fill_in(kDollar, "--device"));
    }
    if (directory != nullptr && std::strchr(directory, '$') != nullptr) {
        return report_usage("build", fill_in(kDollar, "--dir"));
    }

    build_job job;
    job.name = name;
    if (device != nullptr) job.context_options = std::string("$device=") + device + "$";
    if (directory != nullptr) job.open_options += std::string("$DIR=") + directory + "$";
    if (resync) job.open_options += "$RESYNC$";
    if (check) job.open_options += "$CHECK$";
    job.message_size = kMessageRoom + (directory != nullptr ? std::strlen(directory) : 0) +
                       (device != nullptr ? std::strlen(device) : 0);
    // Progress is no result: it goes to stderr, and stdout stays for what a script may read.
    job.display = progress_display{quiet ? nullptr : stderr, os::stderr_is_terminal()};

    os::worker_task task{kMessageOffset + job.message_size, &job, prepare, work, watch, finish};
    int code = os::run_in_worker(task);
    finish_progress(job.display, code == kExitOk);
    return code == kExitOk ? kExitOk : report_build_failure(job, code);
}

}  // namespace zel::tool
