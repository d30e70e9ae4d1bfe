// The running CRC-32's implementations, one per instruction set, and the choice among them.
//
// crc32_update (db/format.h) runs the fastest path this machine can run, chosen on first use.
// Every path gives the same result; tests and benchmarks run each one through crc32_update_on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

// From the slowest to the fastest; each carry-less path relies on the ones before it for the
// lengths too short for its own lanes.
enum class Crc32Path { table, pclmul, avx2_vpclmul, avx512_vpclmul };

inline constexpr Crc32Path kCrc32Paths[] = {Crc32Path::table, Crc32Path::pclmul, Crc32Path::avx2_vpclmul,
                                            Crc32Path::avx512_vpclmul};
inline constexpr const char *kCrc32PathNames[] = {"table", "pclmul", "avx2_vpclmul", "avx512_vpclmul"};

// The CPU reports the instructions and the operating system saves the registers they use.
bool crc32_path_usable(Crc32Path path);

// The path crc32_update runs.
Crc32Path crc32_chosen_path();

// crc32_update through the given path, which must be usable.
std::uint32_t crc32_update_on(Crc32Path path, std::uint32_t running, const void *bytes, std::int32_t length);

// The running value after two pieces of bytes one after the other, from `first`, the running
// value after the first piece, and `second`, the running value of the second piece fed from 0,
// `second_length` bytes long: `first` moved over the second piece (one carry-less product by
// x^(8 * second_length) modulo the polynomial), plus `second`. Pieces checksummed apart are so
// joined without their bytes. The same joins finished checksums (each the complement of a
// running value from kCrcStart): the complements cancel. Portable; any length.
std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

// The paths themselves, for any length including 0.
std::uint32_t crc32_table(std::uint32_t running, const std::uint8_t *bytes, std::size_t length);
std::uint32_t crc32_pclmul(std::uint32_t running, const std::uint8_t *bytes, std::size_t length);
std::uint32_t crc32_avx2_vpclmul(std::uint32_t running, const std::uint8_t *bytes, std::size_t length);
std::uint32_t crc32_avx512_vpclmul(std::uint32_t running, const std::uint8_t *bytes, std::size_t length);

}  // namespace zel
