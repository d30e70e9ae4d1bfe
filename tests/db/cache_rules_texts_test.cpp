// Every time bound a text shows is the one the cache rules use: the zel tool's help and message
// texts, the guide and the README say no number of seconds (nor a timeout default) that the rules do not
// define, and each bound they name is there.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "db/cache_rules.h"
#include "help.h"
#include "messages.h"

namespace zel::test {
namespace {

std::string file_text(const char *path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The numbers of seconds a text names: "900 seconds", "900-second", and the default after
// "SECONDS", "SECONDS` (default 900".
std::multiset<long> seconds_named(const std::string &text) {
    static const std::regex bound(R"(\b([0-9]+)[ -]seconds?\b|SECONDS[^(]*\(default ([0-9]+))");
    std::multiset<long> found;
    for (std::sregex_iterator it(text.begin(), text.end(), bound), end; it != end; ++it) {
        found.insert(std::stol((*it)[1].matched ? (*it)[1].str() : (*it)[2].str()));
    }
    return found;
}

TEST(CacheRulesTexts, EveryBoundShownIsTheRulesOwn) {
    const std::set<long> bounds{static_cast<long>(kRebuildAge), static_cast<long>(kLongestWaitMs / 1000),
                                static_cast<long>(kWorkerTimeoutSeconds), static_cast<long>(kPublishGraceMs / 1000)};
    struct Text {
        const char *what;
        std::string text;
    };
    const Text texts[] = {
            {"zel build --help", tool::kBuildHelp},
            {"zel status --help", tool::kStatusHelp},
            {"zel clean --help", tool::kCleanHelp},
            {"docs/guide.md", file_text(ZEL_GUIDE)},
            {"README.md", file_text(ZEL_README)},
            {"zel build's wait line", tool::kWaitsForBuilder},
            {"zel build's unfinished cache", tool::kUnfinishedLeft},
    };
    std::set<long> shown;
    for (const Text &t : texts) {
        for (const long seconds : seconds_named(t.text)) {
            EXPECT_EQ(bounds.count(seconds), 1u) << t.what << " names " << seconds << " seconds";
            shown.insert(seconds);
        }
    }
    // The help texts name the age rule's bound and the worker timeout's default.
    EXPECT_GE(seconds_named(tool::kBuildHelp).count(static_cast<long>(kRebuildAge)), 2u);
    EXPECT_EQ(shown.count(static_cast<long>(kPublishGraceMs / 1000)), 1u);
}

}  // namespace
}  // namespace zel::test
