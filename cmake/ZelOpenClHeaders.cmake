# The Khronos OpenCL headers, for types and signatures only: nothing links an OpenCL library.
find_path(ZELSDK_OPENCL_INCLUDE_DIR CL/cl.h REQUIRED
    DOC "Directory holding CL/cl.h (Debian: opencl-headers)")

add_library(zel_opencl_headers INTERFACE)
add_library(zel::opencl_headers ALIAS zel_opencl_headers)
target_include_directories(zel_opencl_headers SYSTEM INTERFACE "${ZELSDK_OPENCL_INCLUDE_DIR}")
target_compile_definitions(zel_opencl_headers INTERFACE
    CL_TARGET_OPENCL_VERSION=110
    CL_USE_DEPRECATED_OPENCL_1_0_APIS
    CL_USE_DEPRECATED_OPENCL_1_1_APIS)
