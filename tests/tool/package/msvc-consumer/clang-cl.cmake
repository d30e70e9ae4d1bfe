# An MSVC-ABI toolchain without the Windows SDK and without a C runtime: clang-cl and lld-link
# (LLVM 14), and mingw-w64's import library of KERNEL32 in place of the SDK's system libraries.
# Its programs bring their own entry point.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER clang-cl-14)
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_MT llvm-mt-14)

# Nothing to link a test program with: the compiler checks build static libraries instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "/usr/x86_64-w64-mingw32/lib/libkernel32.a" CACHE STRING
    "KERNEL32 alone, from mingw-w64")
