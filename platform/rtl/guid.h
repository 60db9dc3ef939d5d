// Globally unique identifiers in the runtime's layout and text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, upper-case hex):
// D1, D2 and D3 print as numbers, D4 as eight bytes in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend bool operator==(const TGUID& a, const TGUID& b);
    bool IsEmpty() const;
};

// A new random (version 4) identifier.
TGUID CreateGUID();
std::string GUIDToString(const TGUID& guid);
// Accepts exactly the 38-character braced form, hex digits in either case;
// anything else raises EConvertError "'<text>' is not a valid GUID value".
TGUID StringToGUID(std::string_view text);
bool TryStringToGUID(std::string_view text, TGUID& guid);

}  // namespace rtl
