// What an open sees: the install database's version (and, for "$FRESH$", what it was built
// from), and what a look at the device cache finds, told in words to the trace.
#include "db/cache_look.h"

#include <cstdarg>
#include <cstring>

#include "db/device.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/text.h"
#include "platform/platform.h"
#include "trace/trace.h"

namespace zel {
namespace {

// Tells the trace what a look found: into `finding` when it is given (only while tracing).
void note(char *finding, const char *format, ...) ZEL_PRINTF_FORMAT(2, 3);
void note(char *finding, const char *format, ...) {
    if (finding == nullptr) return;
    const std::size_t used = std::strlen(finding);
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(finding + used, kFindingRoom - used, format, arguments);
    va_end(arguments);
}

// With "$FRESH$": whether the valid cache still matches what it was built from, reading only its
// info block (the stream goes back behind the header) and the device's driver version. A cache
// without an info block records nothing to compare; one whose block does not read is not fresh.
bool still_fresh(zelsdk_handle &handle, const InstallBuild &build, char *finding) {
    if (handle.header.info_offset == 0) return true;
    zelsdk_info_block recorded{};
    const bool read = io::seek(handle.file, handle.header.info_offset) &&
                      io::read(handle.file, &recorded, sizeof recorded) == sizeof recorded;
    io::seek(handle.file, sizeof handle.header);
    if (!read) {
        note(finding, ", \"$FRESH$\": its info block does not read");
        return false;
    }
    char driver[sizeof recorded.driver_version];
    store_device_text(handle.device, CL_DRIVER_VERSION, driver, sizeof driver);
    if (std::memcmp(driver, recorded.driver_version, sizeof driver) != 0) {
        note(finding, ", \"$FRESH$\": built with driver '%.*s', the device has '%.*s'",
             static_cast<int>(field_length(recorded.driver_version, sizeof driver)), recorded.driver_version,
             static_cast<int>(field_length(driver, sizeof driver)), driver);
        return false;
    }
    if (!build.known) return true;
    const bool same = build.build_time == recorded.build_time &&
                      std::memcmp(build.build_text1, recorded.build_text1, sizeof build.build_text1) == 0 &&
                      std::memcmp(build.build_text2, recorded.build_text2, sizeof build.build_text2) == 0;
    if (!same) note(finding, ", \"$FRESH$\": the install database's build time or texts differ from the cache's");
    return same;
}

}  // namespace

std::size_t read_cache_header(zelsdk_handle &handle) {
    return io::read(handle.file, &handle.header, sizeof handle.header);
}

bool read_install_version(zelsdk_handle &handle, InstallBuild *build, char *message) {
    handle.file = io::open(handle.install_path);
    if (handle.file == nullptr) {
        ZEL_TRACE("install database: %s missing (%s): version 0, a valid cache is used as it is", handle.install_path,
                  trace::reason());
        return true;
    }
    const std::size_t got = io::read(handle.file, &handle.header, sizeof handle.header);
    if (got < sizeof handle.header) {
        ZEL_TRACE("install database: %s: its header is cut short (%lu of 128 bytes)", handle.install_path,
                  static_cast<unsigned long>(got));
        io::close(handle.file);
        write_message(message, msg::kInvalidFile, handle.install_path);
        return false;
    }
    handle.install_version = handle.header.version;
    ZEL_TRACE("install database: %s, version %s", handle.install_path,
              trace::version_text(handle.install_version).text);
    if (build != nullptr) {
        build->known = true;
        zelsdk_info_block info{};
        if (handle.header.info_offset != 0 && io::seek(handle.file, handle.header.info_offset)) {
            io::read(handle.file, &info, sizeof info);
        }
        build->build_time = info.build_time;
        std::memcpy(build->build_text1, info.build_text1, sizeof build->build_text1);
        std::memcpy(build->build_text2, info.build_text2, sizeof build->build_text2);
    }
    io::close(handle.file);
    return true;
}

std::int64_t age_of_cache(const zelsdk_handle &handle) {
    std::int64_t modified = 0;
    const bool known = platform::modification_time(handle.cache_path, &modified);
    return cache_age(known, modified, known ? platform::current_time() : 0);
}

bool unchanged_since(const SeenCache &seen, const char *path) {
    platform::FileIdentity now{};
    const bool present = platform::identify_file(path, &now);
    return present == seen.present && (!present || platform::same_file(seen.identity, now));
}

CacheState look_at_cache(zelsdk_handle &handle, const Options &options, const InstallBuild &install_build,
                         SeenCache *seen, bool *outdated, char *finding) {
    *outdated = false;
    handle.file = io::open_shared(handle.cache_path);
    if (handle.file == nullptr) {
        if (finding != nullptr) std::snprintf(finding, kFindingRoom, "cannot be read (%s)", trace::reason());
        seen->present = platform::identify_file(handle.cache_path, &seen->identity);
        return classify_cache(false, platform::file_kind(handle.cache_path) == platform::FileKind::other,
                              HeaderKind::invalid);
    }
    seen->present = platform::identify_stream(handle.file, &seen->identity);
    const HeaderKind kind = header_kind(handle.header, read_cache_header(handle));
    if (kind != HeaderKind::valid) {
        note(finding, kind == HeaderKind::cut_short     ? "its header is cut short"
                      : kind == HeaderKind::placeholder ? "unfinished, a placeholder"
                                                        : "not a valid database header");
        io::close(handle.file);
        return classify_cache(true, false, kind);
    }
    note(finding, "valid, version %s", trace::version_text(handle.header.version).text);
    *outdated = is_outdated(handle.header.version, handle.install_version);
    if (*outdated) note(finding, ", older than the install database");
    *outdated = *outdated || (options.fresh && !still_fresh(handle, install_build, finding));
    return classify_cache(true, false, kind);
}

}  // namespace zel
