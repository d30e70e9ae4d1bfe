// Helpers of the database tests: environment, time zone, files and modification times.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <sys/utime.h>
#else
#include <utime.h>
#endif

namespace zel::test {

// Sets a variable of the process environment; null removes it.
inline void set_variable(const char *name, const char *value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
#endif
}

// Date texts depend on the local time zone; the tests read them in UTC.
inline void use_utc() {
#if defined(_WIN32)
    _putenv("TZ=UTC0");
    _tzset();
#else
    setenv("TZ", "UTC0", 1);
    tzset();
#endif
}

inline bool set_modification_time(const std::filesystem::path &path, std::int64_t seconds) {
#if defined(_WIN32)
    __utimbuf64 times{seconds, seconds};
    return _utime64(path.string().c_str(), &times) == 0;
#else
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    return utime(path.string().c_str(), &times) == 0;
#endif
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zel::test
