# Release packages through CPack, from what the install rules install (scripts/package builds
# them into dist/, each with a SHA-256 sum file beside it):
#   Windows (mingw)  zelsdk-<version>-windows-x64.zip, the SDK
#   Linux            zelsdk_<version>_amd64.deb, and the maker platform alone in
#                    zelsdk-maker-platform_<version>_amd64.deb (install prefix /usr)
set(CPACK_PACKAGE_NAME zelsdk)
set(CPACK_PACKAGE_VENDOR "zelsdk developers")
set(CPACK_PACKAGE_CONTACT "zelsdk developers <zelsdk@invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "zelsdk-${PROJECT_VERSION}-windows-x64")
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL Unspecified)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The library, the headers, zel, the CMake package and zelsdk.pc. The library and zel load
    # libOpenCL.so.1 at run time, so dpkg-shlibdeps cannot see that they need the ICD loader;
    # building against the headers needs the Khronos ones.
    set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME zelsdk)
    set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "ocl-icd-libopencl1 | libopencl1")
    set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS opencl-c-headers)
    # CPack puts the project's description before each package's as its first line.
    set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "The zelsdk64 library (libzelsdk64.so), its C and C++ headers, the zel tool
with its manual page and bash completion, a CMake package and a pkg-config file.")
    if(TARGET zel_maker_platform)
        # It opens PoCL's library by the absolute path found at configure time.
        list(APPEND CPACK_COMPONENTS_ALL maker-platform)
        set(CPACK_DEBIAN_MAKER-PLATFORM_PACKAGE_NAME zelsdk-maker-platform)
        set(CPACK_DEBIAN_MAKER-PLATFORM_PACKAGE_DEPENDS libpocl2)
        set(CPACK_DEBIAN_MAKER-PLATFORM_DESCRIPTION "The maker platform of zelsdk: an OpenCL runtime (libOpenCL.so.1) that
presents PoCL's CPU devices as the maker's GPUs, for developing and testing on machines
without one. Put ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZELSDK_MAKER_PLATFORM_INSTALL_DIR} first on LD_LIBRARY_PATH.")
    endif()
endif()

include(CPack)
