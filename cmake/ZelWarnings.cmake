# Compiler warnings for the project's own targets: link `zel::warnings`.
add_library(zel_warnings INTERFACE)
add_library(zel::warnings ALIAS zel_warnings)

if(MSVC)
    target_compile_options(zel_warnings INTERFACE /W4 $<$<BOOL:${ZELSDK_WARNINGS_AS_ERRORS}>:/WX>)
    # The library uses the standard C stdio and string calls on purpose (portable, and the file
    # and message rules are written in their terms); MSVC's _s variants are not portable.
    target_compile_definitions(zel_warnings INTERFACE _CRT_SECURE_NO_WARNINGS)
else()
    target_compile_options(zel_warnings INTERFACE -Wall -Wextra -Wshadow -Wformat=2
        $<$<BOOL:${ZELSDK_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
