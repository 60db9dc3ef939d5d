// A filter tested on the stored record answers as the expression does on
// the record copied out: every filter of a table of cases is compiled into
// its tests on the stored bytes (and on the record copied out) and
// compared, record by record, with the expression's own result (nulls, letter case, collation, partial keys,
// mixed integer widths, constants on either side, IS NULL); a filter the tests
// decide alone must agree exactly, any other must never refuse a record
// the expression takes.  Filtered scans in physical order over several
// pages with free slots give the records and counts of the expression.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/errors.h"
#include "engine/expression/expression.h"
#include "engine/expression/stored_record_filter.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/table_object.h"

using namespace engine;
using namespace storage_test;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

// Artikel: Nr integer, Klein smallint, Gross largeint, Preis double, Name
// string; every fifth row has no Klein, every seventh no Name.
class StoredRecordFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDatabaseDataList();
        session = std::make_unique<TDIZLocalSession>();
        cursor_test::ConfigureSession(*session, dir.File("filter.db"), &waits, 1024);
        session->CreateDatabase();
        session->SetConnected(true);
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftInteger},
                                            {"Klein", aftSmallint},
                                            {"Gross", aftLargeint},
                                            {"Preis", aftDouble},
                                            {"Name", aftString, 20}});
        cursor_test::CreateTable(*session, "Artikel", fields);
        cursor = std::make_unique<cursor_test::RecordCursor>(*session, "Artikel");
        cursor->Open();
        // The collation finds the last two equal to "Müller" (another
        // normalisation form, a soft hyphen): they are other texts all the
        // same.
        const char* names[] = {"Müller", "müller", "Mueller", "Bauer",          "Ärzte",
                               "Zander", "MÜLLER", "",        "Mu\xCC\x88ller", "M\xC3\xBCl\xC2\xADler"};
        for (int32_t nr = 1; nr <= 120; ++nr) {
            cursor->Insert([&] {
                cursor->SetInt(0, nr);
                if (nr % 5 != 0) {
                    int16_t klein = int16_t(nr % 11 - 5);
                    WriteFieldToRecordBuffer(1, cursor->c.FieldDefs(), &klein, cursor->buffer);
                }
                int64_t gross = int64_t(nr) * 1000000007LL;
                WriteFieldToRecordBuffer(2, cursor->c.FieldDefs(), &gross, cursor->buffer);
                double preis = nr * 0.5;
                WriteFieldToRecordBuffer(3, cursor->c.FieldDefs(), &preis, cursor->buffer);
                if (nr % 7 != 0)
                    cursor->SetText(4, names[nr % 10]);
            });
        }
        // Free slots inside pages and a page emptied entirely.
        for (int32_t nr :
             {2, 3, 17, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60})
            if (cursor->Find(nr))
                cursor->c.InternalDelete();
    }
    void TearDown() override
    {
        cursor.reset();
        session.reset();
        FreeDatabaseDataList();
    }

    // Every record of the table, copied out, with its stored form.
    struct Row {
        int32_t Nr;
        std::vector<uint8_t> Memory, Stored;
    };
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        TDIZTableData& table = *cursor->c.TableData();
        cursor->c.InternalFirst();
        while (cursor->c.GetRecordBuffer(grmNext) == grrOK) {
            Row r;
            r.Nr = cursor->Int(0);
            r.Memory.assign(cursor->buffer, cursor->buffer + cursor->c.FRecordBufferSize);
            r.Stored.assign(size_t(table.FieldManager()->DiskRecordBufferSize()), 0);
            table.FieldManager()->MemRecordBufferToDiskRecordBuffer(r.Memory.data(), r.Stored.data());
            rows.push_back(std::move(r));
        }
        return rows;
    }
    // The numbers of the records the cursor's filter shows in physical
    // order, and its record count.
    std::vector<int32_t> Shown() { return cursor->Ints(0, 1000); }

    ScratchDir dir;
    CountingWaits waits;
    std::unique_ptr<TDIZLocalSession> session;
    std::unique_ptr<cursor_test::RecordCursor> cursor;
};

struct FilterCase {
    const char* Text;
    bool CaseInsensitive, PartialKey;
    bool Complete;  // the tests decide the filter alone
    int32_t Tests;  // comparisons compiled from the front of the AND chain
};

const FilterCase kCases[] = {
    {"Nr = 7", false, false, true, 1},
    {"Nr <> 7", false, false, true, 1},
    {"7 < Nr", false, false, true, 1},
    {"Nr >= 100 AND Nr < 110", false, false, true, 2},
    {"(Nr > 10 AND Nr < 90) AND Preis <= 20", false, false, true, 3},
    {"Klein = 4", false, false, true, 1},
    {"Klein <> 0", false, false, true, 1},
    {"Klein >= 3", false, false, true, 1},
    // A null column against a constant standing on the left.
    {"3 > Klein", false, false, true, 1},
    {"2 <= Klein AND 4 <> Klein", false, false, true, 2},
    {"Klein < Nr", false, false, false, 0},
    {"Gross > 50000000000", false, false, true, 1},
    {"Gross = 7000000049", false, false, true, 1},
    {"Nr = 7.5", false, false, true, 1},
    {"Nr > 7.5 AND Nr < 12.25", false, false, true, 2},
    {"Preis = 3", false, false, true, 1},
    {"Preis > 29.75", false, false, true, 1},
    // Whole numbers beside a double column, on either side.
    {"Preis < 4", false, false, true, 1},
    {"14 >= Preis", false, false, true, 1},
    {"Preis <> 31 AND 7 <> Preis", false, false, true, 2},
    {"Name = 'Müller'", false, false, true, 1},
    {"Name <> 'Müller' AND Name <> 'Mu\xCC\x88ller'", false, false, true, 2},
    {"Name = 'müller'", true, false, true, 1},
    {"Name <> 'Bauer'", false, false, true, 1},
    {"Name > 'M'", false, false, true, 1},
    {"Name < 'Bauer'", true, false, true, 1},
    {"Name = 'Mü'", false, true, true, 1},
    {"Name = 'mü'", true, true, true, 1},
    {"'Bauer' = Name", false, false, true, 1},
    {"Name = ''", false, false, true, 1},  // IS NULL
    {"Nr > 20 AND Name LIKE 'M%'", false, false, true, 2},
    {"Nr > 20 AND Name LIKE '%er'", false, false, false, 1},
    {"Name LIKE '%er' AND Nr > 20", false, false, false, 0},
    {"Nr = 1 OR Nr = 9", false, false, false, 0},
    {"Klein IS NULL", false, false, true, 1},
    {"Nr < 30 AND Klein IS NOT NULL AND Nr > 5", false, false, true, 3},
    {"Nr < 30 AND Klein <> Nr", false, false, false, 1},
    {"NOT (Nr = 4)", false, false, false, 0},
};

TEST_F(StoredRecordFilterTest, TestsOnTheStoredRecordAnswerAsTheExpression)
{
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 96u);
    const TDIZFieldDefs& defs = cursor->c.TableData()->FieldManager()->FieldDefs();
    for (const FilterCase& fc : kCases) {
        SCOPED_TRACE(fc.Text);
        TDIZExpression e;
        e.ParseForFilter(&cursor->c, fc.Text, fc.CaseInsensitive, fc.PartialKey);
        std::vector<uint8_t> record(rows[0].Memory.size());
        e.AssignCursorBuffer(record.data(), false);
        TDIZStoredRecordFilter filter, inMemory;
        filter.Compile(&e, defs);
        inMemory.Compile(&e, defs, true);
        EXPECT_EQ(filter.Complete(), fc.Complete);
        EXPECT_EQ(filter.TestCount(), fc.Tests);
        int taken = 0;
        for (const Row& r : rows) {
            std::memcpy(record.data(), r.Memory.data(), record.size());
            const bool expected = e.GetResult();
            const bool accepted = filter.Accepts(r.Stored.data());
            EXPECT_EQ(inMemory.Accepts(r.Memory.data()), accepted) << "Nr " << r.Nr;
            taken += expected;
            if (fc.Complete) {
                EXPECT_EQ(accepted, expected) << "Nr " << r.Nr;
            } else if (expected) {
                EXPECT_TRUE(accepted) << "refused Nr " << r.Nr;
            }
        }
        // The case tells something: neither every record nor none (but
        // the equality with the one record of its value).
        EXPECT_LT(taken, int(rows.size()));
    }
}

TEST_F(StoredRecordFilterTest, TestsKeepTheConstantsTheyWereCompiledWith)
{
    TDIZExpression e;
    e.ParseForFilter(&cursor->c, "Nr = 8", false, false);
    std::vector<uint8_t> record(size_t(cursor->c.FRecordBufferSize));
    e.AssignCursorBuffer(record.data(), false);
    TDIZStoredRecordFilter filter;
    filter.Compile(&e, cursor->c.TableData()->FieldManager()->FieldDefs());
    auto* comparison = dynamic_cast<TDIZExprNodeComparison*>(e.Root());
    ASSERT_NE(comparison, nullptr);
    comparison->Child(1)->Value.SetAsInteger(9);
    for (const Row& r : Rows())
        EXPECT_EQ(filter.Accepts(r.Stored.data()), r.Nr == 8);
    // A null or empty condition has no test and refuses nothing.
    filter.Compile(nullptr, cursor->c.TableData()->FieldManager()->FieldDefs());
    EXPECT_TRUE(filter.Complete());
    EXPECT_EQ(filter.TestCount(), 0);
}

TEST_F(StoredRecordFilterTest, FilteredScansInPhysicalOrderShowTheExpressionsRecords)
{
    const std::vector<Row> rows = Rows();
    for (const char* text : {"Nr > 30 AND Nr < 70", "Klein = 0", "Name = 'Müller' AND Nr > 3", "Name LIKE 'Z%'",
                             "Nr > 20 AND Name LIKE '%er'", "Nr = 999"}) {
        SCOPED_TRACE(text);
        std::vector<int32_t> expected;
        {
            TDIZExpression e;
            e.ParseForFilter(&cursor->c, text, false, false);
            std::vector<uint8_t> record(rows[0].Memory.size());
            e.AssignCursorBuffer(record.data(), false);
            for (const Row& r : rows) {
                std::memcpy(record.data(), r.Memory.data(), record.size());
                if (e.GetResult())
                    expected.push_back(r.Nr);
            }
        }
        cursor->c.ActivateFilters(text, false, false);
        // Step by step (each step a search from the current record), then
        // from the view's bitmap, backwards, and by the count.
        EXPECT_EQ(Shown(), expected);
        EXPECT_EQ(cursor->c.GetRecordCount(), int64_t(expected.size()));
        EXPECT_EQ(Shown(), expected);
        cursor->c.DisableRecordBitmap();
        std::vector<int32_t> backwards;
        cursor->c.InternalLast();
        while (cursor->c.GetRecordBuffer(grmPrior) == grrOK)
            backwards.push_back(cursor->Int(0));
        EXPECT_EQ(std::vector<int32_t>(backwards.rbegin(), backwards.rend()), expected);
        cursor->c.DeactivateFilters();
    }
}

}  // namespace
