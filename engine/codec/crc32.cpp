#include "engine/codec/crc32.h"

#include <zlib.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTRAFIN_CRC32_CLMUL 1
#endif

namespace engine {

// zlib's crc32 is the same reflected 0xEDB88320 register with an inversion
// before and after, so inverting around it gives the engine's value.
uint32_t CalculateCRC32Portable(uint32_t CRC, const void* Buffer, int64_t Size) {
    if (Buffer == nullptr || Size <= 0) return CRC;
    return ~uint32_t(crc32_z(~CRC & 0xFFFFFFFFu, static_cast<const Bytef*>(Buffer), z_size_t(Size)));
}

#ifdef OSTRAFIN_CRC32_CLMUL

namespace {

// Folding.  Read a 16-byte lane little-endian as 128 bits r0..r127; in the
// reflected register bit i is the coefficient of x^(127-i), so the lane is
// the polynomial L(x)*x^64 + H(x) with L the low and H the high 64-bit half
// (each reflected).  Moving a lane D bits further down the message means
// multiplying it by x^D modulo the polynomial; L*x^(64+D) + H*x^D is replaced
// by L*K1 + H*K2 with K1 = x^(64+D) mod P and K2 = x^D mod P (degree <= 31,
// so the product fits the 128 bits of the lane it is added to).
//
// A carry-less product of two reflected 64-bit values, read as a reflected
// 128-bit value, is the product of the polynomials times x.  The constants
// therefore carry one power of x less: x^(63+D) and x^(D-1), each stored with
// the coefficient of x^d at bit 63-d.
//
// The register value passed in is the same as XOR-ing it into the first four
// bytes of the message and starting from 0, and the CRC of a message from 0
// only depends on the message modulo P.  So the kernel folds the message
// down to one lane congruent with it and leaves those 16 bytes and the tail
// to the portable path.

constexpr uint64_t ReflectedPowerOfX(unsigned n) {
    // x^n mod P, P = x^32 + 0x04C11DB7 (the normal form of 0xEDB88320).
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t(1) << 32)) r ^= 0x104C11DB7ull;
    }
    uint64_t reflected = 0;
    for (unsigned d = 0; d < 32; ++d)
        if (r & (uint64_t(1) << d)) reflected |= uint64_t(1) << (63 - d);
    return reflected;
}

struct FoldConstants {
    uint64_t Low, High;  // for the low and the high half of a lane
};

constexpr FoldConstants ForDistance(unsigned bits) {
    return {ReflectedPowerOfX(63 + bits), ReflectedPowerOfX(bits - 1)};
}

constexpr FoldConstants kFold512 = ForDistance(512);  // four lanes ahead
constexpr FoldConstants kFold128 = ForDistance(128);  // the next lane

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t CarrylessCRC32(uint32_t crc, const uint8_t* p, size_t n) {
    // Caller guarantees n >= 64.
    const __m128i k512 = _mm_set_epi64x(int64_t(kFold512.High), int64_t(kFold512.Low));
    const __m128i k128 = _mm_set_epi64x(int64_t(kFold128.High), int64_t(kFold128.Low));
    __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(int(crc)));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    p += 64;
    n -= 64;
    while (n >= 64) {
        a = Fold(a, k512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        b = Fold(b, k512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        c = Fold(c, k512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        d = Fold(d, k512, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }
    __m128i r = Fold(Fold(Fold(a, k128, b), k128, c), k128, d);
    while (n >= 16) {
        r = Fold(r, k128, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), r);
    const uint32_t folded = CalculateCRC32Portable(0, last, 16);
    return CalculateCRC32Portable(folded, p, int64_t(n));
}

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

// The kernel starts from four lanes.
constexpr int64_t kKernelThreshold = 64;

}  // namespace

uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size) {
    if (Buffer == nullptr || Size <= 0) return CRC;
    if (Size >= kKernelThreshold && HasCarrylessMultiply())
        return CarrylessCRC32(CRC, static_cast<const uint8_t*>(Buffer), size_t(Size));
    return CalculateCRC32Portable(CRC, Buffer, Size);
}

bool CRC32UsesCarrylessKernel() { return HasCarrylessMultiply(); }

#else

uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size) {
    return CalculateCRC32Portable(CRC, Buffer, Size);
}

bool CRC32UsesCarrylessKernel() { return false; }

#endif

}  // namespace engine
