// The process-wide shared context behind the exports.
#pragma once

#include "zelsdk.h"

namespace zel {

cl_context get_shared_context(zelsdk_params *params);
int set_shared_context(cl_context context, const zelsdk_params *params);

}  // namespace zel
