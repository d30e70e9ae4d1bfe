// The trace: one line for each decision and event of the library, off unless the environment
// variable ZELSDK_TRACE asks for it ("1" or "stderr": standard error; any other value: a file,
// appended to). With the trace off nothing is written, and nothing is done or asked that the
// library would not do anyway.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/attributes.h"
#include "platform/platform.h"

namespace zel::trace {

// Whether the trace is on: the variable is read, and the destination opened, once per process by
// the first call from any thread; a destination that cannot be opened leaves the trace off.
bool on();

// Writes one line, "zelsdk PID SECONDS [DATABASE] TEXT" (or "-" for the database outside an
// open), with one write, so that lines of threads and processes that share the destination never
// mix. Line ends inside the text become spaces; a text too long for a line is cut. Call it through
// ZEL_TRACE, which formats nothing while the trace is off.
void line(const char *format, ...) ZEL_PRINTF_FORMAT(1, 2);

// Writes each line of `text` (`length` bytes, or up to its first zero byte) as a line of its own,
// after `lead`.
void lines(const char *lead, const char *text, std::size_t length);

// The system's reason for the last failure this thread kept (platform::take_failure_reason), for
// a line; "no reason given" when none was kept. Valid until the next call on this thread.
const char *reason();

// The database whose open this thread runs, named in every line the thread writes meanwhile.
class Scope {
public:
    explicit Scope(const char *database);
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    ~Scope();

private:
    const char *outer_;
};

// Time since its making on the monotonic clock, which it reads only while the trace is on.
class Stopwatch {
public:
    Stopwatch();
    std::int64_t milliseconds() const;

private:
    std::int64_t start_;
};

// The line of a runtime binding's load: the library and where it was found, and the entry points
// it lacks (each entry null, read relaxed as the bindings store them).
template <typename Entry, std::size_t kCount>
void loaded(const char *binding, const char *library, void *handle, const char *const (&names)[kCount],
            const Entry (&entries)[kCount]) {
    char location[1024];
    platform::library_location(handle, location, sizeof location);
    constexpr std::size_t kNameRoom = 48;
    char missing[kCount * kNameRoom] = {};
    std::size_t used = 0;
    std::size_t lacking = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        if (entries[i].load(std::memory_order_relaxed) != nullptr) continue;
        const int written =
                std::snprintf(missing + used, sizeof missing - used, "%s%s", lacking > 0 ? ", " : "", names[i]);
        if (written > 0 && static_cast<std::size_t>(written) < sizeof missing - used)
            used += static_cast<std::size_t>(written);
        ++lacking;
    }
    if (lacking == 0) {
        line("%s: loaded %s (%s), all %lu entry points found", binding, library, location,
             static_cast<unsigned long>(kCount));
    } else {
        line("%s: loaded %s (%s), %lu of %lu entry points missing: %s", binding, library, location,
             static_cast<unsigned long>(lacking), static_cast<unsigned long>(kCount), missing);
    }
}

// A version word as "a.b.c.d".
struct VersionText {
    char text[16];
};
VersionText version_text(std::uint32_t version);

}  // namespace zel::trace

// A trace line, its arguments evaluated only while the trace is on.
#define ZEL_TRACE(...)                                           \
    do {                                                         \
        if (::zel::trace::on()) ::zel::trace::line(__VA_ARGS__); \
    } while (false)
