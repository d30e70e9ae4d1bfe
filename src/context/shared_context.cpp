// The process-wide shared context.
#include "context/shared_context.h"

namespace zel {

cl_context get_shared_context(zelsdk_params *) { return nullptr; }
int set_shared_context(cl_context, const zelsdk_params *) { return -1; }

}  // namespace zel
