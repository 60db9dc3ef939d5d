// Reading records other than the current one (what a grid does for the rows
// it shows) must leave the dataset exactly where it stood.
#include "platform/db/client_dataset.h"
#include "platform/db/traced_dataset_test_support.h"

#include <gtest/gtest.h>

using namespace data;
using data::testing::Log;
using data::testing::TTraceLink;

namespace {

// A client dataset that cannot position by number: the window reads from
// the first record on.
class TNoRecNoDataSet : public TClientDataSet {
protected:
    bool InternalSetToRecNo(int) override { return false; }
};

// Nr equals the record number, which lets Window check one against the other. The dataset is left
// open on its first record; a count of 0 gives an open but empty one.
void Fill(TClientDataSet& ds, int count)
{
    ds.FieldDefs().Add("Nr", ftInteger);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.CreateDataSet();
    for (int i = 1; i <= count; ++i) {
        ds.Append();
        ds.FieldByName("Nr")->SetAsInteger(i);
        ds.FieldByName("Name")->SetAsString("n" + std::to_string(i));
        ds.Post();
    }
    ds.First();
}

// Returns the record numbers in the order the callback got them. Inside the callback the fields
// must already show the record being read, so Nr is compared there. This holds for unfiltered data
// from Fill only.
std::vector<int> Window(TDataSet& ds, int from, int count)
{
    std::vector<int> seen;
    ds.ReadRecordWindow(from, count, [&](int recNo) {
        EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), recNo);
        seen.push_back(recNo);
    });
    return seen;
}

}  // namespace

TEST(RecordWindow, ReadsFarRecordsWithoutMovingTheCurrentOne)
{
    for (bool hook : {true, false}) {
        SCOPED_TRACE(hook ? "by number" : "from the first record");
        // Declared before the source and the link, so it is destroyed after both.
        std::unique_ptr<TClientDataSet> ds(hook ? new TClientDataSet : new TNoRecNoDataSet);
        Fill(*ds, 50);
        Log log;
        TDataSource src;
        src.SetDataSet(ds.get());
        TTraceLink grid(log);
        // Record 30 lies well past the five rows the link asks for around record 10.
        grid.SetBufferCount(5);
        grid.SetDataSource(&src);
        ds->SetRecNo(10);
        // Drops what attaching the link and SetRecNo logged, so the check for an empty log covers
        // the window reads alone.
        log.clear();

        EXPECT_EQ(Window(*ds, 30, 5), (std::vector<int> {30, 31, 32, 33, 34}));
        EXPECT_EQ(Window(*ds, 48, 10), (std::vector<int> {48, 49, 50}));  // stops at the end
        // A start behind the last of the 50 records gives no callback at all.
        EXPECT_TRUE(Window(*ds, 51, 3).empty());
        // The message is evaluated only on failure, so front() is not called on an empty log.
        EXPECT_TRUE(log.empty()) << log.front();  // no data event
        EXPECT_EQ(ds->RecNo(), 10);
        EXPECT_EQ(ds->FieldByName("Nr")->AsInteger(), 10);
        EXPECT_FALSE(ds->Bof());
        EXPECT_FALSE(ds->Eof());

        // The cursor stands where it stood: moving, editing and inserting
        // work on the current record, not on the last one read.
        ds->Next();
        EXPECT_EQ(ds->FieldByName("Nr")->AsInteger(), 11);
        Window(*ds, 40, 5);
        ds->Edit();
        ds->FieldByName("Name")->SetAsString("changed");
        ds->Post();
        EXPECT_EQ(ds->FieldByName("Nr")->AsInteger(), 11);
        // The window now lies before the current record 11; Prior must still lead to 10 and not to
        // 1.
        Window(*ds, 2, 1);
        ds->Prior();
        EXPECT_EQ(ds->FieldByName("Nr")->AsInteger(), 10);
        // Coming back to record 11 shows that the edit was stored there and not in record 44, the
        // last one read before it.
        ds->SetRecNo(11);
        EXPECT_EQ(ds->FieldByName("Name")->AsString(), "changed");
        EXPECT_EQ(ds->RecordCount(), 50);
    }
}

TEST(RecordWindow, ReadsNothingWhileEditingOrWhileControlsAreDisabled)
{
    TClientDataSet ds;
    Fill(ds, 20);
    ds.SetRecNo(5);
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("pending");
    // A read in this state would need the buffer that holds the pending value, so the window must
    // come back empty and the value must survive.
    EXPECT_TRUE(Window(ds, 10, 3).empty());
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "pending");
    ds.Cancel();

    ds.DisableControls();
    EXPECT_TRUE(Window(ds, 10, 3).empty());
    ds.EnableControls();
    // The same window now gives three records, so the empty results above came from the state and
    // not from the range.
    EXPECT_EQ(Window(ds, 10, 3).size(), 3u);

    TClientDataSet empty;
    Fill(empty, 0);
    EXPECT_TRUE(Window(empty, 1, 3).empty());
    ds.Close();
    EXPECT_TRUE(Window(ds, 1, 3).empty());
}

TEST(RecordWindow, FollowsTheFilterAndTheCalculatedFields)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("Nr", ftInteger);
    // The fields are made by hand before CreateDataSet because Twice has no field definition to be
    // created from.
    auto* nr = new TIntegerField(&ds);
    nr->SetFieldName("Nr");
    nr->SetDataSet(&ds);
    auto* twice = new TIntegerField(&ds);
    twice->SetFieldName("Twice");
    twice->SetFieldKind(fkCalculated);
    twice->SetDataSet(&ds);
    ds.OnCalcFields = [](TDataSet& d) { d.FieldByName("Twice")->SetAsInteger(d.FieldByName("Nr")->AsInteger() * 2); };
    ds.CreateDataSet();
    for (int i = 1; i <= 30; ++i) {
        ds.Append();
        ds.FieldByName("Nr")->SetAsInteger(i);
        ds.Post();
    }
    ds.SetFilter("Nr > 20");
    ds.SetFilteredProp(true);
    ds.First();
    ASSERT_EQ(ds.RecordCount(), 10);
    std::vector<std::pair<int, int>> seen;
    // Window positions count filtered records: 21 to 30 remain, so position 9 is Nr 29 and
    // position 10 is Nr 30. The window then ends after two of the five records asked for.
    ds.ReadRecordWindow(9, 5, [&](int recNo) {
        seen.emplace_back(ds.FieldByName("Nr")->AsInteger(), ds.FieldByName("Twice")->AsInteger());
    });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> {{29, 58}, {30, 60}}));
    EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 21);
    // The calculated field must belong to the current record again: 21 * 2 = 42, not the 60 of the
    // last record read.
    EXPECT_EQ(ds.FieldByName("Twice")->AsInteger(), 42);
}

// Only a record begun with Append counts as going at the end; browsing and Insert do not.
TEST(RecordWindow, TellsWhetherANewRecordGoesAtTheEnd)
{
    TClientDataSet ds;
    Fill(ds, 3);
    EXPECT_FALSE(ds.InsertingAtEnd());
    ds.SetRecNo(2);
    ds.Insert();
    EXPECT_FALSE(ds.InsertingAtEnd());
    ds.Cancel();
    ds.Append();
    EXPECT_TRUE(ds.InsertingAtEnd());
    ds.Cancel();
    ds.Last();
    ds.Insert();  // before the last record, even at Eof
    EXPECT_FALSE(ds.InsertingAtEnd());
}
