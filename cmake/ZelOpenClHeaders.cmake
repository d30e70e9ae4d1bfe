# The Khronos OpenCL headers, for types and signatures only: nothing links an OpenCL library.
if(CMAKE_CROSSCOMPILING)
    # The host's headers are plain headers and serve the cross build too. Only their CL directory
    # is made visible (through a link in the build tree), never the rest of the host's includes.
    find_path(ZELSDK_OPENCL_HOST_INCLUDE_DIR CL/cl.h REQUIRED NO_CMAKE_FIND_ROOT_PATH
        DOC "Host directory holding CL/cl.h (Debian: opencl-headers)")
    set(ZELSDK_OPENCL_INCLUDE_DIR "${CMAKE_BINARY_DIR}/khronos-include")
    file(MAKE_DIRECTORY "${ZELSDK_OPENCL_INCLUDE_DIR}")
    file(CREATE_LINK "${ZELSDK_OPENCL_HOST_INCLUDE_DIR}/CL" "${ZELSDK_OPENCL_INCLUDE_DIR}/CL" SYMBOLIC)
else()
    find_path(ZELSDK_OPENCL_INCLUDE_DIR CL/cl.h REQUIRED
        DOC "Directory holding CL/cl.h (Debian: opencl-headers)")
endif()

add_library(zel_opencl_headers INTERFACE)
add_library(zel::opencl_headers ALIAS zel_opencl_headers)
target_include_directories(zel_opencl_headers SYSTEM INTERFACE "${ZELSDK_OPENCL_INCLUDE_DIR}")
target_compile_definitions(zel_opencl_headers INTERFACE
    CL_TARGET_OPENCL_VERSION=110
    CL_USE_DEPRECATED_OPENCL_1_0_APIS
    CL_USE_DEPRECATED_OPENCL_1_1_APIS)
