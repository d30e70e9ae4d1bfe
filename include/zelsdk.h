/* zelsdk: ship OpenCL programs in one database and get them built for this machine's GPU. */
#ifndef ZELSDK_H
#define ZELSDK_H

#include <stddef.h>
#include <stdint.h>

/* With no choice of the includer's: the Khronos headers' own default version, set here only so
 * that they do not announce it with a #pragma message (a lower one would hide declarations
 * consumers use), and the OpenCL 1.2 API without deprecation warnings, as it is the API the
 * maker's devices run (clCreateCommandQueue is their only queue call). To choose otherwise,
 * define CL_TARGET_OPENCL_VERSION (and any CL_USE_DEPRECATED_OPENCL_*_APIS) before including
 * this header; like these, they take effect only where this header comes before the Khronos
 * headers. */
#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 300
#ifndef CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#endif
#endif
#include <CL/cl.h>

/* The status codes, for every C and C++; their texts (zelsdk_status_text) from C99 on. */
#include "zelsdk_status.h"

/* A program that links the library's code in rather than zelsdk64.dll (the project's own tool
 * and tests) defines ZELSDK_API as empty. */
#if defined(ZELSDK_API)
#elif defined(_WIN32)
#if defined(ZELSDK_BUILDING_LIBRARY)
#define ZELSDK_API __declspec(dllexport)
#else
#define ZELSDK_API __declspec(dllimport)
#endif
#elif defined(ZELSDK_BUILDING_LIBRARY)
#define ZELSDK_API __attribute__((visibility("default")))
#else
#define ZELSDK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The caller's record, passed to every function (128 bytes, little-endian, 64-bit pointers).
 *
 * The first 112 bytes are a result area read through one of three views:
 *   progress  bytes 0-3:   written by zelsdk_open while it rebuilds a device cache: the share, in
 *                          percent (0 to 99), of the database's entries before the one being built.
 *   status    bytes 24-31: written by zelsdk_get_program when it fails: a negative status code.
 *   devices   bytes 0-111: written by zelsdk_get_shared_context, read by zelsdk_set_shared_context:
 *                          slot 0 the compute device, slot 1 the encode engine, slot 2 the decode
 *                          engine, the rest 0.
 * Other bytes of the result area are neither read nor written by zelsdk_open and
 * zelsdk_get_program.
 *
 * options: NUL-terminated tokens that steer the call, or NULL. Only read, never written, so a
 *          string in read-only memory may serve several calls at once.
 * message: a text buffer that receives at most one message per failure ("ERROR: ..."), or NULL
 *          for no messages. The library does not know its size: give room for the longest text
 *          (80 characters more than the longest path or option value it can show; a path is at
 *          most an environment value, shorter than 8192 characters, plus the "$DIR=" or
 *          "$INSTALLDIR=" value plus 100). Database messages have no line end; shared context
 *          messages end with "\n".
 *
 * The views are an unnamed struct in an unnamed union: standard C11, and accepted by every
 * C++ compiler (GCC, Clang, MSVC) and by C89 and C99 compilers as a common extension, which the
 * pragmas below keep out of a user's -Wpedantic.
 *
 * The record, its options string and its buffer stay the caller's; the library keeps neither
 * pointer beyond the call. Do not use one record or one buffer in two calls at the same time.
 */
/* Clang first: targeting MSVC it defines _MSC_VER too, but takes only its own pragmas. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpedantic"
#if __has_warning("-Wc11-extensions")
#pragma clang diagnostic ignored "-Wc11-extensions"
#endif
#pragma clang diagnostic ignored "-Wnested-anon-types"
#pragma clang diagnostic ignored "-Wgnu-anonymous-struct"
#elif defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4201) /* the unnamed struct that places status at byte 24 */
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
typedef struct zelsdk_params {
    union {
        int32_t progress;
        struct {
            int64_t reserved_before_status[3];
            int64_t status;
        };
        cl_device_id devices[14];
    };
    const char *options;
    char *message;
} zelsdk_params;
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(_MSC_VER)
#pragma warning(pop)
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#ifdef __cplusplus
static_assert(sizeof(zelsdk_params) == 128, "zelsdk_params is 128 bytes");
static_assert(offsetof(zelsdk_params, progress) == 0, "progress at byte 0");
static_assert(offsetof(zelsdk_params, status) == 24, "status at byte 24");
static_assert(offsetof(zelsdk_params, options) == 112, "options at byte 112");
static_assert(offsetof(zelsdk_params, message) == 120, "message at byte 120");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(zelsdk_params) == 128, "zelsdk_params is 128 bytes");
_Static_assert(offsetof(zelsdk_params, progress) == 0, "progress at byte 0");
_Static_assert(offsetof(zelsdk_params, status) == 24, "status at byte 24");
_Static_assert(offsetof(zelsdk_params, options) == 112, "options at byte 112");
_Static_assert(offsetof(zelsdk_params, message) == 120, "message at byte 120");
#endif

/* An open database for one device. Opaque: only pass it back to the functions below. */
typedef struct zelsdk_handle zelsdk_handle;

/*
 * Opens database `name` (at most 12 characters) for one device of `context`: finds the install
 * database "<name>.zel", and builds or reuses the device cache "<name>_<device>.zel".
 * Options tokens (case-sensitive, anywhere in params->options):
 *   "$DEVICE=<name or #index>$"  bind that device of the context (default: its first device)
 *   "$DIR=<directory>$"          install directory below the program-files root (a leading "/"
 *                                or drive letter is text below the root too)
 *   "$INSTALLDIR=<directory>$"   the install directory itself, an absolute path ("/opt/app",
 *                                "C:/Apps/app"), in place of the root, "$DIR=" and the default
 *   "$CHECK$"                    verify the device cache's checksum (a damaged cache is deleted)
 *   "$RESYNC$"                   rebuild the device cache (once it is 900 seconds old)
 *   "$WAIT$"                     wait for a live builder instead of failing with the wait
 *                                message, and rebuild at once what no live builder holds (an
 *                                unfinished cache, a "$RESYNC$", a cache "$CHECK$" deleted)
 *   "$FRESH$"                    also rebuild when the device's driver version or the install
 *                                database's build time and texts differ from the cache's copies
 *   "$JOBS=<N>$"                 a build compiles up to N programs at once on threads of its
 *                                own (at most 16); 0: it starts with two and adds threads, up
 *                                to the hardware threads, only while the runtime is seen to
 *                                compile them in parallel (otherwise one at a time). The
 *                                cache, the progress and the messages are those of a build
 *                                one program after another.
 *                                With 0 or N >= 2 "$CHECK$" of a cache over 8 MiB also reads
 *                                and sums it on a few threads, with the same result. Other
 *                                values: one after another
 *   "$REUSE$"                    a build takes each program whose blob, flags, options,
 *                                platform, device and driver are unchanged from the cache it
 *                                replaces instead of compiling it; never with "$RESYNC$"
 *   "$GETINFO$"                  write the version, build and install report into the message buffer
 *   "version" (whole string, NULL context): write the product banner and return NULL.
 * Recommended for applications: "$CHECK$$WAIT$$FRESH$$REUSE$". "$CHECK$" reads the whole cache
 * once per open; "$WAIT$" costs nothing while the cache is current; "$FRESH$" costs one device
 * query and the reading of two 256-byte info blocks per open; "$REUSE$" costs nothing on an open
 * that finds the cache current, and one hash of each blob on a build.
 * Returns the handle, which the caller owns until zelsdk_close, or NULL with a message.
 * `context` must outlive the handle and every program obtained from it; no reference is added.
 * The message names no failing program and no reason of the system: the environment variable
 * ZELSDK_TRACE ("1" or "stderr": standard error; any other value: a file appended to), read once
 * per process, makes the library trace what it found, decided and built, the build log of a
 * program that fails and the system's reason for each failed file operation (docs/guide.md,
 * "Troubleshooting"). Unset, nothing is written and nothing changes.
 */
ZELSDK_API zelsdk_handle *zelsdk_open(const char *name, cl_context context, zelsdk_params *params);

/*
 * Returns the program `name` built for the handle's device; the caller owns it and releases it
 * with clReleaseProgram. On failure returns NULL and sets params->status (when params is given):
 * ZELSDK_STATUS_NULL_ARGUMENT (-10000) null handle or name, ZELSDK_STATUS_NOT_FOUND (-10001) no
 * such program, ZELSDK_STATUS_SEEK_FAILED (-10002) seek failed, ZELSDK_STATUS_OUT_OF_MEMORY
 * (-10003) out of memory, ZELSDK_STATUS_SHORT_READ (-10004) short read (zelsdk_status.h), otherwise
 * the OpenCL error of program creation or build (zelsdk_status_text gives a text for each).
 * Writes no message.
 * Calls on one handle must not overlap.
 */
ZELSDK_API cl_program zelsdk_get_program(zelsdk_handle *handle, const char *name, zelsdk_params *params);

/* Closes the device cache and frees the handle. Accepts NULL. Always returns 0. */
ZELSDK_API int zelsdk_close(zelsdk_handle *handle);

/*
 * Returns the process-wide shared context, creating it on first use over the maker's GPU
 * ("$device=<name or #index>$" in params->options chooses which) and its video engines.
 * With params, copies the stored record (devices, options and message NULL) into it.
 * The context is never released and no reference is added: do not release it.
 * Returns NULL on failure; the creating call writes a message ending in "\n".
 */
ZELSDK_API cl_context zelsdk_get_shared_context(zelsdk_params *params);

/*
 * Installs `context` (the caller's own) as the shared context, with a copy of params' devices
 * (options and message are not kept). Returns 0, or -1 when context is NULL or a shared context
 * already exists or is being created.
 */
ZELSDK_API int zelsdk_set_shared_context(cl_context context, const zelsdk_params *params);

#ifdef __cplusplus
}
#endif

#endif
