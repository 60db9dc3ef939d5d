/*
 * Pins down the exact message text of EDIZException for both constructors, the fallback for
 * arguments that do not fit, and catching through the base class. The two constructors pad the
 * code differently, so the expected strings must match to the blank.
 */
#include "engine/base/errors.h"

#include <gtest/gtest.h>

namespace {

using engine::EDIZException;

TEST(EDIZException, PlainMessageCarriesZeroPaddedCode)
{
    // Five digits is a minimum width: 7 gains four zeros, while 123456 keeps its six digits.
    struct Case {
        int32_t code;
        const char* message;
        const char* expected;
    } cases[] = {
        {30004, "x", "x - Native error: 30004"},
        {7, "x", "x - Native error: 00007"},
        {123, "y", "y - Native error: 00123"},
        {123456, "z", "z - Native error: 123456"},
    };
    for (const Case& c : cases) {
        EDIZException e(c.code, c.message);
        EXPECT_EQ(e.Message(), c.expected);
        EXPECT_EQ(e.NativeError, c.code);
        EXPECT_STREQ(e.ClassName(), "EDIZException");
    }
}

TEST(EDIZException, FormattedMessageCarriesBlankPaddedCode)
{
    // The empty argument list selects the formatting constructor, and the five blanks are one from
    // the suffix plus four of padding for 7.
    EXPECT_EQ(EDIZException(7, "x", {}).Message(), "x - Native error:     7");
    EXPECT_EQ(EDIZException(123, "%s", {"y"}).Message(), "y - Native error:   123");
    EDIZException limit(30004, "Memory limit exceeded (Limit = %d bytes)", {100});
    EXPECT_EQ(limit.Message(), "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
    EXPECT_EQ(limit.NativeError, 30004);
    EXPECT_EQ(EDIZException(30051, "Cannot cast from '%s' to '%s'", {"STRING", "INTEGER"}).Message(),
              "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
}

TEST(EDIZException, ArgumentsThatDoNotFitKeepThePattern)
{
    // In each case the placeholders stay in the text unreplaced, and the suffix still follows the
    // fallback wording.
    struct Case {
        const char* pattern;
        rtl::TVarRecs args;
    } cases[] = {
        {"Unknown DataType: '%s'", {42}},  // wrong kind for %s
        {"Invalid bit no = %d, number of bits = %d", {3}},  // argument missing
        {"Value %d", {"text"}},  // wrong kind for %d
    };
    for (const Case& c : cases) {
        EDIZException e(30289, c.pattern, c.args);
        EXPECT_EQ(e.Message(), std::string(c.pattern) + " Arguments are invalid! - Native error: 30289");
        EXPECT_EQ(e.NativeError, 30289);
    }
}

TEST(EDIZException, IsCaughtAsRuntimeException)
{
    try {
        // The base-class handler still sees the code, since it is part of the text.
        throw EDIZException(30001, "Invalid pointer");
    } catch (const rtl::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid pointer - Native error: 30001");
    }
}

}  // namespace
