// Square: eight rounds over a 4 x 4 byte state (row i = bytes 4i..4i+3)
// in GF(2^8) modulo x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1.
#include <array>
#include <cstring>

#include "engine/codec/block_ciphers.h"
#include "engine/codec/byte_utils.h"
#include "engine/codec/gf256.h"

namespace engine {

namespace {

constexpr unsigned kPoly = 0x1F5;
constexpr int kRounds = 8;

// theta multiplies each row by c(x) = 2 + x + x^2 + 3x^3 modulo x^4 + 1;
// its inverse by d(x) = 0x0E + 0x09x + 0x0Dx^2 + 0x0Bx^3.
constexpr std::uint8_t kC[4] = {0x02, 0x01, 0x01, 0x03};
constexpr std::uint8_t kD[4] = {0x0E, 0x09, 0x0D, 0x0B};

// The substitution: the multiplicative inverse followed by an affine map
// (the columns of its matrix, then its constant).
constexpr std::uint8_t kAffine[8] = {0x7F, 0xDA, 0xBC, 0x78, 0xF0, 0x60, 0xC0, 0x80};
constexpr std::uint8_t kAffineConstant = 0xB1;

struct SquareTables {
    std::uint8_t Se[256], Sd[256];
    // Row words (byte j = column j) of one input byte at column k:
    // TE[k][x] for gamma, pi and theta together, TD[k][x] for inverse theta.
    std::uint32_t TE[4][256], TD[4][256];
};

constexpr SquareTables MakeTables()
{
    SquareTables t {};
    auto inv = gf256::Inverses(kPoly);
    for (unsigned x = 0; x < 256; ++x) {
        std::uint8_t v = inv[x], s = kAffineConstant;
        for (int k = 0; k < 8; ++k)
            if (v >> k & 1)
                s ^= kAffine[k];
        t.Se[x] = s;
        t.Sd[s] = std::uint8_t(x);
    }
    for (unsigned x = 0; x < 256; ++x)
        for (int k = 0; k < 4; ++k) {
            std::uint32_t e = 0, d = 0;
            for (int j = 0; j < 4; ++j) {
                e |= std::uint32_t(gf256::Mul(kC[(j - k) & 3], t.Se[x], kPoly)) << (8 * j);
                d |= std::uint32_t(gf256::Mul(kD[(j - k) & 3], std::uint8_t(x), kPoly)) << (8 * j);
            }
            t.TE[k][x] = e;
            t.TD[k][x] = d;
        }
    return t;
}

constexpr SquareTables T = MakeTables();

// theta on its own (for the key schedule): row words through TE's linear
// part, that is with the substitution undone.
void Theta(std::uint8_t* s)
{
    std::uint8_t t[16];
    for (int i = 0; i < 4; ++i) {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k)
            w ^= T.TE[k][T.Sd[s[4 * i + k]]];
        StoreLE32(t + 4 * i, w);
    }
    std::memcpy(s, t, 16);
}

// One inner round of encryption: gamma, pi and theta, then the key.
void Round(std::uint8_t* s, const std::uint8_t* key)
{
    std::uint8_t t[16];
    for (int i = 0; i < 4; ++i)
        StoreLE32(t + 4 * i,
                  T.TE[0][s[i]] ^ T.TE[1][s[4 + i]] ^ T.TE[2][s[8 + i]] ^ T.TE[3][s[12 + i]] ^ LoadLE32(key + 4 * i));
    std::memcpy(s, t, 16);
}

void InverseTheta(std::uint8_t* s)
{
    std::uint8_t t[16];
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* a = s + 4 * i;
        StoreLE32(t + 4 * i, T.TD[0][a[0]] ^ T.TD[1][a[1]] ^ T.TD[2][a[2]] ^ T.TD[3][a[3]]);
    }
    std::memcpy(s, t, 16);
}

// gamma (the substitution) followed by pi (the transposition); the two
// commute, so this also serves for their inverses.
void GammaPi(std::uint8_t* s, const std::uint8_t* box)
{
    std::uint8_t t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t[4 * i + j] = box[s[4 * j + i]];
    std::memcpy(s, t, 16);
}

void AddKey(std::uint8_t* s, const std::uint8_t* k)
{
    XorBlocks(s, k, 16, s);
}

const std::uint8_t kSelfTest[32] = {0x43, 0x9C, 0xA6, 0xC4, 0x67, 0xE8, 0x2E, 0x47, 0x22, 0x95, 0x66,
                                    0x85, 0x06, 0x39, 0x6A, 0xC9, 0x18, 0x21, 0x20, 0xF7, 0x44, 0x36,
                                    0xF1, 0x61, 0x7D, 0x14, 0x90, 0xB1, 0xA9, 0x68, 0x56, 0xC7};

}  // namespace

TCipher_Square::TCipher_Square(std::shared_ptr<TProtection> AProtection) : TCipher(Class(), std::move(AProtection)) {}

const TCipherClass& TCipher_Square::Class()
{
    static const TCipherClass c = {
        "TCipher_Square", 16, 16, 288, kSelfTest, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
            return std::make_shared<TCipher_Square>(std::move(p));
        }};
    return c;
}

// Key context: the encryption keys (0..7 through theta, 8 as evolved), then
// the evolved keys 0..8 themselves for deciphering.
void TCipher_Square::SetupKey(const std::uint8_t* Key, int Size)
{
    std::uint8_t* enc = reinterpret_cast<std::uint8_t*>(UserData());
    std::uint8_t* raw = enc + 16 * (kRounds + 1);
    std::memset(raw, 0, 16);
    if (Size > 0)
        std::memcpy(raw, Key, std::size_t(Size));
    std::uint8_t offset = 1;
    for (int t = 1; t <= kRounds; ++t) {
        const std::uint8_t* prev = raw + 16 * (t - 1);
        std::uint8_t* next = raw + 16 * t;
        const std::uint8_t* last = prev + 12;
        next[0] = std::uint8_t(prev[0] ^ last[1] ^ offset);
        next[1] = std::uint8_t(prev[1] ^ last[2]);
        next[2] = std::uint8_t(prev[2] ^ last[3]);
        next[3] = std::uint8_t(prev[3] ^ last[0]);
        for (int w = 1; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                next[4 * w + b] = std::uint8_t(prev[4 * w + b] ^ next[4 * (w - 1) + b]);
        offset = std::uint8_t(offset << 1);
    }
    std::memcpy(enc, raw, 16 * (kRounds + 1));
    for (int t = 0; t < kRounds; ++t)
        Theta(enc + 16 * t);
}

void TCipher_Square::EncodeBlock(std::uint8_t* Block)
{
    const std::uint8_t* enc = reinterpret_cast<const std::uint8_t*>(UserData());
    AddKey(Block, enc);
    for (int t = 1; t < kRounds; ++t)
        Round(Block, enc + 16 * t);
    GammaPi(Block, T.Se);
    AddKey(Block, enc + 16 * kRounds);
}

void TCipher_Square::DecodeBlock(std::uint8_t* Block)
{
    const std::uint8_t* enc = reinterpret_cast<const std::uint8_t*>(UserData());
    const std::uint8_t* raw = enc + 16 * (kRounds + 1);
    AddKey(Block, raw + 16 * kRounds);
    GammaPi(Block, T.Sd);
    for (int t = kRounds - 1; t >= 1; --t) {
        InverseTheta(Block);
        AddKey(Block, raw + 16 * t);
        GammaPi(Block, T.Sd);
    }
    AddKey(Block, enc);
}

}  // namespace engine
