// Tests of the version, build and install report.
#include "db/report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "environment.h"

namespace {

TEST(InfoReport, ShowsVersionDatesTextsClockAndMemory) {
    zel::test::use_utc();
    zel::zelsdk_header header{};
    header.version = 0x01020304;
    zel::zelsdk_info_block info{};
    info.build_time = 1000000000;
    std::strcpy(info.build_text1, "tool 2.1");
    std::strcpy(info.build_text2, "nightly");
    info.install_time = 1700000000;
    std::strcpy(info.driver_version, "3.0.1");
    std::strcpy(info.device_version, "OpenCL 1.1 ZYVRA");
    std::strcpy(info.install_device, "Ondrel");
    info.max_clock_mhz = 1500;
    info.global_mem_low = 0x80000000u;  // low word of 6 GiB
    char report[zel::kInfoReportSize];
    zel::format_info_report(header, info, report);
    EXPECT_STREQ(report,
                 "  VERSION : 1.2.3.4\n"
                 "  BUILD   : [Sun Sep 09 01:46:40 2001] [tool 2.1] [nightly]\n"
                 "  INSTALL : [Tue Nov 14 22:13:20 2023] [3.0.1] [OpenCL 1.1 ZYVRA] [Ondrel 1500MHz 2048MB]\n");
}

TEST(InfoReport, FieldsThatFillTheirWidthAreShownWithinIt) {
    zel::test::use_utc();
    zel::zelsdk_header header{};
    header.version = 0xFFFFFFFFu;
    zel::zelsdk_info_block info;
    std::memset(&info, 'z', sizeof info);  // no zero byte anywhere, the zeroed area included
    std::memset(info.build_text1, 'a', sizeof info.build_text1);
    std::memset(info.build_text2, 'b', sizeof info.build_text2);
    std::memset(info.driver_version, 'c', sizeof info.driver_version);
    std::memset(info.device_version, 'd', sizeof info.device_version);
    std::memset(info.install_device, 'e', sizeof info.install_device);
    info.build_time = 86400;
    info.install_time = 86400 * 2;
    info.max_clock_mhz = 0xFFFFFFFFu;
    info.global_mem_low = 0xFFFFFFFFu;
    char report[zel::kInfoReportSize];
    zel::format_info_report(header, info, report);
    const std::string expected = "  VERSION : 255.255.255.255\n  BUILD   : [Fri Jan 02 00:00:00 1970] [" +
                                 std::string(24, 'a') + "] [" + std::string(48, 'b') +
                                 "]\n  INSTALL : [Sat Jan 03 00:00:00 1970] [" + std::string(24, 'c') + "] [" +
                                 std::string(48, 'd') + "] [" + std::string(16, 'e') + " -1MHz 4095MB]\n";
    EXPECT_EQ(report, expected);
}

}  // namespace
