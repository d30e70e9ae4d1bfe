/* An application linked against the system's ICD loader, run with the maker platform first on
   LD_LIBRARY_PATH: it starts only if every version node it asks for is there, and it checks
   that OpenCL 1.2 and 2.0 calls reach PoCL, that the maker's answers stay (its build options
   taken off for compiling and linking apart too), and that an entry point PoCL's table lacks
   says so. */
#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#include <CL/cl.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect_code(const char *what, cl_int actual, cl_int expected) {
    if (actual == expected) return;
    printf("%s: %d, expected %d\n", what, (int)actual, (int)expected);
    ++failures;
}

int main(void) {
    static const char kVendor[] = "Zyvra Silicon Circuits, Inc.";
    static const char kVersion[] = "OpenCL 1.1 ZYVRA maker platform over ";
    enum { kCount = 64 };
    const cl_queue_properties queue_properties[] = {CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0};
    const cl_uint pattern = 0x5a17c0deu;
    cl_uint values[kCount];
    char text[256] = {0};
    cl_platform_id platform = NULL;
    cl_device_id device = NULL;
    cl_context context = NULL;
    cl_command_queue queue = NULL;
    cl_command_queue_properties properties = 0;
    cl_mem buffer = NULL;
    cl_int error = CL_SUCCESS;
    size_t i = 0;

    expect_code("clGetPlatformIDs", clGetPlatformIDs(1, &platform, NULL), CL_SUCCESS);
    expect_code("clGetPlatformInfo", clGetPlatformInfo(platform, CL_PLATFORM_VENDOR, sizeof text, text, NULL),
                CL_SUCCESS);
    if (strcmp(text, kVendor) != 0) printf("platform vendor \"%s\"\n", text), ++failures;
    expect_code("clGetPlatformInfo", clGetPlatformInfo(platform, CL_PLATFORM_VERSION, sizeof text, text, NULL),
                CL_SUCCESS);
    if (strncmp(text, kVersion, sizeof kVersion - 1) != 0) printf("platform version \"%s\"\n", text), ++failures;
    expect_code("clGetDeviceIDs", clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, NULL), CL_SUCCESS);
    context = clCreateContext(NULL, 1, &device, NULL, NULL, &error);
    expect_code("clCreateContext", error, CL_SUCCESS);
    if (failures != 0) return 1;

    /* 2.0: the queue is PoCL's, with the properties asked for. */
    queue = clCreateCommandQueueWithProperties(context, device, queue_properties, &error);
    expect_code("clCreateCommandQueueWithProperties", error, CL_SUCCESS);
    if (queue == NULL) return 1;
    expect_code("clGetCommandQueueInfo",
                clGetCommandQueueInfo(queue, CL_QUEUE_PROPERTIES, sizeof properties, &properties, NULL), CL_SUCCESS);
    if (properties != CL_QUEUE_PROFILING_ENABLE)
        printf("queue properties %lx\n", (unsigned long)properties), ++failures;

    /* 1.2: a fill, read back. */
    buffer = clCreateBuffer(context, CL_MEM_READ_WRITE, sizeof values, NULL, &error);
    expect_code("clCreateBuffer", error, CL_SUCCESS);
    expect_code("clEnqueueFillBuffer",
                clEnqueueFillBuffer(queue, buffer, &pattern, sizeof pattern, 0, sizeof values, 0, NULL, NULL),
                CL_SUCCESS);
    memset(values, 0, sizeof values);
    expect_code("clEnqueueReadBuffer",
                clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof values, values, 0, NULL, NULL), CL_SUCCESS);
    for (i = 0; i < kCount; ++i) {
        if (values[i] != pattern) {
            printf("value %u at %u after the fill\n", (unsigned)values[i], (unsigned)i);
            ++failures;
            break;
        }
    }

    /* 1.2: compiling and linking apart take the maker's build options off, as a build does. */
    {
        static const char *source = "__kernel void twice(__global int *x) { x[get_global_id(0)] *= TWICE; }\n";
        cl_program compiled = clCreateProgramWithSource(context, 1, &source, NULL, &error);
        cl_program linked = NULL;
        cl_kernel kernel = NULL;
        expect_code("clCreateProgramWithSource", error, CL_SUCCESS);
        expect_code("clCompileProgram",
                    clCompileProgram(compiled, 1, &device, "-fno-bin-source -DTWICE=2 -fno-alias", 0, NULL, NULL, NULL,
                                     NULL),
                    CL_SUCCESS);
        linked = clLinkProgram(context, 1, &device, "-fno-bin-llvmir", 1, &compiled, NULL, NULL, &error);
        expect_code("clLinkProgram", error, CL_SUCCESS);
        if (linked != NULL) {
            kernel = clCreateKernel(linked, "twice", &error);
            expect_code("clCreateKernel of the linked program", error, CL_SUCCESS);
            if (kernel != NULL) clReleaseKernel(kernel);
            clReleaseProgram(linked);
        }
        clReleaseProgram(compiled);
    }

    /* Null handles get the codes of their kind; a call PoCL's table has no slot filled for
       (clSetCommandQueueProperty) is refused as an operation. */
    clCreateCommandQueueWithProperties(NULL, device, NULL, &error);
    expect_code("clCreateCommandQueueWithProperties(NULL)", error, CL_INVALID_CONTEXT);
    expect_code("clRetainDevice(NULL)", clRetainDevice(NULL), CL_INVALID_DEVICE);
    expect_code("clUnloadPlatformCompiler(NULL)", clUnloadPlatformCompiler(NULL), CL_INVALID_PLATFORM);
    clLinkProgram(NULL, 0, NULL, "-fno-alias", 0, NULL, NULL, NULL, &error);
    expect_code("clLinkProgram(NULL)", error, CL_INVALID_CONTEXT);
    expect_code("clSetCommandQueueProperty", clSetCommandQueueProperty(queue, 0, CL_FALSE, NULL), CL_INVALID_OPERATION);

    clReleaseMemObject(buffer);
    clReleaseCommandQueue(queue);
    clReleaseContext(context);
    if (failures == 0) printf("OpenCL 1.2 and 2.0 calls through the system's loader reached the maker platform\n");
    return failures == 0 ? 0 : 1;
}
