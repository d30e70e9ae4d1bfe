# Installation: the library, its headers (C, the status texts, C++), the zel tool (in a native Unix
# build with its manual page and bash completion), the guides, a CMake package
# (find_package(zelsdk) gives zelsdk::zelsdk64) and a pkg-config file (zelsdk.pc). Each file
# belongs to a component, one Debian package each (cmake/ZelPackage.cmake): runtime (the
# library), development (what building against it needs), tools (zel) and, on its own,
# maker-platform (tools/maker-platform).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(ZELSDK_DEBIAN_PACKAGE "Install as the Debian packages want it: copyright and changelog in each \
package's own documentation directory, the manual page compressed (the deb preset)" OFF)

set(ZELSDK_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/zelsdk"
    CACHE STRING "Directory of the CMake package, below the prefix")

install(TARGETS zelsdk64 EXPORT zelsdkTargets
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
# A mingw build is the Windows SDK: the MSVC import library beside mingw's, and its README.
if(TARGET zelsdk64_msvc_import_library)
    install(FILES "$<TARGET_LINKER_FILE_DIR:zelsdk64>/zelsdk64.lib" DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        COMPONENT development)
    # And for the application's own OpenCL calls, the import libraries for OpenCL.dll
    # (cmake/ZelOpenClImportLibrary.cmake), which the package offers as zelsdk::OpenCL.
    install(FILES "${ZELSDK_OPENCL_IMPORT_DIR}/OpenCL.lib" "${ZELSDK_OPENCL_IMPORT_DIR}/libOpenCL.dll.a"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
    install(FILES "${PROJECT_SOURCE_DIR}/docs/windows-sdk-readme.txt" DESTINATION . RENAME README.txt
        COMPONENT development)
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt COMPONENT runtime)
    # The library carries xxHash (the keys of "$REUSE$"): its BSD 2-Clause licence goes with it.
    install(FILES "${PROJECT_SOURCE_DIR}/third_party/xxhash/LICENSE" DESTINATION . RENAME LICENSE.xxhash.txt
        COMPONENT runtime)
elseif(NOT ZELSDK_DEBIAN_PACKAGE)
    # A Debian package says it in its copyright file instead.
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT runtime)
    install(FILES "${PROJECT_SOURCE_DIR}/third_party/xxhash/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        RENAME LICENSE.xxhash COMPONENT runtime)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/include/zelsdk.h" "${PROJECT_SOURCE_DIR}/include/zelsdk_status.h"
    "${PROJECT_SOURCE_DIR}/include/zelsdk.hpp" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT development)
# The tool carries the library's objects (tools/zel/CMakeLists.txt): it needs no run path.
install(TARGETS zel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT tools)
if(TARGET zel_docs AND ZELSDK_DEBIAN_PACKAGE)
    # Debian's manual pages are compressed, without a name or time stamp in the gzip header.
    add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/debian/zel.1.gz"
        COMMAND sh -c "gzip -9n <\"$1\" >\"$2\"" sh "${PROJECT_BINARY_DIR}/tools/zel/zel.1"
            "${PROJECT_BINARY_DIR}/debian/zel.1.gz"
        DEPENDS zel_docs "${PROJECT_BINARY_DIR}/tools/zel/zel.1"
        VERBATIM)
    add_custom_target(zel_debian_manual ALL DEPENDS "${PROJECT_BINARY_DIR}/debian/zel.1.gz")
    install(FILES "${PROJECT_BINARY_DIR}/debian/zel.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tools)
elseif(TARGET zel_docs)
    install(FILES "${PROJECT_BINARY_DIR}/tools/zel/zel.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT tools)
endif()
if(TARGET zel_docs)
    # man-db looks for pages beside each bin directory on PATH: say where this one went.
    install(CODE "message(STATUS \"zel(1): man finds it with \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} on PATH, \
or with MANPATH=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}: (the colon keeps the system's pages)\")"
        COMPONENT tools)
    install(FILES "${PROJECT_BINARY_DIR}/tools/zel/zel.bash"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME zel COMPONENT tools)
endif()
file(GLOB zelsdk_guides "${PROJECT_SOURCE_DIR}/docs/*.md")
install(FILES ${zelsdk_guides} DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT development)

install(EXPORT zelsdkTargets NAMESPACE zelsdk:: DESTINATION "${ZELSDK_INSTALL_CMAKEDIR}" COMPONENT development)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/zelsdkConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/zelsdkConfig.cmake"
    INSTALL_DESTINATION "${ZELSDK_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/zelsdkConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/zelsdkConfig.cmake" "${PROJECT_BINARY_DIR}/zelsdkConfigVersion.cmake"
    DESTINATION "${ZELSDK_INSTALL_CMAKEDIR}" COMPONENT development)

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
install(FILES "${PROJECT_BINARY_DIR}/zelsdk.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT development)
