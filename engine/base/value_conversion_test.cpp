/*
 * Checks which storage type two values meet in, and the conversion of single values, with
 * hand-picked cases. The compatibility tests call the lookup functions directly, one of them
 * against a table file. The conversion tests share a fixture that creates the memory manager
 * before each test and checks after it that no block is left. Its Convert runs ConvertValue,
 * checks the block's size, frees it and returns the bytes. The other helpers build on that: From
 * passes a fixed-size value, Text and As read the result, and Code returns the error number.
 */
#include "engine/base/value_conversion.h"

#include "engine/base/data_types.h"
#include "engine/base/errors.h"
#include "engine/base/memory_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace engine;
using enum TDIZBaseFieldType;

// Runs f and returns a copy of the exception it raises, so that code and message can be checked
// afterwards. If nothing is raised it records a failure and returns error 0, which matches none of
// the codes expected here. Exceptions of other types pass through to the caller.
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

TEST(CompatibleTypes, OperationFormMatchesTheTableCellByCell)
{
    std::ifstream in(std::string(OSTRAFIN_TEST_DATA) + "/compatible_types.tsv");
    std::string line;
    int row = 0;
    while (std::getline(in, line)) {
        // Skipped lines do not advance row, so comments can stand in the table without shifting
        // the types.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream cells(line);
        for (int col = 0; col < 26; ++col) {
            int expected;
            cells >> expected;
            // Row and column numbers are cast straight to the enumeration, so the table's order
            // must be that of TDIZBaseFieldType; the row is the first operand and the column the
            // second.
            auto a = static_cast<TDIZBaseFieldType>(row), b = static_cast<TDIZBaseFieldType>(col);
            EXPECT_EQ(static_cast<int>(GetCompatibleBaseFieldType(a, b, false)), expected) << row << "," << col;
            // The comparison form differs only where a string meets a date or time.
            bool stringDate =
                (row >= 1 && row <= 4 && col >= 15 && col <= 17) || (col >= 1 && col <= 4 && row >= 15 && row <= 17);
            // The result is whichever operand is the date or time type: row 2 with column 15 gives
            // 15, and row 16 with column 3 gives 16.
            int comparison = stringDate ? (row >= 15 ? row : col) : expected;
            EXPECT_EQ(static_cast<int>(GetCompatibleBaseFieldType(a, b, true)), comparison) << row << "," << col;
        }
        ++row;
    }
    // Catches a missing or shortened file, for which the loop would otherwise compare too little
    // and still pass.
    EXPECT_EQ(row, 26);
    // The asymmetric cells.
    EXPECT_EQ(GetCompatibleBaseFieldType(bftSignedInt8, bftUnsignedInt16, false), bftUnsignedInt16);
    // The same two types as above in the other order: 32 bits signed hold both ranges, while the
    // first order keeps the unsigned type.
    EXPECT_EQ(GetCompatibleBaseFieldType(bftUnsignedInt16, bftSignedInt8, false), bftSignedInt32);
    EXPECT_EQ(GetCompatibleBaseFieldType(bftSignedInt16, bftUnsignedInt32, false), bftUnsignedInt32);
    EXPECT_EQ(GetCompatibleBaseFieldType(bftUnsignedInt32, bftSignedInt16, false), bftSignedInt64);
    EXPECT_EQ(GetCompatibleBaseFieldType(bftCurrency, bftDouble, false), bftDouble);
    EXPECT_EQ(GetCompatibleBaseFieldType(bftDouble, bftCurrency, false), bftCurrency);
    // Two equal types need not meet in their own type: CLOB values meet as Char, and BLOB values
    // do not meet at all.
    EXPECT_EQ(GetCompatibleBaseFieldType(bftClob, bftClob, false), bftChar);
    EXPECT_EQ(GetCompatibleBaseFieldType(bftVarchar, bftDate, false), bftVarchar);
    EXPECT_EQ(GetCompatibleBaseFieldType(bftVarchar, bftDate, true), bftDate);
    EXPECT_EQ(GetCompatibleBaseFieldType(bftBlob, bftBlob, true), bftUnknown);
}

TEST(CompatibleTypes, ColumnTypesMeetThroughTheirStorageTypes)
{
    using enum TDIZAdvancedFieldType;
    // Both column types fit the common storage type here, and then the first operand wins, so
    // swapping them changes the answer.
    EXPECT_EQ(GetCompatibleAdvancedFieldType(aftAutoInc, aftInteger, false), aftAutoInc);
    EXPECT_EQ(GetCompatibleAdvancedFieldType(aftInteger, aftAutoInc, false), aftInteger);
    EXPECT_EQ(GetCompatibleAdvancedFieldType(aftShortint, aftDouble, false), aftDouble);
    // Neither operand is stored as the common type, so the result is the column type that belongs
    // to it.
    EXPECT_EQ(GetCompatibleAdvancedFieldType(aftWord, aftShortint, false), aftInteger);  // bftSignedInt32
    EXPECT_EQ(GetCompatibleAdvancedFieldType(aftString, aftTimeStamp, true), aftTimeStamp);
    // Equal column types can also give a third one, as the storage types do.
    EXPECT_EQ(GetCompatibleAdvancedFieldType(aftMemo, aftMemo, false), aftChar);
    EXPECT_EQ(GetCompatibleAdvancedFieldType(aftBlob, aftInteger, false), aftUnknown);
}

class Conversion : public ::testing::Test {
protected:
    rtl::TFormatSettings german = rtl::GermanFormatSettings();

    // ConvertValue allocates its result from EngineMemoryManager, so the manager must exist before
    // a test converts anything.
    void SetUp() override { CreateEngineMemoryManager(); }
    void TearDown() override
    {
        // Every block must have been freed by now, also after conversions that failed. The total
        // is read from the manager, so this comes before freeing it.
        EXPECT_EQ(EngineMemoryManager->TotalMemAllocated(), 0);
        FreeEngineMemoryManager();
    }

    // Returns a copy of the result and frees the block itself, so tests never own engine memory.
    // An exception from ConvertValue passes through, which Code relies on.
    std::vector<uint8_t> Convert(const void* data, int32_t size, TDIZBaseFieldType from, TDIZBaseFieldType to)
    {
        int32_t destSize = -1;
        void* block = ConvertValue(data, size, from, destSize, to, german);
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + destSize);
        // The block must be exactly as large as the reported size, with no spare bytes.
        EXPECT_EQ(EngineMemoryManager->GetMemoryBufferSize(block), destSize);
        EngineMemoryManager->FreeMem(block);
        return bytes;
    }
    // For values whose type fixes their size: the size goes in as -1, and T must have the layout
    // of the source type.
    template <typename T> std::vector<uint8_t> From(T value, TDIZBaseFieldType from, TDIZBaseFieldType to)
    {
        return Convert(&value, -1, from, to);
    }
    // Checks the terminator and strips only that last byte, so a zero earlier in the result stays
    // in the string and makes the comparison fail.
    std::string Text(const std::vector<uint8_t>& bytes)
    {
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), 0);
        return std::string(bytes.begin(), bytes.end() - 1);
    }
    // Copies at most the bytes that are there; after a size mismatch, which is recorded, the rest
    // of v stays zero. The copy also avoids reading through a pointer that may not be aligned for
    // T.
    template <typename T> T As(const std::vector<uint8_t>& bytes)
    {
        EXPECT_EQ(bytes.size(), sizeof(T));
        T v {};
        std::memcpy(&v, bytes.data(), std::min(bytes.size(), sizeof v));
        return v;
    }
    // The native error of a conversion that must fail; 0 and a recorded failure if it succeeds.
    int Code(const void* data, int32_t size, TDIZBaseFieldType from, TDIZBaseFieldType to)
    {
        return Raised([&] { Convert(data, size, from, to); }).NativeError;
    }
};

TEST_F(Conversion, IntegersAreWidenedThenCutToTheDestination)
{
    // Expectations from Python's ctypes (c_int8(300).value and so on).
    struct Case {
        // The source is the low part of this value, and the result keeps the low bytes of the
        // widened source. 300 is 0x12C, so one byte leaves 0x2C, which is 44; 70000 - 65536 is
        // 4464; -2 as a signed byte widens to 0xFFFFFFFE, which unsigned is 4294967294.
        int64_t value;
        TDIZBaseFieldType from, to;
        int64_t expected;
    } cases[] = {
        {300, bftSignedInt32, bftSignedInt8, 44},           {-1, bftSignedInt16, bftUnsignedInt16, 65535},
        {70000, bftSignedInt32, bftSignedInt16, 4464},      {-129, bftSignedInt32, bftSignedInt8, 127},
        {4294967295, bftUnsignedInt32, bftSignedInt32, -1}, {-2, bftSignedInt8, bftUnsignedInt32, 4294967294},
        {-1, bftSignedInt64, bftUnsignedInt8, 255},         {4294967295, bftUnsignedInt32, bftSignedInt64, 4294967295},
    };
    for (const Case& c : cases) {
        uint8_t bytes[8];
        std::memcpy(bytes, &c.value, 8);  // little-endian: the low bytes first
        std::vector<uint8_t> out = Convert(bytes, -1, c.from, c.to);
        int64_t got = 0;
        // Each result is read through its own type before it is widened to 64 bits, so that FF FF
        // counts as 65535 for the unsigned type and not as -1.
        switch (c.to) {
        case bftSignedInt8:
            got = As<int8_t>(out);
            break;
        case bftUnsignedInt8:
            got = As<uint8_t>(out);
            break;
        case bftSignedInt16:
            got = As<int16_t>(out);
            break;
        case bftUnsignedInt16:
            got = As<uint16_t>(out);
            break;
        case bftSignedInt32:
            got = As<int32_t>(out);
            break;
        case bftUnsignedInt32:
            got = As<uint32_t>(out);
            break;
        // Of the destinations in the cases, only bftSignedInt64 gets here.
        default:
            got = As<int64_t>(out);
            break;
        }
        EXPECT_EQ(got, c.expected) << c.value << " " << BaseFieldTypeToSQLName(c.from) << "->"
                                   << BaseFieldTypeToSQLName(c.to);
    }
    // The value lies above the signed 32-bit range; read as signed it would come out as
    // -294967296.
    EXPECT_EQ(Text(From<uint32_t>(4000000000u, bftUnsignedInt32, bftVarchar)), "4000000000");
    EXPECT_EQ(Text(From<int8_t>(-5, bftSignedInt8, bftVarchar)), "-5");
    EXPECT_EQ(As<double>(From<uint32_t>(4000000000u, bftUnsignedInt32, bftDouble)), 4e9);
}

TEST_F(Conversion, TextsFollowTheirRules)
{
    // Narrow text may use the ISO form although the settings are German. Day 1 is 1 January of
    // year 1: 2010 full years are 734137 days, and 30 June is day 181 of 2011, which gives 734318.
    EXPECT_EQ(As<int32_t>(Convert("2011-06-30", -1, bftVarchar, bftDate)), 734318);
    // A time after the date is accepted and dropped when the destination holds only a date.
    EXPECT_EQ(As<int32_t>(Convert("2011-06-30 12:00:00", -1, bftVarchar, bftDate)), 734318);
    EXPECT_EQ(As<int32_t>(Convert("30.06.2011", -1, bftVarchar, bftDate)), 734318);
    std::u16string wideIso = u"2011-06-30";
    EXPECT_EQ(Code(wideIso.c_str(), -1, bftWideVarchar, bftDate), 30051);  // wide text: the user's format only
    std::u16string wideGerman = u"30.06.2011";
    EXPECT_EQ(As<int32_t>(Convert(wideGerman.c_str(), -1, bftWideVarchar, bftDate)), 734318);
    // Times are milliseconds since midnight: 18 * 3600 * 1000 is 64800000.
    EXPECT_EQ(As<int32_t>(Convert("18:00:00", -1, bftVarchar, bftTime)), 64800000);
    EXPECT_EQ(As<TDIZDateTime>(Convert("2011-06-30 12:00:00", -1, bftVarchar, bftDateTime)),
              (TDIZDateTime {734318, 43200000}));
    // Month 13 gives 30051, not 30052: the conversion between the types exists, but this text
    // fails it.
    EXPECT_EQ(Code("2011-13-01", -1, bftVarchar, bftDate), 30051);

    // Floats are read with "." whatever the user's separator; texts use it.
    EXPECT_EQ(As<double>(Convert("12.5", -1, bftVarchar, bftDouble)), 12.5);
    EXPECT_EQ(Code("12,5", -1, bftVarchar, bftDouble), 30051);
    EXPECT_EQ(Text(From<double>(12.5, bftDouble, bftVarchar)), "12,5");
    // Large floats switch to exponent notation in text.
    EXPECT_EQ(Text(From<double>(1e15, bftDouble, bftVarchar)), "1E15");
    // Currency texts use the user's separator, both ways.
    EXPECT_EQ(As<double>(Convert("1234,5", -1, bftVarchar, bftCurrency)), 1234.5);
    // Currency text is rounded to four decimals.
    EXPECT_EQ(Text(From<double>(1234.56789, bftCurrency, bftVarchar)), "1234,5679");

    EDIZException e = Raised([&] { Convert("x", -1, bftVarchar, bftSignedInt32); });
    EXPECT_EQ(e.Message(), "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
    EXPECT_EQ(As<int32_t>(Convert(" 42", -1, bftVarchar, bftSignedInt32)), 42);
    // A leading "$" marks hexadecimal digits: 1F is 31.
    EXPECT_EQ(As<int32_t>(Convert("$1F", -1, bftVarchar, bftSignedInt32)), 31);
    EXPECT_EQ(As<int64_t>(Convert("5000000000", -1, bftVarchar, bftSignedInt64)), 5000000000);
    // The 32-bit parse serves every other integer type, also the unsigned one.
    EXPECT_EQ(Code("3000000000", -1, bftVarchar, bftUnsignedInt32), 30051);
    // Only the Varchar source above gets the 64-bit parse; the same digits as CLOB text fail even
    // for a 64-bit destination.
    EXPECT_EQ(Code("5000000000", 10, bftClob, bftSignedInt64), 30051);

    for (const char* t : {"1", "true", "TRUE", "True"})
        EXPECT_EQ(As<uint16_t>(Convert(t, -1, bftVarchar, bftLogical)), 0xFFFF) << t;
    // Text that is not recognised as true, including empty text, gives false and raises no error.
    for (const char* t : {"0", "yes", "", "T"})
        EXPECT_EQ(As<uint16_t>(Convert(t, -1, bftVarchar, bftLogical)), 0) << t;

    // Narrow and wide text both ways (UTF-8 and UTF-16).
    std::vector<uint8_t> wide = Convert("\xC3\xA4"
                                        "b",
                                        -1, bftVarchar, bftWideVarchar);
    // The two UTF-8 bytes C3 A4 become the single unit 00E4, low byte first; with "b" and a
    // two-byte terminator that makes six bytes.
    EXPECT_EQ(wide, (std::vector<uint8_t> {0xE4, 0, 'b', 0, 0, 0}));
    // The expected literal is split because "b" is a hex digit and would otherwise be read as part
    // of the escape before it.
    EXPECT_EQ(Text(Convert(wide.data(), -1, bftWideVarchar, bftChar)), "\xC3\xA4"
                                                                       "b");
}

TEST_F(Conversion, DatesTimesAndLogicalValues)
{
    EXPECT_EQ(Text(From<int32_t>(734318, bftDate, bftVarchar)), "30.06.2011");
    // An absent date becomes empty text, and as a logical value it is false, while a real day is
    // true.
    EXPECT_EQ(Text(From<int32_t>(NullDateValue, bftDate, bftVarchar)), "");
    EXPECT_EQ(As<uint16_t>(From<int32_t>(NullDateValue, bftDate, bftLogical)), 0);
    EXPECT_EQ(As<uint16_t>(From<int32_t>(734318, bftDate, bftLogical)), 0xFFFF);
    // Midnight is a time like any other: it is not turned into empty text.
    EXPECT_EQ(Text(From<int32_t>(0, bftTime, bftVarchar)), "00:00:00");
    EXPECT_EQ(Text(From<int32_t>(64800000, bftTime, bftVarchar)), "18:00:00");
    EXPECT_EQ(Text(From(TDIZDateTime {734318, 43200000}, bftDateTime, bftVarchar)), "30.06.2011 12:00:00");
    // Unlike a plain time, a midnight time part is left out of date-time text.
    EXPECT_EQ(Text(From(TDIZDateTime {734318, 0}, bftDateTime, bftVarchar)), "30.06.2011");
    EXPECT_EQ(Text(From(TDIZDateTime {NullDateValue, 0}, bftDateTime, bftVarchar)), "");
    // Without a date only the time is written; with neither date nor time, as above, the text is
    // empty.
    EXPECT_EQ(Text(From(TDIZDateTime {NullDateValue, 3600000}, bftDateTime, bftVarchar)), "01:00:00");
    EXPECT_EQ(Text(From<uint16_t>(0xFFFF, bftLogical, bftVarchar)), "True");
    EXPECT_EQ(Text(From<uint16_t>(0, bftLogical, bftVarchar)), "False");

    TDIZDateTime noon {693595, 43200000};
    // As a number, a date-time is the day plus the fraction of the day: 43200000 of 86400000
    // milliseconds is 0.5.
    EXPECT_EQ(As<double>(From(noon, bftDateTime, bftDouble)), 693595.5);
    EXPECT_EQ(As<float>(From(noon, bftDateTime, bftSingle)), 693595.5f);
    // Only ten bytes are copied into this variable, so it starts at zero to give the remaining
    // ones a defined value.
    long double extended = 0;
    std::vector<uint8_t> ext = From(noon, bftDateTime, bftExtended);
    // This stops the test on a wrong size, because the copy below reads ten bytes.
    ASSERT_EQ(ext.size(), 10u);
    std::memcpy(&extended, ext.data(), 10);
    EXPECT_EQ(extended, 693595.5L);
    // An absent date counts as day 0 here, so the marker INT32_MIN does not leak into the number.
    EXPECT_EQ(As<double>(From(TDIZDateTime {NullDateValue, 43200000}, bftDateTime, bftDouble)), 0.5);

    // The way back: 2 is the day, and 0.75 * 86400000 gives 64800000 milliseconds.
    EXPECT_EQ(As<TDIZDateTime>(From<double>(2.75, bftDouble, bftDateTime)), (TDIZDateTime {2, 64800000}));
    // A time brings no date, so the day becomes the absent marker; a date, in the next check,
    // brings midnight.
    EXPECT_EQ(As<TDIZDateTime>(From<int32_t>(5, bftTime, bftDateTime)), (TDIZDateTime {NullDateValue, 5}));
    EXPECT_EQ(As<TDIZDateTime>(From<int32_t>(7, bftDate, bftDateTime)), (TDIZDateTime {7, 0}));
    // The fraction is cut towards zero, not rounded down, which would give -3.
    EXPECT_EQ(As<int32_t>(From<double>(-2.9, bftDouble, bftSignedInt32)), -2);
    EXPECT_EQ(As<int32_t>(From<double>(2.9, bftCurrency, bftSignedInt32)), 2);
    // The fraction is cut and whole days are taken off: 86400001 - 86400000 leaves 1 millisecond.
    EXPECT_EQ(As<int32_t>(From<double>(86400001.5, bftDouble, bftTime)), 1);
}

TEST_F(Conversion, MissingAndFailingConversions)
{
    uint16_t yes = 0xFFFF;
    // Error 30052 means that there is no conversion between the two types at all, whatever the
    // value.
    EDIZException noDate = Raised([&] { Convert(&yes, -1, bftLogical, bftDate); });
    EXPECT_EQ(noDate.Message(), "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052");
    double money = 1;
    int32_t day = 1;
    // Pairs without a conversion. A pair may work in one direction only: Varchar to CLOB is
    // missing here, while CLOB to Varchar exists.
    struct Case {
        const void* data;
        TDIZBaseFieldType from, to;
    } none[] = {
        {&yes, bftLogical, bftTime},      {&yes, bftLogical, bftCurrency}, {&money, bftCurrency, bftDateTime},
        {"x", bftBlob, bftVarchar},       {"x", bftBytes, bftVarchar},     {"x", bftVarchar, bftClob},
        {"x", bftVarchar, bftVarBytes},   {&day, bftDate, bftBlob},        {&day, bftUnknown, bftDate},
        {&day, bftSignedInt32, bftBFile},
    };
    for (const Case& c : none)
        EXPECT_EQ(Code(c.data, -1, c.from, c.to), 30052)
            << BaseFieldTypeToSQLName(c.from) << "->" << BaseFieldTypeToSQLName(c.to);

    // Floats without an integer form fail instead of being undefined.
    for (double x : {std::nan(""), 1e30, -1e300})
        EXPECT_EQ(Code(&x, -1, bftDouble, bftSignedInt32), 30051) << x;
    // Currency is held in a double, so it can carry a value too large for its text form; that is a
    // failed conversion, not a missing one.
    double huge = 1e300;
    EXPECT_EQ(Code(&huge, -1, bftCurrency, bftVarchar), 30051);
}

TEST_F(Conversion, ClobTextIsBoundedByItsSize)
{
    // No terminator after the text: only the size bounds it.
    const char memo[4] = {'m', 'e', 'm', 'o'};
    // The four bytes of text come back as five, because string results get a terminator the CLOB
    // did not have.
    EXPECT_EQ(Convert(memo, 4, bftClob, bftVarchar), (std::vector<uint8_t> {'m', 'e', 'm', 'o', 0}));
    // The size passed below counts bytes, not characters: two UTF-16 units are 4.
    const char16_t wideMemo[2] = {u'a', u'\u00DF'};
    EXPECT_EQ(Text(Convert(wideMemo, 4, bftWideClob, bftVarchar)), "a\xC3\x9F");
    // Text converted to a BLOB carries its terminator along, whether the source had one or not.
    EXPECT_EQ(Convert(memo, 4, bftClob, bftBlob), (std::vector<uint8_t> {'m', 'e', 'm', 'o', 0}));
    EXPECT_EQ(Convert("ab", -1, bftVarchar, bftBlob), (std::vector<uint8_t> {'a', 'b', 0}));
    EXPECT_EQ(As<int32_t>(Convert("12", 2, bftClob, bftSignedInt32)), 12);
    // Equal types copy the value.
    EXPECT_EQ(Convert(memo, 4, bftClob, bftClob), (std::vector<uint8_t> {'m', 'e', 'm', 'o'}));
    // Without a size the copy ends at the first zero and includes it, so the "x" behind it is not
    // taken.
    EXPECT_EQ(Convert("abc\0x", -1, bftVarchar, bftVarchar), (std::vector<uint8_t> {'a', 'b', 'c', 0}));
}

}  // namespace
