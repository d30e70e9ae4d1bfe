// The CRC-32 path over 128-bit lanes (PCLMULQDQ): eight lanes folded 1024 bits at a time.
#include "db/crc32/crc32.h"
#include "db/crc32/crc32_fold.h"

namespace zel {

__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_pclmul(std::uint32_t running, const std::uint8_t *bytes,
                                                                    std::size_t length) {
    using namespace crc32_fold;
    constexpr std::size_t kLanes = 8;
    constexpr std::size_t kStride = kLanes * 16;
    constexpr Multipliers kFoldStride = multipliers_for(static_cast<int>(kStride * 8));

    if (length < 16) return crc32_table(running, bytes, length);
    const __m128i first = _mm_cvtsi32_si128(static_cast<int>(running));
    if (length < kStride) return finish(_mm_xor_si128(load_lane(bytes), first), bytes + 16, length - 16);

    __m128i lanes[kLanes];
    for (std::size_t i = 0; i < kLanes; ++i) lanes[i] = load_lane(bytes + 16 * i);
    lanes[0] = _mm_xor_si128(lanes[0], first);
    bytes += kStride;
    length -= kStride;

    const __m128i k_stride = lane_of(kFoldStride);
    for (; length >= kStride; bytes += kStride, length -= kStride) {
        for (std::size_t i = 0; i < kLanes; ++i) {
            lanes[i] = _mm_xor_si128(fold_lane(lanes[i], k_stride), load_lane(bytes + 16 * i));
        }
    }

    const __m128i k_next = lane_of(kFold128);
    __m128i lane = lanes[0];
    for (std::size_t i = 1; i < kLanes; ++i) lane = _mm_xor_si128(fold_lane(lane, k_next), lanes[i]);
    return finish(lane, bytes, length);
}

}  // namespace zel
