// Rounding of floating-point values to a number of decimal digits, with
// nine rounding modes and a tolerance for the error of binary fractions:
// the double nearest 2.345 lies slightly below it, and the tolerance lets
// it round as the decimal value it was meant to be.  SQL ROUND rounds
// through this unit; nothing else does.
//
// Arithmetic runs in x87 extended precision (long double), and the scaled
// value is rounded to an integer with ties to even.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace engine {

enum class TDecimalRoundingMode : uint8_t {
    drNone,  // no rounding
    drHalfEven,  // to nearest, ties to even (bankers' rounding)
    drHalfPos,  // to nearest, ties toward positive
    drHalfNeg,  // to nearest, ties toward negative
    drHalfDown,  // to nearest, ties toward zero
    drHalfUp,  // to nearest, ties away from zero
    drRndNeg,  // toward negative (floor)
    drRndPos,  // toward positive (ceiling)
    drRndDown,  // toward zero (truncation)
    drRndUp,  // away from zero
};
inline constexpr int DecimalRoundingModeCount = 10;

struct TDecimalRoundingModeText {
    std::string_view Abbreviation;
    std::string_view Description;
};
extern const std::array<TDecimalRoundingModeText, DecimalRoundingModeCount> DecimalRoundingModeTexts;

// The relative error DecimalRoundDouble allows for: the double with the
// bits 3CC3C0000001E5ED.
extern const double DoubleRoundingTolerance;

// Value rounded to ndfd decimal fraction digits (a negative ndfd rounds to
// tens, hundreds, ...).  Every decision is widened by |value * maxRelErr|.
// A NaN, an infinity and drNone return the value unchanged, and so does a
// value too large to carry a digit at that place (its scaled magnitude
// reaches 2^63, where every extended value is whole).
long double DecimalRound(long double value, int ndfd, double maxRelErr, TDecimalRoundingMode mode);
// DecimalRound with DoubleRoundingTolerance.
long double DecimalRoundDouble(double value, int ndfd, TDecimalRoundingMode mode);

// True for NaNs and infinities.
bool IsNanOrInfinity(long double value);

}  // namespace engine
