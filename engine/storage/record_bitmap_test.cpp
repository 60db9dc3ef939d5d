#include "engine/storage/record_bitmap.h"

#include <gtest/gtest.h>

#include "engine/storage/records_test_support.h"
#include "platform/rtl/exceptions.h"

using namespace engine;
using records_test::CodeOf;

namespace {

// Ten records a page: bit = page x 10 + slot.
class Table : public TDIZBitmapTable {
public:
    int32_t State = 5;
    int32_t Shape = 1;
    int32_t MaxEntries = 9;
    int64_t RecordIDToBitNo(const TDIZPageItemID& id) override { return int64_t(id.PageNo) * 10 + id.PageItemNo; }
    TDIZPageItemID BitNoToRecordID(int64_t b) override { return {int32_t(b / 10), uint16_t(b % 10)}; }
    int32_t TableState() override { return State; }
    int32_t GetMaxEntriesPerPage(int32_t) override { return MaxEntries; }
    int32_t IndexState(int32_t) override { return Shape; }
};

TDIZPageItemID R(int64_t bit)
{
    return {int32_t(bit / 10), uint16_t(bit % 10)};
}

class RecordBitmap : public records_test::EngineMemory {};

TEST_F(RecordBitmap, RecordBasedCountsNumbersAndSearches)
{
    EXPECT_EQ(CodeOf([] { TDIZRecordBitmap b(nullptr); }), 10425);
    Table t;
    TDIZRecordBitmap b(&t);
    EXPECT_EQ(b.TableState(), -1);
    EXPECT_TRUE(b.Outdated());
    b.SetTableState(t.TableState());
    EXPECT_FALSE(b.Outdated());
    for (int bit : {3, 7, 9})
        b.ShowRecord(R(bit));
    EXPECT_EQ(b.Size(), 10);  // grown to the highest bit + 1
    EXPECT_EQ(b.GetRecordCount(), 3);
    EXPECT_EQ(b.GetRecNoByRecordID(R(7)), 2);
    EXPECT_EQ(b.GetRecNoByRecordID(R(8)), 3);  // hidden: the number it would have
    EXPECT_EQ(b.GetRecNoByRecordID(R(0)), 1);
    EXPECT_EQ(b.GetRecNoByRecordID(R(25)), -1);
    EXPECT_FALSE(b.IsRecordVisible(R(25)));
    EXPECT_EQ(b.GetRecordIDByRecNo(3), R(9));
    TDIZPageItemID f;
    ASSERT_TRUE(b.FindRecord(false, true, R(7), f));
    EXPECT_EQ(f, R(9));
    ASSERT_TRUE(b.FindRecord(false, false, R(7), f));
    EXPECT_EQ(f, R(3));
    ASSERT_TRUE(b.FindRecord(true, true, R(7), f));
    EXPECT_EQ(f, R(3));
    ASSERT_TRUE(b.FindRecord(false, false, R(40), f));  // from beyond the end backward
    EXPECT_EQ(f, R(9));
    EXPECT_FALSE(b.FindRecord(false, true, R(9), f));
    b.HideRecord(R(7));
    EXPECT_EQ(b.GetRecordCount(), 2);
    b.ShowRecord(R(24));
    EXPECT_EQ(b.Size(), 25);
    t.State = 6;
    EXPECT_TRUE(b.Outdated());
    b.Clear();
    EXPECT_FALSE(b.Active());
    EXPECT_EQ(b.Size(), 0);
}

TEST_F(RecordBitmap, IndexBasedNumbersStayWithinTheirRange)
{
    Table t;
    TDIZRecordBitmap b(&t);
    b.SetIndexBased(true, 42);
    b.SetActive(true);
    b.SetTableState(t.State);
    TDIZKeyPath p;
    p.AddItem(1, 2, 5);
    p.AddItem(2, 0, 9);
    b.ShowRecord(42, p);
    EXPECT_EQ(b.Size(), 32);  // bit 31
    EXPECT_TRUE(b.IsRecordVisible(42, p));
    EXPECT_EQ(b.GetRecNoByIndexPos(42, p), 1);
    TDIZKeyPath back;
    b.GetIndexPosByRecNo(42, 1, back);
    ASSERT_EQ(back.Count, 2);
    EXPECT_EQ(back.Items[0].EntryNo, 2);
    EXPECT_EQ(back.Items[1].EntryNo, 0);

    // A rebuilt index (new shape) outdates the bitmap although the table
    // state is the same.
    EXPECT_FALSE(b.Outdated());
    t.Shape = 2;
    EXPECT_TRUE(b.Outdated());

    // A number beyond 32 bits is never cut: the bitmap gives up instead.
    t.MaxEntries = 450;
    TDIZKeyPath deep;
    for (int i = 0; i < 4; ++i)
        deep.AddItem(i, 449, 450);
    EXPECT_GT(deep.GetBitmapRecNoByIndexPosition(450), int64_t(INT32_MAX));
    b.ShowRecord(42, deep);
    EXPECT_TRUE(b.IndexRangeExceeded());
    EXPECT_FALSE(b.Active());
    EXPECT_EQ(b.Size(), 0);
    EXPECT_FALSE(b.IsRecordVisible(42, deep));

    // Changing a record by identifier empties an index-based bitmap.
    t.MaxEntries = 9;
    b.SetIndexBased(true, 42);
    b.SetActive(true);
    b.ShowRecord(42, p);
    b.HideRecord(R(3));
    EXPECT_FALSE(b.Active());
    EXPECT_EQ(b.Size(), 0);
}

}  // namespace
