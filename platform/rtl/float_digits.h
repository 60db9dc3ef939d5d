// Decimal digits of a double, rounded on its exact decimal expansion with
// ties away from zero (0.125 to two decimals is 0.13, 2.5 to none is 3).
// The formatting routines of format.cpp and sysutils.cpp build on these.
#pragma once

#include "platform/rtl/types.h"

#include <cstdint>
#include <string>

namespace rtl {
struct TFormatSettings;
enum TFloatFormat : int;
}  // namespace rtl

namespace rtl::detail {

// value = 0.Digits x 10^Exponent; Digits has no leading or trailing zeros
// and is empty for zero.  Negative keeps the sign of the input (also for a
// value that rounds to zero).
struct DecimalDigits {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
};

// Rounded to `decimals` digits after the decimal point (0..340).
DecimalDigits RoundFixed(double value, int decimals);

// Rounded to `significant` digits (1..40).
DecimalDigits RoundSignificant(double value, int significant);

// Rounded to `significant` digits and to at most `decimals` decimals,
// whichever keeps fewer digits.
DecimalDigits RoundBoth(double value, int significant, int decimals);

// The exact digits of an integer scaled by 10^scale (Currency: scale 4).
DecimalDigits ExactDigits(int64_t raw, int scale);

// Rounds exact digits (ties away from zero) to `decimals` decimals or to
// `significant` digits.
DecimalDigits RoundDigitsFixed(DecimalDigits d, int decimals);
DecimalDigits RoundDigitsSignificant(DecimalDigits d, int significant);

// A number to be formatted: a double, or a Currency kept exact.
struct Number {
    bool IsCurrency = false;
    double Value = 0;
    int64_t Raw = 0;
    static Number Of(double v)
    {
        Number n;
        n.Value = v;
        return n;
    }
    static Number Of(Currency c)
    {
        Number n;
        n.IsCurrency = true;
        n.Raw = c.Raw;
        n.Value = static_cast<double>(c.Raw) / 10000.0;
        return n;
    }
    bool IsFinite() const;
    DecimalDigits Fixed(int decimals) const;
    DecimalDigits Significant(int significant) const;
};

// The runtime's float-to-text conversion.  For ffFixed, ffNumber and
// ffCurrency a negative precision means "decimals only" (Format's %f %n %m).
std::string FloatText(const Number& n, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);

// Inserts `sep` between groups of three digits of an integer digit string.
std::string GroupThousands(const std::string& intDigits, char sep);

}  // namespace rtl::detail
