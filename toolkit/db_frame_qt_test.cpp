/*
 * Tests the grid frame against an in-memory table of 20 address records. Each test binds the table
 * with exec, drives the frame through its public handlers or through real mouse events, and then
 * checks the grid, the settings store, the dataset's filter or the recorded table tool calls.
 * Handlers that use the selected cell need two steps first: setting the grid's current index and
 * calling preparePopup. The selected field and the band colour are globals, so their state can
 * outlast a single test.
 */
#include "toolkit/db_frame_qt.h"

#include "platform/db/dataset.h"
#include "platform/ui/db_grid.h"
#include "toolkit/data_forms_test_support.h"
#include "toolkit/db_navi_qt.h"
#include "toolkit/settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QTest>

namespace toolkit {
namespace {

using testing::DataFormTest;
using testing::fillAddressTable;

// The recorded tool calls, the messages and the scratch directory used below come from the test
// support, not from this fixture.
class GridFrame : public DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        fillAddressTable(ds, 20);
        // The object name is the prefix of the setting names, hence "fAdresse_F" and "fAdresse_P"
        // below.
        frame.setObjectName("fAdresse");
        frame.resize(700, 400);
    }
    // Lists the fields in the grid's current column order, which a dragged column changes.
    std::vector<std::string> columns() const
    {
        std::vector<std::string> out;
        for (int c = 0; c < frame.DBGrid->columnCount(); ++c)
            out.push_back(frame.DBGrid->columnFieldName(c));
        return out;
    }
    std::string stored(const std::string& name) { return readSetting("#t\\Grid", name); }

    // Declared before the frame, so it is destroyed after it and the frame never outlives its
    // dataset.
    data::TClientDataSet ds;
    TDBFrame frame;
};

TEST_F(GridFrame, ColumnsFromTheFieldList)
{
    frame.exec(&ds, "AdrNr,Name,PLZ");
    EXPECT_EQ(columns(), (std::vector<std::string> {"AdrNr", "Name", "PLZ"}));
    frame.exec("#");  // keeps the columns even after the dataset changed
    data::TClientDataSet other;
    fillAddressTable(other, 2);
    frame.exec(&other, "#");
    EXPECT_EQ(columns(), (std::vector<std::string> {"AdrNr", "Name", "PLZ"}));
    // Both spellings give the table's six fields as default columns. Taking Notiz and Bild away
    // from "*" further down leaves four.
    for (const char* all : {"*", ""}) {
        frame.exec(&ds, all);
        EXPECT_TRUE(frame.DBGrid->defaultColumns());
        EXPECT_EQ(frame.DBGrid->columnCount(), 6);
    }
    frame.exec(&ds, "*,-Notiz,-Bild");
    EXPECT_EQ(columns(), (std::vector<std::string> {"AdrNr", "Name", "Ort", "PLZ"}));
    frame.exec(&ds, "Name->Kunde");
    EXPECT_EQ(frame.DBGrid->columnTitle(0), "Kunde");

    // Widths: above 400 counts as 400, and nothing is wider after exec.
    frame.exec(&ds, "AdrNr,Name,PLZ");
    frame.DBGrid->setColumnWidthPx(2, 55);
    // The semicolon is recognised as the separator. 900 is cut to 400, while 0 and "abc" leave
    // their columns unchanged, which keeps the 55 in the third.
    frame.setWidth("900;0;abc");
    EXPECT_EQ(frame.DBGrid->columnWidthPx(0), 400);
    const int name = frame.DBGrid->columnWidthPx(1);
    // -5 keeps the 400 of the first column, 70 sets the second, and the third has no entry and
    // stays at 55.
    frame.setWidth("-5,70");
    EXPECT_EQ(frame.DBGrid->columnWidthPx(0), 400);
    EXPECT_EQ(frame.DBGrid->columnWidthPx(1), 70);
    EXPECT_NE(name, 0);
    EXPECT_EQ(frame.DBGrid->columnWidthPx(2), 55);
    // Set on the grid directly, past the cap in setWidth; the following exec must bring it under
    // the limit.
    frame.DBGrid->setColumnWidthPx(1, 800);
    frame.exec("AdrNr,Name");
    for (int c = 0; c < frame.DBGrid->columnCount(); ++c)
        EXPECT_LE(frame.DBGrid->columnWidthPx(c), 400);
}

TEST_F(GridFrame, LayoutsSavedAndLoaded)
{
    // Nothing is written while the dataset is closed or without columns.
    frame.SavePos("");
    EXPECT_EQ(stored("fAdresse_F"), "");
    frame.exec(&ds, "AdrNr,Name,PLZ");
    frame.setWidth("50,120,60");
    frame.SavePos("");
    // A suffix gets its own pair of settings beside the plain one.
    frame.SavePos("X");
    EXPECT_EQ(stored("fAdresse_F"), "AdrNr,Name,PLZ");
    EXPECT_EQ(stored("fAdresse_P"), "50,120,60");
    EXPECT_EQ(stored("fAdresse_F_X"), "AdrNr,Name,PLZ");
    EXPECT_EQ(stored("fAdresse_P_X"), "50,120,60");

    // Without suffix the stored layout is cleaned against the current
    // columns: Ort goes with its width, AdrNr and PLZ are appended.
    writeSetting("#t\\Grid", "fAdresse_F", "Name,Ort");
    writeSetting("#t\\Grid", "fAdresse_P", "120,80");
    // Gives the grid other widths first, so that the 120 checked below can only have come from the
    // store.
    frame.setWidth("33,33,33");
    frame.LoadPos("");
    EXPECT_EQ(columns(), (std::vector<std::string> {"Name", "AdrNr", "PLZ"}));
    EXPECT_EQ(frame.DBGrid->columnWidthPx(0), 120);
    // 80 was the width of Ort in second place; AdrNr, which moves up into that place, must not
    // inherit it.
    EXPECT_NE(frame.DBGrid->columnWidthPx(1), 80);
    // Names are compared ignoring case.
    writeSetting("#t\\Grid", "fAdresse_F", "plz,NAME");
    writeSetting("#t\\Grid", "fAdresse_P", "44,66");
    frame.LoadPos("");
    // The columns show the dataset's spelling, not the stored one, and AdrNr is appended because
    // the stored list lacks it.
    EXPECT_EQ(columns(), (std::vector<std::string> {"PLZ", "Name", "AdrNr"}));
    EXPECT_EQ(frame.DBGrid->columnWidthPx(1), 66);

    // With a suffix the stored lists are applied as they are; a name the
    // dataset lacks gives an empty column.
    writeSetting("#t\\Grid", "fAdresse_F_X", "Ort,Fehlt");
    writeSetting("#t\\Grid", "fAdresse_P_X", "90,40");
    frame.LoadPos("X");
    EXPECT_EQ(columns(), (std::vector<std::string> {"Ort", "Fehlt"}));
    EXPECT_EQ(frame.DBGrid->columnWidthPx(1), 40);
    EXPECT_EQ(frame.DBGrid->model()->index(0, 1).data().toString(), "");
    EXPECT_EQ(frame.DBGrid->model()->index(0, 0).data().toString(), "Zürich");
}

TEST_F(GridFrame, BandsOddRecordsInTheBandColour)
{
    frame.exec(&ds, "Name,Ort");
    frame.show();
    // Makes record 4 current, so the records 1 to 3 sampled below are drawn neither selected nor
    // focused.
    ds.SetRecNo(4);
    const TColor band = rgbColor(216, 241, 254);
    // The red part is the lowest byte: 216 + 241 * 256 + 254 * 65536 = 16708056.
    ASSERT_EQ(band, 16708056u);
    // The second pass, with 0, shows that no band is painted then: odd and even rows look the
    // same.
    for (TColor colour : {band, TColor(0)}) {
        gridBandColor = colour;
        // Grabbing paints the viewport anew, so the hook picks up the colour just set.
        const QImage shot = frame.DBGrid->viewport()->grab().toImage();
        // Three pixels inside the right edge of the Ort cell, aiming at the background rather than
        // the text.
        const int x = frame.DBGrid->columnViewportPosition(1) + frame.DBGrid->columnWidth(1) - 3;
        const QColor odd = shot.pixelColor(x, frame.DBGrid->rowViewportPosition(0) + 3);  // record 1
        const QColor even = shot.pixelColor(x, frame.DBGrid->rowViewportPosition(1) + 3);  // record 2
        // Despite its name this is record 3, a second odd record; the dataset stands on record 4.
        const QColor current = shot.pixelColor(x, frame.DBGrid->rowViewportPosition(2) + 3);  // record 3
        if (colour) {
            EXPECT_EQ(odd, QColor(216, 241, 254));
            EXPECT_NE(even, QColor(216, 241, 254));
            EXPECT_EQ(current, QColor(216, 241, 254));
        } else {
            EXPECT_EQ(odd, even);
        }
    }
    // The colour is global and would band the grids of later tests.
    gridBandColor = 0;
    frame.hide();
}

TEST_F(GridFrame, ContextMenuEntries)
{
    frame.exec(&ds, "Name,Notiz,Bild");
    frame.DBNavi->init("w");
    auto shown = [&](QAction* a) { return a->isVisible(); };
    frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(0, 0));
    frame.preparePopup();
    EXPECT_EQ(selectedField.field(), ds.FieldByName("Name"));
    EXPECT_TRUE(shown(frame.mnCopy));
    EXPECT_TRUE(shown(frame.mnPaste));
    EXPECT_TRUE(shown(frame.mnFilter->menuAction()));
    EXPECT_FALSE(shown(frame.mnImage));
    EXPECT_FALSE(shown(frame.mnBlob));
    frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(0, 1));  // a memo is a BLOB kind
    frame.preparePopup();
    EXPECT_FALSE(shown(frame.mnFilter->menuAction()));
    EXPECT_TRUE(shown(frame.mnImage));
    EXPECT_TRUE(shown(frame.mnBlob));
    // "Einfügen" only while the save button is shown.
    frame.DBNavi->init("r");
    // Row selection is switched off so that preparePopup gets past its early return and the hidden
    // paste entry is due to the post button alone.
    frame.DBGrid->setRowSelect(false);
    frame.preparePopup();
    EXPECT_FALSE(shown(frame.mnPaste));
    EXPECT_TRUE(shown(frame.mnCopy));
    // A read-only frame selects rows: no copy, paste, filter, image, BLOB.
    frame.ReadOnly(true);
    frame.preparePopup();
    for (QAction* a : {frame.mnCopy, frame.mnPaste, frame.mnFilter->menuAction(), frame.mnImage, frame.mnBlob})
        EXPECT_FALSE(shown(a)) << a->text().toStdString();
    // The row-select branch does not touch the memo entry.
    EXPECT_TRUE(shown(frame.mnMemo));
}

TEST_F(GridFrame, FilterByTheSelectedValue)
{
    frame.exec(&ds, "Name,Ort,AdrNr");
    ds.SetRecNo(2);
    ds.Edit();
    // The apostrophe has to be doubled in the filter text, or the value would end early.
    ds.FieldByName("Name")->SetAsString("O'Brien");
    ds.Post();
    frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(1, 0));
    frame.preparePopup();
    frame.filterByValue(false);
    EXPECT_EQ(ds.Filter(), "[Name] like 'O''Brien%'");
    EXPECT_EQ(ds.RecordCount(), 1);
    // No new preparePopup is needed: the field is remembered by name, and the one record left by
    // the first filter supplies the value again.
    frame.filterByValue(true);
    EXPECT_EQ(ds.Filter(), "[Name] <> 'O''Brien'");
    EXPECT_EQ(ds.RecordCount(), 19);

    // The navigator's fixed filter goes in front.
    frame.DBNavi->Filter = "AdrNr > 10";
    // Clearing removes the condition on Name but leaves the navigator's own filter in force.
    frame.filterClear();
    EXPECT_EQ(ds.Filter(), "AdrNr > 10");
    ds.SetRecNo(1);
    frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(0, 0));
    frame.preparePopup();
    frame.filterByValue(false);
    // The first record above 10 holds Name11, and the fixed condition stands before the bracketed
    // one.
    EXPECT_EQ(ds.Filter(), "AdrNr > 10 and ([Name] like 'Name11%')");
    EXPECT_EQ(ds.RecordCount(), 1);

    // A text that looks like filter syntax is a value.
    ds.SetFilteredProp(false);
    ds.SetFilter("");
    ds.First();
    ds.Edit();
    ds.FieldByName("Ort")->SetAsString("x' or 'a'='a");
    ds.Post();
    frame.DBNavi->Filter.clear();
    frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(0, 1));
    frame.preparePopup();
    frame.filterByValue(true);
    // One record of 20 is left out. Had the quotes in the value ended it, the condition 'a'='a'
    // would have let all 20 through.
    EXPECT_EQ(ds.RecordCount(), 19);
}

TEST_F(GridFrame, SelectedFieldIsLookedUpAgainAfterAReopen)
{
    frame.exec(&ds, "Name,Ort");
    frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(0, 1));
    frame.preparePopup();
    data::TField* before = ds.FieldByName("Ort");
    EXPECT_EQ(selectedField.field(), before);
    const std::string file = (root / "a.cds").string();
    ds.SaveToFile(file);
    ds.LoadFromFile(file);  // new field objects
    ASSERT_NE(ds.FieldByName("Ort"), nullptr);
    EXPECT_EQ(selectedField.field(), ds.FieldByName("Ort"));
    // Emptied first, so the text found afterwards must come from copyValue, which uses the field
    // looked up after the reload.
    QApplication::clipboard()->clear();
    frame.copyValue();
    EXPECT_EQ(QApplication::clipboard()->text(), "Zürich");
    {
        // Lives in an inner block so that it is freed while the selection still refers to it.
        data::TClientDataSet gone;
        fillAddressTable(gone, 1);
        frame.exec(&gone, "Name");
        frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(0, 0));
        frame.preparePopup();
        EXPECT_EQ(selectedField.dataSet(), &gone);
        // The frame goes back to ds before the other table dies; the selection is then set on that
        // table by hand, leaving the free notification as the one thing that can reset it.
        frame.exec(&ds, "Name");
        frame.preparePopup();
        frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(0, 0));
        selectedField.set(gone.FieldByName("Name"));
    }
    EXPECT_EQ(selectedField.field(), nullptr);  // its dataset was freed
    frame.openMemo();  // and nothing happens
    EXPECT_TRUE(tool.calls.empty());
}

TEST_F(GridFrame, TitleClicksDoubleClicksAndTheDragGuard)
{
    frame.exec(&ds, "Name,Ort,Notiz,Bild");
    frame.DBNavi->ExportFelder = "Name,Ort";
    // The filter button is still visible here, so the filter page opens; once it is hidden, the
    // next click opens the search page.
    frame.titleClick(1);
    frame.DBNavi->btFilter->setVisible(false);
    frame.titleClick(0);
    EXPECT_EQ(tool.calls, (std::vector<std::string> {"SearchFilter Name,Ort|Ort", "Search Name,Ort|Name"}));

    // A column dragged by the mouse: the click that ends the drag is
    // ignored, the next one opens the search page.
    tool.calls.clear();
    // The drag needs a visible header with real section positions.
    frame.show();
    QHeaderView* h = frame.DBGrid->horizontalHeader();
    const QPoint from(h->sectionViewportPosition(0) + 10, h->height() / 2);
    const QPoint to(h->sectionViewportPosition(2) + h->sectionSize(2) - 5, h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    // Moves in steps of 10 pixels, so the header sees a drag instead of one jump.
    for (int x = from.x(); x <= to.x(); x += 10)
        QTest::mouseMove(h->viewport(), QPoint(x, from.y()));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    QApplication::processEvents();
    // Name was dragged to the right past Notiz, which leaves Ort in front.
    EXPECT_EQ(frame.DBGrid->columnFieldName(0), "Ort");
    EXPECT_TRUE(tool.calls.empty());
    // The mark set by the move was used up by the click that ended the drag.
    EXPECT_EQ(frame.DBGrid->tag, 0);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(h->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(tool.calls, (std::vector<std::string> {"Search Name,Ort|Ort"}));

    // Double clicks: memo, picture, BLOB pages; other fields nothing.
    tool.calls.clear();
    frame.cellDoubleClick(0);
    // Looks the columns up by name, because the drag has changed their positions.
    for (int c = 0; c < frame.DBGrid->columnCount(); ++c)
        if (frame.DBGrid->columnFieldName(c) == "Notiz" || frame.DBGrid->columnFieldName(c) == "Bild")
            frame.cellDoubleClick(c);
    EXPECT_EQ(tool.calls, (std::vector<std::string> {"Memo Notiz", "Image Bild"}));
    // The last double click decides the selection, even though its page was opened as well.
    EXPECT_EQ(selectedField.fieldName(), "Bild");
    frame.hide();
}

TEST_F(GridFrame, PasteTypesIntoTheGridAndAddMovesTheFocusOut)
{
    frame.exec(&ds, "Name,Ort");
    frame.DBNavi->init("w");
    frame.show();
    frame.DBGrid->setCurrentIndex(frame.DBGrid->model()->index(2, 0));
    QApplication::clipboard()->setText("Neuer Name");
    frame.pasteText();
    // The text arrives as typed keys, so the grid itself puts the dataset into edit mode.
    EXPECT_EQ(ds.State(), data::dsEdit);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Neuer Name");
    // Runs from the button through onAdd into the frame's addRecord and on to the navigator.
    frame.DBNavi->btAdd->trigger();
    EXPECT_EQ(ds.State(), data::dsInsert);
    ds.Cancel();
    ds.Close();
    frame.DBNavi->btAdd->trigger();  // closed: nothing
    // The frame returns quietly for a closed dataset, without a message to the user.
    EXPECT_TRUE(messages.texts().empty());
    frame.hide();
}

}  // namespace
}  // namespace toolkit
