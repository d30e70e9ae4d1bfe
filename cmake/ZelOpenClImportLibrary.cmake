# Windows: import libraries for OpenCL.dll, for an application's own OpenCL calls (mingw-w64 has
# none, and the library itself loads OpenCL.dll at run time and links nothing). Made as the
# DLL's own are, from a .def of the OpenCL 1.2 API (the version the maker's devices run):
# libOpenCL.dll.a for mingw-w64, OpenCL.lib for toolchains with MSVC's conventions. The target
# zelsdk::OpenCL links mingw's inside this build; the installed package defines its own
# zelsdk::OpenCL over both (zelsdkConfig.cmake.in).
if(NOT MINGW)
    return()
endif()

include(ZelOpenClApi)
zel_opencl_api_entries(zel_opencl_entries)
set(zel_opencl_def "; OpenCL.dll: the OpenCL 1.2 API. Written by CMake from opencl_api.h.\nLIBRARY OpenCL.dll\nEXPORTS\n")
foreach(entry IN LISTS zel_opencl_entries)
    if(entry MATCHES "^OPENCL_1\\.[012]:(.*)$")
        string(APPEND zel_opencl_def "    ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
set(ZELSDK_OPENCL_IMPORT_DIR "${PROJECT_BINARY_DIR}/opencl-import")
file(CONFIGURE OUTPUT "${ZELSDK_OPENCL_IMPORT_DIR}/OpenCL.def" CONTENT "${zel_opencl_def}" @ONLY)

find_program(ZELSDK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
    DOC "llvm-dlltool, for the MSVC import library (Debian: llvm-14)")
find_program(ZELSDK_MINGW_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool dlltool
    REQUIRED DOC "mingw-w64's dlltool, for the mingw import library")
add_custom_command(OUTPUT "${ZELSDK_OPENCL_IMPORT_DIR}/libOpenCL.dll.a" "${ZELSDK_OPENCL_IMPORT_DIR}/OpenCL.lib"
    COMMAND "${ZELSDK_MINGW_DLLTOOL}" -d OpenCL.def -D OpenCL.dll -l libOpenCL.dll.a
    COMMAND "${ZELSDK_LLVM_DLLTOOL}" -m i386:x86-64 -d OpenCL.def -D OpenCL.dll -l OpenCL.lib
    DEPENDS "${ZELSDK_OPENCL_IMPORT_DIR}/OpenCL.def"
    WORKING_DIRECTORY "${ZELSDK_OPENCL_IMPORT_DIR}"
    COMMENT "Writing the import libraries for OpenCL.dll"
    VERBATIM)
add_custom_target(zel_opencl_import_libraries ALL
    DEPENDS "${ZELSDK_OPENCL_IMPORT_DIR}/libOpenCL.dll.a" "${ZELSDK_OPENCL_IMPORT_DIR}/OpenCL.lib")

add_library(zel_opencl INTERFACE)
add_library(zelsdk::OpenCL ALIAS zel_opencl)
target_link_libraries(zel_opencl INTERFACE "${ZELSDK_OPENCL_IMPORT_DIR}/libOpenCL.dll.a")
add_dependencies(zel_opencl zel_opencl_import_libraries)
