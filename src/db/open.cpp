// Opening a database.
#include "db/database.h"

namespace zel {

zelsdk_handle *open_database(const char *, cl_context, zelsdk_params *) { return nullptr; }
cl_program get_program(zelsdk_handle *, const char *, zelsdk_params *params) {
    if (params != nullptr) params->status = -10000;
    return nullptr;
}
int close_database(zelsdk_handle *) { return 0; }

}  // namespace zel
