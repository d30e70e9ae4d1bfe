// The trace's destination, read once per process, and its lines.
#include "trace/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace zel::trace {
namespace {

constexpr char kVariable[] = "ZELSDK_TRACE";
constexpr const char *kStandardErrorSettings[] = {"1", "stderr"};
constexpr char kNoReason[] = "no reason given";
constexpr char kOutsideAnOpen[] = "-";
// Room for a line that names a path (an environment value below 8192 characters and a file name)
// and its words; longer lines are cut.
constexpr std::size_t kLineRoom = 10240;
constexpr char kCut[] = "...";

// One call moves the state from unread to reading, settles the destination and publishes it with
// off or on (release); every other call reads the state with acquire and waits while it is read.
enum State : int { kUnread, kReading, kOff, kOn };
std::atomic<int> g_state{kUnread};
std::intptr_t g_destination = platform::kNoDestination;

thread_local const char *t_database = nullptr;
thread_local char t_reason[256];

State settle() {
    char setting[platform::kEnvironmentBufferSize];
    if (platform::read_environment(kVariable, setting, sizeof setting) == 0) return kOff;
    bool standard_error = false;
    for (const char *name : kStandardErrorSettings) standard_error = standard_error || std::strcmp(setting, name) == 0;
    g_destination = standard_error ? platform::standard_error() : platform::open_for_appending(setting);
    return g_destination == platform::kNoDestination ? kOff : kOn;
}

}  // namespace

bool on() {
    int state = g_state.load(std::memory_order_acquire);
    if (state == kUnread &&
        g_state.compare_exchange_strong(state, kReading, std::memory_order_acq_rel, std::memory_order_acquire)) {
        state = settle();
        g_state.store(state, std::memory_order_release);
    }
    while (state == kReading) {
        std::this_thread::yield();
        state = g_state.load(std::memory_order_acquire);
    }
    return state == kOn;
}

void line(const char *format, ...) {
    if (!on()) return;
    char text[kLineRoom];
    const std::int64_t now = platform::monotonic_milliseconds();
    int used = t_database != nullptr
                       ? std::snprintf(text, sizeof text, "zelsdk %lu %ld.%03ld [%s] ", platform::process_id(),
                                       static_cast<long>(now / 1000), static_cast<long>(now % 1000), t_database)
                       : std::snprintf(text, sizeof text, "zelsdk %lu %ld.%03ld %s ", platform::process_id(),
                                       static_cast<long>(now / 1000), static_cast<long>(now % 1000), kOutsideAnOpen);
    if (used < 0) return;
    std::va_list arguments;
    va_start(arguments, format);
    const int body = std::vsnprintf(text + used, sizeof text - used - 1, format, arguments);
    va_end(arguments);
    if (body < 0) return;
    const std::size_t room = sizeof text - 1;
    std::size_t length = static_cast<std::size_t>(used) + static_cast<std::size_t>(body);
    if (length >= room) {
        length = room - 1;
        std::memcpy(text + length - (sizeof kCut - 1), kCut, sizeof kCut - 1);
    }
    while (length > static_cast<std::size_t>(used) && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    for (std::size_t i = static_cast<std::size_t>(used); i < length; ++i) {
        if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
    }
    text[length++] = '\n';
    platform::write_whole(g_destination, text, length);
}

void lines(const char *lead, const char *text, std::size_t length) {
    const char *end = static_cast<const char *>(std::memchr(text, '\0', length));
    if (end == nullptr) end = text + length;
    while (text < end) {
        const char *next = static_cast<const char *>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
        const char *stop = next != nullptr ? next : end;
        line("%s%.*s", lead, static_cast<int>(stop - text), text);
        text = next != nullptr ? next + 1 : end;
    }
}

const char *reason() {
    platform::take_failure_reason(t_reason, sizeof t_reason);
    return t_reason[0] != '\0' ? t_reason : kNoReason;
}

Scope::Scope(const char *database) : outer_(t_database) { t_database = database; }

Scope::~Scope() { t_database = outer_; }

Stopwatch::Stopwatch() : start_(on() ? platform::monotonic_milliseconds() : 0) {}

std::int64_t Stopwatch::milliseconds() const { return platform::monotonic_milliseconds() - start_; }

VersionText version_text(std::uint32_t version) {
    VersionText result{};
    std::snprintf(result.text, sizeof result.text, "%u.%u.%u.%u", version >> 24, (version >> 16) & 0xFFu,
                  (version >> 8) & 0xFFu, version & 0xFFu);
    return result;
}

}  // namespace zel::trace
