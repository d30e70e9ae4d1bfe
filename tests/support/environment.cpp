// The test process's environment and time zone.
#include "environment.h"

#include <cstdlib>
#include <ctime>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace zel::test {

bool set_variable(const char *name, const char *value) {
#if defined(_WIN32)
    // The C runtime cannot hold an empty value (it removes the variable), so the system's
    // environment is set last: there an empty value stays set.
    _putenv_s(name, value != nullptr ? value : "");
    return SetEnvironmentVariableA(name, value) || value == nullptr;
#else
    return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
#endif
}

void use_utc() {
#if defined(_WIN32)
    _putenv("TZ=UTC0");
    _tzset();
#else
    setenv("TZ", "UTC0", 1);
    tzset();
#endif
}

}  // namespace zel::test
