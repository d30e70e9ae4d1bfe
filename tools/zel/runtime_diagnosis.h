// After zel build found no platform of the maker: what the library saw of the OpenCL runtime, in
// its own trace's words, and how the maker platform is put in front.
#pragma once

#include <string>

namespace zel::tool {

// Whether the library's message tells that it found no platform of the maker.
bool found_no_maker_platform(const std::string &message);

// Writes on stderr the trace's lines of one more shared context's making (which OpenCL library
// was loaded, the platforms it lists and why each was refused), unless the trace is on already
// and has shown them, then the remedy.
void explain_missing_platform();

}  // namespace zel::tool
