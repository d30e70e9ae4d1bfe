// Carry-less-multiply folding of the CRC-32: its multipliers and the 128-bit steps every
// carry-less path shares.
//
// Loaded little-endian, a 16-byte lane holds the first message bit in bit 0, so bit i stands
// for x^(127-i): the lane is L*x^64 + H, L and H its low and high 64 bits read bit-reversed.
// Moving the lane D bits further on multiplies it by x^D, and modulo the CRC polynomial P
//     L*x^(D+64) + H*x^D  ==  L*(x^(D+32) mod P)*x^32 + H*(x^(D-32) mod P)*x^32.
// PCLMULQDQ of two bit-reversed operands gives the bit-reversed product shifted by one place,
// so the 33-bit multiplier rev32(x^(D+32) mod P) << 1 times the low half stands exactly for the
// first term and rev32(x^(D-32) mod P) << 1 times the high half for the second. Both products
// fit in 128 bits, so the moved lane is again one lane, added (XOR) to the lane D bits further.
// The tests recompute every multiplier from P.
//
// When every lane has been folded into one, that lane is congruent modulo P to the bytes it
// stands for (with the running value added into their first 32 bits), so the CRC of its own
// 16 bytes from 0 is the running value of the whole.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "db/crc32/crc32.h"

namespace zel::crc32_fold {

// Multipliers that move a 128-bit lane `distance` bits further: `low` for its low 64 bits,
// rev32(x^(distance+32) mod P) << 1, and `high` for its high 64 bits, rev32(x^(distance-32) mod P) << 1.
struct Multipliers {
    unsigned distance;
    std::uint64_t low;
    std::uint64_t high;
};

inline constexpr Multipliers kFold128{128, 0x1751997D0u, 0x0CCAA009Eu};
inline constexpr Multipliers kFold256{256, 0x0F1DA05AAu, 0x15A546366u};
inline constexpr Multipliers kFold512{512, 0x154442BD4u, 0x1C6E41596u};
inline constexpr Multipliers kFold1024{1024, 0x1E88EF372u, 0x14A7FE880u};
inline constexpr Multipliers kFold2048{2048, 0x11542778Au, 0x1322D1430u};

inline constexpr Multipliers kAllMultipliers[] = {kFold128, kFold256, kFold512, kFold1024, kFold2048};

// The multipliers for a distance in bits; the distance 0 when there are none.
constexpr Multipliers multipliers_for(unsigned distance) {
    for (const Multipliers &m : kAllMultipliers) {
        if (m.distance == distance) return m;
    }
    return Multipliers{0, 0, 0};
}

// The pair as one lane: `low` in the low 64 bits.
__attribute__((target("pclmul"))) inline __m128i lane_of(const Multipliers &m) {
    return _mm_set_epi64x(static_cast<long long>(m.high), static_cast<long long>(m.low));
}

// The lane `lane` moved by the multipliers `k`.
__attribute__((target("pclmul"))) inline __m128i fold_lane(__m128i lane, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

__attribute__((target("pclmul"))) inline __m128i load_lane(const std::uint8_t *bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

// Folds the whole 16-byte lanes left in `bytes` into `lane`, then returns the running value of
// everything: the lane's own CRC, carried on over the last few bytes by the table path.
__attribute__((target("pclmul"))) inline std::uint32_t finish(__m128i lane, const std::uint8_t *bytes,
                                                              std::size_t length) {
    const __m128i k = lane_of(kFold128);
    for (; length >= 16; bytes += 16, length -= 16) lane = _mm_xor_si128(fold_lane(lane, k), load_lane(bytes));
    alignas(16) std::uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(folded), lane);
    return crc32_table(crc32_table(0, folded, sizeof folded), bytes, length);
}

}  // namespace zel::crc32_fold
