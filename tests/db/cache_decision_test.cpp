// The open's rules about its device cache, as tables: what was seen, and what is done.
#include <gtest/gtest.h>

#include "db/cache_rules.h"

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

// Fields: state, outdated, resync, young, lock, changed, wait, waited_ms, unseen_ms, unwritable.
const Case kCases[] = {
        // A current cache is used whatever the lock and the waits.
        {"current", {kValid, false, false, true, kUntried, false, false, 0, 0, false}, Step::use},
        {"current, lock held elsewhere", {kValid, false, false, false, kHeld, false, true, 0, 0, false}, Step::use},

        // Without "$WAIT$", the age rule decides first: a young unfinished cache is a build at work.
        {"unfinished, young", {kUnusable, false, false, true, kUntried, false, false, 0, 0, false}, Step::report_wait},
        {"resync of a young cache",
         {kValid, false, true, true, kUntried, false, false, 0, 0, false},
         Step::report_wait},
        {"unfinished, old", {kUnusable, false, false, false, kUntried, false, false, 0, 0, false}, Step::take_lock},
        {"missing", {kMissing, false, false, false, kUntried, false, false, 0, 0, false}, Step::take_lock},
        {"outdated, young", {kValid, true, false, true, kUntried, false, false, 0, 0, false}, Step::take_lock},

        // With the lock: build, unless the cache changed while it was being had.
        {"missing, lock ours", {kMissing, false, false, false, kOurs, false, false, 0, 0, false}, Step::build},
        {"outdated, lock ours", {kValid, true, false, false, kOurs, false, false, 0, 0, false}, Step::build},
        {"lock ours, changed meanwhile",
         {kUnusable, false, false, false, kOurs, true, false, 0, 0, false},
         Step::look_again},
        {"wait: unfinished, young, lock ours",
         {kUnusable, false, false, true, kOurs, false, true, 0, 0, false},
         Step::build},

        // No lock to ask: the age rule alone.
        {"no lock: missing", {kMissing, false, false, false, kNoLock, false, false, 0, 0, false}, Step::build},
        {"no lock: unfinished, old", {kUnusable, false, false, false, kNoLock, false, false, 0, 0, false}, Step::build},
        {"no lock, wait: unfinished, young",
         {kUnusable, false, false, true, kNoLock, false, true, 0, 0, false},
         Step::report_wait},
        // ... unless this user may create no file there: the build says why it cannot.
        {"no lock, wait: unfinished, young, unwritable",
         {kUnusable, false, false, true, kNoLock, false, true, 0, 0, true},
         Step::build},
        {"no lock, wait: resync of a young cache, unwritable",
         {kValid, false, true, true, kNoLock, false, true, 0, 0, true},
         Step::build},

        // A holder that shows progress (a young file) counts: reported, or waited for with "$WAIT$".
        {"held, wait: unfinished, young",
         {kUnusable, false, false, true, kHeld, false, true, 5000, 0, false},
         Step::pause},
        {"held, wait: just below the cap",
         {kUnusable, false, false, true, kHeld, false, true, kLongestWaitMs - 1, 0, false},
         Step::pause},
        {"held, wait: at the cap",
         {kUnusable, false, false, true, kHeld, false, true, 900000, 0, false},
         Step::report_wait},

        // A holder that shows none (file missing or old, or a valid outdated cache, which no build
        // leaves) gets a moment to publish, then is ignored.
        {"held: outdated, young, at once", {kValid, true, false, true, kHeld, false, false, 0, 0, false}, Step::pause},
        {"held: outdated, young, grace over",
         {kValid, true, false, true, kHeld, false, false, 3000, 3000, false},
         Step::build},
        {"held, wait: outdated, young, grace over",
         {kValid, true, false, true, kHeld, false, true, 3000, 3000, false},
         Step::build},
        {"held, wait: resync of a young cache, grace over",
         {kValid, false, true, true, kHeld, false, true, 3000, 3000, false},
         Step::pause},
        {"held: missing, at once", {kMissing, false, false, false, kHeld, false, false, 0, 0, false}, Step::pause},
        {"held: missing, grace over",
         {kMissing, false, false, false, kHeld, false, false, 3000, 3000, false},
         Step::build},
        {"held: unfinished, old, grace over",
         {kUnusable, false, false, false, kHeld, false, false, 3000, 3000, false},
         Step::build},
        {"held, wait: old, grace left",
         {kUnusable, false, false, false, kHeld, false, true, 600000, 2990, false},
         Step::pause},
        {"held, wait: old, at the cap",
         {kUnusable, false, false, false, kHeld, false, true, 900000, 100, false},
         Step::report_wait},
};

TEST(CacheDecision, EachSituationHasItsStep) {
    for (const Case &c : kCases) {
        const Decision decision = decide(c.look);
        EXPECT_EQ(static_cast<int>(decision.step), static_cast<int>(c.expected)) << c.what << ": " << decision.reason;
        EXPECT_NE(decision.reason, nullptr) << c.what;
    }
}

// Where the age does not matter, the open reads none: the look's `young` must then change no
// step, no reason and no sign of work.
TEST(CacheDecision, AnAgeThatDoesNotMatterChangesNothing) {
    int ageless = 0;
    for (const Case &c : kCases) {
        if (age_matters(c.look)) continue;
        ++ageless;
        EXPECT_EQ(c.look.state, kValid) << c.what;
        for (bool young : {false, true}) {
            CacheLook look = c.look;
            look.young = young;
            const Decision decision = decide(look);
            const Decision original = decide(c.look);
            EXPECT_EQ(static_cast<int>(decision.step), static_cast<int>(original.step)) << c.what;
            EXPECT_EQ(decision.reason, original.reason) << c.what;
            EXPECT_EQ(shows_work(look), shows_work(c.look)) << c.what;
        }
    }
    EXPECT_EQ(ageless, 2) << "only the current caches of the table need no age";
}

// The age rule: a time far ahead tells nothing, one a little ahead is now.
TEST(CacheRules, AgeRuleClampsAClockGoneWrong) {
    constexpr std::int64_t kNow = 1700000000;
    struct AgeCase {
        bool known;
        std::int64_t modified;
        std::int64_t age;
        bool young;
        std::int64_t remaining;
    };
    const AgeCase cases[] = {
            {false, kNow, -1, false, kRebuildAge},
            {true, kNow, 0, true, kRebuildAge},
            {true, kNow - 1, 1, true, kRebuildAge - 1},
            {true, kNow - (kRebuildAge - 1), kRebuildAge - 1, true, 1},
            {true, kNow - kRebuildAge, kRebuildAge, false, kRebuildAge},
            {true, kNow - 100000, 100000, false, kRebuildAge},
            {true, kNow + 1, 0, true, kRebuildAge},
            {true, kNow + kRebuildAge, 0, true, kRebuildAge},
            {true, kNow + kRebuildAge + 1, -1, false, kRebuildAge},
    };
    for (const AgeCase &c : cases) {
        const std::int64_t age = cache_age(c.known, c.modified, kNow);
        EXPECT_EQ(age, c.age) << c.modified - kNow;
        EXPECT_EQ(is_young(age), c.young) << c.modified - kNow;
        EXPECT_EQ(remaining_wait(age), c.remaining) << c.modified - kNow;
    }
}

TEST(CacheRules, WaitIsShownInSecondsBelowAMinuteElseInWholeMinutes) {
    struct ShownCase {
        std::int64_t remaining;
        int count;
        bool minutes;
    };
    const ShownCase cases[] = {{1, 1, false},  {59, 59, false},
                               {60, 1, true},  {119, 1, true},
                               {120, 2, true}, {kRebuildAge, static_cast<int>(kRebuildAge / 60), true}};
    for (const ShownCase &c : cases) {
        const WaitShown shown = wait_shown(c.remaining);
        EXPECT_EQ(shown.count, c.count) << c.remaining;
        EXPECT_EQ(shown.minutes, c.minutes) << c.remaining;
    }
}

// Every other bound comes from the age rule's.
TEST(CacheRules, BoundsDeriveFromTheRebuildAge) {
    EXPECT_EQ(kLongestWaitMs, kRebuildAge * 1000);
    EXPECT_EQ(std::int64_t{kWorkerTimeoutSeconds}, kRebuildAge);
    EXPECT_LT(kPublishGraceMs, kLongestWaitMs);
}

TEST(CacheRules, OutdatedComparesVersionsAsSignedWords) {
    EXPECT_FALSE(is_outdated(0x01000203, 0x01000203));
    EXPECT_TRUE(is_outdated(0x01000203, 0x01000300));
    EXPECT_FALSE(is_outdated(0x01000300, 0x01000203));
    EXPECT_FALSE(is_outdated(0x01000203, 0));            // no install database: nothing is newer
    EXPECT_TRUE(is_outdated(0x80000000u, 0));            // a negative word is below every other
    EXPECT_FALSE(is_outdated(0x01000203, 0xFFFFFFFFu));  // as is the install database's
}

TEST(CacheRules, WhatALookFound) {
    zelsdk_header valid{};
    valid.magic = kDatabaseMagic;
    valid.entry_count = 2;
    zelsdk_header placeholder = valid;
    placeholder.entry_count = 0;
    zelsdk_header foreign = valid;
    foreign.magic = 0x12345678;
    zelsdk_header negative = valid;
    negative.entry_count = -1;
    ASSERT_TRUE(header_is_valid(valid, sizeof valid));

    struct KindCase {
        const char *what;
        const zelsdk_header &header;
        std::size_t got;
        HeaderKind kind;
    };
    const KindCase kinds[] = {
            {"valid", valid, sizeof valid, HeaderKind::valid},
            {"valid but cut", valid, sizeof valid - 1, HeaderKind::cut_short},
            {"empty file", valid, 0, HeaderKind::cut_short},
            {"placeholder", placeholder, sizeof placeholder, HeaderKind::placeholder},
            {"placeholder cut", placeholder, 64, HeaderKind::cut_short},
            {"foreign magic", foreign, sizeof foreign, HeaderKind::invalid},
            {"negative count", negative, sizeof negative, HeaderKind::invalid},
    };
    for (const KindCase &c : kinds) {
        const HeaderKind kind = header_kind(c.header, c.got);
        EXPECT_EQ(static_cast<int>(kind), static_cast<int>(c.kind)) << c.what;
        EXPECT_EQ(is_unfinished(kind), c.kind == HeaderKind::cut_short || c.kind == HeaderKind::placeholder) << c.what;
        EXPECT_EQ(static_cast<int>(classify_cache(true, false, kind)),
                  static_cast<int>(c.kind == HeaderKind::valid ? kValid : kUnusable))
                << c.what;
    }
    // Nothing opened: missing, unless something other than a file or a directory is there.
    EXPECT_EQ(static_cast<int>(classify_cache(false, false, HeaderKind::invalid)), static_cast<int>(kMissing));
    EXPECT_EQ(static_cast<int>(classify_cache(false, true, HeaderKind::invalid)), static_cast<int>(kUnusable));
}

// After a build: a missing cache's rebuilt file that does not read is put to the age rule once.
TEST(CacheRules, TheDecisionAfterABuild) {
    struct AfterCase {
        const char *what;
        CacheState found;
        bool header_valid;
        int builds;
        bool young;
        AfterBuild expected;
    };
    const AfterCase cases[] = {
            {"valid", kMissing, true, 1, false, AfterBuild::use},
            {"valid after the second", kMissing, true, 2, true, AfterBuild::use},
            {"missing, invalid, young", kMissing, false, 1, true, AfterBuild::report_wait},
            {"missing, invalid, old", kMissing, false, 1, false, AfterBuild::build_again},
            {"missing, second invalid", kMissing, false, 2, false, AfterBuild::invalid},
            {"rebuilt unusable, invalid", kUnusable, false, 1, false, AfterBuild::invalid},
            {"rebuilt unusable, invalid, young", kUnusable, false, 1, true, AfterBuild::invalid},
            {"rebuilt outdated, invalid", kValid, false, 1, false, AfterBuild::invalid},
    };
    for (const AfterCase &c : cases) {
        EXPECT_EQ(static_cast<int>(after_build(c.found, c.header_valid, c.builds, c.young)),
                  static_cast<int>(c.expected))
                << c.what;
    }
}

TEST(CacheRules, ADamagedCache) {
    EXPECT_TRUE(rebuild_damaged(true, 1));
    EXPECT_FALSE(rebuild_damaged(true, 2));  // once only
    EXPECT_FALSE(rebuild_damaged(false, 1));
    EXPECT_TRUE(may_delete_damaged(true, true));
    EXPECT_FALSE(may_delete_damaged(true, false));  // another builder's file took its place
    EXPECT_TRUE(may_delete_damaged(false, false));  // nothing to compare: taken to be still there
}

}  // namespace
}  // namespace zel
