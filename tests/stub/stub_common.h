// What both stand-in runtimes share: entry point visibility, the call recorder, text formatting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "log_text.h"
#include "stub_control.h"

// An entry point is exported unless the build defines STUB_LACKS_<name>=1 (or
// STUB_LACKS_ALL_ENTRIES): then it is compiled but hidden, so looking it up finds nothing.
#if defined(_WIN32)
#define STUB_HIDE_SYMBOL
#else
#define STUB_HIDE_SYMBOL __attribute__((visibility("hidden")))
#endif
#define STUB_PROBE_1 ~, STUB_HIDE_SYMBOL
#define STUB_SECOND(first, second, ...) second
#define STUB_SECOND_OF(...) STUB_SECOND(__VA_ARGS__)
#define STUB_PICK_VISIBILITY(flag) STUB_SECOND_OF(STUB_PROBE_##flag, STUB_EXPORT_SYMBOL, ~)
#define STUB_VISIBILITY_OF(flag) STUB_PICK_VISIBILITY(flag)
#if defined(STUB_LACKS_ALL_ENTRIES)
#define STUB_ENTRY_VISIBILITY(name) STUB_HIDE_SYMBOL
#else
#define STUB_ENTRY_VISIBILITY(name) STUB_VISIBILITY_OF(STUB_LACKS_##name)
#endif

namespace stub {

// Counts calls, decides injected failures and keeps the call log. The owner's lock guards it.
class Recorder {
public:
    struct Failure {
        bool fails = false;
        bool write_code = true;
        std::int32_t code = 0;
    };

    void reset() {
        counts_.clear();
        rules_.clear();
        delays_.clear();
        log_.clear();
        logging_ = true;
    }

    void fail(const char *function, std::int32_t code, bool write_code, unsigned call) {
        if (code == 0 && write_code) {
            rules_.erase(function);
            return;
        }
        Rule rule;
        rule.code = code;
        rule.write_code = write_code;
        rule.at = call == 0 ? 0 : counts_[function] + call;
        rules_[function] = rule;
    }

    void set_delay(const char *function, unsigned milliseconds) { delays_[function] = milliseconds; }

    // Counts the call and tells whether it fails; `delay` receives the sleep it asks for.
    Failure begin(const char *function, unsigned *delay) {
        const unsigned long long number = ++counts_[function];
        auto found_delay = delays_.find(function);
        *delay = found_delay == delays_.end() ? 0 : found_delay->second;
        Failure failure;
        auto found = rules_.find(function);
        if (found != rules_.end() && (found->second.at == 0 || found->second.at == number)) {
            failure.fails = true;
            failure.write_code = found->second.write_code;
            failure.code = found->second.code;
        }
        return failure;
    }

    void record(std::string line) { log_.push_back(std::move(line)); }

    unsigned count(const char *function) const {
        auto found = counts_.find(function);
        return found == counts_.end() ? 0 : static_cast<unsigned>(found->second);
    }
    std::size_t log_size() const { return log_.size(); }
    // std::deque keeps its elements in place as it grows, so the text stays valid.
    const char *log_line(std::size_t index) const { return index < log_.size() ? log_[index].c_str() : nullptr; }
    void clear_log() { log_.clear(); }
    // Without logging, calls are counted but leave no line, and their arguments are not
    // described: benchmarks keep the stand-in's cost of a call from growing with its data.
    void set_logging(bool on) { logging_ = on; }
    bool logging() const { return logging_; }

private:
    struct Rule {
        std::int32_t code = 0;
        bool write_code = true;
        unsigned long long at = 0;  // 0: every call
    };
    std::map<std::string, unsigned long long> counts_;
    std::map<std::string, Rule> rules_;
    std::map<std::string, unsigned> delays_;
    std::deque<std::string> log_;
    bool logging_ = true;
};

inline void sleep_for(unsigned milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Counts the call, sleeps for its delay outside the lock and tells whether it fails; the caller
// then takes the lock. `State` holds the stand-in's `mutex` and `recorder`.
template <typename State>
Recorder::Failure begin_call(State &state, const char *name) {
    unsigned delay = 0;
    Recorder::Failure failure;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        failure = state.recorder.begin(name, &delay);
    }
    sleep_for(delay);
    return failure;
}

// Bytes as a C string literal: quotes, backslash escapes, \xNN for the unprintable.
inline std::string quote(const char *bytes, std::size_t length) {
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '"' || byte == '\\') {
            text += '\\';
            text += static_cast<char>(byte);
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text + "\"";
}

inline std::string quote(const char *text) {
    if (text == nullptr) return "null";
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return quote(text, length);
}

}  // namespace stub
