/*
 * Tests the record form by running its real modal calls over in-memory datasets. Before a call
 * that is to show the form, a test queues an action with whenShown(), because the call returns
 * only after the form has closed; the action looks at the showing form and clicks a button. What
 * it sees is kept in locals and checked after the call, together with the state the close leaves
 * behind. Failing posts are provoked through the dataset's BeforePost handler.
 */
#include "toolkit/db_form_qt.h"

#include "platform/db/dataset.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/db_grid.h"
#include "toolkit/data_forms_test_support.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/settings.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace toolkit {
namespace {

using testing::DataFormTest;
using testing::fillAddressTable;

class RecordForm : public DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        fillAddressTable(ds, 20);
    }
    // Runs action once the form shows (inside its modal loop).
    void whenShown(std::function<void()> action)
    {
        // A zero timer fires only once an event loop runs, which for a modal call is the one
        // showModal() starts. The visibility test skips the action when the form did not come up.
        QTimer::singleShot(0, &form, [this, action] {
            if (form.isVisible())
                action();
        });
    }
    data::TClientDataSet ds;
    TDBForm form;
};

TEST_F(RecordForm, WahlOpensOnTheKeyAndAnswersWhetherARecordWasPicked)
{
    // Record 12 gets a distinctive number and the dataset returns to the first record, so only the
    // form's search can end on 1234.
    ds.SetRecNo(12);
    ds.Edit();
    ds.FieldByName("AdrNr")->SetAsInteger(1234);
    ds.Post();
    ds.First();
    std::string searchWhileShown;
    bool pickBar = false;
    whenShown([&] {
        searchWhileShown = form.SearchStr;
        pickBar = form.pWahl->isVisible();
        form.btOk->click();
    });
    EXPECT_TRUE(form.wahl("Adresse", &ds, "AdrNr,Name", false, "1234"));
    EXPECT_EQ(searchWhileShown, "AdrNr=1234");
    EXPECT_TRUE(pickBar);
    EXPECT_FALSE(form.pWahl->isVisible());
    EXPECT_EQ(ds.FieldByName("AdrNr")->AsInteger(), 1234);
    EXPECT_EQ(form.windowTitle().toStdString(), "Adresse");
    EXPECT_EQ(form.DBFrame->DBNavi->ExportFelder, "AdrNr,Name");
    EXPECT_TRUE(form.SearchStr.empty());  // every close clears it

    // A key that matches nothing leaves the dataset where it was.
    ds.SetRecNo(5);
    whenShown([&] { form.btOk->click(); });
    EXPECT_TRUE(form.wahl("Adresse", &ds, "AdrNr,Name", false, "99999"));
    EXPECT_EQ(ds.RecNo(), 5);

    // Cancel answers false and gives up a pending change.
    whenShown([&] {
        // Leaves the record in edit state while the form shows; the button must cancel before the
        // close can post, hence the old "Name5" below.
        ds.Edit();
        ds.FieldByName("Name")->SetAsString("verworfen");
        form.btCancel->click();
    });
    EXPECT_FALSE(form.wahl("Adresse", &ds, "AdrNr,Name", false));
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Name5");

    // OK on an empty dataset picks nothing.
    data::TClientDataSet empty;
    fillAddressTable(empty, 0);
    // OK is clicked, but without a record the answer is still false.
    whenShown([&] { form.btOk->click(); });
    EXPECT_FALSE(form.wahl("Adresse", &empty, "AdrNr,Name", false));
}

TEST_F(RecordForm, SelectIsReadOnlyDuringTheCallAndWritableAfterIt)
{
    // Starts out read-only to show that select() leaves the frame writable whatever its state was
    // before.
    form.DBFrame->ReadOnly(true);
    bool rowSelect = false;
    std::string caption;
    whenShown([&] {
        rowSelect = form.DBFrame->DBGrid->rowSelect();
        caption = form.windowTitle().toStdString();
        form.btOk->click();
    });
    EXPECT_TRUE(form.select("Aufträge", &ds, "AdrNr,Name"));
    EXPECT_TRUE(rowSelect);
    EXPECT_EQ(caption, "Aufträge selektieren");
    EXPECT_FALSE(form.DBFrame->DBGrid->rowSelect());
    EXPECT_TRUE(form.DBFrame->DBNavi->btAdd->isVisible());
}

TEST_F(RecordForm, AnOwnLayoutPerPickerAndTheFilter)
{
    // The entry names end in the window title plus LoadPosVers, "Artikel" and "Art". The first
    // entry holds the columns, the second their widths.
    writeSetting("#t\\Grid", "DBFrame_F_ArtikelArt", "Ort,Name");
    writeSetting("#t\\Grid", "DBFrame_P_ArtikelArt", "77,88");
    form.LoadPosVers = "Art";
    form.Filter = "AdrNr <= 3";
    std::vector<std::string> columns;
    int records = 0;
    whenShown([&] {
        for (int c = 0; c < form.DBFrame->DBGrid->columnCount(); ++c)
            columns.push_back(form.DBFrame->DBGrid->columnFieldName(c));
        records = ds.RecordCount();
        // Changes the first width from 77 to 99, which the close must save: "77,88" becomes
        // "99,88".
        form.DBFrame->DBGrid->setColumnWidthPx(0, 99);
        form.btOk->click();
    });
    // The field list passed here differs from the stored columns, and the stored ones win.
    EXPECT_TRUE(form.wahl("Artikel", &ds, "AdrNr,Name", false));
    EXPECT_EQ(columns, (std::vector<std::string> {"Ort", "Name"}));  // applied as stored
    EXPECT_EQ(records, 3);
    EXPECT_EQ(readSetting("#t\\Grid", "DBFrame_P_ArtikelArt"), "99,88");  // saved on close
    EXPECT_TRUE(form.LoadPosVers.empty());
    EXPECT_TRUE(form.Filter.empty());
    EXPECT_TRUE(form.DBFrame->DBNavi->Filter.empty());
}

TEST_F(RecordForm, DBeditCopiesThePickedValueIntoTheEdit)
{
    data::TClientDataSet pos;
    pos.FieldDefs().Add("ArtikelNr", data::ftString, 20);
    pos.CreateDataSet();
    pos.Append();
    pos.FieldByName("ArtikelNr")->SetAsString("A7");
    pos.Post();
    data::TDataSource posSrc;
    posSrc.SetDataSet(&pos);
    ui::DbEdit edit;
    edit.setDataSource(&posSrc);
    edit.setDataField("ArtikelNr");

    data::TClientDataSet artikel;
    artikel.FieldDefs().Add("ArtikelNr", data::ftString, 20);
    artikel.FieldDefs().Add("Bezeichnung", data::ftString, 40);
    artikel.CreateDataSet();
    for (const char* nr : {"A1", "A7", "B2"}) {
        artikel.Append();
        artikel.FieldByName("ArtikelNr")->SetAsString(nr);
        artikel.Post();
    }
    // Moves away from A7, so that shownOn proves the search went to the edit's value.
    artikel.First();
    std::string search;
    std::string shownOn;
    whenShown([&] {
        search = form.SearchStr;
        shownOn = artikel.FieldByName("ArtikelNr")->AsString();
        artikel.Next();  // the user picks B2
        form.btOk->click();
    });
    EXPECT_TRUE(form.DBedit("Artikel", &artikel, "ArtikelNr,Bezeichnung", "", &edit, false));
    EXPECT_EQ(search, "ArtikelNr=A7");
    EXPECT_EQ(shownOn, "A7");
    EXPECT_EQ(edit.textValue(), "B2");
    EXPECT_TRUE(edit.modified());
    EXPECT_EQ(pos.State(), data::dsEdit);
    // Posting shows that the picked value reaches the record and not just the edit.
    pos.Post();
    EXPECT_EQ(pos.FieldByName("ArtikelNr")->AsString(), "B2");

    whenShown([&] { form.btCancel->click(); });
    EXPECT_FALSE(form.DBedit("Artikel", &artikel, "ArtikelNr", "", &edit, false));
    EXPECT_EQ(edit.textValue(), "B2");
}

TEST_F(RecordForm, AFailingPostKeepsTheFormOpenAndIsShownOnce)
{
    int posts = 0;
    bool refuse = true;
    // Counts each attempt, refused or not, so a repeated post would show in the total.
    ds.BeforePost = [&](data::TDataSet&) {
        ++posts;
        if (refuse)
            throw rtl::EDatabaseError("Name fehlt");
    };
    // The error box takes the activation from the form: that must not
    // post again.
    struct ActivatingRecorder : RecordingMessageService {
        TDBForm* form = nullptr;
        int showMessage(const std::string& text, MsgKind kind, MsgButtons buttons, const std::string& caption) override
        {
            // Stands in for the activation loss a real box causes. It runs while closeQuery() is
            // still posting, so FPosting turns it away.
            if (form)
                form->deactivated();
            return RecordingMessageService::showMessage(text, kind, buttons, caption);
        }
    } boxes;
    boxes.form = &form;
    ScopedMessageService use(boxes);
    bool stayed = false;
    whenShown([&] {
        ds.Edit();
        ds.FieldByName("Name")->SetAsString("x");
        // The refused click leaves the modal loop running, so the second click can still finish
        // the same wahl() call.
        form.btOk->click();  // the post fails: the form stays
        stayed = form.isVisible();
        refuse = false;
        form.btOk->click();
    });
    EXPECT_TRUE(form.wahl("Adresse", &ds, "AdrNr,Name", false));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string> {"Name fehlt"}));
    EXPECT_EQ(posts, 2);  // the refused one and the one that worked
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "x");

    // Losing the activation posts without a dialog.
    form.exec("Adressen", &ds, "", false);
    // refuse is false by now, so this post goes through and the number of boxes stays at 1.
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("y");
    form.deactivated();
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_EQ(boxes.texts().size(), 1u);
    form.closeForm();
}

TEST_F(RecordForm, APickThatCannotCloseTheOpenFormDoesNothing)
{
    // Throws at every post, so the close that wahl() tries first is refused and the title stays
    // "Adressen".
    ds.BeforePost = [](data::TDataSet&) { throw rtl::EDatabaseError("gesperrt"); };
    form.exec("Adressen", &ds, "Name", false);
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("z");
    EXPECT_FALSE(form.wahl("Adresse", &ds, "AdrNr", false));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle().toStdString(), "Adressen");
    ds.BeforePost = nullptr;
    ds.Cancel();
    EXPECT_TRUE(form.closeForm());
}

}  // namespace
}  // namespace toolkit
