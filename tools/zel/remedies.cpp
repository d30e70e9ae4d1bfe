// Remedies for a cache directory that cannot be written.
#include "remedies.h"

#include "cli.h"
#include "os.h"

namespace zel::tool {

namespace {

// Turns the system's reason for a failed write, rebuild or removal into advice, choosing among
// fixed texts by the os::Cause that the reason matches and by whether the tool runs as
// administrator. The three functions do not call each other and keep no state; fill_in puts paths,
// names and reasons into the chosen text.
constexpr const char kUserCannot[] = "this user cannot rebuild it: %s; ask an administrator to run zel build";
constexpr const char kNoOneCan[] = "no one can rebuild it: %s, the file system of the cache directory is read-only";
constexpr const char kAdministratorCannot[] = "it cannot be rebuilt here: %s";

constexpr const char kReadOnly[] =
        "the file system holding %s is read-only: make it writable, or give the library another data root, then "
        "run zel build %s again";
constexpr const char kReadOnlyAsk[] =
        "the file system holding %s is read-only: ask an administrator to make it writable and run zel build %s";
constexpr const char kAskAdministrator[] =
        "this user may not create files in %s: ask an administrator to run zel build %s";
constexpr const char kAdministratorRefused[] =
        "even an administrator may not create files in %s: look at its owner, its mode and how its file system is "
        "mounted";
// Five fields in this order: the directory, the unfinished cache, its size, then the database name
// twice, once for each command.
constexpr const char kDiskFull[] =
        "the disk holding %s is full: the unfinished cache %s holds %s bytes, which 'zel clean %s --unfinished' "
        "frees; free more space, then run zel build %s again";
constexpr const char kRemovalReadOnly[] = "the file system of the cache directory is read-only";
constexpr const char kRemovalAsk[] = "ask an administrator to run zel clean";
constexpr const char kDiskFullNoFile[] = "the disk holding %s is full: free space, then run zel build %s again";

}  // namespace

std::string cannot_rebuild_text(const std::string &reason) {
    // Tested before the user's rights, since a read-only file system stops an administrator too.
    if (os::reason_is(reason, os::Cause::read_only)) return fill_in(kNoOneCan, reason);
    return fill_in(os::runs_as_administrator() ? kAdministratorCannot : kUserCannot, reason);
}

std::string removal_remedy(const std::string &reason) {
    if (os::reason_is(reason, os::Cause::read_only)) return kRemovalReadOnly;
    // An administrator who is refused gets the empty text, as there is no one further to ask.
    if (os::reason_is(reason, os::Cause::not_permitted) && !os::runs_as_administrator()) return kRemovalAsk;
    return {};
}

std::string write_remedy(const WriteFailure &failure) {
    const bool administrator = os::runs_as_administrator();
    const std::string &directory = failure.directory;
    if (os::reason_is(failure.reason, os::Cause::read_only)) {
        return fill_in(administrator ? kReadOnly : kReadOnlyAsk, directory, failure.name);
    }
    if (os::reason_is(failure.reason, os::Cause::not_permitted)) {
        return administrator ? fill_in(kAdministratorRefused, directory)
                             : fill_in(kAskAdministrator, directory, failure.name);
    }
    if (!os::reason_is(failure.reason, os::Cause::disk_full)) return {};
    // A size of 0 still means that a file is there; only a negative one selects the text without
    // zel clean.
    if (failure.unfinished_size < 0) return fill_in(kDiskFullNoFile, directory, failure.name);
    // The size and the names after the two paths, which fill_in takes two at a time.
    const std::string sized = fill_in(kDiskFull, directory, failure.unfinished_path);
    // The inner call fills the size and the first name, the outer call the last name. With 4096
    // bytes left for a database db, the text says 4096 bytes, then 'zel clean db --unfinished',
    // then run zel build db again.
    return fill_in(fill_in(sized.c_str(), std::to_string(failure.unfinished_size), failure.name).c_str(), failure.name);
}

}  // namespace zel::tool
