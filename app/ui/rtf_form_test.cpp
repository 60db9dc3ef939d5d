// The rich-text editor: the letterhead cleared to null, formatting of the
// selection, the size field, the ruler, saving what the editor shows, and
// dropped files.
#include "app/ui/rtf_form.h"

#include "app/app_info.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/rtf_codec.h"
#include "platform/ui/widget_test_support.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace app {
namespace {

using ui::testing::WidgetTest;

// Read in binary mode so the bytes on disk arrive unchanged for the comparison. A file that cannot
// be opened gives an empty string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test starts with a one-row dataset whose "Notiz" field holds a small RTF text, and a fresh
// form. The form's exec blocks in a modal loop, so a test hands its steps to whenModal first,
// calls exec, and then looks at what was posted to the dataset.
class RtfFormTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        ui::testing::fillAddresses(ds, 1);
        ds.Edit();
        // In RTF \'fc is the byte for "ü" in the ANSI code page and \fs20 counts half points, so
        // this is "Firma Müller" in 10 point. The tests below rely on its twelve characters for
        // their cursor positions.
        ds.FieldByName("Notiz")->SetAsString("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Firma M\\'fcller\\par}");
        ds.Post();
    }
    void whenModal(std::function<void()> action)
    {
        // The zero timer cannot fire before an event loop runs, so the action waits for the loop
        // inside exec. It must therefore be queued before exec is called. closeForm afterwards
        // ends that loop; without it exec would not return.
        QTimer::singleShot(0, &form, [this, action] {
            action();
            form.closeForm();
        });
    }
    std::string plainOf(const std::string& rtf)
    {
        // Decoding first lets a test compare the wording alone, whatever RTF markup surrounds it.
        QTextDocument d;
        ui::rtfToDocument(rtf, d);
        return d.toPlainText().toStdString();
    }
    // Declared before the form, so the form is destroyed first and the dataset outlives it.
    data::TClientDataSet ds;
    TDBRtfForm form;
};

TEST_F(RtfFormTest, ClearedTextSetsTheFieldToNullAndEditsArePosted)
{
    EXPECT_EQ(form.windowTitle().toStdString(), "Unbenannt - " + appTitle);
    whenModal([this] {
        EXPECT_EQ(form.Editor->toPlainText().toStdString(), "Firma Müller");
        // Line and column are counted from 1, so the cursor at the very start shows 1 and 1.
        EXPECT_EQ(form.panel1->text().toStdString(), "Z:   1   K:   1");
        form.Editor->moveCursor(QTextCursor::End);
        form.Editor->insertPlainText(" GmbH");
        EXPECT_EQ(form.panel2->text().toStdString(), "geändert");
    });
    form.exec(&ds, "Notiz");
    EXPECT_EQ(ds.State(), data::dsBrowse);
    EXPECT_EQ(plainOf(ds.FieldByName("Notiz")->AsString()), "Firma Müller GmbH");

    // Empty text and text of blanks must both end as null. insertPlainText replaces the selection,
    // so after selectAll the editor holds just this string.
    for (const char* rest : {"", "   "}) {
        whenModal([this, rest] {
            form.Editor->selectAll();
            form.Editor->insertPlainText(rest);
        });
        form.exec(&ds, "Notiz");
        EXPECT_EQ(ds.State(), data::dsBrowse);
        EXPECT_TRUE(ds.FieldByName("Notiz")->IsNull()) << "'" << rest << "'";
        // Puts a text back, so the second pass again starts from a filled field and its null
        // really comes from the clearing.
        ds.Edit();
        ds.FieldByName("Notiz")->SetAsString("{\\rtf1 x\\par}");
        ds.Post();
    }
    ds.Edit();
    ds.FieldByName("Notiz")->Clear();
    ds.Post();
    // No edit at all: the action is empty and the form just closes.
    whenModal([] {});
    form.exec(&ds, "Notiz");
    EXPECT_TRUE(ds.FieldByName("Notiz")->IsNull()) << "an unchanged empty field stays untouched";
    EXPECT_EQ(ds.State(), data::dsBrowse);
}

TEST_F(RtfFormTest, FormattingTheSelectionOrTheTextTypedNext)
{
    whenModal([this] {
        // textCursor returns a copy. The selection counts for the editor only after setTextCursor,
        // and moving c later leaves the editor's own selection alone.
        QTextCursor c = form.Editor->textCursor();
        c.setPosition(0);
        c.setPosition(5, QTextCursor::KeepAnchor);
        form.Editor->setTextCursor(c);
        form.actBold->trigger();
        // charFormat describes the character before the position. Position 8 looks at the eighth
        // character, outside the five selected ones; position 3 looks at the third, inside them.
        c.setPosition(8);
        EXPECT_EQ(c.charFormat().fontWeight(), QFont::Normal) << "only the selection";
        c.setPosition(3);
        EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);

        // Moving to the end drops the selection, so italic now has no text to change and must
        // apply to what is typed next.
        form.Editor->moveCursor(QTextCursor::End);
        form.actItalic->trigger();
        form.Editor->insertPlainText("neu");
        QTextCursor e = form.Editor->textCursor();
        EXPECT_TRUE(e.charFormat().fontItalic()) << "the text typed next";

        EXPECT_FALSE(form.applySizeText("abc"));
        EXPECT_EQ(messages.texts().back(), "'abc' ist kein gültiger ganzzahliger Wert");
        EXPECT_TRUE(form.applySizeText("72"));
        EXPECT_DOUBLE_EQ(form.Editor->currentCharFormat().fontPointSize(), 72);
        // Stepping stops at 48 and at 6: 47 goes to 48 and stays there, 7 goes to 6 and stays
        // there. The typed 72 above shows that the upper stop does not bind the size field.
        form.sizeEdit->setText("47");
        form.stepSize(1);
        form.stepSize(1);
        EXPECT_EQ(form.sizeEdit->text(), "48");
        form.sizeEdit->setText("7");
        form.stepSize(-1);
        form.stepSize(-1);
        EXPECT_EQ(form.sizeEdit->text(), "6");

        form.actCenter->trigger();
        EXPECT_EQ(form.Editor->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        form.actBullets->trigger();
        EXPECT_NE(form.Editor->textCursor().currentList(), nullptr);

        // Ruler: first indent 12 pt, left 0: both markers at 18.
        form.setIndents({12, 0, 0});
        // setIndents changes the paragraph; syncControls then moves the ruler's markers to match
        // it, so it has to run before they are read.
        form.syncControls();
        EXPECT_EQ(form.Ruler->markerX(RtfRuler::First), 18);
        EXPECT_EQ(form.Ruler->markerX(RtfRuler::Left), 18);
        EXPECT_EQ(form.Ruler->markerX(RtfRuler::Right), form.Ruler->width() - 14);
        // The marker dropped at 42 stands for 27 points from the margin. The left indent is kept
        // relative to the first line's 12 points, which leaves 15.
        form.Ruler->release(RtfRuler::Left, 42);
        EXPECT_DOUBLE_EQ(form.indents().left, 27 - 12);
    });
    form.exec(&ds, "Notiz");
    QTextDocument d;
    ui::rtfToDocument(ds.FieldByName("Notiz")->AsString(), d);
    // Reads the posted RTF back into a new document, so bold and centring must have survived both
    // encoding and decoding. Position 2 lies within the five bold characters.
    QTextCursor c(d.begin());
    c.setPosition(2);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold) << "stored at the post";
    EXPECT_EQ(d.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(RtfFormTest, SaveAsWritesTheEditorsTextAndAsksBeforeOverwriting)
{
    const std::string path = ui::testing::TempFile("brief.rtf");
    // The temporary stream closes at the end of the statement, so "alt" is on disk before the form
    // asks about the file.
    std::ofstream(path) << "alt";
    whenModal([&] {
        form.Editor->moveCursor(QTextCursor::End);
        form.Editor->insertPlainText(" ungespeichert");
        // The queued name answers the file dialog and the queued mrNo the overwrite question, so
        // both must be in place before cmdSaveAs runs. Refusing returns false and leaves the old
        // content.
        messages.fileNames.push_back(path);
        messages.answers.push_back(toolkit::mrNo);
        EXPECT_FALSE(form.cmdSaveAs());
        EXPECT_EQ(readAll(path), "alt");
        EXPECT_EQ(messages.texts().back(), "Ueberschreiben " + path);
        messages.fileNames.push_back(path);
        messages.answers.push_back(toolkit::mrYes);
        EXPECT_TRUE(form.cmdSaveAs());
        EXPECT_EQ(form.windowTitle().toStdString(), std::filesystem::path(path).filename().string() + " - " + appTitle);
    });
    form.exec(&ds, "Notiz");
    // The file was written while the form was still open, before closing posted the record, so the
    // added word can only come from the editor.
    EXPECT_EQ(plainOf(readAll(path)), "Firma Müller ungespeichert") << "the editor's text, posted or not";
    EXPECT_EQ(messages.dialogs.back().Filter, "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT");
    std::filesystem::remove(path);
}

TEST_F(RtfFormTest, OnlyTheFirstDroppedFileAndOnlyRtfOrText)
{
    const std::string bin = ui::testing::TempFile("bild.rtf");
    const std::string txt = ui::testing::TempFile("brief.txt");
    const std::string rtf = ui::testing::TempFile("zweiter.rtf");
    // The length is given because the data ends in two zero bytes; without it the string would
    // stop after eight. The name ends in .rtf, so the refusal has to come from the content.
    std::ofstream(bin, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0", 10);
    std::ofstream(txt) << "Textbrief";
    std::ofstream(rtf) << "{\\rtf1 Zweiter\\par}";
    whenModal([&] {
        // A refused first file does not hand over to the second, although that one could be
        // loaded, and the editor keeps its text.
        EXPECT_FALSE(form.dropFiles({QString::fromStdString(bin), QString::fromStdString(txt)}));
        EXPECT_EQ(messages.texts().back(), "Nur RTF- und Textdateien können geladen werden.");
        EXPECT_EQ(form.Editor->toPlainText().toStdString(), "Firma Müller");
        EXPECT_TRUE(form.dropFiles({QString::fromStdString(txt), QString::fromStdString(rtf)}));
        EXPECT_EQ(form.Editor->toPlainText().toStdString(), "Textbrief");
        // Loading replaces the earlier text instead of adding to it, and this last text is what
        // closing posts below.
        EXPECT_TRUE(form.dropFiles({QString::fromStdString(rtf)}));
        EXPECT_EQ(form.Editor->toPlainText().toStdString(), "Zweiter");
    });
    form.exec(&ds, "Notiz");
    EXPECT_EQ(plainOf(ds.FieldByName("Notiz")->AsString()), "Zweiter");
    for (const auto& p : {bin, txt, rtf})
        std::filesystem::remove(p);
}

TEST_F(RtfFormTest, AHintReplacesTheStatusPanelsWhileTheMouseRestsOnItsControl)
{
    form.show();
    QToolButton* bold = nullptr;
    // The toolbar button is reached through its action, because the enter and leave events must go
    // to the widget itself.
    for (QToolButton* b : form.findChildren<QToolButton*>())
        if (b->defaultAction() == form.actBold)
            bold = b;
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(form.panel1->isVisible());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // sendEvent delivers at once, so the status bar can be checked on the next line without
    // running an event loop.
    QApplication::sendEvent(bold, &enter);
    EXPECT_EQ(form.StatusBar->currentMessage(), "Fett");
    EXPECT_FALSE(form.panel1->isVisible()) << "one simple panel";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bold, &leave);
    EXPECT_EQ(form.StatusBar->currentMessage(), "");
    EXPECT_TRUE(form.panel1->isVisible());
    EXPECT_EQ(form.panel1->text(), "Z:   1   K:   1");

    QApplication::sendEvent(form.sizeEdit, &enter);
    EXPECT_EQ(form.StatusBar->currentMessage(), "Schriftgrösse");
    QApplication::sendEvent(form.sizeEdit, &leave);
    form.hide();
}

}  // namespace
}  // namespace app
