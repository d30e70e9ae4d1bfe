// Every CRC-32 path this machine can run, checked against the bitwise definition; the fold
// multipliers, checked against the polynomial.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "db/crc32/crc32.h"
#include "db/crc32/crc32_fold.h"
#include "db/format.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using zel::Crc32Path;

// The definition itself: each byte XORed in, then eight shifts right, 0xEDB88320 XORed in
// after every shift that drops a 1.
std::uint32_t bitwise_crc32(std::uint32_t running, const std::uint8_t *bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        running ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) running = (running & 1u) != 0 ? (running >> 1) ^ 0xEDB88320u : running >> 1;
    }
    return running;
}

std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t &byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Pages that can be read and written, between two that cannot: a read just outside them stops
// the program.
class FencedPages {
public:
    explicit FencedPages(std::size_t pages) {
#if defined(_WIN32)
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page_ = system.dwPageSize;
        mapping_ = static_cast<std::uint8_t *>(
                VirtualAlloc(nullptr, (pages + 2) * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        const bool fenced = mapping_ != nullptr && VirtualProtect(mapping_, page_, PAGE_NOACCESS, &previous) &&
                            VirtualProtect(mapping_ + (pages + 1) * page_, page_, PAGE_NOACCESS, &previous);
#else
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *mapping = mmap(nullptr, (pages + 2) * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mapping_ = mapping == MAP_FAILED ? nullptr : static_cast<std::uint8_t *>(mapping);
        const bool fenced = mapping_ != nullptr && mprotect(mapping_, page_, PROT_NONE) == 0 &&
                            mprotect(mapping_ + (pages + 1) * page_, page_, PROT_NONE) == 0;
#endif
        if (!fenced) ADD_FAILURE() << "cannot map fenced pages";
        size_ = fenced ? pages * page_ : 0;
    }
    ~FencedPages() {
        if (mapping_ == nullptr) return;
#if defined(_WIN32)
        VirtualFree(mapping_, 0, MEM_RELEASE);
#else
        munmap(mapping_, size_ + 2 * page_);
#endif
    }
    FencedPages(const FencedPages &) = delete;
    FencedPages &operator=(const FencedPages &) = delete;

    std::uint8_t *begin() const { return mapping_ + page_; }
    std::size_t size() const { return size_; }

private:
    std::size_t page_ = 0;
    std::uint8_t *mapping_ = nullptr;
    std::size_t size_ = 0;
};

// Running values to start from: the file checksum's, zero, and one with every byte different.
constexpr std::uint32_t kStarts[] = {zel::kCrcStart, 0u, 0x9E3779B9u};

struct PathCase {
    Crc32Path path;
    const char *needs;
};

const PathCase kPathCases[] = {
        {Crc32Path::table, "nothing"},
        {Crc32Path::pclmul, "PCLMULQDQ and SSE4.1"},
        {Crc32Path::avx2_vpclmul, "PCLMULQDQ, SSE4.1, AVX2 and VPCLMULQDQ, and an OS that saves the YMM registers"},
        {Crc32Path::avx512_vpclmul,
         "PCLMULQDQ, SSE4.1, AVX2, AVX-512F, BW and VL and VPCLMULQDQ, and an OS that saves the YMM, ZMM and opmask "
         "registers"},
};

void PrintTo(const PathCase &c, std::ostream *out) { *out << zel::kCrc32PathNames[static_cast<int>(c.path)]; }

std::string path_name(const testing::TestParamInfo<PathCase> &info) {
    return zel::kCrc32PathNames[static_cast<int>(info.param.path)];
}

class Crc32PathTest : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        if (!zel::crc32_path_usable(GetParam().path)) {
            GTEST_SKIP() << "this CPU or operating system cannot run the path, which needs " << GetParam().needs;
        }
    }

    std::uint32_t run(std::uint32_t running, const std::uint8_t *bytes, std::size_t length) const {
        return zel::crc32_update_on(GetParam().path, running, bytes, static_cast<std::int32_t>(length));
    }

    // Every length from 0 to `longest` at `bytes`, each from `start`, against the definition
    // carried along one byte at a time.
    void check_every_length(std::uint32_t start, const std::uint8_t *bytes, std::size_t longest) const {
        std::uint32_t expected = start;
        for (std::size_t length = 0; length <= longest; ++length) {
            ASSERT_EQ(run(start, bytes, length), expected) << "length " << length << " from " << start;
            expected = bitwise_crc32(expected, bytes + length, 1);
        }
    }
};

// The widest path takes 48 blocks of 64 bytes a period from 3,328 bytes on, the first 16 by
// XORs alone: every length up to two periods, their tails and the blocks before them.
TEST_P(Crc32PathTest, EveryLengthUpToEightKiB) {
    constexpr std::size_t kLongest = 8192;
    const std::vector<std::uint8_t> bytes = random_bytes(kLongest + 1, 1);
    for (std::uint32_t start : kStarts) {
        check_every_length(start, bytes.data(), kLongest);
        if (HasFatalFailure()) return;
    }
}

// The widest path takes 256 bytes a step and moves up to seven 64-byte blocks to the end at
// once; below 64 bytes, and for the bytes before the first whole block, it loads under a mask:
// every length up to several steps and their tails, at each position in a 64-byte line.
TEST_P(Crc32PathTest, EveryStartAlignment) {
    constexpr std::size_t kLongest = 1100;
    std::vector<std::uint8_t> storage = random_bytes(kLongest + 2 * 64 + 1, 2);
    const std::uint8_t *line = storage.data() + (64 - reinterpret_cast<std::uintptr_t>(storage.data()) % 64) % 64;
    for (std::size_t alignment = 0; alignment < 64; ++alignment) {
        SCOPED_TRACE("alignment " + std::to_string(alignment));
        check_every_length(zel::kCrcStart, line + alignment, kLongest);
        if (HasFatalFailure()) return;
    }
}

// The bytes right after an unreadable page, and right before one: masked and overlapping loads
// read nothing outside the bytes.
TEST_P(Crc32PathTest, ReadsNoByteOutsideItsOwn) {
    constexpr std::size_t kLongest = 1100;
    FencedPages pages(2);
    ASSERT_GE(pages.size(), kLongest);
    std::mt19937 random(9);
    for (std::size_t i = 0; i < pages.size(); ++i) pages.begin()[i] = static_cast<std::uint8_t>(random());
    const std::uint8_t *after_fence = pages.begin();
    const std::uint8_t *end = pages.begin() + pages.size();
    std::uint32_t expected = zel::kCrcStart;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        ASSERT_EQ(run(zel::kCrcStart, after_fence, length), expected) << "length " << length << " after a fence";
        ASSERT_EQ(run(zel::kCrcStart, end - length, length), bitwise_crc32(zel::kCrcStart, end - length, length))
                << "length " << length << " before a fence";
        expected = bitwise_crc32(expected, after_fence + length, 1);
    }
}

TEST_P(Crc32PathTest, RandomLargeLengths) {
    constexpr std::size_t kLongest = 3u << 20;
    const std::vector<std::uint8_t> bytes = random_bytes(kLongest + 64, 3);
    std::mt19937 random(4);
    for (int round = 0; round < 4; ++round) {
        const std::size_t offset = random() % 64;
        const std::size_t length = (64u << 10) + random() % (kLongest - (64u << 10));
        const std::uint32_t start = random();
        EXPECT_EQ(run(start, bytes.data() + offset, length), bitwise_crc32(start, bytes.data() + offset, length))
                << length << " bytes at offset " << offset << " from " << start;
    }
}

// Beyond 1 MiB the widest path reads two halves side by side, each asking for its lines ahead,
// hands over to the loops without the requests a little before each half's end, and joins the
// halves' values: lengths on both sides of the threshold, with and without bytes before the
// whole blocks, halves of equal and unequal blocks, at two offsets.
TEST_P(Crc32PathTest, LengthsAroundTheLargeInputThreshold) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::size_t lengths[] = {kMiB - 1,   kMiB,       kMiB + 1,          kMiB + 63,         kMiB + 64,
                                   kMiB + 255, kMiB + 256, kMiB + 4096 + 255, kMiB + 4096 + 256, kMiB + 8192 + 17};
    const std::vector<std::uint8_t> bytes = random_bytes(kMiB + 8192 + 32, 10);
    for (std::size_t offset : {0u, 5u}) {
        std::uint32_t expected = zel::kCrcStart;
        std::size_t done = 0;
        for (std::size_t length : lengths) {
            expected = bitwise_crc32(expected, bytes.data() + offset + done, length - done);
            done = length;
            EXPECT_EQ(run(zel::kCrcStart, bytes.data() + offset, length), expected)
                    << length << " bytes at offset " << offset;
        }
    }
}

// One sequence fed in random pieces, short and long, with calls of no length or a negative
// one among them, gives the value of the whole.
TEST_P(Crc32PathTest, RandomSplitsIntoChainedCalls) {
    const std::vector<std::uint8_t> bytes = random_bytes(256u << 10, 5);
    const std::uint32_t whole = bitwise_crc32(zel::kCrcStart, bytes.data(), bytes.size());
    std::mt19937 random(6);
    for (int round = 0; round < 30; ++round) {
        std::uint32_t running = zel::kCrcStart;
        std::size_t position = 0;
        while (position < bytes.size()) {
            const unsigned kind = random() % 16;
            if (kind == 0) {
                running = zel::crc32_update_on(GetParam().path, running, bytes.data() + position,
                                               -static_cast<std::int32_t>(random() % 5000));
                continue;
            }
            const std::size_t limit = kind < 12 ? 300 : kind < 15 ? 5000 : 70000;
            const std::size_t piece = std::min<std::size_t>(random() % limit, bytes.size() - position);
            running = run(running, bytes.data() + position, piece);
            position += piece;
        }
        ASSERT_EQ(running, whole) << "round " << round;
    }
}

TEST_P(Crc32PathTest, LengthOfZeroOrLessChangesNothing) {
    const std::vector<std::uint8_t> bytes = random_bytes(64, 7);
    for (std::int32_t length : {0, -1, -16, -4096, INT32_MIN}) {
        for (std::uint32_t start : kStarts) {
            // The bytes are never read: a null pointer must do.
            EXPECT_EQ(zel::crc32_update_on(GetParam().path, start, nullptr, length), start) << "length " << length;
            EXPECT_EQ(zel::crc32_update_on(GetParam().path, start, bytes.data(), length), start) << "length " << length;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Crc32PathTest, testing::ValuesIn(kPathCases), path_name);

TEST(Crc32Dispatch, RunsTheFastestUsablePath) {
    Crc32Path fastest = Crc32Path::table;
    for (Crc32Path path : zel::kCrc32Paths) {
        if (zel::crc32_path_usable(path)) fastest = path;
    }
    EXPECT_EQ(zel::crc32_chosen_path(), fastest);
    RecordProperty("chosen_path", zel::kCrc32PathNames[static_cast<int>(zel::crc32_chosen_path())]);

    const std::vector<std::uint8_t> bytes = random_bytes(100000, 8);
    EXPECT_EQ(zel::crc32_update(zel::kCrcStart, bytes.data(), static_cast<std::int32_t>(bytes.size())),
              bitwise_crc32(zel::kCrcStart, bytes.data(), bytes.size()));
}

// x^n modulo the CRC polynomial for n >= 0, bit k for x^k.
std::uint64_t power_mod(unsigned n) {
    std::uint64_t remainder = 1;
    for (unsigned i = 0; i < n; ++i) {
        remainder <<= 1;
        if ((remainder >> 32) != 0) remainder ^= 0x104C11DB7u;
    }
    return remainder;
}

// The product of two remainders, modulo the polynomial.
std::uint64_t multiply_mod(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    for (int bit = 31; bit >= 0; --bit) {
        product <<= 1;
        if ((product >> 32) != 0) product ^= 0x104C11DB7u;
        if (((b >> bit) & 1u) != 0) product ^= a;
    }
    return product;
}

// A multiplier (bit-reversed to 32 bits, shifted left once) as the remainder it stands for.
std::uint64_t remainder_of(std::uint64_t multiplier) {
    EXPECT_EQ(multiplier & ~std::uint64_t{0x1FFFFFFFE}, 0u) << "multiplier " << multiplier;
    std::uint64_t remainder = 0;
    for (int bit = 0; bit < 32; ++bit) remainder |= ((multiplier >> (32 - bit)) & 1u) << bit;
    return remainder;
}

// Whether a multiplier stands for x^exponent: for exponent >= 0 the remainder itself, for
// exponent < 0 the remainder that x^-exponent turns into 1.
bool stands_for_power(std::uint64_t multiplier, int exponent) {
    const std::uint64_t remainder = remainder_of(multiplier);
    if (exponent >= 0) return remainder == power_mod(static_cast<unsigned>(exponent));
    return multiply_mod(remainder, power_mod(static_cast<unsigned>(-exponent))) == 1u;
}

// Every exponent the paths' multipliers use, and well beyond both ends.
TEST(Crc32Fold, PowersOfXAreRemaindersOfThePolynomial) {
    for (int exponent = -1000; exponent <= 2200; ++exponent) {
        ASSERT_TRUE(stands_for_power(zel::crc32_fold::power_of_x(exponent), exponent)) << "x^" << exponent;
    }
}

TEST(Crc32Fold, MultipliersArePowersOfXModuloThePolynomial) {
    for (const zel::crc32_fold::Multipliers &m :
         {zel::crc32_fold::kFold128, zel::crc32_fold::kToReduce, zel::crc32_fold::multipliers_for(-64),
          zel::crc32_fold::multipliers_for(2048)}) {
        EXPECT_TRUE(stands_for_power(m.low, m.distance + 32)) << "low multiplier for " << m.distance << " bits";
        EXPECT_TRUE(stands_for_power(m.high, m.distance - 32)) << "high multiplier for " << m.distance << " bits";
    }
}

// The quotient q of x^96 by the polynomial P leaves a remainder of at most 32 bits:
// x^96 + q*P < x^32. The constant holds q without its constant term, divided by x.
TEST(Crc32Fold, BarrettConstantsAreTheQuotientAndThePolynomial) {
    std::uint64_t stored = 0;  // q / x, bit k for x^k
    for (int bit = 0; bit < 64; ++bit) stored |= ((zel::crc32_fold::kBarrett.quotient >> bit) & 1u) << (63 - bit);
    int fitting = 0;
    for (unsigned constant_term = 0; constant_term < 2; ++constant_term) {
        const unsigned __int128 quotient = (static_cast<unsigned __int128>(stored) << 1) | constant_term;
        unsigned __int128 product = 0;
        for (int bit = 0; bit < 33; ++bit) {
            if (((0x104C11DB7u >> bit) & 1u) != 0) product ^= quotient << bit;
        }
        if (((product ^ (static_cast<unsigned __int128>(1) << 96)) >> 32) == 0) ++fitting;
    }
    EXPECT_EQ(fitting, 1) << "quotient " << zel::crc32_fold::kBarrett.quotient;
    EXPECT_EQ(remainder_of(zel::crc32_fold::kBarrett.polynomial), 0x04C11DB7u);
}

}  // namespace
