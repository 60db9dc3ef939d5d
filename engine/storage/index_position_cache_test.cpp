// The cursor's index position cache: a step along an index goes on from
// the position the cursor reached last, as long as the table has not
// changed since.  These tests change the table under a cursor that holds
// such a position and check that the next step is the one the index
// order gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"

namespace engine {
namespace {

using storage_test::CountingWaits;
using storage_test::ScratchDir;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using enum TDIZAdvancedFieldType;

class IndexPositionCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDatabaseDataList();
        TDIZLocalSession creator;
        cursor_test::ConfigureSession(creator, path, &waits, 4096);
        creator.CreateDatabase();
        cursor_test::ConfigureSession(session, path, &waits, 4096);
        session.SetConnected(true);
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Name", aftString, 40}});
        TDIZIndexDefs indexes;
        cursor_test::AddIndexDef(indexes, "IX_NAME", "Name");
        cursor_test::CreateTable(session, "Kunden", fields, indexes);
    }
    void TearDown() override
    {
        session.SetConnected(false);
        FreeDatabaseDataList();
    }

    static void Add(cursor_test::RecordCursor& c, int32_t nr, const std::string& name)
    {
        ASSERT_EQ(c.Insert([&] {
            c.SetInt(0, nr);
            c.SetText(1, name);
        }),
                  0);
    }

    ScratchDir dir;
    std::string path = dir.File("firma.db");
    CountingWaits waits;
    TDIZLocalSession session;
};

// Emptying a table and filling it again with as many records gives the
// records the identities the old ones had.  A cursor brought back to a
// position it saved before must not step on from where that identity stood
// in the old index.
TEST_F(IndexPositionCacheTest, AStepAfterTheTableWasEmptiedAndFilledAgainFollowsTheNewIndex)
{
    cursor_test::RecordCursor a(session, "Kunden");
    a.Open("IX_NAME");
    Add(a, 1, "A");
    Add(a, 2, "B");
    Add(a, 3, "C");
    a.c.InternalFirst();
    ASSERT_EQ(a.c.GetRecordBuffer(grmNext), grrOK);
    ASSERT_EQ(a.c.GetRecordBuffer(grmNext), grrOK);
    ASSERT_EQ(a.Int(0), 2);  // on "B"
    void* saved = a.c.SavePosition();

    a.c.EmptyTable();
    Add(a, 4, "Y");
    Add(a, 5, "Z");
    Add(a, 6, "X");
    // Index order now X(6), Y(4), Z(5).  Whatever record the saved position
    // names now, the step after it is its successor in that order.
    a.c.RestorePosition(saved);
    a.c.FreePosition(saved);
    ASSERT_EQ(a.c.GetRecordBuffer(grmCurrent), grrOK);
    const int32_t current = a.Int(0);
    const std::vector<int32_t> order {6, 4, 5};
    auto at = std::find(order.begin(), order.end(), current);
    ASSERT_NE(at, order.end()) << current;
    const TDIZGetRecordResult next = a.c.GetRecordBuffer(grmNext);
    if (at + 1 == order.end()) {
        EXPECT_EQ(next, grrEOF) << "stepped from " << current << " to " << a.Int(0);
    } else {
        ASSERT_EQ(next, grrOK);
        EXPECT_EQ(a.Int(0), *(at + 1));
    }
    EXPECT_EQ(a.Ints(0, 10), order);
}

// A rolled-back transaction gives the table its earlier state back, and
// the next change then the state the transaction had: a position the
// cursor reached inside the transaction belongs to the tree that was
// rolled back.
TEST_F(IndexPositionCacheTest, AStepAfterARollbackAndANewChangeFollowsTheNewIndex)
{
    cursor_test::RecordCursor a(session, "Kunden");
    a.Open("IX_NAME");
    Add(a, 1, "A");
    Add(a, 2, "B");
    Add(a, 3, "C");
    cursor_test::RecordCursor other(session, "Kunden");
    other.Open("IX_NAME");

    session.StartTransaction();
    Add(other, 4, "AA");  // before "B" in the same leaf
    ASSERT_TRUE(a.Find(2));  // on "B", reached inside the transaction
    session.Rollback();
    Add(other, 5, "ZZ");

    ASSERT_EQ(a.c.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_EQ(a.Int(0), 2);
    ASSERT_EQ(a.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(a.Int(0), 3) << "the step after \"B\" is \"C\"";
    EXPECT_EQ(a.Ints(0, 10), (std::vector<int32_t> {1, 2, 3, 5}));
}

// Another session's transaction changes the tree the cursor's session
// sees only when it commits.  A position the cursor reached while that
// transaction was open belongs to the tree before the commit.
TEST_F(IndexPositionCacheTest, AStepAfterAnotherSessionCommittedFollowsTheNewIndex)
{
    cursor_test::RecordCursor a(session, "Kunden");
    a.Open("IX_NAME");
    Add(a, 1, "A");
    Add(a, 2, "B");
    Add(a, 3, "C");
    TDIZLocalSession second;
    cursor_test::ConfigureSession(second, path, &waits, 4096);
    second.SetConnected(true);
    {
        cursor_test::RecordCursor other(second, "Kunden");
        other.Open("IX_NAME");
        second.StartTransaction();
        Add(other, 4, "AA");  // before "B" in the same leaf
        ASSERT_TRUE(a.Find(2));  // on "B", reached while the insert is not committed
        second.Commit(false);
    }

    ASSERT_EQ(a.c.GetRecordBuffer(grmCurrent), grrOK);
    ASSERT_EQ(a.Int(0), 2);
    ASSERT_EQ(a.c.GetRecordBuffer(grmNext), grrOK);
    EXPECT_EQ(a.Int(0), 3) << "the step after \"B\" is \"C\"";
    EXPECT_EQ(a.Ints(0, 10), (std::vector<int32_t> {1, 4, 2, 3}));
    second.SetConnected(false);
}

}  // namespace
}  // namespace engine
