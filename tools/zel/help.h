// Every help and usage text of the zel tool, in one place so the wording is visible and checked.
#pragma once

namespace zel::tool {

extern const char kMainHelp[];
extern const char kPackHelp[];
extern const char kListHelp[];
extern const char kInfoHelp[];
extern const char kVerifyHelp[];
extern const char kBuildHelp[];
extern const char kStatusHelp[];
extern const char kCleanHelp[];

inline constexpr char kMissingCommand[] = "zel: missing command (see 'zel --help')\n";
inline constexpr char kUnknownCommand[] = "zel: unknown command '%s' (see 'zel --help')\n";
inline constexpr char kMisspeltCommand[] = "zel: unknown command '%s', did you mean '%s'? (see 'zel --help')\n";
inline constexpr char kUnknownGlobalOption[] = "zel: unknown option '%s' (see 'zel --help')\n";

}  // namespace zel::tool
