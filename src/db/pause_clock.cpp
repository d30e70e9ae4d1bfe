#include "db/pause_clock.h"

#include "platform/platform.h"

namespace zel {

constexpr PauseClock kSystemPauseClock = {platform::monotonic_milliseconds, platform::sleep_milliseconds};

PauseClock g_pause_clock = kSystemPauseClock;

}  // namespace zel
