#include "platform/rtl/currency.h"

#include "platform/rtl/checked.h"
#include "platform/rtl/exceptions.h"

#include <cfloat>
#include <cmath>
#include <limits>

// The conversion from double relies on x87 extended precision, as the values
// stored by earlier versions of the program were computed that way.
static_assert(LDBL_MANT_DIG == 64, "Currency conversion needs 80-bit long double");

namespace rtl {

namespace {

using i128 = __int128;

[[noreturn]] void RaiseZeroDivide()
{
    throw EZeroDivide("Division by zero");
}

// n / d rounded half to even; d != 0.
i128 DivRoundEven(i128 n, i128 d)
{
    i128 q = n / d;
    i128 r = n % d;
    if (r != 0) {
        i128 twice = (r < 0 ? -r : r) * 2;
        i128 ad = d < 0 ? -d : d;
        bool negative = (n < 0) != (d < 0);
        if (twice > ad || (twice == ad && (q & 1) != 0))
            q += negative ? -1 : 1;
    }
    return q;
}

Currency FromWide(i128 raw)
{
    if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min())
        RaiseIntOverflow();
    return Currency::FromRaw(static_cast<int64_t>(raw));
}

}  // namespace

Currency operator+(Currency a, Currency b)
{
    return Currency::FromRaw(CheckedAdd(a.Raw, b.Raw));
}
Currency operator-(Currency a, Currency b)
{
    return Currency::FromRaw(CheckedSub(a.Raw, b.Raw));
}
Currency operator-(Currency a)
{
    return Currency::FromRaw(CheckedNeg(a.Raw));
}
Currency operator*(Currency a, int64_t b)
{
    return Currency::FromRaw(CheckedMul(a.Raw, b));
}
Currency operator*(int64_t a, Currency b)
{
    return b * a;
}

Currency operator*(Currency a, Currency b)
{
    return FromWide(DivRoundEven(static_cast<i128>(a.Raw) * b.Raw, Currency::Scale));
}

Currency operator/(Currency a, int64_t b)
{
    if (b == 0)
        RaiseZeroDivide();
    return FromWide(DivRoundEven(a.Raw, b));
}

Currency operator/(Currency a, Currency b)
{
    if (b.Raw == 0)
        RaiseZeroDivide();
    return FromWide(DivRoundEven(static_cast<i128>(a.Raw) * Currency::Scale, b.Raw));
}

Currency CurrFromInt(int64_t units)
{
    return Currency::FromRaw(CheckedMul(units, Currency::Scale));
}

Currency CurrFromDouble(double value)
{
    long double scaled = static_cast<long double>(value) * static_cast<long double>(Currency::Scale);
    // rintl rounds in the current mode, which the program never changes from
    // round-to-nearest-even.
    long double r = std::rintl(scaled);
    // -2^63 and 2^63 are exact in long double; anything at or above 2^63 or
    // below -2^63 (and NaN, for which both tests fail) is out of range.
    if (!(r >= -9223372036854775808.0L && r < 9223372036854775808.0L))
        throw EInvalidOp("Invalid floating point operation");
    return Currency::FromRaw(static_cast<int64_t>(r));
}

double CurrToDouble(Currency value)
{
    return static_cast<double>(static_cast<long double>(value.Raw) / static_cast<long double>(Currency::Scale));
}

int64_t CurrTrunc(Currency value)
{
    return value.Raw / Currency::Scale;
}

int64_t CurrRound(Currency value)
{
    return static_cast<int64_t>(DivRoundEven(value.Raw, Currency::Scale));
}

}  // namespace rtl
