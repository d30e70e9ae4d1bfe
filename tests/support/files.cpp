// Files of the tests: whole-file reads and writes, modification times, the program's own place.
#include "files.h"

#include <fstream>
#include <iterator>
#include <random>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <sys/utime.h>
#include <windows.h>
#else
#include <utime.h>
#endif

namespace zel::test {

std::vector<std::uint8_t> read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
    write_file(path, bytes.data(), bytes.size());
}

void write_file(const std::filesystem::path &path, const std::uint8_t *bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes), static_cast<std::streamsize>(size));
}

bool set_modification_time(const std::filesystem::path &path, std::int64_t seconds) {
#if defined(_WIN32)
    __utimbuf64 times{seconds, seconds};
    return _utime64(path.string().c_str(), &times) == 0;
#else
    utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
    return utime(path.string().c_str(), &times) == 0;
#endif
}

std::filesystem::path unique_temp_path(const std::string &prefix) {
    std::random_device random;
    return std::filesystem::temp_directory_path() /
           (prefix + std::to_string(random()) + "_" + std::to_string(random()));
}

std::filesystem::path own_directory() {
#if defined(_WIN32)
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return std::filesystem::path(path).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

}  // namespace zel::test
