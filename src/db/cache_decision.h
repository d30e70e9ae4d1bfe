// What an open does about the device cache it found: use it, build it, try the builder lock,
// pause and look again, or report the wait. One function of what was seen, apart from the file
// operations that carry it out, so that every rule and every bound reads in one place.
#pragma once

#include <cstdint>

namespace zel {

enum class CacheState {
    missing,   // no file at the name (or a directory, which a build then cannot replace)
    unusable,  // a file without a valid header: a build at work or abandoned, a short file,
               // or something that is not a regular file
    valid,
};

enum class LockState { untried, ours, held_elsewhere, unavailable };

struct CacheLook {
    CacheState state;
    bool outdated;  // valid, but older than the install database, or built from something else
    bool resync;    // a "$RESYNC$" still to be done: a present cache counts as unusable
    bool young;     // present and changed less than the age rule's 900 seconds ago
    LockState lock;
    bool changed;            // the lock was just taken, and the cache is no longer what was looked at
    bool wait;               // "$WAIT$"
    std::int64_t waited_ms;  // time this open has paused so far
    std::int64_t unseen_ms;  // time paused since a holder of the lock last showed work
};

enum class Step { use, build, take_lock, pause, look_again, report_wait };

struct Decision {
    Step step;
    const char *reason;  // why, in a few words
};

// Longest an open waits in all, whatever other processes do: the age rule's 900 seconds.
inline constexpr std::int64_t kLongestWaitMs = 900 * 1000;
// How long a lock holder that shows no work yet is given to publish its placeholder.
inline constexpr std::int64_t kPublishGraceMs = 3000;

Decision decide(const CacheLook &look);

}  // namespace zel
