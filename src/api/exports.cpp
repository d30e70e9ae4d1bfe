// The five exported functions: the library's whole C interface.
#include "zelsdk.h"

#include "context/shared_context.h"
#include "db/database.h"

extern "C" {

ZELSDK_API zelsdk_handle *zelsdk_open(const char *name, cl_context context, zelsdk_params *params) {
    return zel::open_database(name, context, params);
}

ZELSDK_API cl_program zelsdk_get_program(zelsdk_handle *handle, const char *name, zelsdk_params *params) {
    return zel::get_program(handle, name, params);
}

ZELSDK_API int zelsdk_close(zelsdk_handle *handle) { return zel::close_database(handle); }

ZELSDK_API cl_context zelsdk_get_shared_context(zelsdk_params *params) { return zel::get_shared_context(params); }

ZELSDK_API int zelsdk_set_shared_context(cl_context context, const zelsdk_params *params) {
    return zel::set_shared_context(context, params);
}

}  // extern "C"
