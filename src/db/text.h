// Small text helpers of the database road: messages into the caller's buffer, bounded fields.
#pragma once

#include <cstddef>

#include "platform/attributes.h"

namespace zel {

// sprintf into the caller's message buffer from its start; nothing when `message` is null.
void write_message(char *message, const char *format, ...) ZEL_PRINTF_FORMAT(2, 3);

// Length of the text in a field of `width` bytes: up to its first zero byte, at most `width`.
std::size_t field_length(const char *field, std::size_t width);

// Copies the text of a `width`-byte field, which need not hold a terminator, into `out` as a
// terminated string; `out` holds at least width + 1 bytes.
void copy_field(char *out, const char *field, std::size_t width);

}  // namespace zel
