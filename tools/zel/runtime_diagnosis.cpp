// What the library saw of the OpenCL runtime when it found no platform of the maker.
#include "runtime_diagnosis.h"

#include <cstdio>
#include <cstring>

#include "context/context_messages.h"
#include "os.h"
#include "platform/platform.h"
#include "zelsdk.h"

namespace zel::tool {

namespace {

constexpr char kTraceVariable[] = "ZELSDK_TRACE";
constexpr const char kWhatWasSeen[] = "zel build: what the library saw of the OpenCL runtime (its trace):\n";
constexpr const char kTraceToSee[] =
        "zel build: run it again with ZELSDK_TRACE=1 to see which OpenCL library the library loaded, the\n"
        "  platforms it lists and why each was refused\n";
constexpr const char kPutInFront[] =
        "zel build: the library serves the maker's platform only: install the maker's OpenCL driver, or,\n"
        "  without the maker's GPU, put the maker platform in front: its directory\n"
        "  (lib/zelsdk/maker-platform of the installed SDK) first on LD_LIBRARY_PATH on Linux, its\n"
        "  OpenCL.dll beside the program on Windows\n";

// The part of a message before its first value.
bool begins_like(const std::string &message, const char *format) {
    const char *value = std::strchr(format, '%');
    const std::size_t length = value != nullptr ? static_cast<std::size_t>(value - format) : std::strlen(format);
    return message.compare(0, length, format, length) == 0;
}

void prepare(void *, void *) {}

// A shared context made once more with the trace on standard error: its lines are the ones that
// tell of the runtime and the platform filter. The process has traced nothing yet, so the trace
// reads the variable now.
int work(void *, void *) {
    os::set_environment(kTraceVariable, "stderr");
    char message[1024] = {};
    zelsdk_params params{};
    params.message = message;
    zelsdk_get_shared_context(&params);
    std::fflush(stderr);
    return 0;
}

void watch(const volatile void *, void *) {}

void finish(const void *, void *) {}

}  // namespace

bool found_no_maker_platform(const std::string &message) {
    return begins_like(message, msg::kPlatformCountFailed) || begins_like(message, msg::kPlatformListFailed) ||
           begins_like(message, msg::kNoPlatform);
}

void explain_missing_platform() {
    char setting[platform::kEnvironmentBufferSize];
    const bool traced = platform::read_environment(kTraceVariable, setting, sizeof setting) != 0;
    if (!traced && os::one_worker_task_only()) {
        std::fputs(kTraceToSee, stderr);
    } else if (!traced) {
        std::fputs(kWhatWasSeen, stderr);
        std::fflush(stderr);
        os::WorkerTask task{1, nullptr, prepare, work, watch, finish};
        os::run_in_worker(task);
    }
    std::fputs(kPutInFront, stderr);
}

}  // namespace zel::tool
