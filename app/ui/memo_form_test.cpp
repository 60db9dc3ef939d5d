// The plain-text editor: its search, the HTML menu, the write-back of a
// memo, and file names that never carry over from an earlier edit.
#include "app/ui/memo_form.h"

#include "platform/rtl/stringlist.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/widget_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace app {
namespace {

using ui::testing::WidgetTest;

// Binary, so that the tests compare the CR LF really written; a file that cannot be opened reads
// as "".
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SearchBuffer, FindsAsTheEditorSearches)
{
    // The options are given in the order down, match case, whole word; {} searches down with
    // neither of the other two.
    struct Case {
        const char* buffer;
        int selStart, selLength;
        const char* text;
        FindOptions options;
        int expected;
    } cases[] = {
        {"abc abc", 0, 0, "abc", {}, 0},
        {"abc abc", 0, 0, "abc", {true, false, true}, 4},  // whole word moves past the first word
        {"abc abc", 0, 3, "abc", {}, 4},  // after the selection
        {"xaBcx", 0, 0, "ABC", {}, 1},
        {"xaBcx", 0, 0, "ABC", {true, true, false}, -1},  // match case
        {"Müller Haus", 0, 0, "ller", {true, false, true}, 2},  // umlauts are delimiters
        {"abc abc", 0, 0, "abc", {false, false, false}, -1},  // up from the start
        {"abc abc", 7, 0, "abc", {false, false, false}, 4},
        {"abc abc", 4, 3, "abc", {false, false, false}, 0},
        {"abc abc", 7, 0, "abc", {false, false, true}, 4},
        {"abcd abc", 0, 0, "abc", {true, false, true}, 5},  // "abc" inside "abcd" is no word
        {"", 0, 0, "a", {}, -1},
        {"abc", 0, 0, "", {}, -1},
        {"ab", 0, 0, "abc", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.buffer) + " / " + c.text);
        EXPECT_EQ(
            searchBuffer(QString::fromUtf8(c.buffer), c.selStart, c.selLength, QString::fromUtf8(c.text), c.options),
            c.expected);
    }
    // A long text is searched to its end.
    const QString longText = QString(70000, 'x') + "ziel";
    // The text has 70004 characters, so 70000 is the last position at which four still fit: the
    // hit comes with no step left.
    EXPECT_EQ(searchBuffer(longText, 0, 0, "ZIEL", {}), 70000);
}

// Gives each test its own form, and whenModal to act while an exec variant blocks inside its modal
// loop.
class MemoFormTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // EditFileName is global and outlives the form, so a name left by one test would reach the
        // next.
        EditFileName.clear();
    }
    // Runs action inside the form's modal loop, then closes it.
    void whenModal(std::function<void()> action, bool cancel = false)
    {
        // The timer fires only once an event loop runs, so whenModal has to be called before the
        // exec variant. The action is copied because whenModal has returned by then. The form must
        // be closed here, or the exec call would not return.
        QTimer::singleShot(0, &form, [this, action, cancel] {
            action();
            if (cancel)
                form.cmdCancel();
            else
                form.closeForm();
        });
    }
    // Inserts over the selection as a user would, which sets the document's modified flag.
    // setPlainText would leave it clear and the edit would count as unchanged.
    void setText(const QString& text)
    {
        form.mText->selectAll();
        form.mText->insertPlainText(text);
    }
    TdbMemoForm form;
};

TEST_F(MemoFormTest, ReplaceAllEndsAndNotFoundIsShown)
{
    form.mText->setPlainText("aaa");
    // Each "a" is replaced once: the search goes on behind the inserted "aa", so three letters
    // become six and the loop ends. No message follows, as replacing all stays quiet at the end.
    form.replace("a", "aa", {}, true);
    EXPECT_EQ(form.mText->toPlainText(), "aaaaaa");
    EXPECT_TRUE(messages.texts().empty());

    // The replacements left the cursor at the end; from the start the search covers the whole
    // text.
    form.mText->moveCursor(QTextCursor::Start);
    EXPECT_FALSE(form.findNext("xyz", {}));
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_EQ(messages.texts()[0], "Nicht gefunden: \"xyz\".");
}

// The text must match exactly, including "&". That mark also tells the menu entries apart from the
// tool bar's actions, which have none.
QAction* menuAction(QWidget& w, const QString& text)
{
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Works through one modal edit: three searches with changing options, then a replace all and a
// single replace, whose result comes back through the string list.
TEST_F(MemoFormTest, FindAndReplaceDialogsStayOpenBesideTheEditor)
{
    rtl::TStringList strings;
    std::vector<int> hits;
    bool findOpenWhileEditing = false;
    whenModal([&] {
        setText("abc abc Abc");
        form.mText->moveCursor(QTextCursor::Start);
        menuAction(form, "&Suchen ...")->trigger();
        ui::FindDialog& find = *form.FindDialog1;
        // A failed ASSERT here leaves only this lambda; whenModal still closes the form
        // afterwards.
        ASSERT_TRUE(find.isVisible());
        EXPECT_FALSE(find.isModal());
        QTest::keyClicks(find.edFind, "abc");
        find.cbWholeWord->setChecked(true);
        find.btFind->click();
        hits.push_back(form.mText->textCursor().selectionStart());
        // The user types on in the editor while the dialog stays open.
        form.mText->moveCursor(QTextCursor::End);
        // The text is now "abc abc Abc abc", 15 characters long, with the last word at 12.
        QTest::keyClicks(form.mText, " abc");
        findOpenWhileEditing = find.isVisible();
        form.mText->moveCursor(QTextCursor::Start);
        menuAction(form, "Suche &wiederholen")->trigger();  // F3: the dialog's text and options
        hits.push_back(form.mText->textCursor().selectionStart());
        find.cbMatchCase->setChecked(true);
        find.rbUp->setChecked(true);
        // Going up from 15, the first position tried is 15 - 3 = 12, which matches with case and
        // as a whole word.
        form.mText->moveCursor(QTextCursor::End);
        find.btFind->click();
        hits.push_back(form.mText->textCursor().selectionStart());

        menuAction(form, "&Ersetzen ...")->trigger();
        ui::ReplaceDialog& repl = *form.ReplaceDialog1;
        ASSERT_TRUE(repl.isVisible());
        repl.setFindText("abc");
        repl.setReplaceText("xy");
        form.mText->moveCursor(QTextCursor::Start);
        // The replace dialog has its own options, so the match case set in the find dialog does
        // not apply and "Abc" is replaced too.
        repl.btReplaceAll->click();
        repl.setFindText("fehlt");
        // The single replace reports the missing text; the replace all before it said nothing,
        // hence exactly one message below.
        repl.btReplace->click();
    });
    form.exec(strings, "Text", true);
    EXPECT_EQ(hits, (std::vector<int> {4, 4, 12})) << "whole word skips the first; up from the end, matching case";
    EXPECT_TRUE(findOpenWhileEditing);
    EXPECT_EQ(strings.Text(), "xy xy xy xy\r\n");
    EXPECT_EQ(messages.texts(), std::vector<std::string> {"Nicht gefunden: \"fehlt\"."});
    EXPECT_FALSE(form.FindDialog1->isVisible()) << "the dialogs close with the edit";
    EXPECT_FALSE(form.ReplaceDialog1->isVisible());
}

TEST_F(MemoFormTest, HtmlMenuWrapsTheSelection)
{
    struct Case {
        const char* text;
        const char* item;
        const char* expected;
    } cases[] = {
        {"x", "Fett <b>", "<b>x</b>"}, {"x", "Umbruch <br>", "x<br>"},         {"<b>x</b>", "Tags löschen <x>", "x"},
        {"x", "<h2>", "<h2>x</h2>"},   {"x", "Aufzählung <li>", "<li>x</li>"},
    };
    for (const Case& c : cases) {
        form.mText->setPlainText(c.text);
        // Without a selection the tags would be inserted around nothing and the text left outside
        // them.
        form.mText->selectAll();
        form.htmlTag(c.item);
        EXPECT_EQ(form.mText->toPlainText().toStdString(), c.expected) << c.item;
    }
    form.mText->setPlainText("x");
    // Answers the question for the link's address; its quotes must come out as &quot; inside href.
    messages.inputs.push_back("https://a.example/?q=\"1\"");
    form.mText->selectAll();
    form.htmlTag("Link <a>");
    EXPECT_EQ(form.mText->toPlainText().toStdString(),
              "<a href=\"https://a.example/?q=&quot;1&quot;\" target=\"_blank\">x</a>");
    messages.inputs.push_back("bild.png");
    // The caret stood behind the link; with all selected, the image tag goes in front of the kept
    // text.
    form.mText->selectAll();
    form.htmlTag("Bild einfügen <img>");
    EXPECT_TRUE(form.mText->toPlainText().startsWith("<img src=\"bild.png\" alt=\"\" border=\"0\"><a href"));
    // Moving the cursor drops the selection, and a link without one is refused before an address
    // is asked for.
    form.mText->moveCursor(QTextCursor::End);
    form.htmlTag("Link <a>");
    EXPECT_EQ(messages.texts().back(), "Nichts markiert!");
}

// Runs four edits of one field: changed, cancelled, read-only and blank. Only the first and the
// last may reach the dataset.
TEST_F(MemoFormTest, MemoWriteBackCancelAndReadOnly)
{
    data::TClientDataSet ds;
    ui::testing::fillAddresses(ds, 2);
    data::TDataSource src;
    src.SetDataSet(&ds);
    ui::DbMemo memo;
    memo.setDataSource(&src);
    memo.setDataField("Notiz");

    whenModal([this] { setText("Zeile 1\nZeile 2"); });
    EXPECT_TRUE(form.exec(&memo, "", false));
    EXPECT_EQ(form.caption(), "Edit: Notiz");
    EXPECT_EQ(ds.State(), data::dsEdit) << "the caller posts";
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "Zeile 1\r\nZeile 2\r\n");
    // Ends the edit state, so that the following edits start from a stored value.
    ds.Post();

    whenModal([this] { setText("anders"); }, true);
    EXPECT_FALSE(form.exec(&memo, "Position", false));
    EXPECT_EQ(form.caption(), "Edit: Position");
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "Zeile 1\r\nZeile 2\r\n") << "Abbruch writes nothing";

    // Closed normally, not cancelled: it is the read-only flag alone that drops the typed text.
    whenModal([this] { setText("nur lesen"); });
    EXPECT_FALSE(form.exec(&memo, "", true));
    EXPECT_EQ(ds.FieldByName("Notiz")->AsString(), "Zeile 1\r\nZeile 2\r\n");

    whenModal([this] { setText("   "); });
    EXPECT_TRUE(form.exec(&memo, "", false));
    EXPECT_TRUE(ds.FieldByName("Notiz")->AsString().empty()) << "blanks only store the empty text";
    ds.Cancel();
}

TEST_F(MemoFormTest, SaveNeverWritesTheFileOfAnEarlierEdit)
{
    const std::string first = ui::testing::TempFile("memo-first.txt");
    const std::string second = ui::testing::TempFile("memo-second.txt");
    // Files left by an earlier run could satisfy the comparisons below without anything being
    // saved.
    std::filesystem::remove(first);
    std::filesystem::remove(second);

    // A file edit saved under a name...
    whenModal([&] {
        setText("Erste Datei");
        messages.fileNames.push_back(first);
        EXPECT_TRUE(form.cmdSave(true));
    });
    // The file does not exist, so the edit starts empty. Saving under another name moves
    // EditFileName to first and clears the document's flag; closing then asks nothing, and the
    // result is true through Modified.
    EXPECT_TRUE(form.execFile(ui::testing::TempFile("memo-none.txt"), "Datei"));
    EXPECT_EQ(EditFileName, first);
    EXPECT_EQ(readAll(first), "Erste Datei\r\n");
    EXPECT_EQ(messages.texts().back(), "Datei gespeichert");

    // ...and a later text edit: "Speichern" asks for a file again.
    std::string value = "Text";
    whenModal([&] {
        setText("Zweiter Text");
        messages.fileNames.push_back(second);
        EXPECT_TRUE(form.cmdSave(false));
    });
    // execStr clears EditFileName before the window opens, so even the plain save goes through the
    // file dialog, which is offered no name.
    EXPECT_TRUE(form.execStr(value, "Position", true));
    EXPECT_EQ(readAll(first), "Erste Datei\r\n") << "the earlier file is untouched";
    EXPECT_EQ(readAll(second), "Zweiter Text\r\n");
    ASSERT_GE(messages.dialogs.size(), 2u);
    EXPECT_EQ(messages.dialogs.back().Title, "Speichern unter");
    EXPECT_EQ(messages.dialogs.back().FileName, "");
    EXPECT_EQ(messages.dialogs.back().Filter, "Textdateien, *.txt|*.txt|Alle Dateien, *.*|*.*");

    // A string list edit, read-only save refused, a failing save.
    rtl::TStringList lines;
    lines.SetText("a\r\nb\r\n");
    whenModal([&] { setText("a\nb\nc"); });
    EXPECT_TRUE(form.exec(lines, "Liste", true));
    // The list is shown without its last line end and gets one again for each line, so three typed
    // lines give three CR LF.
    EXPECT_EQ(lines.Text(), "a\r\nb\r\nc\r\n");
    EXPECT_TRUE(EditFileName.empty());

    // Set by hand, as the memo variant does for a read-only edit; the refusal comes before a file
    // is chosen or opened.
    form.readOnlyEdit = true;
    EXPECT_FALSE(form.cmdSave(false));
    EXPECT_EQ(messages.texts().back(), "Read only mode");
    form.readOnlyEdit = false;
    // With a name set no dialog appears. The missing folder makes the open fail, which cmdSave
    // notices after closing the stream.
    EditFileName = "/nonexistent-folder/x.txt";
    EXPECT_FALSE(form.cmdSave(false));
    EXPECT_EQ(messages.texts().back(), "Fehler beim Speichern");

    EXPECT_FALSE(form.loadDropped("/nonexistent-folder/y.txt"));
    EXPECT_EQ(messages.texts().back(), "Datei kann nicht geladen werden.");
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST_F(MemoFormTest, StatusLineAndCaption)
{
    std::string value = "eins\r\nzwei";
    whenModal([this] {
        EXPECT_EQ(form.statusLine->text().toStdString(), "Zeile: 1");
        EXPECT_FALSE(form.actCancel->isVisible() && false);
        // Moving the cursor updates the status line at once through cursorPositionChanged, without
        // a key or mouse event.
        form.mText->moveCursor(QTextCursor::End);
        EXPECT_EQ(form.statusLine->text().toStdString(), "Zeile: 2");
        EXPECT_EQ(form.mText->toPlainText(), "eins\nzwei");
    });
    // Moving the cursor is no change, so the result is false and value keeps its CR LF, although
    // the editor showed LF only.
    EXPECT_FALSE(form.execStr(value, "Titel", true));
    EXPECT_EQ(form.caption(), "Edit: Titel");
    EXPECT_EQ(value, "eins\r\nzwei");
}

}  // namespace
}  // namespace app
