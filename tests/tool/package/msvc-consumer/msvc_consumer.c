/* An application for the MSVC ABI without a C runtime (clang-cl, lld-link: clang-cl.cmake) that
 * links zelsdk64.lib through the installed CMake package. It calls the five functions over the
 * stand-in OpenCL.dll beside it, prints one line per check and exits with the number of failed
 * checks (100 when it cannot go on). Needs the install database "app" holding "vadd" below
 * TESTPFZEL. */
#include <zelsdk.h>

#include "stub_control.h"

/* What it calls of KERNEL32, declared here: no Windows headers and no C runtime. */
__declspec(dllimport) void *__stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void *file, const void *bytes, unsigned long size, unsigned long *written,
                                              void *overlapped);
__declspec(dllimport) void *__stdcall LoadLibraryA(const char *name);
__declspec(dllimport) void *__stdcall GetProcAddress(void *module, const char *name);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

#define STD_OUTPUT_HANDLE ((unsigned long)-11)

static unsigned long length_of(const char *text) {
    unsigned long length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

static void write_out(const char *text) {
    unsigned long written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length_of(text), &written, 0);
}

static unsigned int failures = 0;

static void check(int holds, const char *what) {
    write_out(holds ? "ok      " : "FAILED  ");
    write_out(what);
    write_out("\n");
    if (!holds) ++failures;
}

/* A record all zero. No C runtime, so no memset: volatile keeps the compiler from making the
 * loop a call of one. */
static void clear(zelsdk_params *params) {
    volatile unsigned char *byte = (volatile unsigned char *)params;
    for (unsigned long i = 0; i < sizeof *params; ++i) byte[i] = 0;
}

/* An entry of the stand-in (its controls, clReleaseProgram) from `opencl`, the OpenCL.dll that
 * the library loads too. */
#define STANDIN(name) ((__typeof__(&name))GetProcAddress(opencl, #name))

void consumer_main(void) {
    char message[256];
    zelsdk_params params;

    clear(&params);
    message[0] = '\0';
    params.options = "version";
    params.message = message;
    check(zelsdk_open("app", 0, &params) == 0 && length_of(message) == 70 && message[69] == '\n',
          "zelsdk_open(\"version\"): a banner line of 69 characters");
    write_out(message);

    void *opencl = LoadLibraryA("OpenCL.dll");
    __typeof__(&stub_cl_add_platform) add_platform = STANDIN(stub_cl_add_platform);
    __typeof__(&stub_cl_add_device) add_device = STANDIN(stub_cl_add_device);
    __typeof__(&clReleaseProgram) release_program = STANDIN(clReleaseProgram);
    if (add_platform == 0 || add_device == 0 || release_program == 0) {
        write_out("FAILED  the stand-in OpenCL.dll beside the program\n");
        ExitProcess(100);
    }
    /* Member by member: an initializer would be a memcpy, which no C runtime provides here. */
    stub_cl_device_desc desc;
    desc.name = "Ondrel";
    desc.vendor = "Zyvra Silicon Circuits, Inc.";
    desc.version = "OpenCL 1.1 ZYVRA-APP";
    desc.driver_version = "1.0.stand-in";
    desc.global_mem_size = 0x180000000ull;
    desc.max_clock_mhz = 850;
    desc.type = CL_DEVICE_TYPE_GPU;
    cl_device_id gpu = add_device(add_platform(desc.vendor, "OpenCL 1.1 ZYVRA"), &desc);

    clear(&params);
    cl_context context = zelsdk_get_shared_context(&params);
    check(context != 0 && params.devices[0] == gpu && params.devices[1] == 0,
          "zelsdk_get_shared_context: a context, the maker's GPU in slot 0 of the record");
    check(zelsdk_set_shared_context(context, &params) == -1,
          "zelsdk_set_shared_context: -1 while a shared context exists");

    params.options = "$CHECK$$WAIT$";
    params.message = message;
    message[0] = '\0';
    zelsdk_handle *db = zelsdk_open("app", context, &params);
    check(db != 0, "zelsdk_open(\"app\", \"$CHECK$$WAIT$\"): a handle");
    if (db == 0) {
        write_out(message);
        write_out("\n");
        ExitProcess(100);
    }
    cl_program vadd = zelsdk_get_program(db, "vadd", &params);
    check(vadd != 0 && release_program(vadd) == CL_SUCCESS, "zelsdk_get_program(\"vadd\"): a program, released");
    params.status = 0;
    check(zelsdk_get_program(db, "none", &params) == 0 && params.status == -10001,
          "zelsdk_get_program(\"none\"): null, status -10001 at byte 24 of the record");
    check(zelsdk_close(db) == 0, "zelsdk_close: 0");
    ExitProcess(failures);
}
