// DES and the two triple-DES constructions.  Bit numbers in the tables run
// from 1 (the most significant bit) as in the published definition.
#include <array>
#include <cstring>

#include "engine/codec/block_ciphers.h"
#include "engine/codec/byte_utils.h"

namespace engine {

namespace {

// Runs the DES block transform in place on 8-byte blocks, with its bit permutations and S-boxes
// worked out at compile time into lookup tables. A key becomes round-key schedules in the cipher's
// UserData, and encoding and decoding only read those schedules, so SetupKey has to run first.
// Decoding uses the same block routine as encoding, with schedules stored in reverse round order.
// The triple cipher chains three such passes over one block. The 24-byte variant inherits its key
// setup and runs each pass over three 8-byte lanes, exchanging bytes between passes.
constexpr std::uint8_t kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// Output bit j+1 takes input bit kP[j]. For example, kP[0] = 16 moves the lowest output bit of the
// fourth S-box to the top of the word.
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// Bits 8, 16, ... 64 of the key do not appear here, so keys that differ only in the lowest bit of
// each byte give the same schedule.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                   35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                   46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The first 24 entries are all 28 or less and draw on C; the other 24 draw on D.
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn of each 28-bit half.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes, four rows of sixteen columns each.
constexpr std::uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

struct DesTables {
    std::uint32_t SP[8][64];  // S-box i followed by P, per six-bit input
    std::uint64_t IP[8][256];  // initial permutation, per byte of the block
    std::uint64_t FP[8][256];  // final permutation
};

// Output bit j+1, counted from the top, is input bit table[j]. With kIP[0] = 58 the input is
// shifted right by 64 - 58 = 6 and the bit lands at position 63.
constexpr std::uint64_t Permute64(std::uint64_t in, const std::uint8_t* table)
{
    std::uint64_t out = 0;
    for (int j = 0; j < 64; ++j)
        out |= ((in >> (64 - table[j])) & 1u) << (63 - j);
    return out;
}

constexpr DesTables MakeTables()
{
    DesTables t {};
    for (int i = 0; i < 8; ++i)
        for (unsigned v = 0; v < 64; ++v) {
            // The outer two of the six bits choose the row and the inner four the column. For v =
            // 27 (011011) that is row 1, column 13, which in the first S-box holds 5.
            unsigned row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 15;
            // Puts the four-bit result where P expects it: S-box 0 in the top nibble, S-box 7 in
            // the lowest.
            std::uint32_t pre = std::uint32_t(kS[i][row * 16 + col]) << (28 - 4 * i);
            std::uint32_t out = 0;
            for (int j = 0; j < 32; ++j)
                out |= ((pre >> (32 - kP[j])) & 1u) << (31 - j);
            t.SP[i][v] = out;
        }
    std::uint8_t fp[64] = {};
    // Inverts kIP: if output bit j+1 came from bit kIP[j], the way back takes bit kIP[j] from j+1.
    // So kIP[0] = 58 gives fp[57] = 1.
    for (int j = 0; j < 64; ++j)
        fp[kIP[j] - 1] = std::uint8_t(j + 1);
    for (int b = 0; b < 8; ++b)
        for (unsigned v = 0; v < 256; ++v) {
            // Each entry permutes one byte with the rest of the block zero. A permutation only
            // moves bits, so the images of the eight bytes never overlap and ApplyByteTable can OR
            // them together.
            std::uint64_t in = std::uint64_t(v) << (56 - 8 * b);
            t.IP[b][v] = Permute64(in, kIP);
            t.FP[b][v] = Permute64(in, fp);
        }
    return t;
}

constexpr DesTables T = MakeTables();

inline std::uint64_t ApplyByteTable(const std::uint64_t (&table)[8][256], std::uint64_t v)
{
    std::uint64_t out = 0;
    for (int b = 0; b < 8; ++b)
        out |= table[b][(v >> (56 - 8 * b)) & 255];
    return out;
}

inline std::uint64_t LoadBE64(const std::uint8_t* p)
{
    // The cast has to precede the shift, since shifting a 32-bit value by 32 is undefined.
    return std::uint64_t(LoadBE32(p)) << 32 | LoadBE32(p + 4);
}

inline void StoreBE64(std::uint8_t* p, std::uint64_t v)
{
    StoreBE32(p, std::uint32_t(v >> 32));
    StoreBE32(p + 4, std::uint32_t(v));
}

constexpr int kScheduleBytes = 128;  // 16 rounds of 8 six-bit groups

const std::uint8_t kSelfTest1DES[32] = {0xAD, 0x69, 0x42, 0xBB, 0xF6, 0x68, 0x20, 0x4D, 0x53, 0xCD, 0xC7,
                                        0x62, 0x13, 0x93, 0x98, 0xC0, 0x30, 0x0D, 0x85, 0x0B, 0xE2, 0xAA,
                                        0x72, 0x09, 0x6F, 0xDB, 0x5F, 0x8E, 0xD3, 0xE4, 0xCF, 0x8A};
const std::uint8_t kSelfTest3DES[32] = {0x07, 0x4C, 0x14, 0xF3, 0xE2, 0x2E, 0x08, 0xD9, 0x64, 0xBF, 0x6F,
                                        0x82, 0xB5, 0xDF, 0xF0, 0xA2, 0x2F, 0x2D, 0x3B, 0xDB, 0x17, 0xDB,
                                        0x25, 0xB6, 0xB5, 0x1E, 0xFA, 0x71, 0x37, 0x2F, 0xD1, 0x72};
const std::uint8_t kSelfTest3TDES[32] = {0x0B, 0x12, 0xE4, 0x8B, 0xD9, 0xCD, 0x08, 0xBF, 0xCA, 0xAE, 0x3E,
                                         0x5F, 0xF6, 0xFE, 0x13, 0xCD, 0x3F, 0x70, 0x6E, 0xCD, 0x53, 0x56,
                                         0x3F, 0x5A, 0x80, 0x0F, 0x1B, 0x1E, 0xFB, 0x9A, 0x57, 0x96};

// Exchanges bytes 4-7 with bytes 8-11, that is, the second half of lane 0 with the first half of
// lane 1. It is its own inverse, so encoding and decoding share it.
void SwapMiddle(std::uint8_t* block)
{
    std::uint8_t t[4];
    std::memcpy(t, block + 4, 4);
    std::memcpy(block + 4, block + 8, 4);
    std::memcpy(block + 8, t, 4);
}

}  // namespace

// --- single DES ------------------------------------------------------------

TCipher_1DES::TCipher_1DES(std::shared_ptr<TProtection> AProtection) : TCipher(Class(), std::move(AProtection)) {}
// Lets a derived cipher hand its own class description down to TCipher.
TCipher_1DES::TCipher_1DES(const TCipherClass& Class, std::shared_ptr<TProtection> AProtection)
    : TCipher(Class, std::move(AProtection))
{
}

const TCipherClass& TCipher_1DES::Class()
{
    // The 256 is room for two schedules of kScheduleBytes, one per direction. It must grow with
    // the highest index passed to Schedule.
    static const TCipherClass c = {
        "TCipher_1DES", 8, 8, 256, kSelfTest1DES, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
            return std::make_shared<TCipher_1DES>(std::move(p));
        }};
    return c;
}

// Schedules lie back to back in UserData. The index is not checked: 0-1 fit this class, 0-5 the
// triple ciphers.
std::uint8_t* TCipher_1DES::Schedule(int i)
{
    return reinterpret_cast<std::uint8_t*>(UserData()) + kScheduleBytes * i;
}

// Expands 8 key bytes into 16 rounds of eight six-bit groups, one group per byte, so that DESBlock
// can XOR them straight into its S-box indexes.
void TCipher_1DES::BuildSchedule(const std::uint8_t* Key8, bool Decrypt, std::uint8_t* Schedule)
{
    const std::uint64_t key = LoadBE64(Key8);
    std::uint64_t cd = 0;  // 56 bits: C in the upper 28, D in the lower 28
    for (int j = 0; j < 56; ++j)
        cd |= ((key >> (64 - kPC1[j])) & 1u) << (55 - j);
    std::uint32_t c = std::uint32_t(cd >> 28) & 0x0FFFFFFFu, d = std::uint32_t(cd) & 0x0FFFFFFFu;
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            // The mask drops the bit that leaves the 28-bit half; the shift by 27 has already
            // brought it round to the bottom.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFFu;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFFu;
        }
        const std::uint64_t both = std::uint64_t(c) << 28 | d;
        std::uint64_t k = 0;
        for (int j = 0; j < 48; ++j)
            k |= ((both >> (56 - kPC2[j])) & 1u) << (47 - j);
        // For decryption the rounds are stored backwards: round 0 goes to offset 120 and round 15
        // to offset 0.
        std::uint8_t* out = Schedule + 8 * (Decrypt ? 15 - round : round);
        for (int g = 0; g < 8; ++g)
            out[g] = std::uint8_t((k >> (42 - 6 * g)) & 63);
    }
}

// Overwrites Block with its transform. The direction depends only on the order of the round keys
// in Schedule.
void TCipher_1DES::DESBlock(std::uint8_t* Block, const std::uint8_t* Schedule)
{
    const std::uint64_t v = ApplyByteTable(T.IP, LoadBE64(Block));
    std::uint32_t l = std::uint32_t(v >> 32), r = std::uint32_t(v);
    for (int round = 0; round < 16; ++round) {
        const std::uint8_t* k = Schedule + 8 * round;
        std::uint32_t f = 0;
        // The rotation brings the six bits for S-box g to the top, which replaces a separate
        // expansion step. For g = 0, rotating left by 31 gives bits 32, 1, 2, 3, 4, 5; for g = 1
        // the count 35 acts as 3 and gives bits 4-9. Neighbouring groups thus share two bits. P
        // sends each S-box to bits of its own, so OR is enough to combine them.
        for (int g = 0; g < 8; ++g)
            f |= T.SP[g][((RotateLeft32(r, unsigned(4 * g + 31)) >> 26) & 63) ^ k[g]];
        const std::uint32_t t = l ^ f;
        l = r;
        r = t;
    }
    // The halves go out swapped, undoing the exchange of the last round. Without this, running the
    // reversed schedule would not restore the block.
    StoreBE64(Block, ApplyByteTable(T.FP, std::uint64_t(r) << 32 | l));
}

void TCipher_1DES::SetupKey(const std::uint8_t* Key, int Size)
{
    // A key shorter than 8 bytes is padded with zeros. Size must not exceed 8, as it is the length
    // copied into this buffer.
    std::uint8_t key[8] = {};
    if (Size > 0)
        std::memcpy(key, Key, std::size_t(Size));
    BuildSchedule(key, false, Schedule(0));
    BuildSchedule(key, true, Schedule(1));
    // Clears the local key copy once both schedules are built; the schedules themselves stay in
    // UserData.
    WipeBytes(key, sizeof key, 0);
}

void TCipher_1DES::EncodeBlock(std::uint8_t* Block)
{
    DESBlock(Block, Schedule(0));
}
void TCipher_1DES::DecodeBlock(std::uint8_t* Block)
{
    DESBlock(Block, Schedule(1));
}

// --- triple DES --------------------------------------------------------------

TCipher_3DES::TCipher_3DES(std::shared_ptr<TProtection> AProtection) : TCipher_1DES(Class(), std::move(AProtection)) {}
TCipher_3DES::TCipher_3DES(const TCipherClass& Class, std::shared_ptr<TProtection> AProtection)
    : TCipher_1DES(Class, std::move(AProtection))
{
}

const TCipherClass& TCipher_3DES::Class()
{
    // The 768 is six schedules of 128 bytes, three for each direction.
    static const TCipherClass c = {
        "TCipher_3DES", 8, 24, 768, kSelfTest3DES, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
            return std::make_shared<TCipher_3DES>(std::move(p));
        }};
    return c;
}

// Schedules: K1 encrypt, K2 decrypt, K3 encrypt, K3 decrypt, K2 encrypt,
// K1 decrypt.
void TCipher_3DES::SetupKey(const std::uint8_t* Key, int Size)
{
    // A short key is zero-padded here too: a 16-byte key does not reuse its first part as K3. Size
    // must be at most 24.
    std::uint8_t key[24] = {};
    if (Size > 0)
        std::memcpy(key, Key, std::size_t(Size));
    // Slots 0-2 and 3-5 are each in the order they are run, which lets TCipher_3TDES use its stage
    // number as the index.
    BuildSchedule(key, false, Schedule(0));
    BuildSchedule(key + 8, true, Schedule(1));
    BuildSchedule(key + 16, false, Schedule(2));
    BuildSchedule(key + 16, true, Schedule(3));
    BuildSchedule(key + 8, false, Schedule(4));
    BuildSchedule(key, true, Schedule(5));
    WipeBytes(key, sizeof key, 0);
}

// Encrypts with K1, decrypts with K2, encrypts with K3. If K1 equals K2, the first two passes
// cancel and single DES under K3 remains.
void TCipher_3DES::EncodeBlock(std::uint8_t* Block)
{
    DESBlock(Block, Schedule(0));
    DESBlock(Block, Schedule(1));
    DESBlock(Block, Schedule(2));
}

// Undoes EncodeBlock from its last pass to its first: K3 decrypt, K2 encrypt, K1 decrypt.
void TCipher_3DES::DecodeBlock(std::uint8_t* Block)
{
    DESBlock(Block, Schedule(3));
    DESBlock(Block, Schedule(4));
    DESBlock(Block, Schedule(5));
}

// --- triple DES over 24 bytes -----------------------------------------------

TCipher_3TDES::TCipher_3TDES(std::shared_ptr<TProtection> AProtection) : TCipher_3DES(Class(), std::move(AProtection))
{
}

const TCipherClass& TCipher_3TDES::Class()
{
    // Same key and schedule sizes as TCipher_3DES, whose SetupKey is inherited; only the block
    // grows to 24 bytes.
    static const TCipherClass c = {
        "TCipher_3TDES", 24, 24, 768, kSelfTest3TDES, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
            return std::make_shared<TCipher_3TDES>(std::move(p));
        }};
    return c;
}

void TCipher_3TDES::EncodeBlock(std::uint8_t* Block)
{
    for (int stage = 0; stage < 3; ++stage) {
        // The exchange happens between stages only, twice in all, so that a change in lane 0 or 1
        // can reach the other lane in the next stage.
        if (stage)
            SwapMiddle(Block);
        for (int lane = 0; lane < 3; ++lane)
            DESBlock(Block + 8 * lane, Schedule(stage));
    }
}

void TCipher_3TDES::DecodeBlock(std::uint8_t* Block)
{
    // Stages 3, 4 and 5 undo encoding stages 2, 1 and 0. Swapping before stages 4 and 5 puts each
    // exchange back between the same two passes as in EncodeBlock.
    for (int stage = 3; stage < 6; ++stage) {
        if (stage > 3)
            SwapMiddle(Block);
        for (int lane = 0; lane < 3; ++lane)
            DESBlock(Block + 8 * lane, Schedule(stage));
    }
}

}  // namespace engine
