/* zelsdk: the library's own status codes, which zelsdk_get_program writes, and a text for every
 * code it writes. Usable on its own (it needs neither zelsdk.h nor the OpenCL headers): the codes
 * from C89 on, the texts from C99 and C++; nothing of it is exported. */
#ifndef ZELSDK_STATUS_H
#define ZELSDK_STATUS_H

/*
 * The codes zelsdk_get_program writes into params->status when it fails for a reason of its
 * own; any other failure passes on the OpenCL error of program creation or build. A failed call
 * writes one code and leaves the handle usable. The values never change.
 */
/* The handle or the program name is null. */
#define ZELSDK_STATUS_NULL_ARGUMENT (-10000)
/* No entry of the device cache has the name's hash: no program of that name for this device. */
#define ZELSDK_STATUS_NOT_FOUND (-10001)
/* The seek to the program's blob in the device cache failed. */
#define ZELSDK_STATUS_SEEK_FAILED (-10002)
/* The buffer for the program's blob could not be allocated. */
#define ZELSDK_STATUS_OUT_OF_MEMORY (-10003)
/* Fewer bytes than the blob's padded length could be read: a damaged device cache. */
#define ZELSDK_STATUS_SHORT_READ (-10004)

/* zelsdk_status_text needs inline functions: C99 or C++. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)

#include <stdint.h>

/* In C++ one definition for the whole program, as the inline functions of zelsdk.hpp that call
 * it need; in C a plain inline function would need an external definition somewhere, so each
 * file has its own static one. */
#if defined(__cplusplus)
#define ZELSDK_STATUS_INLINE inline
#else
#define ZELSDK_STATUS_INLINE static inline
#endif

/*
 * Returns a constant English text for `status`: the library's own codes (ZELSDK_STATUS_*) as a
 * short sentence, an OpenCL error code (the runtime's answer to program creation or build, which
 * zelsdk_get_program passes on) as the name of its CL_ constant, 0 as "CL_SUCCESS", and
 * "unknown status" for any other value. The text is never NULL and needs no release.
 */
ZELSDK_STATUS_INLINE const char *zelsdk_status_text(int64_t status) {
    switch (status) {
        case ZELSDK_STATUS_NULL_ARGUMENT: return "null handle or program name";
        case ZELSDK_STATUS_NOT_FOUND: return "no program of that name for this device";
        case ZELSDK_STATUS_SEEK_FAILED: return "seek to the program's blob failed";
        case ZELSDK_STATUS_OUT_OF_MEMORY: return "out of memory for the program's blob";
        case ZELSDK_STATUS_SHORT_READ: return "short read of the program's blob (a damaged device cache)";
        case 0: return "CL_SUCCESS";
        case -1: return "CL_DEVICE_NOT_FOUND";
        case -2: return "CL_DEVICE_NOT_AVAILABLE";
        case -3: return "CL_COMPILER_NOT_AVAILABLE";
        case -4: return "CL_MEM_OBJECT_ALLOCATION_FAILURE";
        case -5: return "CL_OUT_OF_RESOURCES";
        case -6: return "CL_OUT_OF_HOST_MEMORY";
        case -7: return "CL_PROFILING_INFO_NOT_AVAILABLE";
        case -8: return "CL_MEM_COPY_OVERLAP";
        case -9: return "CL_IMAGE_FORMAT_MISMATCH";
        case -10: return "CL_IMAGE_FORMAT_NOT_SUPPORTED";
        case -11: return "CL_BUILD_PROGRAM_FAILURE";
        case -12: return "CL_MAP_FAILURE";
        case -13: return "CL_MISALIGNED_SUB_BUFFER_OFFSET";
        case -14: return "CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST";
        case -15: return "CL_COMPILE_PROGRAM_FAILURE";
        case -16: return "CL_LINKER_NOT_AVAILABLE";
        case -17: return "CL_LINK_PROGRAM_FAILURE";
        case -18: return "CL_DEVICE_PARTITION_FAILED";
        case -19: return "CL_KERNEL_ARG_INFO_NOT_AVAILABLE";
        case -30: return "CL_INVALID_VALUE";
        case -31: return "CL_INVALID_DEVICE_TYPE";
        case -32: return "CL_INVALID_PLATFORM";
        case -33: return "CL_INVALID_DEVICE";
        case -34: return "CL_INVALID_CONTEXT";
        case -35: return "CL_INVALID_QUEUE_PROPERTIES";
        case -36: return "CL_INVALID_COMMAND_QUEUE";
        case -37: return "CL_INVALID_HOST_PTR";
        case -38: return "CL_INVALID_MEM_OBJECT";
        case -39: return "CL_INVALID_IMAGE_FORMAT_DESCRIPTOR";
        case -40: return "CL_INVALID_IMAGE_SIZE";
        case -41: return "CL_INVALID_SAMPLER";
        case -42: return "CL_INVALID_BINARY";
        case -43: return "CL_INVALID_BUILD_OPTIONS";
        case -44: return "CL_INVALID_PROGRAM";
        case -45: return "CL_INVALID_PROGRAM_EXECUTABLE";
        case -46: return "CL_INVALID_KERNEL_NAME";
        case -47: return "CL_INVALID_KERNEL_DEFINITION";
        case -48: return "CL_INVALID_KERNEL";
        case -49: return "CL_INVALID_ARG_INDEX";
        case -50: return "CL_INVALID_ARG_VALUE";
        case -51: return "CL_INVALID_ARG_SIZE";
        case -52: return "CL_INVALID_KERNEL_ARGS";
        case -53: return "CL_INVALID_WORK_DIMENSION";
        case -54: return "CL_INVALID_WORK_GROUP_SIZE";
        case -55: return "CL_INVALID_WORK_ITEM_SIZE";
        case -56: return "CL_INVALID_GLOBAL_OFFSET";
        case -57: return "CL_INVALID_EVENT_WAIT_LIST";
        case -58: return "CL_INVALID_EVENT";
        case -59: return "CL_INVALID_OPERATION";
        case -60: return "CL_INVALID_GL_OBJECT";
        case -61: return "CL_INVALID_BUFFER_SIZE";
        case -62: return "CL_INVALID_MIP_LEVEL";
        case -63: return "CL_INVALID_GLOBAL_WORK_SIZE";
        case -64: return "CL_INVALID_PROPERTY";
        case -65: return "CL_INVALID_IMAGE_DESCRIPTOR";
        case -66: return "CL_INVALID_COMPILER_OPTIONS";
        case -67: return "CL_INVALID_LINKER_OPTIONS";
        case -68: return "CL_INVALID_DEVICE_PARTITION_COUNT";
        case -69: return "CL_INVALID_PIPE_SIZE";
        case -70: return "CL_INVALID_DEVICE_QUEUE";
        case -71: return "CL_INVALID_SPEC_ID";
        case -72: return "CL_MAX_SIZE_RESTRICTION_EXCEEDED";
        default: return "unknown status";
    }
}

#undef ZELSDK_STATUS_INLINE

#endif /* C99 or C++ */

#endif
