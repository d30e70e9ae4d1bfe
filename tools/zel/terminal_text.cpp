// Escaping the control bytes of a text shown on a terminal.
#include "terminal_text.h"

#include <cstdio>

namespace zel::tool {

namespace {

void append_octal(std::string &out, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\%03o", byte);
    out += escape;
}

}  // namespace

std::string terminal_text(const std::string &text) {
    static constexpr char kLetters[] = "abtnvfr";  // for the bytes 7 to 13
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
        if (byte >= 7 && byte <= 13) {
            shown += '\\';
            shown += kLetters[byte - 7];
        } else if (byte < 0x20 || byte == 0x7F) {
            append_octal(shown, byte);
        } else if (c1) {
            append_octal(shown, byte);
            append_octal(shown, static_cast<unsigned char>(text[++i]));
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace zel::tool
