# zel_add_version_resource(<target> <description>): gives a Windows DLL or program a VERSIONINFO
# resource (file and product version from the project's version, the description, the original
# file name), so that Explorer and installers see its version. Does nothing on other systems.
function(zel_add_version_resource zel_target zel_description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${zel_target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(zel_file_type VFT_DLL)
    else()
        set(zel_file_type VFT_APP)
    endif()
    # The version and texts now; the file names once the targets are final.
    file(READ "${PROJECT_SOURCE_DIR}/cmake/version.rc.in" resource)
    string(CONFIGURE "${resource}" resource @ONLY)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${zel_target}_version.rc")
    file(GENERATE OUTPUT "${output}" CONTENT "${resource}")
    target_sources(${zel_target} PRIVATE "${output}")
endfunction()
