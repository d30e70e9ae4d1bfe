// How the stand-ins' call logs show values, and how the tests pick lines out of them.
#include "log_text.h"

#include <cstdint>
#include <cstdio>

namespace stub {

std::string hex(const void *pointer) {
    if (pointer == nullptr) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
    return text;
}

std::vector<std::string> calls_of(const std::vector<std::string> &log, const std::string &function) {
    std::vector<std::string> lines;
    for (const std::string &line : log) {
        if (line.compare(0, function.size() + 1, function + "(") == 0) lines.push_back(line);
    }
    return lines;
}

}  // namespace stub
