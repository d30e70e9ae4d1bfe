# zel_add_gtest: one GoogleTest program over the library core and the chosen stand-in runtimes.
#
#   zel_add_gtest(<name>
#       SOURCES <file>...
#       [OPENCL standin|no-callback|no-platform-ids|no-platform-info|absent|system]
#       [VIDEO standin|no-encode-cap|no-names|absent]
#       [LIBS <library>...]
#       [LABELS <label>...]              # "threads" for thread tests (the TSan preset runs those)
#       [ENVIRONMENT <VAR=value>...]
#       [WORKING_DIRECTORY <dir>])
#
# The program links zelsdk_core (so tests reach internals), the shared helpers of tests/support,
# GTest::gtest_main and, for a
# stand-in or one of its variants, that stand-in library itself: the test calls its stub_cl_* /
# stub_lv_* controls (tests/stub/stub_control.h), and the library's later load of
# libOpenCL.so.1 / libLuvra64.so.1 finds the same, already loaded instance by its soname.
#   standin            the full stand-in
#   no-callback        lacks clSetEventCallback and clGetExtensionFunctionAddress
#   no-platform-ids    lacks clGetPlatformIDs
#   no-platform-info   lacks clGetPlatformInfo
#   no-encode-cap      lacks LVEncodeGetDeviceCap
#   no-names           exports none of the 28 video entry points (only its controls)
#   absent             not linked; a runtime file that cannot be loaded comes first on the
#                      search path, so loading fails even where the system has a real one
#   system             (OpenCL only) nothing linked or put on the path: the machine's runtime;
#                      LeakSanitizer ignores leaks inside libpocl
# Both default to absent. The chosen runtime directories come first on LD_LIBRARY_PATH; on
# Windows the chosen OpenCL.dll and Luvra64.dll are copied beside the program, which gets a
# directory of its own, and "system" is Wine's own opencl.dll (over the host's runtime).
#
# Each test case is registered as its own CTest test, "<name>.<Suite>.<Case>", and runs in its
# own process: the bindings' process-wide state starts empty in every case.

set(ZEL_STUB_DIR "${PROJECT_BINARY_DIR}/tests/stub")
set(ZEL_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/lsan-pocl.supp")
set(ZEL_STUB_DLL_OPENCL OpenCL.dll)
set(ZEL_STUB_DLL_VIDEO Luvra64.dll)

# Sets <out_target> to the stand-in target of a choice ("" when nothing is linked) and
# <out_dir> to the directory that goes first on the search path ("" for none).
function(_zel_runtime_choice kind choice out_target out_dir)
    if(kind STREQUAL "opencl")
        set(allowed standin no-callback no-platform-ids no-platform-info absent system)
    else()
        set(allowed standin no-encode-cap no-names absent)
    endif()
    if(NOT choice IN_LIST allowed)
        message(FATAL_ERROR "zel_add_gtest: ${kind} choice '${choice}' is not one of: ${allowed}")
    endif()
    set(target "")
    set(dir "")
    if(choice STREQUAL "standin")
        set(target zel_stub_${kind})
        set(dir "${ZEL_STUB_DIR}/${kind}-standin")
    elseif(NOT choice STREQUAL "system")
        string(REPLACE "-" "_" suffix "${choice}")
        set(dir "${ZEL_STUB_DIR}/${kind}-${choice}")
        if(NOT choice STREQUAL "absent")
            set(target zel_stub_${kind}_${suffix})
        endif()
    endif()
    set(${out_target} "${target}" PARENT_SCOPE)
    set(${out_dir} "${dir}" PARENT_SCOPE)
endfunction()

function(zel_add_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OPENCL;VIDEO;WORKING_DIRECTORY"
        "SOURCES;LIBS;LABELS;ENVIRONMENT")
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "zel_add_gtest(${name}): SOURCES is required")
    endif()
    if(NOT ARG_OPENCL)
        set(ARG_OPENCL absent)
    endif()
    if(NOT ARG_VIDEO)
        set(ARG_VIDEO absent)
    endif()

    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE zelsdk_core zel_test_support GTest::gtest_main zel::warnings ${ARG_LIBS})

    set(search_path "")
    set(beside "")
    foreach(kind opencl video)
        string(TOUPPER ${kind} key)
        _zel_runtime_choice(${kind} "${ARG_${key}}" target dir)
        if(target)
            target_link_libraries(${name} PRIVATE ${target})
        elseif(ARG_${key} STREQUAL "absent")
            add_dependencies(${name} zel_stub_${kind}_absent)
            set(target zel_stub_${kind}_absent)
        endif()
        if(dir)
            list(APPEND search_path "${dir}")
        endif()
        # Windows: Wine takes a stand-in OpenCL.dll only from the program's own directory (its
        # own opencl.dll in system32 comes before PATH), so the chosen DLLs are copied there.
        if(WIN32 AND target)
            set(copy "${CMAKE_CURRENT_BINARY_DIR}/${name}/${ZEL_STUB_DLL_${key}}")
            add_custom_command(OUTPUT "${copy}"
                COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${target}>" "${copy}"
                DEPENDS ${target})
            list(APPEND beside "${copy}")
        endif()
    endforeach()

    set(environment ${ARG_ENVIRONMENT})
    if(WIN32)
        # Each program in a directory of its own, beside the runtimes it chose.
        set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${name}")
        add_custom_target(${name}_runtimes DEPENDS ${beside})
        add_dependencies(${name} ${name}_runtimes)
        if(ARG_OPENCL STREQUAL "system")
            list(APPEND environment "WINEDLLOVERRIDES=opencl=b")
        endif()
    elseif(search_path)
        list(JOIN search_path ":" joined)
        list(APPEND environment "LD_LIBRARY_PATH=${joined}")
    endif()
    if(ARG_OPENCL STREQUAL "system")
        list(APPEND environment "LSAN_OPTIONS=suppressions=${ZEL_LSAN_SUPPRESSIONS}")
    endif()

    set(working_directory "${CMAKE_CURRENT_BINARY_DIR}")
    if(ARG_WORKING_DIRECTORY)
        set(working_directory "${ARG_WORKING_DIRECTORY}")
    endif()
    gtest_discover_tests(${name}
        TEST_PREFIX "${name}."
        NO_PRETTY_VALUES
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY "${working_directory}")
    # gtest_discover_tests passes list values of PROPERTIES on item by item, so a second
    # variable or label would be taken for a property name. A script that CTest runs after the
    # discovery sets both lists whole on every discovered test instead.
    set(properties_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(GENERATE OUTPUT "${properties_script}" CONTENT
"foreach(test IN LISTS ${name}_TESTS)
    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\" LABELS \"${ARG_LABELS}\")
endforeach()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_script}")
endfunction()
