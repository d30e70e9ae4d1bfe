/* Controls of the two stand-in runtimes: configure them, inject faults, read their call logs. */
#ifndef STUB_CONTROL_H
#define STUB_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#include <CL/cl.h>

#if defined(_WIN32)
#define STUB_EXPORT_SYMBOL __declspec(dllexport)
#define STUB_IMPORT_SYMBOL __declspec(dllimport)
#else
#define STUB_EXPORT_SYMBOL __attribute__((visibility("default")))
#define STUB_IMPORT_SYMBOL
#endif

#if defined(STUB_BUILDING_OPENCL)
#define STUB_CL_API STUB_EXPORT_SYMBOL
#else
#define STUB_CL_API STUB_IMPORT_SYMBOL
#endif

#if defined(STUB_BUILDING_VIDEO)
#define STUB_LV_API STUB_EXPORT_SYMBOL
#else
#define STUB_LV_API STUB_IMPORT_SYMBOL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * OpenCL stand-in (libOpenCL.so.1 / OpenCL.dll).
 *
 * Every entry point takes one lock, so any number of threads may call at once. Every call,
 * failed or not, appends one line to the call log when it returns (see tests/stub/README.md for
 * the line format) and counts towards its function's call count.
 */

/* What a device reports through clGetDeviceInfo. Texts are copied. */
typedef struct stub_cl_device_desc {
    const char *name;
    const char *vendor;
    const char *version;        /* CL_DEVICE_VERSION */
    const char *driver_version; /* CL_DRIVER_VERSION */
    cl_ulong global_mem_size;
    cl_uint max_clock_mhz;
    cl_device_type type;
} stub_cl_device_desc;

/* Forgets every platform, device, context and program, every rule, the log and the counts. */
STUB_CL_API void stub_cl_reset(void);
/* stub_cl_reset, and frees the objects of before it, which stub_cl_reset keeps allocated so that
 * no new object takes an old address. For a long run in one process (a fuzz target) that holds
 * no object across the call: without it, memory grows with every reset. */
STUB_CL_API void stub_cl_reset_freeing(void);

/* Platforms are listed by clGetPlatformIDs in the order they were added. */
STUB_CL_API cl_platform_id stub_cl_add_platform(const char *vendor, const char *version);
STUB_CL_API cl_device_id stub_cl_add_device(cl_platform_id platform, const stub_cl_device_desc *desc);

/*
 * Makes `function` fail with `code`: on every call when `call` is 0, otherwise only on the
 * call-th call from now (1 = the next one). A status function returns the code; an object
 * function returns null and writes the code to its error output. A failing call does nothing
 * else. A code of 0 removes the function's rule.
 */
STUB_CL_API void stub_cl_fail(const char *function, cl_int code, unsigned call);
/* Like stub_cl_fail for an object function, but it returns null and writes no error code. */
STUB_CL_API void stub_cl_fail_without_code(const char *function, unsigned call);

/*
 * Replaces the answer of one query of clGetPlatformInfo, clGetDeviceInfo, clGetContextInfo or
 * clGetProgramInfo. `object` is the queried object, or null for any. The call returns `result`
 * and, when `value` is given, writes min(size, the caller's value size) bytes of it into the
 * caller's value (when not null) and `size` into the size return (when not null) -- whatever
 * `result` is. Without a value, a non-zero `size` still goes into the size return (a size
 * that no buffer could hold) and the caller's value is left alone. Later rules for the same
 * query win.
 */
STUB_CL_API void stub_cl_override_query(const char *function, const void *object, cl_uint param_name, cl_int result,
                                        const void *value, size_t size);

/* Every call of `function` sleeps this long before it does its work, without holding the lock. */
STUB_CL_API void stub_cl_set_delay(const char *function, unsigned milliseconds);

/* The call log: its lines (valid until the next clear or reset), and calls per function. */
STUB_CL_API size_t stub_cl_log_size(void);
STUB_CL_API const char *stub_cl_log_line(size_t index);
STUB_CL_API void stub_cl_clear_log(void);
/* With 0, calls are still counted but no longer logged; 1 (the default, and after a reset)
 * logs them again. */
STUB_CL_API void stub_cl_set_logging(int on);
STUB_CL_API unsigned stub_cl_call_count(const char *function);

/* Label of a stand-in object as the log shows it ("platform0", "device1", "context0",
 * "program2"), "null", or the address in hex for anything else. The text stays valid. */
STUB_CL_API const char *stub_cl_label(const void *object);
/* The object of a label, or null. */
STUB_CL_API void *stub_cl_object(const char *label);

/* Reference count of a context or program: 0 once released for the last time, -1 when the
 * object is not one of the stand-in's contexts or programs. */
STUB_CL_API int stub_cl_reference_count(const void *object);
/* Contexts and programs whose reference count is above 0. */
STUB_CL_API unsigned stub_cl_live_contexts(void);
STUB_CL_API unsigned stub_cl_live_programs(void);

/*
 * Writes a program binary in the stand-in's format, as if `text` had been built for a device
 * named `device_name` with `options` (null for none) from source, into buffer (up to size
 * bytes) and returns its full length. clCreateProgramWithBinary accepts it.
 */
STUB_CL_API size_t stub_cl_make_binary(const char *device_name, const char *options, const char *text,
                                       unsigned char *buffer, size_t size);

/*
 * Binaries that clBuildProgram makes from then on carry a fifth header line "stub-salt=<salt>"
 * (null or "" for none, the default), so that binaries built in different processes differ,
 * as a real runtime's do. A program made from a salted binary keeps that salt through its own
 * builds, so a program handed out from a cache tells which process built the cache's binary.
 * Binaries from stub_cl_make_binary carry no salt.
 */
STUB_CL_API void stub_cl_set_build_salt(const char *salt);

/* The address that an object entry without behaviour of its own (clCreateImage3D,
 * clEnqueueMapBuffer, ...) returns, with CL_SUCCESS in its error output; null for a name that
 * is no entry point. */
STUB_CL_API void *stub_cl_placeholder(const char *function);

/*
 * Video stand-in (libLuvra64.so.1 / Luvra64.dll).
 *
 * Same locking, logging and counting as the OpenCL stand-in.
 */

/* Forgets every device, rule, the log and the counts; truth results return 1 again. */
STUB_LV_API void stub_lv_reset(void);

/* A decode device: its record reports `capability_count`, and LVDecodeGetDeviceCap fills up to
 * that many records from `capabilities` (two uint32 per record, first and second value). */
STUB_LV_API void stub_lv_add_decode_device(uint32_t id, uint32_t capability_count, const uint32_t *capabilities);
STUB_LV_API void stub_lv_add_encode_device(uint32_t id);

/* Makes `function` return false (or 0) on every call when `call` is 0, otherwise on the
 * call-th call from now. A failing call writes nothing. */
STUB_LV_API void stub_lv_fail(const char *function, unsigned call);

/*
 * Device list queries (LVDecodeGetDeviceInfo, LVEncodeGetDeviceInfo): a count query (null
 * list) reports the number of devices plus count_query_extra; a list query fills
 * min(*count, devices) records and reports that number plus list_query_extra. Both default 0;
 * a report never goes below 0.
 */
STUB_LV_API void stub_lv_misreport_counts(int32_t count_query_extra, int32_t list_query_extra);

/* The byte that truth-valued entries return for true (default 1). */
STUB_LV_API void stub_lv_set_true_value(uint8_t value);

STUB_LV_API size_t stub_lv_log_size(void);
STUB_LV_API const char *stub_lv_log_line(size_t index);
STUB_LV_API void stub_lv_clear_log(void);
STUB_LV_API unsigned stub_lv_call_count(const char *function);

/* The handle that a handle-result entry returns, or null for a name that is not one. */
STUB_LV_API void *stub_lv_placeholder(const char *function);

#ifdef __cplusplus
}
#endif

#endif
