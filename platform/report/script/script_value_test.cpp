/*
 * Checks the lenient conversions of ScriptValue and the wording of ScriptError. The first test
 * covers Null, text with either decimal sign, rounding, and conversions that must throw; the
 * second covers messages with and without a script name.
 */
#include "platform/report/script/script.h"

#include <gtest/gtest.h>

namespace report::script {
namespace {

TEST(ScriptValueTest, VariantConversions)
{
    EXPECT_EQ(ScriptValue().toInteger(), 0);
    EXPECT_EQ(ScriptValue().toText(), "");
    EXPECT_FALSE(ScriptValue().toBoolean());
    EXPECT_EQ(ScriptValue::string(" 42 ").toInteger(), 42);
    EXPECT_DOUBLE_EQ(ScriptValue::string("2,5").toReal(), 2.5);
    EXPECT_DOUBLE_EQ(ScriptValue::string("2.5").toReal(), 2.5);
    EXPECT_EQ(ScriptValue::real(2.5).toInteger(), 2);  // halves to even
    EXPECT_EQ(ScriptValue::real(3.5).toInteger(), 4);
    EXPECT_EQ(ScriptValue::boolean(true).toInteger(), -1);
    EXPECT_EQ(ScriptValue::boolean(true).toText(), "True");
    EXPECT_TRUE(ScriptValue::string("true").toBoolean());
    // The comma comes from the default format settings, which toText uses, so this expectation
    // depends on them.
    EXPECT_EQ(ScriptValue::real(1.5).toText(), "1,5");
    EXPECT_THROW(ScriptValue::string("abc").toInteger(), ScriptValueError);
    // The value is finite but far beyond the int64_t range, so it is the range check that throws.
    EXPECT_THROW(ScriptValue::real(1e300).toInteger(), ScriptValueError);
    EXPECT_THROW(ScriptValue::object(3).toText(), ScriptValueError);
}

TEST(ScriptValueTest, ErrorMessageNamesScriptAndLine)
{
    ScriptError e("Auftrag1.fr3", 12, "Division by zero");
    EXPECT_STREQ(e.what(), "Script Auftrag1.fr3 line 12: Division by zero");
    EXPECT_EQ(e.line(), 12);
    EXPECT_EQ(ScriptError("", 3, "x").what(), std::string("Script line 3: x"));
}

}  // namespace
}  // namespace report::script
