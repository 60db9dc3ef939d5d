/*
 * Checks how CompareValues, CompareValuesSign and TDIZVariant::Compare order pairs of typed
 * values: nulls, narrow and wide texts, mixed integers, floats, dates, logicals and clobs, and
 * which errors they raise. The fixture gives each test a fresh memory manager and wide string
 * routines, and fails the test if memory is still held at its end. Its two helpers fill a
 * TDIZCompareValuesArgs from plain arguments, so most expectations are one call and one result.
 * Many pairs are run in both directions, because an order that holds one way round can still fail
 * when the operands are swapped.
 */
#include "engine/base/value_compare.h"

#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"
#include "engine/base/typed_value.h"
#include "engine/base/value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace engine;
using enum TDIZBaseFieldType;
using enum TDIZCompareResult;

// Hands back a copy of the exception, so a test can look at its message and native code after the
// catch block. When f returns normally the test is marked as failed and a dummy with code 0 comes
// back, which lets the caller's own expectation run. Exceptions of other types pass through to the
// test framework.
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

class Comparison : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateEngineMemoryManager();
        InitWideStringRoutines();
    }
    void TearDown() override
    {
        // Runs in reverse order of SetUp. The count is read once the string routines are done and
        // while the manager still exists. Variants declared in a test body are gone by now, so
        // their memory must not show up here.
        DoneWideStringRoutines();
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }

    // The operands are parameters taken by value, so their addresses stay valid for the whole
    // call. CompareValues sees bare pointers and goes by the type tags, so A and B must have the
    // width of ta and tb. That is why callers spell out template arguments: a plain -1 would be
    // deduced as int.
    template <typename A, typename B> TDIZCompareResult Cmp(A a, TDIZBaseFieldType ta, B b, TDIZBaseFieldType tb)
    {
        TDIZCompareValuesArgs args;
        args.Value1 = &a;
        args.Value2 = &b;
        args.DataType1 = ta;
        args.DataType2 = tb;
        return CompareValues(args);
    }
    TDIZCompareResult Text(const char* a, const char* b, bool caseInsensitive, int32_t length = -1)
    {
        TDIZCompareValuesArgs args;
        args.Value1 = a;
        args.Value2 = b;
        args.DataType1 = bftVarchar;
        args.DataType2 = bftVarchar;
        args.CaseInsensitive = caseInsensitive;
        args.Length = length;
        return CompareValues(args);
    }
};

TEST_F(Comparison, NullsComeFirstAndEqualEachOther)
{
    // Both sides point at the same 5, so the result can come from nothing but the null flags.
    int32_t five = 5;
    struct Case {
        bool null1, null2;
        TDIZCompareResult result;
        int sign;
    } cases[] = {
        {true, false, cmprLeftNull, -1},
        {false, true, cmprRightNull, 1},
        {true, true, cmprBothNull, 0},
    };
    for (const Case& c : cases) {
        TDIZCompareValuesArgs args;
        args.Value1 = &five;
        args.Value2 = &five;
        args.DataType1 = bftSignedInt32;
        args.DataType2 = bftBlob;  // not looked at when a side is null
        args.IsNull1 = c.null1;
        args.IsNull2 = c.null2;
        EXPECT_EQ(CompareValues(args), c.result);
        EXPECT_EQ(CompareValuesSign(args), c.sign);
    }

    TDIZVariant null, value;
    value.SetAsInteger(5);
    // With the first flag true a null side is reported as such; with false it is folded into the
    // plain order, below every value tested and equal to another null.
    EXPECT_EQ(null.Compare(value, true, false, false), cmprLeftNull);
    EXPECT_EQ(null.Compare(value, false, false, false), cmprLower);
    EXPECT_EQ(value.Compare(null, false, false, false), cmprGreater);
    EXPECT_EQ(null.Compare(null, false, false, false), cmprEqual);
    EXPECT_EQ(null.Compare(null, true, false, false), cmprBothNull);
}

TEST_F(Comparison, TextsCollateWithCaseAndPartialKeys)
{
    EXPECT_EQ(Text("abc", "ABD", true), cmprLower);
    EXPECT_EQ(Text("abc", "ABC", true), cmprEqual);
    EXPECT_NE(Text("abc", "ABC", false), cmprEqual);
    // The first text starts with byte 0xC3, above 'b' (0x62), so a byte comparison would answer
    // greater.
    EXPECT_EQ(Text("\xC3\xA4pfel", "birne", false), cmprLower);  // collation, not bytes
    // Over 3 characters "abcdef" counts as "abc" and equals the key; the next line leaves the
    // length at -1 and the full text is greater.
    EXPECT_EQ(Text("abcdef", "abc", false, 3), cmprEqual);
    EXPECT_EQ(Text("abcdef", "abc", false), cmprGreater);
    EXPECT_EQ(Text("ab", "abc", false, 3), cmprLower);  // a shorter text takes part in full
    // A partial length never cuts a character in half.
    EXPECT_EQ(Text("\xC3\xA4x", "\xC3\xA4y", false, 2), cmprEqual);

    TDIZVariant left, key;
    left.SetAsAnsiString("abcdef");
    key.SetAsAnsiString("abc");
    // The last flag limits the comparison to the length of the key, the third ignores letter case.
    // So "Straße" matches "STRA" with both set, and sorts before it when case counts.
    EXPECT_EQ(left.Compare(key, true, false, true), cmprEqual);
    EXPECT_EQ(left.Compare(key, true, false, false), cmprGreater);
    TDIZVariant wideLeft, wideKey;
    wideLeft.SetAsWideString(u"Stra\u00DFe");
    wideKey.SetAsWideString(u"STRA");
    EXPECT_EQ(wideLeft.Compare(wideKey, true, true, true), cmprEqual);
    EXPECT_EQ(wideLeft.Compare(wideKey, true, false, true), cmprLower);
}

TEST_F(Comparison, OnlyTextsThatDifferInLetterCaseAloneAreEqual)
{
    // The collation ignores controls, a soft hyphen and the form of a
    // composed character; two such texts are still different keys.
    struct Case {
        // The soft hyphen row splits its literal because the 'c' would otherwise be read as one
        // more hex digit of the escape.
        const char* a;
        const char* b;
    } distinct[] = {
        {"abc\x01", "abc"},
        {"ab\xC2\xAD"
         "c",
         "abc"},
        {"\x01", "\x02"},
        {"e\xCC\x81", "\xC3\xA9"},
    };
    for (const Case& c : distinct) {
        for (bool ci : {false, true}) {
            SCOPED_TRACE(std::string(c.a) + (ci ? " case-insensitive" : ""));
            TDIZCompareResult ab = Text(c.a, c.b, ci);
            TDIZCompareResult ba = Text(c.b, c.a, ci);
            EXPECT_NE(ab, cmprEqual);
            EXPECT_EQ(ab == cmprLower, ba == cmprGreater);  // an order, not a coin toss
        }
    }
    EXPECT_EQ(Text("M\xC3\x9CLLER", "m\xC3\xBCller", true), cmprEqual);
    // Letter case is ignored, yet the trailing control character still makes the first text the
    // greater one.
    EXPECT_EQ(Text("abc\x01", "ABC", true), cmprGreater);

    // The same for wide texts.
    TDIZVariant soft, plain, upper;
    soft.SetAsWideString(u"ab\u00ADc");
    plain.SetAsWideString(u"abc");
    upper.SetAsWideString(u"ABC");
    EXPECT_NE(soft.Compare(plain, true, false, false), cmprEqual);
    EXPECT_NE(soft.Compare(upper, true, true, false), cmprEqual);
    EXPECT_EQ(plain.Compare(upper, true, true, false), cmprEqual);
}

TEST_F(Comparison, APartialLengthNeverCutsASurrogatePair)
{
    // "a" + U+1F600 and "a" + U+1F601 share their first two UTF-16 units'
    // first half only: over 2 units both are "a".
    TDIZVariant smile, grin, key;
    smile.SetAsWideString(u"a\U0001F600");
    grin.SetAsWideString(u"a\U0001F601");
    key.SetAsWideString(u"a\U0001F600");
    TDIZCompareValuesArgs args;
    args.Value1 = smile.pData();
    args.Value2 = grin.pData();
    args.DataType1 = args.DataType2 = bftWideVarchar;
    // Length counts UTF-16 units here. Each text has three, 'a' and a surrogate pair, so a length
    // of 2 ends inside the pair and 3 takes it in whole.
    args.Length = 2;
    EXPECT_EQ(CompareValues(args), cmprEqual);
    args.Length = 3;
    EXPECT_NE(CompareValues(args), cmprEqual);
    EXPECT_EQ(smile.Compare(key, true, false, true), cmprEqual);
    // Over 2 units "a" + U+1F600 is "a", which sorts before "ab"; half a
    // pair would be a replacement character after every letter.
    TDIZVariant ab;
    ab.SetAsWideString(u"ab");
    args.Value2 = ab.pData();
    args.Length = 2;
    EXPECT_EQ(CompareValues(args), cmprLower);
}

TEST_F(Comparison, ShortenedKeysOfDistinctLongTextsStayApart)
{
    // An index keeps the first 20 bytes of a long text and two zero bytes;
    // it tells a value that reaches the cut by setting the first zero byte
    // to 1 and comparing again over 21 characters.  Were U+0001 ignored, two
    // texts that share their first 20 characters would be one key.
    std::string prefix = "Bauunternehmung Mayr";  // 20 bytes
    // Passed on through c_str(), a key ends at its first zero byte: key1 is read as 21 characters
    // and key2 as 20. The extra U+0001 is then the whole difference.
    std::string key1 = prefix + '\x01' + '\0';
    std::string key2 = prefix + '\0' + '\0';
    for (bool ci : {false, true}) {
        EXPECT_EQ(Text(key1.c_str(), key2.c_str(), ci, 21), cmprGreater);
        EXPECT_EQ(Text(key2.c_str(), key1.c_str(), ci, 21), cmprLower);
    }
    // A value shorter than the cut is decided by the short key alone.
    std::string shortKey = std::string("Mayr") + '\x00' + '\x01';
    EXPECT_EQ(Text(shortKey.c_str(), "Mayr", false, 21), cmprEqual);
}

TEST_F(Comparison, MixedIntegersCompareByValueInEitherOrder)
{
    EXPECT_EQ((Cmp<int8_t, uint16_t>(-1, bftSignedInt8, 1, bftUnsignedInt16)), cmprLower);
    EXPECT_EQ((Cmp<uint16_t, int8_t>(1, bftUnsignedInt16, -1, bftSignedInt8)), cmprGreater);
    // Read as a signed 32-bit number, 3000000000 would be -1294967296 and sort below -5.
    EXPECT_EQ((Cmp<int16_t, uint32_t>(-5, bftSignedInt16, 3000000000u, bftUnsignedInt32)), cmprLower);
    // Cut to 32 signed bits, 4294967295 would be -1 and equal the other side.
    EXPECT_EQ((Cmp<uint32_t, int64_t>(4294967295u, bftUnsignedInt32, -1, bftSignedInt64)), cmprGreater);
    EXPECT_EQ((Cmp<int8_t, int64_t>(7, bftSignedInt8, 7, bftSignedInt64)), cmprEqual);
    EXPECT_EQ((Cmp<uint32_t, uint32_t>(4000000000u, bftUnsignedInt32, 1, bftUnsignedInt32)), cmprGreater);
    EXPECT_EQ((Cmp<int32_t, double>(3, bftSignedInt32, 2.5, bftDouble)), cmprGreater);
    EXPECT_EQ((Cmp<double, int32_t>(2.5, bftDouble, 3, bftSignedInt32)), cmprLower);
}

TEST_F(Comparison, NumbersDatesAndLogicalValues)
{
    double nan = std::nan("");
    // Neither less nor greater holds for a NaN, and the expected result is equal, not an error.
    EXPECT_EQ((Cmp<double, double>(nan, bftDouble, 1.0, bftDouble)), cmprEqual);
    EXPECT_EQ((Cmp<double, double>(-0.5, bftCurrency, 0.25, bftCurrency)), cmprLower);
    EXPECT_EQ((Cmp<float, float>(2.0f, bftSingle, 1.0f, bftSingle)), cmprGreater);
    // Any nonzero word counts as true, so 1 equals 0xFFFF.
    EXPECT_EQ((Cmp<uint16_t, uint16_t>(1, bftLogical, 0xFFFF, bftLogical)), cmprEqual);
    EXPECT_EQ((Cmp<uint16_t, uint16_t>(0, bftLogical, 0xFFFF, bftLogical)), cmprLower);
    EXPECT_EQ(Cmp(TDIZDateTime {5, 100}, bftDateTime, TDIZDateTime {5, 99}, bftDateTime), cmprGreater);
    // The day decides first; the later time of day 4 does not outweigh day 5.
    EXPECT_EQ(Cmp(TDIZDateTime {4, 100}, bftDateTime, TDIZDateTime {5, 0}, bftDateTime), cmprLower);
    EXPECT_EQ((Cmp<int32_t, int32_t>(-1, bftDate, 1, bftDate)), cmprLower);

    // A date meets a narrow text as a date.
    TDIZCompareValuesArgs args;
    // 734318 is the day number of 2011-06-30. args keeps the address of day, so changing the
    // variable below is enough to compare again.
    int32_t day = 734318;
    args.Value1 = &day;
    args.DataType1 = bftDate;
    args.Value2 = "2011-06-30";
    args.DataType2 = bftVarchar;
    EXPECT_EQ(CompareValues(args), cmprEqual);
    day = 734319;
    EXPECT_EQ(CompareValues(args), cmprGreater);
}

TEST_F(Comparison, ClobTextIsReadWithinItsSize)
{
    // The arrays have no terminator, so Size1 and Size2 are the one bound on reading.
    const char a[1] = {'b'};
    const char b[1] = {'a'};
    TDIZCompareValuesArgs args;
    args.Value1 = a;
    args.Value2 = b;
    args.DataType1 = bftClob;
    args.DataType2 = bftClob;
    args.Size1 = 1;
    args.Size2 = 1;
    EXPECT_EQ(CompareValues(args), cmprGreater);

    TDIZVariant memo, text;
    memo.SetData("memo", 4, bftClob, true);
    text.SetAsAnsiString("memo");
    EXPECT_EQ(memo.Compare(text, true, false, false), cmprEqual);
}

TEST_F(Comparison, ErrorsNameTheTypes)
{
    int32_t one = 1;
    EXPECT_EQ(Raised([&] { (void)Cmp<int32_t, int32_t>(1, bftBlob, 1, bftSignedInt32); }).Message(),
              "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER' - Native error: 30044");
    EXPECT_EQ(Raised([&] { (void)Cmp<int32_t, int32_t>(1, bftBlob, 1, bftBlob); }).NativeError,
              30047);  // equal types, no order
    EXPECT_EQ(Raised([&] { (void)Cmp<int32_t, int32_t>(1, bftBytes, 1, bftVarBytes); }).NativeError, 30044);
    TDIZCompareValuesArgs args;
    // Value2 is left unset and no null flag is raised, so the missing pointer itself is the error.
    // Once both pointers are given below, the type is what fails.
    args.Value1 = &one;
    args.DataType1 = bftSignedInt32;
    args.DataType2 = bftSignedInt32;
    EXPECT_EQ(Raised([&] { CompareValues(args); }).Message(), "Value is Null - Native error: 30140");
    args.DataType1 = args.DataType2 = bftVarBytes;
    args.Value2 = &one;
    EXPECT_EQ(Raised([&] { CompareValues(args); }).Message(), "Unknown DataType: 'VARBYTES' - Native error: 30047");
    EXPECT_EQ(Raised([&] { (void)Cmp<uint16_t, int32_t>(1, bftLogical, 1, bftDate); }).NativeError, 30044);
}

}  // namespace
