/*
 * Checks the record bitmap against a stub table whose bit numbers can be worked out by hand, and
 * the set-bit container against a plain bit array. Two tests show, hide, number and search
 * records, first by identifier and then by index position; they change the stub's fields midway to
 * outdate the bitmap or push a position out of range. The last test applies the same operations to
 * both containers and compares their answers.
 */
#include "engine/storage/record_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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
    // Nine entries give the index numbering base 10, so a position's digits read as a plain
    // decimal number.
    int32_t MaxEntries = 9;
    int64_t RecordIDToBitNo(const TDIZPageItemID& id) override { return int64_t(id.PageNo) * 10 + id.PageItemNo; }
    TDIZPageItemID BitNoToRecordID(int64_t b) override { return {int32_t(b / 10), uint16_t(b % 10)}; }
    int32_t TableState() override { return State; }
    int32_t GetMaxEntriesPerPage(int32_t) override { return MaxEntries; }
    int32_t IndexState(int32_t) override { return Shape; }
};

// Names a record by its bit, with the same arithmetic as the stub's BitNoToRecordID; the two must
// stay in step or the expected bits no longer match.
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
    // A new bitmap carries the stamp -1, which differs from the table's state 5, so it counts as
    // outdated until SetTableState stamps the current state.
    EXPECT_EQ(b.TableState(), -1);
    EXPECT_TRUE(b.Outdated());
    b.SetTableState(t.TableState());
    EXPECT_FALSE(b.Outdated());
    for (int bit : {3, 7, 9})
        b.ShowRecord(R(bit));
    EXPECT_EQ(b.Size(), 10);  // grown to the highest bit + 1
    EXPECT_EQ(b.GetRecordCount(), 3);
    // Bits 3, 7 and 9 are set, so bit 7 is the second visible record; hidden bit 8 would follow 3
    // and 7, hence the 3 below.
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
    // Entries 2 and 0 become the digits 3 and 1, in base 10 the number 31, so the size grows to
    // 32.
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
    // Each of the four levels has the highest digit, 450 in base 451, so the number is 451^4 - 1 =
    // 41,371,966,800, far above the 32-bit limit of 2,147,483,647.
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

namespace {

// The list form gives what the bit array gives, through the move from the
// list into the array and back: the same random operations on both, with
// every answer compared after each.
TEST_F(RecordBitmap, SetBitsAnswerAsTheBitArrayInBothForms)
{
    struct Case {
        const char* name;
        int32_t size;
        int32_t setBits;  // bits set before the mixed operations
        bool inOrder;
    };
    // The bits leave the list when their count times 32 exceeds the size and the count is above
    // 64. 400 x 32 = 12,800 is above 4096, so that case reaches the array; 20 x 32 = 640 is above
    // 50 too, but 20 is under the minimum and the list stays.
    const Case cases[] = {
        {"few in order", 100000, 30, true},
        {"few out of order", 100000, 30, false},
        {"past the share", 4096, 400, false},
        {"small size", 50, 20, false},
        {"none", 1000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        TDIZRecordBits bits;
        TDIZBitsArray reference;
        bits.SetSize(c.size);
        reference.SetSize(c.size);
        EXPECT_TRUE(bits.Sparse());
        // An ASSERT that fails in here leaves only the lambda; the test itself goes on with the
        // next step.
        auto check = [&] {
            ASSERT_EQ(bits.Size(), reference.Size());
            ASSERT_EQ(bits.NonZeroBitCount(), reference.NonZeroBitCount());
            for (int32_t probe : {0, 1, reference.Size() / 3, reference.Size() - 2, reference.Size() - 1}) {
                if (probe < 0 || probe >= reference.Size())
                    continue;
                EXPECT_EQ(bits.GetBit(probe), reference.GetBit(probe)) << probe;
                EXPECT_EQ(bits.GetBitPositionByBitNo(probe), reference.GetBitPositionByBitNo(probe)) << probe;
                for (bool forward : {true, false}) {
                    // Both start from the same odd value, so the comparison also covers what a
                    // failed Find leaves in its result.
                    int32_t a = -7, b = -7;
                    EXPECT_EQ(bits.Find(false, forward, probe, a), reference.Find(false, forward, probe, b));
                    EXPECT_EQ(a, b) << probe << " " << forward;
                }
            }
            for (bool forward : {true, false}) {
                int32_t a = -7, b = -7;
                EXPECT_EQ(bits.Find(true, forward, 0, a), reference.Find(true, forward, 0, b));
                EXPECT_EQ(a, b);
                // From beyond either end.
                EXPECT_EQ(bits.Find(false, forward, -5, a), reference.Find(false, forward, -5, b));
                EXPECT_EQ(bits.Find(false, forward, reference.Size() + 5, a),
                          reference.Find(false, forward, reference.Size() + 5, b));
            }
            // Walks from end to end, each step from the bit found before.
            for (bool forward : {true, false}) {
                int32_t a = -7, b = -7;
                bool more = bits.Find(true, forward, 0, a);
                ASSERT_EQ(more, reference.Find(true, forward, 0, b));
                while (more) {
                    ASSERT_EQ(a, b);
                    // The current bit is passed by value and the result by reference, so one
                    // variable can serve as both.
                    more = bits.Find(false, forward, a, a);
                    ASSERT_EQ(more, reference.Find(false, forward, b, b));
                }
            }
            // The step grows with the count, so at most seven positions are probed: 30 bits give
            // step 5 and the positions 0, 5, 10 up to 25.
            for (int32_t n = 0; n < reference.NonZeroBitCount(); n += 1 + reference.NonZeroBitCount() / 7)
                EXPECT_EQ(bits.GetBitNoByBitPosition(n), reference.GetBitNoByBitPosition(n)) << n;
        };
        for (int32_t i = 0; i < c.setBits; ++i) {
            // In order, 30 bits over 100,000 lie 3333 apart, the last at 96,657. Random draws may
            // hit a bit twice, which must still count once.
            const int32_t bit =
                c.inOrder ? i * (c.size / std::max(c.setBits, 1)) : int32_t(random() % uint32_t(c.size));
            bits.SetBit(bit, true);
            reference.SetBit(bit, true);
        }
        check();
        if (c.setBits * TDIZRecordBits::SparseShare > c.size && c.setBits > TDIZRecordBits::SparseMinimum)
            EXPECT_FALSE(bits.Sparse());
        else
            EXPECT_TRUE(bits.Sparse());
        // Clearing, setting again, growing and shrinking.
        for (int32_t i = 0; i < 40; ++i) {
            const int32_t bit = int32_t(random() % uint32_t(c.size));
            const bool value = random() % 2 == 0;
            bits.SetBit(bit, value);
            reference.SetBit(bit, value);
        }
        check();
        bits.SetSize(c.size + 77);
        reference.SetSize(c.size + 77);
        // Sets a bit in the newly added range, which the later shrink to half the size must drop
        // from the list as from the array.
        bits.SetBit(c.size + 70, true);
        reference.SetBit(c.size + 70, true);
        check();
        bits.SetSize(c.size / 2);
        reference.SetSize(c.size / 2);
        check();
        // Half the size is now the first bit number past the end. Positions count from 0, so the
        // bit count itself is already one too many below.
        EXPECT_EQ(CodeOf([&] { bits.GetBit(c.size / 2); }), 10394);
        EXPECT_EQ(CodeOf([&] { bits.SetBit(-1, true); }), 10395);
        EXPECT_EQ(CodeOf([&] { bits.GetBitNoByBitPosition(bits.NonZeroBitCount()); }), 10428);
        EXPECT_EQ(CodeOf([&] { bits.GetBitPositionByBitNo(c.size / 2); }), 10429);
        // Size 0 empties either form into the list again.
        bits.SetSize(0);
        EXPECT_TRUE(bits.Sparse());
        EXPECT_EQ(bits.NonZeroBitCount(), 0);
        bits.SetSize(10);
        bits.SetAllBits();
        EXPECT_EQ(bits.NonZeroBitCount(), 10);
    }
}

}  // namespace
