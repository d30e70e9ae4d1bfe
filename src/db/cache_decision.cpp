// The rules of an open's choice about its device cache.
//
// The age rule comes first: an unfinished cache (or one to be resynchronised) that changed in
// the last 900 seconds is taken for another process's build. "$WAIT$" instead asks the builder
// lock, which tells a live builder from a dead one. The lock only spares duplicate work (every
// builder writes a file of its own), and it counts only while its holder shows progress: a
// holder whose cache file is missing or old is given a moment to publish, then ignored, as the
// age rule ignores an old placeholder.
#include "db/cache_decision.h"

namespace zel {

Decision decide(const CacheLook &look) {
    const bool unusable = look.state == CacheState::unusable || (look.state == CacheState::valid && look.resync);
    if (look.state == CacheState::valid && !unusable && !look.outdated) return {Step::use, "current"};
    if (unusable && look.young && !look.wait) return {Step::report_wait, "unfinished and changed lately"};

    switch (look.lock) {
        case LockState::untried: return {Step::take_lock, "a build is needed"};
        case LockState::ours:
            if (look.changed) return {Step::look_again, "changed before the lock was had"};
            return {Step::build, "the lock is ours"};
        case LockState::unavailable:
            if (unusable && look.young) return {Step::report_wait, "no lock to ask, and changed lately"};
            return {Step::build, "no lock to ask"};
        case LockState::held_elsewhere: break;
    }
    if (look.waited_ms >= kLongestWaitMs) return {Step::report_wait, "waited as long as the age rule allows"};
    if (look.young) {
        if (!look.wait) return {Step::report_wait, "a builder at work holds the lock"};
        return {Step::pause, "waiting for the builder at work"};
    }
    if (look.unseen_ms < kPublishGraceMs) return {Step::pause, "the lock's holder shows no work yet"};
    return {Step::build, "the lock's holder shows no work: lock ignored"};
}

}  // namespace zel
