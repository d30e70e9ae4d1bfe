// zel over the stand-in OpenCL runtime, for the CLI cases of `zel build`.
//
// Before the command line runs, the maker's platform gets one GPU per name in ZEL_STANDIN_GPUS
// (comma-separated; default "Ondrel"; set but empty: no maker platform at all), and every
// clBuildProgram waits ZEL_STANDIN_BUILD_MS milliseconds, so that a build lasts long enough for
// its progress to be seen.
//
// With ZEL_STANDIN_HOLD set to a cache path it is instead a live builder as other processes see
// one: it takes that cache's builder lock, says "holding" on stdout, and keeps the lock until the
// file ZEL_STANDIN_RELEASE exists.
//
// With ZEL_STANDIN_OPEN set to an options string it is instead an application: it opens the
// database its one argument names with those options, over the shared context, and says "open
// ok" on stdout or the library's message, with exit code 0 or 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands.h"
#include "db/builder_lock.h"
#include "stub_helpers.h"
#include "zelsdk.h"

namespace {

bool exists(const char *path) {
    std::FILE *file = std::fopen(path, "rb");
    if (file != nullptr) std::fclose(file);
    return file != nullptr;
}

int hold_builder_lock(const char *cache_path, const char *release) {
    zel::BuilderLock lock;
    if (lock.take(cache_path) != zel::platform::LockAttempt::acquired) {
        std::fputs("cannot take the builder lock\n", stderr);
        return 1;
    }
    std::puts("holding");
    std::fflush(stdout);
    while (!exists(release)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

int open_database(const char *name, const char *options) {
    char message[16384] = {};
    zelsdk_params context_params{};
    context_params.message = message;
    cl_context context = zelsdk_get_shared_context(&context_params);
    zelsdk_params params{};
    params.options = options;
    params.message = message;
    zelsdk_handle *handle = context != nullptr ? zelsdk_open(name, context, &params) : nullptr;
    if (handle == nullptr) {
        std::printf("%s\n", message);
        return 1;
    }
    zelsdk_close(handle);
    std::puts("open ok");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (const char *cache_path = std::getenv("ZEL_STANDIN_HOLD")) {
        const char *release = std::getenv("ZEL_STANDIN_RELEASE");
        return hold_builder_lock(cache_path, release != nullptr ? release : "release");
    }
    const char *gpus = std::getenv("ZEL_STANDIN_GPUS");
    std::string names = gpus != nullptr ? gpus : "Ondrel";
    if (!names.empty()) {
        cl_platform_id platform = stub::add_maker_platform();
        names += ",";
        for (std::size_t start = 0, comma; (comma = names.find(',', start)) != std::string::npos; start = comma + 1) {
            stub::add_maker_gpu(platform, names.substr(start, comma - start).c_str());
        }
    }
    if (const char *delay = std::getenv("ZEL_STANDIN_BUILD_MS")) {
        stub_cl_set_delay("clBuildProgram", static_cast<unsigned>(std::atoi(delay)));
    }
    if (const char *options = std::getenv("ZEL_STANDIN_OPEN")) return argc == 2 ? open_database(argv[1], options) : 2;
    return zel::tool::run_zel(argc, argv);
}
