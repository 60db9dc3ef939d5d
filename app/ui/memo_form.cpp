/*
 * Edits one text in a modal window and hands it back to its memo field, string list, string or
 * file. The exec variants set EditFileName and the title anew, load mText, call runModal and write
 * back after a change. Two flags track changes: the document's modified flag for edits not yet
 * saved, and Modified for edits already saved to a file while the window was open. Lines in mText
 * end in LF; CR LF is put back on the way out. Searches from the dialogs, F3 and replace end in
 * searchBuffer, which starts at the editor's selection.
 */
#include "app/ui/memo_form.h"

#include "platform/rtl/stringlist.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/qt_text.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/message_service.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/text.h"
#include "toolkit/text_printer_qt.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

namespace app {

std::string EditFileName;
bool ModalEdit = false;

using ui::qs;
using ui::ss;

namespace {

// Compares code units, so "ü" (252) and "_" separate words, while a letter such as "ł" (322)
// belongs to one.
bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u > 255;
}

}  // namespace

int searchBuffer(const QString& buffer, int selStart, int selLength, const QString& text, const FindOptions& options)
{
    const int len = static_cast<int>(buffer.size());
    const int n = static_cast<int>(text.size());
    if (n == 0 || len == 0)
        return -1;
    // cand is the position tried next, remain the number of steps it may still take. With "abc"
    // sought in "abc abc" after the selection 0 to 3, cand is 3 and remain 1, so positions 3 and 4
    // are tried. Going up from 4, both are 1, so 1 and 0 are tried.
    int cand, remain;
    if (options.down) {
        cand = selStart + selLength;
        remain = len - cand - n;
    } else {
        cand = selStart - n;
        remain = cand;
    }
    // A negative value means that the text does not fit between the selection and the end searched
    // towards: "abc" in "ab" gives remain = 2 - 0 - 3 = -1. It also keeps the loop from starting
    // with an index outside buf.
    if (remain < 0 || cand < 0 || cand > len)
        return -1;
    const QString sought = options.matchCase ? text : text.toUpper();
    const QString buf = options.matchCase ? buffer : buffer.toUpper();
    const int step = options.down ? 1 : -1;
    while (remain >= 0) {
        if (options.wholeWord) {
            // Brings cand to the start of a word before comparing. Each step changes cand and
            // remain together, and remain is tested before buf[cand] is read, which keeps the
            // index in range. For "ller" in "Müller Haus" from 0, "M" is skipped as a word and "ü"
            // as a delimiter, so cand is 2 and the text matches there.
            if (options.down) {
                while (remain >= 0 && isWordChar(buf[cand]))
                    ++cand, --remain;
                while (remain >= 0 && !isWordChar(buf[cand]))
                    ++cand, --remain;
            } else {
                while (remain >= 0 && !isWordChar(buf[cand]))
                    --cand, --remain;
                // back to the start of this word; the buffer's start is one
                while (remain > 0 && cand > 0 && isWordChar(buf[cand - 1]))
                    --cand, --remain;
            }
            if (remain < 0)
                return -1;
        }
        if (QStringView(buf).mid(cand, n) == sought) {
            const int after = cand + n;
            // The skipping above took care of the word's start; this looks at the character behind
            // the hit. In "x abcd abc" the hit at 2 is followed by "d" and dropped, the rest of
            // "abcd" is skipped, and the hit at 7 is returned because remain is 0 there.
            if (!options.wholeWord || remain == 0 || after >= len || !isWordChar(buf[after]))
                return cand;
        }
        cand += step;
        --remain;
    }
    return -1;
}

// Positions in toPlainText() equal cursor positions, since a line break counts as one character in
// both. As the hit becomes the selection, calling this again goes on behind it (or before it when
// searching up). The search stops at the end of the text and does not wrap round; without a hit
// the selection stays as it was.
bool FindInEdit(QPlainTextEdit* edit, const QString& text, const FindOptions& options)
{
    const QString buffer = edit->toPlainText();
    if (text.isEmpty() || buffer.isEmpty())
        return false;
    QTextCursor c = edit->textCursor();
    const int start = c.selectionStart();
    const int pos = searchBuffer(buffer, start, c.selectionEnd() - start, text, options);
    if (pos < 0)
        return false;
    c.setPosition(pos);
    // KeepAnchor leaves the anchor at pos, so the hit is selected from its start to its end.
    c.setPosition(pos + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    return true;
}

TdbMemoForm::TdbMemoForm(QWidget* parent) : ui::Form(parent)
{
    setObjectName("dbMemoForm");
    setWindowTitle("Edit");
    setSizeable(true);
    setClientSize(1000, 480);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* menuBar = new QMenuBar(this);
    auto* toolBar = new QToolBar(this);
    mText = new QPlainTextEdit(this);
    mText->setObjectName("mText");
    mText->setFont(QFont("Liberation Mono", 10));
    // With drops refused here, a dragged file goes to the form, whose dropEvent loads it, instead
    // of its address being inserted as text.
    mText->setAcceptDrops(false);
    // Both need the filter: key events arrive at the edit itself, mouse events at its viewport.
    mText->installEventFilter(this);
    mText->viewport()->installEventFilter(this);
    auto* status = new QStatusBar(this);
    statusLine = new QLabel(status);
    status->addWidget(statusLine, 1);
    layout->setMenuBar(menuBar);
    layout->addWidget(toolBar);
    layout->addWidget(mText, 1);
    layout->addWidget(status);

    // Adds a menu entry and connects it with the form as context, so the connection ends with the
    // form.
    auto act = [&](QMenu* menu, const QString& text, auto slot, const QKeySequence& keys = {}) {
        QAction* a = menu->addAction(text);
        if (!keys.isEmpty())
            a->setShortcut(keys);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar->addMenu("&Datei");
    QAction* aNew = act(file, "&Neu", [this] { cmdNew(); });
    QAction* aOpen = act(file, "&Öffnen ...", [this] { cmdOpen(); });
    QAction* aSave = act(file, "&Speichern", [this] { cmdSave(false); });
    act(file, "Speichern &unter ...", [this] { cmdSave(true); });
    QAction* aPrint = act(file, "&Drucken...", [this] { cmdPrint(); });
    actCancel = act(file, "&Abbruch", [this] { cmdCancel(); });
    QAction* aClose = act(file, "&Schliessen", [this] { closeForm(); });
    QMenu* edit = menuBar->addMenu("&Bearbeiten");
    QAction* aUndo = act(
        edit, "&Rückgängig", [this] { mText->undo(); }, QKeySequence::Undo);
    QAction* aCut = act(
        edit, "&Ausschneiden", [this] { mText->cut(); }, QKeySequence("Ctrl+X"));
    QAction* aCopy = act(
        edit, "&Kopieren", [this] { mText->copy(); }, QKeySequence("Ctrl+C"));
    QAction* aPaste = act(
        edit, "&Einfügen", [this] { mText->paste(); }, QKeySequence("Ctrl+V"));
    QAction* aDelete = act(
        edit, "&Löschen", [this] { mText->textCursor().removeSelectedText(); }, QKeySequence("Ctrl+Del"));
    act(edit, "Alles Auswä&hlen", [this] { mText->selectAll(); });
    QMenu* search = menuBar->addMenu("&Suchen");
    // The dialogs are children of the form and stay open beside the editor. Their callbacks read
    // text and options at the moment of the click, so changes made in an open dialog count for the
    // next search.
    FindDialog1 = new ui::FindDialog(this);
    ReplaceDialog1 = new ui::ReplaceDialog(this);
    FindDialog1->onFind = [this] { findNext(FindDialog1->findText(), FindDialog1->options()); };
    ReplaceDialog1->onFind = [this] { findNext(ReplaceDialog1->findText(), ReplaceDialog1->options()); };
    ReplaceDialog1->onReplace = [this](bool all) {
        replace(ReplaceDialog1->findText(), ReplaceDialog1->replaceText(), ReplaceDialog1->options(), all);
    };
    // actRepeat is assigned further down; that is fine because this body runs only when the entry
    // is triggered.
    QAction* aFind = act(search, "&Suchen ...", [this] {
        actRepeat->setEnabled(true);
        FindDialog1->execute();
    });
    // F3 takes the find dialog's current text and options, whether or not that dialog is still
    // visible; with an empty text it does nothing.
    actRepeat = act(
        search, "Suche &wiederholen",
        [this] {
            if (!FindDialog1->findText().isEmpty())
                findNext(FindDialog1->findText(), FindDialog1->options());
        },
        QKeySequence(Qt::Key_F3));
    actRepeat->setEnabled(false);
    act(search, "&Ersetzen ...", [this] { ReplaceDialog1->execute(); });
    QMenu* extras = menuBar->addMenu("&Extras");
    actWrap = extras->addAction("&Zeilenumbruch");
    actWrap->setCheckable(true);
    connect(actWrap, &QAction::toggled, this, [this](bool on) { setLineWrap(on); });
    act(extras, "Schriftart", [this] {
        toolkit::FontChoice f;
        f.Name = ss(mText->font().family());
        f.Size = mText->font().pointSize();
        if (toolkit::messageService().chooseFont(f)) {
            QFont font(qs(f.Name), f.Size);
            font.setBold(f.Bold);
            font.setItalic(f.Italic);
            mText->setFont(font);
        }
    });
    act(extras, "Dos -> Win", [this] { cmdDosToWin(); });
    act(extras, "Win -> Dos", [this] { cmdWinToDos(); });

    htmlMenu = menuBar->addMenu("&Html");
    // The caption is also the data: htmlTag cuts the tag out of the part behind "<", so "Fett <b>"
    // inserts b. A new caption must keep that form.
    auto tagItem = [this](QMenu* menu, const QString& caption) {
        QAction* a = menu->addAction(caption);
        connect(a, &QAction::triggered, this, [this, caption] { htmlTag(caption); });
    };
    QMenu* titles = htmlMenu->addMenu("Titel");
    for (const char* t : {"<h1>", "<h2>", "<h3>", "<h4>"})
        tagItem(titles, t);
    QMenu* formats = htmlMenu->addMenu("Formatierung");
    for (const char* t : {"Fett <b>", "Kursiv <i>", "Unterstrichen <u>"})
        tagItem(formats, t);
    QMenu* control = htmlMenu->addMenu("Steuerung");
    for (const char* t : {"Absatz <p>", "Umbruch <br>", "Linie <hr>", "Aufzählung <li>"})
        tagItem(control, t);
    for (const char* t : {"Link <a>", "Bild einfügen <img>", "Tags löschen <x>"})
        tagItem(htmlMenu, t);

    // The button gets an action of its own that triggers the menu's. Visibility is therefore not
    // shared, which is why the cancel button's action is kept in FCancelButton and switched
    // together with actCancel in doShow.
    auto tool = [&](QAction* a, const QString& text) {
        QAction* b = toolBar->addAction(text);
        b->setToolTip(text);
        connect(b, &QAction::triggered, a, &QAction::trigger);
        return b;
    };
    tool(aNew, "Neu");
    tool(aOpen, "Öffnen");
    tool(aSave, "Speichern");
    tool(aPrint, "Drucken");
    toolBar->addSeparator();
    tool(aFind, "Suchen");
    tool(actRepeat, "Weitersuchen");
    toolBar->addSeparator();
    tool(aUndo, "Rückgängig");
    tool(aDelete, "Löschen");
    tool(aCut, "Ausschneiden");
    tool(aCopy, "Kopieren");
    tool(aPaste, "Einfügen");
    auto* htmlButton = new QToolButton(toolBar);
    htmlButton->setText("HTML");
    htmlButton->setToolTip("HTML einfügen");
    htmlButton->setMenu(htmlMenu);
    htmlButton->setPopupMode(QToolButton::InstantPopup);
    toolBar->addWidget(htmlButton);
    toolBar->addSeparator();
    FCancelButton = tool(actCancel, "Abbruch");
    tool(aClose, "Schliessen");
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // Checking the entry emits toggled, which calls setLineWrap(true); so this must come after the
    // connect and after mText exists.
    actWrap->setChecked(true);
    connect(mText, &QPlainTextEdit::cursorPositionChanged, this, [this] { updateStatus(); });
}

TdbMemoForm::~TdbMemoForm() = default;

std::string TdbMemoForm::caption() const
{
    return ss(windowTitle());
}

// An empty titel keeps the title already set, so Open or Save as inside a titled edit does not
// replace it. The exec variants clear FTitel first, otherwise the title of the previous edit would
// stay. Only without a title is the shortened file name shown.
void TdbMemoForm::setEditorCaption(const std::string& titel)
{
    if (!titel.empty())
        FTitel = titel;
    const std::string name = FTitel.empty() ? toolkit::shortPath(EditFileName, 70) : FTitel;
    setWindowTitle(qs("Edit: " + name));
    updateStatus();
}

void TdbMemoForm::updateStatus()
{
    // blockNumber() counts from 0, and a block is a whole line however often it is wrapped on
    // screen.
    statusLine->setText(QString("Zeile: %1").arg(mText->textCursor().blockNumber() + 1));
}

void TdbMemoForm::setLineWrap(bool wrap)
{
    mText->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    mText->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Keeps the menu's check mark right when the method is called directly. Coming from the entry
    // itself the two already agree, so the call does not go round in a circle.
    if (actWrap->isChecked() != wrap)
        actWrap->setChecked(wrap);
}

// Starts the edit with both change flags clear and offers "Abbruch" only in a modal edit, in the
// menu and on the tool bar.
void TdbMemoForm::doShow()
{
    Modified = false;
    mText->document()->setModified(false);
    actCancel->setVisible(ModalEdit);
    FCancelButton->setVisible(ModalEdit);
    updateStatus();
}

// Shows the window until it is closed and tells whether the text was changed. The document's flag
// alone is not enough: cmdSave clears it, so a text that was edited, saved and then closed is
// reported through Modified. cmdCancel clears both, which makes the result false.
bool TdbMemoForm::runModal()
{
    mText->document()->setModified(false);
    mText->moveCursor(QTextCursor::Start);
    // Set before showModal because doShow reads it; cmdNew and cmdOpen read it while the window is
    // open.
    ModalEdit = true;
    showModal();
    ModalEdit = false;
    // The search dialogs belong to this edit only.
    FindDialog1->closeDialog();
    ReplaceDialog1->closeDialog();
    return mText->document()->isModified() || Modified;
}

// Every line followed by CR LF, as the memo fields store text.
std::string TdbMemoForm::editorLines() const
{
    std::string out;
    for (QTextBlock b = mText->document()->begin(); b.isValid(); b = b.next()) {
        out += ss(b.text());
        out += "\r\n";
    }
    return out;
}

// Edits the field's text and leaves the dataset in edit state with the new value; posting is up to
// the caller. An empty titel shows the field name instead.
bool TdbMemoForm::exec(ui::DbMemo* memo, const std::string& titel, bool readOnly)
{
    // Without a file name "Speichern" asks for one, so the text cannot land in the file of an
    // earlier edit.
    EditFileName.clear();
    readOnlyEdit = readOnly;
    FTitel.clear();
    setEditorCaption(titel.empty() ? memo->dataField() : titel);
    mText->setReadOnly(false);
    mText->setPlainText(memo->toPlainText());
    bool changed = runModal();
    // A read-only edit lets the user type, but clearing the flag here keeps the text from the
    // field and the result is false. Saving to a file is refused by cmdSave through readOnlyEdit.
    if (readOnly) {
        mText->document()->setModified(false);
        changed = false;
    }
    // The field is written only when the dataset could be put into edit state. After "Abbruch" the
    // flag is clear and the field is not touched.
    if (mText->document()->isModified() && memo->field() && toolkit::dbCmd(memo->field()->DataSet(), "edit")) {
        std::string text = editorLines();
        // editorLines() ends even an empty text with CR LF, so blanks alone would be stored as "
        // \r\n"; they become the empty text instead.
        if (qs(text).trimmed().isEmpty())
            text.clear();
        memo->field()->SetAsString(text);
    }
    readOnlyEdit = false;
    return changed;
}

bool TdbMemoForm::exec(rtl::TStrings& lines, const std::string& titel, bool resul)
{
    EditFileName.clear();
    FTitel.clear();
    setEditorCaption(titel);
    QString text = qs(lines.Text());
    text.replace("\r\n", "\n");
    // The end of the last line is no further line: "a\r\nb\r\n" is shown as two lines, not three.
    // editorLines() adds the final CR LF again.
    if (text.endsWith('\n'))
        text.chop(1);
    mText->setPlainText(text);
    const bool changed = runModal();
    // With resul false the caller still learns of the change, but lines keeps its old text.
    if (changed && resul)
        lines.SetText(editorLines());
    return changed;
}

bool TdbMemoForm::execStr(std::string& value, const std::string& titel, bool resul)
{
    EditFileName.clear();
    FTitel.clear();
    setEditorCaption(titel);
    QString text = qs(value);
    text.replace("\r\n", "\n");
    mText->setPlainText(text);
    const bool changed = runModal();
    if (changed && resul) {
        // Unlike editorLines() this adds no line end after the last line, so a one-line string
        // stays free of CR LF.
        QString out = mText->toPlainText();
        out.replace("\n", "\r\n");
        value = ss(out);
    }
    return changed;
}

bool TdbMemoForm::execFile(const std::string& fileName, const std::string& titel)
{
    EditFileName = toolkit::getFileName(fileName, toolkit::dataDir);
    FTitel.clear();
    // Cleared first because loadFile leaves the editor alone when it fails. For a file that does
    // not exist the edit starts empty, and EditFileName stays set so that saving creates it.
    mText->clear();
    if (QFileInfo::exists(qs(EditFileName)))
        loadFile(EditFileName);
    setEditorCaption(titel);
    bool changed = runModal();
    // Asks only about edits not yet saved: cmdSave and cmdCancel both clear this flag. With
    // another answer than yes the file stays as it is, but the result is still true.
    if (mText->document()->isModified() && toolkit::askYes("Daten noch speichern?")) {
        cmdSave(false);
        changed = true;
    }
    return changed;
}

// Reads and decodes everything before it touches the editor, so on failure the text on screen
// stays.
bool TdbMemoForm::loadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream s;
    s << in.rdbuf();
    // The input is checked, not s: an empty file sets the fail bit of s, although it is a valid
    // empty text.
    if (in.bad())
        return false;
    QString text = qs(rtl::DecodeText(s.str()));
    text.replace("\r\n", "\n");
    mText->setPlainText(text);
    return true;
}

void TdbMemoForm::cmdNew()
{
    if (!toolkit::askYes("Inhalt wirklich löschen?"))
        return;
    mText->clear();
    EditFileName.clear();
    setEditorCaption("");
    // While an exec variant is open, the emptied text must count as a change, or it would not be
    // written back. Outside of one it starts unmodified.
    mText->document()->setModified(ModalEdit);
}

void TdbMemoForm::cmdOpen()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Open;
    d.Title = "Oeffnen";
    d.Filter = "Textdateien, *.txt|*.txt|Alle Dateien, *.*|*.*";
    d.DefaultExt = "txt";
    d.FileName = EditFileName;
    if (!toolkit::messageService().execFileDialog(d))
        return;
    if (!loadFile(d.FileName)) {
        toolkit::msgErr("Datei kann nicht geladen werden!");
        return;
    }
    // The name changes only after the load succeeded; until then "Speichern" still means the
    // earlier file.
    EditFileName = d.FileName;
    setEditorCaption("");
    mText->document()->setModified(ModalEdit);
}

bool TdbMemoForm::loadDropped(const QString& path)
{
    if (!loadFile(ss(path))) {
        toolkit::msgErr("Datei kann nicht geladen werden.");
        return false;
    }
    EditFileName = ss(path);
    setEditorCaption("");
    return true;
}

bool TdbMemoForm::cmdSave(bool saveAs)
{
    if (readOnlyEdit) {
        toolkit::msgErr("Read only mode");
        return false;
    }
    if (saveAs || EditFileName.empty()) {
        toolkit::FileDialog d;
        d.kind = toolkit::FileDialog::Save;
        d.Title = "Speichern unter";
        d.Filter = "Textdateien, *.txt|*.txt|Alle Dateien, *.*|*.*";
        d.DefaultExt = "txt";
        d.FileName = EditFileName;
        d.OverwritePrompt = true;
        if (!toolkit::messageService().execFileDialog(d))
            return false;
        EditFileName = d.FileName;
        setEditorCaption("");
    }
    // Binary mode keeps the CR LF from editorLines() as it is on every platform.
    std::ofstream out(EditFileName, std::ios::binary | std::ios::trunc);
    out << editorLines();
    // Closing flushes the buffer, so the test below also sees write errors that come late, as well
    // as a file that could not be opened.
    out.close();
    if (!out) {
        toolkit::msgErr("Fehler beim Speichern");
        return false;
    }
    // Must come before the flag is cleared, or runModal would lose the change. After a failed save
    // neither line is reached and the text still counts as unsaved.
    if (mText->document()->isModified())
        Modified = true;
    mText->document()->setModified(false);
    toolkit::msg("Datei gespeichert", "i");
    return true;
}

void TdbMemoForm::cmdPrint()
{
    toolkit::PrintChoice p;
    if (!toolkit::messageService().execPrintDialog(p))
        return;
    // The printout begins with the file name, which is an empty line when no file is being edited,
    // and a blank line.
    rtl::TStringList lines;
    lines.Add(EditFileName);
    lines.Add("");
    for (QTextBlock b = mText->document()->begin(); b.isValid(); b = b.next())
        lines.Add(ss(b.text()));
    toolkit::printStrings(lines, "", "C", 0, 0);
}

void TdbMemoForm::cmdCancel()
{
    // With both flags clear, runModal returns false, the exec variants write nothing back and
    // execFile does not ask about saving. A file saved earlier in this edit keeps its new
    // contents.
    mText->document()->setModified(false);
    Modified = false;
    setModalResult(toolkit::mrCancel);
    closeForm();
}

void TdbMemoForm::cmdDosToWin()
{
    mText->setPlainText(qs(toolkit::dosToWin(ss(mText->toPlainText()))));
}
void TdbMemoForm::cmdWinToDos()
{
    mText->setPlainText(qs(toolkit::winToDos(ss(mText->toPlainText()))));
}

// Takes the tag from the caption: "Fett <b>" gives "b>" and then "b". A caption without "<" gives
// an empty tag and changes nothing. Inserting through the cursor replaces the selection, so each
// branch puts sel back itself.
void TdbMemoForm::htmlTag(const QString& itemCaption)
{
    const qsizetype lt = itemCaption.indexOf('<');
    QString tag = lt < 0 ? QString() : itemCaption.mid(lt + 1);
    tag.remove('&');
    tag.remove('>');
    if (tag.isEmpty())
        return;
    QTextCursor c = mText->textCursor();
    const QString sel = c.selectedText();
    auto& svc = toolkit::messageService();
    if (tag == "x") {
        if (!sel.isEmpty())
            c.insertText(qs(toolkit::delTags(ss(sel), "", 0, "<>")));
    } else if (tag == "a") {
        if (sel.isEmpty()) {
            toolkit::msgErr("Nichts markiert!");
            return;
        }
        std::string address;
        // Escaping turns a quote in the address into &quot;, otherwise it would end the href value
        // early.
        if (svc.inputQuery("Link", "Zieladresse?", address))
            c.insertText("<a href=\"" + qs(address).toHtmlEscaped() + "\" target=\"_blank\">" + sel + "</a>");
    } else if (tag == "br" || tag == "hr") {
        // These tags have no closing tag and go behind the selection, so "x" becomes "x<br>".
        c.insertText(sel + "<" + tag + ">");
    } else if (tag == "img") {
        std::string address;
        if (svc.inputQuery("Bild", "Bildadresse eingeben:", address))
            c.insertText("<img src=\"" + qs(address).toHtmlEscaped() + "\" alt=\"\" border=\"0\">" + sel);
    } else {
        c.insertText("<" + tag + ">" + sel + "</" + tag + ">");
    }
    // textCursor() returned a copy; setting it back puts the caret behind the inserted text.
    mText->setTextCursor(c);
}

bool TdbMemoForm::findNext(const QString& text, const FindOptions& options)
{
    // Also reached from the replace dialog, so "Suche wiederholen" is enabled by a search from
    // there too.
    actRepeat->setEnabled(true);
    if (FindInEdit(mText, text, options))
        return true;
    toolkit::msg(ss("Nicht gefunden: \"" + text + "\"."), "i");
    return false;
}

void TdbMemoForm::replace(const QString& text, const QString& replacement, const FindOptions& options, bool all)
{
    QTextCursor c = mText->textCursor();
    // A selection that is the sought text, usually the previous hit, is replaced first; the search
    // below then selects the next one. Pressing replace repeatedly thus walks through the text hit
    // by hit.
    if (!text.isEmpty() && c.selectedText().compare(text, Qt::CaseInsensitive) == 0) {
        c.insertText(replacement);
        mText->setTextCursor(c);
    }
    bool found = FindInEdit(mText, text, options);
    while (found && all) {
        QTextCursor r = mText->textCursor();
        r.insertText(replacement);
        // FindInEdit starts from the editor's own cursor, so it has to be moved behind the
        // inserted text. Searching down, "a" to "aa" then turns "aaa" into six letters without
        // looking into its own replacements.
        mText->setTextCursor(r);
        found = FindInEdit(mText, text, options);
    }
    // Replacing all ends when nothing more is found, so the message is left to the single replace.
    if (!found && !all) {
        toolkit::msg(ss("Nicht gefunden: \"" + text + "\"."), "i");
    } else {
        mText->setFocus();
    }
}

void TdbMemoForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TdbMemoForm::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first file counts, and an address that is not a local file is ignored.
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    loadDropped(urls.front().toLocalFile());
    event->acceptProposedAction();
}

bool TdbMemoForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only looks on: the event is passed to the base class and still reaches the edit.
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease)
        updateStatus();
    return ui::Form::eventFilter(watched, event);
}

}  // namespace app
