/*
 * Exercises the runtime's Variant through its public interface: construction, conversion, arrays,
 * comparison and text. Most tests walk a table of values with their expected results and put
 * special cases in single assertions after it. The conversions that read or write text depend on
 * process-wide format settings, which a global environment switches to German before the first
 * test runs. Error paths are checked either by exception class or by exact message text, the
 * latter through a small helper that turns a raised error into a string.
 */
#include "platform/rtl/variant.h"

#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace rtl;

namespace {

// Runs f and hands back the message of the EVariantError it raises. EVariantOverflowError derives
// from that class, so overflow messages arrive here too, while other exceptions pass through and
// fail the test. The fallback text matches no expected message, so a conversion that wrongly
// succeeds shows up as a mismatch.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EVariantError& e) {
        return e.Message();
    }
    return "(no error)";
}

}  // namespace

class VariantEnv : public ::testing::Environment {
public:
    // Runs once before the first test. Cases such as "2,5" need the decimal comma; they would not
    // parse as intended under settings with a decimal point.
    void SetUp() override { DefaultFormatSettings() = GermanFormatSettings(); }
};
// Registration happens during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes
// ownership of the environment, so it must not be deleted here; the variable exists only to give
// the call a place at namespace scope.
const auto* const kVariantEnv = ::testing::AddGlobalTestEnvironment(new VariantEnv);

TEST(Variant, TypeCodesOfConstructedValues)
{
    struct Case {
        Variant v;
        TVarType type;
    };
    // The casts pick the constructor overload: a bare 1 is an int and gives varInteger, so each
    // narrower or unsigned type needs its own cast. Array codes combine the varArray flag with the
    // element type, hence the cast back from int after the bitwise or.
    const Case cases[] = {
        {Variant(), varEmpty},
        {Null(), varNull},
        {Variant(short(1)), varSmallint},
        {Variant(1), varInteger},
        {Variant(1.5f), varSingle},
        {Variant(1.5), varDouble},
        {Variant(Currency::FromRaw(15000)), varCurrency},
        {VarFromDateTime(45000.5), varDate},
        {Variant(u"x"), varOleStr},
        {Variant(true), varBoolean},
        {Variant(static_cast<signed char>(-1)), varShortInt},
        {Variant(static_cast<unsigned char>(1)), varByte},
        {Variant(static_cast<unsigned short>(1)), varWord},
        {Variant(1u), varLongWord},
        {Variant(int64_t(1)), varInt64},
        {Variant(uint64_t(1)), varUInt64},
        {Variant("x"), varString},
        {Variant(std::string("x")), varString},
        {VarArrayOf({1, 2}), static_cast<TVarType>(varArray | varVariant)},
        {Variant::FromBytes("ab"), static_cast<TVarType>(varArray | varByte)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarType(c.v), c.type) << VarTypeAsText(c.type);
    // Pinned as plain numbers because stored streams contain them; comparing with the constants
    // alone would not notice a renumbering.
    EXPECT_EQ(varString, 256);
    EXPECT_EQ(varArray, 0x2000);
}

TEST(Variant, EmptyAndNullAreDistinct)
{
    Variant e, n = Null();
    EXPECT_TRUE(VarIsEmpty(e));
    EXPECT_FALSE(VarIsNull(e));
    EXPECT_TRUE(VarIsNull(n));
    EXPECT_FALSE(VarIsEmpty(n));
    EXPECT_TRUE(VarIsEmptyOrNull(e) && VarIsEmptyOrNull(n));
    EXPECT_NE(e, n);
    EXPECT_EQ(e, Variant());
    EXPECT_EQ(n, Null());

    // Empty converts silently to the zero of every type.
    EXPECT_EQ(e.ToInteger(), 0);
    EXPECT_EQ(e.ToDouble(), 0.0);
    EXPECT_FALSE(e.ToBoolean());
    EXPECT_EQ(e.ToString(), "");
    // The result carries the requested type, so an Empty turned into varInteger is a real 0 and no
    // longer Empty.
    EXPECT_EQ(VarAsType(e, varInteger).VType(), varInteger);

    // Null converts to nothing, except VarToStr.
    EXPECT_EQ(VarToStr(n), "");
    EXPECT_EQ(VarToStrDef(n, "-"), "-");
    // The free function maps Null to 0, whereas the member ToDateTime raises on the same value, as
    // the table below checks.
    EXPECT_EQ(VarToDateTime(n), 0.0);
    struct Case {
        std::function<void()> f;
        const char* target;
    };
    const Case cases[] = {
        {[&] { (void)n.ToInteger(); }, "Integer"}, {[&] { (void)n.ToInt64(); }, "Int64"},
        {[&] { (void)n.ToDouble(); }, "Double"},   {[&] { (void)n.ToCurrency(); }, "Currency"},
        {[&] { (void)n.ToDateTime(); }, "Date"},   {[&] { (void)n.ToBoolean(); }, "Boolean"},
        {[&] { (void)n.ToString(); }, "String"},   {[&] { (void)VarAsType(n, varSmallint); }, "Smallint"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.f), std::string("Could not convert variant of type (Null) into type (") + c.target + ")");
    // Asking for varNull is the one target that Null accepts.
    EXPECT_TRUE(VarIsNull(VarAsType(n, varNull)));
}

TEST(Variant, NumericConversionsFollowThePlatformRules)
{
    // Rounding to integers is half to even.
    struct Case {
        Variant v;
        int64_t expected;
    };
    // A tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4. Currency holds ten-thousandths,
    // so raw 25000 is 2.5 and gives 2, and raw -15000 is -1.5 and gives -2. True becomes -1, not
    // 1, and the text "True" follows the same rule. Text with a fraction is parsed first and then
    // rounded.
    const Case ints[] = {
        {Variant(2.5), 2},
        {Variant(3.5), 4},
        {Variant(-2.5), -2},
        {Variant(2.4999), 2},
        {Variant(true), -1},
        {Variant(false), 0},
        {Variant("42"), 42},
        {Variant(" 42"), 42},
        {Variant("2,5"), 2},
        {Variant("True"), -1},
        {Variant(Currency::FromRaw(25000)), 2},
        {Variant(Currency::FromRaw(35000)), 4},
        {Variant(Currency::FromRaw(-15000)), -2},
        {Variant(u"7"), 7},
        {VarFromDateTime(1.75), 2},
    };
    for (const auto& c : ints)
        EXPECT_EQ(c.v.ToInt64(), c.expected) << VarTypeAsText(c.v.VType());

    EXPECT_EQ(Variant(3).ToDouble(), 3.0);
    EXPECT_EQ(Variant(Currency::FromRaw(12345)).ToDouble(), 1.2345);
    // 1.23456 times 10000 is 12345.6, which rounds to raw 12346.
    EXPECT_EQ(Variant(1.23456).ToCurrency().Raw, 12346);
    EXPECT_EQ(Variant(0.00005).ToCurrency().Raw, 0);  // half to even
    EXPECT_EQ(Variant(7).ToCurrency().Raw, 70000);
    EXPECT_EQ(Variant(2.0).ToDateTime(), 2.0);
    EXPECT_TRUE(Variant("true").ToBoolean());
    EXPECT_FALSE(Variant("FALSE").ToBoolean());
    EXPECT_TRUE(Variant("5").ToBoolean());
    // Anything other than zero counts as true. Rounding to an integer first would turn 0.1 into 0
    // and so into false.
    EXPECT_TRUE(Variant(0.1).ToBoolean());
    // The largest 64-bit value fits neither int64_t nor exactly into a double, so it survives only
    // if the conversion stays unsigned throughout.
    EXPECT_EQ(Variant(uint64_t(18446744073709551615ull)).ToUInt64(), 18446744073709551615ull);

    // The raw accessors read the stored value without converting, which shows that VarAsType
    // itself did the work.
    EXPECT_EQ(VarAsType(Variant(300), varSmallint).RawInt(), 300);
    EXPECT_EQ(VarAsType(Variant(2.5), varInteger).RawInt(), 2);
    EXPECT_EQ(VarAsType(Variant("x"), varString).RawString(), "x");
}

TEST(Variant, ConversionErrorsNameBothTypes)
{
    EXPECT_EQ(ErrorOf([] { (void)Variant("abc").ToInteger(); }),
              "Could not convert variant of type (String) into type (Integer)");
    EXPECT_EQ(ErrorOf([] { (void)Variant("abc").ToDouble(); }),
              "Could not convert variant of type (String) into type (Double)");
    EXPECT_EQ(ErrorOf([] { (void)Variant("1,2,3").ToBoolean(); }),
              "Could not convert variant of type (String) into type (Boolean)");
    EXPECT_EQ(ErrorOf([] { (void)VarArrayOf({1}).ToInteger(); }),
              "Could not convert variant of type (Array Variant) into type (Integer)");
    EXPECT_EQ(ErrorOf([] { (void)VarToStr(Variant::FromBytes("a")); }),
              "Could not convert variant of type (Array Byte) into type (String)");

    // Out of range: overflow, never a wrapped value.
    struct Case {
        std::function<void()> f;
    };
    // Each value lies outside its target: 3e9 is above 2147483647, 9.3e18 is above the int64_t
    // maximum of about 9.22e18, and 1 << 63 exceeds that maximum by one. NaN counts as overflow as
    // well. The text "99999999999" is a valid number that does not fit, so it must raise the
    // overflow class and not the plain conversion error.
    const Case overflows[] = {
        {[] { (void)Variant(3e9).ToInteger(); }},
        {[] { (void)Variant(int64_t(1) << 40).ToInteger(); }},
        {[] { (void)Variant(9.3e18).ToInt64(); }},
        {[] { (void)Variant(std::numeric_limits<double>::quiet_NaN()).ToInt64(); }},
        {[] { (void)Variant(uint64_t(1) << 63).ToInt64(); }},
        {[] { (void)Variant(-1).ToUInt64(); }},
        {[] { (void)Variant(1e300).ToCurrency(); }},
        {[] { (void)Variant("99999999999").ToInteger(); }},
        {[] { (void)VarAsType(Variant(70000), varSmallint); }},
        {[] { (void)VarAsType(Variant(-1), varByte); }},
    };
    for (const auto& c : overflows)
        EXPECT_THROW(c.f(), EVariantOverflowError);
    EXPECT_EQ(ErrorOf([] { (void)Variant(3e9).ToInteger(); }),
              "Overflow while converting variant of type (Double) into type (Integer)");
}

TEST(Variant, WideStringsRoundTripUtf8)
{
    // The last character lies beyond U+FFFF: a surrogate pair in UTF-16 but a single four-byte
    // sequence in UTF-8. Converting each half separately would produce invalid UTF-8.
    Variant w(u"Größe \U0001F600");
    EXPECT_EQ(w.ToString(), "Größe \xF0\x9F\x98\x80");
    EXPECT_EQ(Variant("Größe").ToOleStr(), u"Größe");
    EXPECT_EQ(VarAsType(Variant("ä"), varOleStr).RawOleStr(), u"ä");
    EXPECT_EQ(Variant(u"ä"), Variant("ä"));
}

TEST(Variant, ArraysKeepBoundsAndCopyDeeply)
{
    Variant a = VarArrayOf({1, "zwei", Null()});
    EXPECT_TRUE(VarIsArray(a));
    EXPECT_EQ(VarArrayDimCount(a), 1);
    EXPECT_EQ(VarArrayLowBound(a, 1), 0);
    EXPECT_EQ(VarArrayHighBound(a, 1), 2);
    EXPECT_EQ(a[1].ToString(), "zwei");
    EXPECT_TRUE(VarIsNull(a[2]));
    EXPECT_THROW(a[3], EVariantError);
    EXPECT_THROW(VarArrayLowBound(a, 2), EVariantError);

    Variant b = a;
    // Writing through the copy must leave the source alone, so copying duplicates the element
    // storage and does not share it.
    b.PutElement(0, "neu");
    EXPECT_EQ(a[0].ToInteger(), 1);
    EXPECT_EQ(b[0].ToString(), "neu");

    // A typed array converts what is put into it.
    Variant t = VarArrayCreate(1, 3, varInteger);
    EXPECT_EQ(VarArrayLowBound(t, 1), 1);
    EXPECT_EQ(t[1].VType(), varInteger);
    // The text is converted to the element type on the way in, so it reads back as varInteger.
    // Text that is no number raises at the put, not at a later read.
    t.PutElement(2, "17");
    EXPECT_EQ(t[2].VType(), varInteger);
    EXPECT_EQ(t[2].ToInteger(), 17);
    EXPECT_THROW(t.PutElement(3, "x"), EVariantError);

    // Two dimensions.
    Variant m = VarArrayCreate({{0, 1}, {5, 7}}, varVariant);
    // Indices are absolute within each dimension's bounds, here 0..1 and 5..7, so {1, 6} is the
    // second row's middle element.
    VarArrayPut(m, 9, {1, 6});
    EXPECT_EQ(VarArrayGet(m, {1, 6}).ToInteger(), 9);
    EXPECT_TRUE(VarIsEmpty(VarArrayGet(m, {0, 6})));
    EXPECT_EQ(VarArrayHighBound(m, 2), 7);
    // The last dimension grows from 5..7 to 5..8, which lengthens each row from 3 to 4 elements.
    // Existing values must stay reachable under their old indices.
    VarArrayRedim(m, 8);
    EXPECT_EQ(VarArrayGet(m, {1, 6}).ToInteger(), 9);
    // The number of indices has to match the number of dimensions.
    EXPECT_THROW(VarArrayGet(m, {1}), EVariantError);

    Variant empty = VarArrayOf(std::vector<Variant> {});
    // With low bound 0, a high bound of -1 makes the count -1 - 0 + 1 = 0.
    EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
}

TEST(Variant, ByteArraysCarryBookmarksAndBlobs)
{
    // The explicit length is required: the data begins with a zero byte, and the constructor
    // without a length would stop there and give an empty string.
    const std::string raw("\x00\x01\xFFz", 4);
    Variant b = Variant::FromBytes(raw);
    EXPECT_TRUE(VarIsByteArray(b));
    EXPECT_EQ(VarArrayHighBound(b, 1), 3);
    EXPECT_EQ(VarArrayByteSize(b), 4u);
    EXPECT_EQ(VarToBytes(b), raw);
    EXPECT_EQ(b[2].VType(), varByte);
    // Bytes are unsigned, so 0xFF reads as 255 and not -1.
    EXPECT_EQ(b[2].ToInteger(), 255);
    VarArrayLock(b)[0] = 7;
    EXPECT_EQ(VarArrayData(b)[0], 7);
    // The argument is the new high bound, not a size: 0..5 makes 6 bytes.
    VarArrayRedim(b, 5);
    EXPECT_EQ(VarArrayByteSize(b), 6u);
    EXPECT_EQ(VarToBytes(Variant("ab")), "ab");
    // Elements are converted one by one, 65 and 66 becoming the bytes of "AB". A value such as 256
    // overflows instead of being cut to its low byte.
    EXPECT_EQ(VarToBytes(VarArrayOf({65, 66})), "AB");
    EXPECT_THROW(VarToBytes(VarArrayOf({256})), EVariantOverflowError);
    // VarArrayLock takes a non-const reference, so a named variable is needed; a temporary would
    // not bind.
    Variant notBytes = VarArrayOf({1});
    EXPECT_THROW(VarArrayLock(notBytes), EVariantError);

    EXPECT_EQ(Variant::FromBytes("ab"), Variant::FromBytes("ab"));
    // Byte arrays have an order: the first differing byte decides, and a longer array ranks above
    // its own prefix.
    EXPECT_EQ(VarCompareValue(Variant::FromBytes("ab"), Variant::FromBytes("ac")), vrLessThan);
    EXPECT_EQ(VarCompareValue(Variant::FromBytes("ab"), Variant::FromBytes("a")), vrGreaterThan);
}

TEST(Variant, ComparisonAsVariants)
{
    struct Case {
        Variant a, b;
        TVariantRelationship r;
    };
    // True equals -1 yet ranks above false, because two booleans compare false before true and not
    // as numbers. The mixed 64-bit rows guard against a plain cast: 1 << 63 read as signed would
    // fall below -1, and -1 read as unsigned would exceed it. Variant arrays that differ give
    // vrNotEqual, with no order between them.
    const Case cases[] = {
        {Variant(1), Variant(1.0), vrEqual},
        {Variant(short(2)), Variant(int64_t(3)), vrLessThan},
        {Variant(Currency::FromRaw(35000)), Variant(3.5), vrEqual},
        {Variant(Currency::FromRaw(35001)), Variant(Currency::FromRaw(35000)), vrGreaterThan},
        {Variant("10"), Variant(10), vrEqual},
        {Variant("10"), Variant(9), vrGreaterThan},
        {Variant("abc"), Variant("abd"), vrLessThan},
        {Variant("abc"), Variant("abc"), vrEqual},
        {Variant(true), Variant(false), vrGreaterThan},
        {Variant(true), Variant(-1), vrEqual},
        {Variant(uint64_t(1) << 63), Variant(int64_t(-1)), vrGreaterThan},
        {Variant(int64_t(-1)), Variant(uint64_t(0)), vrLessThan},
        {VarFromDateTime(2.0), Variant(2), vrEqual},
        {Null(), Null(), vrEqual},
        {Variant(), Variant(), vrEqual},
        {Null(), Variant(), vrNotEqual},
        {Null(), Variant(0), vrNotEqual},
        {Variant(""), Null(), vrNotEqual},
        {VarArrayOf({1, "a"}), VarArrayOf({1, "a"}), vrEqual},
        {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), vrNotEqual},
        {VarArrayOf({1}), Variant(1), vrNotEqual},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VarCompareValue(c.a, c.b), c.r) << VarTypeAsText(c.a.VType()) << " vs " << VarTypeAsText(c.b.VType());
        // Ties operator== to the comparison: it must be true for exactly the rows that give
        // vrEqual.
        EXPECT_EQ(c.a == c.b, c.r == vrEqual);
    }
    // Text that is no number cannot be ordered against a number; equality
    // simply says no.
    EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(1)), EVariantError);
    EXPECT_FALSE(Variant("abc") == Variant(1));
}

TEST(Variant, TextConversionsUseTheFormatSettings)
{
    // Set again because the settings are shared by the whole process, so this test does not depend
    // on what ran before it.
    DefaultFormatSettings() = GermanFormatSettings();
    struct Case {
        Variant v;
        const char* text;
    };
    // A date is a day count whose fraction is the time of day. A zero fraction prints the date
    // alone, .5 adds 12:00:00, and 8 * 3600 + 5 * 60 = 29100 seconds out of 86400 gives 08:05:00.
    const Case cases[] = {
        {Variant(1.5), "1,5"},
        {Variant(0.1), "0,1"},
        {Variant(1e20), "1E20"},
        {Variant(1.5f), "1,5"},
        {Variant(Currency::FromRaw(35000)), "3,5"},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(-7), "-7"},
        {Variant(uint64_t(18446744073709551615ull)), "18446744073709551615"},
        {VarFromDateTime(40543.0), "31.12.2010"},
        {VarFromDateTime(40543.5), "31.12.2010 12:00:00"},
        {VarFromDateTime(40543.0 + (8 * 3600 + 5 * 60) / 86400.0), "31.12.2010 08:05:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VarToStr(c.v), c.text);

    EXPECT_DOUBLE_EQ(Variant("1,25").ToDouble(), 1.25);
    EXPECT_THROW((void)Variant("1.25").ToDouble(), EVariantError);  // "." is the thousands separator here
    EXPECT_EQ(Variant("3,5").ToCurrency().Raw, 35000);
    EXPECT_DOUBLE_EQ(Variant("31.12.2010").ToDateTime(), 40543.0);
    EXPECT_DOUBLE_EQ(Variant("31.12.2010 12:00").ToDateTime(), 40543.5);
    // A day that does not exist in the month is rejected, not carried over into March.
    EXPECT_THROW((void)Variant("31.02.2011").ToDateTime(), EVariantError);
    EXPECT_EQ(VarAsType(Variant(2.5), varString).RawString(), "2,5");
}
