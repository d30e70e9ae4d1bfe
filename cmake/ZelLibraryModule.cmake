# zel_library_module: one module of the library (src/<module>/) as an object library.
#
#   zel_library_module(<name> <source>...)
#
# Position-independent and hidden, so that it links into the shared library, which exports the
# five functions and nothing else; compiled as the library (ZELSDK_BUILDING_LIBRARY, which no
# program that links it sees). Its headers are named from src/ ("db/format.h"), the public
# ones from include/. Objects, not an archive: a program that links them in (zelsdk_core) gets
# the bindings' OpenCL forwarders whatever else it links, even a stand-in runtime of the tests
# that defines the same names.
function(zel_library_module name)
    add_library(${name} OBJECT ${ARGN})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/include" "${PROJECT_SOURCE_DIR}/src")
    target_compile_definitions(${name} PRIVATE ZELSDK_BUILDING_LIBRARY)
    target_link_libraries(${name} PUBLIC zel::opencl_headers PRIVATE zel::warnings)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()
