/* A consumer of the installed package, in C89 and later: asks the library for its product
 * banner. It leaves CL_TARGET_OPENCL_VERSION to the header. */
#include <stdio.h>
#include <string.h>

#include <zelsdk.h>

int main(void) {
    char message[256] = "";
    zelsdk_params params;
    memset(&params, 0, sizeof params);
    params.options = "version";
    params.message = message;
    if (zelsdk_open("app", NULL, &params) != NULL || message[0] == '\0') {
        fputs("no banner from the library\n", stderr);
        return 1;
    }
    fputs(message, stdout);
    return 0;
}
