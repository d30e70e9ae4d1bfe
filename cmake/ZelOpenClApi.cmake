# The core OpenCL API by version node, read from the one list of it that the maker platform
# forwards (tools/maker-platform/opencl_api.h: one ZEL_MAKER_ENTRIES_<major>_<minor> block per
# node, one ENTRY(name, ...) per line). The maker platform's version script and the Windows
# import libraries for OpenCL.dll are written from it.
set(ZEL_OPENCL_API_LIST "${PROJECT_SOURCE_DIR}/tools/maker-platform/opencl_api.h")

# zel_opencl_api_entries(<var>): the entry points as "<node>:<name>" (node as OPENCL_1.2), in
# the list's order.
function(zel_opencl_api_entries var)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZEL_OPENCL_API_LIST}")
    file(READ "${ZEL_OPENCL_API_LIST}" text)
    string(REGEX MATCHALL "#define ZEL_MAKER_ENTRIES_[0-9]_[0-9]|\n +ENTRY\\(cl[A-Za-z0-9]+," items "${text}")
    set(entries "")
    foreach(item IN LISTS items)
        if(item MATCHES "ZEL_MAKER_ENTRIES_([0-9])_([0-9])")
            set(node "OPENCL_${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
        elseif(item MATCHES "ENTRY\\((cl[A-Za-z0-9]+)")
            list(APPEND entries "${node}:${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${var} "${entries}" PARENT_SCOPE)
endfunction()
