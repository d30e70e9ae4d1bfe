// The join of two pieces' CRC-32 running values, against the running value of the whole, and
// its powers of x against each other beyond any buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "db/crc32/crc32.h"
#include "db/format.h"

namespace {

std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t &byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

std::uint32_t update(std::uint32_t running, const std::uint8_t *bytes, std::size_t length) {
    return zel::crc32_update(running, bytes, static_cast<std::int32_t>(length));
}

// Lengths of no byte, one, odd ones, ones about a vector block and a period, and a large one.
constexpr std::size_t kLengths[] = {0, 1, 3, 17, 64, 255, 1000, 4097, (std::size_t{1} << 20) + 5};
constexpr std::uint32_t kStarts[] = {zel::kCrcStart, 0u, 0x9E3779B9u};

TEST(Crc32Combine, RunningValuesJoinAsTheWhole) {
    const std::vector<std::uint8_t> bytes = random_bytes(2 * kLengths[std::size(kLengths) - 1], 1);
    for (std::size_t first_length : kLengths) {
        for (std::size_t second_length : kLengths) {
            const std::uint8_t *second = bytes.data() + first_length;
            for (std::uint32_t start : kStarts) {
                const std::uint32_t first_value = update(start, bytes.data(), first_length);
                EXPECT_EQ(zel::crc32_combine(first_value, update(0, second, second_length), second_length),
                          update(start, bytes.data(), first_length + second_length))
                        << first_length << " then " << second_length << " bytes from " << start;
            }
        }
    }
}

// Each piece checksummed on its own, as a file's checksum is: its running value from kCrcStart,
// complemented.
TEST(Crc32Combine, FinishedChecksumsJoinAsTheWhole) {
    const std::vector<std::uint8_t> bytes = random_bytes(2 * kLengths[std::size(kLengths) - 1], 2);
    auto checksum = [](const std::uint8_t *piece, std::size_t length) {
        return ~update(zel::kCrcStart, piece, length);
    };
    for (std::size_t first_length : kLengths) {
        for (std::size_t second_length : kLengths) {
            const std::uint8_t *second = bytes.data() + first_length;
            EXPECT_EQ(zel::crc32_combine(checksum(bytes.data(), first_length), checksum(second, second_length),
                                         second_length),
                      checksum(bytes.data(), first_length + second_length))
                    << first_length << " then " << second_length << " bytes";
        }
    }
}

// A file read in chunks of random sizes, each summed from 0 but the first, joined in order.
TEST(Crc32Combine, ChunksJoinInOrder) {
    const std::vector<std::uint8_t> bytes = random_bytes(3u << 20, 3);
    const std::uint32_t whole = update(zel::kCrcStart, bytes.data(), bytes.size());
    std::mt19937 random(4);
    for (int round = 0; round < 8; ++round) {
        std::size_t position = random() % 100000;
        std::uint32_t joined = update(zel::kCrcStart, bytes.data(), position);
        while (position < bytes.size()) {
            const std::size_t chunk = std::min<std::size_t>(1 + random() % (1u << 20), bytes.size() - position);
            joined = zel::crc32_combine(joined, update(0, bytes.data() + position, chunk), chunk);
            position += chunk;
        }
        EXPECT_EQ(joined, whole) << "round " << round;
    }
}

// Zero bytes change a running value only by moving it: joining n zeros to a value is the same as
// joining them in two parts, and for lengths a buffer holds the same as feeding them. Beyond
// that, each bit of a 64-bit length comes into play.
TEST(Crc32Combine, LengthsBeyondAnyBufferAddUp) {
    const std::vector<std::uint8_t> zeros(1u << 20);
    for (std::size_t length : {std::size_t{1}, std::size_t{63}, std::size_t{4096}, zeros.size()}) {
        for (std::uint32_t start : kStarts) {
            EXPECT_EQ(zel::crc32_combine(start, 0, length), update(start, zeros.data(), length)) << length << " zeros";
        }
    }
    constexpr std::uint64_t kParts[][2] = {{1, 1},
                                           {std::uint64_t{1} << 31, std::uint64_t{1} << 31},
                                           {(std::uint64_t{1} << 32) + 7, (std::uint64_t{1} << 40) - 1},
                                           {std::uint64_t{1} << 62, (std::uint64_t{1} << 62) + 12345},
                                           {~std::uint64_t{0} - 100, 100}};
    for (const auto &part : kParts) {
        for (std::uint32_t start : kStarts) {
            EXPECT_EQ(zel::crc32_combine(zel::crc32_combine(start, 0, part[0]), 0, part[1]),
                      zel::crc32_combine(start, 0, part[0] + part[1]))
                    << part[0] << " and " << part[1] << " zeros from " << start;
        }
    }
}

}  // namespace
