// The stand-ins' call logs as the tests read them. Inline, so that each reader is compiled into
// the program that calls it, which links the stand-in whose log it reads: a reader inside the
// library would come after that stand-in on the link line, where the Windows linker no longer
// finds the stand-in's controls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "log_text.h"
#include "stub_control.h"

namespace stub {

// The lines of the OpenCL stand-in's log.
inline std::vector<std::string> cl_log() {
    std::vector<std::string> lines;
    for (std::size_t i = 0, n = stub_cl_log_size(); i < n; ++i) lines.emplace_back(stub_cl_log_line(i));
    return lines;
}

// The lines of the video stand-in's log.
inline std::vector<std::string> lv_log() {
    std::vector<std::string> lines;
    for (std::size_t i = 0, n = stub_lv_log_size(); i < n; ++i) lines.emplace_back(stub_lv_log_line(i));
    return lines;
}

}  // namespace stub
