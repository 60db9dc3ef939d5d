/*
 * Exercises sources and links against client datasets: rebinding fields, scrolling a window,
 * linking a detail, and freeing or closing a dataset under a live link. Most tests declare the
 * dataset before its source and link, so those detach first at the end of the scope; the test
 * about freeing reverses this on purpose. Expectations read the link's state right after a dataset
 * call, as events arrive within that call.
 */
#include "platform/db/data_links.h"

#include "platform/db/client_dataset.h"
#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

using namespace data;

namespace {

// Expects a fresh dataset, since it adds the field definition itself. Appending leaves the cursor
// on the last record, hence the final First.
void Fill(TClientDataSet& ds, std::initializer_list<const char*> names)
{
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.CreateDataSet();
    for (const char* n : names) {
        ds.Append();
        ds.FieldByName("Name")->SetAsString(n);
        ds.Post();
    }
    ds.First();
}

}  // namespace

TEST(DataLinks, FieldLinkFollowsItsFieldAndASwitchedDataSet)
{
    rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
    TClientDataSet a, b;
    Fill(a, {"a1", "a2"});
    Fill(b, {"b1"});
    TDataSource src;
    src.SetDataSet(&a);
    TFieldDataLink link;
    // Destroyed before link, whose callback refers to it; that works because a link's destructor
    // does not run OnDataChange.
    std::vector<std::string> shown;
    link.OnDataChange = [&] { shown.push_back(link.Field() ? link.Field()->AsString() : "-"); };
    link.OnUpdateData = [&] { link.Field()->SetAsString("typed"); };
    // The link has no source yet, so this only stores the name; the field is looked up in
    // SetDataSource.
    link.SetFieldName("Name");
    link.SetDataSource(&src);
    EXPECT_EQ(link.Field(), a.FieldByName("Name"));
    a.Next();
    EXPECT_EQ(shown.back(), "a2");

    // A control edits: the link puts the dataset in edit mode, and the post
    // collects the control's text first.
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(a.State(), dsEdit);
    // Without this mark UpdateData would skip OnUpdateData, and the post would keep "a2".
    link.Modify();
    a.Post();
    EXPECT_EQ(a.FieldByName("Name")->AsString(), "typed");
    EXPECT_FALSE(link.Modified());

    // Switching the source's dataset rebinds the field, also when both are
    // in the same state.
    src.SetDataSet(&b);
    EXPECT_EQ(link.Field(), b.FieldByName("Name"));
    EXPECT_EQ(shown.back(), "b1");
    a.Close();  // the old dataset no longer matters
    b.Close();
    EXPECT_EQ(link.Field(), nullptr);
    EXPECT_FALSE(link.Active());

    // A read-only dataset is not edited.
    b.CreateDataSet();
    b.SetReadOnly(true);
    EXPECT_FALSE(link.Edit());
}

TEST(DataLinks, GridLinkSeesAWindowOfRecords)
{
    TClientDataSet ds;
    Fill(ds, {"a", "b", "c", "d", "e"});
    TDataSource src;
    src.SetDataSet(&ds);
    TDataLink grid;
    grid.SetBufferCount(3);
    grid.SetDataSource(&src);
    EXPECT_EQ(ds.BufferCount(), 3);
    EXPECT_EQ(grid.RecordCount(), 3);
    EXPECT_EQ(grid.ActiveRecord(), 0);
    ds.Next();
    ds.Next();
    EXPECT_EQ(grid.ActiveRecord(), 2);
    // Rows 0 to 2 are used up, so the buffers move on to b, c, d while the active row stays 2.
    ds.Next();  // scrolls the window
    EXPECT_EQ(grid.ActiveRecord(), 2);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "d");
    // Painting: each row of the window in turn, then back.
    std::vector<std::string> rows;
    // Each pass leaves the dataset on the row just read, so the current row is saved here and
    // restored after the loop.
    int active = grid.ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
        grid.SetActiveRecord(i);
        rows.push_back(ds.FieldByName("Name")->AsString());
    }
    grid.SetActiveRecord(active);
    EXPECT_EQ(rows, (std::vector<std::string> {"b", "c", "d"}));
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "d");
    ds.Last();
    EXPECT_EQ(grid.RecordCount(), 3);
    EXPECT_EQ(grid.ActiveRecord(), 2);
    grid.SetDataSource(nullptr);
    // Without the grid one buffer is enough, and shrinking must keep the current record "e".
    EXPECT_EQ(ds.BufferCount(), 1);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "e");
}

TEST(DataLinks, DetailLinkFieldsAndCircularLinks)
{
    TClientDataSet master, detail;
    Fill(master, {"m"});
    detail.FieldDefs().Add("Name", ftString, 20);
    detail.FieldDefs().Add("Pos", ftInteger);
    detail.CreateDataSet();
    TDataSource ms;
    ms.SetDataSet(&master);
    detail.SetMasterSource(&ms);
    detail.SetMasterFields("Name");
    std::vector<TField*> mf, df;
    detail.GetDetailLinkFields(mf, df);
    ASSERT_EQ(mf.size(), 1u);
    EXPECT_EQ(mf[0], master.FieldByName("Name"));
    // Both lists run in parallel: the master field and the detail field at one index belong
    // together.
    EXPECT_EQ(df[0], detail.FieldByName("Name"));
    TDataSource ds2;
    ds2.SetDataSet(&detail);
    // This would close the circle master, ds2, detail, ms, master.
    EXPECT_THROW(master.SetMasterSource(&ds2), rtl::EDatabaseError);
    // IsLinkedTo finds ms at the first step, as it is the detail's own master source.
    EXPECT_THROW(ms.SetDataSet(&detail), rtl::EDatabaseError) << "the detail would be its own master";
}

TEST(DataLinks, ADataSetFreedBeforeItsSourceLeavesTheLinksInactive)
{
    TDataSource src;
    TFieldDataLink link;
    link.SetFieldName("Name");
    link.SetDataSource(&src);
    {
        // Dies at the inner brace while src and link live on; the free notification set up by
        // SetDataSet lets src drop its pointer.
        TClientDataSet ds;
        Fill(ds, {"x"});
        src.SetDataSet(&ds);
        EXPECT_TRUE(link.Active());
        EXPECT_NE(link.Field(), nullptr);
    }
    EXPECT_EQ(src.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(link.Field(), nullptr);
    {
        // Owned by a component: freed with the owner.
        TComponent owner;
        // The owner deletes this dataset, so the test must not.
        auto* ds = new TClientDataSet(&owner);
        Fill(*ds, {"y"});
        src.SetDataSet(ds);
        EXPECT_EQ(owner.ComponentCount(), 1);
    }
    EXPECT_EQ(src.DataSet(), nullptr);
}

TEST(DataLinks, ClosingWhileControlsAreDisabledReleasesTheFields)
{
    TClientDataSet ds;
    Fill(ds, {"x"});
    TDataSource src;
    src.SetDataSet(&ds);
    TFieldDataLink link;
    link.SetFieldName("Name");
    link.SetDataSource(&src);
    ASSERT_NE(link.Field(), nullptr);
    ds.DisableControls();
    ds.Close();  // frees the default fields
    // The close reaches the link in spite of the disabled controls; otherwise it would keep a
    // pointer to a freed field.
    EXPECT_EQ(link.Field(), nullptr);
    EXPECT_FALSE(link.Active());
    ds.CreateDataSet();
    EXPECT_FALSE(link.Active()) << "waits for EnableControls";
    ds.EnableControls();
    EXPECT_TRUE(link.Active());
    // The field is looked up anew, since the earlier one went with the close.
    EXPECT_EQ(link.Field(), ds.FieldByName("Name"));
}
