// Arithmetic in GF(2^8) for building cipher tables at compile time.  Poly
// is the reduction polynomial including its x^8 term (0x11B for AES).
#pragma once

#include <array>
#include <cstdint>

namespace engine::gf256 {

constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b, unsigned poly)
{
    unsigned r = 0, x = a;
    for (; b; b >>= 1) {
        if (b & 1)
            r ^= x;
        x <<= 1;
        if (x & 0x100)
            x ^= poly;
    }
    return std::uint8_t(r);
}

// Multiplicative inverses, with 0 mapped to 0.
constexpr std::array<std::uint8_t, 256> Inverses(unsigned poly)
{
    std::array<std::uint8_t, 256> inv {};
    // Find a generator, then invert through its powers.
    for (unsigned g = 2; g < 256; ++g) {
        std::array<std::uint8_t, 256> log {};
        std::array<std::uint8_t, 255> exp {};
        std::uint8_t x = 1;
        bool full = true;
        for (unsigned i = 0; i < 255; ++i) {
            if (i && x == 1) {
                full = false;
                break;
            }
            exp[i] = x;
            log[x] = std::uint8_t(i);
            x = Mul(x, std::uint8_t(g), poly);
        }
        if (!full)
            continue;
        for (unsigned v = 1; v < 256; ++v)
            inv[v] = exp[(255 - log[v]) % 255];
        return inv;
    }
    return inv;
}

constexpr std::uint8_t Rotl8(std::uint8_t v, unsigned s)
{
    return std::uint8_t((v << s) | (v >> (8 - s)));
}

}  // namespace engine::gf256
