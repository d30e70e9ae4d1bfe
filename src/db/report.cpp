// Formatting of the version, build and install report.
#include "db/report.h"

#include <cstdio>
#include <cstring>

#include "db/messages.h"
#include "db/text.h"
#include "platform/platform.h"

namespace zel {
namespace {

constexpr std::size_t kDateBufferSize = 128;

// The C runtime's date text of a time without its line end.
void date_text(std::int64_t seconds, char *out) {
    platform::format_date(seconds, out, kDateBufferSize);
    if (char *line_end = std::strchr(out, '\n')) *line_end = '\0';
}

int version_part(std::uint32_t version, int shift) { return static_cast<int>((version >> shift) & 0xFFu); }

}  // namespace

void format_info_report(const zelsdk_header &header, const zelsdk_info_block &info, char *out) {
    char build_date[kDateBufferSize];
    char install_date[kDateBufferSize];
    date_text(info.build_time, build_date);
    date_text(info.install_time, install_date);

    char build_text1[sizeof info.build_text1 + 1];
    char build_text2[sizeof info.build_text2 + 1];
    char driver_version[sizeof info.driver_version + 1];
    char device_version[sizeof info.device_version + 1];
    char install_device[sizeof info.install_device + 1];
    copy_field(build_text1, info.build_text1, sizeof info.build_text1);
    copy_field(build_text2, info.build_text2, sizeof info.build_text2);
    copy_field(driver_version, info.driver_version, sizeof info.driver_version);
    copy_field(device_version, info.device_version, sizeof info.device_version);
    copy_field(install_device, info.install_device, sizeof info.install_device);

    std::sprintf(out, msg::kInfoReport, version_part(header.version, 24), version_part(header.version, 16),
                 version_part(header.version, 8), version_part(header.version, 0), build_date, build_text1, build_text2,
                 install_date, driver_version, device_version, install_device, static_cast<int>(info.max_clock_mhz),
                 static_cast<int>(info.global_mem_low >> 20));
}

}  // namespace zel
