// Opening a database: options, device binding, the two paths, the choice between using,
// rebuilding and waiting for the device cache, and the optional verification and report.
#include <cstdlib>
#include <cstring>

#include "db/database.h"
#include "db/io.h"
#include "db/messages.h"
#include "db/report.h"
#include "db/text.h"
#include "platform/platform.h"

namespace zel {
namespace {

constexpr char kCheckToken[] = "$CHECK$";
constexpr char kResyncToken[] = "$RESYNC$";
constexpr char kGetInfoToken[] = "$GETINFO$";
constexpr char kDeviceToken[] = "$DEVICE=";
constexpr char kDirectoryToken[] = "$DIR=";
constexpr char kValueEnd = '$';
constexpr char kVersionQuery[] = "version";

constexpr std::size_t kMaxContextDevices = 16;
constexpr std::size_t kDeviceNameSize = sizeof(zelsdk_handle{}.device_name);

constexpr char kProgramFilesOverride[] = "TESTPFZEL";
constexpr char kProgramFilesVariable[] = "ProgramFiles(x86)";
constexpr char kProgramDataOverride[] = "TESTPDZEL";
constexpr char kProgramDataVariable[] = "ProgramData";
constexpr char kDefaultInstallDirectory[] = "ZYVRA PRELT/bin";
constexpr char kFixedDirectoryDatabase[] = "oxm";
constexpr char kFixedInstallDirectory[] = "ZYVRA DROSK/bin";
constexpr char kInstallDirectoryFormat[] = "%s/%.*s";
constexpr char kInstallFileFormat[] = "%s.zel";
constexpr char kVendorDirectoryFormat[] = "%s/ZYVRA";
constexpr char kCacheDirectoryFormat[] = "%s/%s";
constexpr char kCacheDirectory[] = "ZYVRA/ZEL";
constexpr char kCacheFileFormat[] = "%s_%s.zel";
// Room a path buffer keeps beyond its directory part, for the file name that follows.
constexpr std::size_t kFileNameRoom = 256;
// Characters no Windows file name may hold, besides the control characters.
constexpr char kFileNameForbidden[] = "/\\:*?\"<>|";

constexpr std::int64_t kRebuildAge = 900;
constexpr std::int64_t kSecondsShownBelow = 60;

struct Options {
    bool check;
    bool resync;
    bool getinfo;
    const char *directory;  // the "$DIR=" value inside the caller's string, null when unusable
    std::size_t directory_length;
};

// Reads the tokens; the "$DEVICE=" value goes into `device_name`. The caller's string is only
// read: the "$DIR=" value is kept as a pointer and a length.
Options read_options(const char *options, char *device_name) {
    Options result{};
    if (options == nullptr) return result;
    result.check = std::strstr(options, kCheckToken) != nullptr;
    result.resync = std::strstr(options, kResyncToken) != nullptr;
    result.getinfo = std::strstr(options, kGetInfoToken) != nullptr;
    if (const char *device = std::strstr(options, kDeviceToken)) {
        device += sizeof kDeviceToken - 1;
        std::size_t length = 0;
        while (length < kDeviceNameSize && device[length] != '\0' && device[length] != kValueEnd) ++length;
        std::memcpy(device_name, device, length);
    }
    if (const char *directory = std::strstr(options, kDirectoryToken)) {
        directory += sizeof kDirectoryToken - 1;
        if (const char *end = std::strchr(directory, kValueEnd)) {
            result.directory = directory;
            result.directory_length = static_cast<std::size_t>(end - directory);
        }
    }
    return result;
}

bool name_is_valid(const char *name) {
    return name != nullptr && field_length(name, kMaxDatabaseName + 1) <= kMaxDatabaseName;
}

// Binds the requested device of the context (by "#index" or by name, else the first) and
// reads its name into device_name.
bool bind_device(zelsdk_handle &handle, char *message) {
    cl_device_id devices[kMaxContextDevices] = {};
    std::size_t devices_size = 0;
    if (clGetContextInfo(handle.context, CL_CONTEXT_DEVICES, sizeof devices, devices, &devices_size) !=
        CL_SUCCESS) {
        write_message(message, msg::kInvalidDeviceContext);
        return false;
    }
    // Never more than the list holds, whatever size the runtime reports.
    std::size_t count = devices_size / sizeof(cl_device_id);
    if (count > kMaxContextDevices) count = kMaxContextDevices;

    char requested[kDeviceNameSize + 1];
    copy_field(requested, handle.device_name, kDeviceNameSize);
    handle.device = devices[0];
    if (requested[0] == '#') {
        // atoi's reading, without its undefined overflow: out-of-range values fail below.
        const long index = std::strtol(requested + 1, nullptr, 10);
        if (index < 0 || static_cast<unsigned long>(index) >= count) {
            write_message(message, msg::kDeviceNotAvailable, requested);
            return false;
        }
        handle.device = devices[index];
    } else if (requested[0] != '\0') {
        // Every device's name is read, also after a match: a context whose names cannot all
        // be read is refused as invalid, whichever device was asked for.
        bool found = false;
        for (std::size_t i = 0; i < count; ++i) {
            char name[kDeviceNameSize];
            if (clGetDeviceInfo(devices[i], CL_DEVICE_NAME, sizeof name, name, nullptr) != CL_SUCCESS) {
                write_message(message, msg::kInvalidDeviceContext);
                return false;
            }
            if (!found && std::strncmp(name, handle.device_name, kDeviceNameSize) == 0) {
                handle.device = devices[i];
                found = true;
            }
        }
        if (!found) {
            write_message(message, msg::kDeviceNotAvailable, requested);
            return false;
        }
    }
    if (clGetDeviceInfo(handle.device, CL_DEVICE_NAME, kDeviceNameSize, handle.device_name, nullptr) !=
        CL_SUCCESS) {
        write_message(message, msg::kInvalidDeviceContext);
        return false;
    }
    return true;
}

// Reads a root directory from the override variable when it has a value, else from the
// default one. A value that does not fit the buffer counts as unset.
bool read_root(const char *override_name, const char *default_name, char *root, char *message) {
    if (platform::read_environment(override_name, root, platform::kEnvironmentBufferSize) > 0) return true;
    if (platform::read_environment(default_name, root, platform::kEnvironmentBufferSize) > 0) return true;
    write_message(message, msg::kEnvironmentFailed, default_name);
    return false;
}

// Turns backslashes into "/" and ends a non-empty directory text with one "/".
void finish_directory(char *text) {
    for (char *c = text; *c != '\0'; ++c) {
        if (*c == '\\') *c = '/';
    }
    const std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] != '/') std::strcpy(text + length, "/");
}

char *allocate_path(std::size_t directory_length, char *message) {
    auto *path = static_cast<char *>(io::allocate(directory_length + kFileNameRoom));
    if (path == nullptr) write_message(message, msg::kMemoryAllocationFailed);
    return path;
}

// The install database under the program-files root, or the bare file name in the current
// directory when no file of the full path can be opened.
bool resolve_install_path(zelsdk_handle &handle, const char *name, const Options &options, char *message) {
    char root[platform::kEnvironmentBufferSize];
    if (!read_root(kProgramFilesOverride, kProgramFilesVariable, root, message)) return false;
    const char *directory = kDefaultInstallDirectory;
    std::size_t directory_length = sizeof kDefaultInstallDirectory - 1;
    if (std::strcmp(name, kFixedDirectoryDatabase) == 0) {
        directory = kFixedInstallDirectory;
        directory_length = sizeof kFixedInstallDirectory - 1;
    } else if (options.directory != nullptr) {
        directory = options.directory;
        directory_length = options.directory_length;
    }
    handle.install_path = allocate_path(std::strlen(root) + 1 + directory_length, message);
    if (handle.install_path == nullptr) return false;
    std::sprintf(handle.install_path, kInstallDirectoryFormat, root, static_cast<int>(directory_length),
                 directory);
    finish_directory(handle.install_path);
    std::sprintf(handle.install_path + std::strlen(handle.install_path), kInstallFileFormat, name);
    handle.file = io::open(handle.install_path, "rb");
    if (handle.file == nullptr) {
        std::sprintf(handle.install_path, kInstallFileFormat, name);
    } else {
        io::close(handle.file);
    }
    return true;
}

// The device name as it stands in the cache's file name: what Windows cannot hold becomes "_".
void file_name_device(const char *device_name, char *out) {
    copy_field(out, device_name, kDeviceNameSize);
    for (char *c = out; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 || std::strchr(kFileNameForbidden, *c) != nullptr) *c = '_';
    }
}

// Creates the cache directories where missing (failures show later, when the cache cannot be
// created) and forms the cache path inside the last one.
bool resolve_cache_path(zelsdk_handle &handle, const char *name, char *message) {
    char root[platform::kEnvironmentBufferSize];
    if (!read_root(kProgramDataOverride, kProgramDataVariable, root, message)) return false;
    handle.cache_path = allocate_path(std::strlen(root) + sizeof kCacheDirectory, message);
    if (handle.cache_path == nullptr) return false;
    char *path = handle.cache_path;
    std::sprintf(path, kVendorDirectoryFormat, root);
    if (!platform::directory_exists(path)) platform::create_directory(path);
    std::sprintf(path, kCacheDirectoryFormat, root, kCacheDirectory);
    if (!platform::directory_exists(path)) platform::create_shared_cache_directory(path);
    finish_directory(path);
    char device[kDeviceNameSize + 1];
    file_name_device(handle.device_name, device);
    std::sprintf(path + std::strlen(path), kCacheFileFormat, name, device);
    return true;
}

bool read_install_version(zelsdk_handle &handle, char *message) {
    handle.file = io::open(handle.install_path, "rb");
    if (handle.file == nullptr) return true;
    const std::size_t got = io::read(handle.file, &handle.header, sizeof handle.header);
    io::close(handle.file);
    if (got < sizeof handle.header) {
        write_message(message, msg::kInvalidFile, handle.install_path);
        return false;
    }
    handle.install_version = handle.header.version;
    return true;
}

// An invalid cache modified less than 900 seconds ago is taken for another process's build in
// progress: false, with the wait message. A modification time that cannot be read gives no sign
// of such a build, so the cache counts as old. A time at most 900 seconds ahead counts as just
// modified; one further ahead comes from a clock gone wrong and counts as old.
bool old_enough_to_rebuild(const zelsdk_handle &handle, char *message) {
    std::int64_t modified = 0;
    if (!platform::modification_time(handle.cache_path, &modified)) return true;
    std::int64_t age = platform::current_time() - modified;
    if (age < -kRebuildAge) return true;
    if (age < 0) age = 0;
    if (age >= kRebuildAge) return true;
    const auto remaining = static_cast<int>(kRebuildAge - age);
    if (remaining < kSecondsShownBelow) {
        write_message(message, msg::kUpgradeInProgress, handle.cache_path, remaining, msg::kSeconds);
    } else {
        write_message(message, msg::kUpgradeInProgress, handle.cache_path,
                      remaining / static_cast<int>(kSecondsShownBelow), msg::kMinutes);
    }
    return false;
}

std::size_t read_header(zelsdk_handle &handle) { return io::read(handle.file, &handle.header, sizeof handle.header); }

// Opens the device cache, building or rebuilding it when it is missing, out of date or
// invalid, and leaves its valid header in the handle with the stream right behind it.
bool open_cache(zelsdk_handle &handle, const Options &options, char *message, zelsdk_params *params) {
    bool invalid = options.resync;
    handle.file = io::open(handle.cache_path, "rb");
    if (handle.file == nullptr) {
        if (build_device_cache(&handle, message, params) == nullptr) return false;
        invalid = false;
    }
    bool rebuild = false;
    if (header_is_valid(handle.header, read_header(handle)) && !invalid) {
        rebuild = static_cast<std::int32_t>(handle.header.version) <
                  static_cast<std::int32_t>(handle.install_version);
    } else {
        if (!old_enough_to_rebuild(handle, message)) return false;
        rebuild = true;
    }
    if (!rebuild) return true;
    io::close(handle.file);
    if (build_device_cache(&handle, message, params) == nullptr) return false;
    if (!header_is_valid(handle.header, read_header(handle))) {
        write_message(message, msg::kInvalidFile, handle.cache_path);
        return false;
    }
    return true;
}

// Closes and deletes a cache found damaged, so that the next open rebuilds it.
bool discard_cache(zelsdk_handle &handle) {
    io::close(handle.file);
    platform::delete_file(handle.cache_path);
    return false;
}

bool read_entries(zelsdk_handle &handle, bool check, char *message) {
    const std::size_t table_bytes = static_cast<std::size_t>(handle.header.entry_count) * sizeof(zelsdk_entry);
    handle.entries = static_cast<zelsdk_entry *>(io::allocate(table_bytes));
    if (handle.entries == nullptr) {
        write_message(message, msg::kMemoryAllocationFailed);
        return false;
    }
    if (io::read(handle.file, handle.entries, table_bytes) != table_bytes) {
        write_message(message, msg::kInvalidFile, handle.cache_path);
        return discard_cache(handle);
    }
    if (!check) return true;
    std::uint64_t body_bytes = 0;
    if (cache_checksum(handle.file, handle, &body_bytes) != handle.header.checksum) {
        write_message(message, msg::kInvalidChecksum, handle.cache_path);
        return discard_cache(handle);
    }
    return true;
}

void report_info(zelsdk_handle &handle, char *message) {
    message[0] = '\0';
    if (handle.header.info_offset == 0) return;
    io::seek(handle.file, handle.header.info_offset);
    io::read(handle.file, &handle.info, sizeof handle.info);
    format_info_report(handle.header, handle.info, message);
}

// Everything after the handle's allocation; false when the handle is to be released.
bool open_handle(zelsdk_handle &handle, const char *name, cl_context context, zelsdk_params *params) {
    char *message = params != nullptr ? params->message : nullptr;
    const char *option_text = params != nullptr ? params->options : nullptr;
    const Options options = read_options(option_text, handle.device_name);
    if (context == nullptr && option_text != nullptr && std::strcmp(option_text, kVersionQuery) == 0) {
        if (message != nullptr) std::strcpy(message, msg::kBanner);
        return false;
    }
    handle.context = context;
    if (!bind_device(handle, message)) return false;
    if (message != nullptr) message[0] = '\0';
    if (!resolve_install_path(handle, name, options, message)) return false;
    if (!resolve_cache_path(handle, name, message)) return false;
    if (!read_install_version(handle, message)) return false;
    if (!open_cache(handle, options, message, params)) return false;
    if (!read_entries(handle, options.check, message)) return false;
    if (options.getinfo && message != nullptr) report_info(handle, message);
    return true;
}

}  // namespace

zelsdk_handle *open_database(const char *name, cl_context context, zelsdk_params *params) {
    char *message = params != nullptr ? params->message : nullptr;
    if (!name_is_valid(name)) {
        write_message(message, msg::kInvalidName);
        return nullptr;
    }
    zelsdk_handle *handle = allocate_handle(name);
    if (handle == nullptr) {
        write_message(message, msg::kMemoryAllocationFailed);
        return nullptr;
    }
    if (!open_handle(*handle, name, context, params)) {
        release_handle(handle);
        return nullptr;
    }
    return handle;
}

}  // namespace zel
