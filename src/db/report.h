// The three-line report of a database's version, build and install information.
#pragma once

#include "db/format.h"

namespace zel {

// Longest report that format_info_report writes, its terminating zero included.
inline constexpr std::size_t kInfoReportSize = 400;

// Writes the report of `header`'s version word and `info`'s build and install fields into `out`
// (room for kInfoReportSize bytes). Each text field is shown up to its first zero byte and never
// beyond its width, so a field that fills its width is still read within the block.
void format_info_report(const zelsdk_header &header, const zelsdk_info_block &info, char *out);

}  // namespace zel
