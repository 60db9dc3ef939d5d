/*
 * Drives the table tool's dialog the way a user would and checks what comes back: return values,
 * texts, stored field contents and recorded messages. A page call blocks in its modal loop, so a
 * test first queues an action with then(), which clicks or types once the dialog is visible, and
 * only afterwards makes the call. Answers to questions and file dialogs are likewise queued in the
 * recording message service before they are needed. A few tests skip the modal loop and call the
 * page switch, field list or filter text builders directly.
 */
#include "toolkit/table_tool_qt.h"

#include "platform/db/client_dataset.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/data_controls.h"
#include "toolkit/application.h"
#include "toolkit/message_recorder.h"
#include "toolkit/toolkit_folders_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <fstream>
#include <functional>

namespace toolkit {
namespace {

// Gives each test a fresh dataset and dialog. The dialog is a member, so it is constructed before
// SetUp installs the message service and the application title; tests that expect either rely on
// the tool looking them up later.
class TableToolPages : public testing::ToolkitFolders {
protected:
    // Fills five records whose values the expected counts rest on: Nr runs 1 to 5, Betrag 0.5,
    // 50.5, 100.5, 150.5, 200.5, Datum 30.12.2009 to 3.1.2010, and Bezahlt is true for 1, 3 and 5.
    // Notiz and Bild are never assigned, so the memo and BLOB tests start from empty fields.
    void SetUp() override
    {
        ToolkitFolders::SetUp();
        // The former service is kept because TearDown must put it back before this fixture's
        // recorder is destroyed.
        FOld = setMessageService(&messages);
        setApplicationTitle("Ostrafin");
        // The filter tests expect dates written as 01.01.2010, so the format is fixed here instead
        // of depending on the machine's settings.
        rtl::DefaultFormatSettings().ShortDateFormat = "dd.MM.yyyy";
        rtl::DefaultFormatSettings().DateSeparator = '.';
        ds.FieldDefs().Add("Nr", data::ftInteger);
        ds.FieldDefs().Add("Name", data::ftString, 30);
        ds.FieldDefs().Add("Betrag", data::ftFloat);
        ds.FieldDefs().Add("Datum", data::ftDateTime);
        ds.FieldDefs().Add("Bezahlt", data::ftBoolean);
        ds.FieldDefs().Add("Notiz", data::ftMemo);
        ds.FieldDefs().Add("Bild", data::ftBlob);
        ds.CreateDataSet();
        const char* names[] = {"Müller", "Meier", "O'Brien", "Mülheim", "Huber"};
        for (int i = 0; i < 5; ++i) {
            ds.Append();
            ds.FieldByName("Nr")->SetAsInteger(i + 1);
            ds.FieldByName("Name")->SetAsString(names[i]);
            ds.FieldByName("Betrag")->SetAsFloat(50.0 * i + 0.5);
            ds.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2010, 1, 1) + i - 2);
            ds.FieldByName("Bezahlt")->SetAsBoolean(i % 2 == 0);
            ds.Post();
        }
        // Appending leaves the cursor on the last record; the tests start from the first.
        ds.First();
    }
    void TearDown() override
    {
        setMessageService(FOld);
        ToolkitFolders::TearDown();
    }
    // Runs action inside the tool's modal loop.
    void then(std::function<void()> action)
    {
        // A zero timer fires only when an event loop runs, normally the one of the modal call that
        // follows. If the dialog is not visible yet, the action queues itself again. Actions may
        // capture the test's locals by reference, because the test is still inside the page call
        // when they run.
        QTimer::singleShot(0, &tool, [this, action] {
            if (tool.isVisible())
                action();
            else
                then(action);
        });
    }
    void setRow(int r, const char* joiner, const char* field, const char* cmp, const char* value)
    {
        // Row 0 has no joiner box, so its joiner argument is ignored. The field must already be in
        // the row's list: findText gives -1 for an unknown name, which would leave no field
        // selected.
        TdbTool::FilterRow& row = tool.filterRows[r];
        if (row.joiner)
            row.joiner->setCurrentText(joiner);
        row.field->setCurrentIndex(row.field->findText(field));
        row.comparison->setCurrentText(cmp);
        // The value is typed, not picked, so it need not be in the list; the UTF-8 conversion
        // keeps umlauts such as in "Mül*" intact.
        row.value->setEditText(QString::fromUtf8(value));
    }
    // Members are destroyed in reverse order, so the dialog goes first, while the dataset it may
    // still be bound to and the recorder exist.
    RecordingMessageService messages;
    data::TClientDataSet ds;
    TdbTool tool;

private:
    MessageService* FOld = nullptr;
};

// Calls showPage directly, without a modal loop, so no action has to be queued.
TEST_F(TableToolPages, PagesAreShownAloneWithTheirSizes)
{
    struct Case {
        TdbTool::Page page;
        QSize size;
    };
    for (Case c : {Case {TdbTool::pgSearch, {512, 188}}, Case {TdbTool::pgFilter, {508, 304}},
                   Case {TdbTool::pgSort, {292, 216}}, Case {TdbTool::pgFieldMap, {548, 384}},
                   Case {TdbTool::pgFieldChoice, {316, 376}}, Case {TdbTool::pgField, {268, 168}}}) {
        tool.showPage(c.page);
        EXPECT_EQ(tool.size(), c.size);
        // Adds up the visible tabs as 0 or 1 each; a sum of 1 together with the current widget
        // check means that the requested page is the visible one.
        int shown = 0;
        for (int i = 0; i < tool.tabs()->count(); ++i)
            shown += tool.tabs()->isTabVisible(i);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(tool.tabs()->currentWidget(), tool.page(c.page));
    }
    EXPECT_TRUE(tool.stayOnTop());
    EXPECT_EQ(tool.windowTitle().toStdString(), "Ostrafin");
}

TEST_F(TableToolPages, ListFieldsByTypeLetters)
{
    // listFields reads the bound dataset, so the source has to be set first. An empty field list
    // stands for all fields.
    tool.DBx.SetDataSet(&ds);
    EXPECT_EQ(tool.listFields("", "s,n,b,d"), (std::vector<std::string> {"Nr", "Name", "Betrag", "Datum", "Bezahlt"}));
    // The letter m admits the memo field, which comes last because the dataset's field order is
    // kept; the BLOB field appears only with "*", making 7.
    EXPECT_EQ(tool.listFields("", "s,n,b,d,m").back(), "Notiz");
    EXPECT_EQ(tool.listFields("", "*").size(), 7u);
    // The list and the letters both restrict: Notiz is named but is a memo, so only Name passes
    // "s".
    EXPECT_EQ(tool.listFields("Name,Notiz", "s"), (std::vector<std::string> {"Name"}));
}

TEST_F(TableToolPages, FilterRowsToTheFilterText)
{
    tool.DBx.SetDataSet(&ds);
    // No page is opened here that would fill the field boxes, and setRow can only select names
    // that are in them.
    for (auto& row : tool.filterRows) {
        row.field->clear();
        for (const char* f : {"Nr", "Name", "Betrag", "Datum", "Bezahlt"})
            row.field->addItem(f);
    }
    struct Case {
        const char* field;
        const char* cmp;
        const char* value;
        const char* line;
    };
    // Each case gives the exact condition, trailing blank included. For text, "=" becomes like, *
    // becomes % and a quote is doubled, so input such as x' or 'a'='a stays one literal. Numbers
    // go unquoted with a decimal point (1,5 gives 1.5), dates are quoted and padded to two digits,
    // and a value that yields no condition gives an empty line.
    const Case cases[] = {
        {"Name", "=", "Mül*", "[Name] like 'Mül%' "},
        {"Name", "<>", "O'Brien", "[Name] <> 'O''Brien' "},
        {"Name", "=", "x' or 'a'='a", "[Name] like 'x'' or ''a''=''a' "},
        {"Betrag", ">", "100", "[Betrag] > 100 "},
        {"Betrag", "<", "1,5", "[Betrag] < 1.5 "},
        {"Betrag", "=", "NULL", "[Betrag] = NULL "},
        {"Bezahlt", "=", "ja", "[Bezahlt] = -1 "},  // a client dataset's Boolean
        {"Bezahlt", "=", "nein", "[Bezahlt] = 0 "},
        {"Datum", ">=", "1.1.2010", "[Datum] >= '01.01.2010' "},
        {"Datum", "=", "3.1.1900", ""},  // day 4 of the count: no condition
        {"Datum", "=", "kein Datum", ""},
        {"Nr", "=", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setRow(0, "", c.field, c.cmp, c.value);
        EXPECT_EQ(tool.filterLine(tool.filterRows[0], true), c.line);
    }
    // Two rows: the second starts with its joiner; lines joined by CR LF.
    setRow(0, "", "Betrag", ">", "100");
    // The joiner belongs to the second row and starts its line; the CR LF stands between the
    // lines, not after the last one.
    setRow(1, "and", "Datum", ">=", "1.1.2010");
    EXPECT_EQ(tool.buildFilter(), "[Betrag] > 100 \r\nand [Datum] >= '01.01.2010' ");
    // A second row without a first drops its joiner.
    setRow(0, "", "Betrag", ">", "");
    setRow(1, "or", "Nr", "=", "3");
    EXPECT_EQ(tool.buildFilter(), "[Nr] = 3 ");
    // A time other than midnight stays.
    setRow(1, "or", "Datum", "<", "1.1.2010 10:30");
    // Row 0 still has its empty value from the step before, so row 1 is again the only condition
    // and gets no joiner.
    EXPECT_EQ(tool.buildFilter(), "[Datum] < '01.01.2010 10:30:00' ");
}

TEST_F(TableToolPages, FilterPageSetsClearsAndRestoresARefusedFilter)
{
    // The action must be queued before Filter is called, since that call returns only once the
    // page is closed.
    then([&] {
        setRow(0, "", "Name", "=", "Mül*");
        tool.btFilterSet->click();
    });
    EXPECT_TRUE(tool.Filter(&ds, "", true));
    EXPECT_TRUE(ds.Filtered());
    // Müller and Mülheim match, 2 of 5 records.
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(tool.FilterOld, "");

    // O'Brien is found, not a syntax error.
    then([&] {
        setRow(0, "", "Name", "<>", "O'Brien");
        tool.btFilterSet->click();
    });
    EXPECT_TRUE(tool.Filter(&ds, "", true));
    // Four of five, counted from the whole table: the new filter replaces the former one instead
    // of narrowing its 2 records.
    EXPECT_EQ(ds.RecordCount(), 4);

    // Cancel leaves everything; clearing switches the filter off.
    then([&] { tool.close(); });
    // Closing the window counts as cancel, so the result is false and the filter from the step
    // before still gives 4 records.
    EXPECT_FALSE(tool.Filter(&ds, "", true));
    EXPECT_EQ(ds.RecordCount(), 4);
    then([&] { tool.btFilterClear->click(); });
    EXPECT_TRUE(tool.Filter(&ds, "", true));
    EXPECT_FALSE(ds.Filtered());
}

TEST_F(TableToolPages, FieldFilterSearchAndSort)
{
    then([&] {
        tool.ffComparison->setCurrentText("<");
        tool.ffValue->setEditText("60");
        tool.btFieldFilterSet->click();
    });
    EXPECT_TRUE(tool.FieldFilter(&ds, "", "Betrag"));
    // Betrag below 60 holds for 0.5 and 50.5.
    EXPECT_EQ(ds.RecordCount(), 2);
    then([&] {
        tool.ffField->setCurrentText("Nr");
        tool.ffComparison->setCurrentText(">");
        tool.ffValue->setEditText("1");
        tool.btFieldFilterExtend->click();  // "+>1": added with "and"
    });
    EXPECT_TRUE(tool.FieldFilter(&ds, "", "Betrag"));
    // Of the two records below 60 only Nr 2 is also above 1. Had the filter been replaced, Nr
    // above 1 alone would give 4.
    EXPECT_EQ(ds.RecordCount(), 1);
    then([&] { tool.btFieldFilterClear->click(); });
    EXPECT_TRUE(tool.FieldFilter(&ds, "", "Betrag"));
    EXPECT_FALSE(ds.Filtered());

    // Search: found, not found (message, the record stays), the dialog
    // stays open for the next search.
    then([&] {
        tool.seValue->setEditText("Huber");
        tool.btSearch->click();
        // Checked inside the action because the search moves the dataset while the dialog is still
        // open.
        EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 5);
        tool.seValue->setEditText("xyz");
        tool.btSearch->click();
        EXPECT_TRUE(tool.isVisible());
        // A search does not end the modal loop, so without this close the call to Search would
        // never return.
        tool.close();
    });
    tool.Search(&ds, "", "Name");
    EXPECT_EQ(messages.texts(), (std::vector<std::string> {"Nicht gefunden \"xyz\""}));
    EXPECT_EQ(ds.FieldByName("Nr")->AsInteger(), 5);

    then([&] {
        // Only the last of three sort boxes is filled; the empty ones before it must leave no
        // separators in the result.
        tool.soField[2]->setCurrentText("Betrag");
        tool.btSort->click();
    });
    EXPECT_TRUE(tool.Sort(&ds, "", 3));
    EXPECT_EQ(tool.SortStr, "Betrag");
    then([&] {
        tool.soField[0]->setCurrentText("Name");
        tool.soField[1]->setCurrentText("Nr");
        tool.btSort->click();
    });
    EXPECT_TRUE(tool.Sort(&ds, "", 2));
    EXPECT_EQ(tool.SortStr, "Name;Nr");  // a client dataset's separator
}

TEST_F(TableToolPages, FieldChoiceOneFieldAndMapping)
{
    std::string out;
    then([&] {
        // Moving the top entry up must not change the order, which the unchanged "A,B,C" confirms.
        // The page's buttons have no public pointers, so they are found by caption.
        tool.fcList->setCurrentRow(0);
        for (QPushButton* b : tool.page(TdbTool::pgFieldChoice)->findChildren<QPushButton*>())
            if (b->text() == QString(QChar(0x25B2)))
                b->click();  // the first one up: nothing
        for (QPushButton* b : tool.page(TdbTool::pgFieldChoice)->findChildren<QPushButton*>())
            if (b->text() == "OK")
                b->click();
    });
    EXPECT_TRUE(tool.selField("A,B,C", out));
    EXPECT_EQ(out, "A,B,C");
    then([&] {
        for (QPushButton* b : tool.page(TdbTool::pgFieldChoice)->findChildren<QPushButton*>())
            if (b->text() == "keine")
                b->click();
        for (QPushButton* b : tool.page(TdbTool::pgFieldChoice)->findChildren<QPushButton*>())
            if (b->text() == "OK")
                b->click();
    });
    // The result tells that OK was pressed, not that something was chosen: with all fields taken
    // away it is true and the list is empty. The trailing comma in the input does no harm.
    EXPECT_TRUE(tool.selField("A,B,C,", out));
    EXPECT_EQ(out, "");

    auto ok = [&](TdbTool::Page p) {
        for (QPushButton* b : tool.page(p)->findChildren<QPushButton*>())
            if (b->text() == "OK")
                b->click();
    };
    then([&] { ok(TdbTool::pgField); });
    EXPECT_TRUE(tool.getField("Nr,Name"));
    // The first field of the list is preset, so OK alone returns it.
    EXPECT_EQ(tool.Field, "Nr");
    then([&] {
        tool.fField->setEditText("");
        ok(TdbTool::pgField);
    });
    // OK with an empty field name counts as no choice.
    EXPECT_FALSE(tool.getField("Nr,Name"));

    std::string mapping;
    then([&] { ok(TdbTool::pgFieldMap); });
    EXPECT_TRUE(tool.selFields("Nr;Name;Ort", &ds, "Nr,Name", mapping));
    // Each source column adds one entry closed by the separator, so positions match the file's
    // columns. Ort has no partner and adds an empty entry, hence the two semicolons at the end.
    EXPECT_EQ(mapping, "Nr->Nr;Name->Name;;");
    then([&] { ok(TdbTool::pgFieldMap); });
    EXPECT_TRUE(tool.selFields("NAME\tX", &ds, "", mapping));
    // The separator is taken from the column line, here a tab. NAME pairs with Name regardless of
    // case, and an empty target list offers the dataset's own fields; X stays unpaired and leaves
    // just its tab.
    EXPECT_EQ(mapping, "NAME->Name\t\t");
}

TEST_F(TableToolPages, ExportTakesTheChosenFilterEntrysExtensionAndImportMaps)
{
    const std::string base = (root / "Kunden").string();
    // The name has no extension on purpose: the reply also picks filter entry 4, XML, so .xml has
    // to be appended although the dialog's default is txt.
    messages.fileNames.push_back(base);
    messages.filterIndexes.push_back(4);
    then([&] {
        for (QPushButton* b : tool.page(TdbTool::pgFieldChoice)->findChildren<QPushButton*>())
            if (b->text() == "OK")
                b->click();
    });
    EXPECT_EQ(tool.DBExport(&ds, "Nr,Name"), 5);
    ASSERT_EQ(messages.dialogs.size(), 1u);
    EXPECT_EQ(messages.dialogs[0].Filter, "Textdatei (txt)|*.txt|Datei (csv)|*.csv|HTML (htm)|*.htm|XML (xml)|*.xml");
    EXPECT_EQ(messages.dialogs[0].DefaultExt, "txt");
    EXPECT_EQ(messages.texts().back(), "5 exportiert -> " + base + ".xml");
    EXPECT_TRUE(std::filesystem::exists(base + ".xml"));

    // Ort is no field of the dataset, so its column stays unmapped and the import has to skip it.
    const std::string file = writeFile("neu.csv", "Nr;Name;Ort\r\n7;Schulz;Bonn\r\n8;Lang;Ulm\r\n");
    messages.fileNames.push_back(file);
    then([&] {
        for (QPushButton* b : tool.page(TdbTool::pgFieldMap)->findChildren<QPushButton*>())
            if (b->text() == "OK")
                b->click();
    });
    // The return value is 0 even on success; the number of imported records shows in the message
    // and in the record count, 5 + 2 = 7.
    EXPECT_EQ(tool.DBImport(&ds, ""), 0);
    EXPECT_EQ(messages.dialogs.back().Filter, "Textdatei (txt,csv)|*.txt;*.csv");
    EXPECT_EQ(messages.texts().back(), "2 importiert <- " + file);
    EXPECT_EQ(ds.RecordCount(), 7);
    // No action is queued for this call, because the mapping page must not open for a missing
    // file; an open page would wait for input that never comes.
    messages.fileNames.push_back((root / "fehlt.csv").string());
    EXPECT_EQ(tool.DBImport(&ds, ""), 0);  // a missing file ends silently
    EXPECT_EQ(messages.texts().size(), 2u);
}

TEST_F(TableToolPages, SetAndReplaceValuesOnTheFilteredRecords)
{
    ds.SetFilter("Nr <= 3");
    ds.SetFilteredProp(true);
    // The confirming answer has to be queued before the page is opened, since the question comes
    // up while the button click is handled.
    messages.answers.push_back(mrYes);
    then([&] {
        tool.svField->setCurrentText("Betrag");
        tool.svValue->setEditText("0");
        tool.btSetValue->click();
    });
    EXPECT_TRUE(tool.setValue(&ds, ""));
    EXPECT_EQ(messages.texts(), (std::vector<std::string> {"Werte für alle gefilterte Datensätze setzen?"}));
    for (ds.First(); !ds.Eof(); ds.Next())
        EXPECT_EQ(ds.FieldByName("Betrag")->AsFloat(), 0);
    // Only with the filter off can record 5 be seen; its 200.5 shows that the change stayed within
    // the filtered records.
    ds.SetFilteredProp(false);
    ds.Last();
    EXPECT_EQ(ds.FieldByName("Betrag")->AsFloat(), 200.5);

    // A value with ";" or "~" goes to the field whole.
    messages.answers.push_back(mrYes);
    then([&] {
        tool.svField->setCurrentText("Name");
        tool.svValue->setEditText("a;b~c");
        tool.btSetValue->click();
    });
    // With no filter active this sets Name in all records, which the replace steps below build on.
    EXPECT_TRUE(tool.setValue(&ds, ""));
    ds.First();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "a;b~c");

    // Replace: the substring mode is preset (first occurrence, case counts).
    ds.First();
    ds.Edit();
    // Gives the first record several a's: replacing a by b must change just the first one, banana
    // to bbnana. The other records go from a;b~c to b;b~c in the same run.
    ds.FieldByName("Name")->SetAsString("banana");
    ds.Post();
    messages.answers.push_back(mrYes);
    then([&] {
        EXPECT_TRUE(tool.cvPart->isChecked());
        tool.cvField->setCurrentText("Name");
        tool.cvOld->setEditText("a");
        tool.cvNew->setEditText("b");
        tool.btChgValue->click();
    });
    EXPECT_TRUE(tool.chgValue(&ds, ""));
    ds.First();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "bbnana");
    messages.answers.push_back(mrYes);
    then([&] {
        // In this mode the whole field must equal the old value, so only the first record changes
        // to x and the next one keeps b;b~c.
        tool.cvWhole->setChecked(true);
        tool.cvField->setCurrentText("Name");
        tool.cvOld->setEditText("bbnana");
        tool.cvNew->setEditText("x");
        tool.btChgValue->click();
    });
    EXPECT_TRUE(tool.chgValue(&ds, ""));
    ds.First();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "x");
    ds.Next();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "b;b~c");  // not equal: unchanged
}

TEST_F(TableToolPages, BlobPageSizeLoadClearAndSave)
{
    then([&] {
        EXPECT_EQ(tool.blobSize->text().toStdString(), "Size: 0 byte");
        tool.close();
    });
    // Closed without any change, so the answer is false.
    EXPECT_FALSE(tool.Blob(&ds, "Bild", ""));
    const std::string file = writeFile("daten.bin", std::string(1234, 'x'));
    messages.fileNames.push_back(file);
    then([&] {
        tool.blobLoad();
        EXPECT_EQ(tool.blobSize->text().toStdString(), "Size: 1.234 byte");
        tool.close();
    });
    // This page needs no OK: loading a file already makes the answer true, even when the window is
    // just closed. The test posts the record itself afterwards.
    EXPECT_TRUE(tool.Blob(&ds, "Bild", ""));
    EXPECT_EQ(tool.FileExt, "bin");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Bild")->AsString().size(), 1234u);
    const std::string copy = (root / "kopie.bin").string();
    messages.fileNames.push_back(copy);
    // Answers are used in the order they are queued: first the "gesichert" message, then the
    // delete question.
    messages.answers.push_back(mrOk);  // "gesichert"
    messages.answers.push_back(mrYes);
    then([&] {
        // Saving has to come before clearing, or there would be no bytes left to write.
        tool.blobSave();
        tool.blobClear();
        tool.close();
    });
    EXPECT_TRUE(tool.Blob(&ds, "Bild", ""));
    EXPECT_EQ(readFile(copy).size(), 1234u);
    EXPECT_EQ(messages.texts(), (std::vector<std::string> {"\"" + copy + "\" gesichert", "Löschen?"}));
    ds.Post();
    // Clearing leaves the field null, which the save below then treats as empty.
    EXPECT_TRUE(ds.FieldByName("Bild")->IsNull());
    // Saving an empty BLOB says nothing.
    messages.fileNames.push_back(copy);
    then([&] {
        tool.blobSave();
        tool.close();
    });
    tool.Blob(&ds, "Bild", "");
    // Still the two messages from before, so neither a report nor an error was added.
    EXPECT_EQ(messages.texts().size(), 2u);
}

TEST_F(TableToolPages, MemoPageStoresOnlyWithOk)
{
    then([&] {
        // Text goes in through the memo control, as if typed; it reaches the field only with the
        // OK button, and the record is posted by the test, not by the page.
        tool.memo->setTextValue("Zeile 1\r\nZeile 2");
        tool.btMemoOk->click();
    });
    EXPECT_TRUE(tool.Memo(&ds, "Notiz", false));
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "Zeile 1\r\nZeile 2");
    // Closed with the window's button after editing: false, even after an
    // OK before, and the field keeps its text.
    then([&] {
        tool.memo->setTextValue("anders");
        tool.close();
    });
    EXPECT_FALSE(tool.Memo(&ds, "Notiz", false));
    // Drops any edit still pending on the record, so the check below reads the stored text.
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "Zeile 1\r\nZeile 2");
    // Blanks only are stored as the empty text.
    then([&] {
        tool.memo->setTextValue("   \r\n  ");
        tool.btMemoOk->click();
    });
    EXPECT_TRUE(tool.Memo(&ds, "Notiz", false));
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "");
}

TEST_F(TableToolPages, DocumentKindsCopyAndSave)
{
    // A table of its own with two short fields keeps the expected document small enough to write
    // out in full.
    data::TClientDataSet two;
    two.FieldDefs().Add("A", data::ftString, 5);
    two.FieldDefs().Add("B", data::ftString, 5);
    two.CreateDataSet();
    two.Append();
    two.FieldByName("A")->SetAsString("a");
    two.FieldByName("B")->SetAsString("b");
    two.Post();
    std::vector<std::string> lines;
    then([&] {
        // The lines are copied out while the page is open; the checks follow after the modal call
        // has returned.
        lines = tool.documentLines();
        tool.docCopy();
        tool.close();
    });
    tool.Dok(&two, "CSV", "");
    // A header line with the field names, then one line for each record. The kind is given in
    // capitals here. On the clipboard the same lines are joined by CR LF, with none after the
    // last.
    EXPECT_EQ(lines, (std::vector<std::string> {"A;B", "a;b"}));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "A;B\r\na;b");
    EXPECT_EQ(messages.texts().back(), "Kopiert");
    then([&] {
        lines = tool.documentLines();
        tool.close();
    });
    tool.Dok(&two, "htmltab", "");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "<html><body>");
    EXPECT_EQ(lines.back(), "</body></html>");
    then([&] {
        lines = tool.documentLines();
        tool.close();
    });
    tool.Dok(&two, "unbekannt", "");
    // An unknown kind still opens the page, but without lines. The vector held the HTML lines
    // before, so its being empty shows that the action ran.
    EXPECT_TRUE(lines.empty());
    then([&] {
        lines = tool.documentLines();
        const std::string file = (root / "liste.txt").string();
        messages.fileNames.push_back(file);
        tool.docSave();
        tool.close();
    });
    tool.Dok(&two, "l", "");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::string(90, '-'));
    EXPECT_EQ(messages.texts().back(), "\"" + (root / "liste.txt").string() + "\" gesichert");
}

TEST_F(TableToolPages, ImagePageConvertsStoresOnlyWithOkAndSendsOtherBytesToTheBlobPage)
{
    // Builds a small bitmap in memory, so the test needs no picture file; a BMP starts with the
    // letters BM, which tells below whether the field is still unconverted.
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 30));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "BMP");
    ds.Edit();
    // The length is passed explicitly because the bitmap contains zero bytes, at which a plain C
    // string would end.
    ds.FieldByName("Bild")->SetAsString(std::string(bmp.constData(), size_t(bmp.size())));
    ds.Post();

    // Ticked but closed without OK: nothing stored.
    then([&] {
        tool.imageToJpg->setChecked(true);
        tool.close();
    });
    EXPECT_FALSE(tool.Image(&ds, "Bild", ""));
    EXPECT_EQ(ds.FieldByName("Bild")->AsString().substr(0, 2), "BM");
    // With OK the bitmap is stored as JPEG although it did not change.
    then([&] {
        EXPECT_FALSE(tool.imageToJpg->isChecked());  // unticked at every start
        tool.imageToJpg->setChecked(true);
        tool.btImageOk->click();
    });
    EXPECT_TRUE(tool.Image(&ds, "Bild", ""));
    ds.Post();
    // These three bytes open a JPEG stream, so the conversion reached the field and not just the
    // view.
    EXPECT_EQ(ds.FieldByName("Bild")->AsString().substr(0, 3), "\xFF\xD8\xFF");

    // A PNG file is kept as JPEG, so that it reads back.
    const std::string png = (root / "logo.png").string();
    img.save(QString::fromStdString(png), "PNG");
    messages.fileNames.push_back(png);
    then([&] {
        // The JPEG box is left alone here: a loaded PNG is converted without it.
        tool.imageLoad();
        tool.btImageOk->click();
    });
    EXPECT_TRUE(tool.Image(&ds, "Bild", ""));
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Bild")->AsString().substr(0, 3), "\xFF\xD8\xFF");

    // Bytes that are no picture: the BLOB page answers.
    ds.Edit();
    // The bytes start like a PDF, so they cannot be read as a picture. Image then shows the BLOB
    // page, and closing that unchanged gives false.
    ds.FieldByName("Bild")->SetAsString("%PDF-1.4 kein Bild");
    ds.Post();
    bool blobPage = false;
    then([&] {
        blobPage = tool.tabs()->currentWidget() == tool.page(TdbTool::pgBlob);
        tool.close();
    });
    EXPECT_FALSE(tool.Image(&ds, "Bild", ""));
    EXPECT_TRUE(blobPage);
}

TEST_F(TableToolPages, SqlPageKeepsTheTextAndAnswersWhetherAFileWasLoaded)
{
    // Buttons are found by caption, so the text must match exactly, including the & of a shortcut.
    auto click = [&](const char* caption) {
        for (QPushButton* b : tool.page(TdbTool::pgSql)->findChildren<QPushButton*>())
            if (b->text() == caption)
                b->click();
    };
    then([&] {
        tool.sqlText->appendPlainText("WHERE Nr = 1");
        click("OK");
    });
    // The result only tells whether a file was loaded; the OK button is reported in Ok and the
    // edited text stays in sqlText, so a caller has to read all three.
    EXPECT_FALSE(tool.SQL("SELECT * FROM Adresse"));  // OK alone: false
    EXPECT_TRUE(tool.Ok);
    EXPECT_EQ(tool.sqlText->toPlainText(), "SELECT * FROM Adresse\nWHERE Nr = 1");
    const std::string file = writeFile("abfrage.sql", "SELECT Nr\r\nFROM Artikel\r\n");
    messages.fileNames.push_back(file);
    then([&] {
        click("&Laden..");
        tool.close();
    });
    // The opposite case: a file was loaded but the window closed without OK, so the result is true
    // while Ok is reset to false.
    EXPECT_TRUE(tool.SQL(""));
    EXPECT_FALSE(tool.Ok);
    // The editor returns line ends as a single LF, so the file's CR LF pairs do not come back.
    EXPECT_EQ(tool.sqlText->toPlainText(), "SELECT Nr\nFROM Artikel\n");
    EXPECT_EQ(tool.size(), QSize(646, 346));
}

}  // namespace
}  // namespace toolkit
