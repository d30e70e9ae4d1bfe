// The option walk every zel command parses with: values land where their option points, in
// each of the three spellings, and what is no option of the command is left to the command.
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::tool::Arguments;
using zel::tool::FlagOption;
using zel::tool::match_flags;
using zel::tool::match_option;
using zel::tool::OptionMatch;
using zel::tool::ValueOption;

// What a walk over one command line found: --dir and --names values, the -q flag, where each
// step stopped, and the text of the argument it stopped at.
struct Walk {
    std::string directory = "(unset)";
    std::string names = "(unset)";
    bool quiet = false;
    OptionMatch last = OptionMatch::none;
    int stopped_at = 0;
};

Walk walk(std::vector<std::string> line) {
    std::vector<char *> argv;
    for (std::string &argument : line) argv.push_back(argument.data());
    Arguments args{static_cast<int>(argv.size()), argv.data()};
    const char *directory = nullptr;
    const char *names = nullptr;
    Walk seen;
    const ValueOption options[] = {{nullptr, "--dir", &directory}, {"-n", "--names", &names}};
    const FlagOption flags[] = {{"-q", "--quiet", &seen.quiet}};
    while (args.next < args.count) {
        if (match_flags(args, flags)) continue;
        seen.last = match_option(args, options);
        if (seen.last != OptionMatch::taken) break;
    }
    seen.stopped_at = args.next;
    if (directory != nullptr) seen.directory = directory;
    if (names != nullptr) seen.names = names;
    return seen;
}

TEST(OptionWalk, ValuesLandWhereTheirOptionPoints) {
    struct Case {
        const char *label;
        std::vector<std::string> line;
        const char *directory;
        const char *names;
        bool quiet;
        OptionMatch last;
        int stopped_at;
    };
    const Case cases[] = {
            {"apart", {"--dir", "D", "--names", "M"}, "D", "M", false, OptionMatch::taken, 4},
            {"joined by =", {"--dir=D", "--names=M=N"}, "D", "M=N", false, OptionMatch::taken, 2},
            {"an empty value after =", {"--dir="}, "", "(unset)", false, OptionMatch::taken, 1},
            {"short name", {"-n", "M", "-q"}, "(unset)", "M", true, OptionMatch::taken, 3},
            {"given twice, the last counts", {"--dir", "A", "--dir=B"}, "B", "(unset)", false, OptionMatch::taken, 3},
            {"a value that looks like an option",
             {"--dir", "--names"},
             "--names",
             "(unset)",
             false,
             OptionMatch::taken,
             2},
            {"value missing at the end", {"-q", "--dir"}, "(unset)", "(unset)", true, OptionMatch::missing_value, 1},
            {"a longer name is another option",
             {"--directory", "D"},
             "(unset)",
             "(unset)",
             false,
             OptionMatch::none,
             0},
            {"no = after a short name", {"-n=M"}, "(unset)", "(unset)", false, OptionMatch::none, 0},
            {"a flag takes no value", {"--quiet=yes"}, "(unset)", "(unset)", false, OptionMatch::none, 0},
            {"an operand ends the walk",
             {"--dir", "D", "NAME", "--names", "M"},
             "D",
             "(unset)",
             false,
             OptionMatch::none,
             2},
    };
    for (const Case &c : cases) {
        const Walk seen = walk(c.line);
        EXPECT_EQ(seen.directory, c.directory) << c.label;
        EXPECT_EQ(seen.names, c.names) << c.label;
        EXPECT_EQ(seen.quiet, c.quiet) << c.label;
        EXPECT_EQ(seen.last, c.last) << c.label;
        EXPECT_EQ(seen.stopped_at, c.stopped_at) << c.label;
    }
}

TEST(OptionWalk, AfterADoubleDashNothingIsAnOption) {
    std::vector<std::string> line{"--", "--dir", "D"};
    std::vector<char *> argv;
    for (std::string &argument : line) argv.push_back(argument.data());
    Arguments args{static_cast<int>(argv.size()), argv.data()};
    const char *directory = nullptr;
    const ValueOption options[] = {{nullptr, "--dir", &directory}};
    EXPECT_FALSE(zel::tool::at_option(args));
    EXPECT_EQ(args.next, 1);
    EXPECT_EQ(match_option(args, options), OptionMatch::none);
    EXPECT_EQ(directory, nullptr);
    EXPECT_EQ(args.next, 1);
}

TEST(OptionWalk, ProblemsNameTheArgumentTheWalkStoppedAt) {
    std::vector<std::string> line{"--dir", "--bogus"};
    std::vector<char *> argv;
    for (std::string &argument : line) argv.push_back(argument.data());
    Arguments args{2, argv.data()};
    EXPECT_EQ(zel::tool::needs_value(args), "option '--dir' needs a value");
    args.next = 1;
    EXPECT_EQ(zel::tool::unknown_option(args), "unknown option '--bogus'");
}

}  // namespace
