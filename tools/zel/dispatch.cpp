// The zel command line: the global flags and the choice of the command.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "help.h"

namespace {

struct command {
    const char *name;
    int (*run)(zel::tool::arguments &args);
};

constexpr command kCommands[] = {
    {"pack", zel::tool::run_pack},   {"list", zel::tool::run_list},   {"info", zel::tool::run_info},
    {"verify", zel::tool::run_verify}, {"build", zel::tool::run_build},
};

}  // namespace

namespace zel::tool {

int run_zel(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(kMissingCommand, stderr);
        return kExitUsage;
    }
    const char *name = argv[1];
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) {
        std::fputs(kMainHelp, stdout);
        return kExitOk;
    }
    if (std::strcmp(name, "-V") == 0 || std::strcmp(name, "--version") == 0) {
        std::printf("zel %s\n", ZELSDK_VERSION);
        return kExitOk;
    }
    for (const command &entry : kCommands) {
        if (std::strcmp(name, entry.name) == 0) {
            arguments args{argc - 2, argv + 2};
            return entry.run(args);
        }
    }
    std::fprintf(stderr, kUnknownCommand, name);
    return kExitUsage;
}

}  // namespace zel::tool
