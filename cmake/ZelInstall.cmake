# Installation: the library, its headers (C, the status texts, C++), the zel tool (in a native Unix
# build with its manual page and bash completion), the guides, a CMake package
# (find_package(zelsdk) gives zelsdk::zelsdk64) and a pkg-config file (zelsdk.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZELSDK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/zelsdk"
    CACHE STRING "Directory of the CMake package, below the prefix")

install(TARGETS zelsdk64 EXPORT zelsdkTargets
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
# A mingw build is the Windows SDK: the MSVC import library beside mingw's, and its README.
if(TARGET zelsdk64_msvc_import_library)
    install(FILES "$<TARGET_LINKER_FILE_DIR:zelsdk64>/zelsdk64.lib" DESTINATION "${CMAKE_INSTALL_LIBDIR}")
    # And for the application's own OpenCL calls, the import libraries for OpenCL.dll
    # (cmake/ZelOpenClImportLibrary.cmake), which the package offers as zelsdk::OpenCL.
    install(FILES "${ZELSDK_OPENCL_IMPORT_DIR}/OpenCL.lib" "${ZELSDK_OPENCL_IMPORT_DIR}/libOpenCL.dll.a"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}")
    install(FILES "${PROJECT_SOURCE_DIR}/docs/windows-sdk-readme.txt" DESTINATION . RENAME README.txt)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/include/zelsdk.h" "${PROJECT_SOURCE_DIR}/include/zelsdk_status.h"
    "${PROJECT_SOURCE_DIR}/include/zelsdk.hpp" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# The tool carries the library's objects (tools/zel/CMakeLists.txt): it needs no run path.
install(TARGETS zel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(TARGET zel_docs)
    install(FILES "${PROJECT_BINARY_DIR}/tools/zel/zel.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    # man-db looks for pages beside each bin directory on PATH: say where this one went.
    install(CODE "message(STATUS \"zel(1): man finds it with \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} on PATH, \
or with MANPATH=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}: (the colon keeps the system's pages)\")")
    install(FILES "${PROJECT_BINARY_DIR}/tools/zel/zel.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME zel)
endif()
file(GLOB zelsdk_guides "${PROJECT_SOURCE_DIR}/docs/*.md")
install(FILES ${zelsdk_guides} DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The library carries xxHash (the keys of "$REUSE$"): its BSD 2-Clause licence goes with it.
install(FILES "${PROJECT_SOURCE_DIR}/third_party/xxhash/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
    RENAME LICENSE.xxhash)

install(EXPORT zelsdkTargets NAMESPACE zelsdk:: DESTINATION "${ZELSDK_INSTALL_CMAKEDIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/zelsdkConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/zelsdkConfig.cmake"
    INSTALL_DESTINATION "${ZELSDK_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/zelsdkConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/zelsdkConfig.cmake" "${PROJECT_BINARY_DIR}/zelsdkConfigVersion.cmake"
    DESTINATION "${ZELSDK_INSTALL_CMAKEDIR}")

# zelsdk.pc names its prefix relative to its own directory, so the installed tree can move.
file(RELATIVE_PATH ZELSDK_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" ZELSDK_PC_TO_PREFIX "${ZELSDK_PC_TO_PREFIX}")
# On Linux the Khronos headers come with their own .pc file (Debian: opencl-c-headers); a mingw
# pkg-config path has none, so the Windows zelsdk.pc requires nothing and the application names
# the headers' directory itself.
if(WIN32)
    set(ZELSDK_PC_REQUIRES "")
else()
    set(ZELSDK_PC_REQUIRES "OpenCL-Headers")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/zelsdk.pc.in" "${PROJECT_BINARY_DIR}/zelsdk.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/zelsdk.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
