# Release packages through CPack, from what the install rules install (scripts/package builds
# them into dist/, each with a SHA-256 sum file beside it):
#   Windows (mingw)  zelsdk-<version>-windows-x64.zip, the SDK
#   Linux            one Debian package per install component (install prefix /usr):
#                    libzelsdk64-1 (the library), libzelsdk64-dev (building against it),
#                    zelsdk-tools (zel) and zelsdk-maker-platform
# scripts/package sets SOURCE_DATE_EPOCH to the last commit's time, for the changelog's date
# and the packages' file times.
set(ZELSDK_CONTACT "zelsdk developers <zelsdk@lists.example.org>")
set(CPACK_PACKAGE_NAME zelsdk)
set(CPACK_PACKAGE_VENDOR "zelsdk developers")
set(CPACK_PACKAGE_CONTACT "${ZELSDK_CONTACT}")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "zelsdk-${PROJECT_VERSION}-windows-x64")
    set(CPACK_COMPONENTS_ALL runtime development tools)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL runtime development tools)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SOURCE zelsdk)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    # The packages' own control data: copyright and changelog (each package's documentation
    # directory), the runtime package's postrm and every package's lintian overrides.
    set(zelsdk_debian "${CMAKE_CURRENT_LIST_DIR}/debian")
    string(TIMESTAMP ZELSDK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    configure_file("${zelsdk_debian}/copyright.in" "${PROJECT_BINARY_DIR}/debian/copyright" @ONLY)
    configure_file("${zelsdk_debian}/changelog.in" "${PROJECT_BINARY_DIR}/debian/changelog" @ONLY)
    execute_process(COMMAND gzip -9n INPUT_FILE "${PROJECT_BINARY_DIR}/debian/changelog"
        OUTPUT_FILE "${PROJECT_BINARY_DIR}/debian/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)

    # Which packages hold which component, and what each needs besides what dpkg-shlibdeps sees.
    # The library and zel load libOpenCL.so.1 at run time, so dpkg-shlibdeps cannot see that
    # they need the ICD loader; building against the headers needs the Khronos ones, which
    # zelsdk.pc requires.
    set(zelsdk_components runtime development tools)
    foreach(component IN ITEMS RUNTIME DEVELOPMENT TOOLS)
        # 1.0.0's one package zelsdk held the files these three now hold.
        set(CPACK_DEBIAN_${component}_PACKAGE_REPLACES "zelsdk (<< 1.1.0)")
        set(CPACK_DEBIAN_${component}_PACKAGE_BREAKS "zelsdk (<< 1.1.0)")
    endforeach()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libzelsdk64-${PROJECT_VERSION_MAJOR}")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "ocl-icd-libopencl1 | libopencl1")
    # Its shlibs and ldconfig trigger are written here: CPack's would also give the maker
    # platform's private libOpenCL.so.1 a shlibs entry.
    configure_file("${zelsdk_debian}/shlibs.in" "${PROJECT_BINARY_DIR}/debian/shlibs" @ONLY)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
        "${PROJECT_BINARY_DIR}/debian/shlibs" "${zelsdk_debian}/triggers" "${zelsdk_debian}/postrm")
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library that builds OpenCL programs once per machine and device
The zelsdk64 library (libzelsdk64.so.1): an application ships its OpenCL
programs in one install database; the first open for a device builds them
and keeps a device cache in /var/cache/ZYVRA/ZEL, which later opens use.
Purging this package removes those caches.")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libzelsdk64-dev")
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
        "libzelsdk64-${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), opencl-c-headers")
    set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "development files of the zelsdk64 library
The C and C++ headers of zelsdk64, the libzelsdk64.so link, a CMake package
(find_package(zelsdk) gives zelsdk::zelsdk64), a pkg-config file (zelsdk.pc)
and the developer's guide.")
    set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zelsdk-tools)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "ocl-icd-libopencl1 | libopencl1")
    set(CPACK_DEBIAN_TOOLS_DESCRIPTION "zel, the tool for zelsdk's install databases and device caches
zel packs OpenCL programs into an install database, lists, verifies and
builds them, and shows and cleans the device caches of the machine-wide
directory. With its manual page and bash completion.")
    if(TARGET zel_maker_platform)
        # It opens PoCL's library by the absolute path found at configure time.
        list(APPEND CPACK_COMPONENTS_ALL maker-platform)
        list(APPEND zelsdk_components maker-platform)
        set(CPACK_DEBIAN_MAKER-PLATFORM_PACKAGE_NAME zelsdk-maker-platform)
        set(CPACK_DEBIAN_MAKER-PLATFORM_PACKAGE_SECTION devel)
        set(CPACK_DEBIAN_MAKER-PLATFORM_PACKAGE_DEPENDS libpocl2)
        set(CPACK_DEBIAN_MAKER-PLATFORM_DESCRIPTION "OpenCL runtime presenting PoCL's CPU devices as the maker's GPUs
The maker platform of zelsdk: an OpenCL runtime (libOpenCL.so.1) that
presents PoCL's CPU devices as the maker's GPUs, for developing and testing
on machines without one. Put
${CPACK_PACKAGING_INSTALL_PREFIX}/${ZELSDK_MAKER_PLATFORM_INSTALL_DIR}
first on LD_LIBRARY_PATH.")
    endif()
    # Only in the packages' build (the deb preset), so that an install of a component gives
    # what it always gave.
    if(NOT ZELSDK_DEBIAN_PACKAGE)
        set(zelsdk_components "")
    endif()
    foreach(component IN LISTS zelsdk_components)
        string(TOUPPER "${component}" upper)
        set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
        install(FILES "${PROJECT_BINARY_DIR}/debian/copyright" "${PROJECT_BINARY_DIR}/debian/changelog.gz"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${package}" COMPONENT "${component}" EXCLUDE_FROM_ALL)
        if(EXISTS "${zelsdk_debian}/${package}.lintian-overrides")
            install(FILES "${zelsdk_debian}/${package}.lintian-overrides" DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
                RENAME "${package}" COMPONENT "${component}" EXCLUDE_FROM_ALL)
        endif()
    endforeach()
endif()

include(CPack)
