// crc32_update: the CPU's and the operating system's support read once, and the fastest path
// this machine can run.
#if defined(ZEL_CRC32_VECTOR_PATHS)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <atomic>

#include "db/crc32/crc32.h"
#include "db/format.h"

namespace zel {
namespace {

#if defined(ZEL_CRC32_VECTOR_PATHS)
// CPUID leaf 1, ECX.
constexpr unsigned kCpuidPclmul = 1u << 1;
constexpr unsigned kCpuidSse41 = 1u << 19;
constexpr unsigned kCpuidOsxsave = 1u << 27;
constexpr unsigned kCpuidAvx = 1u << 28;
// CPUID leaf 7 subleaf 0, EBX and ECX.
constexpr unsigned kCpuidAvx2 = 1u << 5;
constexpr unsigned kCpuidAvx512f = 1u << 16;
constexpr unsigned kCpuidAvx512bw = 1u << 30;
constexpr unsigned kCpuidAvx512vl = 1u << 31;
constexpr unsigned kCpuidVpclmulqdq = 1u << 10;
// XCR0: the register state the operating system saves and restores on a context switch.
// A 64-bit system always saves the XMM registers, which PCLMULQDQ alone needs.
constexpr std::uint64_t kSavesYmm = (1u << 1) | (1u << 2);
constexpr std::uint64_t kSavesZmm = kSavesYmm | (1u << 5) | (1u << 6) | (1u << 7);  // opmask, ZMM0-15 high, ZMM16-31
#endif

struct Support {
    bool pclmul;
    bool avx2_vpclmul;
    bool avx512_vpclmul;
};

#if defined(ZEL_CRC32_VECTOR_PATHS)
__attribute__((target("xsave"))) std::uint64_t os_saved_state() { return _xgetbv(0); }

// Each path also runs the ones before it, so each is usable only with those.
Support read_support() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return Support{};
    const bool pclmul = (ecx & kCpuidPclmul) != 0 && (ecx & kCpuidSse41) != 0;
    const bool avx = (ecx & kCpuidAvx) != 0;
    const std::uint64_t saved = (ecx & kCpuidOsxsave) != 0 ? os_saved_state() : 0;

    unsigned leaf7_ebx = 0, leaf7_ecx = 0;
    if (__get_cpuid_count(7, 0, &eax, &leaf7_ebx, &leaf7_ecx, &edx) == 0) return Support{pclmul, false, false};
    const bool avx2_vpclmul = pclmul && avx && (leaf7_ebx & kCpuidAvx2) != 0 && (leaf7_ecx & kCpuidVpclmulqdq) != 0 &&
                              (saved & kSavesYmm) == kSavesYmm;
    constexpr unsigned kAvx512 = kCpuidAvx512f | kCpuidAvx512bw | kCpuidAvx512vl;
    const bool avx512_vpclmul = avx2_vpclmul && (leaf7_ebx & kAvx512) == kAvx512 && (saved & kSavesZmm) == kSavesZmm;
    return Support{pclmul, avx2_vpclmul, avx512_vpclmul};
}
#else
// Built without the vector paths (src/db/crc32/CMakeLists.txt): none is usable.
Support read_support() { return Support{}; }
#endif

using Kernel = std::uint32_t (*)(std::uint32_t, const std::uint8_t *, std::size_t);
#if defined(ZEL_CRC32_VECTOR_PATHS)
constexpr Kernel kKernels[] = {crc32_table, crc32_pclmul, crc32_avx2_vpclmul, crc32_avx512_vpclmul};
#else
constexpr Kernel kKernels[] = {crc32_table, nullptr, nullptr, nullptr};  // never called: not usable
#endif
static_assert(sizeof kKernels / sizeof kKernels[0] == sizeof kCrc32Paths / sizeof kCrc32Paths[0]);

// The chosen path's kernel, null until a first call has made the choice. Kept apart from the
// choice's own once-only initialisation, so that every later call reaches the kernel without
// the guard and the register saves around its slow branch.
std::atomic<Kernel> chosen_kernel{nullptr};

// The first call, from any thread: each that comes before the kernel is published finds the same.
__attribute__((noinline)) std::uint32_t first_update(std::uint32_t running, const std::uint8_t *bytes,
                                                     std::size_t length) {
    const Kernel kernel = kKernels[static_cast<int>(crc32_chosen_path())];
    chosen_kernel.store(kernel, std::memory_order_release);
    return kernel(running, bytes, length);
}

}  // namespace

bool crc32_path_usable(Crc32Path path) {
    // Initialised once, by whichever thread comes first; the others wait for it.
    static const Support support = read_support();
    switch (path) {
        case Crc32Path::table: return true;
        case Crc32Path::pclmul: return support.pclmul;
        case Crc32Path::avx2_vpclmul: return support.avx2_vpclmul;
        case Crc32Path::avx512_vpclmul: return support.avx512_vpclmul;
    }
    return false;
}

Crc32Path crc32_chosen_path() {
    static const Crc32Path chosen = [] {
        Crc32Path fastest = Crc32Path::table;
        for (Crc32Path path : kCrc32Paths) {
            if (crc32_path_usable(path)) fastest = path;
        }
        return fastest;
    }();
    return chosen;
}

std::uint32_t crc32_update_on(Crc32Path path, std::uint32_t running, const void *bytes, std::int32_t length) {
    if (length <= 0) return running;
    return kKernels[static_cast<int>(path)](running, static_cast<const std::uint8_t *>(bytes),
                                            static_cast<std::size_t>(length));
}

std::uint32_t crc32_update(std::uint32_t running, const void *bytes, std::int32_t length) {
    if (length <= 0) return running;
    const Kernel kernel = chosen_kernel.load(std::memory_order_acquire);
    const auto *first = static_cast<const std::uint8_t *>(bytes);
    const auto count = static_cast<std::size_t>(length);
    return kernel != nullptr ? kernel(running, first, count) : first_update(running, first, count);
}

}  // namespace zel
