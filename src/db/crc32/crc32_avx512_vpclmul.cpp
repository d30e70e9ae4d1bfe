// The CRC-32 path over 512-bit lanes (VPCLMULQDQ with AVX-512): four lanes folded 2048 bits at a time.
#include "db/crc32/crc32.h"
#include "db/crc32/crc32_fold.h"

namespace zel {
namespace {

// Set rather than broadcast: GCC 12 warns about the undefined vector that _mm512_broadcast_i32x4
// passes as its merge source.
__attribute__((target("avx512f,avx2,vpclmulqdq,pclmul"))) inline __m512i broadcast(
    const crc32_fold::Multipliers &m) {
    return _mm512_set4_epi64(static_cast<long long>(m.high), static_cast<long long>(m.low),
                             static_cast<long long>(m.high), static_cast<long long>(m.low));
}

// Each 128-bit quarter of `lanes` moved by its copy of the multipliers, plus `next`.
__attribute__((target("avx512f,avx2,vpclmulqdq,pclmul"))) inline __m512i fold_wide(__m512i lanes, __m512i k,
                                                                                  __m512i next) {
    constexpr int kXorOfThree = 0x96;
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00),
                                     _mm512_clmulepi64_epi128(lanes, k, 0x11), next, kXorOfThree);
}

__attribute__((target("avx512f,avx2,vpclmulqdq,pclmul"))) inline __m512i load_wide(const std::uint8_t *bytes) {
    return _mm512_loadu_si512(bytes);
}

// The lower (0) or upper (1) 256 bits. The masked form: GCC 12 warns about the undefined vector
// that _mm512_extracti64x4_epi64 and _mm512_castsi512_si256 pass as their merge source.
template <int kHalf>
__attribute__((target("avx512f,avx2,vpclmulqdq,pclmul"))) inline __m256i half_of(__m512i lanes) {
    return _mm512_maskz_extracti64x4_epi64(0xFF, lanes, kHalf);
}

}  // namespace

__attribute__((target("avx512f,avx2,vpclmulqdq,pclmul"))) std::uint32_t crc32_avx512_vpclmul(
    std::uint32_t running, const std::uint8_t *bytes, std::size_t length) {
    using namespace crc32_fold;
    constexpr std::size_t kLanes = 4;
    constexpr std::size_t kStride = kLanes * 64;
    constexpr Multipliers kFoldStride = multipliers_for(static_cast<int>(kStride * 8));
    constexpr Multipliers kFold256 = multipliers_for(256);
    constexpr Multipliers kFold512 = multipliers_for(512);

    if (length < kStride) return crc32_avx2_vpclmul(running, bytes, length);

    __m512i lanes[kLanes];
    for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = load_wide(bytes + 64 * i);
    lanes[0] = _mm512_xor_si512(lanes[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(running))));
    bytes += kStride;
    length -= kStride;

    const __m512i k_stride = broadcast(kFoldStride);
    for (; length >= kStride; bytes += kStride, length -= kStride) {
        for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = fold_wide(lanes[i], k_stride, load_wide(bytes + 64 * i));
    }

    const __m512i k_next = broadcast(kFold512);
    __m512i wide = lanes[0];
    for (std::size_t i = 1; i < kLanes; ++i) wide = fold_wide(wide, k_next, lanes[i]);
    for (; length >= 64; bytes += 64, length -= 64) wide = fold_wide(wide, k_next, load_wide(bytes));

    const __m256i low = half_of<0>(wide);
    const __m256i k_half = _mm256_broadcastsi128_si256(lane_of(kFold256));
    const __m256i half = _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(low, k_half, 0x00), _mm256_clmulepi64_epi128(low, k_half, 0x11)),
        half_of<1>(wide));
    const __m128i lane = _mm_xor_si128(fold_lane(_mm256_castsi256_si128(half), lane_of(kFold128)),
                                       _mm256_extracti128_si256(half, 1));
    return finish(lane, bytes, length);
}

}  // namespace zel
