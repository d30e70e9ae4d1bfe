// Every text that the database road writes into the caller's message buffer, in one place.
#pragma once

namespace zel::msg {

// Opening a database.
inline constexpr char kInvalidName[] = "ERROR: invalid ZEL name";
inline constexpr char kInvalidDeviceContext[] = "ERROR: invalid device context";
inline constexpr char kDeviceNotAvailable[] = "ERROR: device '%s' is not available";
inline constexpr char kEnvironmentFailed[] = "ERROR: GetEnvironmentVariable(%s) failed";
inline constexpr char kInvalidFile[] = "ERROR: invalid %s";
inline constexpr char kUpgradeInProgress[] = "ERROR: upgrade may be in progress for %s (please wait for %d %s)";
inline constexpr char kSeconds[] = "sec";
inline constexpr char kMinutes[] = "min";
inline constexpr char kMemoryAllocationFailed[] = "ERROR: memory allocation failed";
inline constexpr char kInvalidChecksum[] = "ERROR: invalid checksum in %s";

// The answer to the options string "version": 69 characters and a line end.
inline constexpr char kBanner[] = "zelsdk64 1.0 - OpenCL program database - Zyvra Silicon Circuits, Inc.\n";
static_assert(sizeof kBanner == 71, "the banner is one line of 69 characters and its line end");

// Building a device cache.
inline constexpr char kProgress[] = "%d";
inline constexpr char kMissingFile[] = "ERROR: missing %s";
inline constexpr char kInvalidDevice[] = "ERROR: invalid device %s";
inline constexpr char kUnableToCreate[] = "ERROR: unable to create %s";
inline constexpr char kUnableToWrite[] = "ERROR: unable to write %s";
inline constexpr char kSeekFailed[] = "ERROR: fseek(%d) failed";
inline constexpr char kMallocFailed[] = "ERROR: malloc(%d) failed";
inline constexpr char kReadFailed[] = "ERROR: fread(%d) failed";
inline constexpr char kCreateProgramFailed[] = "ERROR: clCreateProgramWithBinary() => %d";
inline constexpr char kBuildProgramFailed[] = "ERROR: clBuildProgram() => %d";
inline constexpr char kBinarySizesFailed[] = "ERROR: clGetProgramInfo(CL_PROGRAM_BINARY_SIZES) => %d";
inline constexpr char kBinariesFailed[] = "ERROR: clGetProgramInfo(CL_PROGRAM_BINARIES) => %d";
inline constexpr char kIncorrectChecksum[] = "ERROR: detected incorrect checksum";
inline constexpr char kSeekBodyFailed[] = "ERROR: fseek(BODY) for update failed";
inline constexpr char kSeekStartFailed[] = "ERROR: fseek(START) for update failed";

// Every error above, for what tells whether a text is one of the database road's messages.
inline constexpr const char *kErrorMessages[] = {
        kInvalidName,         kInvalidDeviceContext,   kDeviceNotAvailable, kEnvironmentFailed, kInvalidFile,
        kUpgradeInProgress,   kMemoryAllocationFailed, kInvalidChecksum,    kMissingFile,       kInvalidDevice,
        kUnableToCreate,      kUnableToWrite,          kSeekFailed,         kMallocFailed,      kReadFailed,
        kCreateProgramFailed, kBuildProgramFailed,     kBinarySizesFailed,  kBinariesFailed,    kIncorrectChecksum,
        kSeekBodyFailed,      kSeekStartFailed};

// The "$GETINFO$" report of a database's version, build and install information.
inline constexpr char kInfoReport[] =
        "  VERSION : %d.%d.%d.%d\n"
        "  BUILD   : [%s] [%s] [%s]\n"
        "  INSTALL : [%s] [%s] [%s] [%s %dMHz %dMB]\n";

}  // namespace zel::msg
