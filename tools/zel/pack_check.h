// zel pack --check: every source compiled before the database is written, so that a program that
// does not compile is found at pack time rather than on a user's machine.
#pragma once

#include <vector>

#include "entries.h"
#include "writer.h"

namespace zel::tool {

// Compiles each source program (binaries are made for other devices and are left alone) on the
// first OpenCL device of any platform, with the options a device cache build would use; on the
// maker's platform those are the library's own, elsewhere none, since other compilers refuse the
// maker's options. `entries` are the programs' command-line entries, in the same order. False
// after every source that does not compile was reported on stderr.
bool check_sources(const std::vector<EntryArgument> &entries, const std::vector<writer::Program> &programs);

}  // namespace zel::tool
