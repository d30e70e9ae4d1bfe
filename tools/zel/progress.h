// Showing the library's progress numbers: a bar on a terminal, percentage lines otherwise.
#pragma once

#include <cstdio>

namespace zel::tool {

struct ProgressDisplay {
    std::FILE *out;  // null: nothing is shown
    bool terminal;
    int shown = -1;  // the last value shown, -1 before the first
};

// Shows `percent` (0 to 100) when it differs from the last value shown; negative values
// (nothing reported yet) show nothing.
void show_progress(ProgressDisplay &display, int percent);

// Ends the display: 100 after a success; after a failure the bar's line is ended so that the
// message starts on a line of its own.
void finish_progress(ProgressDisplay &display, bool success);

}  // namespace zel::tool
