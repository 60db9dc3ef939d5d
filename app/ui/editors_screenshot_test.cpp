// Pictures of the editors as the user sees them, saved under
// screenshots/ in the test's working folder (the build folder).
#include "app/app_info.h"
#include "app/ui/about_box.h"
#include "app/ui/calendar_form.h"
#include "app/ui/drop_list.h"
#include "app/ui/file_dialog.h"
#include "app/ui/item_chooser.h"
#include "app/ui/memo_form.h"
#include "app/ui/option_form.h"
#include "app/ui/path_form.h"
#include "app/ui/rtf_form.h"
#include "app/ui/skin_form.h"
#include "app/ui/text_list.h"

#include "platform/ui/data_controls.h"
#include "platform/ui/find_dialogs.h"
#include "platform/ui/widget_test_support.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace app {
namespace {

// Shows the widget, lets Qt lay it out and paint it, then saves what grab() returns as a PNG under
// the given name. A failed ASSERT leaves just this function, so the calling test goes on with its
// next window.
void shoot(QWidget& w, const QString& name)
{
    w.show();
    // One pass may post further layout or paint events, which a later pass handles; without these
    // rounds the picture could show a half-arranged window.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // QImage::save makes no folders, so the folder must exist first; mkpath also succeeds when it
    // is already there.
    QDir().mkpath("screenshots");
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save("screenshots/" + name));
    w.hide();
}

TEST(EditorsScreenshot, RichTextAndPlainTextEditors)
{
    data::TClientDataSet ds;
    ui::testing::fillAddresses(ds, 1);
    ds.Edit();
    // Umlauts are code page 1252 bytes in hex, so \'fc is "ü" and \'df is "ß". Font sizes count
    // half points: \fs32 is 16 pt and \fs20 is 10 pt. The bullet, centring, indent and colour each
    // put one more kind of formatting into the picture.
    ds.FieldByName("Notiz")->SetAsString(
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}{\\colortbl "
        ";\\red0\\green0\\blue128;}"
        "\\pard\\qc\\b\\f0\\fs32\\cf1 M\\'fcller & S\\'f6hne GmbH\\b0\\cf0\\fs20\\par"
        "\\pard\\qc Gro\\'dfe Stra\\'dfe 5 \\endash  50667 K\\'f6ln\\par\\pard\\par"
        "{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'95}}\\fi-360\\li720 Beratung\\par"
        "{\\pntext\\'95\\tab}Lieferung\\par\\pard\\li1440\\i\\f1 Einger\\'fcckt und kursiv\\par}");
    ds.Post();
    data::TDataSource src;
    src.SetDataSet(&ds);
    TDBRtfForm rtf;
    rtf.DBx->SetDataSet(&ds);
    rtf.Editor->setDataSource(rtf.DBx);
    rtf.Editor->setDataField("Notiz");
    shoot(rtf, "rtf_editor.png");
    rtf.Editor->setDataSource(nullptr);

    TdbMemoForm memo;
    memo.setWindowTitle("Edit: Positionstext");
    // setPlainText does not interpret markup, so the <b> and <i> tags stay visible as typed.
    memo.mText->setPlainText("Überprüfung der Anlage gemäß Wartungsvertrag\n<b>Fett</b> und <i>kursiv</i>\n"
                             "Größere Änderungen nach Rücksprache");
    memo.updateStatus();
    shoot(memo, "memo_editor.png");

    TDateiDlg files;
    // The labels are filled directly because exec() would wait in its modal loop. Both file
    // buttons stay enabled too, as it is exec() that switches them by its options.
    files.heading->setText("DB Restore");
    files.source->setText("/home/büro/Sicherung/Auftrag-2026-12-27.auf");
    files.target->setText("/home/büro/Daten/Auftrag.auf");
    shoot(files, "file_dialog.png");

    TdbKalForm kal;
    kal.calendar->setSelectedDate(QDate(2011, 3, 7));
    shoot(kal, "calendar.png");
}

TEST(DialogsScreenshot, SmallDialogs)
{
    TSkin skin;
    // Rows count from 0, so this is the 17th entry.
    skin.lbColors->setCurrentRow(16);
    shoot(skin, "skin.png");

    TPathForm path;
    path.lTitel->setText("Speicherort der Datenbank");
    path.edOrdner->setText("/home/büro/Dokumente/Ostrafin/");
    shoot(path, "path_form.png");

    TfOption options;
    shoot(options, "options.png");

    // Set before the box is built, so its constructor already finds the title. The value is not
    // put back and stays for tests that run later in the same process.
    appTitle = "Ostrafin";
    TAboutBox about;
    shoot(about, "about.png");

    TItemWahl chooser;
    chooser.lTitel->setText("Spalten der Rechnungsliste");
    for (const char* t : {"Einheit", "Rabatt", "MwStC", "Feld1"})
        chooser.lbBasis->addItem(QString::fromUtf8(t));
    for (const char* t : {"Menge", "ArtikelNr", "Bezeichnung", "Preis", "Total"})
        chooser.lbZiel->addItem(QString::fromUtf8(t));
    chooser.lbPaar->addItem("Größe->Grösse");
    shoot(chooser, "item_chooser.png");

    TTextList texts;
    texts.fTextList->setShowDialog(false);
    texts.fTextList->setValueVisible(true);
    texts.fTextList->setLines({"Zahlbar=30 Tage netto", "Skonto=2 % in 10 Tagen", "Gerichtsstand=Köln"});
    // The two edits repeat the second line split at its "=": "Skonto" and "2 % in 10 Tagen".
    texts.fTextList->edEintrag->setText("Skonto");
    texts.fTextList->edWert->setText("2 % in 10 Tagen");
    shoot(texts, "text_list.png");

    ui::ReplaceDialog replace;
    replace.setFindText("Müller");
    replace.setReplaceText("Möller");
    shoot(replace, "replace_dialog.png");
    ui::FindDialog find;
    find.setFindText("Straße");
    find.cbWholeWord->setChecked(true);
    shoot(find, "find_dialog.png");
}

}  // namespace
}  // namespace app
