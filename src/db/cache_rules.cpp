// The rules of an open's choice about its device cache.
//
// The age rule comes first: an unfinished cache (or one to be resynchronised) that changed in
// the last kRebuildAge seconds is taken for another process's build. "$WAIT$" instead asks the
// builder lock, which tells a live builder from a dead one. The lock only spares duplicate work
// (every builder writes a file of its own), and it counts only while its holder shows progress:
// a holder whose cache file is missing, old or a valid outdated cache (no build leaves one) is
// given a moment to publish, then ignored, as the age rule ignores an old placeholder.
#include "db/cache_rules.h"

namespace zel {

namespace {

constexpr std::int64_t kSecondsShownBelow = 60;

// Unfinished, or a valid cache that a "$RESYNC$" still has to rebuild.
bool counts_unusable(const CacheLook &look) {
    return look.state == CacheState::unusable || (look.state == CacheState::valid && look.resync);
}

bool is_current(const CacheLook &look) {
    return look.state == CacheState::valid && !counts_unusable(look) && !look.outdated;
}

}  // namespace

std::int64_t cache_age(bool time_known, std::int64_t modified, std::int64_t now) {
    if (!time_known) return -1;
    const std::int64_t age = now - modified;
    if (age < -kRebuildAge) return -1;
    return age < 0 ? 0 : age;
}

bool is_young(std::int64_t age) { return age >= 0 && age < kRebuildAge; }

std::int64_t remaining_wait(std::int64_t age) { return is_young(age) ? kRebuildAge - age : kRebuildAge; }

WaitShown wait_shown(std::int64_t remaining_seconds) {
    const auto remaining = static_cast<int>(remaining_seconds);
    if (remaining < kSecondsShownBelow) return {remaining, false};
    return {remaining / static_cast<int>(kSecondsShownBelow), true};
}

bool is_outdated(std::uint32_t cache_version, std::uint32_t install_version) {
    return static_cast<std::int32_t>(cache_version) < static_cast<std::int32_t>(install_version);
}

HeaderKind header_kind(const zelsdk_header &header, std::size_t bytes_read) {
    if (header_is_valid(header, bytes_read)) return HeaderKind::valid;
    if (bytes_read < sizeof header) return HeaderKind::cut_short;
    if (header.magic == kDatabaseMagic && header.entry_count == 0) return HeaderKind::placeholder;
    return HeaderKind::invalid;
}

bool is_unfinished(HeaderKind kind) { return kind == HeaderKind::cut_short || kind == HeaderKind::placeholder; }

CacheState classify_cache(bool opened, bool other_kind, HeaderKind header) {
    if (!opened) return other_kind ? CacheState::unusable : CacheState::missing;
    return header == HeaderKind::valid ? CacheState::valid : CacheState::unusable;
}

bool shows_work(const CacheLook &look) { return look.young && counts_unusable(look); }

bool age_matters(const CacheLook &look) { return !is_current(look); }

Decision decide(const CacheLook &look) {
    const bool unusable = counts_unusable(look);
    if (is_current(look)) return {Step::use, "current"};
    if (unusable && look.young && !look.wait) return {Step::report_wait, "unfinished and changed lately"};

    switch (look.lock) {
        case LockState::untried: return {Step::take_lock, "a build is needed"};
        case LockState::ours:
            if (look.changed) return {Step::look_again, "changed before the lock was had"};
            return {Step::build, "the lock is ours"};
        case LockState::unavailable:
            // A directory that takes no new file has no builder of this user's at work: the
            // build tells why it cannot create its file.
            if (look.unwritable) return {Step::build, "no lock to ask, and the directory takes no new file"};
            if (shows_work(look)) return {Step::report_wait, "no lock to ask, and changed lately"};
            return {Step::build, "no lock to ask"};
        case LockState::held_elsewhere: break;
    }
    if (look.waited_ms >= kLongestWaitMs) return {Step::report_wait, "waited as long as the age rule allows"};
    // Without "$WAIT$" a cache that shows work was reported above.
    if (shows_work(look)) return {Step::pause, "waiting for the builder at work"};
    if (look.unseen_ms < kPublishGraceMs) return {Step::pause, "the lock's holder shows no work yet"};
    return {Step::build, "the lock's holder shows no work: lock ignored"};
}

// The header of a cache built where none was is taken as any open takes what it finds: one that
// does not read is put to the age test (a builder that came after this one may be at work), and
// the cache rebuilt once more when that finds it old; a rebuilt cache's header must read.
AfterBuild after_build(CacheState found, bool header_valid, int builds, bool young) {
    if (header_valid) return AfterBuild::use;
    if (found != CacheState::missing || builds > 1) return AfterBuild::invalid;
    return young ? AfterBuild::report_wait : AfterBuild::build_again;
}

bool rebuild_damaged(bool wait, int rounds) { return wait && rounds == 1; }

bool may_delete_damaged(bool checked_known, bool name_holds_checked) { return !checked_known || name_holds_checked; }

}  // namespace zel
