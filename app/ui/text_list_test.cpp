// The string-list frame and dialog: entries and values, the commands and
// their questions, the text, and the three ways of editing.
#include "app/ui/text_list.h"

#include "app/ui/dialog_test_support.h"
#include "app/ui/drop_list.h"
#include "platform/rtl/stringlist.h"
#include "toolkit/paths.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace app {
namespace {

using V = std::vector<std::string>;

// googletest builds the fixture anew for each test, so each starts with an empty list, no delem
// and the value field hidden.
class TextListTest : public testing::DialogTest {
protected:
    TfTextList frame;
};

// The steps build on each other: the rows one step leaves are the starting point of the next, so a
// step cannot be moved or dropped alone.
TEST_F(TextListTest, InsertChangeRemoveAndValues)
{
    frame.show();
    frame.setLines({"Anna", "Bert"});
    frame.lbText->setCurrentRow(0);
    QTest::keyClicks(frame.edEintrag, "Carla");
    QTest::keyClick(frame.edEintrag, Qt::Key_Return);  // Enter inserts after the selection
    EXPECT_EQ(frame.lines(), (V {"Anna", "Carla", "Bert"}));
    EXPECT_EQ(frame.lbText->currentRow(), 1);

    frame.edEintrag->setText("bert");
    frame.cmdInsert();  // already there (ignoring case): only selected
    EXPECT_EQ(frame.lines(), (V {"Anna", "Carla", "Bert"}));
    EXPECT_EQ(frame.lbText->currentRow(), 2);

    frame.lbText->setCurrentRow(-1);
    frame.edEintrag->setText("Dora");
    frame.cmdInsert();  // nothing selected: appended
    frame.edEintrag->clear();
    frame.cmdInsert();  // an empty entry adds nothing
    EXPECT_EQ(frame.lines(), (V {"Anna", "Carla", "Bert", "Dora"}));

    // Row 1, "Carla", becomes "Cora" and moves to row 0. The following cmdUp meets the guard for
    // row 0, and cmdDown on row 3 of four meets the one for the last row.
    frame.lbText->setCurrentRow(1);
    frame.edEintrag->setText("Cora");
    frame.cmdChange();
    frame.cmdUp();
    EXPECT_EQ(frame.lines(), (V {"Cora", "Anna", "Bert", "Dora"}));
    frame.cmdUp();  // at the top: nothing
    frame.lbText->setCurrentRow(3);
    frame.cmdDown();  // at the bottom: nothing
    frame.cmdSort();
    EXPECT_EQ(frame.lines(), (V {"Anna", "Bert", "Cora", "Dora"}));

    // Sorting refilled the list and lost the current row, so cmdRemove needs a new one.
    frame.lbText->setCurrentRow(0);
    // One answer for each question: the No keeps "Anna", the Yes deletes it.
    messages.answers = {toolkit::mrNo, toolkit::mrYes};
    frame.cmdRemove();
    frame.cmdRemove();
    EXPECT_EQ(frame.lines(), (V {"Bert", "Cora", "Dora"}));
    EXPECT_EQ(messages.texts(), (V {"L\xC3\xB6schen?", "L\xC3\xB6schen?"}));

    // With the value field: entry, separator, value; a click splits at
    // the first separator.
    frame.setValueVisible(true);
    // The first insert is appended at index 3 and becomes current, so the second follows it at
    // index 4.
    frame.lbText->setCurrentRow(-1);
    frame.delem = ":";
    frame.edEintrag->setText("Rabatt");
    frame.edWert->setText("5");
    frame.cmdInsert();
    frame.delem.clear();  // "=" by default
    frame.edEintrag->setText("Url");
    frame.edWert->setText("a=b");
    frame.cmdInsert();
    EXPECT_EQ(frame.lines(), (V {"Bert", "Cora", "Dora", "Rabatt:5", "Url=a=b"}));
    // The separator is "=" again by now, which suits this last row; "Rabatt:5" would no longer be
    // split.
    frame.itemClicked(frame.lbText->count() - 1);
    EXPECT_EQ(frame.edEintrag->text(), "Url");
    EXPECT_EQ(frame.edWert->text(), "a=b");

    messages.answers = {toolkit::mrYes};
    frame.cmdNew();
    EXPECT_TRUE(frame.lines().empty());
    EXPECT_EQ(messages.texts().back(), "Alles l\xC3\xB6schen?");
}

TEST_F(TextListTest, TextOpenAndSave)
{
    // The blanks behind "zwei" go as well, because blanks and breaks are trimmed in one run from
    // the end.
    frame.setText("eins\r\nzwei  \r\n  \r\n\r\n");
    EXPECT_EQ(frame.Text(), "eins\r\nzwei") << "trailing breaks and blanks removed";

    const std::string file = writeFile("liste.txt", "drei\nvier\n");
    messages.fileNames.push_back(file);
    frame.cmdOpen();
    EXPECT_EQ(frame.lines(), (V {"drei", "vier"}));
    EXPECT_EQ(messages.dialogs.back().Title, "Datei \xC3\xB6"
                                             "ffnen");
    EXPECT_EQ(messages.dialogs.back().DefaultExt, "txt");
    messages.fileNames.push_back(root.string() + "/fehlt.txt");
    frame.cmdOpen();  // load errors are ignored
    EXPECT_EQ(frame.lines(), (V {"drei", "vier"}));

    const std::string out = root.string() + "/aus.txt";
    messages.fileNames.push_back(out);
    frame.cmdSave();
    // Read with bare LF, written with CR LF after every line, the last included.
    EXPECT_EQ(readFile(out), "drei\r\nvier\r\n");
    EXPECT_EQ(messages.dialogs.back().Title, "Datei Speichern");
    messages.fileNames.push_back(root.string() + "/kein/ordner/aus.txt");
    frame.cmdSave();
    // A single message: the failed save reports itself, while the failed load before it stayed
    // silent.
    EXPECT_EQ(messages.texts(), (V {"Datei kann nicht gesichert werden!"}));

    frame.setShowDialog(false);
    EXPECT_FALSE(frame.btOpen->isVisible());
    EXPECT_FALSE(frame.ShowDialog());
}

class TextListDialogTest : public testing::DialogTest {
protected:
    // Acts inside the dialog, then closes it with its "Schliessen".
    void whenModal(const std::function<void()>& act)
    {
        // Has to be set up before exec, which does not return until the dialog closes. act is
        // captured by value because the std::function made from the caller's lambda is gone once
        // whenModal returns.
        whenShown(&dlg, [this, act] {
            EXPECT_FALSE(dlg.fTextList->btNew->isVisible());
            EXPECT_FALSE(dlg.fTextList->btSave->isVisible());
            EXPECT_FALSE(dlg.fTextList->btOpen->isVisible());
            EXPECT_TRUE(dlg.fTextList->edEintrag->text().isEmpty()) << "showing empties the entry";
            act();
            // Runs through onClose to closeForm and so ends the modal state; without it exec would
            // keep waiting.
            dlg.fTextList->btClose->trigger();
        });
    }
    TTextList dlg;
};

TEST_F(TextListDialogTest, StringListChangedOnlyWhenTheLinesDiffer)
{
    rtl::TStringList st;
    st.Add("a");
    st.Add("b");
    // Leftover text that showing the dialog must clear, as whenModal checks.
    dlg.fTextList->edEintrag->setText("alt");
    whenModal([] {});
    EXPECT_FALSE(dlg.exec(st));
    EXPECT_EQ(dlg.windowTitle(), "Text");
    whenModal([&] {
        dlg.fTextList->edEintrag->setText("c");
        dlg.fTextList->cmdInsert();
    });
    EXPECT_TRUE(dlg.exec(st));
    EXPECT_EQ(st.Text(), "a\r\nb\r\nc\r\n");
}

TEST_F(TextListDialogTest, FileIsLoadedFromTheDataFolderAndSavedAfterwards)
{
    const std::string path = toolkit::getFileName("texte.txt", "");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        // The stream is a temporary, closed at the end of this statement, so the line is in the
        // file before exec reads it.
        std::ofstream(path) << "Zeile 1\n";
    }
    whenModal([&] {
        EXPECT_EQ(dlg.fTextList->lines(), (V {"Zeile 1"}));
        dlg.fTextList->edEintrag->setText("Zeile 2");
        dlg.fTextList->cmdInsert();
    });
    EXPECT_EQ(dlg.exec("texte.txt"), (V {"Zeile 1", "Zeile 2"}));
    EXPECT_EQ(dlg.windowTitle(), "texte.txt");
    EXPECT_EQ(readFile(path), "Zeile 1\r\nZeile 2\r\n");

    // The file holds two lines at this point. The dialog must show only st's line, and saving must
    // replace both.
    rtl::TStringList st;
    st.Add("neu");
    whenModal([&] { EXPECT_EQ(dlg.fTextList->lines(), (V {"neu"})); });
    EXPECT_EQ(dlg.exec(st, "texte.txt"), (V {"neu"}));
    EXPECT_EQ(readFile(path), "neu\r\n");

    // No name: nothing is read or written (an empty name is no file).
    whenModal([&] { EXPECT_TRUE(dlg.fTextList->lines().empty()); });
    EXPECT_TRUE(dlg.exec(std::string()).empty());
    // No message either, since with an empty path no save is attempted.
    EXPECT_TRUE(messages.texts().empty());
}

}  // namespace
}  // namespace app
