/*
 * These tests drive the dataset commands against in-memory client datasets and check three things
 * together: the returned Boolean or count, the dataset's state and position, and what was shown or
 * logged. Each test runs in a fixture whose recorder takes the place of the message service, so a
 * question is answered from a queue filled beforehand and every box can be inspected afterwards.
 * The error list, the last error and the word for new records are globals that outlive a test.
 * Setup empties only the error list, so a test that changes the word for new records has to put it
 * back.
 */
#include "toolkit/dataset_commands.h"

#include "toolkit/message_recorder.h"
#include "toolkit/messages.h"

#include "platform/db/client_dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

using namespace toolkit;
using data::TClientDataSet;

namespace {

class DatasetCommands : public ::testing::Test {
protected:
    // Declared before the guard that takes it, so the recorder exists when the guard installs it
    // and is destroyed only after the guard.
    RecordingMessageService rec;
    ScopedMessageService use {rec};

    void SetUp() override
    {
        // The format settings are process-wide; fixing them here keeps conversions between text
        // and numbers or dates independent of the machine's locale.
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        // Entries left by an earlier test would spoil checks that expect exactly one error.
        errorList().Clear();
    }

    // Name is a required field, which the failing-post tests use by clearing it. Nr is filled by
    // the dataset itself, so the rows become P1, P2 and so on without a number being assigned
    // here.
    static void MakePeople(TClientDataSet& ds, int rows)
    {
        ds.FieldDefs().Add("Nr", data::ftAutoInc);
        ds.FieldDefs().Add("Name", data::ftString, 20, true);
        ds.FieldDefs().Add("Memo", data::ftMemo);
        ds.CreateDataSet();
        for (int i = 1; i <= rows; ++i) {
            ds.Append();
            ds.FieldByName("Name")->SetAsString("P" + std::to_string(i));
            ds.Post();
        }
        // Puts the cursor back on the first record with the beginning flag set; the navigation
        // test relies on this when it expects "first" to answer false right away.
        ds.First();
    }
};

// A dataset of a class name of the ADO family that, like a table, keeps its
// records when it is closed and opened again.
class TADOTable : public TClientDataSet {
public:
    // The tests for "apost" expect a close and reopen for this class name and a plain refresh for
    // the base class.
    const char* ClassName() const override { return "TADOTable"; }
    int reopened = 0;

    // Closing an open dataset stores its records, and the next opening loads them. Every other
    // call goes to the base class, including the very first opening, when nothing has been saved
    // yet.
    void SetActive(bool value) override
    {
        if (!value && Active()) {
            // The bytes have to be taken while the dataset is still open.
            FSaved = SaveToBytes();
            TClientDataSet::SetActive(false);
        } else if (value && !Active() && !FSaved.empty()) {
            std::string saved;
            // The swap empties FSaved before the load, so a nested SetActive(true) during loading
            // would take the last branch instead of loading again.
            saved.swap(FSaved);
            // Only openings from saved records count, so creating the dataset leaves this at 0.
            ++reopened;
            LoadFromBytes(saved);
        } else {
            TClientDataSet::SetActive(value);
        }
    }

private:
    std::string FSaved;
};

}  // namespace

// A move answers true only if it could take place. With three rows, two "next" reach record 3; the
// third answers false but sets the end flag, and for that reason the following "last" is false
// too.
TEST_F(DatasetCommands, NavigationWordsFollowTheBofAndEofFlags)
{
    TClientDataSet ds;
    MakePeople(ds, 3);
    EXPECT_FALSE(dbCmd(&ds, "first")) << "already at the beginning";
    EXPECT_FALSE(dbCmd(&ds, "prior"));
    EXPECT_TRUE(dbCmd(&ds, "next"));
    EXPECT_TRUE(dbCmd(&ds, "NEXT"));
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_FALSE(dbCmd(&ds, "next")) << "next on the last record";
    EXPECT_TRUE(ds.Eof());
    EXPECT_FALSE(dbCmd(&ds, "last"));
    EXPECT_TRUE(dbCmd(&ds, "first"));
    EXPECT_TRUE(dbCmd(&ds, "last"));
    // An unknown word, a null dataset and an empty word are all answered with false, not with an
    // exception.
    EXPECT_FALSE(dbCmd(&ds, "unbekannt"));
    EXPECT_FALSE(dbCmd(nullptr, "first"));
    EXPECT_FALSE(dbCmd(&ds, ""));
    ds.Close();
    EXPECT_FALSE(dbCmd(&ds, "next")) << "closed";
}

TEST_F(DatasetCommands, EditingWordsAndTheirGuards)
{
    TClientDataSet ds;
    MakePeople(ds, 1);
    // Here "post" differs from postSafe, which answers false when there is nothing to post.
    EXPECT_TRUE(dbCmd(&ds, "post")) << "browse: nothing to post";
    EXPECT_EQ(ds.RecordCount(), 1);

    EXPECT_TRUE(dbCmd(&ds, "app"));
    EXPECT_EQ(ds.State(), data::dsInsert);
    // "postx" refuses a new record in which no field was set and leaves it open in insert state.
    EXPECT_FALSE(dbCmd(&ds, "postx")) << "an untouched new record";
    EXPECT_EQ(ds.State(), data::dsInsert);
    ds.FieldByName("Name")->SetAsString("neu");
    EXPECT_TRUE(dbCmd(&ds, "post"));
    EXPECT_EQ(ds.RecordCount(), 2);

    EXPECT_TRUE(dbCmd(&ds, "edit"));
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_TRUE(dbCmd(&ds, "edit")) << "already editing";
    // No field was changed since "edit", yet "postx" succeeds: the test for changes concerns new
    // records only.
    EXPECT_TRUE(dbCmd(&ds, "postx")) << "edit state counts";
    EXPECT_EQ(ds.State(), data::dsBrowse);

    EXPECT_TRUE(dbCmd(&ds, "NEW"));
    EXPECT_EQ(ds.State(), data::dsInsert);
    EXPECT_TRUE(dbCmd(&ds, "cancel"));
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_TRUE(dbCmd(&ds, "ins"));
    EXPECT_EQ(ds.State(), data::dsInsert);
    ds.Cancel();

    // On a read-only dataset the guards answer false before any state change or deletion.
    ds.SetReadOnly(true);
    EXPECT_FALSE(dbCmd(&ds, "edit"));
    EXPECT_FALSE(dbCmd(&ds, "append"));
    EXPECT_FALSE(dbCmd(&ds, "del1"));
}

TEST_F(DatasetCommands, EmptyTables)
{
    struct Case {
        const char* word;
        bool result;
        data::TDataSetState state;
    };
    // On an empty dataset "edit" and "update" have no record to work on and stay in browse, while
    // "editadd" and "editnew" fall back to a new record.
    const Case cases[] = {
        {"edit", false, data::dsBrowse},   {"update", false, data::dsBrowse}, {"editadd", true, data::dsInsert},
        {"editnew", true, data::dsInsert}, {"del", false, data::dsBrowse},    {"del1", false, data::dsBrowse},
    };
    for (const Case& c : cases) {
        // A fresh dataset for each word keeps the insert state left by one case from affecting the
        // next.
        TClientDataSet ds;
        MakePeople(ds, 0);
        EXPECT_EQ(dbCmd(&ds, c.word), c.result) << c.word;
        EXPECT_EQ(ds.State(), c.state) << c.word;
    }
    EXPECT_TRUE(rec.shown.empty()) << "del on an empty dataset asks nothing";
}

TEST_F(DatasetCommands, DeleteAsksFirstUnlessDel1)
{
    TClientDataSet ds;
    MakePeople(ds, 2);
    // Answers are queued before the call that asks. The two "del" calls use up No and Yes; "del1"
    // asks nothing, so the count of shown boxes stays at 2.
    rec.answers.push_back(mrNo);
    EXPECT_FALSE(dbCmd(&ds, "del"));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].text, "Datensatz löschen?");
    EXPECT_EQ(ds.RecordCount(), 2);
    rec.answers.push_back(mrYes);
    EXPECT_TRUE(dbCmd(&ds, "del"));
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_TRUE(dbCmd(&ds, "del1"));
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(rec.shown.size(), 2u);
}

TEST_F(DatasetCommands, AFailingPostIsReportedOnceAndStaysInEdit)
{
    TClientDataSet ds;
    MakePeople(ds, 1);
    dbCmd(&ds, "edit");
    // Clearing the required field makes the post raise, which is the failure wanted here.
    ds.FieldByName("Name")->Clear();
    EXPECT_FALSE(dbCmd(&ds, "post", true));
    EXPECT_EQ(lastError, "Field 'Name' must have a value");
    ASSERT_EQ(errorList().Count(), 1);
    EXPECT_EQ(errorList()[0], lastError);
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].kind, MsgKind::Error);
    // The failed post does not cancel, so the user's input survives and can be corrected.
    EXPECT_EQ(ds.State(), data::dsEdit);

    // The silent abort passes through; engine-style errors of the base
    // class are caught like dataset errors.
    ds.Cancel();
    ds.BeforePost = [](data::TDataSet&) { throw rtl::EAbort("abort"); };
    dbCmd(&ds, "edit");
    ds.FieldByName("Name")->SetAsString("x");
    EXPECT_THROW(dbCmd(&ds, "post"), rtl::EAbort);
    // The aborted post left the record in edit state, so this handler is reached without another
    // "edit". It throws the base exception class to show that not only database errors are caught.
    ds.BeforePost = [](data::TDataSet&) { throw rtl::Exception("Lock time-out"); };
    EXPECT_FALSE(dbCmd(&ds, "post"));
    EXPECT_EQ(lastError, "Lock time-out");
}

TEST_F(DatasetCommands, ApostReopensAdoTablesAndKeepsTheRecord)
{
    TADOTable ado;
    ado.FieldDefs().Add("Name", data::ftString, 10);
    ado.CreateDataSet();
    for (const char* n : {"a", "b", "c"}) {
        ado.Append();
        ado.FieldByName("Name")->SetAsString(n);
        ado.Post();
    }
    // Standing on the middle record makes the check meaningful: a reopen that did not restore the
    // position would not end on "b".
    ado.Locate("Name", "b", {});
    EXPECT_TRUE(dbCmd(&ado, "apost"));
    EXPECT_EQ(ado.reopened, 1);
    EXPECT_EQ(ado.FieldByName("Name")->AsString(), "b");
    EXPECT_EQ(ado.RecordCount(), 3);

    // The plain refresh for every other class.
    TClientDataSet plain;
    MakePeople(plain, 2);
    plain.Next();
    EXPECT_TRUE(dbCmd(&plain, "apost"));
    EXPECT_EQ(plain.RecNo(), 2);
}

TEST_F(DatasetCommands, FieldLists)
{
    TClientDataSet ds;
    ds.FieldDefs().Add("A", data::ftInteger);
    ds.FieldDefs().Add("B", data::ftString, 5);
    ds.FieldDefs().Add("Memo", data::ftMemo);
    ds.CreateDataSet();
    EXPECT_EQ(getFieldList(&ds, "*"), "A,B,Memo,");
    // An empty list means the same as "*".
    EXPECT_EQ(getFieldList(&ds, ""), "A,B,Memo,");
    EXPECT_EQ(getFieldList(&ds, "*,-Memo"), "A,B,");
    // Names are compared without regard to case, so "b" counts as a repeat of "B".
    EXPECT_EQ(getFieldList(&ds, "B;A;b"), "B,A,") << "duplicates keep their first place";
    EXPECT_EQ(getFieldList(&ds, "B,A,b"), "B,A,");
    // Duplicates are judged by the whole item: "B->Text" stays although "B" is already in the
    // expanded list.
    EXPECT_EQ(getFieldList(&ds, "*,Menge=1,B->Text"), "A,B,Memo,Menge=1,B->Text,");
    EXPECT_EQ(getFieldNames(&ds), "A;B;Memo");
    rtl::TStringList names;
    listFieldNames(&ds, names);
    EXPECT_EQ(names.Count(), 3);
    ds.Close();
    EXPECT_EQ(getFieldList(&ds, "*"), "");
}

TEST_F(DatasetCommands, CopyRecordsWithAFieldMap)
{
    TClientDataSet article, positions;
    article.FieldDefs().Add("Nr", data::ftAutoInc);
    article.FieldDefs().Add("ArtikelNr", data::ftString, 10);
    article.FieldDefs().Add("Preis", data::ftCurrency);
    article.FieldDefs().Add("Bemerkung", data::ftString, 40);
    article.CreateDataSet();
    for (int i = 1; i <= 3; ++i) {
        article.Append();
        article.FieldByName("ArtikelNr")->SetAsString("A" + std::to_string(i));
        article.FieldByName("Preis")->SetAsFloat(i * 1.5);
        article.FieldByName("Bemerkung")->SetAsString("Text " + std::to_string(i));
        article.Post();
    }
    positions.FieldDefs().Add("Nr", data::ftAutoInc);
    positions.FieldDefs().Add("ArtikelNr", data::ftString, 10);
    positions.FieldDefs().Add("Preis", data::ftCurrency);
    positions.FieldDefs().Add("Menge", data::ftFloat);
    positions.FieldDefs().Add("Text", data::ftString, 40);
    positions.CreateDataSet();
    positions.Append();
    positions.FieldByName("ArtikelNr")->SetAsString("X");
    positions.Post();  // Nr 1 taken already: the copy must not write Nr

    article.First();
    article.Next();
    bool disabledDuringCopy = false;
    positions.BeforePost = [&](data::TDataSet& d) {
        disabledDuringCopy = d.ControlsDisabled() && article.ControlsDisabled();
    };
    // Count 1 copies just the current record, A2. Of the fields behind "*", Nr is skipped as
    // autoincrement and Bemerkung has no namesake in the target, so it arrives only through the
    // arrow item.
    EXPECT_EQ(copyRecords(&article, &positions, "*,Menge=1,Bemerkung->Text", "", 1), 1);
    EXPECT_TRUE(disabledDuringCopy);
    EXPECT_FALSE(positions.ControlsDisabled());
    EXPECT_EQ(positions.RecordCount(), 2);
    EXPECT_EQ(positions.FieldByName("ArtikelNr")->AsString(), "A2");
    EXPECT_EQ(positions.FieldByName("Preis")->AsFloat(), 3.0);
    EXPECT_EQ(positions.FieldByName("Menge")->AsFloat(), 1.0);
    EXPECT_EQ(positions.FieldByName("Text")->AsString(), "Text 2");
    // The target numbers the copy itself; the source's Nr is 2 as well, but record X already holds
    // 1, so the next number is 2.
    EXPECT_EQ(positions.FieldByName("Nr")->AsInteger(), 2);
    EXPECT_EQ(article.FieldByName("ArtikelNr")->AsString(), "A2") << "the source returns to its record";

    // All records by key: matching targets are updated, the others appended.
    positions.First();
    positions.Edit();
    positions.FieldByName("ArtikelNr")->SetAsString("A1");
    positions.Post();
    // Three source records meet targets A1 and A2. A1 gets the price 1.5, A2 already has 3.0 and
    // is not posted, A3 is appended: two posts, three records.
    EXPECT_EQ(copyRecords(&article, &positions, "ArtikelNr,Preis", "ArtikelNr", 0), 2) << "A2 is unchanged";
    EXPECT_EQ(positions.RecordCount(), 3);
    ASSERT_TRUE(positions.Locate("ArtikelNr", "A1", {}));
    EXPECT_EQ(positions.FieldByName("Preis")->AsFloat(), 1.5);
    ASSERT_TRUE(positions.Locate("ArtikelNr", "A3", {}));

    // A record that cannot be posted goes to the error list; the rest goes on.
    positions.BeforePost = [](data::TDataSet& d) {
        if (d.FieldByName("ArtikelNr")->AsString() == "A2")
            throw rtl::EDatabaseError("gesperrt");
    };
    errorList().Clear();
    // Without key fields all three records are tried as new ones; A2 fails in the handler, so two
    // are posted.
    EXPECT_EQ(copyRecords(&article, &positions, "ArtikelNr", "", 0), 2);
    EXPECT_EQ(errorList().Count(), 1);
    EXPECT_EQ(errorList()[0], "gesperrt");
    // The record that failed must not stay pending, or the dataset would still be in insert state.
    EXPECT_EQ(positions.State(), data::dsBrowse);

    // Count -1 leaves the copy unposted for the caller.
    positions.BeforePost = nullptr;
    // The result is 0 because it counts posted records, and this one is left to the caller.
    EXPECT_EQ(copyRecords(&article, &positions, "ArtikelNr", "", -1), 0);
    EXPECT_EQ(positions.State(), data::dsInsert);
    positions.Cancel();
}

TEST_F(DatasetCommands, DeleteAllAndDetails)
{
    TClientDataSet master, detail;
    MakePeople(master, 2);
    MakePeople(detail, 3);
    EXPECT_EQ(delAll(&detail, true), 3);
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].text, "3 gelöscht");
    EXPECT_EQ(rec.shown[0].kind, MsgKind::Information);
    EXPECT_EQ(delAll(nullptr, false), 0);

    MakePeople(*new TClientDataSet(&master), 0);
    TClientDataSet d1;
    MakePeople(d1, 2);
    rec.answers.push_back(mrNo);
    // Answering No leaves details and master alone; after Yes the details lose both rows and the
    // master only its current one, going from 2 to 1.
    EXPECT_FALSE(delWithDetails(&master, &d1));
    EXPECT_EQ(d1.RecordCount(), 2);
    rec.answers.push_back(mrYes);
    EXPECT_TRUE(delWithDetails(&master, &d1));
    EXPECT_EQ(d1.RecordCount(), 0);
    EXPECT_EQ(master.RecordCount(), 1);

    TClientDataSet d2;
    MakePeople(d2, 1);
    EXPECT_TRUE(postSafe(&d2, false, false) == false) << "nothing to post";
    d2.Edit();
    d2.FieldByName("Name")->Clear();
    EXPECT_FALSE(postSafe(&d2, true, false));
    EXPECT_EQ(d2.State(), data::dsBrowse) << "cancelled";
    d2.Edit();
    d2.FieldByName("Name")->Clear();
    // Without cancelOnError and with reraise the caller receives the original database error.
    EXPECT_THROW(postSafe(&d2, false, true), rtl::EDatabaseError);
}

TEST_F(DatasetCommands, InsertOrAppendAndFieldCopies)
{
    TClientDataSet ds;
    MakePeople(ds, 2);
    EXPECT_EQ(newCmd, "app");
    EXPECT_TRUE(insOrApp(&ds));
    EXPECT_EQ(ds.State(), data::dsInsert);
    EXPECT_TRUE(ds.Eof()) << "appended";
    ds.Cancel();
    newCmd = "ins";
    ds.First();
    insOrApp(&ds);
    // A record being inserted has no number yet, which the dataset reports as -1.
    EXPECT_EQ(ds.RecNo(), -1);
    ds.Cancel();
    // The word is a global, so the default has to be restored for tests that run later.
    newCmd = "app";

    TClientDataSet target;
    target.FieldDefs().Add("Titel", data::ftString, 20);
    target.FieldDefs().Add("Name", data::ftString, 20);
    target.CreateDataSet();
    // copyField writes into the edit buffer, so the target must be in insert or edit state first.
    target.Append();
    ds.First();
    EXPECT_TRUE(copyField(&ds, &target, "Name->Titel"));
    EXPECT_EQ(target.FieldByName("Titel")->AsString(), "P1");
    EXPECT_FALSE(copyField(&ds, &target, "Fehlt"));
    EXPECT_TRUE(copyField(&ds, &target, "Name", "Titel"));
    EXPECT_EQ(copyFields(&ds, &target, "*"), 1) << "only Name exists in both";
    EXPECT_EQ(target.FieldByName("Name")->AsString(), "P1");
    target.Cancel();
}
