// The rules of an open about its device cache, as pure functions over what was seen: the age
// rule and the wait it gives, what a look at the cache found, and what is done about it. The
// library's open and the zel tool's status and clean call these same functions.
//
// States of a cache, as one look finds it (classify_cache, header_kind):
//   missing    no file at the name, or a directory there
//   unusable   no valid header: a build at work or abandoned (a header cut short, or the
//              placeholder: the magic with entry count 0), anything else that is not a
//              database, or something that is not a regular file
//   valid      a valid header; still outdated (is_outdated, or "$FRESH$"'s comparison) or to
//              be rebuilt ("$RESYNC$") when the decision says so
// Each is young or old by the age rule (cache_age, is_young): changed less than kRebuildAge
// seconds ago, a clock gone wrong clamped.
//
// Steps of an open, and the function that chooses each:
//   use, build, take the builder lock, pause, look again, report the wait    decide
//   after a build of a missing cache: use it, build once more, report the
//   wait, or fail as invalid                                                  after_build
//   a damaged cache found while reading its table or checksum: rebuild it
//   once with "$WAIT$"                                                        rebuild_damaged
//   ... and delete it only while the name holds the file that was checked     may_delete_damaged
//   the wait reported: what is left of kRebuildAge, in seconds or minutes     remaining_wait,
//                                                                             wait_shown
// The file operations that carry the steps out are the open's (open.cpp); what a look sees is
// cache_look.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/format.h"

namespace zel {

// Age below which an unfinished cache is taken for the work of a live builder, in seconds. Every
// other bound of a wait derives from it.
inline constexpr std::int64_t kRebuildAge = 900;
// Longest an open waits in all, whatever other processes do.
inline constexpr std::int64_t kLongestWaitMs = kRebuildAge * 1000;
// How long a compile worker of zel build may take for one entry unless told otherwise: past the
// age rule, other processes take the unfinished cache for an abandoned one.
inline constexpr unsigned kWorkerTimeoutSeconds = static_cast<unsigned>(kRebuildAge);
// How long a lock holder that shows no work yet is given to publish its placeholder.
inline constexpr std::int64_t kPublishGraceMs = 3000;

// The age rule. A cache's age in seconds from its modification time and the time now: -1 when
// the time gives no sign of a recent change (it could not be read, or lies more than kRebuildAge
// ahead, from a clock gone wrong); a time less far ahead counts as just changed (0).
std::int64_t cache_age(bool time_known, std::int64_t modified, std::int64_t now);
// Changed less than kRebuildAge seconds ago: an unfinished cache that is young is taken for a
// build at work.
bool is_young(std::int64_t age);
// The wait an open reports for a cache of this age: what is left of kRebuildAge seconds, or all
// of them when the cache is not young (missing, or its builder has only just begun anew).
std::int64_t remaining_wait(std::int64_t age);

// A wait as it is shown: seconds below a minute, else whole minutes.
struct WaitShown {
    int count;
    bool minutes;
};
WaitShown wait_shown(std::int64_t remaining_seconds);

// A cache whose version is below the install database's, compared as signed words.
bool is_outdated(std::uint32_t cache_version, std::uint32_t install_version);

// What a header read from a cache file tells.
enum class HeaderKind {
    valid,
    cut_short,    // fewer bytes than a header: a build that has not written one yet, or a short file
    placeholder,  // the magic with entry count 0: a build at work or abandoned
    invalid,      // anything else
};
HeaderKind header_kind(const zelsdk_header &header, std::size_t bytes_read);
// What a build leaves while it works: a header cut short or the placeholder.
bool is_unfinished(HeaderKind kind);

enum class CacheState {
    missing,   // no file at the name (or a directory, which a build then cannot replace)
    unusable,  // a file without a valid header: a build at work or abandoned, a short file,
               // or something that is not a regular file
    valid,
};

// What a look found at the cache's name: `opened`, whether it opened as a regular file (then
// `header` tells); else `other_kind`, whether something other than a file or a directory is
// there.
CacheState classify_cache(bool opened, bool other_kind, HeaderKind header);

enum class LockState { untried, ours, held_elsewhere, unavailable };

struct CacheLook {
    CacheState state;
    bool outdated;  // valid, but older than the install database, or built from something else
    bool resync;    // a "$RESYNC$" still to be done: a present cache counts as unusable
    bool young;     // present and young by the age rule
    LockState lock;
    bool changed;            // the lock was just taken, and the cache is no longer what was looked at
    bool wait;               // "$WAIT$"
    std::int64_t waited_ms;  // time this open has paused so far
    std::int64_t unseen_ms;  // time paused since a holder of the lock last showed work
    bool unwritable;         // no lock to ask, and this user may create no file in the directory
};

enum class Step { use, build, take_lock, pause, look_again, report_wait };

struct Decision {
    Step step;
    const char *reason;  // why, in a few words
};

Decision decide(const CacheLook &look);
// Whether the decision about this look can turn on the cache's age (`young`): not for a current
// cache, which is used whatever its age, so that its age need not be read.
bool age_matters(const CacheLook &look);
// Whether the cache shows a holder of the lock at work: young and unusable (a placeholder, or a
// cache to be resynchronised). A valid outdated cache is no build's work, whatever its age.
bool shows_work(const CacheLook &look);

// After a build that returned a cache: `found`, what the look before it found; `header_valid`,
// whether the built cache's header reads; `builds`, how many builds this round has run (1 or 2);
// `young`, the age rule on the file now at the name.
enum class AfterBuild { use, build_again, report_wait, invalid };
AfterBuild after_build(CacheState found, bool header_valid, int builds, bool young);

// A cache found damaged while its table or checksum was read: with "$WAIT$" it is rebuilt at
// once, in the open's first round only. `rounds`: the rounds of looking and reading the open has
// done, 1 after its first.
bool rebuild_damaged(bool wait, int rounds);
// The damaged cache is deleted unless the name no longer holds the file that was checked (a
// builder has put its own there). `checked_known`: the checked file's identity could be had;
// without it the name is taken to hold it still.
bool may_delete_damaged(bool checked_known, bool name_holds_checked);

}  // namespace zel
