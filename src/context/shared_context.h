// The process-wide shared context behind the exports.
#pragma once

#include "zelsdk.h"

namespace zel {

cl_context get_shared_context(zelsdk_params *params);
int set_shared_context(cl_context context, const zelsdk_params *params);

// The two halves of set_shared_context for a non-null context, apart so that a test can hold
// the state at "creating" between them. claim_shared_state moves the state from empty to
// creating and reports whether it did; only after it returned true may install_shared_context
// publish the context and a copy of params (options and message cleared; all zero without
// params) and make the state ready.
bool claim_shared_state();
void install_shared_context(cl_context context, const zelsdk_params *params);

}  // namespace zel
