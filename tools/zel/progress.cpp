// The progress bar and the percentage lines.
#include "progress.h"

namespace zel::tool {

namespace {

constexpr int kBarWidth = 40;

}  // namespace

void show_progress(ProgressDisplay &display, int percent) {
    if (display.out == nullptr || percent < 0 || percent > 100 || percent == display.shown) return;
    display.shown = percent;
    if (display.terminal) {
        char bar[kBarWidth + 1];
        int filled = percent * kBarWidth / 100;
        for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kBarWidth] = '\0';
        std::fprintf(display.out, "\r[%s] %3d%%", bar, percent);
    } else {
        std::fprintf(display.out, "%d%%\n", percent);
    }
    std::fflush(display.out);
}

void finish_progress(ProgressDisplay &display, bool success) {
    if (success) show_progress(display, 100);
    if (display.terminal && display.shown >= 0) {
        std::fputc('\n', display.out);
        std::fflush(display.out);
    }
}

}  // namespace zel::tool
