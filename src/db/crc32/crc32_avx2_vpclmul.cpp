// The CRC-32 path over 256-bit lanes (VPCLMULQDQ with AVX2): four lanes folded 1024 bits at a time.
#include "db/crc32/crc32.h"
#include "db/crc32/crc32_fold.h"

namespace zel {
namespace {

__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i broadcast(const crc32_fold::Multipliers &m) {
    return _mm256_broadcastsi128_si256(crc32_fold::lane_of(m));
}

// Each 128-bit half moved by its copy of the multipliers.
__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i fold_wide(__m256i lanes, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes, k, 0x00), _mm256_clmulepi64_epi128(lanes, k, 0x11));
}

__attribute__((target("avx2,vpclmulqdq,pclmul"))) inline __m256i load_wide(const std::uint8_t *bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}

}  // namespace

__attribute__((target("avx2,vpclmulqdq,pclmul"))) std::uint32_t crc32_avx2_vpclmul(std::uint32_t running,
                                                                                   const std::uint8_t *bytes,
                                                                                   std::size_t length) {
    using namespace crc32_fold;
    constexpr std::size_t kLanes = 4;
    constexpr std::size_t kStride = kLanes * 32;
    constexpr Multipliers kFoldStride = multipliers_for(static_cast<int>(kStride * 8));
    constexpr Multipliers kFold256 = multipliers_for(256);

    if (length < kStride) return crc32_pclmul(running, bytes, length);

    __m256i lanes[kLanes];
    for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = load_wide(bytes + 32 * i);
    lanes[0] = _mm256_xor_si256(lanes[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(running))));
    bytes += kStride;
    length -= kStride;

    const __m256i k_stride = broadcast(kFoldStride);
    for (; length >= kStride; bytes += kStride, length -= kStride) {
        for (std::size_t i = 0; i < kLanes; ++i) {
            lanes[i] = _mm256_xor_si256(fold_wide(lanes[i], k_stride), load_wide(bytes + 32 * i));
        }
    }

    const __m256i k_next = broadcast(kFold256);
    __m256i wide = lanes[0];
    for (std::size_t i = 1; i < kLanes; ++i) wide = _mm256_xor_si256(fold_wide(wide, k_next), lanes[i]);
    for (; length >= 32; bytes += 32, length -= 32) wide = _mm256_xor_si256(fold_wide(wide, k_next), load_wide(bytes));

    const __m128i lane = _mm_xor_si128(fold_lane(_mm256_castsi256_si128(wide), lane_of(kFold128)),
                                       _mm256_extracti128_si256(wide, 1));
    return finish(lane, bytes, length);
}

}  // namespace zel
