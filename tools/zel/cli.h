// What every zel command shares: exit codes, the one-line error reports, option matching.
#pragma once

#include <cstddef>
#include <string>

namespace zel::tool {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The reports below show their texts through terminal_text: a file name may hold any byte.

// "zel: SUBJECT: PROBLEM" on stderr (SUBJECT is mostly a file name); returns kExitFailed.
int report_failure(const std::string &subject, const std::string &problem);

// "zel: PROBLEM" on stderr, for a problem that names its file itself; returns kExitFailed.
int report_problem(const std::string &problem);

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

// An option that takes a value: "-o VALUE", "--output VALUE" or "--output=VALUE". Its value is
// put where `value` points; given twice, the last one counts.
struct ValueOption {
    const char *short_name;  // "-o", or null
    const char *long_name;   // "--output"
    const char **value;
};

// An option without a value: `given` is set when it is.
struct FlagOption {
    const char *short_name;  // "-q", or null
    const char *long_name;   // "--quiet"
    bool *given;
};

enum class OptionMatch { none, taken, missing_value };

// Whether the current argument is one of `options`: `taken` when it is, its value stored and the
// walk moved past both; `missing_value` when it is one but its value is missing (the walk stays
// at it).
OptionMatch match_option(Arguments &args, const ValueOption *options, std::size_t count);

template <std::size_t N>
OptionMatch match_option(Arguments &args, const ValueOption (&options)[N]) {
    return match_option(args, options, N);
}

// Whether the current argument is the flag `long_name` (or `short_name`); moves past it.
bool match_flag(Arguments &args, const char *short_name, const char *long_name);

// Whether the current argument is one of `flags`: sets it and moves past it.
bool match_flags(Arguments &args, const FlagOption *flags, std::size_t count);

template <std::size_t N>
bool match_flags(Arguments &args, const FlagOption (&flags)[N]) {
    return match_flags(args, flags, N);
}

// Whether the current argument looks like an option (and is not "-" or after "--"). Moves past
// a "--" and then answers for the argument behind it.
bool at_option(Arguments &args);

// The text of a usage problem with the current argument: "unknown option '...'".
std::string unknown_option(const Arguments &args);
// The text of an option at the current argument without its value: "option '...' needs a value".
std::string needs_value(const Arguments &args);

}  // namespace zel::tool
