/*
 * Checks the routines that move single field values in and out of a record buffer, and the
 * conversion between double and the ten-byte extended form. The first test fills a buffer with set
 * null flags, writes fields of several types and reads them back. The second looks at which error
 * wins when the field number or the record pointer is bad. The third compares the extended form
 * bit by bit with a table of known encodings and converts it back.
 */
#include "engine/storage/record_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/metadata.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"

using namespace engine;
using namespace storage_test;
using enum TDIZAdvancedFieldType;

namespace {

TEST(RecordFieldRoutines, ValuesRoundTripInTheDatasetsWidths)
{
    TDIZFieldDefs defs;
    records_test::DefineFields(defs, {{"S", aftShortint},
                                      {"C", aftCardinal},
                                      {"F", aftSingle},
                                      {"E", aftExtended},
                                      {"I", aftInteger},
                                      {"T", aftString, 10},
                                      {"D", aftDouble},
                                      {"L", aftLargeint},
                                      {"B", aftBoolean}});
    EXPECT_EQ(defs.NullFlagsSize(), 2);  // 9 fields
    // With 0xFF in the flag bytes the fields start as null, so a value reads back as present only
    // if its write cleared the flag.
    std::vector<uint8_t> rec(size_t(defs.GetMemoryRecordBufferSize()), 0xFF);

    int16_t s = -5;
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a sign-extending read would
    // show up as a wrong value.
    uint64_t c = 4000000000u;
    double f = 0.1, e = -1234.5678e300, d = 3.5;
    int32_t i = -7;
    int64_t l = INT64_MIN;
    // Ten characters, the size declared for T, plus the terminator.
    char t[11] = "Müller";
    WriteFieldToRecordBuffer(0, defs, &s, rec.data());
    WriteFieldToRecordBuffer(1, defs, &c, rec.data());
    WriteFieldToRecordBuffer(2, defs, &f, rec.data());
    WriteFieldToRecordBuffer(3, defs, &e, rec.data());
    WriteFieldToRecordBuffer(4, defs, &i, rec.data());
    WriteFieldToRecordBuffer(5, defs, t, rec.data());
    WriteFieldToRecordBuffer(6, defs, &d, rec.data());
    WriteFieldToRecordBuffer(7, defs, &l, rec.data());

    // The targets start at values other than the expected ones, so a read that returns true
    // without storing anything fails the comparisons below.
    int16_t s2 = 0;
    uint64_t c2 = 0;
    double f2 = 0, e2 = 0, d2 = 0;
    int32_t i2 = 0;
    int64_t l2 = 0;
    char t2[11] = {};
    ASSERT_TRUE(ReadFieldFromRecordBuffer(0, defs, &s2, rec.data()));
    ASSERT_TRUE(ReadFieldFromRecordBuffer(1, defs, &c2, rec.data()));
    ASSERT_TRUE(ReadFieldFromRecordBuffer(2, defs, &f2, rec.data()));
    ASSERT_TRUE(ReadFieldFromRecordBuffer(3, defs, &e2, rec.data()));
    ASSERT_TRUE(ReadFieldFromRecordBuffer(4, defs, &i2, rec.data()));
    ASSERT_TRUE(ReadFieldFromRecordBuffer(5, defs, t2, rec.data()));
    ASSERT_TRUE(ReadFieldFromRecordBuffer(6, defs, &d2, rec.data()));
    ASSERT_TRUE(ReadFieldFromRecordBuffer(7, defs, &l2, rec.data()));
    EXPECT_EQ(s2, -5);
    EXPECT_EQ(c2, 4000000000u);
    EXPECT_EQ(f2, double(0.1f));  // rounded to 32 bits on the way in
    EXPECT_EQ(e2, e);  // the 80-bit form holds every double
    EXPECT_EQ(i2, -7);
    EXPECT_STREQ(t2, "Müller");
    EXPECT_EQ(d2, 3.5);
    EXPECT_EQ(l2, INT64_MIN);
    EXPECT_FALSE(ReadFieldFromRecordBuffer(8, defs, nullptr, rec.data()));  // never written: null

    // An empty string is stored as null; a null buffer makes any field null.
    char empty[11] = {};
    WriteFieldToRecordBuffer(5, defs, empty, rec.data());
    EXPECT_FALSE(ReadFieldFromRecordBuffer(5, defs, t2, rec.data()));
    WriteFieldToRecordBuffer(4, defs, nullptr, rec.data());
    EXPECT_FALSE(ReadFieldFromRecordBuffer(4, defs, &i2, rec.data()));
    EXPECT_TRUE(ReadFieldFromRecordBuffer(6, defs, nullptr, rec.data()));  // presence test
}

// The only valid field number here is 0, so 1 is the first one past the end. With every null flag
// set, a read that got as far as the record would answer false instead of raising.
TEST(RecordFieldRoutines, BadNumbersAndMissingBuffersRaiseBeforeTheRecordIsRead)
{
    TDIZFieldDefs defs;
    records_test::DefineFields(defs, {{"A", aftInteger}});
    std::vector<uint8_t> rec(size_t(defs.GetMemoryRecordBufferSize()), 0xFF);  // every flag set
    int32_t v = 0;
    struct Case {
        int32_t fieldNo;
        const uint8_t* record;
        int code;
    };
    // The case with number 9 and a null record expects the number's error, which fixes the order
    // of the checks: number first, then buffer.
    for (Case c : {Case {1, rec.data(), 10000}, Case {-1, rec.data(), 10000}, Case {9, nullptr, 10000},
                   Case {0, nullptr, 10003}}) {
        EXPECT_EQ(ExpectDIZ([&] { ReadFieldFromRecordBuffer(c.fieldNo, defs, &v, c.record); }), c.code) << c.fieldNo;
        // A bad number has its own code on the write side, 10004 instead of 10000, while a missing
        // buffer gives 10003 on both sides.
        EXPECT_EQ(ExpectDIZ([&] { WriteFieldToRecordBuffer(c.fieldNo, defs, &v, const_cast<uint8_t*>(c.record)); }),
                  c.code == 10000 ? 10004 : 10003)
            << c.fieldNo;
    }
}

// The mantissa carries its leading 1 explicitly, and the exponent is biased by 16383. For example
// 0.75 is 1.5 * 2^-1, so the mantissa is 0xC000000000000000 and the exponent 16382, or 0x3FFE;
// -2.0 has exponent 0x4000 with the sign bit added, 0xC000.
TEST(RecordFieldRoutines, TheExtendedFormIsTheEightyBitLayout)
{
    struct Case {
        double value;
        uint64_t mantissa;
        uint16_t signExponent;
    };
    const Case cases[] = {
        {1.0, 0x8000000000000000ull, 0x3FFF},
        {-2.0, 0x8000000000000000ull, 0xC000},
        {0.0, 0, 0},
        {0.75, 0xC000000000000000ull, 0x3FFE},
        {std::ldexp(1.0, -1074), 0x8000000000000000ull, 16383 - 1074},  // smallest subnormal double
        {INFINITY, 0x8000000000000000ull, 0x7FFF},
    };
    for (const Case& c : cases) {
        uint8_t b[10];
        DoubleToExtended(c.value, b);
        uint64_t m;
        uint16_t se;
        // The parts are copied out separately, mantissa at byte 0 and sign with exponent at byte
        // 8, because the form is ten bytes without padding.
        std::memcpy(&m, b, 8);
        std::memcpy(&se, b + 8, 2);
        EXPECT_EQ(m, c.mantissa) << c.value;
        EXPECT_EQ(se, c.signExponent) << c.value;
        // Exact comparison is meant, since no bits may be lost on the way back. It works for
        // infinity, but a NaN could not join the table because it is unequal to itself.
        EXPECT_EQ(ExtendedToDouble(b), c.value);
    }
}

}  // namespace
