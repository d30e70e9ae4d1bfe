/* The README's "Using it" snippet as a program: the lines between the two marks are the README's,
 * word for word (a test compares them), and the end-to-end tests run it against an installed
 * database "app" holding "vadd". Exit status 0 when the open and the retrieval worked. */
#include <stdio.h>

#include <zelsdk.h>

int main(void) {
    /* the README's own alignment, kept */
    /* clang-format off */
    /* README "Using it" begins */
    char message[8192 + 512] = "";   /* room for the longest message */
    zelsdk_params params = {0};
    params.message = message;
    cl_context context = zelsdk_get_shared_context(&params);     /* or your own context */
    if (context == NULL) fputs(message, stderr);
    params.options = "$CHECK$$WAIT$$FRESH$$REUSE$";              /* recommended */
    params.message = message;   /* again: zelsdk_get_shared_context set it back to null */
    zelsdk_handle *db = zelsdk_open("app", context, &params);    /* builds or reuses the cache */
    if (db == NULL) fprintf(stderr, "%s\n", message);
    cl_program vadd = zelsdk_get_program(db, "vadd", &params);
    if (vadd == NULL) fprintf(stderr, "vadd: %s\n", zelsdk_status_text(params.status));
    else clReleaseProgram(vadd);                                 /* yours, once done with it */
    zelsdk_close(db);
    /* README "Using it" ends */
    /* clang-format on */
    return db != NULL && vadd != NULL ? 0 : 1;
}
