// The device type class and the build options of an entry.
#include "db/build_rules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/format.h"
#include "platform/platform.h"

namespace zel {
namespace {

constexpr char kClassVariable[] = "ZYVRAZELDTYPEFLAGS";
constexpr std::uint32_t kClassBufferSize = 128;
// Chips that take binaries of their own (device type class 2) when the switch asks for it.
constexpr const char *kChipNames[] = {"Ondrel"};
constexpr char kBaseOptions[] = "-fno-bin-source -fno-bin-llvmir -fno-bin-zyvrail";
constexpr char kNoAliasFormat[] = "%s-fno-alias";
constexpr char kOptionSeparator[] = " ";

}  // namespace

// The switch is read the way atoi reads it (strtol, without atoi's undefined overflow); a value
// that does not fit its 128-byte buffer counts as unset.
int device_type_class_for(const char *device_name) {
    char value[kClassBufferSize];
    long flags = 0;
    if (platform::read_environment(kClassVariable, value, kClassBufferSize) > 0) {
        flags = std::strtol(value, nullptr, 10);
    }
    if (flags != 1) return 1;
    for (const char *chip : kChipNames) {
        if (std::strcmp(device_name, chip) == 0) return 2;
    }
    return 1;
}

bool entry_is_built_for(std::uint32_t flags, int device_class) {
    const std::uint32_t entry_class = flags & kEntryClassMask;
    return entry_class == 0 || entry_class == static_cast<std::uint32_t>(device_class);
}

void form_build_options(std::uint32_t flags, char *options) {
    std::strcpy(options, kBaseOptions);
    if ((flags & kEntryNoAlias) != 0) {
        std::sprintf(options + std::strlen(options), kNoAliasFormat, kOptionSeparator);
    }
}

}  // namespace zel
