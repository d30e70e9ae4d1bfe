// The portable CRC-32 path: slicing-by-16 over tables built at compile time.
#include <array>

#include "db/crc32/crc32.h"

namespace zel {
namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

// tables[0][b] is the CRC of the byte b from 0; tables[k][b] carries it over k further zero
// bytes, so that 16 bytes are taken in one step: each by its own table, all XORed together.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr SliceTables make_slice_tables() {
    SliceTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t previous = tables[k - 1][byte];
            tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr SliceTables kSliceTables = make_slice_tables();

// Four bytes as a little-endian word, whatever the host's order (compilers make it one load).
inline std::uint32_t little_endian_word(const std::uint8_t *bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The four bytes of `word` when `distance` more bytes follow them in the step (0 to 12).
inline std::uint32_t word_term(std::uint32_t word, std::size_t distance) {
    const auto &t = kSliceTables;
    return t[distance + 3][word & 0xFFu] ^ t[distance + 2][(word >> 8) & 0xFFu] ^
           t[distance + 1][(word >> 16) & 0xFFu] ^ t[distance][word >> 24];
}

}  // namespace

std::uint32_t crc32_table(std::uint32_t running, const std::uint8_t *bytes, std::size_t length) {
    for (; length >= 16; bytes += 16, length -= 16) {
        running = word_term(little_endian_word(bytes) ^ running, 12) ^ word_term(little_endian_word(bytes + 4), 8) ^
                  word_term(little_endian_word(bytes + 8), 4) ^ word_term(little_endian_word(bytes + 12), 0);
    }
    for (; length > 0; ++bytes, --length) running = (running >> 8) ^ kSliceTables[0][(running ^ *bytes) & 0xFFu];
    return running;
}

}  // namespace zel
