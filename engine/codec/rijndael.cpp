// AES with a 128-bit block and 128-, 192- or 256-bit keys, on combined
// substitution and mix tables built at compile time.
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/codec/block_ciphers.h"
#include "engine/codec/byte_utils.h"
#include "engine/codec/gf256.h"

namespace engine {

namespace {

constexpr unsigned kPoly = 0x11B;

// S is the substitution box and Si its inverse. Te[k][x] is what byte k of a state word (0 is the
// top byte) with value x adds to an output column after substitution and MixColumns; Td does the
// same for decryption with Si and InvMixColumns. A round is then four lookups and XORs per column.
struct AesTables {
    std::uint8_t S[256], Si[256];
    std::uint32_t Te[4][256], Td[4][256];
};

constexpr AesTables MakeTables()
{
    AesTables t {};
    auto inv = gf256::Inverses(kPoly);
    for (unsigned x = 0; x < 256; ++x) {
        std::uint8_t b = inv[x];
        // The affine step of the AES S-box: the inverse XORed with its four rotations and 0x63.
        // Input 0 has inverse 0 and so gives 0x63.
        std::uint8_t s =
            std::uint8_t(b ^ gf256::Rotl8(b, 1) ^ gf256::Rotl8(b, 2) ^ gf256::Rotl8(b, 3) ^ gf256::Rotl8(b, 4) ^ 0x63);
        t.S[x] = s;
        t.Si[s] = std::uint8_t(x);
    }
    // Needs its own pass, since Si is filled in the order of its outputs and is complete only when
    // the first loop ends.
    for (unsigned x = 0; x < 256; ++x) {
        using gf256::Mul;
        std::uint8_t s = t.S[x], si = t.Si[x];
        // The MixColumns factors 2, 1, 1, 3 from the top byte down. For x = 0, s is 0x63 and e is
        // 0xC66363A5.
        std::uint32_t e =
            std::uint32_t(Mul(s, 2, kPoly)) << 24 | std::uint32_t(s) << 16 | std::uint32_t(s) << 8 | Mul(s, 3, kPoly);
        std::uint32_t d = std::uint32_t(Mul(si, 14, kPoly)) << 24 | std::uint32_t(Mul(si, 9, kPoly)) << 16 |
                          std::uint32_t(Mul(si, 13, kPoly)) << 8 | Mul(si, 11, kPoly);
        for (int k = 0; k < 4; ++k) {
            // Each further table is the first rotated right by k bytes, so Te[1][0] is 0xA5C66363.
            // k = 0 is kept apart because shifting a 32-bit value by 32 is undefined.
            t.Te[k][x] = k ? (e >> (8 * k)) | (e << (32 - 8 * k)) : e;
            t.Td[k][x] = k ? (d >> (8 * k)) | (d << (32 - 8 * k)) : d;
        }
    }
    return t;
}

constexpr AesTables T = MakeTables();

// Both schedules have room for the longest key: 2 * 60 words of 4 bytes are the 480 bytes of
// context requested in Class().
constexpr int kMaxRoundKeyWords = 60;  // 4 * (14 + 1)

const std::uint8_t kSelfTest[32] = {0x94, 0x6D, 0x2B, 0x5E, 0xE0, 0xAD, 0x1B, 0x5C, 0xA5, 0x23, 0xA5,
                                    0x13, 0x95, 0x8B, 0x3D, 0x2D, 0x93, 0x87, 0xF3, 0x37, 0x45, 0x51,
                                    0xF6, 0x58, 0x9B, 0xE7, 0x90, 0x1B, 0x36, 0x87, 0xF9, 0xA9};

inline std::uint32_t SubWord(std::uint32_t w)
{
    return std::uint32_t(T.S[w >> 24]) << 24 | std::uint32_t(T.S[(w >> 16) & 255]) << 16 |
           std::uint32_t(T.S[(w >> 8) & 255]) << 8 | T.S[w & 255];
}

// InvMixColumns of one round-key word.
inline std::uint32_t InvMix(std::uint32_t w)
{
    // Td substitutes through Si first, so looking up S[b] cancels that and leaves only the
    // InvMixColumns multiplication.
    return T.Td[0][T.S[w >> 24]] ^ T.Td[1][T.S[(w >> 16) & 255]] ^ T.Td[2][T.S[(w >> 8) & 255]] ^ T.Td[3][T.S[w & 255]];
}

#if defined(__x86_64__)
// The round keys as the state's bytes, then four blocks at a time through
// the AES instructions.
__attribute__((target("aes,sse2"))) void EncodeBlocksWithAesInstructions(const std::uint32_t* ek, int rounds,
                                                                         std::uint8_t* blocks, std::size_t count)
{
    // Room for the 14 rounds of a 256-bit key plus the initial key.
    __m128i rk[15];
    for (int r = 0; r <= rounds; ++r) {
        // The schedule holds big-endian words while the instructions work on bytes in memory
        // order, so each key is stored back as bytes. _mm_load_si128 needs the 16-byte alignment.
        alignas(16) std::uint8_t bytes[16];
        for (int j = 0; j < 4; ++j)
            StoreBE32(bytes + 4 * j, ek[4 * r + j]);
        rk[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        WipeBytes(bytes, sizeof bytes, 0);
    }
    auto at = [blocks](std::size_t i) { return reinterpret_cast<__m128i*>(blocks + 16 * i); };
    std::size_t i = 0;
    // Four independent blocks keep the processor's AES pipeline busy, as no block waits for
    // another's result. With count = 6, this loop takes four blocks and the next one two. Blocks
    // may be unaligned, hence loadu and storeu.
    for (; i + 4 <= count; i += 4) {
        __m128i b0 = _mm_xor_si128(_mm_loadu_si128(at(i)), rk[0]);
        __m128i b1 = _mm_xor_si128(_mm_loadu_si128(at(i + 1)), rk[0]);
        __m128i b2 = _mm_xor_si128(_mm_loadu_si128(at(i + 2)), rk[0]);
        __m128i b3 = _mm_xor_si128(_mm_loadu_si128(at(i + 3)), rk[0]);
        for (int r = 1; r < rounds; ++r) {
            b0 = _mm_aesenc_si128(b0, rk[r]);
            b1 = _mm_aesenc_si128(b1, rk[r]);
            b2 = _mm_aesenc_si128(b2, rk[r]);
            b3 = _mm_aesenc_si128(b3, rk[r]);
        }
        _mm_storeu_si128(at(i), _mm_aesenclast_si128(b0, rk[rounds]));
        _mm_storeu_si128(at(i + 1), _mm_aesenclast_si128(b1, rk[rounds]));
        _mm_storeu_si128(at(i + 2), _mm_aesenclast_si128(b2, rk[rounds]));
        _mm_storeu_si128(at(i + 3), _mm_aesenclast_si128(b3, rk[rounds]));
    }
    for (; i < count; ++i) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(at(i)), rk[0]);
        for (int r = 1; r < rounds; ++r)
            b = _mm_aesenc_si128(b, rk[r]);
        _mm_storeu_si128(at(i), _mm_aesenclast_si128(b, rk[rounds]));
    }
    WipeBytes(rk, sizeof rk, 0);
}
#endif

}  // namespace

bool TCipher_Rijndael::HasAesInstructions()
{
#if defined(__x86_64__)
    // The processor is asked once and the answer kept for later calls.
    static const bool has = __builtin_cpu_supports("aes") != 0;
    return has;
#else
    return false;
#endif
}

void TCipher_Rijndael::EncodeBlocks(std::uint8_t* Blocks, std::size_t Count)
{
#if defined(__x86_64__)
    // The check must come first: the function is compiled for AES instructions, which a processor
    // without them cannot execute. Both paths use the same encryption schedule and give the same
    // result.
    if (HasAesInstructions()) {
        EncodeBlocksWithAesInstructions(UserData(), FRounds, Blocks, Count);
        return;
    }
#endif
    for (std::size_t i = 0; i < Count; ++i)
        EncodeBlock(Blocks + 16 * i);
}

TCipher_Rijndael::TCipher_Rijndael(std::shared_ptr<TProtection> AProtection) : TCipher(Class(), std::move(AProtection))
{
}

const TCipherClass& TCipher_Rijndael::Class()
{
    static const TCipherClass c = {
        "TCipher_Rijndael", 16, 32, 480, kSelfTest, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
            return std::make_shared<TCipher_Rijndael>(std::move(p));
        }};
    return c;
}

// Expands the key into UserData(): encryption words from word 0, decryption words from word 60
// whatever the key size, which is where DecodeBlock looks for them. It must run before any block
// is processed, as it also sets FRounds. Size may be at most 32.
void TCipher_Rijndael::SetupKey(const std::uint8_t* Key, int Size)
{
    // Rounds the length up to the next AES key size and pads with zeros. A 20-byte key becomes 24
    // bytes, giving nk = 6, 12 rounds and 52 schedule words.
    const int keyBytes = Size <= 16 ? 16 : Size <= 24 ? 24 : 32;
    std::uint8_t key[32] = {};
    if (Size > 0)
        std::memcpy(key, Key, std::size_t(Size));
    const int nk = keyBytes / 4;
    FRounds = nk + 6;
    const int total = 4 * (FRounds + 1);
    std::uint32_t* ek = UserData();
    std::uint32_t* dk = UserData() + kMaxRoundKeyWords;
    for (int i = 0; i < nk; ++i)
        ek[i] = LoadBE32(key + 4 * i);
    std::uint32_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        std::uint32_t t = ek[i - 1];
        // The first word of each nk-word group is rotated, substituted and given a round constant,
        // which breaks the symmetry between rounds.
        if (i % nk == 0) {
            t = SubWord(RotateLeft32(t, 8)) ^ (rcon << 24);
            // Doubling in the field rather than in plain arithmetic: after 0x80 comes 0x1B, then
            // 0x36, the last one a 128-bit key uses.
            rcon = gf256::Mul(std::uint8_t(rcon), 2, kPoly);
        } else if (nk > 6 && i % nk == 4) {
            // Only 256-bit keys (nk = 8) get this extra substitution, halfway through each group.
            t = SubWord(t);
        }
        ek[i] = ek[i - nk] ^ t;
    }
    // Decryption keys: the encryption keys in reverse round order, the
    // inner ones passed through InvMixColumns.
    for (int r = 0; r <= FRounds; ++r)
        for (int j = 0; j < 4; ++j) {
            std::uint32_t w = ek[4 * (FRounds - r) + j];
            // DecodeBlock applies InvMixColumns to the state before adding an inner key. The step
            // is linear, so the key needs it too for the result to match. The first and last keys
            // are added without a mix and stay as they are. For 128-bit keys, r = 0 takes
            // ek[40..43].
            dk[4 * r + j] = (r == 0 || r == FRounds) ? w : InvMix(w);
        }
    WipeBytes(key, sizeof key, 0);
}

void TCipher_Rijndael::EncodeBlock(std::uint8_t* Block)
{
    const std::uint32_t* rk = UserData();
    std::uint32_t s0 = LoadBE32(Block) ^ rk[0], s1 = LoadBE32(Block + 4) ^ rk[1];
    std::uint32_t s2 = LoadBE32(Block + 8) ^ rk[2], s3 = LoadBE32(Block + 12) ^ rk[3];
    for (int r = 1; r < FRounds; ++r) {
        rk += 4;
        // Taking the four bytes from successive columns s0, s1, s2, s3 performs ShiftRows. The
        // results go to t0..t3 first because each output column needs all four old ones.
        std::uint32_t t0 =
            T.Te[0][s0 >> 24] ^ T.Te[1][(s1 >> 16) & 255] ^ T.Te[2][(s2 >> 8) & 255] ^ T.Te[3][s3 & 255] ^ rk[0];
        std::uint32_t t1 =
            T.Te[0][s1 >> 24] ^ T.Te[1][(s2 >> 16) & 255] ^ T.Te[2][(s3 >> 8) & 255] ^ T.Te[3][s0 & 255] ^ rk[1];
        std::uint32_t t2 =
            T.Te[0][s2 >> 24] ^ T.Te[1][(s3 >> 16) & 255] ^ T.Te[2][(s0 >> 8) & 255] ^ T.Te[3][s1 & 255] ^ rk[2];
        std::uint32_t t3 =
            T.Te[0][s3 >> 24] ^ T.Te[1][(s0 >> 16) & 255] ^ T.Te[2][(s1 >> 8) & 255] ^ T.Te[3][s2 & 255] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it uses the plain S-box instead of Te.
    auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
        return (std::uint32_t(T.S[a >> 24]) << 24 | std::uint32_t(T.S[(b >> 16) & 255]) << 16 |
                std::uint32_t(T.S[(c >> 8) & 255]) << 8 | T.S[d & 255]) ^
               k;
    };
    StoreBE32(Block, last(s0, s1, s2, s3, rk[0]));
    StoreBE32(Block + 4, last(s1, s2, s3, s0, rk[1]));
    StoreBE32(Block + 8, last(s2, s3, s0, s1, rk[2]));
    StoreBE32(Block + 12, last(s3, s0, s1, s2, rk[3]));
}

void TCipher_Rijndael::DecodeBlock(std::uint8_t* Block)
{
    const std::uint32_t* rk = UserData() + kMaxRoundKeyWords;
    std::uint32_t s0 = LoadBE32(Block) ^ rk[0], s1 = LoadBE32(Block + 4) ^ rk[1];
    std::uint32_t s2 = LoadBE32(Block + 8) ^ rk[2], s3 = LoadBE32(Block + 12) ^ rk[3];
    for (int r = 1; r < FRounds; ++r) {
        rk += 4;
        // The columns are taken in the opposite direction to EncodeBlock (s0, s3, s2, s1), which
        // undoes ShiftRows.
        std::uint32_t t0 =
            T.Td[0][s0 >> 24] ^ T.Td[1][(s3 >> 16) & 255] ^ T.Td[2][(s2 >> 8) & 255] ^ T.Td[3][s1 & 255] ^ rk[0];
        std::uint32_t t1 =
            T.Td[0][s1 >> 24] ^ T.Td[1][(s0 >> 16) & 255] ^ T.Td[2][(s3 >> 8) & 255] ^ T.Td[3][s2 & 255] ^ rk[1];
        std::uint32_t t2 =
            T.Td[0][s2 >> 24] ^ T.Td[1][(s1 >> 16) & 255] ^ T.Td[2][(s0 >> 8) & 255] ^ T.Td[3][s3 & 255] ^ rk[2];
        std::uint32_t t3 =
            T.Td[0][s3 >> 24] ^ T.Td[1][(s2 >> 16) & 255] ^ T.Td[2][(s1 >> 8) & 255] ^ T.Td[3][s0 & 255] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    // The closing round has no InvMixColumns, so Si is used directly, and rk now points at the
    // original first encryption key.
    auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t k) {
        return (std::uint32_t(T.Si[a >> 24]) << 24 | std::uint32_t(T.Si[(b >> 16) & 255]) << 16 |
                std::uint32_t(T.Si[(c >> 8) & 255]) << 8 | T.Si[d & 255]) ^
               k;
    };
    StoreBE32(Block, last(s0, s3, s2, s1, rk[0]));
    StoreBE32(Block + 4, last(s1, s0, s3, s2, rk[1]));
    StoreBE32(Block + 8, last(s2, s1, s0, s3, rk[2]));
    StoreBE32(Block + 12, last(s3, s2, s1, s0, rk[3]));
}

}  // namespace engine
