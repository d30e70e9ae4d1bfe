// A library the "absent" stand-ins depend on and that the loader never finds at run time.
#include "stub_control.h"

extern "C" STUB_EXPORT_SYMBOL int stub_missing_dependency_marker(void) { return 1; }
