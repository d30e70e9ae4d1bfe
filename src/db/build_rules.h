// How a device cache build treats an entry: which devices build it (the device type class) and
// with which options. Shared by the library's build and the zel tool, which compiles entries the
// way the build would to find and explain a failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

// A build accepts only a device whose CL_DEVICE_VENDOR holds this text.
inline constexpr char kMakerVendorText[] = "Zyvra Silicon Circuits, Inc.";

inline constexpr std::size_t kBuildOptionsSize = 256;

// Device type class of a device, 1 or 2: 2 only when ZYVRAZELDTYPEFLAGS reads as 1 and the
// device name is one of the chip names that need their own binaries.
int device_type_class_for(const char *device_name);

// Whether a build for a device of `device_class` rebuilds the entry with these flags.
bool entry_is_built_for(std::uint32_t flags, int device_class);

// The options an entry is built with, into a buffer of kBuildOptionsSize bytes: the base options,
// and " -fno-alias" for an entry that asks for it.
void form_build_options(std::uint32_t flags, char *options);

}  // namespace zel
