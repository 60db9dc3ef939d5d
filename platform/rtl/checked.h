// Overflow-checked integer arithmetic.  Signed overflow is undefined in
// C++, so every size, position and counter computation that can leave its
// range goes through these helpers: they compute the exact result with the
// compiler's overflow builtins and raise EIntOverflow ("Integer overflow")
// instead of wrapping.
#pragma once

#include "platform/rtl/exceptions.h"

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace rtl {

[[noreturn]] inline void RaiseIntOverflow()
{
    throw EIntOverflow("Integer overflow");
}

// The helpers accept the signed integer types the engine computes with
// (int32_t, int64_t and their relatives).  Both operands have one type, so a
// mixed call has to say which width it means.
template <class T>
concept CheckedInteger = std::signed_integral<T> && !std::same_as<T, bool>;

template <CheckedInteger T> constexpr T CheckedAdd(T a, T b)
{
    T r;
    if (__builtin_add_overflow(a, b, &r))
        RaiseIntOverflow();
    return r;
}

template <CheckedInteger T> constexpr T CheckedSub(T a, T b)
{
    T r;
    if (__builtin_sub_overflow(a, b, &r))
        RaiseIntOverflow();
    return r;
}

template <CheckedInteger T> constexpr T CheckedMul(T a, T b)
{
    T r;
    if (__builtin_mul_overflow(a, b, &r))
        RaiseIntOverflow();
    return r;
}

// -x; the smallest value of the type has no positive counterpart.
template <CheckedInteger T> constexpr T CheckedNeg(T a)
{
    T r;
    if (__builtin_sub_overflow(T(0), a, &r))
        RaiseIntOverflow();
    return r;
}

// Converts between integer types (signed or unsigned) and raises when the
// value does not fit the target: CheckedCast<int32_t>(int64_t(1) << 40)
// raises, CheckedCast<uint32_t>(-1) raises, CheckedCast<int32_t>(7LL) = 7.
template <std::integral To, std::integral From> constexpr To CheckedCast(From v)
{
    if (!std::in_range<To>(v))
        RaiseIntOverflow();
    return static_cast<To>(v);
}

}  // namespace rtl
