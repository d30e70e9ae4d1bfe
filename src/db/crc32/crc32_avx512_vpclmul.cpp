// The CRC-32 path over 512-bit lanes (VPCLMULQDQ with AVX-512): four lanes folded 2048 bits at a
// time, with a third of the blocks of long inputs taken away by XORs alone, every lane of the
// last blocks moved to the end at once, and the bytes that do not fill a 64-byte block loaded
// under a mask, so that no call ends with a loop over single lanes.
#include <utility>

#include "db/crc32/crc32.h"
#include "db/crc32/crc32_fold.h"

#define ZEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,vpclmulqdq,pclmul")))

namespace zel {
namespace {

using crc32_fold::power_of_x;

// A lane that holds the e bytes up to the end followed by 16 - e zeros (or, for e > 16, one
// that ends e - 16 bytes before the end) is moved 64 bits beyond the end by
// multipliers_for(8e - 64) = {c(e), c(e - 8)}, with c(k) = power_of_x(8k - 32).
constexpr std::uint64_t c(int k) { return power_of_x(8 * k - 32); }

// Row r holds c(k) for k = 64 + r, 56 + r, ... down to r - 56, so that the multipliers of the
// four lanes of a block, which end 16 bytes apart, are eight successive words.
struct TrailingTable {
    std::uint64_t rows[8][16];
};

constexpr TrailingTable make_trailing() {
    TrailingTable table{};
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 16; ++i) table.rows[r][i] = c(64 + r - 8 * i);
    }
    return table;
}

alignas(64) constexpr TrailingTable kTrailing = make_trailing();

// The multipliers of a lane that holds `e` bytes up to the end (0 <= e <= 71), followed by those
// of the lanes before it, 16 bytes apart.
const std::uint64_t *trailing(std::size_t e) { return &kTrailing.rows[e % 8][8 - e / 8]; }

ZEL_AVX512 inline __m128i load_pair(const std::uint64_t *words) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
}

// The multipliers of the lanes of the last seven blocks: word 8 * (6 - b) on for the block
// followed by b more.
constexpr int kLastBlocks = 7;
struct LastBlocksTable {
    std::uint64_t words[kLastBlocks * 8];
};

constexpr LastBlocksTable make_last_blocks() {
    LastBlocksTable table{};
    for (int i = 0; i < kLastBlocks * 8; ++i) table.words[i] = c(8 * (kLastBlocks * 8 - i));
    return table;
}

alignas(64) constexpr LastBlocksTable kLastBlocksTable = make_last_blocks();

ZEL_AVX512 inline __m512i load_wide(const void *bytes) { return _mm512_loadu_si512(bytes); }

// The first `count` bytes (at most 64), zeros after them; nothing past them is read.
ZEL_AVX512 inline __m512i load_first(const std::uint8_t *bytes, std::size_t count) {
    const __mmask64 mask = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    return _mm512_maskz_loadu_epi8(mask, bytes);
}

// Each 128-bit quarter of `lanes` moved by its multipliers in `k`, plus `next`.
ZEL_AVX512 inline __m512i fold_wide(__m512i lanes, __m512i k, __m512i next) {
    constexpr int kXorOfThree = 0x96;
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, k, 0x00), _mm512_clmulepi64_epi128(lanes, k, 0x11),
                                     next, kXorOfThree);
}

// The same multipliers in every quarter. The masked form: GCC 12 warns about the undefined
// vector that _mm512_broadcast_i32x4 passes as its merge source.
ZEL_AVX512 inline __m512i broadcast(__m128i k) { return _mm512_maskz_broadcast_i32x4(0xFFFF, k); }

// A block followed by `after` more, moved 64 bits beyond the end, plus `next`.
ZEL_AVX512 inline __m512i to_end(__m512i block, std::size_t after, __m512i next) {
    return fold_wide(block, load_wide(kLastBlocksTable.words + 8 * (kLastBlocks - 1 - after)), next);
}

// Four successive blocks, each folded 2048 bits at a time onto the block four on.
struct Group {
    __m512i a0, a1, a2, a3;
};

ZEL_AVX512 inline Group next_group(const Group &group, __m512i k, const std::uint8_t *bytes) {
    return Group{fold_wide(group.a0, k, load_wide(bytes)), fold_wide(group.a1, k, load_wide(bytes + 64)),
                 fold_wide(group.a2, k, load_wide(bytes + 128)), fold_wide(group.a3, k, load_wide(bytes + 192))};
}

// The folds run at the carry-less multiplier's limit, so part of the blocks are taken away without
// it (Russell's reduction by a sparse multiple of the polynomial, 2024). Squaring is linear over
// GF(2), so P(x)^512 = P(x^512), a multiple of P with a term 512 bits times each of P's: added to
// the bytes at a block, it removes the block and adds a copy of it 6, 9, 10, 16, 20, 21, 22, 24,
// 25, 27, 28, 30, 31 and 32 blocks further on (32 minus the exponent of each other term), and
// leaves the remainder as it was. A period is kRun blocks so taken away, each first given the
// copies of those before it, then the kReach blocks that receive the rest of their copies, folded
// as usual: 32 blocks multiplied in every 48. Sixteen blocks and their copies stay in registers
// beside the four lanes and the multipliers.
constexpr int kRun = 16;
constexpr int kReach = 32;  // the degree of P
constexpr int kPeriod = kRun + kReach;
constexpr std::size_t kPeriodBytes = kPeriod * 64;

// The blocks of the run whose copies block `to` of a period receives.
struct Copies {
    int count;
    int from[kRun];
};

constexpr Copies copies_into(int to) {
    Copies copies{};
    for (int from = 0; from < kRun && from < to; ++from) {
        const int distance = to - from;
        if (distance <= kReach && ((crc32_fold::kPolynomial >> (kReach - distance)) & 1u) != 0) {
            copies.from[copies.count++] = from;
        }
    }
    return copies;
}

struct Run {
    __m512i blocks[kRun];
};

// `value` plus the copies that block `To` receives, two at a time.
template <int To, int N = 0>
ZEL_AVX512 inline __m512i with_copies(__m512i value, const Run &run) {
    constexpr Copies copies = copies_into(To);
    constexpr int kXorOfThree = 0x96;
    if constexpr (N + 1 < copies.count) {
        return with_copies<To, N + 2>(_mm512_ternarylogic_epi64(value, run.blocks[copies.from[N]],
                                                                run.blocks[copies.from[N + 1]], kXorOfThree),
                                      run);
    } else if constexpr (N < copies.count) {
        return _mm512_xor_si512(value, run.blocks[copies.from[N]]);
    } else {
        return value;
    }
}

// Block `To` of the period at `bytes`, with its copies.
template <int To>
ZEL_AVX512 inline __m512i period_block(const std::uint8_t *bytes, const Run &run) {
    return with_copies<To>(load_wide(bytes + 64 * To), run);
}

template <std::size_t... I>
ZEL_AVX512 inline void load_run(Run &run, const std::uint8_t *bytes, std::index_sequence<I...>) {
    ((run.blocks[I] = period_block<I>(bytes, run)), ...);
}

// The group moved onto the four blocks from block `At` on, with their copies.
template <int At>
ZEL_AVX512 inline Group fold_onto(const Group &group, __m512i k, const std::uint8_t *bytes, const Run &run) {
    return Group{fold_wide(group.a0, k, period_block<At>(bytes, run)),
                 fold_wide(group.a1, k, period_block<At + 1>(bytes, run)),
                 fold_wide(group.a2, k, period_block<At + 2>(bytes, run)),
                 fold_wide(group.a3, k, period_block<At + 3>(bytes, run))};
}

template <std::size_t... Step>
ZEL_AVX512 inline Group fold_steps(Group group, __m512i k, const std::uint8_t *bytes, const Run &run,
                                   std::index_sequence<Step...>) {
    ((group = fold_onto<kRun + 4 * (1 + static_cast<int>(Step))>(group, k, bytes, run)), ...);
    return group;
}

// The group, which holds the four blocks before `bytes`, moved over a period: over the run onto
// the first four blocks after it (`k_over_run`), then four blocks at a time.
ZEL_AVX512 __attribute__((always_inline)) inline Group next_period(const Group &group, __m512i k_group,
                                                                   __m512i k_over_run, const std::uint8_t *bytes) {
    Run run;
    load_run(run, bytes, std::make_index_sequence<kRun>());
    return fold_steps(fold_onto<kRun>(group, k_over_run, bytes, run), k_group, bytes, run,
                      std::make_index_sequence<kReach / 4 - 1>());
}

// The four quarters added. The masked form: GCC 12 warns about the undefined vector that
// _mm512_extracti64x4_epi64 and _mm512_castsi512_si256 pass as their merge source.
ZEL_AVX512 inline __m128i sum_of_quarters(__m512i lanes) {
    const __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xFF, lanes, 0),
                                          _mm512_maskz_extracti64x4_epi64(0xFF, lanes, 1));
    return _mm_xor_si128(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
}

// A stream of bytes folded 256 at a time: the group holds the four blocks before `bytes`, and
// `blocks` whole blocks follow.
struct Stream {
    Group group;
    const std::uint8_t *bytes;
    std::size_t blocks;
};

ZEL_AVX512 inline void next_group_of(Stream &stream, __m512i k_group) {
    stream.group = next_group(stream.group, k_group, stream.bytes);
    stream.bytes += 256;
    stream.blocks -= 4;
}

// The lines 2 KiB on from each, asked for: bytes from memory, where the hardware's own prefetch
// leaves the loop short of what one core can read.
constexpr std::size_t kAhead = 2048;

ZEL_AVX512 inline void ask_ahead(const std::uint8_t *bytes) {
    for (int line = 0; line < 4; ++line) {
        _mm_prefetch(reinterpret_cast<const char *>(bytes + kAhead + 64 * line), _MM_HINT_T0);
    }
}

// The running value of a stream: four blocks at a time while more than the last seven remain,
// then each block's lanes moved to the end at once.
ZEL_AVX512 __attribute__((always_inline)) inline std::uint32_t finish_stream(Stream stream, __m512i k_group) {
    using namespace crc32_fold;
    while (stream.blocks >= 4) next_group_of(stream, k_group);
    const Group &group = stream.group;
    std::size_t blocks = stream.blocks;
    __m512i sum = to_end(group.a0, blocks + 3,
                         to_end(group.a1, blocks + 2,
                                to_end(group.a2, blocks + 1, to_end(group.a3, blocks, _mm512_setzero_si512()))));
    for (const std::uint8_t *bytes = stream.bytes; blocks > 0; bytes += 64) {
        --blocks;
        sum = to_end(load_wide(bytes), blocks, sum);
    }
    return reduce(sum_of_quarters(sum));
}

// The bytes before the whole blocks (`head` of them), with the running value, moved onto the
// first block; without such bytes the running value is added to the first block as it stands.
ZEL_AVX512 __attribute__((always_inline)) inline __m512i first_block(std::uint32_t running, const std::uint8_t *bytes,
                                                                     std::size_t head) {
    const __m512i start = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(running)));
    const __m512i first = load_wide(bytes + head);
    if (head == 0) return _mm512_xor_si512(first, start);
    return fold_wide(_mm512_xor_si512(load_first(bytes, head), start), broadcast(load_pair(trailing(head + 8))), first);
}

// The stream of `length` bytes (at least 256) from `running`.
ZEL_AVX512 __attribute__((always_inline)) inline Stream start_stream(std::uint32_t running, const std::uint8_t *bytes,
                                                                     std::size_t length) {
    const std::size_t head = length % 64;
    const __m512i first = first_block(running, bytes, head);
    bytes += head + 64;
    return Stream{Group{first, load_wide(bytes), load_wide(bytes + 64), load_wide(bytes + 128)}, bytes + 192,
                  length / 64 - 4};
}

ZEL_AVX512 inline __m512i group_multipliers() {
    constexpr crc32_fold::Multipliers kFoldGroup = crc32_fold::multipliers_for(2048);
    return broadcast(crc32_fold::lane_of(kFoldGroup));
}

// Bytes beyond what the caches near the core hold come from memory. There the periods read
// slower than the plain folds (0.85 to 0.9 of them, with the lines asked for 4 to 16 KiB ahead)
// and the multiplier does not bind, so the plain folds take them, in two streams, each half of
// the bytes asking for its lines ahead, up to its last few KiB: one core reads more at once
// from several streams than from one (four read 5 to 20 % faster than one in a plain read
// loop; for the checksum two were 0.97 to 1.09 of one, four no faster than two). The second
// starts from 0 and is joined to the first at the end. Kept out of line and reached first, so
// that calls on bytes in cache need no frame for it.
static_assert(kAhead + 256 + 64 < kPeriodBytes, "the streams' ends take no period");
__attribute__((noinline)) ZEL_AVX512 std::uint32_t from_memory(std::uint32_t running, const std::uint8_t *bytes,
                                                               std::size_t length) {
    // The second stream is whole blocks up to the end, the first all before them.
    const std::size_t second_length = length / 2 / 64 * 64;
    Stream first = start_stream(running, bytes, length - second_length);
    Stream second = start_stream(0, bytes + length - second_length, second_length);
    const __m512i k_group = group_multipliers();
    // The first stream has as many blocks as the second or more. Each ends short of a period.
    while (second.blocks * 64 >= kAhead + 256) {
        ask_ahead(first.bytes);
        ask_ahead(second.bytes);
        next_group_of(first, k_group);
        next_group_of(second, k_group);
    }
    return crc32_combine(finish_stream(first, k_group), finish_stream(second, k_group), second_length);
}

}  // namespace

ZEL_AVX512 std::uint32_t crc32_avx512_vpclmul(std::uint32_t running, const std::uint8_t *bytes, std::size_t length) {
    using namespace crc32_fold;
    constexpr std::size_t kNearCaches = std::size_t{1} << 20;
    if (length > kNearCaches) return from_memory(running, bytes, length);
    if (length <= 64) {
        // Lanes past the end are zeros, whatever their multipliers.
        const __m512i start = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(running)));
        const __m512i block = _mm512_xor_si512(load_first(bytes, length), start);
        return reduce(sum_of_quarters(fold_wide(block, load_wide(trailing(length)), _mm512_setzero_si512())));
    }
    if (length < 256) {
        const std::size_t head = length % 64;
        std::size_t after = length / 64 - 1;
        __m512i sum = to_end(first_block(running, bytes, head), after, _mm512_setzero_si512());
        for (bytes += head + 64; after > 0; bytes += 64) {
            --after;
            sum = to_end(load_wide(bytes), after, sum);
        }
        return reduce(sum_of_quarters(sum));
    }
    // In cache, a period at a time, then the rest; asking for lines ahead would only take load
    // slots.
    Stream stream = start_stream(running, bytes, length);
    const __m512i k_group = group_multipliers();
    constexpr Multipliers kFoldOverRun = multipliers_for(512 * (4 + kRun));
    const __m512i k_over_run = broadcast(lane_of(kFoldOverRun));
    for (; stream.blocks >= kPeriod; stream.bytes += kPeriodBytes, stream.blocks -= kPeriod) {
        stream.group = next_period(stream.group, k_group, k_over_run, stream.bytes);
    }
    return finish_stream(stream, k_group);
}

}  // namespace zel
