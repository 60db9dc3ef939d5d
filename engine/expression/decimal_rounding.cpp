/*
 * Rounds floating-point values to a decimal place. DecimalRound scales the value so that the
 * wanted place becomes the units digit, shifts it by a small tolerance in the direction the mode
 * asks for, takes the nearest integer and scales back. The modes thus differ only in the shift and
 * in whether they work on the signed value or on its magnitude. DecimalRoundDouble supplies the
 * tolerance suited to a double.
 */
#include "engine/expression/decimal_rounding.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>

namespace engine {

using enum TDecimalRoundingMode;

// Entry i describes the mode whose enum value is i, so the order must follow TDecimalRoundingMode.
const std::array<TDecimalRoundingModeText, DecimalRoundingModeCount> DecimalRoundingModeTexts = {{
    {"None", "No rounding."},
    {"HalfEven", "Round to nearest or to even whole number (a.k.a Bankers) "},
    {"HalfPos", "Round to nearest or toward positive"},
    {"HalfNeg", "Round to nearest or toward negative"},
    {"HalfDown", "Round to nearest or toward zero"},
    {"HalfUp", "Round to nearest or away from zero"},
    {"RndNeg", "Round toward negative. (a.k.a. Floor) "},
    {"RndPos", "Round toward positive. (a.k.a. Ceil ) "},
    {"RndDown", "Round toward zero. (a.k.a. Trunc) "},
    {"RndUp", "Round away from zero"},
}};

// About 5.48e-16, roughly two and a half times the spacing of doubles next to 1.
const double DoubleRoundingTolerance = std::bit_cast<double>(uint64_t {0x3CC3C0000001E5EDull});

namespace {

// Every extended value of this magnitude or more is a whole number.
constexpr long double WholeFrom = 9223372036854775808.0L;  // 2^63

// Nearest integer, ties to even, whatever rounding mode the thread has set.
int64_t RoundHalfEven(long double x)
{
    // llrintl follows the thread's rounding mode, so that mode is switched for the call and then
    // put back for the caller.
    const int saved = std::fegetround();
    if (saved != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const long long z = std::llrintl(x);
    if (saved != FE_TONEAREST)
        std::fesetround(saved);
    return z;
}

}  // namespace

bool IsNanOrInfinity(long double value)
{
    return std::isnan(value) || std::isinf(value);
}

long double DecimalRound(long double value, int ndfd, double maxRelErr, TDecimalRoundingMode mode)
{
    if (IsNanOrInfinity(value) || mode == drNone)
        return value;

    long double p = 1;
    // Widened before negating, because the negative of the smallest int doesn't fit an int.
    const long long places = ndfd < 0 ? -static_cast<long long>(ndfd) : ndfd;
    for (long long i = 0; i < places && !std::isinf(p); ++i)
        p *= 10;
    // The power of ten has overflowed: rounding to such a high place leaves a zero with the
    // value's sign, while so many fraction digits leave nothing to round.
    if (std::isinf(p))
        return ndfd < 0 ? std::copysign(0.0L, value) : value;

    long double e = std::fabs(value * static_cast<long double>(maxRelErr));
    long double y;
    if (ndfd >= 0) {
        y = value * p;
        e = e * p;
    } else {
        y = value / p;
        e = e / p;
    }
    // The tolerance may move a decision across at most a quarter unit of
    // the last place kept: beyond that (large values, about 1e15 units of
    // that place and more) it would shift the result by whole units.
    e = std::min(e, 0.25L);
    const long double a = std::fabs(y);
    // Leaves room for the shifts of up to one half below, so that the integer passed back by
    // llrintl fits 64 bits.
    if (a + e >= WholeFrom - 1)
        return value;

    int64_t z;
    switch (mode) {
    case drHalfEven:
        // Tries just below the value first and accepts an even result. 2.345 to 2 digits: about
        // 234.5 less the tolerance gives 234, even, so 2.34. 2.355: 235 is odd, so the upper try
        // gives 236 and 2.36.
        z = RoundHalfEven(y - e);
        if (z % 2 != 0)
            z = RoundHalfEven(y + e);
        break;
    case drHalfPos:
        z = RoundHalfEven(y + e);
        break;
    case drHalfNeg:
        z = RoundHalfEven(y - e);
        break;
    case drHalfDown:
        z = RoundHalfEven(a - e);
        break;
    case drHalfUp:
        z = RoundHalfEven(a + e);
        break;
    case drRndNeg:
        // Shifting down by a half turns nearest into floor: -2.31 to 1 digit is -23.1, then -23.6,
        // then -24, so -2.4. The tolerance works against the shift, so a value a hair below a
        // whole number still counts as that number.
        z = RoundHalfEven(y + (e - 0.5L));
        break;
    case drRndPos:
        z = RoundHalfEven(y - (e - 0.5L));
        break;
    case drRndDown:
        z = RoundHalfEven(a + (e - 0.5L));
        break;
    case drRndUp:
        // 7.1 becomes 7.6 and rounds to 8. For 0 the tolerance is 0 too, and the tie at 0.5 goes
        // to the even 0, so zero stays zero.
        z = RoundHalfEven(a - (e - 0.5L));
        break;
    default:
        z = RoundHalfEven(y);
        break;
    }

    long double result = ndfd >= 0 ? static_cast<long double>(z) / p : static_cast<long double>(z) * p;
    // These four modes rounded the magnitude, so the sign is put back here; the others kept it in
    // z.
    if ((mode == drHalfDown || mode == drHalfUp || mode == drRndDown || mode == drRndUp) && value < 0)
        result = -result;
    return result;
}

long double DecimalRoundDouble(double value, int ndfd, TDecimalRoundingMode mode)
{
    return DecimalRound(value, ndfd, DoubleRoundingTolerance, mode);
}

}  // namespace engine
