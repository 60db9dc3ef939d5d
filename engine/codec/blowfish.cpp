// Blowfish: 16 Feistel rounds over big-endian 32-bit halves.
#include <cstring>

#include "engine/codec/block_ciphers.h"
#include "engine/codec/blowfish_tables.h"
#include "engine/codec/byte_utils.h"

namespace engine {

namespace {

// The expected 32 bytes that TCipher::SelfTest compares its enciphered test vector with, so any
// change to the rounds, the key set-up or the class name shows up against them.
const std::uint8_t kSelfTest[32] = {0x19, 0x71, 0xCA, 0xCD, 0x2B, 0x9C, 0x85, 0x29, 0xDA, 0x81, 0x47,
                                    0xB7, 0xEB, 0xCE, 0x16, 0xC6, 0x91, 0x0E, 0x1D, 0xC8, 0x40, 0x12,
                                    0x3E, 0x35, 0x70, 0xED, 0xBC, 0x96, 0x4C, 0x13, 0xD0, 0xB8};

// Each byte of x picks from its own 256-word quarter of S: x = 0x01020304 reads S[1], S[258],
// S[515] and S[772]. The additions must wrap modulo 2^32.
inline std::uint32_t F(const std::uint32_t* S, std::uint32_t x)
{
    return ((S[x >> 24] + S[256 + ((x >> 16) & 255)]) ^ S[512 + ((x >> 8) & 255)]) + S[768 + (x & 255)];
}

inline void Encrypt(const std::uint32_t* P, const std::uint32_t* S, std::uint32_t& l, std::uint32_t& r)
{
    // Two rounds per pass: the halves trade roles instead of being swapped, so eight passes use up
    // P[0] to P[15].
    for (int i = 0; i < 16; i += 2) {
        l ^= P[i];
        r ^= F(S, l);
        r ^= P[i + 1];
        l ^= F(S, r);
    }
    l ^= P[16];
    r ^= P[17];
    // The swap puts the half last xored with P[17] into l, where Decrypt starts by xoring P[17]
    // away again.
    std::uint32_t t = l;
    l = r;
    r = t;
}

inline void Decrypt(const std::uint32_t* P, const std::uint32_t* S, std::uint32_t& l, std::uint32_t& r)
{
    for (int i = 17; i > 1; i -= 2) {
        l ^= P[i];
        r ^= F(S, l);
        r ^= P[i - 1];
        l ^= F(S, r);
    }
    l ^= P[1];
    r ^= P[0];
    std::uint32_t t = l;
    l = r;
    r = t;
}

}  // namespace

TCipher_Blowfish::TCipher_Blowfish(std::shared_ptr<TProtection> AProtection) : TCipher(Class(), std::move(AProtection))
{
}

const TCipherClass& TCipher_Blowfish::Class()
{
    static const TCipherClass c = {
        "TCipher_Blowfish", 8, 56, 4168, kSelfTest, [](std::shared_ptr<TProtection> p) -> std::shared_ptr<TCipher> {
            return std::make_shared<TCipher_Blowfish>(std::move(p));
        }};
    return c;
}

void TCipher_Blowfish::SetupKey(const std::uint8_t* Key, int Size)
{
    // The key context is 18 words of P followed by 1024 words of S: 72 + 4096 bytes, the 4168
    // given in Class().
    std::uint32_t* P = UserData();
    std::uint32_t* S = UserData() + 18;
    std::memcpy(P, kBlowfishInitP, sizeof kBlowfishInitP);
    std::memcpy(S, kBlowfishInitS, sizeof kBlowfishInitS);
    if (Size > 0) {
        int k = 0;
        // The key repeats over the 72 bytes of P. With Size 5 the first word takes bytes 0 1 2 3
        // and the second 4 0 1 2.
        for (int i = 0; i < 18; ++i) {
            std::uint32_t w = 0;
            for (int j = 0; j < 4; ++j) {
                w = w << 8 | Key[k];
                k = (k + 1) % Size;
            }
            P[i] ^= w;
        }
    }
    // l and r carry on through both loops, and each Encrypt already uses the words stored before
    // it, so neither the order nor the 9 + 512 calls can change.
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encrypt(P, S, l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (int i = 0; i < 1024; i += 2) {
        Encrypt(P, S, l, r);
        S[i] = l;
        S[i + 1] = r;
    }
}

void TCipher_Blowfish::EncodeBlock(std::uint8_t* Block)
{
    std::uint32_t l = LoadBE32(Block), r = LoadBE32(Block + 4);
    Encrypt(UserData(), UserData() + 18, l, r);
    StoreBE32(Block, l);
    StoreBE32(Block + 4, r);
}

void TCipher_Blowfish::DecodeBlock(std::uint8_t* Block)
{
    std::uint32_t l = LoadBE32(Block), r = LoadBE32(Block + 4);
    Decrypt(UserData(), UserData() + 18, l, r);
    StoreBE32(Block, l);
    StoreBE32(Block + 4, r);
}

}  // namespace engine
