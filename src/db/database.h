// The database road behind the exports: open, retrieve a program, close.
#pragma once

#include "zelsdk.h"

namespace zel {

zelsdk_handle *open_database(const char *name, cl_context context, zelsdk_params *params);
cl_program get_program(zelsdk_handle *handle, const char *name, zelsdk_params *params);
int close_database(zelsdk_handle *handle);

}  // namespace zel
