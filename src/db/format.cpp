// Header validity, the running CRC-32 and the program-name hash.
#include "db/format.h"

namespace zel {

bool header_is_valid(const zelsdk_header &header, std::size_t bytes_read) {
    return bytes_read == sizeof(zelsdk_header) && header.magic == kDatabaseMagic &&
           header.entry_count >= 1 && header.entry_count <= kMaxEntryCount;
}

std::uint32_t crc32_update(std::uint32_t running, const void *bytes, std::int32_t length) {
    const auto *byte = static_cast<const std::uint8_t *>(bytes);
    for (std::int32_t i = 0; i < length; ++i) {
        running ^= byte[i];
        for (int bit = 0; bit < 8; ++bit) {
            running = (running & 1u) != 0 ? (running >> 1) ^ 0xEDB88320u : running >> 1;
        }
    }
    return running;
}

std::uint32_t hash_name(const char *name, std::uint32_t start) {
    std::uint32_t hash = start;
    for (const auto *byte = reinterpret_cast<const unsigned char *>(name); *byte != 0; ++byte) {
        hash = hash * 33u + *byte;
    }
    return hash;
}

}  // namespace zel
