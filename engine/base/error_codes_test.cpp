#include "engine/base/error_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace engine {
namespace {

TEST(ErrorCodes, TheTableHoldsEachCodeOnceInItsRanges)
{
    std::set<std::string_view> names;
    int own = 0;
    for (const TDIZErrorCodeInfo& info : ErrorCodeTable()) {
        // Two parse errors of the SQL statements have always carried short
        // codes (NOT without NULL, a bad name in INSERT's column list).
        const bool shortParseCode =
            info.Code == ec::ParseColumnConstraintNullExpected || info.Code == ec::ParseInsertFieldNameExpected;
        EXPECT_TRUE((info.Code >= 10000 && info.Code <= 10999) || (info.Code >= 20000 && info.Code <= 20999) ||
                    (info.Code >= 30000 && info.Code <= 30999) || shortParseCode)
            << info.Code;
        EXPECT_TRUE(names.insert(info.Name).second) << info.Name;
        EXPECT_FALSE(info.RaisedBy.empty()) << info.Name;
        EXPECT_FALSE(ErrorKindMeaning(info.Kind).empty()) << info.Name;
        own += info.Origin == TDIZErrorCodeOrigin::Own ? 1 : 0;
    }
    EXPECT_GT(own, 0);
    EXPECT_LT(own, int(ErrorCodeTable().size()) / 4);
}

TEST(ErrorCodes, FindsACodeByNumber)
{
    const TDIZErrorCodeInfo* info = FindErrorCode(ec::AddIndexNilPointer);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Name, "AddIndexNilPointer");
    EXPECT_EQ(info->Message, "Nil pointer occured");
    EXPECT_EQ(info->Kind, TDIZErrorKind::Internal);
    // A user's fault, another user's hold and a damaged file are told apart.
    EXPECT_EQ(FindErrorCode(ec::ParseOrderByTokenExpected)->Kind, TDIZErrorKind::Syntax);
    EXPECT_EQ(FindErrorCode(ec::OpenTableCannotOpenTable)->Kind, TDIZErrorKind::Locked);
    EXPECT_EQ(FindErrorCode(ec::CheckConstraintsPrimaryKeyConstraint)->Kind, TDIZErrorKind::Rule);
    EXPECT_EQ(FindErrorCode(ec::RecoverHotJournalJournalDamaged)->Kind, TDIZErrorKind::Damaged);
    EXPECT_EQ(FindErrorCode(10001), nullptr);
    EXPECT_EQ(FindErrorCode(0), nullptr);
}

}  // namespace
}  // namespace engine
