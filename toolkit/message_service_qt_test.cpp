/*
 * Runs the Qt message service through real modal dialogs with nobody at the screen. A modal call
 * blocks until its dialog closes, so a test first arms whenShown with an action and then makes the
 * call; the timer fires inside the dialog's own event loop, where the action inspects the dialog
 * and closes it. What comes back is checked on the return value and on the in/out argument. Boxes
 * from createMessageBox are inspected without being run, and the last test scripts the recording
 * service instead. The application title, the working directory and fileDialogsStartInCurrentDir
 * are process-wide, so the tests that change them reset them at their end.
 */
#include "toolkit/message_service_qt.h"

#include "toolkit/application.h"
#include "toolkit/message_recorder.h"
#include "toolkit/messages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

namespace toolkit {
namespace {

// Runs action on the modal dialog of type T as soon as it is shown.
template <typename T> void whenShown(std::function<void(T*)> action)
{
    // The timer has no parent and releases itself from its own callback, so each use must be
    // followed by a call that opens a T.
    auto* timer = new QTimer;
    // Timer and action are captured by copy because whenShown returns before the first tick. What
    // the action itself holds by reference has to outlive the blocking call.
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before the action runs, so that no later tick repeats it on the same dialog.
            // Deletion is deferred because the timer is still emitting the signal that runs this
            // lambda.
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    // The timer repeats, so ticks that come before the dialog is up do nothing and the next one
    // looks again.
    timer->start(10);
}

// Compares the full text with its mnemonic mark: "Ja" would not find "&Ja". The result is null
// when no button matches.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

TEST(QtMessageBox, CaptionsIconsAndButtons)
{
    setApplicationTitle("Ostrafin");
    QtMessageService service;
    struct Case {
        MsgKind kind;
        MsgButtons buttons;
        QMessageBox::Icon icon;
        QString caption;
        // The order carries meaning: the first text is the expected default button, the last one
        // the expected escape button.
        QStringList texts;
    };
    const Case cases[] = {
        {MsgKind::Warning, MsgButtons::OK, QMessageBox::Warning, "Warnung", {"OK"}},
        {MsgKind::Error, MsgButtons::OK, QMessageBox::Critical, "Fehler", {"OK"}},
        {MsgKind::Information, MsgButtons::OK, QMessageBox::Information, "Informationen", {"OK"}},
        {MsgKind::Confirmation,
         MsgButtons::YesNo,
         QMessageBox::Question,
         QString::fromUtf8("Best\xC3\xA4tigen"),
         {"&Ja", "&Nein"}},
        {MsgKind::Custom, MsgButtons::OK, QMessageBox::NoIcon, "Ostrafin", {"OK"}},
        {MsgKind::Confirmation,
         MsgButtons::YesNoCancel,
         QMessageBox::Question,
         QString::fromUtf8("Best\xC3\xA4tigen"),
         {"&Ja", "&Nein", "&Abbrechen"}},
    };
    for (const Case& c : cases) {
        // The caller owns the box, so each round deletes its own. The text checks two things at
        // once: CR LF becomes a single LF, and "<b>" stays literal instead of being read as
        // markup.
        std::unique_ptr<QMessageBox> box(service.createMessageBox("a\r\nb <b>", c.kind, c.buttons, msgCaption(c.kind)));
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle().toStdString(), c.caption.toStdString());
        EXPECT_EQ(box->text().toStdString(), "a\nb <b>");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        QStringList texts;
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        // The order of buttons() is left open; together with the count below, containment means
        // exactly these buttons.
        for (const QString& t : c.texts)
            EXPECT_TRUE(texts.contains(t)) << t.toStdString();
        EXPECT_EQ(texts.size(), c.texts.size());
        // A box with OK alone has it as both default and escape button.
        EXPECT_EQ(box->defaultButton()->text().toStdString(), c.texts.front().toStdString());
        EXPECT_EQ(box->escapeButton()->text().toStdString(), c.texts.back().toStdString());
    }
    resetApplicationTitle();
}

TEST(QtMessageBox, ModalResults)
{
    QtMessageService service;
    // msg reaches the box through the installed service, so this one has to be installed; the
    // direct showMessage calls below do not depend on it.
    ScopedMessageService use(service);
    struct Case {
        const char* letter;
        QString press;
        bool result;
    };
    // The "i" row presses OK and still expects false, since msg gives true only for a yes to a
    // question.
    const Case cases[] = {{"c", "&Ja", true}, {"c", "&Nein", false}, {"?", "&Ja", true}, {"i", "OK", false}};
    for (const Case& c : cases) {
        QString shown;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            shown = box->text();
            buttonWithText(box, c.press)->click();
        });
        // The "/n" becomes CR LF in msgDlg and LF in the box, which is why the text seen in the
        // dialog holds "\n".
        EXPECT_EQ(msg("Zeile 1/nZeile 2", c.letter), c.result) << c.letter << " " << c.press.toStdString();
        EXPECT_EQ(shown.toStdString(), "Zeile 1\nZeile 2");
    }
    whenShown<QMessageBox>([](QMessageBox* box) { buttonWithText(box, "&Abbrechen")->click(); });
    EXPECT_EQ(service.showMessage("x", MsgKind::Confirmation, MsgButtons::YesNoCancel, "c"), mrCancel);
    whenShown<QMessageBox>([](QMessageBox* box) { box->reject(); });  // closed without a button
    // Without a cancel button, a rejected box counts as No.
    EXPECT_EQ(service.showMessage("x", MsgKind::Confirmation, MsgButtons::YesNo, "c"), mrNo);
}

TEST(QtMessageBox, YesToAllQuestion)
{
    QtMessageService service;
    std::unique_ptr<QMessageBox> box(
        service.createMessageBox("x", MsgKind::Confirmation, MsgButtons::YesNoCancelYesToAll, "c"));
    QStringList texts;
    for (QAbstractButton* b : box->buttons())
        texts << b->text();
    EXPECT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts.contains("Ja, &alle"));
    // The plain yes is the default, not the yes to all.
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "&Ja");
    EXPECT_EQ(box->escapeButton()->text().toStdString(), "&Abbrechen");
    whenShown<QMessageBox>([](QMessageBox* b) { buttonWithText(b, "Ja, &alle")->click(); });
    EXPECT_EQ(service.showMessage("x", MsgKind::Confirmation, MsgButtons::YesNoCancelYesToAll, "c"), mrYesToAll);
    whenShown<QMessageBox>([](QMessageBox* b) { b->reject(); });  // closed without a button
    // Here a cancel button exists, so rejecting gives mrCancel and not mrNo as in a YesNo box.
    EXPECT_EQ(service.showMessage("x", MsgKind::Confirmation, MsgButtons::YesNoCancelYesToAll, "c"), mrCancel);
}

TEST(QtInputBox, AnswerAndCancel)
{
    QtMessageService service;
    // The value goes in as the preset and is replaced only when the dialog is accepted; the
    // cancelled second call leaves "12" in place.
    std::string value = "7";
    whenShown<QInputDialog>([](QInputDialog* d) {
        EXPECT_EQ(d->textValue(), QString("7"));
        EXPECT_EQ(d->labelText(), QString("Go to Record No:"));
        d->setTextValue("12");
        d->accept();
    });
    EXPECT_TRUE(service.inputQuery("Ostrafin", "Go to Record No:", value));
    EXPECT_EQ(value, "12");
    whenShown<QInputDialog>([](QInputDialog* d) { d->reject(); });
    EXPECT_FALSE(service.inputQuery("Ostrafin", "Go to Record No:", value));
    EXPECT_EQ(value, "12");
}

TEST(QtFileDialog, FiltersAndStartFolder)
{
    // Bracketed masks at the end of a description are replaced by the real patterns and not
    // repeated, with ";" turned into a blank. A description without brackets, as in the third
    // case, stays whole and gets the patterns appended.
    EXPECT_EQ(QtMessageService::qtFilter("Textdatei (*.txt)|*.txt|alle Dateien (*.*)|*.*"),
              "Textdatei (*.txt);;alle Dateien (*.*)");
    EXPECT_EQ(QtMessageService::qtFilter("HTML Dokument (*.htm,*.html)|*.htm;*.html"), "HTML Dokument (*.htm *.html)");
    EXPECT_EQ(QtMessageService::qtFilter("Textdateien, *.txt|*.txt"), "Textdateien, *.txt (*.txt)");
    EXPECT_EQ(QtMessageService::qtFilter(""), "");

    namespace fs = std::filesystem;
    const fs::path old = fs::current_path();
    // mkdtemp overwrites the X's in place, so pattern holds the real folder name from here on.
    std::string pattern = (fs::temp_directory_path() / "toolkit-qt-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fs::current_path(pattern);

    QtMessageService service;
    FileDialog d;
    d.kind = FileDialog::Save;
    d.Title = "Datei Speichern";
    d.Filter = "Textdatei (*.txt)|*.txt|alle Dateien (*.*)|*.*";
    d.DefaultExt = "txt";
    fileDialogsStartInCurrentDir = true;
    QString folder;
    whenShown<QFileDialog>([&](QFileDialog* dlg) {
        folder = dlg->directory().absolutePath();
        EXPECT_EQ(dlg->windowTitle(), QString("Datei Speichern"));
        dlg->selectFile(QString::fromStdString(pattern + "/liste"));
        // QFileDialog::accept is protected, so it is invoked by name through the meta-object; the
        // direct connection runs it at once.
        QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
    });
    EXPECT_TRUE(service.execFileDialog(d));
    // The working directory is reported with symbolic links resolved, hence the canonical path.
    // The file name below keeps the spelling that was passed to selectFile.
    EXPECT_EQ(folder.toStdString(), fs::canonical(pattern).string());
    EXPECT_EQ(d.FileName, pattern + "/liste.txt");  // the default extension

    whenShown<QFileDialog>([](QFileDialog* dlg) { dlg->reject(); });
    EXPECT_FALSE(service.execFileDialog(d));
    fileDialogsStartInCurrentDir = false;
    // Leaves the folder before deleting it.
    fs::current_path(old);
    fs::remove_all(pattern);
}

TEST(QtFileDialog, GivesBackTheChosenFilterEntry)
{
    QtMessageService service;
    FileDialog d;
    d.kind = FileDialog::Save;
    d.Filter = "Textdatei (txt)|*.txt|Datei (csv)|*.csv|HTML (htm)|*.htm|XML (xml)|*.xml";
    // FilterIndex counts from 1 while nameFilters() counts from 0: index 2 presets the csv entry,
    // and at(3) picks the xml entry, which comes back as 4.
    d.FilterIndex = 2;
    QString preset;
    whenShown<QFileDialog>([&](QFileDialog* dlg) {
        preset = dlg->selectedNameFilter();
        dlg->selectNameFilter(dlg->nameFilters().at(3));
        dlg->selectFile(QDir::temp().filePath("kunden"));
        QMetaObject::invokeMethod(dlg, "accept", Qt::DirectConnection);
    });
    ASSERT_TRUE(service.execFileDialog(d));
    EXPECT_EQ(preset, QString("Datei (*.csv)"));
    EXPECT_EQ(d.FilterIndex, 4);
    // No default extension is set here, so "xml" comes from the chosen filter entry.
    EXPECT_EQ(QFileInfo(QString::fromStdString(d.FileName)).fileName(), QString("kunden.xml"));
}

TEST(QtOtherDialogs, ColourAndFontPresetsAndChoices)
{
    QtMessageService service;
    // Red sits in the low byte: D8 is 216, F1 is 241 and FE is 254. On the way back, red 80, green
    // FF and blue 10 give 0x10FF80.
    int color = 0x00FEF1D8;  // 0x00BBGGRR
    whenShown<QColorDialog>([](QColorDialog* d) {
        EXPECT_EQ(d->currentColor(), QColor(216, 241, 254));
        d->setCurrentColor(QColor(0x80, 0xFF, 0x10));
        d->accept();
    });
    ASSERT_TRUE(service.chooseColor(color));
    EXPECT_EQ(color, 0x10FF80);
    whenShown<QColorDialog>([](QColorDialog* d) { d->reject(); });
    EXPECT_FALSE(service.chooseColor(color));
    EXPECT_EQ(color, 0x10FF80);

    FontChoice font;
    font.Name = "Courier New";
    font.Size = 12;
    whenShown<QFontDialog>([](QFontDialog* d) {
        EXPECT_EQ(d->currentFont().pointSize(), 12);
        QFont f = d->currentFont();
        f.setPointSize(14);
        d->setCurrentFont(f);
        d->accept();
    });
    ASSERT_TRUE(service.chooseFont(font));
    EXPECT_EQ(font.Size, 14);
    // Which family the dialog reports depends on the installed fonts, so the name is only checked
    // for being there.
    EXPECT_FALSE(font.Name.empty());
}

TEST(RecordingDialogs, ScriptedAnswersForEveryDialog)
{
    RecordingMessageService rec;
    FileDialog d;
    d.Filter = "A|*.a|B|*.b";
    rec.fileNames.push_back("x.b");
    rec.filterIndexes.push_back(2);
    EXPECT_TRUE(rec.execFileDialog(d));
    EXPECT_EQ(d.FilterIndex, 2);
    std::string dir = "/tmp";
    // A scripted nullopt stands for a cancelled dialog, which must leave dir as it was.
    rec.directories.push_back(std::nullopt);
    EXPECT_FALSE(rec.selectDirectory("Ordner", dir));
    EXPECT_EQ(dir, "/tmp");
    rec.directories.push_back("/home");
    EXPECT_TRUE(rec.selectDirectory("Ordner", dir));
    EXPECT_EQ(dir, "/home");
    int color = 5;
    EXPECT_FALSE(rec.chooseColor(color));  // unscripted: cancelled
    PrintChoice p;
    p.Copies = 2;
    rec.prints.push_back(PrintChoice {"PDF", 3});
    EXPECT_TRUE(rec.execPrintDialog(p));
    EXPECT_EQ(p.PrinterName, "PDF");
    // Entries are logged with the values passed in, before an answer is applied: the second
    // directory call still shows "/tmp", and the print entry shows 2 copies although p then takes
    // the scripted 3.
    EXPECT_EQ(rec.otherDialogs,
              (std::vector<std::string> {"directory Ordner|/tmp", "directory Ordner|/tmp", "color 5", "print 2"}));
    // The base service (no window system) cancels them.
    struct Bare : MessageService {
        int showMessage(const std::string&, MsgKind, MsgButtons, const std::string&) override { return mrOk; }
        bool inputQuery(const std::string&, const std::string&, std::string&) override { return false; }
        bool execFileDialog(FileDialog&) override { return false; }
    } bare;
    FontChoice f;
    EXPECT_FALSE(bare.chooseFont(f));
    EXPECT_FALSE(bare.execPrintDialog(p));
}

}  // namespace
}  // namespace toolkit

int main(int argc, char** argv)
{
    // The tests never need a screen (test discovery runs without the
    // environment the test cases get).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable has to be set before it;
    // a value already in the environment wins. Widgets need the application object, so it is
    // created before the tests run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
