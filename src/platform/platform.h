// The operating system as the library sees it: one small interface, one implementation per OS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::platform {

// Windows file names of the two runtime libraries; each OS maps them to its own file names.
inline constexpr const char kOpenClLibrary[] = "OpenCL.dll";
inline constexpr const char kVideoLibrary[] = "Luvra64.dll";

// Size of the buffer an environment value is read into; longer values count as unset.
inline constexpr std::uint32_t kEnvironmentBufferSize = 8192;

// Loads a library by its Windows file name; null when it cannot be loaded. Never unloaded.
void *load_library(const char *windows_file_name);
// Address of an exported name in a loaded library, or null.
void *find_symbol(void *library, const char *name);

// Copies the variable's value into buffer (NUL-terminated) and returns its length; returns 0
// when the variable is unset or empty, or when the value and its terminator do not fit.
std::uint32_t read_environment(const char *name, char *buffer, std::uint32_t size);

bool directory_exists(const char *path);
// Creates a directory with the default access rights; failures are the caller's to notice later.
void create_directory(const char *path);
// Creates the machine-wide cache directory: every local user may create and rewrite files in it,
// guests and anonymous logons get nothing.
void create_shared_cache_directory(const char *path);

// Modification time of a file in seconds since 1970; false when it cannot be read.
bool modification_time(const char *path, std::int64_t *seconds);
std::int64_t current_time();
// Writes the date text of a time in local time, as the Windows C runtime's _ctime64_s makes it
// ("Wed Jan 02 02:03:55 1980\n"), into buffer; writes an empty text when the time lies outside
// 1970 to 3000 or the text does not fit.
void format_date(std::int64_t seconds, char *buffer, std::size_t size);

// Deletes a file; false when it could not be deleted.
bool delete_file(const char *path);

}  // namespace zel::platform
