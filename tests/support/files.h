// Files of the tests: whole-file reads and writes, modification times, the program's own place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// The file's bytes; none when it cannot be read.
std::vector<std::uint8_t> read_file(const std::filesystem::path &path);

// Replaces the file's contents with these bytes, creating it when missing.
void write_file(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes);
void write_file(const std::filesystem::path &path, const std::uint8_t *bytes, std::size_t size);

// Sets the file's access and modification times to `seconds` since 1970.
bool set_modification_time(const std::filesystem::path &path, std::int64_t seconds);

// A path below the system's temporary directory that no other test takes: `prefix` and two
// random numbers. Nothing is created there.
std::filesystem::path unique_temp_path(const std::string &prefix);

// The directory of the running program, where the tests' helper programs are put beside it.
std::filesystem::path own_directory();

}  // namespace zel::test
