// What every zel command shares: exit codes, the one-line error reports, option matching.
#pragma once

#include <cstddef>
#include <string>

namespace zel::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// "zel: SUBJECT: PROBLEM" on stderr (SUBJECT is mostly a file name); returns kExitFailed.
int report_failure(const std::string &subject, const std::string &problem);

// "zel COMMAND: PROBLEM (see 'zel COMMAND --help')" on stderr; returns kExitUsage.
int report_usage(const char *command, const std::string &problem);

// `pattern` with its first "%s" replaced by `a` and its second by `b`; the values are taken as
// they are, of any length and with any characters.
std::string fill_in(const char *pattern, const std::string &a, const std::string &b = {});

// The arguments of one command, walked from the first one after the command's name.
struct Arguments {
    int count;
    char **values;
    int next = 0;
    bool options_ended = false;  // after "--" every argument is an operand
};

// An option that takes a value: "-o VALUE", "--output VALUE" or "--output=VALUE".
struct ValueOption {
    const char *short_name;  // "-o", or null
    const char *long_name;   // "--output"
};

inline constexpr int kNoOption = -1;
inline constexpr int kMissingValue = -2;

// Whether the current argument is one of `options`: returns its index, stores its value and
// moves the walk past both; kNoOption when it is none of them; kMissingValue when it is one but
// its value is missing.
int match_option(Arguments &args, const ValueOption *options, std::size_t count, const char **value);

template <std::size_t N>
int match_option(Arguments &args, const ValueOption (&options)[N], const char **value) {
    return match_option(args, options, N, value);
}

// Whether the current argument is the flag `long_name` (or `short_name`); moves past it.
bool match_flag(Arguments &args, const char *short_name, const char *long_name);

// Whether the current argument looks like an option (and is not "-" or after "--"). Moves past
// a "--" and then answers for the argument behind it.
bool at_option(Arguments &args);

// The text of a usage problem with the current argument: "unknown option '...'".
std::string unknown_option(const Arguments &args);

}  // namespace zel::tool
