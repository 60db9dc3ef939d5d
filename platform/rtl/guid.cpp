/*
 * Creates identifiers and converts them to and from their braced text form. CreateGUID and
 * TryStringToGUID both fill D1 to D3 as numbers and D4 as bytes, so random bytes, value and text
 * share one order. StringToGUID is the raising front of TryStringToGUID.
 */
#include "platform/rtl/guid.h"

#include "platform/rtl/exceptions.h"

#include <cstring>

#include <uuid/uuid.h>

namespace rtl {

bool operator==(const TGUID& a, const TGUID& b)
{
    return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, sizeof a.D4) == 0;
}

bool TGUID::IsEmpty() const
{
    return *this == TGUID {};
}

TGUID CreateGUID()
{
    uuid_t raw;
    uuid_generate_random(raw);
    // uuid_t holds the fields big-endian, which is also their text order.
    TGUID g;
    // The bytes 01 23 45 67 become 0x01234567 whatever the byte order of the machine; a plain copy
    // would reverse them on a little-endian one.
    g.D1 = (uint32_t(raw[0]) << 24) | (uint32_t(raw[1]) << 16) | (uint32_t(raw[2]) << 8) | raw[3];
    g.D2 = static_cast<uint16_t>((raw[4] << 8) | raw[5]);
    g.D3 = static_cast<uint16_t>((raw[6] << 8) | raw[7]);
    std::memcpy(g.D4, raw + 8, 8);
    return g;
}

std::string GUIDToString(const TGUID& g)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(38);
    // Writes exactly the given number of digits, highest first, so leading zeros stay: 0x2F with 4
    // digits gives 002F.
    auto put = [&](uint64_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            s += kHex[(v >> (4 * i)) & 0xF];
    };
    s += '{';
    put(g.D1, 8);
    s += '-';
    put(g.D2, 4);
    s += '-';
    put(g.D3, 4);
    s += '-';
    put(g.D4[0], 2);
    put(g.D4[1], 2);
    s += '-';
    for (int i = 2; i < 8; ++i)
        put(g.D4[i], 2);
    s += '}';
    return s;
}

bool TryStringToGUID(std::string_view text, TGUID& guid)
{
    // The length test comes first, so the fixed indexes here and the reads through pos below stay
    // inside text.
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    size_t pos = 1;
    bool ok = true;
    auto hex = [&](int digits) {
        uint64_t v = 0;
        for (int i = 0; i < digits; ++i) {
            char c = text[pos++];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else {
                // Reading goes on with a zero digit, which keeps pos in step; ok is looked at
                // once, after the last field.
                ok = false;
                d = 0;
            }
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        return v;
    };
    TGUID g;
    g.D1 = static_cast<uint32_t>(hex(8));
    ++pos;
    g.D2 = static_cast<uint16_t>(hex(4));
    ++pos;
    g.D3 = static_cast<uint16_t>(hex(4));
    ++pos;
    g.D4[0] = static_cast<uint8_t>(hex(2));
    g.D4[1] = static_cast<uint8_t>(hex(2));
    ++pos;
    for (int i = 2; i < 8; ++i)
        g.D4[i] = static_cast<uint8_t>(hex(2));
    if (!ok)
        return false;
    // The caller's guid changes only on success.
    guid = g;
    return true;
}

TGUID StringToGUID(std::string_view text)
{
    TGUID g;
    if (!TryStringToGUID(text, g))
        throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
    return g;
}

}  // namespace rtl
