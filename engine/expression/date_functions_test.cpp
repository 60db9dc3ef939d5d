/*
 * Tests the date and Base64 evaluators with fixed inputs. Results are checked for their type as
 * well as their value, since choosing the type is part of what the evaluators do. One variant is
 * reused through each test, so a type or value left over from the previous call would show up. The
 * clock test installs a constant clock through a guard object, which makes the current date and
 * time predictable.
 */
#include "engine/expression/date_functions.h"

#include "engine/base/errors.h"
#include "engine/expression/sql_test_values.h"
#include "platform/rtl/dateutils.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using enum TDIZDataOperator;
using enum TDIZBaseFieldType;
using enum TDIZDateTimeExtractField;
using testing_values::TValues;

// 7 March 2024, 14:05:09.250. Day, month, hour, minute and second all differ, so a mixed-up part
// can't pass unnoticed.
rtl::TDateTime FixedNow()
{
    return rtl::EncodeDate(2024, 3, 7) + rtl::EncodeTime(14, 5, 9, 250);
}

// Restores the runtime clock when the test's scope ends, including an early return from a failed
// ASSERT, so later tests don't see the fixed time.
struct ClockGuard {
    ClockGuard() { SetSQLClock(FixedNow); }
    ~ClockGuard() { SetSQLClock(nullptr); }
};

TEST(DateFunctions, CurrentDateAndTimeReadTheClock)
{
    ClockGuard clock;
    TDIZVariant r;
    EvaluateCurrentDateTime(doSYSDATE, r);
    EXPECT_EQ(r.DataType(), bftDateTime);
    EXPECT_NEAR(r.AsTDateTime(), FixedNow(), 1e-9);
    EvaluateCurrentDateTime(doCURRENT_DATE, r);
    EXPECT_EQ(r.DataType(), bftDate);
    EXPECT_DOUBLE_EQ(r.AsTDate(), rtl::EncodeDate(2024, 3, 7));
    EvaluateCurrentDateTime(doCURRENT_TIME, r);
    EXPECT_EQ(r.DataType(), bftTime);
    EXPECT_NEAR(r.AsTTime(), rtl::EncodeTime(14, 5, 9, 250), 1e-9);
    try {
        // doADD is a valid operator but not one of the three clock operators, so it must reach the
        // default branch; FAIL catches the case where nothing is thrown.
        EvaluateCurrentDateTime(doADD, r);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30130);
    }
}

TEST(DateFunctions, ToDateNarrowsTheResultType)
{
    TValues v;
    TDIZVariant r;
    EvaluateToDate(TDateFormater("HH24:NN"), *v.Str("14:05"), r);
    EXPECT_EQ(r.DataType(), bftTime);
    EXPECT_NEAR(r.AsTTime(), rtl::EncodeTime(14, 5, 0, 0), 1e-9);
    EvaluateToDate(TDateFormater("DD.MM.YYYY"), *v.Str("07.03.2024"), r);
    EXPECT_EQ(r.DataType(), bftDate);
    EXPECT_DOUBLE_EQ(r.AsTDate(), rtl::EncodeDate(2024, 3, 7));
    // The mask has a time part, but the text says midnight: the value decides the type and not the
    // mask.
    EvaluateToDate(TDateFormater("DD.MM.YYYY HH24:NN:SS"), *v.Str("07.03.2024 00:00:00"), r);
    EXPECT_EQ(r.DataType(), bftDate);
    EvaluateToDate(TDateFormater("DD.MM.YYYY HH24:NN"), *v.Str("07.03.2024 12:30"), r);
    EXPECT_EQ(r.DataType(), bftDateTime);
    // 12:30 is half a day plus 30 of the day's 1440 minutes.
    EXPECT_NEAR(r.AsTDateTime(), rtl::EncodeDate(2024, 3, 7) + 0.5 + 30.0 / 1440, 1e-9);
    EvaluateToDate(TDateFormater("HH24:NN"), *v.Str("00:00"), r);
    EXPECT_EQ(r.DataType(), bftDate);  // no time of day and no date: a date
    EvaluateToDate(TDateFormater("DD.MM.YYYY"), *v.Null(bftVarchar), r);
    EXPECT_TRUE(r.IsNull());
    EXPECT_EQ(r.DataType(), bftDateTime);
}

TEST(DateFunctions, ToStringAndExtract)
{
    TValues v;
    TDIZVariant r, stamp(bftDateTime);
    stamp.SetAsTDateTime(rtl::EncodeDate(2024, 3, 7) + rtl::EncodeTime(14, 5, 9, 0));
    EvaluateToString(TDateFormater("DD.MM.YYYY HH24:NN"), stamp, r);
    EXPECT_EQ(r.AsAnsiString(), "07.03.2024 14:05");
    EvaluateToString(TDateFormater("DD.MM.YYYY"), *v.Null(bftDate), r);
    EXPECT_TRUE(r.IsNull());
    EXPECT_EQ(r.DataType(), bftVarchar);

    struct Case {
        TDIZDateTimeExtractField field;
        uint16_t expected;
    };
    for (const Case& c :
         {Case {dtefYear, 2024}, {dtefMonth, 3}, {dtefDay, 7}, {dtefHour, 14}, {dtefMinute, 5}, {dtefSecond, 9}}) {
        EvaluateExtract(c.field, stamp, r);
        EXPECT_EQ(r.DataType(), bftUnsignedInt16);
        EXPECT_EQ(r.AsWord(), c.expected) << int(c.field);
    }
    EvaluateExtract(dtefMonth, *v.Null(bftDate), r);
    EXPECT_TRUE(r.IsNull());
    EXPECT_EQ(r.DataType(), bftUnsignedInt16);
}

TEST(BlobFunctions, MimeToBinDecodesRawBytes)
{
    TValues v;
    TDIZVariant r;
    // "QUJD" holds the four 6-bit values 16, 20, 9 and 3, which join to the bytes 41 42 43 in
    // hexadecimal, "ABC".
    EvaluateMimeToBin(*v.Str("QUJD"), r);
    ASSERT_EQ(r.DataSize(), 3);
    EXPECT_EQ(r.DataType(), bftVarchar);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.pData()), 3), "ABC");
    // Zero bytes survive; characters outside the alphabet are dropped.
    EvaluateMimeToBin(*v.Str("AAE\nC"), r);
    // Without the line break the text is "AAEC", the values 0, 0, 4 and 2, which give the bytes 0,
    // 1 and 2. The size is asserted first because the next line reads three bytes from the raw
    // pointer.
    ASSERT_EQ(r.DataSize(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.pData()), 3), std::string("\0\x01\x02", 3));
    EvaluateMimeToBin(*v.Null(bftVarchar), r);
    EXPECT_TRUE(r.IsNull());
}

}  // namespace
}  // namespace engine
