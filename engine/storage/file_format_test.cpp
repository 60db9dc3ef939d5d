/*
 * Pins down page state steps, the packed bytes of fresh records, page type and geometry errors,
 * and how message texts are filled. Errors are checked by their native code through ExpectDIZ, or
 * by catching EDIZException where the text matters too. The tests share no state.
 */
#include "engine/storage/file_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/storage_test_support.h"

using namespace engine;
using storage_test::ExpectDIZ;

namespace {

TEST(FileFormatTest, PageStatesWrapBeforeTheRemovedMarkAndNeverReachIt)
{
    struct Case {
        int32_t state, next;
    } cases[] = {{0, 1}, {5, 6}, {0x3FFFFFFE, 0x3FFFFFFF}, {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(NextPageState(c.state), c.next) << c.state;
    // From s, 0x7FFFFFFD - s writes lead to 0.
    int32_t s = 0x7FFFFFF0, writes = 0;
    // Starting 13 below the wrap value, 12 writes reach 0x7FFFFFFC and the 13th gives 0; the
    // assertion inside ends the test at the first state past the live range.
    do {
        s = NextPageState(s);
        ++writes;
        ASSERT_LT(s, 0x7FFFFFFD);
    } while (s != 0);
    EXPECT_EQ(writes, 0x7FFFFFFD - 0x7FFFFFF0);
    EXPECT_THROW(NextPageState(kRemovedPageState), rtl::EIntOverflow) << "a removed page cannot be written";
}

TEST(FileFormatTest, FreshRecordsAndPageTypes)
{
    uint8_t h[40];
    WriteRecord(NewPageHeader(), h);
    // The runs of 0xFF are the -1 fields: next page at 10 to 13, object id at 22 to 25, record
    // page number at 26 to 29.
    const uint8_t expected[40] = {'D',  'I',  'Z', 'P', 0, 0, 0, 0, 0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
                                  0,    0,    0,   0,   0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0,   0,   0, 0, 0, 0, 0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(h, expected, 40), 0);
    uint8_t db[76];
    WriteRecord(NewDBHeader(), db);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(db), 16), "VAD0IVEZOVAZIDAR");
    EXPECT_EQ(db[16], 76);
    EXPECT_EQ(db[42], 2);
    EXPECT_EQ(storage_test::I32({db, db + 76}, 34), -1);

    EXPECT_STREQ(PageTypeName(ptTableIndex), "TableIndex Page");
    // 13 is the first number past ptTableIndex.
    EXPECT_EQ(ExpectDIZ([] { PageTypeName(13); }), 30382);
    CheckPageType(ptPFS, ptPFS, 30424);
    try {
        CheckPageType(ptPFS, ptEAM, 30424);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 30424);
        EXPECT_NE(std::string(e.what()).find("Wrong page type. Found 'EAM Page', but expecting: 'PFS Page'"),
                  std::string::npos);
    }
    EXPECT_EQ(ExpectDIZ([] { ValidatePageGeometry(4096, 0); }), 20237);
    EXPECT_EQ(ExpectDIZ([] { ValidatePageGeometry(39, 8); }), 20237);
    EXPECT_EQ(ExpectDIZ([] { ValidatePageGeometry(65535, 65535); }), 20237) << "EAM span beyond 32 bits";
    // 88 data bytes x 4 x 8 = 2816 is within the limit; a raise here would fail the test.
    ValidatePageGeometry(128, 8);
}

TEST(FileFormatTest, MessagesFillTheirArgumentsOrSayTheyCannot)
{
    EXPECT_EQ(FormatMsg("Page: %d already free", {int64_t(31)}), "Page: 31 already free");
    EXPECT_EQ(FormatMsg("Table '%s' not exists.", {std::string("Kunden")}), "Table 'Kunden' not exists.");
    // Here and in the next case arguments and placeholders do not match up, so the format text
    // stays unfilled and gains the suffix.
    EXPECT_EQ(FormatMsg("Cannot Read % bytes", {int64_t(1)}), "Cannot Read % bytes Arguments are invalid!");
    EXPECT_EQ(FormatMsg("%d of %d", {int64_t(1)}), "%d of %d Arguments are invalid!");
    try {
        RaiseDIZ(20236, "Database is locked");
    } catch (const EDIZException& e) {
        EXPECT_STREQ(e.what(), "Database is locked - Native error: 20236");
    }
}

}  // namespace
