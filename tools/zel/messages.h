// The usage and error texts of the zel command line, in one table so that the wording is visible
// and every command says the same thing the same way. Help texts are in help.cpp; the texts of
// what a command found in a file stay beside the code that finds it.
#pragma once

namespace zel::tool {

// The shapes of the reports (cli.h).
inline constexpr char kFailureReport[] = "zel: %s: %s\n";
inline constexpr char kProblemReport[] = "zel: %s\n";
inline constexpr char kUsageReport[] = "zel %s: %s (see 'zel %s --help')\n";

// Before a command is known.
inline constexpr char kMissingCommand[] = "zel: missing command (see 'zel --help')\n";
inline constexpr char kUnknownCommand[] = "zel: unknown command '%s' (see 'zel --help')\n";
inline constexpr char kMisspeltCommand[] = "zel: unknown command '%s', did you mean '%s'? (see 'zel --help')\n";
inline constexpr char kUnknownGlobalOption[] = "zel: unknown option '%s' (see 'zel --help')\n";

// Usage problems every command may have.
inline constexpr char kUnknownOption[] = "unknown option '%s'";
inline constexpr char kNeedsValue[] = "option '%s' needs a value";
inline constexpr char kNoName[] = "no NAME given";
inline constexpr char kOneName[] = "takes one NAME";
inline constexpr char kNoFile[] = "no FILE given";

// A database NAME (locations.h), for every command that takes one.
inline constexpr char kNameTooLong[] = "'%s' is longer than the %s characters of a database name";

// A program ENTRY (entries.h), of zel pack's command line or a manifest's line.
inline constexpr char kNoEquals[] = "'%s' is not NAME=FILE";
inline constexpr char kEmptyName[] = "'%s' has an empty program name";
inline constexpr char kEmptyFileName[] = "'%s' has an empty file name";
inline constexpr char kUnknownAttribute[] =
        "'%s': unknown attribute '%s' (class0, class1, class2, no-alias, source, binary)";
inline constexpr char kContradiction[] = "'%s': attribute '%s' contradicts an earlier one";

// Failures every command may have with a file.
inline constexpr char kCannotOpen[] = "cannot open: %s";
inline constexpr char kCannotRead[] = "cannot read: %s";
inline constexpr char kCannotWrite[] = "cannot write: %s";

// zel pack.
inline constexpr char kNoOutput[] = "no output file given: -o FILE";
inline constexpr char kNoEntries[] = "no ENTRY given";
inline constexpr char kBadVersion[] = "version '%s' is not A.B.C.D with each part 0 to 255";
inline constexpr char kSignedVersion[] =
        "version '%s': A must be below 128, the library orders versions as signed numbers";
inline constexpr char kLongText[] = "build text '%s' is longer than %s characters";
inline constexpr char kBadEpoch[] = "SOURCE_DATE_EPOCH '%s' is not a number of seconds";
inline constexpr char kLongName[] =
        "'%s' makes the database name '%s', longer than the 12 characters the library opens";
inline constexpr char kNotZel[] = "'%s' does not end in \".zel\", the library opens no other name";

// zel build.
inline constexpr char kDollar[] = "a value of '%s' cannot hold '$'";
inline constexpr char kPathAndDir[] = "a path DIR/NAME.zel and --dir cannot go together";
inline constexpr char kNotANumber[] = "option '%s' takes a number, not '%s'";
inline constexpr char kNeedsJobs[] = "option '%s' goes with --jobs";
inline constexpr char kTimeoutWithThreads[] = "option '--timeout' is for worker processes, not --threads";
inline constexpr char kBuildNoMessage[] = "failed without a message from the library";
inline constexpr char kBuildNotStarted[] = "cannot start a build process";
inline constexpr char kBuildAbnormal[] = "the build process ended abnormally (status %d)";
// Texts that name the age rule's bound, which a test checks against the library's.
inline constexpr char kWaitsForBuilder[] =
        "zel build: a live process is building %s: waiting for it (at most 900 seconds)\n";
inline constexpr char kUnfinishedLeft[] =
        "zel build: the unfinished device cache is left behind:\n"
        "  %s\n"
        "  Until it is 900 seconds old every open of it without \"$WAIT$\" fails with \"upgrade may\n"
        "  be in progress\": such an open cannot tell it from a build at work. Once the failure\n"
        "  is fixed, zel build rebuilds it at once, as an open with \"$WAIT$\" does;\n"
        "  'zel clean %s --unfinished' removes it.\n";

// zel status.
inline constexpr char kAllAlone[] = "--all takes no NAME and no other option";

// zel clean.
inline constexpr char kNoSelection[] = "say what to remove: --unfinished, --outdated or --all";

}  // namespace zel::tool
