/*
 * Hands files and addresses to the desktop and offers helpers for widget colours, key presses,
 * list boxes and combo box histories. openFile turns a text into a URL, checks its scheme and
 * passes it to the function held by opener(), or to QDesktopServices when that is empty;
 * checkVersion takes the same path. setColors walks the widget tree through recolour, which gets
 * its Qt colours from toQColor.
 */
#include "toolkit/desktop_qt.h"

#include "platform/ui/input.h"

#include "toolkit/file_utils.h"
#include "toolkit/history_lists.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"

#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QPalette>
#include <QToolBar>

#include <utility>

namespace toolkit {

namespace {

// The length is passed along because a string_view need not end in a null byte.
QString q(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The static is built on first use and returned by reference, so setUrlOpener can swap it in
// place.
UrlOpener& opener()
{
    static UrlOpener o;
    return o;
}

bool open(const QUrl& url)
{
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

}  // namespace

UrlOpener setUrlOpener(UrlOpener o)
{
    return std::exchange(opener(), std::move(o));
}

int openFile(const std::string& targetIn, const std::string& parameters, bool fromData)
{
    (void)parameters;
    const std::string target = rtl::Trim(targetIn);
    if (target.empty())
        return 0;
    try {
        // Stays empty, and therefore invalid, when no branch below matches; the scheme check then
        // refuses the target.
        QUrl url;
        // Used for comparing prefixes only; the URL is built from target, so the case of paths and
        // queries survives.
        const std::string lower = rtl::LowerCase(target);
        const bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
        const bool mail = lower.rfind("mailto:", 0) == 0;
        if (web || mail) {
            // StrictMode makes a malformed address an invalid URL instead of a silently corrected
            // one, so it ends in the refusal below.
            url = QUrl(q(target), QUrl::StrictMode);
        } else if (!fromData && QFileInfo::exists(q(toNativePath(target)))) {
            url = QUrl::fromLocalFile(q(toNativePath(target)));
        } else if (fromData && target.find(':') == std::string::npos && target.find('/') == std::string::npos &&
                   target.find('@') != std::string::npos) {
            url = QUrl(q("mailto:" + target), QUrl::StrictMode);
        } else if (fromData && lower.rfind("www.", 0) == 0 && target.find(':') == std::string::npos) {
            url = QUrl(q("http://" + target), QUrl::StrictMode);
        }
        const QString scheme = url.scheme().toLower();
        // Checks the finished URL whichever branch built it, so a new branch above cannot let
        // another scheme through.
        const bool allowed = url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto" ||
                                               (scheme == "file" && !fromData));
        if (!allowed) {
            // The literal is split after \xB6 because a hex escape takes in every hex digit that
            // follows, and the "ff" of the next word would become part of it.
            msgErr(rtl::Variant("\"" + target +
                                "\" kann nicht ge\xC3\xB6"
                                "ffnet werden: nur Web-Adressen (http, "
                                "https) und E-Mail-Adressen (mailto) sind erlaubt."));
            return 0;
        }
        return open(url) ? 42 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

void checkVersion()
{
    openFile(versionPageUrl());
}

QColor toQColor(TColor c)
{
    if (isSystemColor(c)) {
        const QPalette pal = QApplication::palette();
        // The low byte of a system colour is its index; an index without a case gets the window
        // background.
        switch (c & 0xFF) {
        case 5:
            return pal.color(QPalette::Base);
        case 8:
            return pal.color(QPalette::Text);
        case 13:
            return pal.color(QPalette::Highlight);
        case 15:
            return pal.color(QPalette::Button);
        default:
            return pal.color(QPalette::Window);
        }
    }
    return QColor(colorRed(c), colorGreen(c), colorBlue(c));
}

namespace {

void recolour(QWidget* w, TColor color)
{
    // The children first, then the widget itself.
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child))
            recolour(cw, color);
    // Tested before isWindow() because a floating tool bar is a window too and still needs the
    // style sheet.
    if (auto* bar = qobject_cast<QToolBar*>(w)) {
        // Without a border of its own a main window's tool bar paints the
        // gradient black.
        const QColor c = toQColor(color == clBtnFace ? clToolBarGrey : color);
        bar->setProperty("gradientEndColor", c);
        bar->setProperty("hotTrackColor", c);
        bar->setStyleSheet(
            QStringLiteral("QToolBar { border: 0px; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 "
                           "palette(window), stop:1 %1); } QToolButton:hover { background: %1; }")
                .arg(c.name()));
    } else if (w->isWindow()) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, toQColor(color));
        w->setPalette(pal);
        // Lets Qt fill the background with the palette colour set above before the widget paints
        // itself.
        w->setAutoFillBackground(true);
    }
}

}  // namespace

void setColors(TColor color, QWidget* root)
{
    if (root) {
        recolour(root, color);
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        recolour(w, color);
}

void sendChars(QWidget* window, std::string_view text)
{
    ui::sendChars(window, text);
}

void sendTab(QWidget* window)
{
    // The event must come from new: postEvent takes ownership and the event loop deletes it after
    // delivery. The key press therefore arrives only once events are processed.
    if (window)
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

void dropFromList(QListWidget* target, QListWidget* source, int x, int y)
{
    if (!target || !source || target == source || source->currentRow() < 0)
        return;
    QListWidgetItem* at = target->itemAt(x, y);
    const int index = at ? target->row(at) : target->count();
    // takeItem removes the item from the source without deleting it, and insertItem makes the
    // target its owner. The index stays right because the two lists are different.
    QListWidgetItem* moved = source->takeItem(source->currentRow());
    target->insertItem(index, moved);
}

void dropInList(QListWidget* listBox, QListWidget* source, int x, int y)
{
    if (!listBox || source != listBox || listBox->currentRow() < 0)
        return;
    const int from = listBox->currentRow();
    QListWidgetItem* at = listBox->itemAt(x, y);
    const int to = at ? listBox->row(at) : listBox->count();
    if (to == from)
        return;
    const QString text = listBox->item(from)->text();
    // Inserting comes first, so a source row at or after the insertion point has moved down by one
    // when it is taken out. With a, b, c, moving row 1 to the end (to = 3) gives a, b, c, b; row 1
    // goes and b ends at row 2. Moving row 2 to row 0 gives c, a, b, c, and row 3 goes.
    listBox->insertItem(to, text);
    delete listBox->takeItem(from < to ? from : from + 1);
    listBox->setCurrentRow(from < to ? to - 1 : to);
}

void addHistory(QComboBox* comboBox, const std::string& file, int index)
{
    if (!comboBox)
        return;
    rtl::TStringList items;
    for (int i = 0; i < comboBox->count(); ++i)
        items.Add(comboBox->itemText(i).toStdString());
    const QString text = comboBox->currentText();
    const int before = items.Count();
    addListItem(text.toStdString(), items, file, index);
    // With the count unchanged the combo box is left as it is.
    if (items.Count() == before)
        return;
    // Clearing and refilling would otherwise emit change signals for states that exist only for a
    // moment.
    comboBox->blockSignals(true);
    comboBox->clear();
    for (int i = 0; i < items.Count(); ++i)
        comboBox->addItem(q(items[i]));
    // clear() also empties the edit line, so the text read before it is put back.
    comboBox->setCurrentText(text);
    comboBox->blockSignals(false);
}

}  // namespace toolkit
