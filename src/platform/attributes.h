// Compiler attributes that every module may use; the lowest layer, so that none needs another
// module for them.
#pragma once

// Lets the compiler check a printf-like function's arguments against its format.
#if defined(__GNUC__)
#define ZEL_PRINTF_FORMAT(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define ZEL_PRINTF_FORMAT(format_index, first_argument)
#endif
