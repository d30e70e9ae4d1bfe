// The open's choice about its device cache, as a table: what was seen, and what is done.
#include <gtest/gtest.h>

#include "db/cache_decision.h"

namespace zel {
namespace {

constexpr auto kMissing = CacheState::missing;
constexpr auto kUnusable = CacheState::unusable;
constexpr auto kValid = CacheState::valid;
constexpr auto kUntried = LockState::untried;
constexpr auto kOurs = LockState::ours;
constexpr auto kHeld = LockState::held_elsewhere;
constexpr auto kNoLock = LockState::unavailable;

struct Case {
    const char *what;
    CacheLook look;
    Step expected;
};

// Fields: state, outdated, resync, young, lock, changed, wait, waited_ms, unseen_ms.
const Case kCases[] = {
        // A current cache is used whatever the lock and the waits.
        {"current", {kValid, false, false, true, kUntried, false, false, 0, 0}, Step::use},
        {"current, lock held elsewhere", {kValid, false, false, false, kHeld, false, true, 0, 0}, Step::use},

        // Without "$WAIT$", the age rule decides first: a young unfinished cache is a build at work.
        {"unfinished, young", {kUnusable, false, false, true, kUntried, false, false, 0, 0}, Step::report_wait},
        {"resync of a young cache", {kValid, false, true, true, kUntried, false, false, 0, 0}, Step::report_wait},
        {"unfinished, old", {kUnusable, false, false, false, kUntried, false, false, 0, 0}, Step::take_lock},
        {"missing", {kMissing, false, false, false, kUntried, false, false, 0, 0}, Step::take_lock},
        {"outdated, young", {kValid, true, false, true, kUntried, false, false, 0, 0}, Step::take_lock},

        // With the lock: build, unless the cache changed while it was being had.
        {"missing, lock ours", {kMissing, false, false, false, kOurs, false, false, 0, 0}, Step::build},
        {"outdated, lock ours", {kValid, true, false, false, kOurs, false, false, 0, 0}, Step::build},
        {"lock ours, changed meanwhile", {kUnusable, false, false, false, kOurs, true, false, 0, 0}, Step::look_again},
        {"wait: unfinished, young, lock ours", {kUnusable, false, false, true, kOurs, false, true, 0, 0}, Step::build},

        // No lock to ask: the age rule alone.
        {"no lock: missing", {kMissing, false, false, false, kNoLock, false, false, 0, 0}, Step::build},
        {"no lock: unfinished, old", {kUnusable, false, false, false, kNoLock, false, false, 0, 0}, Step::build},
        {"no lock, wait: unfinished, young",
         {kUnusable, false, false, true, kNoLock, false, true, 0, 0},
         Step::report_wait},

        // A holder that shows progress (a young file) counts: reported, or waited for with "$WAIT$".
        {"held: outdated, young", {kValid, true, false, true, kHeld, false, false, 0, 0}, Step::report_wait},
        {"held, wait: unfinished, young", {kUnusable, false, false, true, kHeld, false, true, 5000, 0}, Step::pause},
        {"held, wait: at the cap", {kUnusable, false, false, true, kHeld, false, true, 900000, 0}, Step::report_wait},

        // A holder that shows none (file missing or old) gets a moment to publish, then is ignored.
        {"held: missing, at once", {kMissing, false, false, false, kHeld, false, false, 0, 0}, Step::pause},
        {"held: missing, grace over", {kMissing, false, false, false, kHeld, false, false, 3000, 3000}, Step::build},
        {"held: unfinished, old, grace over",
         {kUnusable, false, false, false, kHeld, false, false, 3000, 3000},
         Step::build},
        {"held, wait: old, grace left",
         {kUnusable, false, false, false, kHeld, false, true, 600000, 2990},
         Step::pause},
        {"held, wait: old, at the cap",
         {kUnusable, false, false, false, kHeld, false, true, 900000, 100},
         Step::report_wait},
};

TEST(CacheDecision, EachSituationHasItsStep) {
    for (const Case &c : kCases) {
        const Decision decision = decide(c.look);
        EXPECT_EQ(static_cast<int>(decision.step), static_cast<int>(c.expected)) << c.what << ": " << decision.reason;
        EXPECT_NE(decision.reason, nullptr) << c.what;
    }
}

}  // namespace
}  // namespace zel
