// Twofish: 16 rounds over little-endian words with key-dependent S-boxes,
// which the key set-up folds together with the MDS matrix into four
// tables of 256 words.
#include <array>
#include <cstring>

#include "engine/codec/block_ciphers.h"
#include "engine/codec/byte_utils.h"
#include "engine/codec/gf256.h"

namespace engine {

namespace {

// The two GF(2^8) reduction polynomials differ, so a product for the MDS matrix and one for the RS
// code cannot share a table.
constexpr unsigned kMdsPoly = 0x169;
constexpr unsigned kRsPoly = 0x14D;

// The 4-bit permutations from which q0 and q1 are built.
constexpr std::uint8_t kQT[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}},
};

constexpr std::uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

constexpr std::uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Builds q0 and q1 by splitting each byte into two nibbles and running them twice through a mix
// and a pair of 4-bit permutations. Traced for q0[0]: a1 = b1 = 0, a2 = 8, b2 = 0xE, a3 = 6, b3 =
// 8 ^ 7 = 0xF, a4 = 9, b4 = 0xA, so the entry is 0xA9.
constexpr std::array<std::array<std::uint8_t, 256>, 2> MakeQ()
{
    std::array<std::array<std::uint8_t, 256>, 2> q {};
    // Rotates within four bits: 1 becomes 8, and the mask drops what the shift pushes above bit 3.
    auto ror4 = [](unsigned v) { return ((v >> 1) | (v << 3)) & 15; };
    for (int n = 0; n < 2; ++n)
        for (unsigned x = 0; x < 256; ++x) {
            unsigned a0 = x >> 4, b0 = x & 15;
            unsigned a1 = a0 ^ b0, b1 = a0 ^ ror4(b0) ^ ((8 * a0) & 15);
            unsigned a2 = kQT[n][0][a1], b2 = kQT[n][1][b1];
            unsigned a3 = a2 ^ b2, b3 = a2 ^ ror4(b2) ^ ((8 * a2) & 15);
            unsigned a4 = kQT[n][2][a3], b4 = kQT[n][3][b3];
            // The halves swap places here: b4 becomes the high nibble and a4 the low one.
            q[n][x] = std::uint8_t(b4 << 4 | a4);
        }
    return q;
}

constexpr auto kQ = MakeQ();

// Column i of the MDS matrix times y, for every y.
constexpr std::array<std::array<std::uint32_t, 256>, 4> MakeMds()
{
    std::array<std::array<std::uint32_t, 256>, 4> t {};
    for (int i = 0; i < 4; ++i)
        for (unsigned y = 0; y < 256; ++y) {
            std::uint32_t w = 0;
            // Row 0 lands in the lowest byte, which matches the little-endian words of the cipher.
            // XORing the four columns then gives the whole matrix product.
            for (int row = 0; row < 4; ++row)
                w |= std::uint32_t(gf256::Mul(kMds[row][i], std::uint8_t(y), kMdsPoly)) << (8 * row);
            t[i][y] = w;
        }
    return t;
}

constexpr auto kMdsTable = MakeMds();

inline std::uint32_t MdsColumn(int i, std::uint8_t y)
{
    return kMdsTable[i][y];
}

// The chain of q permutations and key bytes for byte position i, with k
// key words L (bytes of L[j] little-endian).
inline std::uint8_t HByte(int i, std::uint8_t y, const std::uint32_t* L, int k)
{
    // Takes byte i of a key word, so each of the four byte positions is keyed by its own bytes of
    // L.
    auto b = [&](int word) { return std::uint8_t(L[word] >> (8 * i)); };
    const auto& q0 = kQ[0];
    const auto& q1 = kQ[1];
    // Longer keys add steps in front: k = 4 runs this one and the next, k = 3 only the next, k = 2
    // neither. L[0] is mixed in last for every key length.
    if (k == 4) {
        static constexpr bool useQ1[4] = {true, false, false, true};
        y = std::uint8_t((useQ1[i] ? q1[y] : q0[y]) ^ b(3));
    }
    if (k >= 3) {
        static constexpr bool useQ1[4] = {true, true, false, false};
        y = std::uint8_t((useQ1[i] ? q1[y] : q0[y]) ^ b(2));
    }
    switch (i) {
    case 0:
        return q1[q0[q0[y] ^ b(1)] ^ b(0)];
    case 1:
        return q0[q0[q1[y] ^ b(1)] ^ b(0)];
    case 2:
        return q1[q1[q0[y] ^ b(1)] ^ b(0)];
    default:
        return q0[q1[q1[y] ^ b(1)] ^ b(0)];
    }
}

// The function h of Twofish: each byte of x goes through its own keyed chain, and the XOR of the
// MDS columns mixes the four results into one word.
inline std::uint32_t H(std::uint32_t x, const std::uint32_t* L, int k)
{
    std::uint32_t z = 0;
    for (int i = 0; i < 4; ++i)
        z ^= MdsColumn(i, HByte(i, std::uint8_t(x >> (8 * i)), L, k));
    return z;
}

const std::uint8_t kSelfTest[32] = {0xA5, 0x53, 0x57, 0x03, 0xEF, 0x33, 0x48, 0x79, 0x9F, 0x22, 0xB4,
                                    0x54, 0x97, 0x05, 0x84, 0x19, 0x87, 0xBD, 0x83, 0x1C, 0x4D, 0xAE,
                                    0x12, 0x13, 0x60, 0x7C, 0x7C, 0xD1, 0x98, 0x45, 0x02, 0x19};

constexpr int kSBoxOffset = 40;  // after the 40 round subkeys

}  // namespace

TCipher_Twofish::TCipher_Twofish(std::shared_ptr<TProtection> AProtection) : TCipher(Class(), std::move(AProtection)) {}

const TCipherClass& TCipher_Twofish::Class()
{
    // The 4256 bytes are exactly what SetupKey fills: 40 subkeys and four S-boxes of 256 words,
    // (40 + 1024) * 4. A change to that layout must change this number too.
    static const TCipherClass c = {
        "TCipher_Twofish", 16, 32, 4256, kSelfTest, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
            return std::make_shared<TCipher_Twofish>(std::move(p));
        }};
    return c;
}

// Expands the key into UserData: first the 40 subkeys, then the S-boxes with the MDS step already
// applied. Both must be in place before EncodeBlock or DecodeBlock runs. Size counts bytes and
// must not exceed 32, the length of the local copy.
void TCipher_Twofish::SetupKey(const std::uint8_t* Key, int Size)
{
    std::uint8_t key[32] = {};
    if (Size > 0)
        std::memcpy(key, Key, std::size_t(Size));
    // A key of in-between length is padded with zeros to the next standard one: 5 bytes count as
    // 16 (k = 2), 20 bytes as 24 (k = 3).
    const int keyBytes = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
    const int k = keyBytes / 8;
    std::uint32_t me[4] = {}, mo[4] = {}, s[4] = {};
    for (int i = 0; i < k; ++i) {
        // Even key words go to me and odd ones to mo; below, me feeds only a and mo only b.
        me[i] = LoadLE32(key + 8 * i);
        mo[i] = LoadLE32(key + 8 * i + 4);
        // S_{k-1-i} from eight key bytes through the RS code.
        std::uint32_t w = 0;
        for (int row = 0; row < 4; ++row) {
            std::uint8_t acc = 0;
            for (int col = 0; col < 8; ++col)
                acc ^= gf256::Mul(kRs[row][col], key[8 * i + col], kRsPoly);
            w |= std::uint32_t(acc) << (8 * row);
        }
        // Stored in reverse, so the last eight key bytes give s[0], the word that HByte mixes in
        // last.
        s[k - 1 - i] = w;
    }
    std::uint32_t* K = UserData();
    for (std::uint32_t i = 0; i < 20; ++i) {
        // The multiplication copies the index into all four bytes: i = 3 gives 0x06060606 here and
        // 0x07070707 for b. Sums wrap modulo 2^32, as the cipher requires.
        const std::uint32_t a = H(2 * i * 0x01010101u, me, k);
        const std::uint32_t b = RotateLeft32(H((2 * i + 1) * 0x01010101u, mo, k), 8);
        K[2 * i] = a + b;
        // The flag changes only the odd-numbered subkeys: with b = 6 one branch adds 12 and the
        // other 3. Data written under one setting can be read back only under the same one, and
        // since the choice is baked into K, a later change of the flag needs a new SetupKey.
        K[2 * i + 1] = FPublishedSchedule ? RotateLeft32(a + 2 * b, 9) : RotateLeft32(a + (b >> 1), 9);
    }
    std::uint32_t* sbox = UserData() + kSBoxOffset;
    for (int i = 0; i < 4; ++i)
        for (unsigned x = 0; x < 256; ++x)
            sbox[256 * i + x] = MdsColumn(i, HByte(i, std::uint8_t(x), s, k));
    // Clears the stack copies of the key and the words derived from it; the expanded schedule
    // stays in UserData for the block routines.
    WipeBytes(key, sizeof key, 0);
    WipeBytes(me, sizeof me, 0);
    WipeBytes(mo, sizeof mo, 0);
    WipeBytes(s, sizeof s, 0);
}

namespace {

// Gives the same result as H(x, s, k) for the words s of SetupKey, but with four look-ups and no
// dependence on the key length.
inline std::uint32_t G(const std::uint32_t* sb, std::uint32_t x)
{
    return sb[x & 255] ^ sb[256 + ((x >> 8) & 255)] ^ sb[512 + ((x >> 16) & 255)] ^ sb[768 + (x >> 24)];
}

}  // namespace

// Encrypts 16 bytes in place. K[0..3] whiten the input, K[4..7] the output, and the rounds use
// K[8..39].
void TCipher_Twofish::EncodeBlock(std::uint8_t* Block)
{
    const std::uint32_t* K = UserData();
    const std::uint32_t* sb = UserData() + kSBoxOffset;
    std::uint32_t a = LoadLE32(Block) ^ K[0], b = LoadLE32(Block + 4) ^ K[1];
    std::uint32_t c = LoadLE32(Block + 8) ^ K[2], d = LoadLE32(Block + 12) ^ K[3];
    // Each pass does two rounds with the roles of the halves exchanged, which saves swapping the
    // words. Round r takes K[2r + 8] and K[2r + 9], so the last pass, r = 14, ends at K[39].
    for (int r = 0; r < 16; r += 2) {
        std::uint32_t t0 = G(sb, a), t1 = G(sb, RotateLeft32(b, 8));
        c = RotateRight32(c ^ (t0 + t1 + K[2 * r + 8]), 1);
        // Here d is rotated before the XOR, while c is rotated after it. DecodeBlock has to mirror
        // this asymmetry exactly.
        d = RotateLeft32(d, 1) ^ (t0 + 2 * t1 + K[2 * r + 9]);
        t0 = G(sb, c);
        t1 = G(sb, RotateLeft32(d, 8));
        a = RotateRight32(a ^ (t0 + t1 + K[2 * r + 10]), 1);
        b = RotateLeft32(b, 1) ^ (t0 + 2 * t1 + K[2 * r + 11]);
    }
    // The words go out as c, d, a, b, which undoes the swap of the final round; DecodeBlock loads
    // them in this order.
    StoreLE32(Block, c ^ K[4]);
    StoreLE32(Block + 4, d ^ K[5]);
    StoreLE32(Block + 8, a ^ K[6]);
    StoreLE32(Block + 12, b ^ K[7]);
}

// Runs the rounds of EncodeBlock backwards with the same subkeys and S-boxes. G itself is never
// inverted: the half that fed it is still known, so the same t0 and t1 can be recomputed and XORed
// away.
void TCipher_Twofish::DecodeBlock(std::uint8_t* Block)
{
    const std::uint32_t* K = UserData();
    const std::uint32_t* sb = UserData() + kSBoxOffset;
    std::uint32_t c = LoadLE32(Block) ^ K[4], d = LoadLE32(Block + 4) ^ K[5];
    std::uint32_t a = LoadLE32(Block + 8) ^ K[6], b = LoadLE32(Block + 12) ^ K[7];
    for (int r = 14; r >= 0; r -= 2) {
        std::uint32_t t0 = G(sb, c), t1 = G(sb, RotateLeft32(d, 8));
        a = RotateLeft32(a, 1) ^ (t0 + t1 + K[2 * r + 10]);
        b = RotateRight32(b ^ (t0 + 2 * t1 + K[2 * r + 11]), 1);
        t0 = G(sb, a);
        t1 = G(sb, RotateLeft32(b, 8));
        c = RotateLeft32(c, 1) ^ (t0 + t1 + K[2 * r + 8]);
        d = RotateRight32(d ^ (t0 + 2 * t1 + K[2 * r + 9]), 1);
    }
    StoreLE32(Block, a ^ K[0]);
    StoreLE32(Block + 4, b ^ K[1]);
    StoreLE32(Block + 8, c ^ K[2]);
    StoreLE32(Block + 12, d ^ K[3]);
}

}  // namespace engine
