// The clock an open's pauses are taken and measured on, behind one replaceable table, so that a
// test can run a wait of kRebuildAge seconds in a moment.
#pragma once

#include <cstdint>

namespace zel {

struct PauseClock {
    std::int64_t (*milliseconds)();  // never goes back
    void (*sleep)(std::uint32_t milliseconds);
};

// The platform's monotonic clock and sleep.
extern const PauseClock kSystemPauseClock;
// What the open uses; starts as kSystemPauseClock.
extern PauseClock g_pause_clock;

}  // namespace zel
