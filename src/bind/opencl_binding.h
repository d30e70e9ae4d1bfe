// The OpenCL binding: the runtime loaded by file name on first use, one forwarder per entry point.
//
// The forwarders carry the standard OpenCL names and signatures, so the rest of the library
// calls the plain OpenCL API (declared by <CL/cl.h>). They are hidden inside the library.
#pragma once

#include <CL/cl.h>

namespace zel {

// Loads "OpenCL.dll" and fills the entry table; CL_INVALID_PLATFORM when it cannot be loaded.
cl_int load_opencl_library();

}  // namespace zel
