// Where a database's files lie: the two roots, the install directory and path, the cache
// directory and the cache's file name. The library's open and the zel tool both form them here,
// so that the tool finds exactly the files an open would.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace zel {

inline constexpr char kProgramFilesOverride[] = "TESTPFZEL";
inline constexpr char kProgramFilesVariable[] = "ProgramFiles(x86)";
inline constexpr char kProgramDataOverride[] = "TESTPDZEL";
inline constexpr char kProgramDataVariable[] = "ProgramData";
inline constexpr char kDefaultInstallDirectory[] = "ZYVRA PRELT/bin";
inline constexpr char kFixedDirectoryDatabase[] = "oxm";
inline constexpr char kFixedInstallDirectory[] = "ZYVRA DROSK/bin";
inline constexpr char kInstallFileFormat[] = "%s.zel";
inline constexpr char kVendorDirectory[] = "ZYVRA";
inline constexpr char kVendorDirectoryFormat[] = "%s/ZYVRA";
inline constexpr char kCacheDirectoryFormat[] = "%s/%s";
inline constexpr char kCacheDirectory[] = "ZYVRA/ZEL";
inline constexpr char kCacheFileFormat[] = "%s_%s.zel";
// Room a path buffer keeps beyond its directory part, for the file name that follows.
inline constexpr std::size_t kFileNameRoom = 256;
inline constexpr std::size_t kDeviceNameRoom = 64;

// Reads a root directory (into a buffer of platform::kEnvironmentBufferSize bytes) from its
// override variable when it has a value, else from its default one, else, on a system without
// that environment, from the system's own place. A value that does not fit counts as unset.
// False when none gives a root. `shared`: whether the caches below the root are for every local
// user, as they are everywhere but in a user's own cache directory.
bool read_program_files_root(char *root, bool *shared);
bool read_program_data_root(char *root, bool *shared);

// A value of the options string, as the text between its token and the closing "$"; `text` is
// null when the token is missing or no "$" ends its value.
struct OptionValue {
    const char *text;
    std::size_t length;
};

// The install directory of a database: a "$INSTALLDIR=" value is the directory itself; without
// one the directory lies below the root: the "$DIR=" value, else the default, and the database
// "oxm" always has its own.
struct InstallDirectory {
    const char *text;
    std::size_t length;
    bool below_root;
};
InstallDirectory install_directory_for(const char *name, OptionValue directory, OptionValue install_directory);

// Length of the install path's directory part; a buffer for the whole path holds kFileNameRoom
// more bytes.
std::size_t install_directory_length(const char *root, const InstallDirectory &directory);
// Forms the full install path: root, "/" and the directory (or the directory alone when it is
// not below the root), backslashes turned into "/", one "/" and "<name>.zel".
void form_install_path(char *path, const char *root, const InstallDirectory &directory, const char *name);

// Turns backslashes into "/" and ends a non-empty directory text with one "/".
void finish_directory(char *text);

// Appends "<name>_<device>.zel" to a finished directory text; in the device name what Windows
// cannot hold in a file name becomes "_". The device name may fill its 64 bytes without a
// terminator.
void append_cache_file_name(char *directory, const char *name, const char *device_name);

}  // namespace zel
