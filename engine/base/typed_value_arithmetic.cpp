/*
 * Arithmetic on typed values, done in place: the left operand takes the result and the right one
 * is only read. The four public operations meet in Arithmetic, which settles null operands, casts
 * the left value to the common type and passes on to ArithmeticInCommonType. There the type picks
 * the rule: concatenation, wrapping integers, checked floats, day and time parts or a logical OR.
 * Results are computed before they are stored, so an operation that raises leaves the left number
 * as the cast made it. InvertValue stands apart: it has one operand, needs no cast and shares the
 * integer read and write helpers.
 */
#include "engine/base/typed_value.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/value_conversion.h"
#include "platform/rtl/exceptions.h"

#include <cmath>
#include <cstring>
#include <string>

namespace engine {

using enum TDIZBaseFieldType;

namespace {

using TArithmetic = TDIZVariant::TArithmetic;

// The texts follow the order of the enumerators, the same order that gives the error codes their
// offset; a new or moved operation has to change both together.
const char* OperatorText(TArithmetic op)
{
    static const char* const texts[] = {"+", "-", "*", "/"};
    return texts[static_cast<int>(op)];
}

// Wrapping integer arithmetic through unsigned 64-bit values; the caller
// cuts the result to the common type's width.
uint64_t Wrap(uint64_t a, uint64_t b, TArithmetic op)
{
    // Unsigned overflow is defined in C++ and gives the same low bits as signed arithmetic, so one
    // routine serves both kinds of integer. Division depends on the sign and has no case here: a
    // Div would fall into the product, so callers branch it off first.
    switch (op) {
    case TArithmetic::Add:
        return a + b;
    case TArithmetic::Sub:
        return a - b;
    default:
        return a * b;
    }
}

// The quotient is cut towards zero, so -7 / 2 is -3. The minimum is a parameter because operands
// arrive widened: -2147483648 / -1 works in 64 bits, but 2147483648 does not fit a 32-bit result.
int64_t SignedDiv(int64_t a, int64_t b, int64_t minimum)
{
    if (b == 0)
        throw rtl::EZeroDivide("Division by zero");
    if (a == minimum && b == -1)
        throw rtl::EIntOverflow("Integer overflow");
    return a / b;
}

// A sum, difference or product of finite operands that leaves the range
// raises as the runtime's floating-point checks do, so that no infinite or
// undefined value is stored.
template <typename F> F CheckedFloat(F r, F a, F b)
{
    // An operand that is already infinite or NaN skips the checks and its result passes through:
    // infinity + 1 stays infinity without an error.
    if (std::isfinite(a) && std::isfinite(b)) {
        if (std::isnan(r))
            throw rtl::EInvalidOp("Invalid floating point operation");
        if (std::isinf(r))
            throw rtl::EOverflow("Floating point overflow");
    }
    return r;
}

// F is the type the accessors return, so overflow is judged by the range of that type: 3e38 + 3e38
// fails as float and passes as double.
template <typename F> F FloatOp(F a, F b, TArithmetic op)
{
    switch (op) {
    case TArithmetic::Add:
        return CheckedFloat<F>(a + b, a, b);
    case TArithmetic::Sub:
        return CheckedFloat<F>(a - b, a, b);
    case TArithmetic::Mul:
        return CheckedFloat<F>(a * b, a, b);
    default:
        // Has to come before the zero test, or 0 / 0 would be reported as a division by zero
        // instead of an invalid operation.
        if (std::isnan(a) || std::isnan(b) || (a == 0 && b == 0) || (std::isinf(a) && std::isinf(b)))
            throw rtl::EInvalidOp("Invalid floating point operation");
        if (b == 0)
            throw rtl::EZeroDivide("Floating point division by zero");
        F r = a / b;
        // A tiny divisor can leave the range too: 1e308 / 0.1 ends here. So does an infinite
        // dividend over a finite divisor, which the other three operations would let through.
        if (std::isinf(r))
            throw rtl::EOverflow("Floating point overflow");
        return r;
    }
}

// Day and millisecond parts combined, then the time kept within the day.
TDIZDateTime DateTimeOp(TDIZDateTime a, TDIZDateTime b, TArithmetic op)
{
    // 64 bits hold the product of two 32-bit parts, so nothing overflows before the days are
    // carried.
    int64_t date, time;
    switch (op) {
    case TArithmetic::Add:
        date = int64_t {a.Date} + b.Date;
        time = int64_t {a.Time} + b.Time;
        break;
    case TArithmetic::Sub:
        date = int64_t {a.Date} - b.Date;
        time = int64_t {a.Time} - b.Time;
        break;
    case TArithmetic::Mul:
        date = int64_t {a.Date} * b.Date;
        time = int64_t {a.Time} * b.Time;
        break;
    default:
        // Each part is divided by its own counterpart, so a divisor with time 0 raises even when
        // its date is not zero.
        date = SignedDiv(a.Date, b.Date, INT32_MIN);
        time = SignedDiv(a.Time, b.Time, INT32_MIN);
        break;
    }
    // The remainder takes the sign of the time, so a negative one borrows a day. For {300, 1000} -
    // {100, 5000} the time is -4000: no whole days, then 86396000 and one day less, giving date
    // 199.
    int64_t days = time / MSecsPerDay;
    time %= MSecsPerDay;
    if (time < 0) {
        time += MSecsPerDay;
        --days;
    }
    TDIZDateTime result;
    // The day number wraps to 32 bits; going through unsigned keeps just the low bits.
    result.Date = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(date + days)));
    result.Time = static_cast<int32_t>(time);
    return result;
}

// An integer operand read in the common type (converted when it has
// another type), widened by that type's signedness.
int64_t ReadInteger(const TDIZVariant& v, TDIZBaseFieldType type)
{
    // Signedness decides the widening: an 8-bit -1 stays -1, while a word of 65535 stays 65535.
    switch (type) {
    case bftSignedInt8:
        return v.AsShortint();
    case bftSignedInt16:
        return v.AsSmallint();
    case bftSignedInt32:
        return v.AsInteger();
    case bftSignedInt64:
        return v.AsInt64();
    case bftUnsignedInt8:
        return v.AsByte();
    case bftUnsignedInt16:
        return v.AsWord();
    // Stands for bftUnsignedInt32; callers pass integer types only.
    default:
        return v.AsCardinal();
    }
}

// The result cut to the width of the value's type.
void WriteInteger(TDIZVariant& v, int64_t r)
{
    // The accessor must match the value's type, because the cast beside it does the wrapping. An
    // 8-bit -128 / -1 arrives as 128 and is stored as -128.
    switch (v.DataType()) {
    case bftSignedInt8:
        v.SetAsShortint(static_cast<int8_t>(r));
        break;
    case bftSignedInt16:
        v.SetAsSmallint(static_cast<int16_t>(r));
        break;
    case bftSignedInt32:
        v.SetAsInteger(static_cast<int32_t>(r));
        break;
    case bftSignedInt64:
        v.SetAsInt64(r);
        break;
    case bftUnsignedInt8:
        v.SetAsByte(static_cast<uint8_t>(r));
        break;
    case bftUnsignedInt16:
        v.SetAsWord(static_cast<uint16_t>(r));
        break;
    default:
        v.SetAsCardinal(static_cast<uint32_t>(r));
        break;
    }
}

}  // namespace

void TDIZVariant::Add(const TDIZVariant& value)
{
    Arithmetic(value, TArithmetic::Add);
}
void TDIZVariant::Sub(const TDIZVariant& value)
{
    Arithmetic(value, TArithmetic::Sub);
}
void TDIZVariant::Mul(const TDIZVariant& value)
{
    Arithmetic(value, TArithmetic::Mul);
}

void TDIZVariant::Division(const TDIZVariant& value)
{
    // The cast to the common type runs inside this block too, so a runtime exception from it also
    // becomes a division error. Engine errors go out unchanged, which keeps 30127 for text divided
    // by text.
    try {
        Arithmetic(value, TArithmetic::Div);
    } catch (const EDIZException&) {
        throw;
    } catch (const std::exception& e) {
        throw EDIZException(ec::DivisionError, "Division error: %s", {std::string(e.what())});
    }
}

void TDIZVariant::Arithmetic(const TDIZVariant& value, TArithmetic op)
{
    // The right operand is tested first, so with two nulls a null text stays as it is. No cast
    // happens on the null paths, and an operator the type lacks gives null here instead of an
    // error.
    if (value.IsNull()) {
        if (op != TArithmetic::Add || !IsStringDataType())
            SetNull();
        return;
    }
    if (IsNull()) {
        // The left value takes over the type as well: a null text + 5 becomes the integer 5, not
        // the text "5". The data is copied so that the result does not depend on the operand's
        // lifetime.
        if (op == TArithmetic::Add && IsStringDataType())
            Assign(value, true);
        return;
    }
    // Only the left value is cast; the right one is const and is converted as it is read. Integer
    // 7 + double 0.5 turns the left into 7.0 and stores 7.5. If the operation then raises, the
    // left value keeps the common type.
    Cast(GetCompatibleBaseFieldType(FDataType, value.FDataType, false));
    ArithmeticInCommonType(value, op);
}

void TDIZVariant::ArithmeticInCommonType(const TDIZVariant& value, TArithmetic op)
{
    // The code is the base plus the operation's index, so a subtraction gives 30124 + 1 = 30125.
    auto notNumeric = [&]() {
        throw EDIZException(ec::ArithmeticInCommonType + static_cast<int>(op),
                            "Not numeric argument in numeric operator '%s'", {OperatorText(op)});
    };
    switch (FDataType) {
    case bftChar:
    case bftVarchar:
        if (op != TArithmetic::Add)
            notNumeric();
        SetAsAnsiString(AsAnsiString() + value.AsAnsiString());
        return;
    case bftWideChar:
    case bftWideVarchar:
        if (op != TArithmetic::Add)
            notNumeric();
        SetAsWideString(AsWideString() + value.AsWideString());
        return;
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64: {
        // Two plain 32- or 64-bit values of the type (a column and a
        // constant of its type) are read and written in place; the sum,
        // difference and product wrap in the type's width as below.
        const int32_t width = FDataType == bftSignedInt32 ? 4 : FDataType == bftSignedInt64 ? 8 : 0;
        // The result is written straight into the buffer, so a left value with borrowed bytes is
        // kept out; a borrowed right one is fine, being only read. Division needs the checks
        // further down.
        if (width != 0 && op != TArithmetic::Div && !IsNull() && !value.IsNull() && !FIsDataLinked &&
            FDataSize == width && value.FDataType == FDataType && value.FDataSize == width) {
            if (width == 4) {
                int32_t x, y;
                std::memcpy(&x, FPData, sizeof x);
                std::memcpy(&y, value.FPData, sizeof y);
                // Both operands are sign-extended and only the low 32 bits kept: 2147483647 + 1
                // becomes -2147483648.
                const auto r = static_cast<int32_t>(
                    static_cast<uint32_t>(Wrap(static_cast<uint64_t>(x), static_cast<uint64_t>(y), op)));
                std::memcpy(FPData, &r, sizeof r);
            } else {
                int64_t x, y;
                std::memcpy(&x, FPData, sizeof x);
                std::memcpy(&y, value.FPData, sizeof y);
                const auto r = static_cast<int64_t>(Wrap(static_cast<uint64_t>(x), static_cast<uint64_t>(y), op));
                std::memcpy(FPData, &r, sizeof r);
            }
            return;
        }
        int64_t a = ReadInteger(*this, FDataType), b = ReadInteger(value, FDataType);
        // Only the smallest 32- and 64-bit values have no quotient by -1; the
        // 8- and 16-bit ones divide in 64 bits and wrap (-128 / -1 is -128).
        int64_t minimum = FDataType == bftSignedInt32 ? INT32_MIN : INT64_MIN;
        int64_t r = op == TArithmetic::Div
                        ? SignedDiv(a, b, minimum)
                        : static_cast<int64_t>(Wrap(static_cast<uint64_t>(a), static_cast<uint64_t>(b), op));
        WriteInteger(*this, r);
        return;
    }
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32: {
        // Zero-extended operands make the division unsigned: 4294967295 / 2 is 2147483647. A
        // difference below zero wraps, so 0 - 1 in 32 bits is 4294967295.
        auto a = static_cast<uint64_t>(ReadInteger(*this, FDataType)),
             b = static_cast<uint64_t>(ReadInteger(value, FDataType));
        uint64_t r;
        if (op == TArithmetic::Div) {
            if (b == 0)
                throw rtl::EZeroDivide("Division by zero");
            r = a / b;
        } else {
            r = Wrap(a, b, op);
        }
        WriteInteger(*this, static_cast<int64_t>(r));
        return;
    }
    case bftSingle:
        SetAsSingle(FloatOp(AsSingle(), value.AsSingle(), op));
        return;
    case bftDouble: {
        // Two plain doubles (a sum's running total and its next term) are
        // read and written in place; anything else goes through the
        // accessors' conversions.
        const bool plain = !IsNull() && !value.IsNull() && FDataSize == int32_t(sizeof(double)) && !FIsDataLinked &&
                           value.FDataType == bftDouble && value.FDataSize == int32_t(sizeof(double));
        if (!plain) {
            SetAsDouble(FloatOp(AsDouble(), value.AsDouble(), op));
            return;
        }
        double a, b;
        std::memcpy(&a, FPData, sizeof a);
        std::memcpy(&b, value.FPData, sizeof b);
        // Computed into a local first, so an overflow raises before the running total is touched.
        const double r = FloatOp(a, b, op);
        std::memcpy(FPData, &r, sizeof r);
        return;
    }
    case bftExtended:
        SetAsExtended(FloatOp(AsExtended(), value.AsExtended(), op));
        return;
    case bftCurrency:
        SetAsCurrency(FloatOp(AsCurrency(), value.AsCurrency(), op));
        return;
    case bftDate:
    case bftTime: {
        // Both are 32-bit counts and wrap as such. A time is not brought back into the day here:
        // 80000000 + 10000000 stays 90000000.
        int32_t a = FDataType == bftDate ? AsDIZDate() : AsDIZTime();
        int32_t b = FDataType == bftDate ? value.AsDIZDate() : value.AsDIZTime();
        int32_t r = op == TArithmetic::Div
                        ? static_cast<int32_t>(SignedDiv(a, b, INT32_MIN))
                        : static_cast<int32_t>(static_cast<uint32_t>(
                              Wrap(static_cast<uint64_t>(int64_t {a}), static_cast<uint64_t>(int64_t {b}), op)));
        if (FDataType == bftDate)
            SetAsDIZDate(r);
        else
            SetAsDIZTime(r);
        return;
    }
    case bftDateTime:
        SetAsDIZDateTime(DateTimeOp(AsDIZDateTime(), value.AsDIZDateTime(), op));
        return;
    case bftLogical:
        // The operator is not looked at: false * true is true, and dividing by false raises
        // nothing.
        SetAsBoolean(AsBoolean() || value.AsBoolean());
        return;
    default:
        notNumeric();
    }
}

void TDIZVariant::InvertValue()
{
    // Comes before the type switch, so a null of a type that cannot be inverted, such as text,
    // stays null without an error.
    if (IsNull())
        return;
    switch (FDataType) {
    // Byte 5 becomes 256 - 5 = 251; an 8-bit -128 gives 128, which wraps back to -128.
    case bftSignedInt8:
    case bftSignedInt16:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
        // Negated in 64 bits, stored back in the type's width.
        WriteInteger(*this, static_cast<int64_t>(0 - static_cast<uint64_t>(ReadInteger(*this, FDataType))));
        return;
    case bftSignedInt32: {
        int32_t a = AsInteger();
        // Negating the smallest value is undefined in C++, so it is tested first. The runtime
        // exception leaves as it is, since only Division turns such errors into engine errors.
        if (a == INT32_MIN)
            throw rtl::EIntOverflow("Integer overflow");
        SetAsInteger(-a);
        return;
    }
    case bftSignedInt64: {
        int64_t a = AsInt64();
        if (a == INT64_MIN)
            throw rtl::EIntOverflow("Integer overflow");
        SetAsInt64(-a);
        return;
    }
    case bftSingle:
        SetAsSingle(-AsSingle());
        return;
    case bftDouble:
        SetAsDouble(-AsDouble());
        return;
    case bftExtended:
        SetAsExtended(-AsExtended());
        return;
    case bftCurrency:
        SetAsCurrency(-AsCurrency());
        return;
    case bftDate: {
        int32_t day = AsDIZDate();
        if (day == INT32_MIN)
            throw rtl::EIntOverflow("Integer overflow");
        SetAsDIZDate(-day);
        return;
    }
    case bftLogical:
        SetAsBoolean(!AsBoolean());
        return;
    default:
        throw EDIZException(ec::InvertValueCannotInvertValue, "Cannot invert value with not numeric type '%s'",
                            {std::string(BaseFieldTypeToSQLName(FDataType))});
    }
}

}  // namespace engine
