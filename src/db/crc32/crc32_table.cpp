// The portable CRC-32 path: slicing-by-8, braided over six words at a time, with tables built
// at compile time; and the join of two pieces' running values, which is arithmetic modulo the
// same polynomial.
#include <array>

#include "db/crc32/crc32.h"

namespace zel {
namespace {

constexpr std::uint32_t kReflectedPolynomial = 0xEDB88320u;

// A one-word chain of table look-ups leaves the CPU idle while each waits for the one before;
// six independent running values, one per word of a 48-byte block, keep it busy.
constexpr std::size_t kBraids = 6;
constexpr std::size_t kBlock = kBraids * 8;

// tables[k][b]: the running value, from 0, after the byte b at position k of an 8-byte word and
// then the rest of the word and `zeros_after` zero bytes. The running value after a whole word
// is then the XOR of one look-up per byte.
using WordTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr WordTables make_word_tables(std::size_t zeros_after) {
    std::array<std::uint32_t, 256> single{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
        single[byte] = crc;
    }
    WordTables tables{};
    std::array<std::uint32_t, 256> carried = single;  // after `zeros` zero bytes
    for (std::size_t zeros = 0; zeros <= zeros_after + 7; ++zeros) {
        if (zeros >= zeros_after) tables[7 - (zeros - zeros_after)] = carried;
        for (std::uint32_t &crc : carried) crc = (crc >> 8) ^ single[crc & 0xFFu];
    }
    return tables;
}

// A word followed directly by the next, and a word followed by the five others of its block.
constexpr WordTables kWord = make_word_tables(0);
constexpr WordTables kBraidWord = make_word_tables((kBraids - 1) * 8);

// Eight bytes as a little-endian word, whatever the host's order (compilers make it one load).
inline std::uint64_t little_endian_word(const std::uint8_t *bytes) {
    return static_cast<std::uint64_t>(bytes[0]) | static_cast<std::uint64_t>(bytes[1]) << 8 |
           static_cast<std::uint64_t>(bytes[2]) << 16 | static_cast<std::uint64_t>(bytes[3]) << 24 |
           static_cast<std::uint64_t>(bytes[4]) << 32 | static_cast<std::uint64_t>(bytes[5]) << 40 |
           static_cast<std::uint64_t>(bytes[6]) << 48 | static_cast<std::uint64_t>(bytes[7]) << 56;
}

inline std::uint32_t word_crc(const WordTables &tables, std::uint64_t word) {
    return tables[0][word & 0xFFu] ^ tables[1][(word >> 8) & 0xFFu] ^ tables[2][(word >> 16) & 0xFFu] ^
           tables[3][(word >> 24) & 0xFFu] ^ tables[4][(word >> 32) & 0xFFu] ^ tables[5][(word >> 40) & 0xFFu] ^
           tables[6][(word >> 48) & 0xFFu] ^ tables[7][word >> 56];
}

// Remainders modulo the polynomial as running values hold them: bit 31 - k for x^k.
constexpr std::uint32_t kOne = 1u << 31;

// a * b modulo the polynomial: b times each term of a, b moved up one power of x (one shift
// right, the polynomial added for the term that falls off) between terms.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t term = kOne; term != 0 && a != 0; term >>= 1) {
        if ((a & term) != 0) {
            product ^= b;
            a ^= term;
        }
        b = (b & 1u) != 0 ? (b >> 1) ^ kReflectedPolynomial : b >> 1;
    }
    return product;
}

// x^(8 * 2^k) modulo the polynomial, each the square of the one before: the bytes of any length
// as a product of at most 64 of them.
constexpr std::array<std::uint32_t, 64> make_byte_powers() {
    std::array<std::uint32_t, 64> powers{};
    powers[0] = kOne >> 8;  // x^8
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = multiply(powers[k - 1], powers[k - 1]);
    return powers;
}

constexpr std::array<std::uint32_t, 64> kBytePowers = make_byte_powers();

}  // namespace

std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
    std::uint32_t shift = kOne;
    for (std::size_t k = 0; second_length != 0; ++k, second_length >>= 1) {
        if ((second_length & 1u) != 0) shift = multiply(shift, kBytePowers[k]);
    }
    return multiply(first, shift) ^ second;
}

std::uint32_t crc32_table(std::uint32_t running, const std::uint8_t *bytes, std::size_t length) {
    if (length >= 2 * kBlock) {
        // Each braid's value stands for its words so far, carried up to the start of its word in
        // the next block. One whole block is always left, so that the values land on real bytes.
        std::uint32_t braids[kBraids] = {running};
        for (; length >= 2 * kBlock; bytes += kBlock, length -= kBlock) {
            // One byte position at a time across the six words, so that independent look-ups sit
            // side by side; unrolled, the values stay in registers.
            std::uint64_t words[kBraids];
#pragma GCC unroll 8
            for (std::size_t j = 0; j < kBraids; ++j) words[j] = little_endian_word(bytes + 8 * j) ^ braids[j];
#pragma GCC unroll 8
            for (std::size_t j = 0; j < kBraids; ++j) braids[j] = kBraidWord[0][words[j] & 0xFFu];
#pragma GCC unroll 8
            for (std::size_t k = 1; k < 8; ++k) {
#pragma GCC unroll 8
                for (std::size_t j = 0; j < kBraids; ++j) braids[j] ^= kBraidWord[k][(words[j] >> (8 * k)) & 0xFFu];
            }
        }
        running = 0;
        for (std::size_t j = 0; j < kBraids; ++j) {
            running = word_crc(kWord, little_endian_word(bytes + 8 * j) ^ braids[j] ^ running);
        }
        bytes += kBlock;
        length -= kBlock;
    }
    for (; length >= 8; bytes += 8, length -= 8) running = word_crc(kWord, little_endian_word(bytes) ^ running);
    for (; length > 0; ++bytes, --length) running = (running >> 8) ^ kWord[7][(running ^ *bytes) & 0xFFu];
    return running;
}

}  // namespace zel
