/*
 * Checks that rows come back with the same values and order whether stores and sorts hold them in
 * memory or in temporary files. The unit tests write rows value by value through the common writer
 * interface, read them back by cursor, by number or by callback, and compare them with an
 * expectation kept outside the store. The byte budget picks the path: -1 is expected to keep these
 * small sets in memory, 0 to send them to a file. The last test does this through SQL, setting the
 * process-wide budget before each query and watching the file count to see that rows really
 * spilled.
 */
#include "engine/sql/row_spill.h"

#include "engine/base/engine_modules.h"
#include "engine/sql/relational_operators.h"
#include "engine/sql/select_test_support.h"
#include "engine/storage/temporary_engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace select_testing;

// The rows of a test: an integer key, a text, a null and a float.
struct TestRow {
    // Drawn from 0 to 9 in MakeRows, so keys repeat often and a sort on them has many ties.
    int32_t Key;
    // Begins with the row's number, which tells rows with equal keys apart.
    std::string Text;
    double Float;
};

// Takes the base class so that stores and sorters are filled by the same code. It adds exactly
// four values before EndRow, so the target must have been made with width 4.
void WriteRow(TDIZRowWriter& writer, const TestRow& row)
{
    // The third value is null but still has a type, because ExpectRow checks that a null keeps its
    // type through the stored form.
    TDIZVariant key, text, none(TDIZBaseFieldType::bftVarchar), number;
    key.SetAsInteger(row.Key);
    text.SetAsAnsiString(row.Text);
    number.SetAsDouble(row.Float);
    writer.AddValue(key);
    writer.AddValue(text);
    writer.AddValue(none);
    writer.AddValue(number);
    writer.EndRow();
}

void ExpectRow(const TDIZVariant* values, const TestRow& row)
{
    // A fatal assertion in a helper returns from the helper only. It keeps the reads below from
    // touching a null row, while the calling test goes on.
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0].DataType(), TDIZBaseFieldType::bftSignedInt32);
    EXPECT_EQ(values[0].AsInteger(), row.Key);
    EXPECT_EQ(values[1].AsAnsiString(), row.Text);
    EXPECT_TRUE(values[2].IsNull());
    EXPECT_EQ(values[2].DataType(), TDIZBaseFieldType::bftVarchar);
    // Exact equality is right even for thirds such as 1.0 / 3: the stored form keeps the double's
    // bytes, so nothing is rounded on the way.
    EXPECT_EQ(values[3].AsDouble(), row.Float);
}

// The same count and seed give the same rows on every platform: the output of mt19937 is fixed by
// the standard, and plain remainders are used instead of a library distribution. The braces also
// fix the order of the two draws, key first and then the text's padding.
std::vector<TestRow> MakeRows(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<TestRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(
            {int32_t(random() % 10), "Zeile " + std::to_string(i) + std::string(random() % 40, 'x'), double(i) / 3});
    return rows;
}

// Starts and stops the engine around each test. Stores, sorters and cursors are locals of the test
// bodies, so they are destroyed before TearDown shuts down the engine their temporary files belong
// to.
class RowSpill : public ::testing::Test {
protected:
    void SetUp() override { EngineStartup(); }
    void TearDown() override { EngineShutdown(); }
};

TEST_F(RowSpill, AStoreGivesBackItsRowsFromMemoryAndFromItsEncryptedFile)
{
    const std::vector<TestRow> rows = MakeRows(3000, 1);
    for (const int64_t budget : {int64_t(-1), int64_t(0)}) {
        SCOPED_TRACE(budget);
        TDIZRowStore store(4, false, budget);
        for (const TestRow& row : rows)
            WriteRow(store, row);
        EXPECT_EQ(store.Count(), int64_t(rows.size()));
        EXPECT_EQ(store.InMemory(), budget < 0);
        auto cursor = store.OpenCursor();
        // Position tells of the row given last, so it is taken right after Next gave row 1000.
        // Seeking there later must give row 1000 again and then 1001, not start at 1001.
        int64_t positionOf1000 = -1;
        const TDIZVariant* previous = nullptr;
        for (size_t i = 0; i < rows.size(); ++i) {
            const TDIZVariant* values = cursor->Next();
            ExpectRow(values, rows[i]);
            // The row before stays readable.
            if (previous != nullptr) {
                // Checked after the Next that gave row i: row i - 1 is then one call old, and a
                // row is valid until the second call after its own.
                EXPECT_EQ(previous[1].AsAnsiString(), rows[i - 1].Text);
            }
            previous = values;
            if (i == 1000)
                positionOf1000 = cursor->Position();
        }
        // The call that finds the end must not count against the rows given before it, which is
        // why the last row is read once more afterwards.
        EXPECT_EQ(cursor->Next(), nullptr);
        EXPECT_EQ(previous[1].AsAnsiString(), rows.back().Text);
        cursor->Seek(positionOf1000);
        ExpectRow(cursor->Next(), rows[1000]);
        ExpectRow(cursor->Next(), rows[1001]);
        if (store.File() != nullptr) {
            // The file holds no row in the clear.
            std::string raw(size_t(store.FileBytes()), '\0');
            // Reads through the bare file handle, past the decryption the store does for its own
            // reads. In plain bytes the searched text would turn up many times, in rows 1, 10 to
            // 19, 100 to 199 and 1000 to 1999.
            ASSERT_EQ(::pread(store.File()->Handle(), raw.data(), raw.size(), 0), ssize_t(raw.size()));
            EXPECT_EQ(raw.find("Zeile 1"), std::string::npos);
        }
    }
}

TEST_F(RowSpill, AStoreInMemoryReadsItsRowsByNumberWithinItsBudget)
{
    // Rows of up to 50 bytes: many span two of the store's blocks.
    const std::vector<TestRow> rows = MakeRows(3000, 3);
    // Rows added later are read after the next call; earlier ones stay
    // where they were, also when the call before ended inside one of the
    // first, smaller blocks of decoded rows.
    for (const size_t readAfter : {size_t(7), size_t(47), size_t(2000)}) {
        SCOPED_TRACE(readAfter);
        TDIZRowStore store(4, false, -1);
        for (size_t i = 0; i < readAfter; ++i)
            WriteRow(store, rows[i]);
        ASSERT_TRUE(store.RandomAccess());
        // The addresses themselves are kept, not copies of the rows, since callers may hold such
        // pointers while more rows are added and decoded.
        const TDIZVariant* first = store.RowAt(0);
        const TDIZVariant* last = store.RowAt(int64_t(readAfter - 1));
        for (size_t i = readAfter; i < rows.size(); ++i)
            WriteRow(store, rows[i]);
        ASSERT_TRUE(store.RandomAccess());
        // Compares pointers: the second RandomAccess has to decode only the rows added since the
        // first and leave the earlier ones in place.
        EXPECT_EQ(store.RowAt(0), first);
        EXPECT_EQ(store.RowAt(int64_t(readAfter - 1)), last);
        for (size_t i = 0; i < rows.size(); ++i)
            ExpectRow(store.RowAt(int64_t(i)), rows[i]);
        EXPECT_EQ(store.RowAt(int64_t(rows.size())), nullptr);
    }
    TDIZRowStore store(4, false, -1);
    for (const TestRow& row : rows)
        WriteRow(store, row);

    // In memory, but with no room for the decoded values beside the bytes;
    // in a file.
    const int64_t bytes = store.ByteSize();
    // The first budget holds the bytes with 65536 to spare. The 3000 rows have 12000 values, which
    // leaves less than 6 bytes for each decoded one, too few for a variant, so the store stays in
    // memory yet refuses access by number.
    for (const int64_t budget : {bytes + 65536, int64_t(0)}) {
        TDIZRowStore small(4, false, budget);
        for (const TestRow& row : rows)
            WriteRow(small, row);
        EXPECT_EQ(small.InMemory(), budget > 0);
        EXPECT_FALSE(small.RandomAccess());
        // Without a RandomAccess that gave true there are no decoded rows, and RowAt answers null.
        EXPECT_EQ(small.RowAt(0), nullptr);
    }
}

TEST_F(RowSpill, TextsReadFromRecordsKeepOnlyTheBytesTheyUse)
{
    // Texts as a record holds them: the field's whole area, the text, its
    // terminator and whatever the area held before.
    struct Case {
        // The area handed to the store is FieldBytes long, while Bytes is the part expected back,
        // so the distance between them is what the store must drop.
        TDIZBaseFieldType Type;
        std::string Bytes;  // the text and its terminator
        int32_t FieldBytes;
    };
    const std::u16string wide = u"Größe ÄÖÜ";
    // c_str guarantees the terminator, so one unit more than size may be read: 9 units and the
    // terminator make 20 bytes.
    const std::string wideBytes(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
    // The empty varchar is expected to keep two zero bytes, and the full field its 12 bytes with
    // no terminator added.
    const Case cases[] = {
        {TDIZBaseFieldType::bftVarchar, std::string("Zeile 17") + '\0', 41},
        {TDIZBaseFieldType::bftChar, std::string("Größe €") + '\0', 201},
        {TDIZBaseFieldType::bftVarchar, std::string(2, '\0'), 41},  // an empty text
        {TDIZBaseFieldType::bftVarchar, std::string(12, 'x'), 12},  // a full field without terminator
        {TDIZBaseFieldType::bftWideVarchar, wideBytes, 82},
    };
    for (const int64_t budget : {int64_t(-1), int64_t(0)}) {
        SCOPED_TRACE(budget);
        TDIZRowStore store(1, false, budget);
        int64_t expectedBytes = 0;
        for (const Case& c : cases) {
            // The filler is not zero, so bytes kept from beyond the terminator would show up in
            // both the size and the content checks.
            std::string area(size_t(c.FieldBytes), '#');
            area.replace(0, c.Bytes.size(), c.Bytes);
            TDIZVariant value;
            value.SetData(area.data(), c.FieldBytes, c.Type, true);
            store.AddValue(value);
            store.EndRow();
            // 8 bytes of row header, 8 of value header, then the bytes rounded up to a multiple of
            // 8. "Zeile 17" with its terminator is 9 bytes, stored as 16, so its row takes 32.
            expectedBytes += 8 + 8 + int64_t((c.Bytes.size() + 7) / 8 * 8);
        }
        for (int i = 0; i < 3000; ++i) {  // enough to move the rows to the file
            TDIZVariant filler;
            filler.SetAsInteger(i);
            store.AddValue(filler);
            store.EndRow();
            // A 4-byte integer is padded to 8, so each filler row takes 24 bytes and all 3000 take
            // 72000.
            expectedBytes += 8 + 8 + 8;
        }
        // ByteSize counts the bytes in the file and those still in memory together, so both
        // budgets must give the same sum.
        EXPECT_EQ(store.ByteSize(), expectedBytes);
        EXPECT_EQ(store.InMemory(), budget < 0);
        auto cursor = store.OpenCursor();
        for (const Case& c : cases) {
            const TDIZVariant* v = cursor->Next();
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v[0].DataType(), c.Type);
            ASSERT_EQ(v[0].DataSize(), int32_t(c.Bytes.size()));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(v[0].pData()), c.Bytes.size()), c.Bytes);
            // An empty text stays a text: copied into a record, not a null.
            char record[256] = {};
            // The buffer's 256 bytes hold the widest field of the cases, 201.
            EXPECT_TRUE(v[0].CopyDataToAddress(record, c.FieldBytes));
        }
    }
}

TEST_F(RowSpill, ASortIsStableInMemoryAndOverManyRunsAndMergePasses)
{
    const std::vector<TestRow> rows = MakeRows(5000, 2);
    // The reference order comes from the standard library's stable sort, so rows with equal keys
    // stand in the order MakeRows made them.
    std::vector<TestRow> expected = rows;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TestRow& a, const TestRow& b) { return a.Key < b.Key; });
    // 0: a run per row, more runs than one merge takes at once.
    for (const int64_t budget : {int64_t(-1), int64_t(200000), int64_t(0)}) {
        SCOPED_TRACE(budget);
        // Subtracting is a valid comparison here because keys lie between 0 and 9 and the
        // difference can't overflow. It looks at the key only, so ties are left to the sorter's
        // stability.
        TDIZRowSorter sorter(
            4, [](const TDIZVariant* a, const TDIZVariant* b) { return a[0].AsInteger() - b[0].AsInteger(); }, false,
            budget);
        for (const TestRow& row : rows)
            WriteRow(sorter, row);
        // Asked before Finish, which empties the sorter.
        EXPECT_EQ(sorter.SpilledRunCount() > 0, budget >= 0);
        std::unique_ptr<TDIZRowSet> sorted = sorter.Finish();
        EXPECT_EQ(sorted->InMemory(), budget < 0);
        ASSERT_EQ(sorted->Count(), int64_t(expected.size()));
        auto cursor = sorted->OpenCursor();
        for (size_t i = 0; i < expected.size(); ++i) {
            const TDIZVariant* values = cursor->Next();
            ExpectRow(values, expected[i]);
            if (sorted->InMemory()) {
                // In memory, the cursor and RowAt must hand out the very same row, not two decoded
                // copies. A sorted set allows RowAt without a RandomAccess call before it.
                EXPECT_EQ(sorted->RowAt(int64_t(i)), values);
            }
        }
        EXPECT_EQ(cursor->Next(), nullptr);
    }
}

// A sort told its leading slot sorts on number keys and must give exactly
// the order of its comparison alone: nulls, signs, widths, -0 and ties; a
// run it cannot key (integers beside doubles, NaN, texts) falls back.
TEST_F(RowSpill, ASortOnALeadingNumberSlotOrdersAsItsComparison)
{
    using Make = std::function<void(TDIZVariant&, int)>;
    const double nan = std::nan("");
    struct Case {
        const char* Name;
        // Puts the sort value for row i into the variant, which is reused from row to row, so it
        // has to set a value or clear it each time.
        Make Value;
    };
    const Case cases[] = {
        {"int32 with nulls",
         [](TDIZVariant& v, int i) {
             // Every seventh row is a null that keeps the integer type; the others run from -6 to
             // 6, for example 2 for row 8.
             i % 7 == 0 ? v.Clear(TDIZBaseFieldType::bftSignedInt32) : v.SetAsInteger(i % 13 - 6);
         }},
        {"widths",
         [](TDIZVariant& v, int i) {
             // Mixes three integer widths in one slot. The 64-bit values lie far outside 32 bits,
             // and those near 4000000000 would turn negative if read as signed 32-bit numbers, so
             // keys must be made from the true value.
             if (i % 3 == 0)
                 v.SetAsInt64(int64_t(i % 11 - 5) << 40);
             else if (i % 3 == 1)
                 v.SetAsSmallint(int16_t(i % 9 - 4));
             else
                 v.SetAsCardinal(uint32_t(4000000000u - i % 5));
         }},
        {"doubles",
         [](TDIZVariant& v, int i) {
             // -0.0 and 0.0 differ in their bits but compare equal, so keys made from the bits
             // alone would wrongly order them instead of leaving a tie.
             const double values[] = {-0.0, 0.0, -1.5, 1.5, -1e300, 1e-300, 2.25, -2.25};
             i % 9 == 0 ? v.Clear(TDIZBaseFieldType::bftDouble) : v.SetAsDouble(values[i % 8]);
         }},
        {"ints beside doubles",
         [](TDIZVariant& v, int i) { i % 2 ? v.SetAsInteger(i % 5) : v.SetAsDouble(i % 7 / 2.0); }},
        {"NaN", [nan](TDIZVariant& v, int i) { v.SetAsDouble(i % 10 == 0 ? nan : double(i % 6)); }},
        {"texts", [](TDIZVariant& v, int i) { v.SetAsAnsiString("t" + std::to_string(i % 17)); }},
    };
    constexpr int kRows = 600;
    for (const Case& c : cases)
        for (const bool descending : {false, true})
            for (const bool byTagToo : {false, true})
                for (const int64_t budget : {int64_t(-1), int64_t(0)}) {
                    SCOPED_TRACE(std::string(c.Name) + (descending ? " desc" : " asc") +
                                 (byTagToo ? " then by tag " : " ") + std::to_string(budget));
                    // Equal values: by the tag descending, or in their order.
                    const TDIZRowSorter::TCompare compare = [=](const TDIZVariant* a, const TDIZVariant* b) {
                        // With the tag as second criterion, equal values put the larger tag first
                        // in both directions. Among the int32 values rows 3 and 16 both hold -3,
                        // so 16 comes before 3; without the tag they tie and 3 stays first.
                        const int r = CompareRowValues(a[0], b[0]);
                        if (r != 0 || !byTagToo)
                            return descending ? -r : r;
                        return CompareRowValues(b[1], a[1]);
                    };
                    // Plain gives no hint, Keyed names slot 0 as the leading one, and KeyedAlone
                    // also promises that nothing but this slot decides.
                    enum { Plain, Keyed, KeyedAlone };
                    // Sorts the same rows afresh on each call and returns their tags in sorted
                    // order, read through FinishInto or through a cursor on the finished set.
                    auto sortedTags = [&](int how, bool into) {
                        TDIZRowSorter sorter(2, compare, false, budget);
                        if (how != Plain)
                            sorter.SetLeadingSlot(0, descending, how == KeyedAlone);
                        TDIZVariant value;
                        for (int i = 0; i < kRows; ++i) {
                            c.Value(value, i);
                            sorter.AddValue(value);
                            // The tag is the number of the row as added, so the list of tags shows
                            // the whole order, ties included.
                            sorter.AddInt64(i);
                            sorter.EndRow();
                        }
                        std::vector<int64_t> tags;
                        if (into) {
                            // The row is valid only during the call, so its tag is copied out at
                            // once.
                            sorter.FinishInto([&](const TDIZVariant* row) { tags.push_back(row[1].AsInt64()); });
                        } else {
                            std::unique_ptr<TDIZRowSet> rows = sorter.Finish();
                            auto cursor = rows->OpenCursor();
                            while (const TDIZVariant* row = cursor->Next())
                                tags.push_back(row[1].AsInt64());
                        }
                        return tags;
                    };
                    const std::vector<int64_t> reference = sortedTags(Plain, false);
                    ASSERT_EQ(reference.size(), size_t(kRows));
                    EXPECT_EQ(sortedTags(Keyed, false), reference);
                    EXPECT_EQ(sortedTags(Keyed, true), reference);
                    // KeyedAlone never asks the comparison about equal keys, so it is a true
                    // promise only when the tag plays no part in the order.
                    if (!byTagToo) {
                        EXPECT_EQ(sortedTags(KeyedAlone, true), reference);
                    }
                }
}

// Every operator that keeps rows gives the same rows in the same order
// whether they stay in memory or go through temporary files.
class SpillingQueries : public SelectFixture {
protected:
    void TearDown() override
    {
        // The budget belongs to the process, not to the fixture. Without this, tests that run
        // later would inherit the 0 set below.
        SetRowSpillBudget(-1);
        SelectFixture::TearDown();
    }
};

TEST_F(SpillingQueries, GiveTheSameRowsInTheSameOrderAsInMemory)
{
    std::mt19937 random(7);
    std::vector<std::vector<std::string>> a, b;
    // About one draw in eight is the empty string. Behind the "t" prefix it gives the plain text
    // "t", so the s columns are never empty.
    auto value = [&](int range) { return random() % 8 == 0 ? std::string() : std::to_string(random() % range); };
    // The last column numbers the rows, so a result that selects n shows which source rows met and
    // in what order.
    for (int i = 0; i < 300; ++i)
        a.push_back({value(20), "t" + value(5), std::to_string(i)});
    for (int i = 0; i < 200; ++i)
        b.push_back({value(25), "t" + value(4), std::to_string(i)});
    const std::vector<Column> columns = {{"k", TDIZAdvancedFieldType::aftInteger},
                                         {"s", TDIZAdvancedFieldType::aftString, 10},
                                         {"n", TDIZAdvancedFieldType::aftInteger}};
    MakeTable("a", columns, a);
    // Only b gets an index, and on n; the join columns k and s have none.
    MakeTable("b", columns, b, {"n"});
    // Doubles, 0 beside -0, meeting integers by value.
    std::vector<std::vector<std::string>> c;
    const char* const numbers[] = {"0", "-0", "1", "1.5", "2", "", "7", "-3"};
    for (int i = 0; i < 150; ++i)
        c.push_back({numbers[random() % 8], "t" + value(5), std::to_string(i)});
    MakeTable("c",
              {{"x", TDIZAdvancedFieldType::aftDouble},
               {"s", TDIZAdvancedFieldType::aftString, 10},
               {"n", TDIZAdvancedFieldType::aftInteger}},
              c);
    // The queries that keep rows outside the result table (the others read
    // their table straight into it); an ORDER BY sorts the rows before they
    // go in.
    struct Case {
        const char* Sql;
        // Whether the query is expected to open a temporary file at budget 0. The aggregate
        // without GROUP BY is the one case marked false.
        bool KeepsRows = true;
    };
    const Case cases[] = {
        {"select a.n, b.n from a join b on a.k = b.k"},
        {"select a.n, b.n from a left join b on a.k = b.k and b.n > 50"},
        {"select a.n, b.n from a right join b on a.k = b.k"},
        {"select a.n, b.n from a full join b on a.k = b.k and a.s = b.s"},
        {"select a.n, b.n from a, b where a.k = b.k and a.n < b.n"},
        {"select a.n, b.n from a cross join b where a.n < 20 and b.n < 15"},
        {"select a.n, b.n from a full join b on a.n < 3 and b.n < 3"},
        {"select k, s, count(*), sum(n), min(s) from a group by k, s"},
        {"select count(*), max(n), sum(k) from a where n > 10", false},
        {"select distinct k, s from a"},
        {"select distinct s, k from a order by k desc"},
        {"select k, n from a order by k, s"},
        {"select top 7, 40 k, n from a order by s"},
        {"select s from a union select s from b"},
        {"select k, s from a union all select k, s from b order by 2"},
        {"select k from a intersect select k from b"},
        {"select k, s from a except select k, s from b"},
        {"select x.k, count(*) from (select distinct k, s from a) as x join b on x.k = b.k group by x.k"},
        {"select x, count(*), sum(n), max(s) from c group by x"},
        {"select distinct x, s from c"},
        {"select c.n, b.n from c left join b on c.s = b.s and c.x = 1"},
        {"select x, s from c except select x, s from c where n > 100"},
        // Columns of two kinds (an integer meets a double) meet by value.
        {"select a.n, c.n from a join c on a.k = c.x"},
        {"select k from a union select x from c"},
        {"select x from c intersect select k from a"},
    };
    for (const auto& [sql, keepsRows] : cases) {
        SCOPED_TRACE(sql);
        // A store takes its budget when it is made, so the budget is set before each run of the
        // query.
        SetRowSpillBudget(-1);
        const std::vector<std::string> inMemory = Select(sql);
        SetRowSpillBudget(0);
        // The count covers the whole process and only grows, so the growth during this query is
        // what matters.
        const int64_t filesBefore = RowSpillFileCount();
        const std::vector<std::string> spilled = Select(sql);
        // Works both ways: queries that keep rows must open a file, and the one that keeps none
        // must not.
        EXPECT_EQ(RowSpillFileCount() > filesBefore, keepsRows);
        // Two empty results would be equal and prove nothing.
        EXPECT_FALSE(inMemory.empty());
        // Compared without sorting, so a changed order fails as well as a changed row.
        EXPECT_EQ(spilled, inMemory);
    }
}

}  // namespace
}  // namespace engine
