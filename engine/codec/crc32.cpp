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
uint32_t CalculateCRC32Portable(uint32_t CRC, const void* Buffer, int64_t Size)
{
    if (Buffer == nullptr || Size <= 0)
        return CRC;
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

// P = x^32 + 0x04C11DB7 (the normal form of 0xEDB88320), bit e the
// coefficient of x^e.
constexpr uint64_t kPolynomial = 0x104C11DB7ull;

// A polynomial of degree <= 32 given by its coefficients (bit e for x^e)
// as a value at 32 (bit 32-e for x^e; see the last lane's CRC below).
constexpr uint64_t At32(uint64_t normal)
{
    uint64_t r = 0;
    for (unsigned e = 0; e <= 32; ++e)
        if (normal & (uint64_t(1) << e))
            r |= uint64_t(1) << (32 - e);
    return r;
}

constexpr uint64_t PowerOfXModP(unsigned d)
{
    uint64_t r = 1;
    for (unsigned i = 0; i < d; ++i) {
        r <<= 1;
        if (r & (uint64_t(1) << 32))
            r ^= kPolynomial;
    }
    return r;
}

constexpr uint64_t ReflectedPowerOfX(unsigned n)
{
    // x^n mod P with the coefficient of x^d at bit 63-d: At32 puts it at
    // bit 32-d, the shift moves it on to 63-d.
    return At32(PowerOfXModP(n)) << 31;
}

struct FoldConstants {
    uint64_t Low, High;  // for the low and the high half of a lane
};

constexpr FoldConstants ForDistance(unsigned bits)
{
    return {ReflectedPowerOfX(63 + bits), ReflectedPowerOfX(bits - 1)};
}

constexpr int kLanes = 8;  // 128-bit kernel
constexpr FoldConstants kFold1024 = ForDistance(128 * kLanes);  // a lane to its place one round on
constexpr FoldConstants kFold128 = ForDistance(128);  // a lane to the next one
constexpr FoldConstants kFold256 = ForDistance(256);  // a 256-bit register to the next one
constexpr FoldConstants kFold512 = ForDistance(512);  // a 512-bit register to the next one
constexpr FoldConstants kFold2048 = ForDistance(2048);  // four registers on

// The kernels start from eight full lanes or from four full registers.
constexpr size_t kMinimum128 = 16 * kLanes;
constexpr size_t kMinimum512 = 256;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Constants128(FoldConstants k)
{
    return _mm_set_epi64x(int64_t(k.High), int64_t(k.Low));
}

// The last lane's CRC.  Here a value whose bit i is the coefficient of
// x^(n-i) is said to be "at n"; a carry-less product of values at a and at b
// is then at a + b, with nothing lost as long as it fits 64 bits.  The lane's
// CRC from 0 is M(x)*x^32 mod P.  Split the lane into 32-bit quarters, from
// its first byte: M*x^32 = Q1*x^128 + Q2*x^96 + Q3*x^64 + Q4*x^32, each Qi at
// 31.  Replacing x^d by x^d mod P (at 32, degree <= 31) leaves a value U at
// 63 of degree <= 63 (Q4*x^32 is Q4 itself read at 63), which Barrett's
// reduction takes mod P: with mu = x^64 div P, q = ((U div x^32) * mu) div
// x^32 is U div P, and U + q*P is the remainder, in U's last 32 bits.

constexpr uint64_t QuotientOfX64()
{
    // x^64 div P by long division, one bit of the quotient per step.
    uint64_t rem = 0, quotient = 0;  // rem < x^32 after each step
    for (int bit = 64; bit >= 0; --bit) {
        rem = (rem << 1) | (bit == 64 ? 1u : 0u);
        quotient <<= 1;
        if (rem & (uint64_t(1) << 32)) {
            rem ^= kPolynomial;
            quotient |= 1;
        }
    }
    return quotient;
}

constexpr uint64_t kX128 = At32(PowerOfXModP(128));
constexpr uint64_t kX96 = At32(PowerOfXModP(96));
constexpr uint64_t kX64 = At32(PowerOfXModP(64));
constexpr uint64_t kMu = At32(QuotientOfX64());
constexpr uint64_t kP = At32(kPolynomial);
static_assert(kP == 0x1DB710641ull, "P at 32 is the reflected polynomial with its leading term");

__attribute__((target("pclmul,sse4.1"))) inline uint64_t Multiply(uint64_t a, uint64_t b)
{
    // Both at most 33 bits wide here: the product fits the low 64 bits.
    return uint64_t(
        _mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(int64_t(a)), _mm_cvtsi64_si128(int64_t(b)), 0x00)));
}

__attribute__((target("pclmul,sse4.1"))) inline uint32_t ReduceLane(__m128i r)
{
    const uint64_t lo = uint64_t(_mm_cvtsi128_si64(r));
    const uint64_t hi = uint64_t(_mm_extract_epi64(r, 1));
    const uint64_t u =
        Multiply(lo & 0xFFFFFFFFu, kX128) ^ Multiply(lo >> 32, kX96) ^ Multiply(hi & 0xFFFFFFFFu, kX64) ^ (hi >> 32);
    const uint64_t q = Multiply(u & 0xFFFFFFFFu, kMu) & 0xFFFFFFFFu;
    return uint32_t((u ^ Multiply(q, kP)) >> 32);
}

// Folds the remaining whole lanes into r, reduces it and hands the tail
// (under 16 bytes) to the portable path.
__attribute__((target("pclmul,sse4.1"))) uint32_t Finish(__m128i r, const uint8_t* p, size_t n)
{
    const __m128i k128 = Constants128(kFold128);
    while (n >= 16) {
        r = Fold(r, k128, Load128(p));
        p += 16;
        n -= 16;
    }
    return CalculateCRC32Portable(ReduceLane(r), p, int64_t(n));
}

// 16 to 127 bytes: lane by lane.
__attribute__((target("pclmul,sse4.1"))) uint32_t Short128(uint32_t crc, const uint8_t* p, size_t n)
{
    return Finish(_mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int(crc))), p + 16, n - 16);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t Carryless128(uint32_t crc, const uint8_t* p, size_t n)
{
    // n >= kMinimum128.  Eight lanes in flight hide the latency of the
    // multiplications.
    const __m128i k1024 = Constants128(kFold1024);
    const __m128i k128 = Constants128(kFold128);
    __m128i lane[kLanes];
    for (int i = 0; i < kLanes; ++i)
        lane[i] = Load128(p + 16 * i);
    lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(int(crc)));
    p += 16 * kLanes;
    n -= 16 * kLanes;
    while (n >= 16 * kLanes) {
        for (int i = 0; i < kLanes; ++i)
            lane[i] = Fold(lane[i], k1024, Load128(p + 16 * i));
        p += 16 * kLanes;
        n -= 16 * kLanes;
    }
    __m128i r = lane[0];
    for (int i = 1; i < kLanes; ++i)
        r = Fold(r, k128, lane[i]);
    return Finish(r, p, n);
}

#define OSTRAFIN_AVX2 target("avx2,vpclmulqdq,pclmul,sse4.1")

// The same folding, two lanes to a 256-bit register and four registers in
// flight.
__attribute__((OSTRAFIN_AVX2)) inline __m256i Fold256(__m256i y, __m256i k, __m256i next)
{
    const __m256i lo = _mm256_clmulepi64_epi128(y, k, 0x00);
    const __m256i hi = _mm256_clmulepi64_epi128(y, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

__attribute__((OSTRAFIN_AVX2)) inline __m256i Constants256(FoldConstants k)
{
    const auto lo = int64_t(k.Low), hi = int64_t(k.High);
    return _mm256_set_epi64x(hi, lo, hi, lo);
}

__attribute__((OSTRAFIN_AVX2)) inline __m256i Load256(const uint8_t* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((OSTRAFIN_AVX2)) uint32_t Carryless256(uint32_t crc, const uint8_t* p, size_t n)
{
    // n >= kMinimum128 (four registers).
    const __m256i k1024 = Constants256(kFold1024);
    const __m256i k256 = Constants256(kFold256);
    __m256i y[4];
    for (int i = 0; i < 4; ++i)
        y[i] = Load256(p + 32 * i);
    y[0] = _mm256_xor_si256(y[0], _mm256_set_epi64x(0, 0, 0, int64_t(crc)));
    p += 128;
    n -= 128;
    while (n >= 128) {
        for (int i = 0; i < 4; ++i)
            y[i] = Fold256(y[i], k1024, Load256(p + 32 * i));
        p += 128;
        n -= 128;
    }
    __m256i r = Fold256(Fold256(Fold256(y[0], k256, y[1]), k256, y[2]), k256, y[3]);
    while (n >= 32) {
        r = Fold256(r, k256, Load256(p));
        p += 32;
        n -= 32;
    }
    alignas(32) uint8_t lanes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), r);
    return Finish(Fold(Load128(lanes), Constants128(kFold128), Load128(lanes + 16)), p, n);
}

#undef OSTRAFIN_AVX2

#define OSTRAFIN_AVX512 target("avx512f,vpclmulqdq,pclmul,sse4.1")

// The same folding, four lanes to a 512-bit register and four registers in
// flight.
__attribute__((OSTRAFIN_AVX512)) inline __m512i Fold512(__m512i z, __m512i k, __m512i next)
{
    const __m512i lo = _mm512_clmulepi64_epi128(z, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(z, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

__attribute__((OSTRAFIN_AVX512)) inline __m512i Constants512(FoldConstants k)
{
    const auto lo = int64_t(k.Low), hi = int64_t(k.High);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

__attribute__((OSTRAFIN_AVX512)) uint32_t Carryless512(uint32_t crc, const uint8_t* p, size_t n)
{
    // n >= kMinimum512.
    const __m512i k2048 = Constants512(kFold2048);
    const __m512i k512 = Constants512(kFold512);
    __m512i z[4];
    for (int i = 0; i < 4; ++i)
        z[i] = _mm512_loadu_si512(p + 64 * i);
    z[0] = _mm512_xor_si512(z[0], _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, int64_t(crc)));
    p += 256;
    n -= 256;
    while (n >= 256) {
        for (int i = 0; i < 4; ++i)
            z[i] = Fold512(z[i], k2048, _mm512_loadu_si512(p + 64 * i));
        p += 256;
        n -= 256;
    }
    __m512i r = Fold512(Fold512(Fold512(z[0], k512, z[1]), k512, z[2]), k512, z[3]);
    while (n >= 64) {
        r = Fold512(r, k512, _mm512_loadu_si512(p));
        p += 64;
        n -= 64;
    }
    alignas(64) uint8_t lanes[64];
    _mm512_store_si512(lanes, r);
    const __m128i k128 = Constants128(kFold128);
    __m128i x = Load128(lanes);
    for (int i = 1; i < 4; ++i)
        x = Fold(x, k128, Load128(lanes + 16 * i));
    return Finish(x, p, n);
}

#undef OSTRAFIN_AVX512

bool Has128()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

bool Has256()
{
    static const bool has = Has128() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    return has;
}

bool Has512()
{
    static const bool has = Has128() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return has;
}

}  // namespace

bool CRC32KernelAvailable(TCRC32Kernel Kernel)
{
    switch (Kernel) {
    case TCRC32Kernel::Portable:
        return true;
    case TCRC32Kernel::Carryless128:
        return Has128();
    case TCRC32Kernel::Carryless256:
        return Has256();
    case TCRC32Kernel::Carryless512:
        return Has512();
    }
    return false;
}

TCRC32Kernel CRC32Kernel()
{
    if (Has512())
        return TCRC32Kernel::Carryless512;
    if (Has256())
        return TCRC32Kernel::Carryless256;
    return Has128() ? TCRC32Kernel::Carryless128 : TCRC32Kernel::Portable;
}

uint32_t CalculateCRC32With(TCRC32Kernel Kernel, uint32_t CRC, const void* Buffer, int64_t Size)
{
    if (Buffer == nullptr || Size <= 0)
        return CRC;
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const size_t n = size_t(Size);
    if (Kernel == TCRC32Kernel::Carryless512 && n >= kMinimum512)
        return Carryless512(CRC, p, n);
    if (Kernel == TCRC32Kernel::Portable || n < 16)
        return CalculateCRC32Portable(CRC, Buffer, Size);
    if (n < kMinimum128)
        return Short128(CRC, p, n);
    if (Kernel == TCRC32Kernel::Carryless128)
        return Carryless128(CRC, p, n);
    // The 512-bit kernel's processors all have the 256-bit one.
    return Carryless256(CRC, p, n);
    return CalculateCRC32Portable(CRC, Buffer, Size);
}

uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size)
{
    return CalculateCRC32With(CRC32Kernel(), CRC, Buffer, Size);
}

#else

TCRC32Kernel CRC32Kernel()
{
    return TCRC32Kernel::Portable;
}
bool CRC32KernelAvailable(TCRC32Kernel Kernel)
{
    return Kernel == TCRC32Kernel::Portable;
}

uint32_t CalculateCRC32With(TCRC32Kernel, uint32_t CRC, const void* Buffer, int64_t Size)
{
    return CalculateCRC32Portable(CRC, Buffer, Size);
}

uint32_t CalculateCRC32(uint32_t CRC, const void* Buffer, int64_t Size)
{
    return CalculateCRC32Portable(CRC, Buffer, Size);
}

#endif

}  // namespace engine
