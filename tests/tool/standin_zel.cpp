// zel over the stand-in OpenCL runtime, for the CLI cases of `zel build`.
//
// Before the command line runs, the maker's platform gets one GPU per name in ZEL_STANDIN_GPUS
// (comma-separated; default "Ondrel"; set but empty: no maker platform at all), and every
// clBuildProgram waits ZEL_STANDIN_BUILD_MS milliseconds, so that a build lasts long enough for
// its progress to be seen.
#include <cstdlib>
#include <string>

#include "commands.h"
#include "stub_helpers.h"

int main(int argc, char **argv) {
    const char *gpus = std::getenv("ZEL_STANDIN_GPUS");
    std::string names = gpus != nullptr ? gpus : "Ondrel";
    if (!names.empty()) {
        cl_platform_id platform = stub::add_maker_platform();
        names += ",";
        for (std::size_t start = 0, comma; (comma = names.find(',', start)) != std::string::npos;
             start = comma + 1) {
            stub::add_maker_gpu(platform, names.substr(start, comma - start).c_str());
        }
    }
    if (const char *delay = std::getenv("ZEL_STANDIN_BUILD_MS")) {
        stub_cl_set_delay("clBuildProgram", static_cast<unsigned>(std::atoi(delay)));
    }
    return zel::tool::run_zel(argc, argv);
}
