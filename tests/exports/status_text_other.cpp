// A second file that uses zelsdk_status_text, so that the test sees whether the program holds one
// definition of it or one per file.
#include <cstdint>

#include "zelsdk_status.h"

using status_text_function = const char *(*)(std::int64_t);
status_text_function status_text_of_another_file();

status_text_function status_text_of_another_file() { return &zelsdk_status_text; }
