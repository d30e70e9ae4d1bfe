// The zel command line: the global flags and the choice of the command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "compile_workers.h"
#include "help.h"
#include "messages.h"

namespace {

struct Command {
    const char *name;
    int (*run)(zel::tool::Arguments &args);
};

constexpr Command kCommands[] = {
        {"pack", zel::tool::run_pack},     {"list", zel::tool::run_list},   {"info", zel::tool::run_info},
        {"verify", zel::tool::run_verify}, {"build", zel::tool::run_build}, {"status", zel::tool::run_status},
        {"clean", zel::tool::run_clean},
};

// A misspelt command this close to a real one (in edits) gets that one suggested.
constexpr std::size_t kSuggestionDistance = 2;

// Edits that turn `a` into `b`: insertions, deletions, substitutions and swaps of two
// neighbouring characters, the usual slips of typing.
std::size_t edit_distance(const std::string &a, const std::string &b) {
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> cost((a.size() + 1) * columns);
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t & { return cost[i * columns + j]; };
    for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t substitution = at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1);
            std::size_t best = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = std::min(best, at(i - 2, j - 2) + 1);
            }
            at(i, j) = best;
        }
    }
    return at(a.size(), b.size());
}

// The command nearest to `name`, or null when none is near enough.
const char *nearest_command(const char *name) {
    const char *nearest = nullptr;
    std::size_t nearest_distance = kSuggestionDistance + 1;
    for (const Command &entry : kCommands) {
        std::size_t distance = edit_distance(name, entry.name);
        if (distance < nearest_distance) {
            nearest = entry.name;
            nearest_distance = distance;
        }
    }
    return nearest;
}

}  // namespace

namespace zel::tool {

int run_zel(int argc, char **argv) {
    if (argc < 2) {
        std::fputs(kMissingCommand, stderr);
        return kExitUsage;
    }
    const char *name = argv[1];
    // Started by zel build --jobs, never by hand: not among the commands.
    if (argc == 3 && std::strcmp(name, kCompileWorkerArgument) == 0) return run_compile_worker(argv[2]);
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) {
        std::fputs(kMainHelp, stdout);
        return kExitOk;
    }
    if (std::strcmp(name, "-V") == 0 || std::strcmp(name, "--version") == 0) {
        std::printf("zel %s\n", ZELSDK_VERSION);
        return kExitOk;
    }
    for (const Command &entry : kCommands) {
        if (std::strcmp(name, entry.name) == 0) {
            Arguments args{argc - 2, argv + 2};
            return entry.run(args);
        }
    }
    if (name[0] == '-' && name[1] != 0) {
        std::fprintf(stderr, kUnknownGlobalOption, name);
    } else if (const char *nearest = nearest_command(name)) {
        std::fprintf(stderr, kMisspeltCommand, name, nearest);
    } else {
        std::fprintf(stderr, kUnknownCommand, name);
    }
    return kExitUsage;
}

}  // namespace zel::tool
