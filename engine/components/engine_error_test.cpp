/*
 * Pins the exact texts of EDIZEngineError and the throwing rule of CheckCursorResult. The first
 * test builds exceptions directly from a table of codes; the second goes through CheckCursorResult
 * and inspects what arrives at a handler for the base class.
 */
#include "engine/components/engine_error.h"

#include <gtest/gtest.h>

using engine::CheckCursorResult;
using engine::EDIZEngineError;

namespace {

TEST(EngineErrorTest, MessagesOfTheResultCodes)
{
    struct Case {
        int32_t code;
        const char* passed;
        const char* errorMessage;
    };
    // The rows -9 and -14 pass "ignored" to show that a caller's text counts only for -8. The rows
    // 0 and 5 show that the constructor accepts codes that are not failures; only
    // CheckCursorResult filters out 0.
    const Case cases[] = {
        {-1, "", "Error adding record"},
        {-2, "", "Error updating record"},
        {-3, "", "Error deleting record"},
        {-4, "", "Error updating record - record was modified by other process"},
        {-5, "", "Error deleting record - record was modified by other process"},
        {-6, "", "Error updating record - record was deleted by other process"},
        {-7, "", "Error deleting record - record was deleted by other process"},
        {-8, "Key violation in index 'PK'", "Key violation in index 'PK'"},
        {-9, "ignored", "Cannot update record in temporary mode"},
        {-10, "", "Cannot delete record in temporary mode"},
        {-11, "", "Cannot cancel operation in temporary mode"},
        {-12, "", "Record is locked"},
        {-13, "", "Table is locked"},
        {-14, "ignored", ""},
        {0, "", ""},
        {5, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EDIZEngineError e(c.code, c.passed);
        EXPECT_EQ(e.ErrorCode(), c.code);
        EXPECT_EQ(e.ErrorMessage(), c.errorMessage);
        EXPECT_EQ(e.Message(), "Dezadore Engine Error # " + std::to_string(c.code) + " " + c.errorMessage);
    }
    EXPECT_STREQ(EDIZEngineError(-12).what(), "Dezadore Engine Error # -12 Record is locked");
    // An unknown code leaves the separating space at the end of the message.
    EXPECT_STREQ(EDIZEngineError(-20).what(), "Dezadore Engine Error # -20 ");
}

TEST(EngineErrorTest, CheckCursorResultRaisesForEveryCodeButZero)
{
    // The text alone must not cause a throw; the code decides.
    EXPECT_NO_THROW(CheckCursorResult(0, "anything"));
    try {
        CheckCursorResult(-8, "Field 'Nr' must have a value");
        // Reached only if nothing was thrown; without it the test would pass silently.
        FAIL() << "no exception";
    } catch (const rtl::EDatabaseError& e) {  // the platform's database error
        // Catching by reference keeps the derived object, so the cast can find it; the assertion
        // stops the test before a null pointer is used.
        auto* engineError = dynamic_cast<const EDIZEngineError*>(&e);
        ASSERT_NE(engineError, nullptr);
        EXPECT_EQ(engineError->ErrorCode(), -8);
        EXPECT_STREQ(e.ClassName(), "EDIZEngineError");
        EXPECT_EQ(e.Message(), "Dezadore Engine Error # -8 Field 'Nr' must have a value");
    }
    EXPECT_THROW(CheckCursorResult(-13), EDIZEngineError);
}

}  // namespace
