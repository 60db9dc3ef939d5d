/*
 * Lets the user edit a list of text lines in a widget and wraps that widget in a modal dialog. The
 * rows of lbText are the one copy of the data: the commands change them in place, and results are
 * read from them when needed. The input fields are only a scratch area, read through entryText()
 * and filled by itemClicked. The dialog's exec overloads fill the list, wait in showModal and then
 * take the rows as they stand, however the dialog was closed.
 */
#include "app/ui/text_list.h"

#include "app/ui/drop_list.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/ui/qt_text.h"
#include "toolkit/message_service.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>

namespace app {

using ui::qs;
using ui::ss;

TfTextList::TfTextList(QWidget* parent) : QWidget(parent)
{
    setObjectName("fTextList");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(this);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto tool = [this](const char* text, void (TfTextList::*slot)()) {
        QAction* a = ToolBar->addAction(QString::fromUtf8(text));
        a->setToolTip(QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    btNew = tool("New", &TfTextList::cmdNew);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the two letters f would become part of \x96.
    btOpen = tool("\xC3\x96"
                  "ffnen",
                  &TfTextList::cmdOpen);
    btSave = tool("Speichern", &TfTextList::cmdSave);
    ToolBar->addSeparator();
    btInsert = tool("Einf\xC3\xBCgen", &TfTextList::cmdInsert);
    btChange = tool("\xC3\x84ndern", &TfTextList::cmdChange);
    btRemove = tool("Entfernen", &TfTextList::cmdRemove);
    ToolBar->addSeparator();
    btSort = tool("Sortieren", &TfTextList::cmdSort);
    btUp = tool("Auf", &TfTextList::cmdUp);
    btDown = tool("Ab", &TfTextList::cmdDown);
    // Needs its own connection, as it calls the host's callback and not a command. The test of
    // onClose matters: calling an empty std::function throws.
    btClose = ToolBar->addAction("Schliessen");
    btClose->setVisible(false);
    connect(btClose, &QAction::triggered, this, [this] {
        if (onClose)
            onClose();
    });
    layout->addWidget(ToolBar);

    auto* fields = new QHBoxLayout;
    fields->setContentsMargins(2, 2, 2, 2);
    edEintrag = new QLineEdit(this);
    edEintrag->setObjectName("edEintrag");
    edEintrag->setPlaceholderText("Eintrag");
    edWert = new QLineEdit(this);
    edWert->setObjectName("edWert");
    edWert->setPlaceholderText("Wert");
    edWert->setVisible(false);
    fields->addWidget(edEintrag, 1);
    fields->addWidget(edWert, 1);
    layout->addLayout(fields);
    lbText = new DropList(this);
    lbText->setObjectName("lbText");
    layout->addWidget(lbText, 1);

    connect(edEintrag, &QLineEdit::returnPressed, this, [this] { cmdInsert(); });
    connect(edWert, &QLineEdit::returnPressed, this, [this] { cmdInsert(); });
    // Reacts to clicks only, so the setCurrentRow calls in the commands do not overwrite what
    // stands in the fields.
    connect(lbText, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { itemClicked(lbText->row(item)); });
}

// Read afresh on each use: a changed delem counts from the next insert, change or click, while
// rows already in the list keep their old separator.
QString TfTextList::separator() const
{
    return qs(delem.empty() ? std::string("=") : delem);
}

std::vector<std::string> TfTextList::lines() const
{
    std::vector<std::string> out;
    for (int i = 0; i < lbText->count(); ++i)
        out.push_back(ss(lbText->item(i)->text()));
    return out;
}

void TfTextList::setLines(const std::vector<std::string>& lines)
{
    lbText->clear();
    for (const std::string& l : lines)
        lbText->addItem(qs(l));
}

std::string TfTextList::Text() const
{
    std::string text;
    for (int i = 0; i < lbText->count(); ++i) {
        if (i > 0)
            text += "\r\n";
        text += ss(lbText->item(i)->text());
    }
    // Trims the joined text, not each row: "a", "b  ", "" joins to "a\r\nb  \r\n" and ends as
    // "a\r\nb". Blanks at the end of earlier rows stay, and a list of blank rows gives an empty
    // string.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' || text.back() == '\t'))
        text.pop_back();
    return text;
}

void TfTextList::setText(const std::string& text)
{
    rtl::TStringList l;
    l.SetText(text);
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l[i]);
    setLines(v);
}

bool TfTextList::ShowDialog() const
{
    // Stands for all three actions, since setShowDialog switches them together.
    return btOpen->isVisible();
}

void TfTextList::setShowDialog(bool show)
{
    btNew->setVisible(show);
    btOpen->setVisible(show);
    btSave->setVisible(show);
}

void TfTextList::setValueVisible(bool visible)
{
    edWert->setVisible(visible);
}

std::string TfTextList::entryText() const
{
    std::string text = ss(edEintrag->text());
    // isVisibleTo asks whether the field would show along with the frame, so this also works while
    // the frame itself is not on screen. An empty value adds no separator: "Rabatt", not
    // "Rabatt=".
    if (edWert->isVisibleTo(this) && !edWert->text().isEmpty())
        text += ss(separator()) + ss(edWert->text());
    return text;
}

void TfTextList::cmdInsert()
{
    if (edEintrag->text().isEmpty())
        return;
    const std::string text = entryText();
    // An entry already in the list (ignoring case, as list boxes search)
    // is only selected.
    for (int i = 0; i < lbText->count(); ++i) {
        if (rtl::AnsiSameText(ss(lbText->item(i)->text()), text)) {
            lbText->setCurrentRow(i);
            return;
        }
    }
    // With row 0 of two current the new entry goes to index 1; with no current row it goes to the
    // end. As the new row then becomes current, entries typed one after another keep their order.
    const int at = lbText->currentRow() >= 0 ? lbText->currentRow() + 1 : lbText->count();
    lbText->insertItem(at, qs(text));
    lbText->setCurrentRow(at);
}

// Overwrites the current row without cmdInsert's search for an equal entry, so two rows may end up
// with the same text.
void TfTextList::cmdChange()
{
    const int row = lbText->currentRow();
    if (edEintrag->text().isEmpty() || row < 0)
        return;
    lbText->item(row)->setText(qs(entryText()));
}

void TfTextList::cmdRemove()
{
    const int row = lbText->currentRow();
    // The row is tested first, so the question is not asked when nothing is selected.
    if (row < 0 || !toolkit::askYes("L\xC3\xB6schen?"))
        return;
    // takeItem hands the item over to the caller, which has to delete it.
    delete lbText->takeItem(row);
}

void TfTextList::cmdNew()
{
    if (toolkit::askYes("Alles l\xC3\xB6schen?"))
        lbText->clear();
}

void TfTextList::cmdSort()
{
    std::vector<std::string> v = lines();
    // Stable, so entries that compare equal, such as "anna" and "Anna", keep their order.
    // Refilling the list drops the current row.
    std::stable_sort(v.begin(), v.end(),
                     [](const std::string& a, const std::string& b) { return rtl::AnsiCompareText(a, b) < 0; });
    setLines(v);
}

void TfTextList::cmdUp()
{
    const int row = lbText->currentRow();
    if (row <= 0)
        return;
    QListWidgetItem* item = lbText->takeItem(row);
    lbText->insertItem(row - 1, item);
    lbText->setCurrentRow(row - 1);
}

void TfTextList::cmdDown()
{
    const int row = lbText->currentRow();
    if (row < 0 || row + 1 >= lbText->count())
        return;
    // Taking the item out moves the next one up, so row + 1 lies behind it: with A, B, C and row
    // 0, B, C remain and A goes in at 1, giving B, A, C. The list owns the item again after
    // insertItem.
    QListWidgetItem* item = lbText->takeItem(row);
    lbText->insertItem(row + 1, item);
    lbText->setCurrentRow(row + 1);
}

void TfTextList::itemClicked(int row)
{
    if (row < 0 || row >= lbText->count())
        return;
    const QString text = lbText->item(row)->text();
    if (!edWert->isVisibleTo(this)) {
        edEintrag->setText(text);
        return;
    }
    // Split at the first separator: a value may hold the separator itself.
    const qsizetype at = text.indexOf(separator());
    // "Url=a=b" is found at 3 and gives "Url" and "a=b". Without a separator the value field is
    // emptied, or the previous row's value would be appended at the next change. The separator's
    // own length is skipped, as delem may be longer than one character.
    edEintrag->setText(at < 0 ? text : text.left(at));
    edWert->setText(at < 0 ? QString() : text.mid(at + separator().size()));
}

void TfTextList::cmdOpen()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Open;
    d.Title = "Datei \xC3\xB6"
              "ffnen";
    d.DefaultExt = "txt";
    if (!toolkit::messageService().execFileDialog(d))
        return;
    try {
        // Loading into a local list first protects the rows: setText, which clears them, is
        // reached only when LoadFromFile has not thrown.
        rtl::TStringList l;
        l.LoadFromFile(d.FileName);
        setText(l.Text());
    } catch (const std::exception&) {
        // An unreadable file leaves the list as it was.
    }
}

namespace {

// Turns a failed write into false, so that cmdSave and editFile can report it and no such
// exception leaves a command.
bool saveLines(const std::vector<std::string>& lines, const std::string& path)
{
    try {
        rtl::TStringList l;
        for (const std::string& s : lines)
            l.Add(s);
        l.SaveToFile(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void TfTextList::cmdSave()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Save;
    d.Title = "Datei Speichern";
    d.DefaultExt = "txt";
    d.OverwritePrompt = true;
    if (!toolkit::messageService().execFileDialog(d))
        return;
    if (!saveLines(lines(), d.FileName))
        toolkit::msgErr("Datei kann nicht gesichert werden!");
}

// --- TTextList ----------------------------------------------------------------------------------

TTextList::TTextList(QWidget* parent) : ui::Form(parent)
{
    setObjectName("TextList");
    setWindowTitle("Text");
    setSizeable(true);
    setClientSize(620, 420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    fTextList = new TfTextList(this);
    layout->addWidget(fTextList);
    fTextList->btClose->setVisible(true);
    fTextList->onClose = [this] { closeForm(); };
}

void TTextList::doShow()
{
    ui::Form::doShow();
    // Text left from an earlier showing would otherwise be inserted by the first Enter.
    fTextList->edEintrag->clear();
}

namespace {

std::vector<std::string> linesOf(const rtl::TStrings& st)
{
    std::vector<std::string> v;
    for (int i = 0; i < st.Count(); ++i)
        v.push_back(st[i]);
    return v;
}

}  // namespace

bool TTextList::exec(rtl::TStrings& st)
{
    setWindowTitle("Text");
    fTextList->setShowDialog(false);
    fTextList->setLines(linesOf(st));
    showModal();
    const std::vector<std::string> now = fTextList->lines();
    // Compares exactly, by case and order: sorting counts as a change, while an entry added and
    // removed again does not, and st is then left untouched.
    if (now == linesOf(st))
        return false;
    st.Clear();
    for (const std::string& l : now)
        st.Add(l);
    return true;
}

// With start given, the file is not read, only overwritten. Saving does not depend on a change, so
// a file that did not exist is created even when nothing was edited.
std::vector<std::string> TTextList::editFile(const std::string& datei, const rtl::TStrings* start)
{
    fTextList->setShowDialog(false);
    setWindowTitle(qs(toolkit::extractFileName(datei)));
    // No name, no file: an empty name must not resolve to the program's
    // own file.
    const std::string path = datei.empty() ? std::string() : toolkit::getFileName(datei, "");
    if (start) {
        fTextList->setLines(linesOf(*start));
    } else {
        // The dialog can be used repeatedly and may still hold the lines of the previous call.
        fTextList->setLines({});
        // With an error_code a failed file query yields false and does not throw, and the list
        // starts empty.
        std::error_code ec;
        if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
            try {
                rtl::TStringList l;
                l.LoadFromFile(path);
                fTextList->setLines(linesOf(l));
            } catch (const std::exception&) {
                // An unreadable file starts an empty list.
            }
        }
    }
    showModal();
    const std::vector<std::string> result = fTextList->lines();
    // A failed save is only reported; the caller still gets the edited lines.
    if (!path.empty() && !saveLines(result, path))
        toolkit::msgErr("Datei kann nicht gesichert werden!");
    return result;
}

std::vector<std::string> TTextList::exec(const std::string& datei)
{
    return editFile(datei, nullptr);
}

std::vector<std::string> TTextList::exec(const rtl::TStrings& st, const std::string& datei)
{
    return editFile(datei, &st);
}

}  // namespace app
