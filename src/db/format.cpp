// Header validity and the program-name hash (the running CRC-32 is in crc32/).
#include "db/format.h"

namespace zel {

bool header_is_valid(const zelsdk_header &header, std::size_t bytes_read) {
    return bytes_read == sizeof(zelsdk_header) && header.magic == kDatabaseMagic && header.entry_count >= 1 &&
           header.entry_count <= kMaxEntryCount;
}

std::uint32_t hash_name(const char *name, std::uint32_t start) {
    std::uint32_t hash = start;
    for (const auto *byte = reinterpret_cast<const unsigned char *>(name); *byte != 0; ++byte) {
        hash = hash * 33u + *byte;
    }
    return hash;
}

}  // namespace zel
