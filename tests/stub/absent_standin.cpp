// A runtime file that exists but cannot be loaded: it needs a library the loader cannot find.
#include "stub_control.h"

extern "C" int stub_missing_dependency_marker(void);

extern "C" STUB_EXPORT_SYMBOL int stub_absent_marker(void) { return stub_missing_dependency_marker(); }
