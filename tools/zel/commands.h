// The zel commands; each takes the arguments after its name and returns the exit code.
#pragma once

#include "cli.h"

namespace zel::tool {

int run_pack(arguments &args);
int run_list(arguments &args);
int run_info(arguments &args);
int run_verify(arguments &args);
int run_build(arguments &args);
int run_status(arguments &args);
int run_clean(arguments &args);

// The whole command line: picks the command from argv[1]; returns the exit code.
int run_zel(int argc, char **argv);

}  // namespace zel::tool
