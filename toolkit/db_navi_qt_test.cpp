/*
 * Runs TDBNavi against a client dataset of 20 address records and checks what the user would see:
 * visible actions, captions, messages and the resulting record position or count. Dialogs are
 * scripted through the base fixture: a test queues answers in messages or tool, runs a command,
 * and then compares the texts and calls they recorded. Commands are called directly or by
 * triggering their action, which also covers the connections made in the constructor.
 */
#include "toolkit/db_navi_qt.h"

#include "platform/db/dataset.h"
#include "toolkit/data_forms_test_support.h"
#include "toolkit/dataset_backup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>

#include <map>

namespace toolkit {
namespace {

using testing::DataFormTest;
using testing::fillAddressTable;

// Binds navi to the filled dataset without calling init, so each test starts from the visibility
// the constructor set.
class Navigator : public DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        fillAddressTable(ds, 20);
        navi.exec(&ds);
    }
    // The tool menu's entries by caption: shown or not.
    std::map<std::string, bool> menu() const
    {
        // A caption that is not in the menu reads as false through operator[], so a mistyped one
        // fails an EXPECT_TRUE rather than passing.
        std::map<std::string, bool> m;
        for (QAction* a : navi.mnTool->actions())
            m[a->text().toStdString()] = a->isVisible();
        return m;
    }
    std::vector<std::string> shownEntries() const
    {
        // Keeps the menu's order, so comparing with a list checks the order of the entries too.
        // isVisible is the action's own flag here and does not need the window to be shown.
        std::vector<std::string> out;
        for (QAction* a : navi.mnTool->actions())
            if (a->isVisible())
                out.push_back(a->text().toStdString());
        return out;
    }
    // Declared before navi and therefore destroyed after it, so the navigator never outlives the
    // dataset it is bound to.
    data::TClientDataSet ds;
    TDBNavi navi;
};

TEST_F(Navigator, HintsInOrder)
{
    std::vector<std::string> hints;
    for (QAction* a : {navi.btFirst, navi.btPrior, navi.btNext, navi.btLast, navi.btSearch, navi.btFilter,
                       navi.btFilterDel, navi.btRefresh, navi.btAdd, navi.btDelete, navi.btTool, navi.btCancel,
                       navi.btPost, navi.btPrint, navi.btClose})
        hints.push_back(a->toolTip().toStdString());
    // "Nächster" and "Rückgängig" also prove that the split literals in the constructor join to
    // valid UTF-8.
    EXPECT_EQ(hints, (std::vector<std::string> {"Erster Datensatz", "Vorheriger Datensatz", "Nächster Datensatz",
                                                "Letzter Datensatz", "Suchen", "Filtern", "Filter aufheben",
                                                "Aktualisieren", "Neuer Datensatz", "Datensatz löschen", "Tools",
                                                "Rückgängig", "Speichern", "Datensätze drucken", "Schliessen"}));
    EXPECT_FALSE(navi.btPrint->isVisible());
    EXPECT_FALSE(navi.btClose->isVisible());
}

TEST_F(Navigator, InitCodes)
{
    // "w": every editing button; the tool menu as setTool("w").
    navi.init("w");
    for (QAction* a : {navi.separator, navi.btAdd, navi.btDelete, navi.btCancel, navi.btPost})
        EXPECT_TRUE(a->isVisible()) << a->toolTip().toStdString();
    // Duplicate, backup and restore are missing because "w" does not include them.
    EXPECT_EQ(shownEntries(),
              (std::vector<std::string> {"Werte setzen", "Werte ersetzen", "Alle Datensätze löschen", "Set Bookmark",
                                         "Goto Bookmark", "Export...", "Export Excel", "Import", "Kopieren",
                                         "Alle kopieren", "Einfügen", "Drucken"}));

    // "r,f,DX": read-only; lower-case f hides the filter buttons; DX shows
    // delete (it holds "D") and delete all.
    navi.init("r,f,DX");
    // This second init works on the state the first one left. The delete button is hidden by "r"
    // and then shown again by the D in "DX", so it is checked apart from this list.
    for (QAction* a : {navi.btAdd, navi.btCancel, navi.btPost, navi.btFilter, navi.btFilterDel})
        EXPECT_FALSE(a->isVisible()) << a->toolTip().toStdString();
    EXPECT_TRUE(navi.btDelete->isVisible());
    EXPECT_TRUE(menu()["Alle Datensätze löschen"]);

    // "r,D": Export and Drucken come back through setTool("r"); Import not.
    TDBNavi other;
    // A new navigator is needed because the f above hid the filter buttons of navi, and "r,D" has
    // no code that would show them again.
    other.exec(&ds);
    other.init("r,D");
    for (QAction* a : {other.btAdd, other.btCancel, other.btPost})
        EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(other.btDelete->isVisible());
    EXPECT_TRUE(other.btFilter->isVisible());
    EXPECT_FALSE(other.mnImport->isVisible());
    EXPECT_TRUE(other.mnExport->isVisible());
    EXPECT_TRUE(other.mnPrint->isVisible());
    // "D" alone does not match "dx", so this entry stays as the read-only mode left it.
    EXPECT_FALSE(other.mnDelAll->isVisible());
}

TEST_F(Navigator, SetToolCodes)
{
    struct Case {
        const char* codes;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> w = {"Werte setzen",  "Werte ersetzen", "Alle Datensätze löschen",
                                        "Set Bookmark",  "Goto Bookmark",  "Export...",
                                        "Export Excel",  "Import",         "Kopieren",
                                        "Alle kopieren", "Einfügen",       "Drucken"};
    std::vector<std::string> wNoDx = w;
    // Index 2 is "Alle Datensätze löschen", the entry that "-dx" takes away.
    wNoDx.erase(wNoDx.begin() + 2);
    const Case cases[] = {
        {"w", w},
        {"w,-dx", wNoDx},
        {"c", {"Werte ersetzen"}},
        {"c,-c", {"Werte ersetzen"}},  // "-c" is no item of the table
        {"c,-ch", {}},
        {"reorg", {"Reorganisieren"}},
        {"r", {"Set Bookmark", "Goto Bookmark", "Export...", "Export Excel", "Kopieren", "Alle kopieren", "Drucken"}},
        {"*",
         {"Datensatz duplizieren", "Werte setzen", "Werte ersetzen", "Alle Datensätze löschen", "Set Bookmark",
          "Goto Bookmark", "Export...", "Export Excel", "Import", "Kopieren", "Alle kopieren", "Einfügen",
          "Tab. Backup", "Tab. Restore", "Drucken"}},
        {"B,DUP", {"Datensatz duplizieren", "Set Bookmark", "Goto Bookmark"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        // A text that is not empty sets every entry anew, so no case depends on the one before it.
        navi.setTool(c.codes);
        EXPECT_TRUE(navi.btTool->isVisible());
        EXPECT_EQ(shownEntries(), c.shown);
    }
    // An empty text hides the tool button and changes nothing else.
    navi.setTool("c");
    navi.setTool("");
    EXPECT_FALSE(navi.btTool->isVisible());
    EXPECT_EQ(shownEntries(), (std::vector<std::string> {"Werte ersetzen"}));
    // ReadOnly does not touch the menu while the tool button is hidden.
    navi.ReadOnly(false);
    // The tool button is hidden, so only the loop in ReadOnly takes effect and adds export, import
    // and print to the entry left from "c". Paste and the copy entries stay hidden, as only
    // setTool ties them to import and export.
    EXPECT_EQ(shownEntries(), (std::vector<std::string> {"Werte ersetzen", "Export...", "Import", "Drucken"}));
}

TEST_F(Navigator, CounterAndRecordPrompt)
{
    ds.SetRecNo(3);
    EXPECT_EQ(navi.counterCaption(), " 3/20");
    // Nothing asks for an update here: the label changes through the callback on dbx when the
    // dataset moves.
    EXPECT_EQ(navi.lRec->text().toStdString(), " 3/20");
    ds.Next();
    EXPECT_EQ(navi.lRec->text().toStdString(), " 4/20");

    struct Case {
        const char* answer;
        int recNo;
    };
    // The cases run on one dataset and build on each other: 999 is cut to 20, "0" and "abc" then
    // leave the position at 20, 7 moves, and "$10" is read as hexadecimal 16.
    for (Case c : {Case {"999", 20}, Case {"0", 20}, Case {"abc", 20}, Case {"7", 7}, Case {"$10", 16}}) {
        SCOPED_TRACE(c.answer);
        messages.inputs.push_back(std::string(c.answer));
        navi.recordPrompt();
        EXPECT_EQ(ds.RecNo(), c.recNo);
    }
    ASSERT_FALSE(messages.asked.empty());
    EXPECT_EQ(messages.asked.back().caption, "Ostrafin");
    EXPECT_EQ(messages.asked.back().prompt, "Go to Record No:");
    // "s" keeps the bookmark, "p" goes back to it.
    messages.inputs.push_back(std::string("s"));
    navi.recordPrompt();
    // Moves away first, so that the return to the bookmark shows in RecNo. The bookmark is on
    // record 16, where the last case above ended.
    ds.First();
    messages.inputs.push_back(std::string("p"));
    navi.recordPrompt();
    EXPECT_EQ(ds.RecNo(), 16);
    // A bookmark whose record is gone is ignored.
    ds.Delete();
    // The deleted record was the bookmarked one. Starting from record 1 makes an unwanted jump
    // visible.
    ds.First();
    navi.gotoBookmark();
    EXPECT_EQ(ds.RecNo(), 1);
}

TEST_F(Navigator, DeleteAllAsksAndReports)
{
    navi.init("w");
    // The refused question must leave all 20 records and give no report, so the texts below hold
    // two questions but a single result.
    messages.answers.push_back(mrNo);
    navi.deleteAll();
    EXPECT_EQ(ds.RecordCount(), 20);
    // Five of the 20 records pass this filter; only they may go, which leaves 15.
    ds.SetFilter("AdrNr > 15");
    ds.SetFilteredProp(true);
    messages.answers.push_back(mrYes);
    navi.deleteAll();
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string> {"!!! Alle (gefilterte) Datensätze löschen? !!!",
                                         "!!! Alle (gefilterte) Datensätze löschen? !!!", "5 gelöscht"}));
    // The filter has to go off before counting, or the remaining records would not show.
    ds.SetFilteredProp(false);
    EXPECT_EQ(ds.RecordCount(), 15);
}

TEST_F(Navigator, CopyAndPasteThroughTheClipboard)
{
    ds.SetRecNo(2);
    // Each selField call uses up one queued choice; with none left the choice counts as cancelled.
    tool.chosenFields.push_back("Name,Ort");
    navi.copyRecords(false);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Name\tOrt\r\nName2\tKöln\r\n");
    EXPECT_EQ(messages.texts().back(), "Copy: 1");
    tool.chosenFields.push_back("AdrNr");
    navi.copyRecords(true);
    EXPECT_EQ(messages.texts().back(), "Copy: 20");
    // ExportFelder is empty, so every field of the table is offered.
    EXPECT_EQ(tool.calls.front(), "selField AdrNr,Name,Ort,PLZ,Notiz,Bild,");
    navi.copyRecords(false);  // the field choice cancelled: nothing
    EXPECT_EQ(messages.texts().size(), 2u);

    // Three lines, of which the first holds the headings, so two records are imported and the
    // table grows from 20 to 22.
    QApplication::clipboard()->setText("Name\tOrt\r\nMeier\tBern\r\nHuber\tUlm\r\n");
    tool.mapping = "Name->Name\tOrt->Ort\t";
    navi.pasteRecords();
    // The part before the bar is the heading line of the clipboard, the part after it the fields
    // offered for the mapping.
    EXPECT_EQ(tool.calls.back(), "selFields Name\tOrt|AdrNr,Name,Ort,PLZ,Notiz,Bild,");
    EXPECT_EQ(messages.texts().back(), "Import: 2");
    EXPECT_EQ(ds.RecordCount(), 22);
}

TEST_F(Navigator, BackupAndRestoreDialogs)
{
    // The filter hides part of the 20 records; the restore further down finding all 20 shows that
    // the backup was not limited by it.
    ds.SetFilter("AdrNr > 10");
    ds.SetFilteredProp(true);
    const std::string file = (root / "adressen.cds").string();
    messages.fileNames.push_back(file);
    navi.backup();
    ASSERT_EQ(messages.dialogs.size(), 1u);
    EXPECT_EQ(messages.dialogs[0].DefaultExt, "cds");
    EXPECT_EQ(messages.dialogs[0].Filter, "Tab. Backup (cds,tab)|*.cds;*.tab");
    EXPECT_FALSE(ds.Filtered());  // the backup switched the filter off
    EXPECT_EQ(messages.texts().back(), "Backup erstellt: " + file);

    data::TClientDataSet target;
    // An empty table with the same fields, so the count after the restore comes from the backup
    // alone.
    fillAddressTable(target, 0);
    TDBNavi other;
    other.exec(&target);
    messages.fileNames.push_back(file);
    other.restore();
    EXPECT_EQ(messages.dialogs.back().Filter, "Tab. Backup (cds,tab)|*.cds;*.tab");
    EXPECT_EQ(messages.texts().back(), "20 erstellt");
    EXPECT_EQ(target.RecordCount(), 20);
}

TEST_F(Navigator, ButtonsUseTheCommandWordsAndTheTableTool)
{
    navi.ExportFelder = "Name,Ort";
    navi.Filter = "AdrNr > 2";
    navi.btLast->trigger();
    EXPECT_EQ(ds.RecNo(), 20);
    navi.btFirst->trigger();
    // One step on from the first record, so a result of 2 proves both buttons.
    navi.btNext->trigger();
    EXPECT_EQ(ds.RecNo(), 2);
    navi.btSearch->trigger();
    navi.btFilter->trigger();  // answered true: the fixed filter goes in front
    EXPECT_EQ(tool.calls, (std::vector<std::string> {"Search Name,Ort|", "Filter Name,Ort|apply"}));
    EXPECT_TRUE(ds.Filtered());
    EXPECT_EQ(ds.Filter(), "AdrNr > 2");
    navi.btFilterDel->trigger();  // off, then the fixed filter again
    EXPECT_TRUE(ds.Filtered());
    navi.btAdd->trigger();
    EXPECT_EQ(ds.State(), data::dsInsert);
    navi.btCancel->trigger();
    EXPECT_EQ(ds.State(), data::dsBrowse);
    // From here ImportFelder is set, so setting values must use "Ort" and no longer fall back to
    // "Name,Ort", while print keeps to ExportFelder.
    navi.ImportFelder = "Ort";
    navi.mnSetValues->trigger();
    navi.mnPrint->trigger();
    EXPECT_EQ(tool.calls.back(), "Dok l|Name,Ort");
    // setValue was triggered just before print, hence the last call but one.
    EXPECT_EQ(tool.calls[tool.calls.size() - 2], "setValue Ort");
    int closed = 0;
    // Set long after construction, which works because the button looks up onClose at the click.
    navi.onClose = [&] { ++closed; };
    navi.btClose->trigger();
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace toolkit
