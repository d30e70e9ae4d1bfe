// The open's trace lines about its looks, decisions and the builder lock.
#include "db/open_trace.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "db/builder_lock.h"
#include "trace/trace.h"

namespace zel {
namespace {

// Writes the trace lines of one open, which may look at the cache many times while it waits. The
// caller's Told carries what was already said from call to call. Looks and lock attempts are
// compared with the last one told, decisions with a short list of reasons, and a repeat returns
// before anything is written.
const char *step_name(Step step) {
    switch (step) {
        case Step::use: return "use it";
        case Step::build: return "build";
        case Step::take_lock: return "take the builder lock";
        case Step::pause: return "pause and look again";
        case Step::look_again: return "look again";
        case Step::report_wait: break;
    }
    return "report the wait";
}

}  // namespace

void trace_look(Told &told, const zelsdk_handle &handle, const CacheLook &look, const char *finding, std::int64_t age) {
    // Only the latest finding is kept, so one that changes and comes back is told again, while a
    // growing age alone gives no new line. The text must fit kFindingRoom, as a cut copy would
    // never compare equal.
    if (std::strcmp(told.finding, finding) == 0) return;
    std::snprintf(told.finding, sizeof told.finding, "%s", finding);
    if (look.state == CacheState::missing) {
        trace::line("cache: %s %s", handle.cache_path, finding);
    } else if (look.young) {
        trace::line("cache: %s %s, changed %ld s ago%s", handle.cache_path, finding, static_cast<long>(age),
                    look.resync ? ", \"$RESYNC$\" asks to rebuild it" : "");
    } else {
        trace::line("cache: %s %s, no change in the last %ld s%s", handle.cache_path, finding,
                    static_cast<long>(kRebuildAge), look.resync ? ", \"$RESYNC$\" asks to rebuild it" : "");
    }
}

void trace_decision(Told &told, const zelsdk_handle &handle, const CacheLook &look, const Decision &decision) {
    std::size_t slot = 0;
    // Compares addresses, not text, so a reason must be the same long-lived string each time. The
    // scan ends at a match, the first free slot or the end; once all 8 slots hold other reasons, a
    // new one is told but not remembered.
    while (slot < std::size(told.reasons) && told.reasons[slot] != nullptr && told.reasons[slot] != decision.reason) {
        ++slot;
    }
    if (slot < std::size(told.reasons)) {
        if (told.reasons[slot] == decision.reason) return;
        told.reasons[slot] = decision.reason;
    }
    // Holds the total back while the decision is to pause, so a wait is summed up in one line when
    // another step follows.
    if (look.waited_ms != told.waited_ms && decision.step != Step::pause) {
        told.waited_ms = look.waited_ms;
        trace::line("waited %ld ms for the builder lock's holder", static_cast<long>(look.waited_ms));
    }
    trace::line("decision: %s (%s)", step_name(decision.step), decision.reason);
    // An open without "$WAIT$" cannot tell a build at work from a failed or killed one; the
    // trace looks at the lock to tell which.
    if (decision.step == Step::report_wait && look.lock == LockState::untried && look.state != CacheState::valid) {
        trace::line(builder_at_work(handle.cache_path)
                            ? "builder lock: held by a live process: a build is at work"
                            : "builder lock: no live process holds it: the build that left this file failed or was "
                              "killed; \"$WAIT$\" would rebuild it at once");
    }
}

void trace_lock(Told &told, const zelsdk_handle &handle, platform::LockAttempt attempt) {
    if (told.lock == static_cast<int>(attempt)) return;
    told.lock = static_cast<int>(attempt);
    char path[kSidePathSize];
    // Without a path the lines below print an empty one instead of whatever the buffer holds.
    if (!builder_lock_path(handle.cache_path, path, sizeof path)) path[0] = '\0';
    switch (attempt) {
        case platform::LockAttempt::acquired: trace::line("builder lock: %s taken", path); break;
        case platform::LockAttempt::held_elsewhere:
            trace::line("builder lock: %s held by another process", path);
            break;
        case platform::LockAttempt::unavailable:
            trace::line("builder lock: %s unavailable: %s", path, trace::reason());
            break;
    }
}

}  // namespace zel
