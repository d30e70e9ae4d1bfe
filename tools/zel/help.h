// Every help text of the zel tool, in one place so the wording is visible and checked; the usage
// and error texts are in messages.h.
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

}  // namespace zel::tool
