// Order of hooks, events and link notifications for every dataset
// operation, as traces.
#include "platform/db/traced_dataset_test_support.h"

#include "platform/rtl/format_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace data;
using namespace data::testing;

namespace {

// Wires a dataset, a data source and a data link to one shared log, so the order of calls across
// all three can be read from a single list. The log is declared first because the dataset and the
// link are constructed with it; it is therefore also destroyed last. The handlers capture this, so
// a Fixture has to stay where it was constructed.
struct Fixture {
    Log log;
    TTracedDataSet ds {log};
    TDataSource src;
    TTraceLink link {log};

    Fixture()
    {
        // Assigned for each fixture, so a case does not depend on the format settings an earlier
        // test left behind.
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        // The name turns up in error texts: the case that posts in browse state expects the prefix
        // "People: ".
        ds.SetName("People");
        ds.FieldDefs().Add("Id", ftInteger);
        ds.FieldDefs().Add("Name", ftString, 20);
        // Records are ordered by Name, not by the order they were added in. Cases rely on this
        // when they predict a position, for example "b" appended to "a" and "c" landing on record
        // 2.
        ds.SetIndexFieldNames("Name");
        src.SetDataSet(&ds);
        link.SetDataSource(&src);
        // Reads the state from the dataset at the moment of the call, so the trace also proves
        // that the new state is already set when the source hears of it.
        src.OnStateChange = [this](TComponent&) {
            log.push_back(std::string("src StateChange ") + StateName(ds.State()));
        };
        // A null field means the change concerns the record or dataset as a whole and is logged as
        // "nil"; an assignment to one field logs that field's name.
        src.OnDataChange = [this](TDataSource&, TField* f) {
            log.push_back("src DataChange " + (f ? f->FieldName() : std::string("nil")));
        };
    }

    // Opens the dataset with one record per name and leaves it in browse state on the first record
    // in Name order, with an empty log. Ids count up from 1 in the order given. An empty list
    // gives an open dataset without records.
    void Fill(std::initializer_list<const char*> names)
    {
        // Silences only the hook lines. The link and the source still write to the log during the
        // filling, which is why it is cleared at the end.
        ds.TraceHooks = false;
        ds.CreateDataSet();
        int id = 1;
        for (const char* n : names) {
            ds.Append();
            ds.FieldByName("Id")->SetAsInteger(id++);
            ds.FieldByName("Name")->SetAsString(n);
            ds.Post();
        }
        ds.First();
        ds.TraceHooks = true;
        log.clear();
    }

    // Adds the dataset's events to the trace; hooks, link and source are logged without it. Cases
    // call it after their preparation so that the events of the preparation stay out. A case that
    // wants its own handler for an event must set it afterwards.
    void Trace()
    {
        TraceEvents(ds, log);
        // The field handlers need the fields, which a closed dataset may not have yet, so on a
        // closed dataset only the dataset events are traced.
        if (!ds.Active())
            return;
        ds.FieldByName("Name")->OnChange = [this](TField& f) { log.push_back("field Change " + f.FieldName()); };
        ds.FieldByName("Name")->OnValidate = [this](TField& f) { log.push_back("field Validate " + f.FieldName()); };
    }

    std::string Current() { return ds.IsEmpty() ? std::string("-") : ds.FieldByName("Name")->AsString(); }
};

// Puts each entry on its own line, so two logs compare as one string and a mismatch is shown as a
// readable line difference.
std::string Join(const Log& log)
{
    std::string s;
    for (const auto& l : log)
        s += l + "\n";
    return s;
}

}  // namespace

// One scenario. The run function gets a fresh fixture and does its own preparation; expected must
// equal everything in the log when it returns, so an extra line fails the case just as a missing
// one does.
struct TraceCase {
    const char* name;
    std::function<void(Fixture&)> run;
    Log expected;
};

class DataSetTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(DataSetTrace, RunsHooksAndEventsInOrder)
{
    const TraceCase& c = GetParam();
    Fixture f;
    c.run(f);
    EXPECT_EQ(Join(f.log), Join(c.expected)) << c.name;
}

namespace {

std::vector<TraceCase> Cases()
{
    return {
        {"open",
         [](Fixture& f) {
             f.ds.CreateDataSet();
             f.ds.Close();
             f.log.clear();
             // The dataset is closed here, so only the dataset events are hooked up. This has to
             // come before the reopening, or BeforeOpen would be missed.
             f.Trace();
             // Reopening a closed client dataset needs data again.
             f.ds.CreateDataSet();
         },
         {"BeforeOpen", "hook InternalOpen", "link ActiveChanged on", "src StateChange Browse", "src DataChange nil",
          "AfterOpen"}},
        {"close",
         [](Fixture& f) {
             f.Fill({"a", "b"});
             f.Trace();
             // The link and the source hear of the close before InternalClose runs, and AfterClose
             // comes last.
             f.ds.Close();
         },
         {"BeforeClose", "link ActiveChanged off", "src StateChange Inactive", "hook InternalClose", "AfterClose"}},
        {"next in the middle",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.Trace();
             f.ds.Next();
             f.log.push_back("at " + f.Current());
         },
         {"link CheckBrowseMode", "BeforeScroll", "link DataSetScrolled 1", "src DataChange nil", "AfterScroll",
          "at b"}},
        {"next on the last record sets EOF and still scrolls the events",
         [](Fixture& f) {
             f.Fill({"a", "b"});
             f.ds.Next();
             f.log.clear();
             f.Trace();
             f.log.push_back(std::string("eof ") + (f.ds.Eof() ? "1" : "0") + " at " + f.Current());
             // The cursor is already on "b", yet Eof is still 0: standing on the last record does
             // not set it. This move finds no further record, so Eof becomes 1, the link is told
             // of a scroll by 0 and "b" stays current.
             f.ds.Next();
             f.log.push_back(std::string("eof ") + (f.ds.Eof() ? "1" : "0") + " at " + f.Current());
             // With Eof already set the move stops after BeforeScroll: no link notification and no
             // AfterScroll follow. BeforeScroll therefore has no guaranteed partner.
             f.ds.Next();
         },
         {"eof 0 at b", "link CheckBrowseMode", "BeforeScroll", "link DataSetScrolled 0", "src DataChange nil",
          "AfterScroll", "eof 1 at b", "link CheckBrowseMode", "BeforeScroll"}},
        {"first",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.ds.Last();
             f.log.clear();
             f.Trace();
             f.ds.First();
             f.log.push_back(std::string("bof ") + (f.ds.Bof() ? "1" : "0") + " at " + f.Current());
         },
         {"link CheckBrowseMode", "BeforeScroll", "hook InternalFirst", "link DataSetChanged", "src DataChange nil",
          "AfterScroll", "bof 1 at a"}},
        {"last",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.Trace();
             f.ds.Last();
             f.log.push_back(std::string("eof ") + (f.ds.Eof() ? "1" : "0") + " at " + f.Current());
         },
         {"link CheckBrowseMode", "BeforeScroll", "hook InternalLast", "link DataSetChanged", "src DataChange nil",
          "AfterScroll", "eof 1 at c"}},
        {"insert in the middle",
         [](Fixture& f) {
             f.Fill({"a", "c"});
             f.ds.Next();
             f.log.clear();
             f.Trace();
             // BeforeInsert encloses BeforeScroll, but AfterInsert comes before AfterScroll. The
             // state is already Insert when OnNewRecord runs, and the new record still counts as
             // unmodified at the end.
             f.ds.Insert();
             f.log.push_back(std::string("state ") + StateName(f.ds.State()) + " modified " +
                             (f.ds.Modified() ? "1" : "0"));
         },
         {"link CheckBrowseMode", "BeforeInsert", "BeforeScroll", "hook InternalInitRecord", "hook InternalInsert",
          "link EditingChanged on", "src StateChange Insert", "hook DoOnNewRecord", "OnNewRecord",
          "link DataSetChanged", "src DataChange nil", "AfterInsert", "AfterScroll", "state Insert modified 0"}},
        {"append",
         [](Fixture& f) {
             f.Fill({"a", "c"});
             f.Trace();
             // Differs from an insert in one hook: InternalLast runs in the place of
             // InternalInsert.
             f.ds.Append();
         },
         {"link CheckBrowseMode", "BeforeInsert", "BeforeScroll", "hook InternalInitRecord", "hook InternalLast",
          "link EditingChanged on", "src StateChange Insert", "hook DoOnNewRecord", "OnNewRecord",
          "link DataSetChanged", "src DataChange nil", "AfterInsert", "AfterScroll"}},
        {"edit",
         [](Fixture& f) {
             f.Fill({"a"});
             f.Trace();
             // Editing stays on the same record, so there are no scroll events, and the link gets
             // RecordChanged instead of DataSetChanged.
             f.ds.Edit();
         },
         {"link CheckBrowseMode", "BeforeEdit", "hook InternalEdit", "link EditingChanged on", "src StateChange Edit",
          "link RecordChanged nil", "src DataChange nil", "AfterEdit"}},
        {"edit of an empty dataset inserts",
         [](Fixture& f) {
             f.Fill({});
             f.Trace();
             // With no record to edit the call takes the insert road: BeforeEdit and AfterEdit do
             // not fire, and the trace is the one of an insert.
             f.ds.Edit();
             f.log.push_back(std::string("state ") + StateName(f.ds.State()));
         },
         {"link CheckBrowseMode", "BeforeInsert", "BeforeScroll", "hook InternalInitRecord", "hook InternalInsert",
          "link EditingChanged on", "src StateChange Insert", "hook DoOnNewRecord", "OnNewRecord",
          "link DataSetChanged", "src DataChange nil", "AfterInsert", "AfterScroll", "state Insert"}},
        {"field assignment",
         [](Fixture& f) {
             f.Fill({"a"});
             f.ds.Edit();
             f.log.clear();
             f.Trace();
             // Validation runs before the change event, and the link and source are told last,
             // this time with the field's name.
             f.ds.FieldByName("Name")->SetAsString("x");
             f.log.push_back(std::string("modified ") + (f.ds.Modified() ? "1" : "0"));
         },
         {"field Validate Name", "field Change Name", "link RecordChanged Name", "src DataChange Name", "modified 1"}},
        {"post of an insert puts the record at its sorted place before AfterPost",
         [](Fixture& f) {
             f.Fill({"a", "c"});
             f.Trace();
             f.ds.Append();
             f.ds.FieldByName("Name")->SetAsString("b");
             f.log.clear();
             // Replaces the handler Trace installed, to look at the position from inside the
             // event. Between "a" and "c" the new "b" is record 2, and it must already be there
             // when AfterPost runs.
             f.ds.AfterPost = [&f](TDataSet&) {
                 f.log.push_back("AfterPost at " + f.Current() + " recno " + std::to_string(f.ds.RecNo()));
             };
             f.ds.Post();
         },
         // The cursor goes back to the appended buffer (InternalLast) before the post.
         {"link UpdateData", "link CheckBrowseMode", "BeforePost", "hook InternalLast", "hook InternalPost",
          "link EditingChanged off", "src StateChange Browse", "link DataSetChanged", "src DataChange nil",
          "AfterPost at b recno 2"}},
        {"post in browse posts nothing",
         [](Fixture& f) {
             f.Fill({"a"});
             f.Trace();
             try {
                 // The exception comes before any link or event is reached, so its message is the
                 // only entry. If nothing were thrown, the log would stay empty and the case would
                 // fail.
                 f.ds.Post();
             } catch (const rtl::EDatabaseError& e) {
                 f.log.push_back(e.Message());
             }
         },
         {"People: Dataset not in edit or insert mode"}},
        {"cancel of an edit",
         [](Fixture& f) {
             f.Fill({"a"});
             f.ds.Edit();
             f.ds.FieldByName("Name")->SetAsString("x");
             f.log.clear();
             f.Trace();
             // The record stays current, so no scroll events fire, and the field reads "a" again
             // instead of the "x" assigned before.
             f.ds.Cancel();
             f.log.push_back("at " + f.Current());
         },
         {"link CheckBrowseMode", "BeforeCancel", "hook InternalCancel", "link EditingChanged off",
          "src StateChange Browse", "link DataSetChanged", "src DataChange nil", "AfterCancel", "at a"}},
        {"cancel of an insert scrolls",
         [](Fixture& f) {
             f.Fill({"a"});
             f.ds.Insert();
             f.log.clear();
             f.Trace();
             // Unlike the cancel of an edit, this leaves the inserted record for another one, so
             // BeforeScroll and AfterScroll are added. AfterScroll comes after AfterCancel.
             f.ds.Cancel();
         },
         {"link CheckBrowseMode", "BeforeCancel", "BeforeScroll", "hook InternalCancel", "link EditingChanged off",
          "src StateChange Browse", "link DataSetChanged", "src DataChange nil", "AfterCancel", "AfterScroll"}},
        {"delete",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.ds.Next();
             f.log.clear();
             f.Trace();
             // The record after the deleted one becomes current: with "b" gone from "a", "b", "c"
             // the dataset stands on "c".
             f.ds.Delete();
             f.log.push_back("at " + f.Current());
         },
         {"link CheckBrowseMode", "BeforeDelete", "BeforeScroll", "hook InternalDelete", "link DataSetChanged",
          "src DataChange nil", "AfterDelete", "AfterScroll", "at c"}},
        {"delete of the last record moves to the one before",
         [](Fixture& f) {
             f.Fill({"a", "b"});
             f.ds.Last();
             f.ds.Delete();
             // Drops the trace of the delete as well; this case checks only the resulting position
             // and Eof.
             f.log.clear();
             f.log.push_back("at " + f.Current() + std::string(" eof ") + (f.ds.Eof() ? "1" : "0"));
         },
         {"at a eof 0"}},
        {"refresh",
         [](Fixture& f) {
             f.Fill({"a", "b"});
             f.Trace();
             f.ds.Refresh();
         },
         {"link CheckBrowseMode", "BeforeRefresh", "hook InternalRefresh", "link DataSetChanged", "src DataChange nil",
          "AfterRefresh"}},
        {"scrolling away from a modified edit posts it",
         [](Fixture& f) {
             f.Fill({"a", "b"});
             f.ds.Edit();
             // "aa" still sorts before "b", so the post leaves the record in first place and the
             // following move has a record to go to, which gives a scroll by 1.
             f.ds.FieldByName("Name")->SetAsString("aa");
             f.log.clear();
             f.Trace();
             f.ds.FieldByName("Name")->OnChange = nullptr;
             f.ds.FieldByName("Name")->OnValidate = nullptr;
             // UpdateData appears twice: once when the move checks for browse mode, and again from
             // the post that this check starts. The whole post, AfterPost included, is over before
             // BeforeScroll fires.
             f.ds.Next();
         },
         {"link CheckBrowseMode", "link UpdateData", "link UpdateData", "link CheckBrowseMode", "BeforePost",
          "hook InternalPost", "link EditingChanged off", "src StateChange Browse", "link DataSetChanged",
          "src DataChange nil", "AfterPost", "BeforeScroll", "link DataSetScrolled 1", "src DataChange nil",
          "AfterScroll"}},
        {"scrolling away from an unmodified edit cancels it",
         [](Fixture& f) {
             f.Fill({"a", "b"});
             f.ds.Edit();
             f.log.clear();
             f.Trace();
             // Here the links are asked for their data once, and since nothing was modified a
             // cancel follows in the place of the post. It too completes before BeforeScroll.
             f.ds.Next();
         },
         {"link CheckBrowseMode", "link UpdateData", "link CheckBrowseMode", "BeforeCancel", "hook InternalCancel",
          "link EditingChanged off", "src StateChange Browse", "link DataSetChanged", "src DataChange nil",
          "AfterCancel", "BeforeScroll", "link DataSetScrolled 1", "src DataChange nil", "AfterScroll"}},
        {"filter switched on goes to the first record",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.ds.Last();
             f.ds.SetFilter("Name <> 'a'");
             f.log.clear();
             f.Trace();
             // The dataset stood on "c", which passes the filter, but it still moves to the first
             // accepted record, "b". RecordCount counts only accepted records, 2 of 3.
             f.ds.SetFilteredProp(true);
             f.log.push_back("at " + f.Current() + " count " + std::to_string(f.ds.RecordCount()));
         },
         {"link CheckBrowseMode", "link CheckBrowseMode", "BeforeScroll", "hook InternalFirst", "link DataSetChanged",
          "src DataChange nil", "AfterScroll", "at b count 2"}},
        {"filter switched off refreshes",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.ds.SetFilter("Name <> 'a'");
             f.ds.SetFilteredProp(true);
             f.log.clear();
             f.Trace();
             // Goes through a refresh, not a move to the first record: "b" stays current although
             // "a" is visible again and sorts before it.
             f.ds.SetFilteredProp(false);
             f.log.push_back("at " + f.Current() + " count " + std::to_string(f.ds.RecordCount()));
         },
         {"link CheckBrowseMode", "link CheckBrowseMode", "BeforeRefresh", "hook InternalRefresh",
          "link DataSetChanged", "src DataChange nil", "AfterRefresh", "at b count 3"}},
        {"disabled controls hear nothing until enabled, then one change",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.Trace();
             f.ds.DisableControls();
             // Disabling is counted. After two calls the first EnableControls sends nothing, and
             // only the second one reports, with a single change for the move, the edit and the
             // post together. The dataset's own events fire all the while.
             f.ds.DisableControls();
             f.ds.Next();
             f.ds.Edit();
             // Without this the assignment below would add field lines to the trace.
             f.ds.FieldByName("Name")->OnChange = nullptr;
             f.ds.FieldByName("Name")->OnValidate = nullptr;
             f.ds.FieldByName("Name")->SetAsString("bb");
             f.ds.Post();
             f.ds.EnableControls();
             f.log.push_back("still disabled");
             f.ds.EnableControls();
         },
         {"BeforeScroll", "AfterScroll", "BeforeEdit", "hook InternalEdit", "AfterEdit", "BeforePost",
          "hook InternalPost", "AfterPost", "still disabled", "link DataSetChanged", "src DataChange nil"}},
        {"a state change while disabled reaches the links at the end",
         [](Fixture& f) {
             f.Fill({"a"});
             f.ds.DisableControls();
             f.ds.Edit();
             f.log.push_back("editing");
             // The state differs from the one at the time of disabling, so the links first hear of
             // the edit and then get the general change. Trace is not called here, hence no
             // BeforeEdit or AfterEdit in the list.
             f.ds.EnableControls();
         },
         {"hook InternalEdit", "editing", "link EditingChanged on", "src StateChange Edit", "link DataSetChanged",
          "src DataChange nil"}},
        {"a dataset closed and opened while disabled sends a layout change",
         [](Fixture& f) {
             f.Fill({"a"});
             f.ds.DisableControls();
             // Becoming inactive is reported at once even with controls disabled, while becoming
             // active waits for EnableControls. The links then get LayoutChanged in the place of
             // DataSetChanged.
             f.ds.Close();
             f.ds.CreateDataSet();
             f.log.push_back("reopened");
             f.ds.EnableControls();
         },
         {"link ActiveChanged off", "src StateChange Inactive", "hook InternalClose", "hook InternalOpen", "reopened",
          "link ActiveChanged on", "src StateChange Browse", "src DataChange nil", "link LayoutChanged",
          "src DataChange nil"}},
        {"locate found and not found",
         [](Fixture& f) {
             f.Fill({"a", "b", "c"});
             f.Trace();
             // Locate runs before its result is logged, so "found" or "missing" follows the calls
             // it caused. BeforeScroll comes ahead of CheckBrowseMode here, the reverse of First,
             // Last and Next.
             f.log.push_back(f.ds.Locate("Name", "c", {}) ? "found" : "missing");
             // A failed search has already fired BeforeScroll, but neither a data change nor
             // AfterScroll follows.
             f.log.push_back(f.ds.Locate("Name", "x", {}) ? "found" : "missing");
         },
         {"BeforeScroll", "link CheckBrowseMode", "link DataSetChanged", "src DataChange nil", "AfterScroll", "found",
          "BeforeScroll", "link CheckBrowseMode", "missing"}},
    };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(All, DataSetTrace, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TraceCase>& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes an underscore: "cancel of an edit" turns
                             // into "cancel_of_an_edit". Names must stay unique after this
                             // replacement, not just before it.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// A dataset that does not read its posts back: after each post its buffers
// are empty (no current record, no link sees the new row as current), the
// next insert starts from there, and every row reaches the data.
TEST(DataSetPost, WithoutReadBackLeavesTheBuffersEmptyAndLosesNoRow)
{
    Fixture f;
    f.Fill({"a", "c"});
    // Switched off only after the filling, so "a" and "c" were posted in the ordinary way.
    f.ds.SetReadBackAfterPost(false);
    for (const char* n : {"b", "d", "e"}) {
        f.ds.Insert();
        f.ds.FieldByName("Name")->SetAsString(n);
        f.ds.Post();
        EXPECT_EQ(f.ds.State(), dsBrowse);
        EXPECT_TRUE(f.ds.IsEmpty()) << n;
        EXPECT_TRUE(f.ds.Eof() && f.ds.Bof()) << n;
    }
    // A failed post keeps the row in insert mode as ever.
    f.ds.Insert();
    f.ds.FieldByName("Name")->SetAsString("f");
    // BeforePost runs ahead of InternalPost, so throwing here refuses the row before it reaches
    // the data.
    f.ds.BeforePost = [](TDataSet&) { throw rtl::EDatabaseError("refused"); };
    EXPECT_THROW(f.ds.Post(), rtl::EDatabaseError);
    EXPECT_EQ(f.ds.State(), dsInsert);
    // Discards the refused "f"; it must not show up in the final list.
    f.ds.Cancel();
    f.ds.BeforePost = nullptr;

    f.ds.SetReadBackAfterPost(true);
    // The buffers are empty after the posts, so the records have to be fetched anew before
    // reading.
    f.ds.First();
    std::string names;
    for (; !f.ds.Eof(); f.ds.Next())
        names += f.ds.FieldByName("Name")->AsString();
    // The two filled rows and the three posted ones in Name order. A lost row, a duplicate or a
    // surviving "f" would each change the string.
    EXPECT_EQ(names, "abcde");
}
