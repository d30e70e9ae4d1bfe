// The roots, directories and file names of a database's two files.
#include "db/paths.h"

#include <cstdio>
#include <cstring>

#include "db/text.h"

namespace zel {
namespace {

constexpr char kInstallDirectoryFormat[] = "%s/%.*s";
constexpr char kOwnDirectoryFormat[] = "%.*s";
// Characters no Windows file name may hold, besides the control characters.
constexpr char kFileNameForbidden[] = "/\\:*?\"<>|";

using SystemRoot = bool (*)(char *root, std::uint32_t size, bool *shared);

bool program_files_default(char *root, std::uint32_t size, bool *) {
    return platform::default_program_files_root(root, size);
}

bool program_data_default(char *root, std::uint32_t size, bool *shared) {
    return platform::default_program_data_root(kVendorDirectory, kCacheDirectory, root, size, shared);
}

bool read_root(const char *override_name, const char *default_name, SystemRoot system_root, char *root, bool *shared) {
    *shared = true;
    if (platform::read_environment(override_name, root, platform::kEnvironmentBufferSize) > 0) return true;
    if (platform::read_environment(default_name, root, platform::kEnvironmentBufferSize) > 0) return true;
    return system_root(root, platform::kEnvironmentBufferSize, shared);
}

}  // namespace

bool read_program_files_root(char *root, bool *shared) {
    return read_root(kProgramFilesOverride, kProgramFilesVariable, program_files_default, root, shared);
}

bool read_program_data_root(char *root, bool *shared) {
    return read_root(kProgramDataOverride, kProgramDataVariable, program_data_default, root, shared);
}

InstallDirectory install_directory_for(const char *name, OptionValue directory, OptionValue install_directory) {
    if (install_directory.text != nullptr) return {install_directory.text, install_directory.length, false};
    if (std::strcmp(name, kFixedDirectoryDatabase) == 0) {
        return {kFixedInstallDirectory, sizeof kFixedInstallDirectory - 1, true};
    }
    if (directory.text != nullptr) return {directory.text, directory.length, true};
    return {kDefaultInstallDirectory, sizeof kDefaultInstallDirectory - 1, true};
}

std::size_t install_directory_length(const char *root, const InstallDirectory &directory) {
    return directory.below_root ? std::strlen(root) + 1 + directory.length : directory.length;
}

void form_install_path(char *path, const char *root, const InstallDirectory &directory, const char *name) {
    const int length = static_cast<int>(directory.length);
    if (directory.below_root) {
        std::sprintf(path, kInstallDirectoryFormat, root, length, directory.text);
    } else {
        std::sprintf(path, kOwnDirectoryFormat, length, directory.text);
    }
    finish_directory(path);
    std::sprintf(path + std::strlen(path), kInstallFileFormat, name);
}

void finish_directory(char *text) {
    for (char *c = text; *c != '\0'; ++c) {
        if (*c == '\\') *c = '/';
    }
    const std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] != '/') std::strcpy(text + length, "/");
}

void append_cache_file_name(char *directory, const char *name, const char *device_name) {
    char device[kDeviceNameRoom + 1];
    copy_field(device, device_name, kDeviceNameRoom);
    for (char *c = device; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || std::strchr(kFileNameForbidden, *c) != nullptr) *c = '_';
    }
    std::sprintf(directory + std::strlen(directory), kCacheFileFormat, name, device);
}

}  // namespace zel
