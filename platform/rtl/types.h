// Scalar types shared by every layer.
#pragma once

#include <compare>
#include <cstdint>

namespace rtl {

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

// Fixed-point money value: an int64 scaled by 10,000 (four decimals).
// Arithmetic and conversions live in currency.h.
struct Currency {
    int64_t Raw = 0;
    static constexpr int64_t Scale = 10000;
    static constexpr Currency FromRaw(int64_t raw)
    {
        Currency c;
        c.Raw = raw;
        return c;
    }
    friend constexpr bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
    friend constexpr auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }
};

}  // namespace rtl
