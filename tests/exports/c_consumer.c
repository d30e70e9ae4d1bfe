/* A C application of the public header, built as C90 (C89), C99 and C11: it compiles, links to the
 * shared library, and the five functions take null arguments without harm, the status names
 * serve C89 on, and from C99 on the status texts serve C. Exits 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "zelsdk.h"

static int failures = 0;

static void check(int holds, const char *what) {
    if (!holds) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    zelsdk_params params;
    char message[256];

    check(zelsdk_close(NULL) == 0, "zelsdk_close(NULL) returns 0");
    check(zelsdk_set_shared_context(NULL, NULL) == -1, "zelsdk_set_shared_context(NULL, NULL) returns -1");

    memset(&params, 0, sizeof params);
    params.status = 1;
    check(zelsdk_get_program(NULL, "k", &params) == NULL, "zelsdk_get_program(NULL, ...) returns NULL");
    check(params.status == -10000, "a null handle gives the status -10000");
    check(ZELSDK_STATUS_NULL_ARGUMENT == -10000 && ZELSDK_STATUS_NOT_FOUND == -10001 &&
                  ZELSDK_STATUS_SEEK_FAILED == -10002 && ZELSDK_STATUS_OUT_OF_MEMORY == -10003 &&
                  ZELSDK_STATUS_SHORT_READ == -10004,
          "the status names have their codes, from C89 on");
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
    check(strcmp(zelsdk_status_text(params.status), "null handle or program name") == 0,
          "the status has its text, from C");
#endif
    check(zelsdk_get_program(NULL, NULL, NULL) == NULL, "zelsdk_get_program(NULL, NULL, NULL) returns NULL");

    check(zelsdk_open(NULL, NULL, NULL) == NULL, "zelsdk_open(NULL, NULL, NULL) returns NULL");
    memset(&params, 0, sizeof params);
    message[0] = '\0';
    params.message = message;
    check(zelsdk_open(NULL, NULL, &params) == NULL, "zelsdk_open without a name returns NULL");
    check(message[0] == '\0' || strncmp(message, "ERROR: ", 7) == 0, "a message begins with \"ERROR: \"");

    /* No OpenCL runtime can be loaded here: the creation fails, and the state stays empty. */
    check(zelsdk_get_shared_context(NULL) == NULL, "zelsdk_get_shared_context(NULL) without a runtime is NULL");
    check(zelsdk_set_shared_context(NULL, NULL) == -1, "a null context is refused after a failed creation");

    return failures == 0 ? 0 : 1;
}
