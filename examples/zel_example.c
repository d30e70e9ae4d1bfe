/* Example application: runs the kernels of a packed install database on the maker's GPU.
 *
 * Usage: zel-example [DATABASE [OPTIONS]]
 *   DATABASE  the install database's name (default "demo": "demo.zel" in the install directory)
 *   OPTIONS   the options string for zelsdk_open (default "$GETINFO$", which prints the report)
 *
 * The first run on a machine builds the device cache (slow: every program is compiled for the
 * device); later runs create the programs from the cached device binaries (fast). The context
 * is the library's shared context. Exit status 0 when every kernel gave the right result. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <zelsdk.h>

enum { kCount = 1 << 16, kGroupSize = 64 };

/* Room for the longest message the library can write (paths come from environment values). */
static char message[20000];

/* Wall-clock milliseconds. Windows' older C runtime (msvcrt, mingw-w64's default) has no
   timespec_get; its clock() counts wall-clock time since the program started, in ms. */
static double now_ms(void) {
#ifdef TIME_UTC
    struct timespec ts;
    timespec_get(&ts, TIME_UTC);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
#else
    return (double)clock() * 1000.0 / CLOCKS_PER_SEC;
#endif
}

static int check(cl_int code, const char *what) {
    if (code != CL_SUCCESS) fprintf(stderr, "zel-example: %s failed with %d\n", what, (int)code);
    return code == CL_SUCCESS;
}

static cl_mem make_buffer(cl_context context, cl_mem_flags flags, size_t bytes, const float *data) {
    cl_int error = CL_SUCCESS;
    cl_mem buffer =
            clCreateBuffer(context, flags | (data != NULL ? CL_MEM_COPY_HOST_PTR : 0), bytes, (void *)data, &error);
    check(error, "clCreateBuffer");
    return buffer;
}

static int run(cl_command_queue queue, cl_kernel kernel, size_t global, size_t local) {
    return check(clEnqueueNDRangeKernel(queue, kernel, 1, NULL, &global, local != 0 ? &local : NULL, 0, NULL, NULL),
                 "clEnqueueNDRangeKernel") &&
           check(clFinish(queue), "clFinish");
}

static int read_back(cl_command_queue queue, cl_mem buffer, size_t bytes, float *out) {
    return check(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, bytes, out, 0, NULL, NULL), "clEnqueueReadBuffer");
}

/* The inputs are small whole numbers, so every sum below is exact in float. */
static float input_a(size_t i) { return (float)(i % 100); }
static float input_b(size_t i) { return (float)(i % 7); }

static int vector_add(cl_context context, cl_command_queue queue, cl_kernel kernel, float *a, float *b, float *out) {
    size_t i;
    int ok;
    cl_mem buffers[3];
    buffers[0] = make_buffer(context, CL_MEM_READ_ONLY, kCount * sizeof(float), a);
    buffers[1] = make_buffer(context, CL_MEM_READ_ONLY, kCount * sizeof(float), b);
    buffers[2] = make_buffer(context, CL_MEM_WRITE_ONLY, kCount * sizeof(float), NULL);
    ok = check(clSetKernelArg(kernel, 0, sizeof(cl_mem), &buffers[0]), "clSetKernelArg") &&
         check(clSetKernelArg(kernel, 1, sizeof(cl_mem), &buffers[1]), "clSetKernelArg") &&
         check(clSetKernelArg(kernel, 2, sizeof(cl_mem), &buffers[2]), "clSetKernelArg") &&
         run(queue, kernel, kCount, 0) && read_back(queue, buffers[2], kCount * sizeof(float), out);
    for (i = 0; ok && i < kCount; ++i) ok = out[i] == a[i] + b[i];
    for (i = 0; i < 3; ++i) clReleaseMemObject(buffers[i]);
    printf("  vector_add  %-4s %d sums\n", ok ? "ok" : "FAIL", kCount);
    return ok;
}

static int saxpy(cl_context context, cl_command_queue queue, cl_kernel kernel, float *x, float *y, float *out) {
    const float alpha = 2.5f;
    size_t i;
    int ok;
    cl_mem buffers[2];
    buffers[0] = make_buffer(context, CL_MEM_READ_ONLY, kCount * sizeof(float), x);
    buffers[1] = make_buffer(context, CL_MEM_READ_WRITE, kCount * sizeof(float), y);
    ok = check(clSetKernelArg(kernel, 0, sizeof alpha, &alpha), "clSetKernelArg") &&
         check(clSetKernelArg(kernel, 1, sizeof(cl_mem), &buffers[0]), "clSetKernelArg") &&
         check(clSetKernelArg(kernel, 2, sizeof(cl_mem), &buffers[1]), "clSetKernelArg") &&
         run(queue, kernel, kCount, 0) && read_back(queue, buffers[1], kCount * sizeof(float), out);
    for (i = 0; ok && i < kCount; ++i) ok = out[i] == alpha * x[i] + y[i];
    for (i = 0; i < 2; ++i) clReleaseMemObject(buffers[i]);
    printf("  saxpy       %-4s %d values of %.1f * x + y\n", ok ? "ok" : "FAIL", kCount, alpha);
    return ok;
}

static int reduce_sum(cl_context context, cl_command_queue queue, cl_kernel kernel, float *values, float *partial) {
    const size_t groups = kCount / kGroupSize;
    double expected = 0.0, sum = 0.0;
    size_t i;
    int ok;
    cl_mem buffers[2];
    buffers[0] = make_buffer(context, CL_MEM_READ_ONLY, kCount * sizeof(float), values);
    buffers[1] = make_buffer(context, CL_MEM_WRITE_ONLY, groups * sizeof(float), NULL);
    ok = check(clSetKernelArg(kernel, 0, sizeof(cl_mem), &buffers[0]), "clSetKernelArg") &&
         check(clSetKernelArg(kernel, 1, kGroupSize * sizeof(float), NULL), "clSetKernelArg") &&
         check(clSetKernelArg(kernel, 2, sizeof(cl_mem), &buffers[1]), "clSetKernelArg") &&
         run(queue, kernel, kCount, kGroupSize) && read_back(queue, buffers[1], groups * sizeof(float), partial);
    for (i = 0; i < kCount; ++i) expected += values[i];
    for (i = 0; ok && i < groups; ++i) sum += partial[i];
    ok = ok && sum == expected;
    for (i = 0; i < 2; ++i) clReleaseMemObject(buffers[i]);
    printf("  reduce_sum  %-4s sum of %d values = %.0f (expected %.0f)\n", ok ? "ok" : "FAIL", kCount, sum, expected);
    return ok;
}

/* Opens the database, gets every program and prints what the open did and reported. */
static int get_programs(const char *database, const char *options, cl_context context, const char *const *names,
                        int count, cl_program *programs) {
    zelsdk_params params;
    zelsdk_handle *handle;
    double started;
    int i, ok = 1;

    memset(&params, 0, sizeof params);
    params.options = options;
    params.message = message;
    /* zelsdk_open writes progress only while it builds the device cache. */
    params.progress = -1;
    message[0] = '\0';
    started = now_ms();
    handle = zelsdk_open(database, context, &params);
    if (handle == NULL) {
        fprintf(stderr, "zel-example: %s\n", message);
        return 0;
    }
    printf("  device cache %s\n", params.progress >= 0 ? "built now: every program was compiled for this device"
                                                       : "reused: every program is created from its device binary");
    for (i = 0; i < count; ++i) {
        programs[i] = zelsdk_get_program(handle, names[i], &params);
        if (programs[i] == NULL) {
            fprintf(stderr, "zel-example: program \"%s\": status %lld\n", names[i], (long long)params.status);
            ok = 0;
        }
    }
    printf("  open and get %d programs: %.1f ms\n", count, now_ms() - started);
    if (message[0] != '\0') printf("%s", message);
    zelsdk_close(handle);
    return ok;
}

int main(int argc, char **argv) {
    static const char *const names[] = {"vector_add", "saxpy", "reduce_sum"};
    enum { kPrograms = sizeof names / sizeof names[0] };
    const char *database = argc > 1 ? argv[1] : "demo";
    const char *options = argc > 2 ? argv[2] : "$GETINFO$";
    zelsdk_params params;
    cl_context context;
    cl_device_id device;
    cl_command_queue queue = NULL;
    cl_program programs[kPrograms] = {NULL};
    cl_kernel kernels[kPrograms] = {NULL};
    char device_name[256] = "";
    float *a, *b, *out;
    int i, ok;
    cl_int error = CL_SUCCESS;

    memset(&params, 0, sizeof params);
    params.message = message;
    context = zelsdk_get_shared_context(&params);
    if (context == NULL) {
        fprintf(stderr, "zel-example: no shared context: %s", message);
        return 1;
    }
    device = params.devices[0];
    clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof device_name, device_name, NULL);
    printf("zel-example: database \"%s\" on device \"%s\"\n", database, device_name);

    a = malloc(kCount * sizeof(float));
    b = malloc(kCount * sizeof(float));
    out = malloc(kCount * sizeof(float));
    ok = a != NULL && b != NULL && out != NULL;
    if (!ok) fprintf(stderr, "zel-example: out of memory\n");
    ok = ok && get_programs(database, options, context, names, kPrograms, programs);
    if (ok) {
        queue = clCreateCommandQueue(context, device, 0, &error);
        ok = check(error, "clCreateCommandQueue");
    }
    for (i = 0; ok && i < kPrograms; ++i) {
        kernels[i] = clCreateKernel(programs[i], names[i], &error);
        ok = check(error, "clCreateKernel");
    }
    if (ok) {
        for (i = 0; i < kCount; ++i) {
            a[i] = input_a((size_t)i);
            b[i] = input_b((size_t)i);
        }
        ok = vector_add(context, queue, kernels[0], a, b, out);
        ok = saxpy(context, queue, kernels[1], a, b, out) && ok;
        ok = reduce_sum(context, queue, kernels[2], a, out) && ok;
    }

    for (i = 0; i < kPrograms; ++i) {
        if (kernels[i] != NULL) clReleaseKernel(kernels[i]);
        if (programs[i] != NULL) clReleaseProgram(programs[i]);
    }
    if (queue != NULL) clReleaseCommandQueue(queue);
    /* The shared context belongs to the library for the life of the process: not released. */
    free(a);
    free(b);
    free(out);
    printf("zel-example: %s\n", ok ? "all results correct" : "FAILED");
    return ok ? 0 : 1;
}
