// How the stand-ins' call logs show values, and how the tests pick lines out of them: shared by
// the stand-ins, which write the logs, and the tests, which read them.
#pragma once

#include <string>
#include <vector>

namespace stub {

// An address as the logs show addresses that are not stand-in objects: "0x..." or "null".
std::string hex(const void *pointer);

// The lines of a log that begin with "<function>(".
std::vector<std::string> calls_of(const std::vector<std::string> &log, const std::string &function);

}  // namespace stub
