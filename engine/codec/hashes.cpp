/*
 * Computes MD4, RIPEMD-128 and RIPEMD-256 digests and applies them to data passing through a
 * protection chain. The THash methods work through Init, Calc, Done and DigestKey, whichever
 * algorithm is behind them. THash_MD4 supplies these from a 64-byte buffer, a byte count and the
 * chaining words; the RIPEMD classes keep its Calc and Done and replace ProcessBlock. A plain
 * digest takes Init, any number of Calc calls, then one Done. The scramble, wipe and keystream
 * actions instead repeat Calc and Done without Init, so each digest builds on the one before.
 */
#include "engine/codec/hashes.h"

#include <cstring>

#include "engine/codec/byte_utils.h"
#include "engine/codec/string_formats.h"
#include "platform/rtl/streams.h"

namespace engine {

namespace {

// Expected digests of SelfTestVector(), in the byte order DigestKey returns, so SelfTest can
// compare raw bytes.
constexpr std::uint8_t kMD4SelfTest[16] = {0x25, 0xEA, 0xBF, 0xCC, 0x8C, 0xC9, 0x6F, 0xD9,
                                           0x2D, 0xCF, 0x7E, 0xBD, 0x7F, 0x87, 0x7C, 0x7C};
constexpr std::uint8_t kRipeMD128SelfTest[16] = {0xCF, 0xA0, 0x32, 0xCF, 0xD0, 0x8F, 0x87, 0x3A,
                                                 0x78, 0xDF, 0x13, 0xE7, 0xEB, 0xCD, 0x98, 0x0F};
constexpr std::uint8_t kRipeMD256SelfTest[32] = {0xC3, 0xB1, 0xD7, 0xAC, 0xA8, 0x9A, 0x47, 0x7A, 0x38, 0xD3, 0x6D,
                                                 0x39, 0xEF, 0x00, 0xFB, 0x45, 0xFC, 0x4E, 0xC3, 0x1A, 0x71, 0x21,
                                                 0xDB, 0x9E, 0x1C, 0x76, 0xC5, 0xDE, 0x99, 0x88, 0x18, 0xC2};

// A plain function per class, so that its address fits the Create pointer in THashClass.
template <class T> std::shared_ptr<THash> CreateHash(std::shared_ptr<TProtection> p)
{
    return std::make_shared<T>(std::move(p));
}

inline std::uint32_t Rol(std::uint32_t x, unsigned s)
{
    return RotateLeft32(x, s);
}

// RIPEMD message word order and rotation amounts, left and right line,
// four rounds of sixteen steps.
constexpr std::uint8_t kRL[64] = {0,  1,  2,  3,  4, 5, 6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 7,  4, 13, 1, 10, 6,
                                  15, 3,  12, 0,  9, 5, 2,  14, 11, 8, 3,  10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,
                                  13, 11, 5,  12, 1, 9, 11, 10, 0,  8, 12, 4,  13, 3,  7,  15, 14, 5, 6,  2};
// Both lines read the same sixteen message words in different orders: the right line starts with
// words 5 and 14, the left with 0 and 1.
constexpr std::uint8_t kRR[64] = {5,  14, 7,  0,  9, 2,  11, 4, 13, 6,  15, 8, 1, 10, 3, 12, 6, 11, 3,  7, 0,  13,
                                  5,  10, 14, 15, 8, 12, 4,  9, 1,  2,  15, 5, 1, 3,  7, 14, 6, 9,  11, 8, 12, 2,
                                  10, 0,  4,  13, 8, 6,  4,  1, 3,  11, 15, 0, 5, 12, 2, 13, 9, 7,  10, 14};
constexpr std::uint8_t kSL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6, 7,  9,  8, 7,  6,  8,  13, 11, 9,
                                  7,  15, 7,  12, 15, 9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9, 13, 15, 14, 8,  13, 6,
                                  5,  12, 7,  5,  11, 12, 14, 15, 14, 15, 9,  8,  9, 14, 5,  6, 8,  6,  5,  12};
constexpr std::uint8_t kSR[64] = {8,  9,  9, 11, 13, 15, 15, 5,  7,  7,  8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,
                                  9,  11, 7, 7,  12, 7,  6,  15, 13, 11, 9, 7,  15, 11, 8,  6, 6,  14, 12, 13, 5,  14,
                                  13, 13, 7, 5,  15, 5,  8,  11, 14, 14, 6, 14, 6,  9,  12, 9, 12, 5,  15, 8};
// Indexed by round, not by the function number RipeF gets. In both lines the zero constant falls
// on the round that uses x ^ y ^ z: the first on the left, the last on the right.
constexpr std::uint32_t kKL[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
constexpr std::uint32_t kKR[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

inline std::uint32_t RipeF(int round, std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    switch (round) {
    case 0:
        return x ^ y ^ z;
    case 1:
        return (x & y) | (~x & z);
    case 2:
        return (x | ~y) ^ z;
    default:
        return (x & z) | (y & ~z);
    }
}

// Working registers of one line; RipeRound updates them in place, so they carry over from round to
// round.
struct RipeLine {
    std::uint32_t a, b, c, d;
};

// One round (sixteen steps) of the left (right = false) or right line.
inline void RipeRound(RipeLine& l, int round, bool right, const std::uint32_t* X)
{
    const std::uint8_t* r = right ? kRR : kRL;
    const std::uint8_t* s = right ? kSR : kSL;
    // The right line takes the four functions in reverse order. In round 1 the left line uses
    // function 1 with 0x5A827999 and starts at word 7, rotated by 7; the right uses function 2
    // with 0x5C4DD124 and starts at word 6, rotated by 9.
    const int f = right ? 3 - round : round;
    const std::uint32_t k = right ? kKR[round] : kKL[round];
    for (int j = 16 * round; j < 16 * round + 16; ++j) {
        std::uint32_t t = Rol(l.a + RipeF(f, l.b, l.c, l.d) + X[r[j]] + k, s[j]);
        // The registers shift by one place per step. Sixteen steps are a multiple of four, so each
        // register is back in its own role when the round ends.
        l.a = l.d;
        l.d = l.c;
        l.c = l.b;
        l.b = t;
    }
}

void LoadBlock(const std::uint8_t* block, std::uint32_t* X)
{
    for (int i = 0; i < 16; ++i)
        X[i] = LoadLE32(block + 4 * i);
}

}  // namespace

// --- THash --------------------------------------------------------------

THash::~THash() = default;

std::string THash::DigestStr(int Format)
{
    return EncodeFormattedText(DigestKey(), DigestKeySize(), Format);
}

// Init must come first, because it resets the digest and would undo the scrambling. For paWipe the
// clock-scrambled digest becomes the starting chaining value, so the overwriting bytes do not
// follow from the fixed initial words alone.
void THash::PrepareAction(TPAction Action)
{
    Init();
    if (Action == paWipe)
        ScrambleBufferByClock(DigestKey(), DigestKeySize());
    TProtection::PrepareAction(Action);
}

void THash::FinishAction(TPAction Action)
{
    TProtection::FinishAction(Action);
    // paCalc has only collected data so far, and Done makes its digest readable. The other actions
    // have already used their digests, so the state goes back to the start.
    if (Action == paCalc)
        Done();
    else
        Init();
}

void THash::ApplyAction(void* Buffer, int Size, TPAction Action)
{
    // The attached protection runs before this hash, except when decoding, where it runs after it.
    // Decoding thus undoes the two layers in the reverse order of encoding.
    if (Action != paDecode)
        TProtection::ApplyAction(Buffer, Size, Action);
    if (HasAction(Action) && Buffer && Size > 0) {
        auto p = static_cast<std::uint8_t*>(Buffer);
        const int d = DigestKeySize();
        switch (Action) {
        case paScramble:
        case paWipe:
            // Each piece is replaced by the digest of the data fed in so far, chained through the
            // earlier Done calls. A short last piece takes just the first n digest bytes.
            for (int pos = 0; pos < Size; pos += d) {
                int n = Size - pos < d ? Size - pos : d;
                Calc(p + pos, n);
                Done();
                std::memcpy(p + pos, DigestKey(), std::size_t(n));
            }
            break;
        case paCalc:
            // The buffer is only read here; Done waits for FinishAction, so several buffers can go
            // into one digest.
            Calc(p, Size);
            break;
        case paEncode:
        case paDecode:
            // The keystream is the digest fed back into itself and never depends on the data, so
            // the same loop encodes and decodes. With a 32-byte digest, 59 bytes take two steps,
            // of 32 and 27 bytes. A short piece still uses up a whole step, so both directions
            // must split the data into buffers alike.
            for (int pos = 0; pos < Size; pos += d) {
                int n = Size - pos < d ? Size - pos : d;
                std::uint8_t current[40];
                // Calc gets a copy, so its input stays fixed while the digest is being rewritten.
                // The array must hold the largest digest, which is 32 bytes here.
                std::memcpy(current, DigestKey(), std::size_t(d));
                Calc(current, d);
                Done();
                XorBlocks(p + pos, DigestKey(), n, p + pos);
            }
            break;
        }
    }
    if (Action == paDecode)
        TProtection::ApplyAction(Buffer, Size, Action);
}

std::string THash::CalcBuffer(const THashClass& Class, const void* Buffer, int BufferSize,
                              std::shared_ptr<TProtection> Protection, int Format)
{
    // Init, Calc and Done do not call the attached protection, so it has no effect on the result.
    // A null or empty buffer gives the digest of the empty message.
    std::shared_ptr<THash> h = Class.Create(std::move(Protection));
    h->Init();
    h->Calc(Buffer, BufferSize);
    h->Done();
    return h->DigestStr(Format);
}

std::string THash::CalcString(const THashClass& Class, const std::string& Data, std::shared_ptr<TProtection> Protection,
                              int Format)
{
    return CalcBuffer(Class, Data.data(), CheckedByteCount(Data.size()), std::move(Protection), Format);
}

std::string THash::CalcStream(const THashClass& Class, rtl::TStream* Stream, std::int64_t StreamSize,
                              std::shared_ptr<TProtection> Protection, int Format)
{
    std::shared_ptr<THash> h = Class.Create(std::move(Protection));
    h->Init();
    // Without a stream the result is the digest of no data.
    if (Stream) {
        if (StreamSize < 0) {
            Stream->SetPosition(0);
            StreamSize = Stream->Size();
        }
        std::uint8_t buf[4096];
        while (StreamSize > 0) {
            const std::int64_t got = Stream->Read(buf, StreamSize < 4096 ? StreamSize : 4096);
            // A read that returns nothing ends the loop without an error; the digest then covers
            // the bytes received up to that point.
            if (got <= 0)
                break;
            h->Calc(buf, int(got));
            StreamSize -= got;
        }
        WipeBytes(buf, sizeof buf, 0);
    }
    h->Done();
    return h->DigestStr(Format);
}

std::string THash::CalcFile(const THashClass& Class, const std::string& FileName,
                            std::shared_ptr<TProtection> Protection, int Format)
{
    rtl::TFileStream s(FileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
    // The size of -1 makes CalcStream take the whole file from its start.
    return CalcStream(Class, &s, -1, std::move(Protection), Format);
}

bool THash::SelfTest(const THashClass& Class)
{
    std::string digest = CalcBuffer(Class, SelfTestVector(), kSelfTestVectorSize, nullptr, fmtCOPY);
    // The length is checked first, so the comparison cannot read past the end of a shorter string.
    return digest.size() == std::size_t(Class.DigestKeySize) &&
           CompareBytes(digest.data(), Class.SelfTestData, Class.DigestKeySize) == 0;
}

// --- THash_MD4 -------------------------------------------------------------

THash_MD4::~THash_MD4()
{
    // The RIPEMD classes keep their digest in the same array, so this covers them as well.
    WipeBytes(FDigest, sizeof FDigest, 0);
}

const THashClass& THash_MD4::Class()
{
    // One object per class for the whole run, so its address can serve to identify the class.
    static const THashClass c = {"THash_MD4", 16, kMD4SelfTest, CreateHash<THash_MD4>};
    return c;
}

std::uint32_t THash_MD4::DigestWord(int i) const
{
    // Words are stored little-endian whatever the host, so FDigest can be handed out as the
    // finished digest without conversion.
    return LoadLE32(FDigest + 4 * i);
}
void THash_MD4::SetDigestWord(int i, std::uint32_t v)
{
    StoreLE32(FDigest + 4 * i, v);
}

void THash_MD4::Init()
{
    WipeBytes(FBuffer, sizeof FBuffer, 0);
    WipeBytes(FDigest, sizeof FDigest, 0);
    FCount = 0;
    SetDigestWord(0, 0x67452301u);
    SetDigestWord(1, 0xEFCDAB89u);
    SetDigestWord(2, 0x98BADCFEu);
    SetDigestWord(3, 0x10325476u);
}

void THash_MD4::Calc(const void* Data, int DataSize)
{
    if (!Data || DataSize <= 0)
        return;
    auto p = static_cast<const std::uint8_t*>(Data);
    // The fill level follows from the byte count and must be taken before FCount grows. With 60
    // bytes buffered and 10 arriving, 4 complete the block and 6 stay for the next one.
    std::size_t fill = std::size_t(FCount % 64);
    FCount += std::uint64_t(DataSize);
    std::size_t rest = std::size_t(DataSize);
    if (fill) {
        std::size_t n = 64 - fill < rest ? 64 - fill : rest;
        std::memcpy(FBuffer + fill, p, n);
        p += n;
        rest -= n;
        if (fill + n < 64)
            return;
        ProcessBlock(FBuffer);
    }
    // Whole blocks are compressed straight from the caller's memory; just the tail is copied.
    for (; rest >= 64; rest -= 64, p += 64)
        ProcessBlock(p);
    if (rest)
        std::memcpy(FBuffer, p, rest);
}

void THash_MD4::Done()
{
    // At most 63 bytes are pending here, so the 0x80 marker has room. The bit length needs bytes
    // 56 to 63: after 55 pending bytes the marker ends at 56 and one block is enough, after 56 it
    // ends at 57 and a second block is needed. FCount is left unchanged, so a further Calc without
    // Init goes on counting.
    std::size_t fill = std::size_t(FCount % 64);
    FBuffer[fill++] = 0x80;
    if (fill > 56) {
        std::memset(FBuffer + fill, 0, 64 - fill);
        ProcessBlock(FBuffer);
        fill = 0;
    }
    std::memset(FBuffer + fill, 0, 56 - fill);
    std::uint64_t bits = FCount * 8u;
    StoreLE32(FBuffer + 56, std::uint32_t(bits));
    StoreLE32(FBuffer + 60, std::uint32_t(bits >> 32));
    ProcessBlock(FBuffer);
    WipeBytes(FBuffer, sizeof FBuffer, 0);
}

// Three rounds of sixteen steps, each with its own function, word order, constant and rotations.
// The chaining words are changed only at the end, by adding the registers to them.
void THash_MD4::ProcessBlock(const std::uint8_t* Block)
{
    std::uint32_t X[16];
    LoadBlock(Block, X);
    std::uint32_t a = DigestWord(0), b = DigestWord(1), c = DigestWord(2), d = DigestWord(3);
    auto F = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
    auto G = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto H = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
    static constexpr std::uint8_t s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
    static constexpr std::uint8_t k2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr std::uint8_t k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = Rol(a + F(b, c, d) + X[i], s1[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = Rol(a + G(b, c, d) + X[k2[i]] + 0x5A827999u, s2[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = Rol(a + H(b, c, d) + X[k3[i]] + 0x6ED9EBA1u, s3[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    SetDigestWord(0, DigestWord(0) + a);
    SetDigestWord(1, DigestWord(1) + b);
    SetDigestWord(2, DigestWord(2) + c);
    SetDigestWord(3, DigestWord(3) + d);
}

// --- RIPEMD-128 -----------------------------------------------------------

const THashClass& THash_RipeMD128::Class()
{
    static const THashClass c = {"THash_RipeMD128", 16, kRipeMD128SelfTest, CreateHash<THash_RipeMD128>};
    return c;
}

void THash_RipeMD128::ProcessBlock(const std::uint8_t* Block)
{
    std::uint32_t X[16];
    LoadBlock(Block, X);
    const std::uint32_t h0 = DigestWord(0), h1 = DigestWord(1), h2 = DigestWord(2), h3 = DigestWord(3);
    RipeLine L {h0, h1, h2, h3}, R {h0, h1, h2, h3};
    for (int round = 0; round < 4; ++round) {
        RipeRound(L, round, false, X);
        RipeRound(R, round, true, X);
    }
    // Each new word adds an old chaining word and one register from each line, all from different
    // positions. This joins the two lines, which started from the same values and ran separately.
    SetDigestWord(0, h1 + L.c + R.d);
    SetDigestWord(1, h2 + L.d + R.a);
    SetDigestWord(2, h3 + L.a + R.b);
    SetDigestWord(3, h0 + L.b + R.c);
}

// --- RIPEMD-256 -----------------------------------------------------------

const THashClass& THash_RipeMD256::Class()
{
    static const THashClass c = {"THash_RipeMD256", 32, kRipeMD256SelfTest, CreateHash<THash_RipeMD256>};
    return c;
}

void THash_RipeMD256::Init()
{
    // The base Init clears the whole digest array, so the right line's four words must be set
    // after it.
    THash_MD4::Init();
    SetDigestWord(4, 0x76543210u);
    SetDigestWord(5, 0xFEDCBA98u);
    SetDigestWord(6, 0x89ABCDEFu);
    SetDigestWord(7, 0x01234567u);
}

void THash_RipeMD256::ProcessBlock(const std::uint8_t* Block)
{
    std::uint32_t X[16];
    LoadBlock(Block, X);
    RipeLine L {DigestWord(0), DigestWord(1), DigestWord(2), DigestWord(3)};
    RipeLine R {DigestWord(4), DigestWord(5), DigestWord(6), DigestWord(7)};
    // After each round the lines exchange one word: a, then b, c and d.
    RipeRound(L, 0, false, X);
    RipeRound(R, 0, true, X);
    // Without these exchanges the two halves would never mix and the result would be two
    // independent 128-bit digests.
    std::swap(L.a, R.a);
    RipeRound(L, 1, false, X);
    RipeRound(R, 1, true, X);
    std::swap(L.b, R.b);
    RipeRound(L, 2, false, X);
    RipeRound(R, 2, true, X);
    std::swap(L.c, R.c);
    RipeRound(L, 3, false, X);
    RipeRound(R, 3, true, X);
    std::swap(L.d, R.d);
    SetDigestWord(0, DigestWord(0) + L.a);
    SetDigestWord(1, DigestWord(1) + L.b);
    SetDigestWord(2, DigestWord(2) + L.c);
    SetDigestWord(3, DigestWord(3) + L.d);
    SetDigestWord(4, DigestWord(4) + R.a);
    SetDigestWord(5, DigestWord(5) + R.b);
    SetDigestWord(6, DigestWord(6) + R.c);
    SetDigestWord(7, DigestWord(7) + R.d);
}

}  // namespace engine
