// Error reports and option matching for the zel commands.
#include "cli.h"

#include <cstdio>
#include <cstring>

#include "messages.h"
#include "terminal_text.h"

namespace zel::tool {

int report_failure(const std::string &subject, const std::string &problem) {
    std::fflush(stdout);
    std::fprintf(stderr, kFailureReport, terminal_text(subject).c_str(), terminal_text(problem).c_str());
    return kExitFailed;
}

int report_problem(const std::string &problem) {
    std::fflush(stdout);
    std::fprintf(stderr, kProblemReport, terminal_text(problem).c_str());
    return kExitFailed;
}

int report_usage(const char *command, const std::string &problem) {
    std::fflush(stdout);
    std::fprintf(stderr, kUsageReport, command, terminal_text(problem).c_str(), command);
    return kExitUsage;
}

OptionMatch match_option(Arguments &args, const ValueOption *options, std::size_t count) {
    if (args.options_ended || args.next >= args.count) return OptionMatch::none;
    const char *arg = args.values[args.next];
    for (std::size_t i = 0; i < count; ++i) {
        const ValueOption &option = options[i];
        std::size_t long_length = std::strlen(option.long_name);
        if (std::strncmp(arg, option.long_name, long_length) == 0 && arg[long_length] == '=') {
            *option.value = arg + long_length + 1;
            ++args.next;
            return OptionMatch::taken;
        }
        bool named = std::strcmp(arg, option.long_name) == 0 ||
                     (option.short_name != nullptr && std::strcmp(arg, option.short_name) == 0);
        if (!named) continue;
        if (args.next + 1 >= args.count) return OptionMatch::missing_value;
        *option.value = args.values[args.next + 1];
        args.next += 2;
        return OptionMatch::taken;
    }
    return OptionMatch::none;
}

bool match_flag(Arguments &args, const char *short_name, const char *long_name) {
    if (args.options_ended || args.next >= args.count) return false;
    const char *arg = args.values[args.next];
    if (std::strcmp(arg, long_name) != 0 && (short_name == nullptr || std::strcmp(arg, short_name) != 0)) {
        return false;
    }
    ++args.next;
    return true;
}

bool match_flags(Arguments &args, const FlagOption *flags, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!match_flag(args, flags[i].short_name, flags[i].long_name)) continue;
        *flags[i].given = true;
        return true;
    }
    return false;
}

bool at_option(Arguments &args) {
    if (args.options_ended || args.next >= args.count) return false;
    if (std::strcmp(args.values[args.next], "--") == 0) {
        args.options_ended = true;
        ++args.next;
        return false;
    }
    const char *arg = args.values[args.next];
    return arg[0] == '-' && arg[1] != 0;
}

std::string unknown_option(const Arguments &args) { return fill_in(kUnknownOption, args.values[args.next]); }

std::string needs_value(const Arguments &args) { return fill_in(kNeedsValue, args.values[args.next]); }

std::string fill_in(const char *pattern, const std::string &a, const std::string &b) {
    std::string text;
    const std::string *values[] = {&a, &b};
    std::size_t used = 0;
    for (const char *c = pattern; *c != 0; ++c) {
        if (c[0] == '%' && c[1] == 's' && used < 2) {
            text += *values[used++];
            ++c;
        } else {
            text.push_back(*c);
        }
    }
    return text;
}

}  // namespace zel::tool
