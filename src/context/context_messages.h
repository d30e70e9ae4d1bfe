// Every text that the shared context writes into the caller's message buffer, in one place. Each
// ends with a line end, unlike the database road's.
#pragma once

namespace zel::msg {

inline constexpr char kPlatformCountFailed[] = "ERROR: clGetPlatformIDs(0,0,*) => %d (failed)\n";
inline constexpr char kPlatformListFailed[] = "ERROR: clGetPlatformIDs(%d,*,0) => %d (failed)\n";
// Our own message for a platform list that cannot be allocated, in the style of the device list's.
inline constexpr char kPlatformListNoMemory[] = "ERROR: new cl_platform_id[] failed\n";
inline constexpr char kPlatformInfoFailed[] = "ERROR: clGetPlatformInfo([%d],...) => %d (failed)\n";
inline constexpr char kNoPlatform[] = "ERROR: Could not find a valid ZYVRA platform\n";
inline constexpr char kProbeContextFailed[] = "ERROR: clCreateContextFromType(CL_DEVICE_TYPE_GPU) => %d (failed)\n";
inline constexpr char kDeviceQueryFailed[] = "ERROR: clGetContextInfo() => %d\n";
inline constexpr char kDeviceListNoMemory[] = "ERROR: new cl_device_id[] failed\n";
// The device value ends at a "$" inside the options, so it is printed by its length.
inline constexpr char kDeviceNotFound[] = "ERROR: requested device [%.*s] not found\n";
inline constexpr char kProbeReleaseFailed[] = "ERROR: clReleaseContext() => %d\n";
inline constexpr char kSharedContextFailed[] = "ERROR: clCreateContext() => %d (failed)\n";

}  // namespace zel::msg
