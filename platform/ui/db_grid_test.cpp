/*
 * Binds a grid to a dataset of 100 address records and checks the grid and the dataset against
 * each other as input and dataset calls alternate. Typed text goes from the in-place editor into
 * the field and from there, by a post, into the record; the tests stop at each of these stages to
 * see what has already been written. Shared state is the fixture's dataset, source and grid,
 * together with the message service, which collects the shown texts and hands out prepared
 * answers.
 */
#include "platform/ui/db_grid.h"

#include "platform/db/dataset.h"
#include "platform/ui/input.h"
#include "platform/ui/widget_test_support.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace ui {
namespace {

using testing::fillAddresses;

// The order of the members matters: the grid is declared last and so is destroyed first, while the
// source and dataset it refers to still exist. Tests that bind a local dataset or source go back
// to the fixture's own before the local one ends, except where the freeing itself is tested.
class Grid : public testing::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        fillAddresses(ds, 100);
        src.SetDataSet(&ds);
        // The fixed size bounds the number of rows in the viewport, on which the tests with rowAt
        // and grab depend.
        grid.resize(500, 300);
        grid.setDataSource(&src);
        grid.show();
    }
    void TearDown() override
    {
        grid.hide();
        WidgetTest::TearDown();
    }
    // Reads the display text straight from the model, so no painting is needed. Rows count from 0
    // and records from 1: row 4 shows record 5.
    QString cell(int row, int column) { return grid.model()->index(row, column).data().toString(); }
    // Types into the current cell as the user does.
    void type(const std::string& text) { sendChars(&grid, text); }

    data::TClientDataSet ds;
    data::TDataSource src;
    DbGrid grid;
};

TEST_F(Grid, ShowsAllVisibleFieldsAndFollowsTheCursorBothWays)
{
    EXPECT_TRUE(grid.defaultColumns());
    ASSERT_EQ(grid.columnCount(), 5);
    EXPECT_EQ(grid.columnFieldName(2), "Ort");
    EXPECT_EQ(grid.model()->rowCount(), 100);
    EXPECT_EQ(cell(0, 1), "Name1");
    EXPECT_EQ(cell(1, 2), "Köln");

    // Dataset to grid: record 40 is row 39. The calls on setCurrentIndex below check the opposite
    // way, where row 7 becomes record 8.
    ds.SetRecNo(40);
    EXPECT_EQ(grid.currentIndex().row(), 39);
    ds.Next();
    EXPECT_EQ(grid.currentIndex().row(), 40);
    grid.setCurrentIndex(grid.model()->index(7, 1));
    EXPECT_EQ(ds.RecNo(), 8);
    grid.setCurrentIndex(grid.model()->index(95, 1));
    EXPECT_EQ(ds.RecNo(), 96);
    EXPECT_EQ(grid.selectedField(), ds.FieldByName("Name"));

    // The row header shows the state of the current record.
    EXPECT_EQ(grid.model()->headerData(95, Qt::Vertical).toString(), QString(QChar(0x25B6)));
    EXPECT_EQ(grid.model()->headerData(94, Qt::Vertical).toString(), "");

    // Another dataset brings its own visible fields.
    data::TClientDataSet other;
    fillAddresses(other, 3);
    // One of the five fields is hidden, so four default columns remain.
    other.FieldByName("Notiz")->Visible = false;
    src.SetDataSet(&other);
    EXPECT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.model()->rowCount(), 3);
    // The source must let go of the local dataset before that is destroyed at the end of the test.
    src.SetDataSet(&ds);
}

TEST_F(Grid, FarRowsAreReadWithoutMovingTheCurrentRecord)
{
    ds.SetRecNo(3);
    // The counter runs on from the making of the model, so only the difference to this value tells
    // what the reads below cost.
    const long long before = grid.gridModel()->recordsRead();
    EXPECT_EQ(cell(90, 0), "91");
    EXPECT_EQ(cell(91, 1), "Name92");
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.FieldByName("AdrNr")->AsInteger(), 3);
    const long long read = grid.gridModel()->recordsRead() - before;
    EXPECT_GT(read, 0);
    EXPECT_LE(read, 80);  // one page, not the table
    EXPECT_EQ(cell(92, 0), "93");  // from what was read
    EXPECT_EQ(grid.gridModel()->recordsRead() - before, read);
    // A filter changes the rows.
    ds.SetFilter("Ort = 'Köln'");
    // The filter keeps 50 of the 100 records. Row 49 stood for number 50 before and is now the
    // last row, with number 100; texts kept under the old record numbers would be wrong here.
    ds.SetFilteredProp(true);
    EXPECT_EQ(grid.model()->rowCount(), 50);
    EXPECT_EQ(cell(49, 0), "100");
}

TEST_F(Grid, RowsOnTheScreenStayWhileARecordIsEdited)
{
    // Jumping far and editing at once, before the grid painted: the rows
    // around are read while the dataset still browses.
    ds.SetRecNo(80);
    ds.Edit();
    const int row = grid.currentIndex().row();
    ASSERT_EQ(row, 79);
    const int top = grid.rowAt(0);
    ASSERT_GE(top, 0);
    // Without at least one row above the edited one the loop would compare nothing and still pass.
    ASSERT_LT(top, row);
    for (int r = top; r < row; ++r)
        EXPECT_EQ(cell(r, 0).toStdString(), std::to_string(r + 1));
    ds.Cancel();
}

TEST_F(Grid, TypingEditsAndLeavingTheRowPosts)
{
    grid.setCurrentIndex(grid.model()->index(4, 1));
    // The characters are sent to the grid, not to an editor: the first one has to open the editor
    // and the others have to end up in it.
    type("Neu");
    EXPECT_TRUE(grid.editorOpen());
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_EQ(grid.model()->headerData(4, Qt::Vertical).toString(), "I");
    // Changing the row sets off the whole chain: the editor's text goes into the field, the record
    // is posted, and only then does the dataset move to record 7.
    grid.setCurrentIndex(grid.model()->index(6, 1));  // leave the row
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_EQ(ds.RecNo(), 7);
    EXPECT_EQ(cell(4, 1), "Neu");
    // Going back to record 5 checks the stored field value and not just the text the grid
    // displays.
    ds.SetRecNo(5);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Neu");

    // A post from elsewhere (the navigator) writes the open editor first.
    type("Meier");
    // The editor is still open at this point, so "Meier" is in the field only if the grid writes
    // it before the dataset posts.
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Meier");
    EXPECT_FALSE(grid.editorOpen());
}

TEST_F(Grid, EscapeGivesUpTheEditorThenTheRecord)
{
    grid.setCurrentIndex(grid.model()->index(2, 1));
    type("xy");
    // Name is column 1, so the tab leads to Ort in column 2 of the same record, which stays in
    // edit state. The next text therefore goes into another field.
    sendChars(&grid, "\t");  // writes the text, next column
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "xy");
    type("Bern");
    QTest::keyClick(&grid, Qt::Key_Escape);  // the editor's text goes
    EXPECT_FALSE(grid.editorOpen());
    EXPECT_EQ(ds.FieldByName("Ort")->AsString(), "Zürich");
    EXPECT_EQ(ds.State(), data::dsEdit);
    QTest::keyClick(&grid, Qt::Key_Escape);  // the record goes
    EXPECT_EQ(ds.State(), data::dsBrowse);
    // "xy" had reached the field but was never posted, so cancelling the record brings back the
    // old name.
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Name3");
}

TEST_F(Grid, DownOnTheLastRowAppendsAndAnUntouchedNewRowGoesOnExit)
{
    ds.Last();
    // Column 0 is chosen because the "101" typed further down is meant for the number field.
    grid.setCurrentIndex(grid.model()->index(99, 0));
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.State(), data::dsInsert);
    EXPECT_EQ(grid.model()->rowCount(), 101);
    EXPECT_EQ(grid.currentIndex().row(), 100);
    EXPECT_EQ(grid.model()->headerData(100, Qt::Vertical).toString(), "*");
    EXPECT_EQ(cell(99, 1), "Name100");  // the rows above stay
    QTest::keyClick(&grid, Qt::Key_Down);  // untouched: nothing more
    EXPECT_EQ(grid.model()->rowCount(), 101);
    type("101");
    QTest::keyClick(&grid, Qt::Key_Down);  // posts and appends the next
    EXPECT_EQ(ds.State(), data::dsInsert);
    // The dataset counts the 101 posted records, while the grid shows one row more for the record
    // being inserted.
    EXPECT_EQ(ds.RecordCount(), 101);
    EXPECT_EQ(grid.model()->rowCount(), 102);
    EXPECT_EQ(cell(100, 0), "101");
    // Leaving the grid gives up the untouched new record.
    QLineEdit other;
    other.show();
    grid.setFocus();
    QApplication::setActiveWindow(&grid);
    other.activateWindow();
    // The event is sent by hand, so the result does not hang on the window system delivering a
    // change of focus. Only the untouched row goes: 102 rows become 101, and the posted record 101
    // stays.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&grid, &out);
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_EQ(grid.model()->rowCount(), 101);
}

TEST_F(Grid, AFailingPostKeepsTheRowAndShowsTheErrorOnce)
{
    // Refuses the post for this one name, so the failure comes from the dataset while the grid is
    // changing rows.
    ds.BeforePost = [](data::TDataSet& d) {
        if (d.FieldByName("Name")->AsString() == "bad")
            throw rtl::EDatabaseError("Name fehlt");
    };
    grid.setCurrentIndex(grid.model()->index(10, 1));
    type("bad");
    sendChars(&grid, "\b");  // a key the editor ignores
    // Row 20 is asked for, but the post on leaving fails: the dataset stays on record 11 in edit
    // state with the typed text.
    grid.setCurrentIndex(grid.model()->index(20, 1));
    EXPECT_EQ(messages.texts(), (std::vector<std::string> {"Name fehlt"}));
    EXPECT_EQ(ds.State(), data::dsEdit);
    EXPECT_EQ(ds.RecNo(), 11);
    // The grid's row is checked after pending events have run, so that a correction made from the
    // event loop counts too.
    QApplication::processEvents();
    EXPECT_EQ(grid.currentIndex().row(), 10);
}

TEST_F(Grid, InsertingIntoAnEmptyDataSetAndDeletingWithTheQuestion)
{
    data::TClientDataSet empty;
    fillAddresses(empty, 0);
    data::TDataSource s;
    s.SetDataSet(&empty);
    grid.setDataSource(&s);
    // The blank row gives the user a cell to type into; it stands for no record.
    EXPECT_EQ(grid.model()->rowCount(), 1);  // one blank row
    EXPECT_EQ(cell(0, 1), "");
    grid.setCurrentIndex(grid.model()->index(0, 1));
    type("Erster");
    EXPECT_EQ(empty.State(), data::dsInsert);
    empty.Post();
    ASSERT_EQ(empty.RecordCount(), 1);
    EXPECT_EQ(empty.FieldByName("Name")->AsString(), "Erster");

    // The answers are used in this order, one for each question: the first Ctrl+Delete is declined
    // and keeps the record, the second removes it.
    messages.answers.push_back(toolkit::mrNo);
    messages.answers.push_back(toolkit::mrYes);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(empty.RecordCount(), 1);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(empty.RecordCount(), 0);
    EXPECT_EQ(messages.texts(), (std::vector<std::string> {"Datensatz löschen?", "Datensatz löschen?"}));
    // The local source and dataset end with this test, so the grid is bound to the fixture's
    // source again first.
    grid.setDataSource(&src);
}

TEST_F(Grid, RowSelectAndReadOnlyDoNotEdit)
{
    grid.setRowSelect(true);
    grid.setCurrentIndex(grid.model()->index(1, 1));
    type("x");
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_FALSE(grid.editorOpen());
    grid.setRowSelect(false);
    grid.setReadOnly(true);
    type("x");
    EXPECT_EQ(ds.State(), data::dsBrowse);
    // Away from the last row Down is a plain move. On row 99 it would append a record, which a
    // read-only grid must not do.
    QTest::keyClick(&grid, Qt::Key_Down);
    grid.setCurrentIndex(grid.model()->index(99, 1));
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(ds.State(), data::dsBrowse);
}

TEST_F(Grid, ColumnsByNameWidthsAndMoves)
{
    // The first added column ends the default columns; from here on only the added ones are shown.
    grid.addColumn("Ort");
    grid.addColumn("Fehlt");
    grid.addColumn("AdrNr");
    EXPECT_FALSE(grid.defaultColumns());
    ASSERT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(cell(0, 1), "");  // no such field: an empty column
    EXPECT_EQ(grid.columnTitle(0), "Ort");
    grid.setColumnWidthPx(0, 120);
    EXPECT_EQ(grid.columnWidthPx(0), 120);

    QSignalSpy moved(&grid, &DbGrid::columnMoved);
    QSignalSpy clicked(&grid, &DbGrid::titleClicked);
    // The order Ort, Fehlt, AdrNr becomes Fehlt, AdrNr, Ort, so Ort goes from index 0 to 2.
    grid.horizontalHeader()->moveSection(0, 2);  // the program moves: no click
    QApplication::processEvents();
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(grid.columnFieldName(2), "Ort");
    EXPECT_EQ(grid.columnFieldName(0), "Fehlt");
    EXPECT_EQ(grid.columnWidthPx(2), 120);  // the width moves with it
    EXPECT_EQ(cell(0, 2), "Zürich");
    // The move ends up in the column list and not in the header. If the header kept it, section 2
    // would be displayed at position 1.
    EXPECT_EQ(grid.horizontalHeader()->visualIndex(2), 2);

    grid.clearColumns();
    EXPECT_TRUE(grid.defaultColumns());
    EXPECT_EQ(grid.columnCount(), 5);
}

TEST_F(Grid, ADataSetClosedOpenedOrFreedUnderTheGrid)
{
    ds.SetRecNo(50);
    type("x");
    ds.Cancel();
    ds.SaveToFile(testing::TempFile("grid.cds"));
    ds.Close();
    // A closed dataset has no rows at all, unlike an open empty one with its blank row. Grabbing
    // the grid then checks that painting copes with this.
    EXPECT_EQ(grid.model()->rowCount(), 0);
    EXPECT_FALSE(grid.editorOpen());
    grid.grab();
    ds.LoadFromFile(testing::TempFile("grid.cds"));
    EXPECT_EQ(grid.model()->rowCount(), 100);
    EXPECT_EQ(cell(99, 1), "Name100");
    {
        // The dataset is freed at the end of the block while the source is still bound to it.
        auto gone = std::make_unique<data::TClientDataSet>();
        fillAddresses(*gone, 3);
        src.SetDataSet(gone.get());
        EXPECT_EQ(grid.model()->rowCount(), 3);
    }
    EXPECT_EQ(grid.model()->rowCount(), 0);  // its dataset was freed
    grid.grab();
    src.SetDataSet(&ds);
    EXPECT_EQ(grid.model()->rowCount(), 100);
    std::filesystem::remove(testing::TempFile("grid.cds"));
}

TEST_F(Grid, TheDrawHookSeesRecordNumbersAndStates)
{
    // The hook runs once for each cell, so the flags of a record's cells are combined: one
    // selected cell is enough to mark the record.
    std::map<int, bool> seen;  // record number -> drawn selected
    grid.setDrawCellHook([&](QPainter*, const QStyleOptionViewItem&, int, int recNo, bool selected, bool,
                             const std::function<void()>& draw) {
        seen[recNo] = seen[recNo] || selected;
        draw();
    });
    ds.SetRecNo(2);
    // Grabbing paints at once, so the map is filled when the next line reads it.
    grid.grab();
    ASSERT_TRUE(seen.count(1));
    ASSERT_TRUE(seen.count(2));
    EXPECT_FALSE(seen[1]);
    EXPECT_TRUE(seen[2]);
}

}  // namespace
}  // namespace ui
