// Every message the guide and the README show (quoted, or in a code block such as a pasted
// trace) is one the library writes: it matches a format of the library's message tables (or the
// one zel build's compile workers give the library's build), its placeholders (PATH, N, CODE,
// ...) standing for the values. A quote that ends in "..." shows the message's start.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "compile_workers.h"
#include "context/context_messages.h"
#include "db/messages.h"

namespace zel::test {
namespace {

// The library's message formats: the database road's, the shared context's, and the one zel
// build's compile workers give the library's build.
std::vector<std::string> message_formats() {
    std::vector<std::string> formats(std::begin(msg::kErrorMessages), std::end(msg::kErrorMessages));
    for (const char *format :
         {msg::kPlatformCountFailed, msg::kPlatformListFailed, msg::kPlatformListNoMemory, msg::kPlatformInfoFailed,
          msg::kNoPlatform, msg::kProbeContextFailed, msg::kDeviceQueryFailed, msg::kDeviceListNoMemory,
          msg::kDeviceNotFound, msg::kProbeReleaseFailed, msg::kSharedContextFailed, tool::kCompileWorkerFailed}) {
        formats.emplace_back(format);
    }
    return formats;
}

// A format, or its first `length` characters, as a pattern: a text conversion stands for any
// text without ": " in it (a message ends where the trace's reason begins), a number for digits or
// a placeholder word; the shared context's line end is left out.
std::string pattern_of(const std::string &format, std::size_t length) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex conversion(R"(%(\.\*)?[sd])");
    std::string text = format.substr(0, length);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string pattern;
    std::sregex_token_iterator piece(text.begin(), text.end(), conversion, {-1, 0});
    for (const std::sregex_token_iterator end; piece != end; ++piece) {
        const std::string part = *piece;
        if (!std::regex_match(part, conversion)) {
            pattern += std::regex_replace(part, special, R"(\$&)");
        } else {
            pattern += part.back() == 'd' ? "(-?[0-9]+|[A-Z]+)" : "(?:(?!: ).)+";
        }
    }
    return pattern;
}

// Whether the library writes this message: it matches a whole format, or for a message shown up
// to "...", the start of one (cut where the format has plain text).
bool written_by_the_library(std::string shown) {
    const bool abbreviated = shown.size() > 3 && shown.compare(shown.size() - 3, 3, "...") == 0;
    if (abbreviated) shown.erase(shown.find_last_not_of(" .") + 1);
    static const std::vector<std::string> formats = message_formats();
    for (const std::string &format : formats) {
        for (std::size_t length = abbreviated ? 0 : format.size(); length <= format.size(); ++length) {
            if (length > 0 && format[length - 1] == '%') continue;
            if (std::regex_match(shown, std::regex(pattern_of(format, length)))) return true;
        }
    }
    return false;
}

// A message in a line of output: up to the line's end, or, where it stands in parentheses (zel
// status quotes it so), up to the one that closes them.
std::string message_at(const std::string &line, std::size_t at) {
    if (at == 0 || line[at - 1] != '(') return line.substr(at);
    int depth = 0;
    for (std::size_t i = at; i < line.size(); ++i) {
        if (line[i] == '(') ++depth;
        if (line[i] == ')' && depth-- == 0) return line.substr(at, i - at);
    }
    return line.substr(at);
}

// The messages a Markdown file shows: each quoted one ("ERROR: ..." or `ERROR: ...`, also across
// a line break, with a "\n" at its end left out), and in code blocks from "ERROR: " to the line's
// end or its closing parenthesis.
std::vector<std::string> messages_in(const char *path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(text.empty()) << path;
    std::vector<std::string> found;
    bool in_block = false;
    std::string prose;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.rfind("```", 0) == 0) {
            in_block = !in_block;
            continue;
        }
        if (!in_block) {
            prose += line + " ";
            continue;
        }
        if (const std::size_t at = line.find("ERROR: "); at != std::string::npos) found.push_back(message_at(line, at));
    }
    static const std::regex quoted(R"re(["`](ERROR: [^"`]*)["`])re");
    for (std::sregex_iterator match(prose.begin(), prose.end(), quoted), end; match != end; ++match) {
        std::string message = std::regex_replace((*match)[1].str(), std::regex(" +"), " ");
        if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\\n") == 0)
            message.resize(message.size() - 2);
        found.push_back(message);
    }
    return found;
}

TEST(GuideMessages, AreAllWrittenByTheLibrary) {
    const std::pair<const char *, std::size_t> documents[] = {{ZEL_GUIDE, 20}, {ZEL_README, 0}};
    for (const auto &[document, at_least] : documents) {
        const std::vector<std::string> messages = messages_in(document);
        EXPECT_GE(messages.size(), at_least) << document;
        for (const std::string &message : messages) {
            EXPECT_TRUE(written_by_the_library(message)) << document << ": " << message;
        }
    }
}

TEST(GuideMessages, TheCheckRefusesAMessageTheLibraryDoesNotWrite) {
    EXPECT_TRUE(written_by_the_library("ERROR: upgrade may be in progress for PATH (please wait for N min)"));
    EXPECT_TRUE(written_by_the_library("ERROR: upgrade may be in progress ..."));
    EXPECT_TRUE(written_by_the_library("ERROR: clGetPlatformIDs(1,*,0) => -32 (failed)"));
    EXPECT_TRUE(written_by_the_library("ERROR: requested device [#9] not found"));
    EXPECT_FALSE(written_by_the_library("ERROR: clBuildProgram() => broken"));
    EXPECT_FALSE(written_by_the_library("ERROR: Could not find a ZYVRA platform"));
    EXPECT_FALSE(written_by_the_library("ERROR: unable to create PATH: Permission denied"));
    EXPECT_FALSE(written_by_the_library("ERROR: the upgrade ..."));
}

}  // namespace
}  // namespace zel::test
