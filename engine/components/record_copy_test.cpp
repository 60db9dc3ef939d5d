/*
 * Runs CopyDataSetRecords between in-memory client datasets and checks the copied records, the log
 * text, the returned flag and where source and destination stand afterwards. The free helpers
 * build and read the datasets. The fixture's Copy supplies a null component and name matching, so
 * the log lines here say "unknown". Continue and Log belong to the fixture and carry over from one
 * copy to the next within a test, so a test that copies repeatedly resets what it checks. Failures
 * are provoked by data that does not convert, by a required field left null, or by a dataset
 * subclass whose overrides misbehave.
 */
#include "engine/components/record_copy.h"

#include "engine/base/errors.h"
#include "platform/db/client_dataset.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace engine {
namespace {

using data::TClientDataSet;
using data::TDataSet;

// One column for Create. The size goes to the field definition unchanged; the entries here give 0
// for types that need no length, such as integers, dates and blobs.
struct FieldSpec {
    const char* name;
    data::TFieldType type;
    int size;
};

// Every field type the datasets store, under the same names on both sides.
const std::vector<FieldSpec> AllTypes = {
    {"Text", data::ftString, 30},
    {"Fixed", data::ftFixedChar, 5},
    {"Wide", data::ftWideString, 20},
    {"Guid", data::ftGuid, 38},
    {"Small", data::ftSmallint, 0},
    {"Int", data::ftInteger, 0},
    {"Word", data::ftWord, 0},
    {"Auto", data::ftAutoInc, 0},
    {"Large", data::ftLargeint, 0},
    {"Flag", data::ftBoolean, 0},
    {"Float", data::ftFloat, 0},
    {"Money", data::ftCurrency, 0},
    {"Bcd", data::ftBCD, 4},
    {"Day", data::ftDate, 0},
    {"Clock", data::ftTime, 0},
    {"Stamp", data::ftDateTime, 0},
    {"SqlStamp", data::ftTimeStamp, 0},
    {"Bytes", data::ftBytes, 4},
    {"VarBytes", data::ftVarBytes, 10},
    {"Blob", data::ftBlob, 0},
    {"Memo", data::ftMemo, 0},
    {"FmtMemo", data::ftFmtMemo, 0},
    {"WideMemo", data::ftWideMemo, 0},
    {"Picture", data::ftGraphic, 0},
};

// The definitions must all be added before CreateDataSet, which builds the dataset from them.
// Column order follows the list, and the positional helpers below rely on that.
void Create(TClientDataSet& ds, const std::vector<FieldSpec>& fields)
{
    for (const FieldSpec& s : fields)
        ds.FieldDefs().Add(s.name, s.type, s.size);
    ds.CreateDataSet();
}

// Repeatable pseudo-random bytes: the same size and seed give the same string, so a failure can be
// reproduced. The 32-bit state wraps on overflow, which is well defined for unsigned arithmetic.
std::string Bytes(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint32_t x = seed;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of a generator with a power-of-two modulus
        // repeat after a short period.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// Appends integers 1..count to a one-column dataset.
void AppendNumbers(TClientDataSet& ds, int count)
{
    for (int i = 1; i <= count; ++i) {
        ds.Append();
        ds.Fields()[0]->SetAsInteger(i);
        ds.Post();
    }
}

// Values are matched to fields by position, so there must be no more values than fields. Fields
// beyond the last value are not assigned.
void AppendRecord(TDataSet& ds, const std::vector<rtl::Variant>& values)
{
    ds.Append();
    for (size_t i = 0; i < values.size(); ++i)
        ds.Fields()[static_cast<int>(i)]->SetAsVariant(values[i]);
    ds.Post();
}

// Reads one column in the dataset's current order and leaves the cursor at the end, so a position
// that matters has to be checked before the call.
std::vector<std::string> Column(TDataSet& ds, const std::string& name)
{
    std::vector<std::string> out;
    ds.First();
    while (!ds.Eof()) {
        data::TField* f = ds.FieldByName(name);
        // The marker keeps a null apart from an empty string, which AsString alone would not show.
        out.push_back(f->IsNull() ? "<null>" : f->AsString());
        ds.Next();
    }
    return out;
}

class RecordCopyTest : public ::testing::Test {
protected:
    // Conversions between text and values can depend on the shared default settings, so they are
    // set before each test and do not hang on what ran earlier.
    void SetUp() override { rtl::DefaultFormatSettings() = rtl::GermanFormatSettings(); }

    // The defaults suit tests that do not look at progress: errors are ignored, the range is
    // 0..100 and the callback is empty, which the copy checks for before calling.
    bool Copy(TDataSet& source, TDataSet& dest, bool ignoreErrors = true, int32_t from = 0, int32_t to = 100,
              const TDIZCopyProgressEvent& onProgress = {})
    {
        return CopyDataSetRecords(nullptr, source, dest, from, to, onProgress, false, ignoreErrors, Continue, Log);
    }

    // Must be true when a copy starts. The copy looks at it after each report even if there is no
    // callback, so a false left from a stopped copy would end the next one after its first record.
    bool Continue = true;
    // The copy only appends, so text from an earlier copy in the same test stays until the test
    // clears it.
    std::string Log;
};

// Both datasets are built from the same list, so field i on one side corresponds to field i on the
// other. The three records cover a full one, a nearly empty one and one that has only some fields
// set.
TEST_F(RecordCopyTest, CopiesEveryFieldTypeWithNullsTextAndLargeBlobs)
{
    TClientDataSet source, dest;
    Create(source, AllTypes);
    Create(dest, AllTypes);

    // 1 << 20 is 1,048,576 bytes. The content is binary, so a copy that treated it as text or
    // stopped at a zero byte would change it.
    const std::string blob = Bytes(1 << 20, 7);
    const std::string memo = "Grüße aus Köln – 東京 🙂\r\nZweite Zeile";
    source.Append();
    source.FieldByName("Text")->SetAsString("Straße 1, Müller & Söhne");
    source.FieldByName("Fixed")->SetAsString("äbc");
    source.FieldByName("Wide")->SetAsString("Ölkännchen €");
    source.FieldByName("Guid")->SetAsString("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    // The integer fields take limits of their ranges: -32768 is the lowest 16-bit signed value,
    // 2147483647 the highest 32-bit signed one and 65535 the highest 16-bit unsigned one.
    source.FieldByName("Small")->SetAsInteger(-32768);
    source.FieldByName("Int")->SetAsInteger(2147483647);
    source.FieldByName("Word")->SetAsInteger(65535);
    source.FieldByName("Auto")->SetAsInteger(42);
    // The magnitude is 2^53 + 1, the first whole number a double cannot hold. A copy that went
    // through floating point would arrive as ...992 and fail the comparison.
    source.FieldByName("Large")->SetAsLargeInt(-9007199254740993LL);
    source.FieldByName("Flag")->SetAsBoolean(true);
    source.FieldByName("Float")->SetAsFloat(-1.25e-300);
    source.FieldByName("Money")->SetAsCurrency(rtl::Currency::FromRaw(-1234567891234LL));
    source.FieldByName("Bcd")->SetAsCurrency(rtl::Currency::FromRaw(99999999));
    source.FieldByName("Day")->SetAsDateTime(45292);
    source.FieldByName("Clock")->SetAsDateTime(0.5);
    source.FieldByName("Stamp")->SetAsDateTime(45292.75);
    source.FieldByName("SqlStamp")->SetAsDateTime(45292.25);
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte and be empty. The next value also checks a zero byte at the end.
    source.FieldByName("Bytes")->SetAsString(std::string("\0\1\xFE\xFF", 4));
    source.FieldByName("VarBytes")->SetAsString(std::string("\0x\0", 3));
    source.FieldByName("Blob")->SetAsString(blob);
    source.FieldByName("Memo")->SetAsString(memo);
    source.FieldByName("FmtMemo")->SetAsString("{\\rtf1 ä}");
    source.FieldByName("WideMemo")->SetAsString(memo);
    source.FieldByName("Picture")->SetAsString(Bytes(1000, 3));
    source.Post();
    // A record of nulls only (the autoincrement field numbers itself).
    source.Append();
    source.Post();
    source.Append();
    source.FieldByName("Text")->SetAsString("dritte");
    source.FieldByName("Blob")->SetAsString(Bytes(1 << 20, 11));
    source.Post();

    // The cursor is put on the second of three records, so a copy that left the source at its
    // start or at its end would be noticed.
    source.First();
    source.Next();
    const data::TBookmark before = source.GetBookmark();

    // True together with an empty log means that no field fell back to null and no post failed;
    // either one would have added a line and cleared the result.
    EXPECT_TRUE(Copy(source, dest));
    EXPECT_EQ(Log, "");
    EXPECT_EQ(source.CompareBookmarks(source.GetBookmark(), before), 0) << "the source returns to its record";
    // Browse state shows that the last inserted record was posted and none is left pending.
    EXPECT_EQ(dest.State(), data::dsBrowse);
    ASSERT_EQ(dest.RecordCount(), 3);

    source.First();
    dest.First();
    // Neither side has an index set here, so the records are compared pairwise in the order they
    // were appended.
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < source.FieldCount(); ++i) {
            data::TField* s = source.Fields()[i];
            data::TField* d = dest.Fields()[i];
            SCOPED_TRACE("record " + std::to_string(r + 1) + ", field " + s->FieldName());
            EXPECT_EQ(d->IsNull(), s->IsNull());
            // Blobs are compared inside EXPECT_TRUE, because EXPECT_EQ would print both operands
            // on a mismatch, here up to a megabyte each.
            if (s->IsBlob())
                EXPECT_TRUE(d->AsString() == s->AsString()) << "BLOB contents differ";
            else
                EXPECT_TRUE(rtl::VarSameValue(d->AsVariant(), s->AsVariant()))
                    << d->AsString() << " vs " << s->AsString();
        }
        source.Next();
        dest.Next();
    }
    dest.First();
    EXPECT_EQ(dest.FieldByName("Blob")->AsString().size(), size_t {1} << 20);
    EXPECT_EQ(dest.FieldByName("WideMemo")->AsString(), memo);
}

// Eof is already true after First, so the loop body never runs: no insert, no report, and the
// result keeps its initial true.
TEST_F(RecordCopyTest, AnEmptySourcePostsNothingAndReportsNothing)
{
    TClientDataSet source, dest;
    Create(source, {{"Nr", data::ftInteger, 0}});
    Create(dest, {{"Nr", data::ftInteger, 0}});
    int reports = 0;
    EXPECT_TRUE(Copy(source, dest, true, 0, 100, [&](data::TComponent*, TDataSet&, int32_t, bool&) { ++reports; }));
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(dest.RecordCount(), 0);
    EXPECT_EQ(Log, "");
}

// The lookup by name ignores case, so "Nr" finds "nr" and "Name" finds "NAME". "Intern" finds
// nothing and is skipped without a log line or a false result, while "Extra" is never assigned and
// stays null. The integer also widens to a large integer on the way.
TEST_F(RecordCopyTest, MatchesFieldsByNameAndLeavesOutWhatTheDestinationLacks)
{
    TClientDataSet source, dest;
    Create(source, {{"Nr", data::ftInteger, 0}, {"Name", data::ftString, 20}, {"Intern", data::ftString, 5}});
    // Other order, other case, one field more and one less.
    Create(dest, {{"NAME", data::ftString, 40}, {"Extra", data::ftString, 5}, {"nr", data::ftLargeint, 0}});
    AppendRecord(source, {rtl::Variant(1), rtl::Variant("Anna"), rtl::Variant("x")});
    AppendRecord(source, {rtl::Variant(2), rtl::Variant("Bernd"), rtl::Variant("y")});

    EXPECT_TRUE(Copy(source, dest));
    EXPECT_EQ(Log, "");
    EXPECT_EQ(Column(dest, "NAME"), (std::vector<std::string> {"Anna", "Bernd"}));
    EXPECT_EQ(Column(dest, "nr"), (std::vector<std::string> {"1", "2"}));
    EXPECT_EQ(Column(dest, "Extra"), (std::vector<std::string> {"<null>", "<null>"}));
}

// Only "viel" cannot become an integer. The copy clears that field, sets the result to false and
// goes on with the next field, so record 2 is still posted with its Name.
TEST_F(RecordCopyTest, AFailedFieldIsLoggedLeftNullAndTheCopyGoesOn)
{
    TClientDataSet source, dest;
    Create(source, {{"Nr", data::ftInteger, 0}, {"Menge", data::ftString, 10}, {"Name", data::ftString, 10}});
    Create(dest, {{"Nr", data::ftInteger, 0}, {"Menge", data::ftInteger, 0}, {"Name", data::ftString, 10}});
    AppendRecord(source, {rtl::Variant(1), rtl::Variant("5"), rtl::Variant("a")});
    AppendRecord(source, {rtl::Variant(2), rtl::Variant("viel"), rtl::Variant("b")});
    AppendRecord(source, {rtl::Variant(3), rtl::Variant("7"), rtl::Variant("c")});

    EXPECT_FALSE(Copy(source, dest, true));
    EXPECT_EQ(Column(dest, "Menge"), (std::vector<std::string> {"5", "<null>", "7"}));
    EXPECT_EQ(Column(dest, "Name"), (std::vector<std::string> {"a", "b", "c"})) << "the fields after it are copied";
    EXPECT_EQ(Log, "Error copying table \"unknown\". Record #2, field 'Menge' was copied with Null value due to "
                   "error: Could not convert variant of type (String) into type (Int64)\r\n");
}

// The field error leaves the loop before Post is reached. Record 1 is already posted, record 2 is
// pending in the destination and record 3 is never read.
TEST_F(RecordCopyTest, WithoutIgnoreErrorsTheFirstFailureIsLoggedAndRaised)
{
    TClientDataSet source, dest;
    Create(source, {{"Nr", data::ftInteger, 0}, {"Menge", data::ftString, 10}});
    Create(dest, {{"Nr", data::ftInteger, 0}, {"Menge", data::ftInteger, 0}});
    AppendRecord(source, {rtl::Variant(1), rtl::Variant("5")});
    AppendRecord(source, {rtl::Variant(2), rtl::Variant("viel")});
    AppendRecord(source, {rtl::Variant(3), rtl::Variant("7")});
    source.First();
    const data::TBookmark before = source.GetBookmark();

    EXPECT_THROW(Copy(source, dest, false), rtl::EVariantError);
    // The log is filled before the exception is raised, so the caller has the record number and
    // field name even though the call did not return.
    EXPECT_NE(Log.find("Record #2, field 'Menge'"), std::string::npos) << Log;
    EXPECT_EQ(dest.State(), data::dsInsert) << "the failed record stays unposted";
    EXPECT_TRUE(dest.FieldByName("Menge")->IsNull());
    // Cancel has to come before Column moves the cursor, so that the pending record 2 is dropped
    // and only record 1 is counted.
    dest.Cancel();
    EXPECT_EQ(Column(dest, "Nr"), (std::vector<std::string> {"1"}));
    EXPECT_EQ(source.CompareBookmarks(source.GetBookmark(), before), 0) << "the source returns to its record";
}

// The destination requires a Name and record 2 has none. Assigning the null succeeds, so the
// failure appears only at Post, which costs the whole record and not just one field.
TEST_F(RecordCopyTest, AFailedPostIsLoggedWithABlankLineAndTheRecordGivenUp)
{
    TClientDataSet source, dest;
    Create(source, {{"Nr", data::ftInteger, 0}, {"Name", data::ftString, 10}});
    dest.FieldDefs().Add("Nr", data::ftInteger);
    dest.FieldDefs().Add("Name", data::ftString, 10, true);
    dest.CreateDataSet();
    AppendRecord(source, {rtl::Variant(1), rtl::Variant("a")});
    AppendRecord(source, {rtl::Variant(2), rtl::Null()});
    AppendRecord(source, {rtl::Variant(3), rtl::Variant("c")});

    EXPECT_FALSE(Copy(source, dest, true));
    EXPECT_EQ(Column(dest, "Nr"), (std::vector<std::string> {"1", "3"}));
    EXPECT_EQ(Log, "Error copying table \"unknown\". Record #2 was not imported due to error: Field 'Name' must have "
                   "a value\r\n\r\n");

    // A new destination is used because dest already holds records 1 and 3. Unlike a failed field,
    // a failed post is cancelled by the copy itself before the error is raised, so the state is
    // browse and no Cancel is needed here.
    TClientDataSet strict;
    strict.FieldDefs().Add("Nr", data::ftInteger);
    strict.FieldDefs().Add("Name", data::ftString, 10, true);
    strict.CreateDataSet();
    Log.clear();
    EXPECT_THROW(Copy(source, strict, false), rtl::EDatabaseError);
    EXPECT_EQ(strict.State(), data::dsBrowse) << "the failed post was cancelled";
    EXPECT_EQ(Column(strict, "Nr"), (std::vector<std::string> {"1"}));
    EXPECT_NE(Log.find("Record #2 was not imported"), std::string::npos);
}

// A source definition without a field object (persistent fields for part of
// the columns only).
TEST_F(RecordCopyTest, ADefinitionWithoutFieldIsReportedAsNotSupported)
{
    for (bool ignoreErrors : {true, false}) {
        SCOPED_TRACE(ignoreErrors ? "ignoring errors" : "raising");
        TClientDataSet source, dest;
        source.FieldDefs().Add("Nr", data::ftInteger);
        source.FieldDefs().Add("Geheim", data::ftString, 10);
        // Giving the source one field object of its own before CreateDataSet leaves it with one
        // field against two definitions. The counts differ, so the copy looks fields up by name
        // instead of by index and finds none for "Geheim".
        auto* nr = data::CreateFieldForType(data::ftInteger, &source);
        nr->SetFieldName("Nr");
        nr->SetDataSet(&source);
        source.CreateDataSet();
        ASSERT_EQ(source.FieldCount(), 1);
        Create(dest, {{"Nr", data::ftInteger, 0}, {"Geheim", data::ftString, 10}});
        AppendNumbers(source, 2);
        Log.clear();

        const std::string line =
            "Data type of the field is not supported and should be changed. Table name: \"unknown\", field name: "
            "\"Geheim\"";
        // The missing field is found anew in each record, so two records log the line twice. The
        // rest of the record is still copied and posted.
        if (ignoreErrors) {
            EXPECT_FALSE(Copy(source, dest, true));
            EXPECT_EQ(Log, line + line) << "once per record, without a line break";
            EXPECT_EQ(Column(dest, "Nr"), (std::vector<std::string> {"1", "2"}));
        } else {
            try {
                Copy(source, dest, false);
                ADD_FAILURE() << "no exception";
            } catch (const EDIZException& e) {
                EXPECT_EQ(e.NativeError, UnsupportedFieldTypeError);
                // The exception's message carries the native error code as a suffix, while the
                // logged line does not.
                EXPECT_EQ(e.Message(), line + " - Native error: 10499");
            }
            EXPECT_EQ(Log, line);
        }
    }
}

// Which records the progress follows and what it reports.
TEST_F(RecordCopyTest, ProgressFollowsTheFirstRecordAndThenEveryStep)
{
    // firstReports may list just the beginning of the sequence; reportCount is the full number of
    // reports expected.
    struct Case {
        int records;
        int32_t from, to;
        std::vector<std::pair<int, int32_t>> firstReports;  // (records copied, progress)
        size_t reportCount;
    };
    // The step is records / (to - from) + 1, held within 1..30, and reports follow records 1, 1 +
    // step, 1 + 2 * step and so on. For 1,000 records over 0..100 that is 1000 / 100 + 1 = 11,
    // giving 999 / 11 + 1 = 91 reports. After record 12 the value is 12 * 100 / 1000 = 1.2,
    // rounded to 1. For the falling range 100 / -100 + 1 = 0 is raised to 1, and the first value
    // is 100 - 1 = 99.
    const Case cases[] = {
        // 1,000 records over 0..100: step 11.
        {1000, 0, 100, {{1, 0}, {12, 1}, {23, 2}, {34, 3}, {45, 4}}, 91},
        // The same range as its callers give it for a restructure.
        {1000, 0, 99, {{1, 0}, {12, 1}, {23, 2}}, 91},
        // A step above 30 reports every 30 records.
        {10000, 0, 100, {{1, 0}, {31, 0}, {61, 1}}, 334},
        // An empty range: every record, at the start of the range.
        {5, 7, 7, {{1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}}, 5},
        // Fewer records than the range: every record.
        {4, 0, 100, {{1, 25}, {2, 50}, {3, 75}, {4, 100}}, 4},
        // A range of the caller's: values start at its bottom.
        {10, 50, 60, {{1, 51}, {3, 53}, {5, 55}, {7, 57}, {9, 59}}, 5},
        // A falling range counts down.
        {100, 100, 0, {{1, 99}, {2, 98}, {3, 97}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.from) + ".." + std::to_string(c.to));
        TClientDataSet source, dest;
        Create(source, {{"Nr", data::ftInteger, 0}});
        Create(dest, {{"Nr", data::ftInteger, 0}});
        AppendNumbers(source, c.records);
        std::vector<std::pair<int, int32_t>> reports;
        auto onProgress = [&](data::TComponent* sender, TDataSet& ds, int32_t progress, bool& cont) {
            EXPECT_EQ(&ds, &source);
            EXPECT_TRUE(cont);
            // A report comes after the record's Post, so the destination's count equals the number
            // of records copied so far.
            reports.emplace_back(dest.RecordCount(), progress);
        };
        EXPECT_TRUE(Copy(source, dest, true, c.from, c.to, onProgress));
        ASSERT_EQ(reports.size(), c.reportCount);
        // The whole sequence is compared when the case lists it up to the last record, otherwise
        // its beginning. The size assertion above ensures that there are enough reports to take
        // that beginning from.
        if (c.firstReports.size() == c.reportCount && c.firstReports.back().first == c.records)
            EXPECT_EQ(reports, c.firstReports);
        else
            EXPECT_EQ(std::vector(reports.begin(), reports.begin() + c.firstReports.size()), c.firstReports);
        EXPECT_EQ(dest.RecordCount(), c.records);
    }
}

// A dataset that cannot tell its record count, and one whose way back to a
// bookmark fails.
class TUncountedDataSet : public TClientDataSet {
public:
    // Off by default, so the dataset can be filled and positioned normally before a test switches
    // the failure on.
    bool FailGotoBookmark = false;

protected:
    // With -1 and the range 10..20 the step is -1 / 10 + 1 = 1, as the integer division gives 0.
    // Every record is therefore reported, and the progress calculation returns the start of the
    // range instead of dividing by the count.
    int GetRecordCount() const override { return -1; }
    void InternalGotoBookmark(const uint8_t* bookmark) override
    {
        if (FailGotoBookmark)
            throw rtl::EDatabaseError("bookmark lost");
        TClientDataSet::InternalGotoBookmark(bookmark);
    }
};

TEST_F(RecordCopyTest, ASourceWithoutRecordCountReportsTheStartOfTheRange)
{
    TUncountedDataSet source;
    TClientDataSet dest;
    Create(source, {{"Nr", data::ftInteger, 0}});
    Create(dest, {{"Nr", data::ftInteger, 0}});
    AppendNumbers(source, 3);
    std::vector<int32_t> reports;
    EXPECT_TRUE(Copy(source, dest, true, 10, 20,
                     [&](data::TComponent*, TDataSet&, int32_t progress, bool&) { reports.push_back(progress); }));
    EXPECT_EQ(reports, (std::vector<int32_t> {10, 10, 10}));
    EXPECT_EQ(dest.RecordCount(), 3);
}

// The two failures have different exception types, which is how the test tells which one reached
// the caller: EVariantError from converting "x", EDatabaseError from the way back to the bookmark.
TEST_F(RecordCopyTest, TheFailureThatEndedTheCopyReachesTheCallerNotTheLostBookmark)
{
    TUncountedDataSet source;
    TClientDataSet dest;
    Create(source, {{"Nr", data::ftString, 10}});
    Create(dest, {{"Nr", data::ftInteger, 0}});
    AppendRecord(source, {rtl::Variant("x")});
    source.First();
    // Stays on for both copies below, so each of them fails to return to its record.
    source.FailGotoBookmark = true;
    EXPECT_THROW(Copy(source, dest, false), rtl::EVariantError);
    // Without a failure of its own the lost bookmark is the copy's failure.
    TClientDataSet other;
    // With a string column on both sides the conversion succeeds. The copy runs to its end, and
    // the return to the bookmark is then the only step that can raise.
    Create(other, {{"Nr", data::ftString, 10}});
    dest.Cancel();
    EXPECT_THROW(Copy(source, other, false), rtl::EDatabaseError);
}

TEST_F(RecordCopyTest, ProgressNamesTheComponentTheCopyRunsFor)
{
    TClientDataSet source, dest;
    data::TComponent owner;
    Create(source, {{"Nr", data::ftInteger, 0}});
    Create(dest, {{"Nr", data::ftInteger, 0}});
    AppendNumbers(source, 3);
    std::vector<data::TComponent*> senders;
    // Called directly because the fixture's Copy passes a null component. Three records over
    // 0..100 give a step of 1, hence three reports with the same sender.
    EXPECT_TRUE(CopyDataSetRecords(
        &owner, source, dest, 0, 100,
        [&](data::TComponent* sender, TDataSet&, int32_t, bool&) { senders.push_back(sender); }, false, true, Continue,
        Log));
    EXPECT_EQ(senders, (std::vector<data::TComponent*> {&owner, &owner, &owner}));
}

// Report n follows record 1 + 3 * (n - 1), so stopping at the 20th leaves 1 + 57 = 58 records. The
// flag is looked at right after a report, when the current record is already posted, so nothing is
// left half written.
TEST_F(RecordCopyTest, AStopByTheUserEndsTheCopyAndKeepsWhatWasPosted)
{
    struct Case {
        int stopAtReport;  // 1-based
        int expectedRecords;
    };
    // 200 records over 0..100: step 3, reports after records 1, 4, 7, ...
    for (const Case& c : {Case {1, 1}, Case {2, 4}, Case {20, 58}}) {
        SCOPED_TRACE("stop at report " + std::to_string(c.stopAtReport));
        TClientDataSet source, dest;
        Create(source, {{"Nr", data::ftInteger, 0}});
        Create(dest, {{"Nr", data::ftInteger, 0}});
        AppendNumbers(source, 200);
        // The stop leaves the loop by break, not by an exception. Starting on the last record
        // shows that this way out also returns the source to its place, since the copy itself is
        // then standing much earlier.
        source.Last();
        const data::TBookmark before = source.GetBookmark();
        int reports = 0;
        auto onProgress = [&](data::TComponent*, TDataSet&, int32_t, bool& cont) {
            if (++reports == c.stopAtReport)
                cont = false;
        };
        // Both are reset for each case: the previous case left the flag false and its own line in
        // the log.
        Continue = true;
        Log.clear();
        EXPECT_FALSE(Copy(source, dest, true, 0, 100, onProgress));
        EXPECT_EQ(reports, c.stopAtReport);
        EXPECT_EQ(dest.RecordCount(), c.expectedRecords);
        EXPECT_EQ(dest.State(), data::dsBrowse);
        EXPECT_EQ(Log, "Terminated by User.\r\n");
        EXPECT_FALSE(Continue);
        EXPECT_EQ(source.CompareBookmarks(source.GetBookmark(), before), 0);
    }
}

// Sorted by Nr, the Menge values come as "1", "y", "x", so records 2 and 3 fail. Numbered in the
// order of appending, the failures would be records 1 and 3.
TEST_F(RecordCopyTest, RecordNumbersInTheLogFollowTheSourceOrder)
{
    TClientDataSet source, dest;
    Create(source, {{"Nr", data::ftInteger, 0}, {"Menge", data::ftString, 10}});
    Create(dest, {{"Nr", data::ftInteger, 0}, {"Menge", data::ftInteger, 0}});
    AppendRecord(source, {rtl::Variant(30), rtl::Variant("x")});
    AppendRecord(source, {rtl::Variant(10), rtl::Variant("1")});
    AppendRecord(source, {rtl::Variant(20), rtl::Variant("y")});
    source.SetIndexFieldNames("Nr");  // 10, 20, 30

    EXPECT_FALSE(Copy(source, dest, true));
    EXPECT_NE(Log.find("Record #2, field 'Menge'"), std::string::npos) << Log;
    EXPECT_NE(Log.find("Record #3, field 'Menge'"), std::string::npos) << Log;
    // The comma belongs to the searched text: it follows the number in a field error, and it keeps
    // a longer number such as #10 from matching.
    EXPECT_EQ(Log.find("Record #1,"), std::string::npos) << Log;
}

}  // namespace
}  // namespace engine
