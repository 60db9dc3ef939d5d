/*
 * Checks the text form against a fixed value, the properties of generated identifiers, and the
 * refusal of malformed text by both parsing functions.
 */
#include "platform/rtl/guid.h"

#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace rtl;

TEST(Guid, TextFormRoundTripsAndKeepsFieldOrder)
{
    TGUID g;
    g.D1 = 0x01234567;
    g.D2 = 0x89AB;
    g.D3 = 0xCDEF;
    // The digits run up through D1 to D3 and down through D4, so a swapped byte or field would
    // show in the text.
    const uint8_t d4[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::copy(d4, d4 + 8, g.D4);
    EXPECT_EQ(GUIDToString(g), "{01234567-89AB-CDEF-FEDC-BA9876543210}");
    EXPECT_EQ(StringToGUID("{01234567-89ab-cdef-fedc-ba9876543210}"), g);
    EXPECT_EQ(GUIDToString(TGUID {}), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(TGUID {}.IsEmpty());
}

TEST(Guid, CreatedGuidsAreUniqueVersion4)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        TGUID g = CreateGUID();
        std::string s = GUIDToString(g);
        ASSERT_EQ(s.size(), 38u);
        // Index 15 is the first digit of D3: a brace, eight digits, a dash, four digits and a dash
        // come before it.
        EXPECT_EQ(s[15], '4');  // version
        // Index 20 is the first digit of D4; its top two bits are 10, which leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(s[20]), std::string::npos);  // variant
        EXPECT_EQ(StringToGUID(s), g);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Guid, MalformedTextIsRejected)
{
    // The last four entries have the right length of 38, so they get past the length test and
    // reach the checks for dashes, digits and braces.
    const char* bad[] = {
        "",
        "01234567-89AB-CDEF-FEDC-BA9876543210",  // no braces
        "{01234567-89AB-CDEF-FEDC-BA987654321}",  // short
        "{01234567-89AB-CDEF-FEDC-BA98765432100}",  // long
        "{01234567-89AB-CDEF-FEDCBA98-76543210}",  // dash misplaced
        "{0123456G-89AB-CDEF-FEDC-BA9876543210}",  // not hex
        "{01234567-89AB-CDEF-FEDC-BA9876543210)",
        "{ 1234567-89AB-CDEF-FEDC-BA9876543210}",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        TGUID g;
        EXPECT_FALSE(TryStringToGUID(text, g));
        try {
            StringToGUID(text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid GUID value");
        }
    }
}

}  // namespace
