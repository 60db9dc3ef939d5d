/*
 * Exercises the scalar routines directly on hand-built values, with no parser or expression tree
 * between. Arguments come from a TValues object that has to outlive the calls, since Eval is given
 * only pointers, and one result variant is reused, so a call must replace the value and type the
 * previous one left. Eval chooses the string or the arithmetic entry point from the operator.
 * Engine errors are compared by number through ErrorCode, while runtime floating-point and
 * overflow errors are checked by their type.
 */
#include "engine/expression/scalar_functions.h"

#include "engine/base/constants.h"
#include "engine/base/errors.h"
#include "engine/expression/sql_test_values.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/waits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace engine {
namespace {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZAdvancedFieldType;
using testing_values::TValues;

// Gives 0 when f raises nothing, so a missing error shows up as an unequal number. An exception of
// another type is not caught here and fails the test through gtest.
int32_t ErrorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e.NativeError;
    }
    return 0;
}

// Returns the caller's result, so that the value can be read in the same expression and the type
// from the variable afterwards.
TDIZVariant& Eval(TDIZDataOperator op, std::vector<const TDIZVariant*> args, TDIZVariant& result)
{
    // Relies on the string operators standing together in the enumeration from doCONCAT to
    // doSUBSTRING; one moved outside that range would be sent to the arithmetic routine.
    if (op >= doCONCAT && op <= doSUBSTRING)
        EvaluateStringFunction(op, args, result);
    else
        EvaluateArithmetic(op, args, result);
    return result;
}

TEST(ArithmeticFunctions, OperatorsFollowTheTypedValue)
{
    TValues v;
    TDIZVariant r;
    // 7 - 2 - 1 is built as 7 + (-2) + (-1).
    TDIZVariant minus2, minus1;
    // The negated terms need variables of their own, because the sum reads them through pointers
    // while it writes r.
    Eval(doSUB, {v.Int(2)}, minus2);
    Eval(doSUB, {v.Int(1)}, minus1);
    EXPECT_EQ(Eval(doADD, {v.Int(7), &minus2, &minus1}, r).AsInteger(), 4);
    // Integer division cuts towards zero: 3.5 becomes 3 and, on the next line, -3.5 becomes -3,
    // where rounding down would give -4.
    EXPECT_EQ(Eval(doDIV, {v.Int(7), v.Int(2)}, r).AsInteger(), 3);
    EXPECT_EQ(Eval(doDIV, {v.Int(-7), v.Int(2)}, r).AsInteger(), -3);
    EXPECT_EQ(ErrorCode([&] { Eval(doDIV, {v.Int(7), v.Int(0)}, r); }), 30128);
    EXPECT_DOUBLE_EQ(Eval(doMUL, {v.Dbl(1.5), v.Int(4)}, r).AsDouble(), 6.0);
    EXPECT_TRUE(Eval(doADD, {v.Int(1), v.Null()}, r).IsNull());
    EXPECT_TRUE(Eval(doSUB, {v.Null()}, r).IsNull());
    // doNOT lies outside the string range, so the arithmetic routine refuses it with its own
    // number, 30121 and not 30131.
    EXPECT_EQ(ErrorCode([&] { Eval(doNOT, {v.Int(1)}, r); }), 30121);
}

TEST(ArithmeticFunctions, MathFunctionsAndTheirTypes)
{
    TValues v;
    TDIZVariant r;
    struct Case {
        TDIZDataOperator op;
        double x;
        double expected;
    };
    // The tolerance in the loop is needed because M_PI, M_E and the computed results are rounded
    // doubles.
    const Case cases[] = {
        {doACOS, 1, 0},  {doASIN, 1, M_PI / 2}, {doATAN, 1, M_PI / 4}, {doCOS, 0, 1},
        {doEXP, 1, M_E}, {doLOG, M_E, 1},       {doSIN, 0, 0},         {doSQRT, 6.25, 2.5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Eval(c.op, {v.Dbl(c.x)}, r).AsDouble(), c.expected, 1e-15) << OperatorToText(c.op);
        EXPECT_EQ(r.DataType(), bftDouble);
    }
    EXPECT_EQ(Eval(doCEIL, {v.Dbl(2.1)}, r).AsInteger(), 3);
    EXPECT_EQ(r.DataType(), bftSignedInt32);
    // Goes down, not towards zero: cutting the fraction of -2.1 would give -2.
    EXPECT_EQ(Eval(doFLOOR, {v.Dbl(-2.1)}, r).AsInteger(), -3);
    // The sign is taken from the fractional value; converting -0.5 to an integer first would give
    // 0.
    EXPECT_EQ(Eval(doSIGN, {v.Dbl(-0.5)}, r).AsInteger(), -1);
    EXPECT_EQ(Eval(doSIGN, {v.Int(0)}, r).AsInteger(), 0);
    EXPECT_EQ(Eval(doABS, {v.Int(-5)}, r).AsInteger(), 5);
    EXPECT_EQ(r.DataType(), bftSignedInt32);
    EXPECT_DOUBLE_EQ(Eval(doABS, {v.Dbl(-2.5)}, r).AsDouble(), 2.5);
    EXPECT_TRUE(Eval(doABS, {v.Null()}, r).IsNull());
    EXPECT_EQ(Eval(doSQR, {v.Int(-7)}, r).AsInteger(), 49);
    EXPECT_TRUE(Eval(doSQR, {v.Null()}, r).IsNull());
    EXPECT_DOUBLE_EQ(Eval(doPOWER, {v.Int(2), v.Dbl(10)}, r).AsDouble(), 1024.0);

    EXPECT_EQ(MathFunctionType(doABS, 1, aftSmallint), aftSmallint);
    EXPECT_EQ(MathFunctionType(doSQR, 1, aftCurrency), aftCurrency);
    EXPECT_EQ(MathFunctionType(doCEIL, 1, aftDouble), aftInteger);
    // ROUND is the reason the argument count is passed: with one argument the type is an integer,
    // with a digit count it stays double.
    EXPECT_EQ(MathFunctionType(doROUND, 1, aftDouble), aftInteger);
    EXPECT_EQ(MathFunctionType(doROUND, 2, aftDouble), aftDouble);
    EXPECT_EQ(MathFunctionType(doPOWER, 2, aftInteger), aftDouble);
    EXPECT_EQ(MathFunctionType(doADD, 2, aftInteger), aftUnknown);
}

// The dialect's rule: a null argument of a math function (other than ABS
// and SQR) fails the evaluation with 30016; results outside a function's
// domain raise instead of storing NaN or an infinity.
TEST(ArithmeticFunctions, NullArgumentsAndDomainErrorsRaise)
{
    TValues v;
    TDIZVariant r;
    for (TDIZDataOperator op : {doACOS, doCEIL, doEXP, doFLOOR, doLOG, doROUND, doSIGN, doSQRT, doRAND})
        EXPECT_EQ(ErrorCode([&] { Eval(op, {v.Null(bftDouble)}, r); }), 30016) << OperatorToText(op);
    // At 0 the logarithm runs to minus infinity, hence a zero divide; below 0 it has no real
    // result, hence an invalid operation on the next line.
    EXPECT_THROW(Eval(doLOG, {v.Dbl(0)}, r), rtl::EZeroDivide);
    EXPECT_THROW(Eval(doLOG, {v.Dbl(-1)}, r), rtl::EInvalidOp);
    EXPECT_THROW(Eval(doSQRT, {v.Dbl(-1)}, r), rtl::EInvalidOp);
    EXPECT_THROW(Eval(doACOS, {v.Dbl(2)}, r), rtl::EInvalidOp);
    // e to the power 1000 is far above the largest double, about 1.8e308.
    EXPECT_THROW(Eval(doEXP, {v.Dbl(1000)}, r), rtl::EOverflow);
    EXPECT_THROW(Eval(doPOWER, {v.Dbl(0), v.Dbl(-1)}, r), rtl::EZeroDivide);
    // 3e9 is an ordinary double but exceeds 2147483647; the next line tests the lower end, as -3e9
    // is below -2147483648.
    EXPECT_THROW(Eval(doCEIL, {v.Dbl(3e9)}, r), rtl::EIntOverflow);
    EXPECT_THROW(Eval(doROUND, {v.Dbl(-3e9)}, r), rtl::EIntOverflow);
    // The smallest 32-bit integer has no positive counterpart: 2147483648 is one more than the
    // type can hold.
    EXPECT_THROW(Eval(doABS, {v.Int(INT32_MIN)}, r), rtl::EIntOverflow);
}

TEST(ArithmeticFunctions, RoundWithDigitsAndModeWords)
{
    TValues v;
    TDIZVariant r;
    // The mode word travels as an ordinary integer argument that holds its ordinal.
    auto word = [&](TReservedWord w) { return v.Int(static_cast<int32_t>(w)); };
    // Without a mode word a tie goes to the even neighbour: 2.5 gives 2, and 3.5 below gives 4.
    EXPECT_EQ(Eval(doROUND, {v.Dbl(2.5)}, r).AsInteger(), 2);
    EXPECT_EQ(r.DataType(), bftSignedInt32);
    EXPECT_EQ(Eval(doROUND, {v.Dbl(3.5)}, r).AsInteger(), 4);
    // HALFUP sends a tie away from zero for both signs, 2.5 to 3 and -2.5 to -3; HALFDOWN sends it
    // towards zero, -2.5 to -2.
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(2.5), v.Int(0), word(TReservedWord::rwHALFUP)}, r).AsDouble(), 3);
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(-2.5), v.Int(0), word(TReservedWord::rwHALFUP)}, r).AsDouble(), -3);
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(-2.5), v.Int(0), word(TReservedWord::rwHALFDOWN)}, r).AsDouble(), -2);
    // A negative digit count rounds to the left of the point: -2 means hundreds, so 1234.5 becomes
    // 1200.
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(1234.5), v.Int(-2)}, r).AsDouble(), 1200);
    // No double is exactly 2.345, yet it has to count as a tie: the default mode picks the even
    // 2.34, and HALFUP below picks 2.35.
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(2.345), v.Int(2)}, r).AsDouble(), 2.34);
    EXPECT_EQ(r.DataType(), bftDouble);
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(2.345), v.Int(2), word(TReservedWord::rwHALFUP)}, r).AsDouble(), 2.35);
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(-2.31), v.Int(1), word(TReservedWord::rwRNDNEG)}, r).AsDouble(), -2.4);
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(2.31), v.Int(1), word(TReservedWord::rwRNDPOS)}, r).AsDouble(), 2.4);
    EXPECT_DOUBLE_EQ(Eval(doROUND, {v.Dbl(-2.7), v.Int(0), word(TReservedWord::rwRNDDOWN)}, r).AsDouble(), -2);
    // An infinite value with a digit count passes through unchanged and raises nothing.
    EXPECT_TRUE(std::isinf(Eval(doROUND, {v.Dbl(INFINITY), v.Int(2)}, r).AsDouble()));

    // Pins the first and the last mode number, so that a shifted mapping is noticed at either end.
    EXPECT_EQ(RoundingModeOfWord(static_cast<int32_t>(TReservedWord::rwHALFEVEN), 1, 1), 1);
    EXPECT_EQ(RoundingModeOfWord(static_cast<int32_t>(TReservedWord::rwRNDUP), 1, 1), 9);
    // Any other word is refused instead of leaving the mode unset.
    EXPECT_EQ(ErrorCode([] { RoundingModeOfWord(static_cast<int32_t>(TReservedWord::rwSELECT), 1, 20); }), 30505);
}

TEST(ArithmeticFunctions, RandStaysBelowItsBound)
{
    // Scripted numbers replace the random source; guard is declared after fake and so is destroyed
    // before it. With a bound of 7, the values 0 and 6 are the lowest and highest results allowed.
    rtl::FakeWaitServices fake;
    rtl::ScopedWaitServices guard(fake);
    fake.SetRandomValues({0, 6, 3});
    TValues v;
    TDIZVariant r;
    for (int expected : {0, 6, 3}) {
        EXPECT_EQ(Eval(doRAND, {v.Int(7)}, r).AsInteger(), expected);
        EXPECT_EQ(r.DataType(), bftSignedInt32);
    }
}

TEST(StringFunctions, WorkedExamples)
{
    TValues v;
    TDIZVariant r;
    struct Case {
        TDIZDataOperator op;
        std::vector<const TDIZVariant*> args;
        std::string expected;
    };
    // Positions start at 1, and a start of 0 counts as 1, so two characters from 0 give "ab". A
    // start behind the end or a negative length gives an empty text without an error. Some
    // literals are split because a hex escape would otherwise take the following "e" as another
    // digit.
    const std::vector<Case> cases = {
        {doSUBSTRING, {v.Str("abcdef"), v.Int(2), v.Int(3)}, "bcd"},
        {doSUBSTRING, {v.Str("abc"), v.Int(0), v.Int(2)}, "ab"},
        {doSUBSTRING, {v.Str("abc"), v.Int(5)}, ""},
        {doSUBSTRING, {v.Str("abc"), v.Int(2), v.Int(-1)}, ""},
        {doSUBSTRING,
         {v.Str("Gr\xC3\xBC\xC3\x9F"
                "e"),
          v.Int(3), v.Int(2)},
         "\xC3\xBC\xC3\x9F"},
        {doSUBSTRING, {v.Int(12345), v.Int(2), v.Int(2)}, "23"},
        {doTRIM, {v.Str("\t  a b \r\n")}, "a b"},
        {doLTRIM, {v.Str("\t a ")}, "a "},
        {doRTRIM, {v.Str(" a \n")}, " a"},
        {doUPPER,
         {v.Str("stra\xC3\x9F"
                "e \xC3\xA4")},
         "STRA\xC3\x9F"
         "E \xC3\x84"},
        {doLOWER, {v.Str("\xC3\x84PFEL")}, "\xC3\xA4pfel"},
        {doCONCAT, {v.Str("a"), v.Null(bftVarchar), v.Str("b")}, "ab"},
        {doCONCAT, {v.Str("Nr. "), v.Int(7)}, "Nr. 7"},
    };
    // The expected text is printed as well, since the operator's text cannot tell the rows apart:
    // SUBSTRING shows as "unknown".
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.op, c.args, r).AsAnsiString(), c.expected) << OperatorToText(c.op) << " " << c.expected;

    EXPECT_EQ(Eval(doLENGTH, {v.Null(bftVarchar)}, r).AsInteger(), 0);
    // Seven bytes but six characters. A number is measured by its text, so -120 on the next line
    // has length 4, the sign included.
    EXPECT_EQ(Eval(doLENGTH, {v.Str("M\xC3\xBCller")}, r).AsInteger(), 6);
    EXPECT_EQ(Eval(doLENGTH, {v.Int(-120)}, r).AsInteger(), 4);
    // POS counts from 1, and 0 means not found; the search respects letter case, and an empty
    // sought text also gives 0.
    EXPECT_EQ(Eval(doPOS, {v.Str("b"), v.Str("abc")}, r).AsInteger(), 2);
    EXPECT_EQ(Eval(doPOS, {v.Str("B"), v.Str("abc")}, r).AsInteger(), 0);
    EXPECT_EQ(Eval(doPOS, {v.Str("r"), v.Str("M\xC3\xBCller")}, r).AsInteger(), 6);
    EXPECT_EQ(Eval(doPOS, {v.Str(""), v.Str("abc")}, r).AsInteger(), 0);
    EXPECT_EQ(Eval(doPOS, {v.Wide(u"c"), v.Str("abc")}, r).AsInteger(), 3);
    EXPECT_TRUE(Eval(doUPPER, {v.Null(bftVarchar)}, r).IsNull());
    EXPECT_EQ(ErrorCode([&] { Eval(doSUBSTRING, {v.Str("abc"), v.Null()}, r); }), 30016);
    // Calls the string routine directly, because Eval would hand doADD to the arithmetic routine,
    // which accepts it.
    EXPECT_EQ(ErrorCode([&] { EvaluateStringFunction(doADD, std::vector<const TDIZVariant*> {v.Str("a")}, r); }),
              30131);
}

TEST(StringFunctions, WideTextStaysWide)
{
    TValues v;
    TDIZVariant r;
    EXPECT_EQ(Eval(doUPPER, {v.Wide(u"abc\u00e4")}, r).AsWideString(), u"ABC\u00c4");
    EXPECT_EQ(r.DataType(), bftWideVarchar);
    // r still holds a wide text here, so this shows that the result type follows the argument and
    // not the earlier content.
    EXPECT_EQ(Eval(doUPPER, {v.Str("abc")}, r).DataType(), bftVarchar);
    EXPECT_EQ(Eval(doSUBSTRING, {v.Wide(u"wxyz"), v.Int(2), v.Int(2)}, r).AsWideString(), u"xy");
    EXPECT_EQ(Eval(doTRIM, {v.Wide(u"\t x\n")}, r).AsWideString(), u"x");
}

TEST(StringFunctions, TypesFollowTheArgument)
{
    EXPECT_EQ(StringFunctionType(doUPPER, aftWideString), aftWideString);
    EXPECT_EQ(StringFunctionType(doTRIM, aftGuid), aftGuid);
    EXPECT_EQ(StringFunctionType(doSUBSTRING, aftMemo), aftString);
    EXPECT_EQ(StringFunctionType(doSUBSTRING, aftWideMemo), aftWideString);
    // A type that is not a string comes back unchanged as well.
    EXPECT_EQ(StringFunctionType(doLOWER, aftInteger), aftInteger);
    EXPECT_EQ(StringFunctionType(doLENGTH, aftString), aftInteger);
    EXPECT_EQ(StringFunctionType(doPOS, aftString), aftInteger);
}

TEST(CastFunction, StringTargetsCutAndOtherTargetsConvert)
{
    TValues v;
    TDIZVariant r;
    // CastValue changes its value in place, so r is loaded anew before each cast.
    r.Assign(*v.Str("abcdefghij"), true);
    CastValue(r, aftString, 3);
    EXPECT_EQ(r.AsAnsiString(), "abc");
    // Never half a character.
    r.Assign(*v.Str("a\xC3\xA4"
                    "b"),
             true);
    // The two-byte character fills bytes 2 and 3, so a limit of 2 falls inside it and the result
    // ends one byte short of the limit.
    CastValue(r, aftString, 2);
    EXPECT_EQ(r.AsAnsiString(), "a");
    r.Assign(*v.Wide(u"a\U0001F600b"), true);
    // The emoji needs two UTF-16 units; keeping only the first would leave half a surrogate pair,
    // so it goes entirely.
    CastValue(r, aftWideString, 2);
    EXPECT_EQ(r.AsWideString(), u"a");
    r.Assign(*v.Str(std::string(5000, 'x')), true);
    CastValue(r, aftString, -1);
    EXPECT_EQ(r.AsAnsiString().size(), 4096u);
    r.Assign(*v.Int(42), true);
    CastValue(r, aftString, -1);
    EXPECT_EQ(r.DataType(), bftVarchar);
    EXPECT_EQ(r.AsAnsiString(), "42");
    r.Assign(*v.Str("17"), true);
    CastValue(r, aftInteger, -1);
    EXPECT_EQ(r.DataType(), bftSignedInt32);
    EXPECT_EQ(r.AsInteger(), 17);
    // A null stays null whatever the target type, where an unreadable text such as "abc" raises.
    r.Assign(*v.Null(bftVarchar), true);
    CastValue(r, aftDouble, -1);
    EXPECT_TRUE(r.IsNull());
    r.Assign(*v.Str("abc"), true);
    EXPECT_ANY_THROW(CastValue(r, aftInteger, -1));

    struct SizeCase {
        TDIZAdvancedFieldType operand;
        int32_t expected;
    };
    // An integer needs room for its longest text, such as the 11 characters of -2147483648 or the
    // 6 of -32768. The size 33 is passed for every operand, but only the string takes it over; a
    // memo gets the default length.
    for (const SizeCase& c : {SizeCase {aftInteger, 11},
                              {aftDate, 26},
                              {aftGuid, 38},
                              {aftSmallint, 6},
                              {aftLargeint, 20},
                              {aftCurrency, 21},
                              {aftMemo, 4096},
                              {aftString, 33}})
        EXPECT_EQ(CastDataSize(aftString, c.operand, 33), c.expected) << int(c.operand);
    EXPECT_EQ(CastDataSize(aftInteger, aftString, 33), 0);
    EXPECT_EQ(ErrorCode([] { CastDataSize(aftString, aftUnknown, 0); }), 30466);
}

TEST(OperatorDisplayText, NamesAndUnknown)
{
    EXPECT_EQ(SQLTypeNameToFieldType("varchar"), aftString);
    EXPECT_EQ(SQLTypeNameToFieldType("Integer"), aftInteger);
    EXPECT_EQ(SQLTypeNameToFieldType("MONEY"), aftCurrency);
    // Only names in the type table count; a common short form that is not listed gives aftUnknown,
    // not an error.
    EXPECT_EQ(SQLTypeNameToFieldType("INT"), aftUnknown);
    EXPECT_EQ(OperatorToText(doCOUNTALL), "COUNT(*)");
    EXPECT_EQ(OperatorToText(doCONCAT), "||");
    EXPECT_EQ(OperatorToText(doNOTLIKE), "NOT LIKE");
    EXPECT_EQ(OperatorToText(doEQ), "=");
    // An operator without a display text yields a word and raises nothing, so building an error
    // message cannot itself fail on it.
    EXPECT_EQ(OperatorToText(doTOSTRING), "unknown");
    EXPECT_EQ(OperatorToText(doSUBSTRING), "unknown");
}

}  // namespace
}  // namespace engine
