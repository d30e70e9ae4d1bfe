// Message writing and bounded field texts.
#include "db/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zel {

void write_message(char *message, const char *format, ...) {
    if (message == nullptr) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsprintf(message, format, arguments);
    va_end(arguments);
}

std::size_t field_length(const char *field, std::size_t width) {
    std::size_t length = 0;
    while (length < width && field[length] != '\0') ++length;
    return length;
}

void copy_field(char *out, const char *field, std::size_t width) {
    const std::size_t length = field_length(field, width);
    std::memcpy(out, field, length);
    out[length] = '\0';
}

}  // namespace zel
