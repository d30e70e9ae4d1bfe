// Carry-less-multiply folding of the CRC-32: its multipliers, the final reduction and the
// 128-bit steps every carry-less path shares.
//
// Loaded little-endian, a 16-byte lane holds the first message bit in bit 0, so bit i stands
// for x^(127-i): the lane is L*x^64 + H, L and H its low and high 64 bits read bit-reversed.
// Moving the lane D bits further on multiplies it by x^D, and modulo the CRC polynomial P
//     L*x^(D+64) + H*x^D  ==  L*(x^(D+32) mod P)*x^32 + H*(x^(D-32) mod P)*x^32.
// PCLMULQDQ of two bit-reversed operands gives the bit-reversed product shifted by one place,
// so the 33-bit multiplier rev32(x^(D+32) mod P) << 1 times the low half stands exactly for the
// first term and rev32(x^(D-32) mod P) << 1 times the high half for the second. Both products
// fit in 128 bits, so the moved lane is again one lane, added (XOR) to the lane D bits further.
// P has the constant term 1, so x has an inverse modulo P and D may be negative: a lane that
// holds its last bytes followed by zeros is moved back over the zeros the same way.
//
// The running value of bytes is the remainder of their polynomial times x^32 (with the running
// value it started from added into their first 32 bits). Every lane moved 64 bits beyond the
// end of the bytes and added up gives a polynomial of at most 96 bits congruent to it, which
// reduce() divides by P.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "db/crc32/crc32.h"

namespace zel::crc32_fold {

// P with its x^32 term, bit k for x^k.
inline constexpr std::uint64_t kPolynomial = 0x104C11DB7u;

// rev32(x^exponent mod P) << 1, for any exponent: each step up multiplies by x, each step down
// divides by it (adding P first when the constant term is 1 makes the division exact).
constexpr std::uint64_t power_of_x(int exponent) {
    std::uint64_t remainder = 1;
    for (; exponent > 0; --exponent) {
        remainder <<= 1;
        if ((remainder >> 32) != 0) remainder ^= kPolynomial;
    }
    for (; exponent < 0; ++exponent) {
        if ((remainder & 1u) != 0) remainder ^= kPolynomial;
        remainder >>= 1;
    }
    std::uint64_t reversed = 0;
    for (int bit = 0; bit < 32; ++bit) reversed |= ((remainder >> bit) & 1u) << (31 - bit);
    return reversed << 1;
}

// Multipliers that move a 128-bit lane `distance` bits further: `low` for its low 64 bits,
// `high` for its high 64 bits.
struct Multipliers {
    int distance;
    std::uint64_t low;
    std::uint64_t high;
};

constexpr Multipliers multipliers_for(int distance) {
    return Multipliers{distance, power_of_x(distance + 32), power_of_x(distance - 32)};
}

// A lane moved onto its successor, and the last lane moved 64 bits beyond the end.
inline constexpr Multipliers kFold128 = multipliers_for(128);
inline constexpr Multipliers kToReduce = multipliers_for(64);

// The constants of reduce(): in the low half, the quotient floor(x^96 / P) without its constant
// term and divided by x, bit-reversed to 64 bits; in the high half, rev32(P - x^32) << 1.
struct BarrettConstants {
    std::uint64_t quotient;
    std::uint64_t polynomial;
};

constexpr BarrettConstants barrett_constants() {
    std::uint64_t quotient = 0;  // bit k for x^(k+1), k < 64
    std::uint64_t remainder = 0;
    for (int degree = 96; degree >= 0; --degree) {
        remainder = (remainder << 1) | (degree == 96 ? 1u : 0u);
        if ((remainder >> 32) != 0) {
            remainder ^= kPolynomial;
            if (degree >= 1) quotient |= std::uint64_t{1} << (degree - 1);
        }
    }
    std::uint64_t reversed = 0;
    for (int bit = 0; bit < 64; ++bit) reversed |= ((quotient >> bit) & 1u) << (63 - bit);
    return BarrettConstants{reversed, power_of_x(32)};
}

inline constexpr BarrettConstants kBarrett = barrett_constants();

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

// The running value of the bytes that `lanes` stands for, `lanes` being their lanes moved 64
// bits beyond the end and added: W*x^32 for a W of at most 96 bits, W's upper 64 bits in the
// lane's low half. Barrett reduction: the quotient q of W by P from W's upper 64 bits and the
// quotient's constant, then W + q*P, whose low 32 bits are the remainder.
__attribute__((target("pclmul"))) inline std::uint32_t reduce(__m128i lanes) {
    const __m128i k =
            _mm_set_epi64x(static_cast<long long>(kBarrett.polynomial), static_cast<long long>(kBarrett.quotient));
    const __m128i quotient = _mm_clmulepi64_si128(lanes, k, 0x00);
    const __m128i product = _mm_clmulepi64_si128(quotient, k, 0x10);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(lanes, product), 8)));
}

// Byte shuffles: 16 bytes from `kShifts + 16 + n` move a lane's bytes n places down, from
// `kShifts + 16 - n` n places up, with zeros shifted in (PSHUFB zeroes a byte whose index has
// its top bit set).
alignas(16) inline constexpr std::uint8_t kShifts[48] = {
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
        0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Folds the whole 16-byte lanes left in `bytes` into `lane`, then the last `length % 16`
// bytes, and returns the running value of everything. At least 16 bytes must precede `bytes`.
// The last bytes: `lane` followed by them is its first (length % 16) bytes, moved a lane on,
// plus the last 16 bytes of the whole, which are the rest of `lane` and the last bytes.
__attribute__((target("pclmul,sse4.1"))) inline std::uint32_t finish(__m128i lane, const std::uint8_t *bytes,
                                                                     std::size_t length) {
    const __m128i k = lane_of(kFold128);
    for (; length >= 16; bytes += 16, length -= 16) lane = _mm_xor_si128(fold_lane(lane, k), load_lane(bytes));
    if (length > 0) {
        const __m128i down = load_lane(kShifts + 16 + length);
        const __m128i first = _mm_shuffle_epi8(lane, load_lane(kShifts + length));
        // The bytes of `down` with the top bit set are the last `length` ones.
        const __m128i rest = _mm_blendv_epi8(_mm_shuffle_epi8(lane, down), load_lane(bytes + length - 16), down);
        lane = _mm_xor_si128(fold_lane(first, k), rest);
    }
    return reduce(fold_lane(lane, lane_of(kToReduce)));
}

}  // namespace zel::crc32_fold
