// The test process's environment and time zone.
#pragma once

namespace zel::test {

// Sets a variable of the process environment, both the system's (which the library and child
// processes read) and the C runtime's; null removes it. False when it could not be set.
bool set_variable(const char *name, const char *value);

// Date texts depend on the local time zone; the tests read them in UTC.
void use_utc();

}  // namespace zel::test
