/*
 * Shows the toolkit's dialogs with Qt widgets. Each call converts the UTF-8 strings and presets to
 * Qt types, runs the dialog modally and writes the choice back only after it was accepted, so a
 * cancelled dialog leaves the caller's values alone. Progress is the exception: its dialog lives
 * in FProgress from beginProgress to endProgress, while the caller's own loop keeps it responsive
 * through stepProgress.
 */
#include "toolkit/message_service_qt.h"

#include "toolkit/application.h"
#include "toolkit/paths.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace toolkit {

namespace {

// The explicit length keeps text after an embedded null character.
QString q(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string u(const QString& s)
{
    return s.toUtf8().toStdString();
}

QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    case MsgKind::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

// The button carries its ModalResult as a dynamic property, which showMessage reads back from the
// clicked button. A button added without this property would read as 0, mrNone.
QPushButton* addButton(QMessageBox* box, ModalResult result, QMessageBox::ButtonRole role)
{
    QPushButton* b = box->addButton(q(buttonCaption(result)), role);
    b->setProperty("modalResult", static_cast<int>(result));
    return b;
}

void centreOnScreen(QWidget* w)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The box has not been shown yet, so it must take its final size before its centre is
    // computed. For an area of 1920 by 1080 at the origin and a box of 400 by 200, the centres are
    // (959, 539) and (199, 99), and the box moves to (760, 440).
    w->adjustSize();
    QRect area = screen->availableGeometry();
    w->move(area.center() - w->rect().center());
}

}  // namespace

// The caller owns the returned box and must delete it, as showMessage does through its unique_ptr.
// The box is only built here, not shown.
QMessageBox* QtMessageService::createMessageBox(const std::string& text, MsgKind kind, MsgButtons buttons,
                                                const std::string& caption) const
{
    auto* box = new QMessageBox(FParent);
    box->setIcon(iconOf(kind));
    box->setWindowTitle(q(caption));
    // CR LF breaks become Qt's line breaks; the text is never read as HTML.
    QString body = q(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box->setTextFormat(Qt::PlainText);
    box->setText(body);
    // The order of this list matters, because the default and escape buttons are picked from it by
    // position.
    std::vector<QPushButton*> added;
    switch (buttons) {
    case MsgButtons::OK:
        added.push_back(addButton(box, mrOk, QMessageBox::AcceptRole));
        break;
    case MsgButtons::YesNo:
        added.push_back(addButton(box, mrYes, QMessageBox::YesRole));
        added.push_back(addButton(box, mrNo, QMessageBox::NoRole));
        break;
    case MsgButtons::YesNoCancel:
        added.push_back(addButton(box, mrYes, QMessageBox::YesRole));
        added.push_back(addButton(box, mrNo, QMessageBox::NoRole));
        added.push_back(addButton(box, mrCancel, QMessageBox::RejectRole));
        break;
    case MsgButtons::YesNoCancelYesToAll:
        added.push_back(addButton(box, mrYes, QMessageBox::YesRole));
        added.push_back(addButton(box, mrNo, QMessageBox::NoRole));
        added.push_back(addButton(box, mrCancel, QMessageBox::RejectRole));
        added.push_back(addButton(box, mrYesToAll, QMessageBox::YesRole));
        break;
    }
    // The first button is the default one; Escape presses the last, or
    // Cancel where a button follows it.
    box->setDefaultButton(added.front());
    // With four buttons, index 2 is Cancel. Taking the last one there would make Escape answer
    // "yes to all". For a plain OK box, OK is both the default and the escape button.
    box->setEscapeButton(buttons == MsgButtons::YesNoCancelYesToAll ? added[2] : added.back());
    return box;
}

int QtMessageService::showMessage(const std::string& text, MsgKind kind, MsgButtons buttons, const std::string& caption)
{
    std::unique_ptr<QMessageBox> box(createMessageBox(text, kind, buttons, caption));
    centreOnScreen(box.get());
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    if (clicked)
        return clicked->property("modalResult").toInt();
    // Used when no button is reported. The values match the escape buttons set in
    // createMessageBox.
    return buttons == MsgButtons::YesNo ? mrNo : buttons == MsgButtons::OK ? mrOk : mrCancel;
}

// OK with an empty line still counts as an answer: value becomes empty and the result is true.
bool QtMessageService::inputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    bool ok = false;
    QString answer = QInputDialog::getText(FParent, q(caption), q(prompt), QLineEdit::Normal, q(value), &ok);
    if (!ok)
        return false;
    value = u(answer);
    return true;
}

// Parts are read in pairs of description and patterns, and the entries are joined with ";;".
// "Textdatei (*.txt)|*.txt;*.log" becomes "Textdatei (*.txt *.log)". A last part without a
// partner, such as the empty one after a closing "|", is ignored.
std::string QtMessageService::qtFilter(const std::string& filter)
{
    const QStringList parts = q(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // "Textdatei (*.txt)" keeps its text, the patterns come from the
        // second part in Qt's "(a b)" form.
        QString description = parts[i].trimmed();
        if (description.endsWith(QLatin1Char(')'))) {
            qsizetype open = description.lastIndexOf(QLatin1Char('('));
            // A description that consists only of a bracketed text has its bracket at 0 and is
            // kept whole, so the entry does not lose its name.
            if (open > 0)
                description = description.left(open).trimmed();
        }
        QStringList patterns = parts[i + 1].split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        out << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return u(out.join(QStringLiteral(";;")));
}

// The settings are applied first, then the dialog runs, and only an accepted result is written
// back to FileName and FilterIndex.
bool QtMessageService::execFileDialog(FileDialog& dialog)
{
    QFileDialog d(FParent, q(dialog.Title));
    const bool save = dialog.kind == FileDialog::Save;
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save                   ? QFileDialog::AnyFile
                  : dialog.FileMustExist ? QFileDialog::ExistingFile
                                         : QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so the question has to be switched off when the
    // caller did not request it.
    if (!dialog.OverwritePrompt)
        d.setOption(QFileDialog::DontConfirmOverwrite, true);
    std::string defaultExt = dialog.DefaultExt;
    // The dot is added again when the extension is appended, so ".txt" and "txt" must both end up
    // as "txt".
    if (!defaultExt.empty() && defaultExt[0] == '.')
        defaultExt.erase(0, 1);
    const QStringList filters = q(qtFilter(dialog.Filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (!filters.isEmpty()) {
        d.setNameFilters(filters);
        int index = dialog.FilterIndex - 1;
        // FilterIndex counts from 1 and the list from 0. An index outside the list selects nothing
        // and leaves Qt's own choice.
        if (index >= 0 && index < filters.size())
            d.selectNameFilter(filters[index]);
    }
    QString dir = q(toNativePath(dialog.InitialDir));
    if (dir.isEmpty() && fileDialogsStartInCurrentDir)
        dir = QDir::currentPath();
    if (!dir.isEmpty())
        d.setDirectory(dir);
    if (!dialog.FileName.empty())
        d.selectFile(q(toNativePath(dialog.FileName)));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return false;
    QString chosenFile = d.selectedFiles().front();
    // A name given without extension gets the one of the chosen filter
    // entry, or the default extension when the entry has none ("*.*"), as
    // the desktop's own dialogs do.
    if (save && QFileInfo(chosenFile).suffix().isEmpty()) {
        // Only the first pattern with a literal extension counts. "bericht" saved under "Textdatei
        // (*.txt *.log)" becomes "bericht.txt". "*.*" does not match, because a star is not in the
        // character class, so defaultExt is used.
        static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_]+)"));
        const QRegularExpressionMatch m = pattern.match(d.selectedNameFilter());
        const QString ext = m.hasMatch() ? m.captured(1) : q(defaultExt);
        if (!ext.isEmpty())
            chosenFile += QLatin1Char('.') + ext;
    }
    dialog.FileName = u(chosenFile);
    // indexOf gives -1 when there are no filters, and FilterIndex then keeps its preset. Of two
    // identical entries the first is reported.
    int chosen = static_cast<int>(filters.indexOf(d.selectedNameFilter()));
    if (chosen >= 0)
        dialog.FilterIndex = chosen + 1;
    return true;
}

void QtMessageService::beginProgress(const std::string& text, int total, bool cancellable)
{
    // Removes a dialog left from an earlier run, so at most one exists at a time.
    endProgress();
    FProgress = new QProgressDialog(FParent);
    FProgress->setWindowTitle(q(applicationTitle()));
    FProgress->setLabelText(q(text));
    // A null string removes the cancel button. The shortcut mark is stripped from the caption,
    // giving "Abbrechen".
    FProgress->setCancelButtonText(cancellable ? q(buttonCaption(mrCancel)).remove(QLatin1Char('&')) : QString());
    // A range from 0 to 0 makes Qt show a busy bar, which is used for an unknown total.
    FProgress->setRange(0, total > 0 ? total : 0);
    // Work expected to finish within half a second does not flash up a dialog.
    FProgress->setMinimumDuration(500);
    FProgress->setWindowModality(Qt::ApplicationModal);
    FProgress->setValue(0);
}

bool QtMessageService::stepProgress(int done)
{
    if (!FProgress)
        return true;
    // A count above the total is held at the maximum, so 60 of 50 shows as 50. The busy bar is
    // left alone, as it has no position.
    if (FProgress->maximum() > 0)
        FProgress->setValue(std::min(done, FProgress->maximum()));
    // The caller's loop blocks the event loop, so a click on Cancel is only noticed when events
    // are handled here. Other pending events run too, so code called from them can execute in the
    // middle of the work.
    QCoreApplication::processEvents();
    return !FProgress->wasCanceled();
}

// May be called without a running display, since deleting null does nothing. The reset to null
// lets a later stepProgress answer true without touching a dialog.
void QtMessageService::endProgress()
{
    delete FProgress;
    FProgress = nullptr;
}

bool QtMessageService::selectDirectory(const std::string& caption, std::string& directory)
{
    QString start = q(toNativePath(directory));
    if (start.isEmpty() && fileDialogsStartInCurrentDir)
        start = QDir::currentPath();
    const QString chosen = QFileDialog::getExistingDirectory(FParent, q(caption), start);
    // Qt reports a cancelled folder dialog as an empty string.
    if (chosen.isEmpty())
        return false;
    directory = u(chosen);
    return true;
}

bool QtMessageService::chooseFont(FontChoice& font)
{
    // A size of 0 or less is replaced by 10 points for the preset.
    QFont preset(q(font.Name), font.Size > 0 ? font.Size : 10);
    preset.setBold(font.Bold);
    preset.setItalic(font.Italic);
    preset.setUnderline(font.Underline);
    preset.setStrikeOut(font.StrikeOut);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, preset, FParent);
    if (!ok)
        return false;
    font.Name = u(chosen.family());
    // pointSize is -1 for a font measured in pixels, and the caller's size is then kept.
    font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
    font.Bold = chosen.bold();
    font.Italic = chosen.italic();
    font.Underline = chosen.underline();
    font.StrikeOut = chosen.strikeOut();
    return true;
}

bool QtMessageService::chooseColor(int& color)
{
    // 0x00BBGGRR
    const QColor preset(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    const QColor chosen = QColorDialog::getColor(preset, FParent);
    if (!chosen.isValid())
        return false;
    // Packs the bytes in the same order as above, so an unchanged colour comes back with the same
    // number.
    color = chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
    return true;
}

// The local printer object only carries settings into and out of the dialog. Nothing is printed
// here.
bool QtMessageService::execPrintDialog(PrintChoice& print)
{
    QPrinter printer;
    if (!print.PrinterName.empty())
        printer.setPrinterName(q(print.PrinterName));
    printer.setCopyCount(print.Copies > 0 ? print.Copies : 1);
    printer.setCollateCopies(print.Collate);
    QPrintDialog d(&printer, FParent);
    // Page limits are set only when the page count is known, and before the range that has to lie
    // within them.
    if (print.MaxPage > 0)
        d.setMinMax(print.MinPage, print.MaxPage);
    if (print.FromPage > 0) {
        d.setPrintRange(QAbstractPrintDialog::PageRange);
        d.setFromTo(print.FromPage, print.ToPage);
    }
    if (d.exec() != QDialog::Accepted)
        return false;
    print.PrinterName = u(printer.printerName());
    print.Copies = printer.copyCount();
    print.Collate = printer.collateCopies();
    if (d.printRange() == QAbstractPrintDialog::PageRange) {
        print.FromPage = d.fromPage();
        print.ToPage = d.toPage();
    } else {
        // Clears a range preset by the caller, which would otherwise survive although the user no
        // longer selected one.
        print.FromPage = print.ToPage = 0;
    }
    return true;
}

}  // namespace toolkit
