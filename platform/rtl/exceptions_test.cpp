/*
 * Checks that exceptions keep their message, class name and error code when caught through a base
 * class or as their own type.
 */
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(Exceptions, CarryMessageAndClassName)
{
    try {
        throw rtl::EConvertError("'x' is not a valid integer value");
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
        EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
}

TEST(Exceptions, DerivedStreamErrorsAreCaughtAsStreamError)
{
    EXPECT_THROW(throw rtl::EReadError("short read"), rtl::EStreamError);
    EXPECT_THROW(throw rtl::EStringListError("index"), rtl::EListError);
}

TEST(Exceptions, LastOSErrorKeepsErrno)
{
    errno = ENOENT;
    try {
        rtl::RaiseLastOSError("open x");
    } catch (const rtl::EOSError& e) {
        EXPECT_EQ(e.ErrorCode, ENOENT);
        // Only the prefix is compared, since the system's own wording after it differs between
        // platforms.
        EXPECT_EQ(e.Message().rfind("open x: ", 0), 0u);
    }
}

}  // namespace
