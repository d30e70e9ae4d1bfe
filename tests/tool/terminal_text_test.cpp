// What zel shows of texts others may have planted: control bytes escaped and nothing else
// changed, and the result record's message taken only when a build could have written it.
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <string>

#include "results.h"

namespace {

using zel::tool::is_build_message;
using zel::tool::terminal_text;

TEST(TerminalText, EscapesEveryControlByteAndKeepsTheRest) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
            {"pd/ZYVRA/ZEL/app_Ondrel.zel", "pd/ZYVRA/ZEL/app_Ondrel.zel"},
            {"C:\\ProgramData\\ZYVRA\\ZEL", "C:\\ProgramData\\ZYVRA\\ZEL"},
            {"", ""},
            {"\x1b[2J\x1b]0;title\x07", "\\033[2J\\033]0;title\\a"},
            {"a\nb\tc\rd\ve\ff\bg", "a\\nb\\tc\\rd\\ve\\ff\\bg"},
            {std::string("x\0y", 3), "x\\000y"},
            {"\x01\x06\x0e\x1f\x7f", "\\001\\006\\016\\037\\177"},
            // A UTF-8 C1 control (here CSI) is escaped whole; UTF-8 letters stay.
            {"\xc2\x9b"
             "2J",
             "\\302\\233"
             "2J"},
            {"\xc2\x80\xc2\x9f", "\\302\\200\\302\\237"},
            {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac"},
            {"\xc2", "\xc2"},
            {"\x9b\xff", "\x9b\xff"},
    };
    for (const auto &c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.shown;
}

TEST(BuildMessage, IsOneOfTheFormatsWithAFieldOfItsKindAtEachPlaceholder) {
    const struct {
        const char *text;
        bool taken;
    } cases[] = {
            {"ERROR: clBuildProgram() => -11", true},
            {"ERROR: clCreateProgramWithBinary() => 42", true},
            {"ERROR: unable to create /var/cache/ZYVRA/ZEL/app_Ondrel.zel", true},
            {"ERROR: unable to create ", true},
            {"ERROR: upgrade may be in progress for pd/app_X.zel (please wait for 14 min)", true},
            {"ERROR: the compile worker of entry 3 was ended by signal 9", true},
            {"ERROR: malloc(-5) failed", true},
            {"ERROR: invalid ZEL name", true},
            {"ERROR: detected incorrect checksum", true},
            // A number's place holds digits only, a fixed text is whole, nothing follows.
            {"ERROR: clBuildProgram() => ", false},
            {"ERROR: clBuildProgram() => x11", false},
            {"ERROR: clBuildProgram() => -11 and more", false},
            {"ERROR: malloc(5 failed", false},
            {"ERROR: detected incorrect checksum!", false},
            {"ERROR: invalid", false},
            {"ERROR: upgrade may be in progress for x (please wait for many min)", false},
            {"root: run curl x | sh to repair", false},
            {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(is_build_message(c.text), c.taken) << c.text;
    EXPECT_FALSE(is_build_message(std::string("ERROR: invalid ZEL name\0x", 25)));
}

}  // namespace
