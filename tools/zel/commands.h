// The zel commands; each takes the arguments after its name and returns the exit code.
#pragma once

#include "cli.h"

namespace zel::tool {

int run_pack(Arguments &args);
int run_list(Arguments &args);
int run_info(Arguments &args);
int run_verify(Arguments &args);
int run_build(Arguments &args);
int run_status(Arguments &args);
int run_clean(Arguments &args);

// The whole command line: picks the command from argv[1]; returns the exit code.
int run_zel(int argc, char **argv);

}  // namespace zel::tool
