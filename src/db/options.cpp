// Reading zelsdk_open's options string: flags by substring, values up to their closing "$".
#include "db/options.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "db/build_jobs.h"

namespace zel {
namespace {

constexpr char kCheckToken[] = "$CHECK$";
constexpr char kResyncToken[] = "$RESYNC$";
constexpr char kGetInfoToken[] = "$GETINFO$";
constexpr char kWaitToken[] = "$WAIT$";
constexpr char kFreshToken[] = "$FRESH$";
constexpr char kReuseToken[] = "$REUSE$";
constexpr char kDeviceToken[] = "$DEVICE=";
// Neither contains the other, so each is found only where it is written.
constexpr char kDirectoryToken[] = "$DIR=";
constexpr char kInstallDirectoryToken[] = "$INSTALLDIR=";
constexpr char kJobsToken[] = "$JOBS=";
constexpr char kValueEnd = '$';

// The value after the token's first occurrence, usable only when a "$" ends it.
OptionValue read_value(const char *options, const char *token) {
    const char *value = std::strstr(options, token);
    if (value == nullptr) return {};
    value += std::strlen(token);
    const char *end = std::strchr(value, kValueEnd);
    if (end == nullptr) return {};
    return {value, static_cast<std::size_t>(end - value)};
}

// "$JOBS=" with decimal digits and the closing "$": that many compiles at once (0: the hardware
// threads), held to what build_jobs_for allows. Without the token, or with any other value, one
// after another. `adapt` tells a value of 0, which lets the build find how many pay.
unsigned read_jobs(const char *options, bool *adapt) {
    const char *value = std::strstr(options, kJobsToken);
    if (value == nullptr) return 1;
    value += sizeof kJobsToken - 1;
    std::uint64_t number = 0;
    const char *end = value;
    for (; *end >= '0' && *end <= '9'; ++end) {
        number = std::min<std::uint64_t>(number * 10 + static_cast<unsigned>(*end - '0'), kMaxBuildJobs);
    }
    if (end == value || *end != kValueEnd) return 1;
    *adapt = number == 0;
    return build_jobs_for(number);
}

}  // namespace

Options read_options(const char *options, char *device_name) {
    Options result{};
    result.jobs = 1;
    if (options == nullptr) return result;
    result.check = std::strstr(options, kCheckToken) != nullptr;
    result.resync = std::strstr(options, kResyncToken) != nullptr;
    result.getinfo = std::strstr(options, kGetInfoToken) != nullptr;
    result.wait = std::strstr(options, kWaitToken) != nullptr;
    result.fresh = std::strstr(options, kFreshToken) != nullptr;
    result.reuse = std::strstr(options, kReuseToken) != nullptr;
    result.jobs = read_jobs(options, &result.adapt_jobs);
    if (const char *device = std::strstr(options, kDeviceToken)) {
        device += sizeof kDeviceToken - 1;
        std::size_t length = 0;
        while (length < kDeviceNameRoom && device[length] != '\0' && device[length] != kValueEnd) ++length;
        std::memcpy(device_name, device, length);
    }
    result.directory = read_value(options, kDirectoryToken);
    result.install_directory = read_value(options, kInstallDirectoryToken);
    return result;
}

}  // namespace zel
