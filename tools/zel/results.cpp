// The result record of a failed zel build: written, removed and read beside the builder lock.
#include "results.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "caches.h"
#include "compile_workers.h"
#include "db/builder_lock.h"
#include "db/messages.h"
#include "os.h"

namespace zel::tool {

namespace {

constexpr char kResultSuffix[] = ".result";
constexpr char kFirstLine[] = "zel build result 1";
// Room for the record's fields and a message that shows a path.
constexpr std::size_t kRecordRoom = 10240;

// "<cache directory>.locks/<cache file>.result"; false when the cache path has no directory.
bool result_path(const std::string &cache_path, std::string &path) {
    char directory[kSidePathSize];
    const char *file_name = builder_lock_directory(cache_path.c_str(), directory, sizeof directory);
    if (file_name == nullptr) return false;
    path = std::string(directory) + "/" + file_name + kResultSuffix;
    return true;
}

bool is_digit(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
}

// Whether `text` is what the printf `format` can write: "%s" (with any precision) stands for
// any text, "%d" for a decimal number, "%u" for digits, "%x" and "%X" for hex digits.
bool matches_format(const char *text, const char *format) {
    while (*format != '\0') {
        if (format[0] != '%' || format[1] == '%') {
            if (*text != *format) return false;
            ++text;
            format += format[0] == '%' ? 2 : 1;
            continue;
        }
        ++format;
        while (*format != '\0' && std::strchr("-+ #0123456789.*hljzt", *format) != nullptr) ++format;
        const char conversion = *format;
        if (conversion == '\0') return false;
        ++format;
        if (conversion == 's') {
            for (const char *rest = text;; ++rest) {
                if (matches_format(rest, format)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (conversion == 'd' && *text == '-') ++text;
        const bool hex = conversion == 'x' || conversion == 'X';
        if (std::strchr("duxX", conversion) == nullptr || !is_digit(*text, hex)) return false;
        while (is_digit(*text, hex)) ++text;
    }
    return *text == '\0';
}

}  // namespace

bool is_build_message(const std::string &text) {
    if (text.find('\0') != std::string::npos) return false;
    // The messages a failed build leaves: the library's, and that of a compile worker.
    for (const char *format : msg::kErrorMessages) {
        if (matches_format(text.c_str(), format)) return true;
    }
    return matches_format(text.c_str(), kCompileWorkerFailed);
}

bool write_build_result(const std::string &cache_path, const BuildResult &result) {
    std::string path;
    if (!result_path(cache_path, path)) return false;
    // What killed writers of the record left beside it, as the library clears its own.
    platform::remove_leftovers(path.c_str(), kRebuildAge);
    char private_name[kSidePathSize];
    std::FILE *stream = platform::create_private_file(path.c_str(), private_name, sizeof private_name);
    if (stream == nullptr) return false;
    std::string message = result.message;
    message.erase(std::find(message.begin(), message.end(), '\n'), message.end());
    const bool written =
            std::fprintf(stream,
                         "%s\ncache %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64 "\ntime %" PRId64 "\nmessage %s\n",
                         kFirstLine, result.cache.volume, result.cache.file, result.cache.size,
                         result.cache.modified_ns, result.time, message.c_str()) > 0 &&
            std::fflush(stream) == 0;
    const bool placed = written && platform::replace_file(stream, private_name, path.c_str());
    std::fclose(stream);
    if (!placed) platform::delete_file(private_name);
    return placed;
}

void remove_build_result(const std::string &cache_path) {
    std::string path;
    if (result_path(cache_path, path)) platform::delete_file(path.c_str());
}

std::vector<std::string> recorded_caches(const std::string &cache_directory, const std::string &name) {
    std::vector<std::string> caches;
    char directory[kSidePathSize];
    const std::string any_cache = cache_directory + name + "_.zel";
    if (builder_lock_directory(any_cache.c_str(), directory, sizeof directory) == nullptr) return caches;
    std::vector<std::string> names;
    if (!os::list_directory(directory, names)) return caches;
    std::sort(names.begin(), names.end());
    const std::string prefix = name + "_";
    const std::string suffix = std::string(".zel") + kResultSuffix;
    for (const std::string &file : names) {
        if (file.size() <= prefix.size() + suffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        caches.push_back(cache_directory + file.substr(0, file.size() - (sizeof kResultSuffix - 1)));
    }
    return caches;
}

bool read_build_result(const std::string &cache_path, BuildResult &result) {
    std::string path;
    if (!result_path(cache_path, path)) return false;
    std::FILE *stream = platform::open_shared_for_reading(path.c_str());
    if (stream == nullptr) return false;
    char text[kRecordRoom + 1] = {};
    const std::size_t got = std::fread(text, 1, kRecordRoom, stream);
    std::fclose(stream);
    text[got] = '\0';
    const std::size_t first = std::strlen(kFirstLine);
    int message_at = 0;
    const bool parsed =
            std::strncmp(text, kFirstLine, first) == 0 &&
            std::sscanf(text + first,
                        "\ncache %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNd64 "\ntime %" SCNd64 "\nmessage %n",
                        &result.cache.volume, &result.cache.file, &result.cache.size, &result.cache.modified_ns,
                        &result.time, &message_at) == 5 &&
            message_at > 0;
    if (!parsed) return false;
    const char *message = text + first + message_at;
    result.message.assign(message, std::strcspn(message, "\n"));
    // The file a failed build left keeps its name, size and time; an older time comes only from
    // someone setting it back by hand. Anything else at the name is another build's file. Any
    // user who may write the directory can forge a record: one that names the file at the name
    // still shows nothing but a message the library could have written.
    platform::FileIdentity now{};
    return platform::identify_file(cache_path.c_str(), &now) && platform::same_node(now, result.cache) &&
           now.size == result.cache.size && now.modified_ns <= result.cache.modified_ns &&
           is_build_message(result.message);
}

}  // namespace zel::tool
