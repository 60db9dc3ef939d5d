// Arithmetic and conversions of the fixed-point money type (types.h): an
// int64 count of ten-thousandths.  Every operation either gives the exact
// (or correctly rounded) result or raises; nothing wraps silently.
//
//   + - and unary -, * and / by an integer  EIntOverflow "Integer overflow"
//   Currency * Currency, Currency / Currency  rounded half to even to four
//                                             decimals; EIntOverflow when
//                                             the result leaves the range
//   division by zero                          EZeroDivide "Division by zero"
//   from double                               rounded half to even on the
//                                             value times 10,000 in extended
//                                             precision; NaN, infinity or a
//                                             value out of range raises
//                                             EInvalidOp
//
// The range is -922,337,203,685,477.5808 .. 922,337,203,685,477.5807.
// Comparison (== and <=>) is defined with the type itself.
#pragma once

#include "platform/rtl/types.h"

#include <cstdint>

namespace rtl {

Currency operator+(Currency a, Currency b);
Currency operator-(Currency a, Currency b);
Currency operator-(Currency a);
Currency operator*(Currency a, int64_t b);
Currency operator*(int64_t a, Currency b);
Currency operator*(Currency a, Currency b);
Currency operator/(Currency a, int64_t b);
Currency operator/(Currency a, Currency b);

inline Currency& operator+=(Currency& a, Currency b)
{
    return a = a + b;
}
inline Currency& operator-=(Currency& a, Currency b)
{
    return a = a - b;
}
inline Currency& operator*=(Currency& a, int64_t b)
{
    return a = a * b;
}
inline Currency& operator*=(Currency& a, Currency b)
{
    return a = a * b;
}
inline Currency& operator/=(Currency& a, int64_t b)
{
    return a = a / b;
}
inline Currency& operator/=(Currency& a, Currency b)
{
    return a = a / b;
}

// Whole units: CurrFromInt(12) is 12.0000.
Currency CurrFromInt(int64_t units);
// Rounds the value times 10,000, computed in extended precision, half to
// even: 0.03125 -> 0.0312 and 0.09375 -> 0.0938 (exact ties); 2.00005 ->
// 2.0000 because that double lies just below the tie.
Currency CurrFromDouble(double value);
double CurrToDouble(Currency value);
// Whole units toward zero: 2.9999 -> 2, -2.9999 -> -2.
int64_t CurrTrunc(Currency value);
// Whole units rounded half to even: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2.
int64_t CurrRound(Currency value);

}  // namespace rtl
