/*
 * Exercises the typed value's arithmetic and inversion through its public methods, with picked
 * edge cases and a table of integer results read from a file. Each test runs between the creation
 * and release of the engine's memory manager, and the fixture checks that no block stays
 * allocated. Operands are built with typed accessors or SetInt, combined in place and read back,
 * often along with the resulting type. Engine errors are caught by Raised and compared by code or
 * message, while runtime exceptions that should leave unwrapped are expected by type.
 */
#include "engine/base/typed_value.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace engine;
using enum TDIZBaseFieldType;

// Gives the engine error back so that a test can compare its code and text. Without one it records
// a failure and returns code 0, which lets the test run on. Another kind of exception is not
// caught, so an expected 30128 also shows that the runtime error was wrapped.
EDIZException Raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e;
    }
    ADD_FAILURE() << "no EDIZException raised";
    return EDIZException(0, "none");
}

class Arithmetic : public ::testing::Test {
protected:
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // The values are locals of the test body and are gone by now, so a remaining byte means a
        // buffer was not released. The count has to be read before the manager is freed.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }
};

// A value of the type holding the integer, written through the type's own
// accessor.
void SetInt(TDIZVariant& v, TDIZBaseFieldType type, int64_t x)
{
    // Sets the type first, because a write stores in the type the value already has. The casts
    // below cut x to the width, so callers pass numbers that fit.
    v.Clear(type);
    switch (type) {
    case bftSignedInt8:
        v.SetAsShortint(static_cast<int8_t>(x));
        break;
    case bftSignedInt16:
        v.SetAsSmallint(static_cast<int16_t>(x));
        break;
    case bftSignedInt32:
        v.SetAsInteger(static_cast<int32_t>(x));
        break;
    case bftSignedInt64:
        v.SetAsInt64(x);
        break;
    case bftUnsignedInt8:
        v.SetAsByte(static_cast<uint8_t>(x));
        break;
    case bftUnsignedInt16:
        v.SetAsWord(static_cast<uint16_t>(x));
        break;
    // Takes bftUnsignedInt32, the one integer type without its own case.
    default:
        v.SetAsCardinal(static_cast<uint32_t>(x));
        break;
    }
}

TEST_F(Arithmetic, IntegersWrapInTheCommonWidth)
{
    // Expectations from Python's ctypes (c_int8(200).value and so on).
    enum Op { Add, Sub, Mul, Div };
    // Both operands share one type, so no conversion hides the wrap. Two rows worked out: 200 +
    // 100 = 300 and 300 - 256 = 44 in 8 bits; 300 * 300 = 90000 and 90000 - 65536 = 24464 in 16
    // bits.
    struct Case {
        TDIZBaseFieldType type;
        int64_t a, b;
        Op op;
        int64_t result;
    } cases[] = {
        {bftSignedInt8, 100, 100, Add, -56},
        {bftSignedInt32, 2147483647, 1, Add, -2147483648LL},
        {bftUnsignedInt8, 200, 100, Add, 44},
        {bftSignedInt16, 300, 300, Mul, 24464},
        {bftUnsignedInt32, 0, 1, Sub, 4294967295LL},
        {bftSignedInt64, INT64_MAX, 1, Add, INT64_MIN},
        {bftSignedInt32, 7, 2, Div, 3},
        {bftSignedInt32, -7, 2, Div, -3},
        {bftUnsignedInt32, 4294967295LL, 2, Div, 2147483647},
        {bftSignedInt8, -128, -1, Div, -128},  // computed wide, cut to 8 bits
    };
    for (const Case& c : cases) {
        TDIZVariant a, b;
        SetInt(a, c.type, c.a);
        SetInt(b, c.type, c.b);
        switch (c.op) {
        case Add:
            a.Add(b);
            break;
        case Sub:
            a.Sub(b);
            break;
        case Mul:
            a.Mul(b);
            break;
        case Div:
            a.Division(b);
            break;
        }
        EXPECT_EQ(a.DataType(), c.type);
        // Read as 64 bits, the stored value shows its signedness: a 32-bit 0 - 1 must come back as
        // 4294967295, not as -1.
        EXPECT_EQ(a.AsInt64(), c.result) << c.a << " op " << c.b;
        EXPECT_EQ(b.AsInt64(), c.b);  // the right operand never changes
    }
}

// Every row of the table (wrapped results from Python's ctypes): both
// operands through their own accessors, the operator, the result's type
// and value or the error code.
TEST_F(Arithmetic, IntegerResultsMatchTheReferenceTable)
{
    // The type names as the table spells them; an unknown name makes at() throw and the test fail.
    const std::map<std::string, TDIZBaseFieldType> types = {
        {"SignedInt8", bftSignedInt8},       {"SignedInt16", bftSignedInt16},   {"SignedInt32", bftSignedInt32},
        {"SignedInt64", bftSignedInt64},     {"UnsignedInt8", bftUnsignedInt8}, {"UnsignedInt16", bftUnsignedInt16},
        {"UnsignedInt32", bftUnsignedInt32},
    };
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/integer_arithmetic.tsv");
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // Blank lines and comment lines starting with # are no rows and are not counted.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream cells(line);
        std::string leftType, left, op, rightType, right, resultType, result;
        // Seven tab-separated cells: left type and value, operator, right type and value, result
        // type, result.
        std::getline(cells, leftType, '\t');
        std::getline(cells, left, '\t');
        std::getline(cells, op, '\t');
        std::getline(cells, rightType, '\t');
        std::getline(cells, right, '\t');
        std::getline(cells, resultType, '\t');
        std::getline(cells, result, '\t');
        // Adds the row's text to the failures below, which would otherwise not tell which of the
        // many rows broke.
        SCOPED_TRACE(line);
        ++rows;
        TDIZVariant a, b;
        SetInt(a, types.at(leftType), std::stoll(left));
        SetInt(b, types.at(rightType), std::stoll(right));
        // Kept as a callable so that the error branch can hand it to Raised and the value branch
        // can run it directly.
        auto run = [&] {
            switch (op[0]) {
            case '+':
                a.Add(b);
                break;
            case '-':
                a.Sub(b);
                break;
            case '*':
                a.Mul(b);
                break;
            default:
                a.Division(b);
                break;
            }
        };
        // A result cell such as E30128 stands for the engine error of that number. The type cell
        // is not looked at for these rows.
        if (result[0] == 'E') {
            EXPECT_EQ(Raised(run).NativeError, std::stoi(result.substr(1)));
            continue;
        }
        int64_t rightBefore = b.AsInt64();
        // An unexpected exception is recorded against its row and the loop goes on, so one bad row
        // does not hide the rest.
        try {
            run();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(a.DataType(), types.at(resultType));
        EXPECT_EQ(a.AsInt64(), std::stoll(result));
        EXPECT_EQ(b.DataType(), types.at(rightType));  // the right operand is not changed
        EXPECT_EQ(b.AsInt64(), rightBefore);
    }
    // Guards against a file that is absent or cut short: without it the loop would end at once and
    // the test would pass with nothing compared.
    EXPECT_GT(rows, 5000);
}

TEST_F(Arithmetic, TheCommonTypeComesFromTheOperationForm)
{
    TDIZVariant seven, half;
    seven.SetAsInteger(7);
    half.SetAsDouble(0.5);
    // The left integer changes its type to that of the right operand. The next block has the types
    // swapped, where the left stays double and the right is converted on reading.
    seven.Add(half);
    EXPECT_EQ(seven.DataType(), bftDouble);
    EXPECT_EQ(seven.AsDouble(), 7.5);

    TDIZVariant x, one;
    x.SetAsDouble(7.5);
    one.SetAsInteger(1);
    x.Add(one);
    EXPECT_EQ(x.DataType(), bftDouble);
    EXPECT_EQ(x.AsDouble(), 8.5);

    TDIZVariant small, word;
    small.SetAsShortint(-1);
    word.SetAsWord(1);
    // The -1 becomes 65535 in the common type, and 65535 + 1 wraps to 0.
    small.Add(word);  // meets as bftUnsignedInt16
    EXPECT_EQ(small.DataType(), bftUnsignedInt16);
    EXPECT_EQ(small.AsWord(), 0);

    TDIZVariant text, number;
    text.SetAsAnsiString("Nr. ");
    number.SetAsInteger(12);
    // The common type is text, so the number is added as its digits.
    text.Add(number);
    EXPECT_EQ(text.AsAnsiString(), "Nr. 12");
    TDIZVariant wide, more;
    wide.SetAsWideString(u"\u00C4");
    more.SetAsAnsiString("b");
    // Mixed text widths meet as wide text; the left letter lies outside ASCII, so a byte-wise join
    // would show.
    wide.Add(more);
    EXPECT_EQ(wide.AsWideString(), u"\u00C4b");

    TDIZVariant flag, blob;
    flag.SetAsBoolean(true);
    blob.SetData("x", 1, bftBlob, true);
    // The code is 30052, not the 30124 of a type that has no addition, and the logical value must
    // survive the failure.
    EXPECT_EQ(Raised([&] { flag.Add(blob); }).NativeError, 30052);
    EXPECT_TRUE(flag.AsBoolean());
}

TEST_F(Arithmetic, NullOperands)
{
    // The second value is a fresh one: null and of unknown type, so the null rules must work
    // without a type to convert from.
    TDIZVariant text, null;
    text.SetAsAnsiString("text");
    text.Add(null);
    EXPECT_EQ(text.AsAnsiString(), "text");

    TDIZVariant nullText(bftVarchar), five;
    five.SetAsInteger(5);
    // A null text gives way to the other operand, type included, so the result is an integer and
    // not the text "5".
    nullText.Add(five);
    EXPECT_EQ(nullText.DataType(), bftSignedInt32);
    EXPECT_EQ(nullText.AsInteger(), 5);

    TDIZVariant number;
    number.SetAsInteger(3);
    number.Add(null);
    EXPECT_TRUE(number.IsNull());

    TDIZVariant nullNumber(bftSignedInt32);
    // Only text gives way like this; a null number stays null whatever is added.
    nullNumber.Add(five);
    EXPECT_TRUE(nullNumber.IsNull());

    TDIZVariant text2;
    text2.SetAsAnsiString("t");
    // Text keeps its value only when a null is added. The null is handled before the operator is
    // checked, so this gives null and not error 30125.
    text2.Sub(null);
    EXPECT_TRUE(text2.IsNull());
    TDIZVariant d;
    d.SetAsInteger(1);
    // A null divisor is not a zero divisor: the result is null and nothing is raised.
    d.Division(null);
    EXPECT_TRUE(d.IsNull());
    TDIZVariant inv(bftSignedInt32);
    inv.InvertValue();
    EXPECT_TRUE(inv.IsNull());
}

TEST_F(Arithmetic, DateTimesKeepTheirTimeWithinTheDay)
{
    TDIZVariant a, b;
    a.SetAsDIZDateTime({100, 80000000});
    b.SetAsDIZDateTime({200, 10000000});
    // The times add up to 90000000, one day of 86400000 and 3600000 over, so the date is 100 + 200
    // + 1.
    a.Add(b);
    EXPECT_EQ(a.AsDIZDateTime(), (TDIZDateTime {301, 3600000}));

    TDIZVariant c, d;
    c.SetAsDIZDateTime({300, 1000});
    d.SetAsDIZDateTime({100, 5000});
    // The time is -4000, so a day is borrowed: 86400000 - 4000 = 86396000 and the date is 200 - 1.
    c.Sub(d);
    EXPECT_EQ(c.AsDIZDateTime(), (TDIZDateTime {199, 86396000}));

    TDIZVariant t1, t2;  // times alone are not normalised
    t1.SetAsDIZTime(80000000);
    t2.SetAsDIZTime(10000000);
    t1.Add(t2);
    EXPECT_EQ(t1.AsDIZTime(), 90000000);

    TDIZVariant day1, day2;
    day1.SetAsDIZDate(734318);
    day2.SetAsDIZDate(734300);
    // The difference of two dates is a day count, but it is still held as a date.
    day1.Sub(day2);
    EXPECT_EQ(day1.AsDIZDate(), 18);

    TDIZVariant e, f;
    e.SetAsDIZDateTime({10, 1000});
    f.SetAsDIZDateTime({2, 0});
    EXPECT_EQ(Raised([&] { e.Division(f); }).NativeError, 30128);  // a time of 0 divides by zero
}

TEST_F(Arithmetic, DivisionFailuresAndOperationsATypeHasNot)
{
    TDIZVariant seven, zero;
    seven.SetAsInteger(7);
    zero.SetAsInteger(0);
    EDIZException byZero = Raised([&] { seven.Division(zero); });
    EXPECT_EQ(byZero.NativeError, 30128);
    // The text joins the wrapper's words, the runtime's own message and the native error suffix.
    EXPECT_EQ(byZero.Message(), "Division error: Division by zero - Native error: 30128");
    // The failure comes before the write, so the dividend is still there.
    EXPECT_EQ(seven.AsInteger(), 7);

    TDIZVariant f, fz;
    f.SetAsDouble(7.0);
    fz.SetAsDouble(0.0);
    EXPECT_EQ(Raised([&] { f.Division(fz); }).Message(),
              "Division error: Floating point division by zero - Native error: 30128");
    TDIZVariant z;
    z.SetAsDouble(0.0);
    // Zero by zero has its own message, unlike 7.0 / 0.0 above.
    EXPECT_EQ(Raised([&] { z.Division(fz); }).Message(),
              "Division error: Invalid floating point operation - Native error: 30128");

    TDIZVariant smallest, minusOne;
    smallest.SetAsInteger(INT32_MIN);
    minusOne.SetAsInteger(-1);
    // The quotient would be 2147483648, one more than a 32-bit integer holds.
    EXPECT_EQ(Raised([&] { smallest.Division(minusOne); }).Message(),
              "Division error: Integer overflow - Native error: 30128");
    TDIZVariant smallest64, minusOne64;
    smallest64.SetAsInt64(INT64_MIN);
    minusOne64.SetAsInt64(-1);
    EXPECT_EQ(Raised([&] { smallest64.Division(minusOne64); }).NativeError, 30128);

    TDIZVariant text, one;
    text.SetAsAnsiString("abc");
    one.SetAsAnsiString("1");
    // Both operands are text, so "1" is not read as a number and the subtraction is refused.
    EXPECT_EQ(Raised([&] { text.Sub(one); }).Message(),
              "Not numeric argument in numeric operator '-' - Native error: 30125");
    EXPECT_EQ(Raised([&] { text.Mul(one); }).NativeError, 30126);
    EXPECT_EQ(Raised([&] { text.Division(one); }).NativeError, 30127);  // an engine error passes unchanged

    TDIZVariant f1, t1;  // logical values: every operation is OR
    f1.SetAsBoolean(false);
    t1.SetAsBoolean(true);
    // A logical AND would give false here, so true shows that the product is an OR.
    f1.Mul(t1);
    EXPECT_TRUE(f1.AsBoolean());
    TDIZVariant t2;
    t2.SetAsBoolean(true);
    t2.Sub(t1);
    EXPECT_TRUE(t2.AsBoolean());
}

TEST_F(Arithmetic, FloatOverflowRaisesInsteadOfStoringInfinity)
{
    struct Case {
        TDIZBaseFieldType type;
        double left, right;
        char op;
    } cases[] = {
        {bftDouble, 1e308, 1e308, '+'}, {bftDouble, -1e308, 1e308, '-'}, {bftDouble, 1e200, 1e200, '*'},
        {bftSingle, 3e38, 3e38, '+'},   {bftCurrency, 1e308, 10, '*'},
    };
    for (const Case& c : cases) {
        // The type is fixed before the write, so SetAsDouble stores a single or a currency instead
        // of making the value a double. That matters for 3e38 + 3e38, which overflows a single but
        // not a double.
        TDIZVariant a(c.type), b(c.type);
        a.SetAsDouble(c.left);
        b.SetAsDouble(c.right);
        // The runtime's exception is expected as it is, since sums, differences and products are
        // not wrapped into an engine error.
        if (c.op == '+')
            EXPECT_THROW(a.Add(b), rtl::EOverflow) << c.left;
        else if (c.op == '-')
            EXPECT_THROW(a.Sub(b), rtl::EOverflow) << c.left;
        else
            EXPECT_THROW(a.Mul(b), rtl::EOverflow) << c.left;
        EXPECT_TRUE(std::isfinite(a.AsDouble()));  // the left value is not overwritten
    }
    TDIZVariant big(bftDouble), ten(bftDouble);
    big.SetAsDouble(1e308);
    ten.SetAsDouble(0.1);
    // 1e308 / 0.1 is 1e309, above the largest double of about 1.8e308. Being a division, it comes
    // back as an engine error.
    EXPECT_EQ(Raised([&] { big.Division(ten); }).Message(),
              "Division error: Floating point overflow - Native error: 30128");
}

// A double that shows bytes it does not own (a record's field) takes the
// result into bytes of its own: the record is not written; a sum of owned
// doubles goes on in place, a null term makes it null.
TEST_F(Arithmetic, ADoubleLinkedToARecordsBytesLeavesThemAsTheyAre)
{
    const double stored = 2.25;
    uint8_t record[sizeof stored];
    std::memcpy(record, &stored, sizeof stored);
    TDIZVariant linked, term(bftDouble), sum(bftDouble), none(bftDouble);
    linked.SetData(record, int32_t(sizeof record), bftDouble, true);
    term.SetAsDouble(0.5);
    linked.Add(term);
    EXPECT_EQ(linked.AsDouble(), 2.75);
    EXPECT_FALSE(linked.IsDataLinked());
    EXPECT_EQ(std::memcmp(record, &stored, sizeof stored), 0);
    sum.SetAsDouble(1.0);
    // 1.0 and 0.5 are exact in binary, so the total of 1.0 + 4 * 0.5 can be compared for equality.
    for (int i = 0; i < 4; ++i)
        sum.Add(term);
    EXPECT_EQ(sum.AsDouble(), 3.0);
    // 3.0 - 2.75, again exact.
    sum.Sub(linked);
    EXPECT_EQ(sum.AsDouble(), 0.25);
    sum.Add(none);
    EXPECT_TRUE(sum.IsNull());

    // Integers the same way.
    for (const TDIZBaseFieldType type : {bftSignedInt32, bftSignedInt64}) {
        uint8_t bytes[8] = {};
        const int32_t width = type == bftSignedInt32 ? 4 : 8;
        // The low byte comes first in the data layout, so 40 in the first byte reads as 40 in both
        // widths.
        bytes[0] = 40;
        TDIZVariant field, one;
        field.SetData(bytes, width, type, true);
        SetInt(one, type, 2);
        field.Mul(one);
        EXPECT_EQ(field.AsInt64(), 80);
        EXPECT_FALSE(field.IsDataLinked());
        EXPECT_EQ(bytes[0], 40);
        // Works on the product just stored, 80 - 2, so the second operation must see the first
        // one's result.
        field.Sub(one);
        EXPECT_EQ(field.AsInt64(), 78);
        EXPECT_EQ(field.DataType(), type);
    }
}

TEST_F(Arithmetic, InvertValue)
{
    struct Case {
        TDIZBaseFieldType type;
        int64_t value, result;
    } cases[] = {
        {bftUnsignedInt8, 5, 251},   {bftUnsignedInt16, 5, 65531},     {bftUnsignedInt32, 5, 4294967291LL},
        {bftSignedInt8, -128, -128}, {bftSignedInt16, -32768, -32768}, {bftSignedInt32, 7, -7},
        {bftSignedInt64, -9, 9},
    };
    // Unsigned results are 2 to the power of the width less 5, such as 65536 - 5 = 65531. The
    // smallest 8- and 16-bit values have no positive counterpart and come back unchanged.
    for (const Case& c : cases) {
        TDIZVariant v;
        SetInt(v, c.type, c.value);
        v.InvertValue();
        EXPECT_EQ(v.AsInt64(), c.result) << c.value;
        EXPECT_EQ(v.DataType(), c.type);
    }
    TDIZVariant flag;
    flag.SetAsBoolean(true);
    // For a logical value inversion means NOT.
    flag.InvertValue();
    EXPECT_FALSE(flag.AsBoolean());
    TDIZVariant d;
    d.SetAsDouble(2.5);
    d.InvertValue();
    EXPECT_EQ(d.AsDouble(), -2.5);
    TDIZVariant day;
    day.SetAsDIZDate(10);
    day.InvertValue();
    EXPECT_EQ(day.AsDIZDate(), -10);

    TDIZVariant time;
    time.SetAsDIZTime(5);
    // A time is refused although a date, also a plain 32-bit count, is negated above. The message
    // carries the type's SQL name.
    EXPECT_EQ(Raised([&] { time.InvertValue(); }).Message(),
              "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
    TDIZVariant text;
    text.SetAsAnsiString("a");
    EXPECT_EQ(Raised([&] { text.InvertValue(); }).NativeError, 30123);
    TDIZVariant smallest;
    smallest.SetAsInteger(INT32_MIN);
    // At 32 and 64 bits the smallest value raises instead of wrapping, and the exception is the
    // runtime's own, not error 30128.
    EXPECT_THROW(smallest.InvertValue(), rtl::EIntOverflow);
    TDIZVariant smallest64;
    smallest64.SetAsInt64(INT64_MIN);
    EXPECT_THROW(smallest64.InvertValue(), rtl::EIntOverflow);
}

}  // namespace
