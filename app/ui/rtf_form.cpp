/*
 * Edits one rich-text field of a dataset in a modal window with menus, two toolbars, a ruler and a
 * status bar. exec binds the editor to the field, runs the window, clears a field whose text was
 * deleted, posts the record and unbinds again. Formatting commands call beginChange before they
 * touch the text, so the record is in edit state and the selection survives. In the other
 * direction syncControls copies the format at the cursor to the toolbar, ruler and panels, and
 * FUpdating keeps those updates from coming back as commands. Files are loaded into the field, not
 * straight into the editor, but saved from the editor.
 */
#include "app/ui/rtf_form.h"

#include "app/app_info.h"
#include "platform/db/data_links.h"
#include "platform/ui/data_controls.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rtf_codec.h"
#include "platform/ui/rtf_parser.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/field_access.h"
#include "toolkit/message_service.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"

#include <QAction>
#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextBlock>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <fstream>

namespace app {

using ui::qs;
using ui::ss;

namespace {

// Indents are kept in points and block formats in pixels; at 96 pixels and 72 points to the inch
// one point is 4/3 pixel.
constexpr double kPxPerPt = 4.0 / 3.0;

std::string fileNameOnly(const std::string& path)
{
    return ss(QFileInfo(qs(path)).fileName());
}

}  // namespace

// --- ruler ---------------------------------------------------------------------------

RtfRuler::RtfRuler(TDBRtfForm* form) : QWidget(form), FForm(form)
{
    setFixedHeight(26);
    setObjectName("Ruler");
}

// Moves only the drawn marker; the paragraph changes when release hands the new indents to the
// form.
void RtfRuler::setMarkerX(Marker m, int x)
{
    FX[m] = x;
    update();
}

// Turns the marker's place into points and applies it to the paragraph. x arrives with FDragOfs
// already subtracted, so adding it back gives the mouse position, and the 6 is where the ruler's
// line starts. Released at pixel 54, x is 49 and first becomes (49 + 5 - 6) * 3 / 4 = 36 points.
void RtfRuler::release(Marker m, int x)
{
    TDBRtfForm::Indents in = FForm->indents();
    const int w = width();
    switch (m) {
    case First:
        in.first = std::trunc((x + FDragOfs - 6) * 3.0 / 4.0);
        // left is stored relative to first, so it is worked out anew from the left marker;
        // otherwise moving the first-line marker would drag the other lines along.
        in.left = std::trunc((FX[Left] + FDragOfs - 6) * 3.0 / 4.0) - in.first;
        break;
    case Left:
        in.left = std::trunc((x + FDragOfs - 6) * 3.0 / 4.0) - in.first;
        break;
    case Right:
        // Measured from the right edge: in a ruler 700 wide, released at 604, x is 599 and the
        // result is (700 + 5 - 599 - 2) * 3 / 4 - 12 = 66 points.
        in.right = std::trunc((w + FDragOfs - x - 2) * 3.0 / 4.0) - 12;
        break;
    }
    FForm->setIndents(in);
    // Puts the markers where the stored indents say, which can differ from the drop point through
    // rounding.
    FForm->syncControls();
}

void RtfRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(6, height() - 8, width() - 6, height() - 8);
    // A tick every 48 pixels is one every 36 points, half an inch.
    for (int x = 6 + 48; x < width() - 6; x += 48)
        p.drawLine(x, height() - 11, x, height() - 5);
    p.setPen(Qt::black);
    p.setBrush(Qt::darkGray);
    // x is the middle of a triangle 10 pixels wide and 7 high; down hangs it from the top edge,
    // otherwise it stands at the bottom pointing up.
    auto tri = [&](int x, bool down) {
        const int y = down ? 2 : height() - 9;
        const QPoint pts[3] = {{x - 5, down ? y : y + 7}, {x + 5, down ? y : y + 7}, {x, down ? y + 7 : y}};
        p.drawPolygon(pts, 3);
    };
    tri(FX[First], true);
    tri(FX[Left], false);
    tri(FX[Right], false);
}

// The upper half of the ruler reaches only the first-line marker, the lower half only the left and
// right ones, so markers at the same x can still be told apart. A press more than 6 pixels from a
// marker's middle does nothing.
void RtfRuler::mousePressEvent(QMouseEvent* e)
{
    const int x = static_cast<int>(e->position().x());
    const bool top = e->position().y() < height() / 2;
    int best = -1;
    for (int m : {First, Left, Right}) {
        if (m == First && !top)
            continue;
        if (m != First && top)
            continue;
        // The last match wins: where left and right are both in reach, the right marker is taken.
        if (std::abs(FX[m] - x) <= 6)
            best = m;
    }
    if (best < 0)
        return;
    FDragOfs = 5;  // half the marker's width
    FDragging = best;
    setMarkerX(static_cast<Marker>(best), x);
}

void RtfRuler::mouseMoveEvent(QMouseEvent* e)
{
    if (FDragging >= 0)
        setMarkerX(static_cast<Marker>(FDragging), static_cast<int>(e->position().x()));
}

void RtfRuler::mouseReleaseEvent(QMouseEvent* e)
{
    if (FDragging < 0)
        return;
    const auto m = static_cast<Marker>(FDragging);
    // The drag ends before release runs, because release moves the markers itself through
    // syncControls.
    FDragging = -1;
    release(m, static_cast<int>(e->position().x()) - FDragOfs);
}

// --- form ----------------------------------------------------------------------------

TDBRtfForm::TDBRtfForm(QWidget* parent) : ui::Form(parent), FSource(std::make_unique<data::TDataSource>())
{
    ui::installRichTextCodec();
    setObjectName("DBRtfForm");
    setSizeable(true);
    setClientSize(720, 480);
    setAcceptDrops(true);
    // DBx is a plain pointer to the source that FSource owns.
    DBx = FSource.get();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);
    auto* toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(toolBar);
    Ruler = new RtfRuler(this);
    layout->addWidget(Ruler);
    Editor = new ui::DbRichEdit(this);
    Editor->setObjectName("Editor");
    // With drops refused by the editor, Qt offers them to the form, whose dropEvent loads the file
    // into the field.
    Editor->setAcceptDrops(false);
    // Tab types a tab character instead of moving to the next control.
    Editor->setTabChangesFocus(false);
    // The same 6 pixels at which the ruler's line begins.
    Editor->document()->setDocumentMargin(6);
    Editor->document()->setDefaultFont(QFont("Arial", 10));
    layout->addWidget(Editor, 1);
    auto* status = StatusBar = new QStatusBar(this);
    panel1 = new QLabel(status);
    panel1->setFixedWidth(120);
    panel2 = new QLabel(status);
    panel2->setFixedWidth(60);
    panel2->setAlignment(Qt::AlignCenter);
    panel3 = new QLabel(status);
    panel3->setMinimumWidth(50);
    status->addWidget(panel1);
    status->addWidget(panel2);
    status->addWidget(panel3, 1);
    layout->addWidget(status);

    // Adds a menu command; the form is the context object, so the connection ends with it.
    auto add = [&](QMenu* menu, const QString& text, auto slot, const QKeySequence& keys = {}) {
        QAction* a = menu->addAction(text);
        if (!keys.isEmpty())
            a->setShortcut(keys);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar->addMenu("&Datei");
    QAction* mNew = add(
        file, "&Neu", [this] { cmdNew(); }, QKeySequence("Ctrl+N"));
    QAction* mOpen = add(
        file, "&Öffnen...", [this] { cmdOpen(); }, QKeySequence("Ctrl+O"));
    // Kept in a member because exec hides the command while a field is being edited.
    actSaveMenu = add(
        file, "&Speichern", [this] { cmdSave(); }, QKeySequence("Ctrl+S"));
    add(file, "Speichern &unter...", [this] { cmdSaveAs(); });
    QAction* mPrint = add(
        file, "&Drucken", [this] { cmdPrint(); }, QKeySequence("Ctrl+P"));
    QAction* mClose = add(
        file, "Schliessen", [this] { closeForm(); }, QKeySequence("Alt+X"));
    QMenu* edit = menuBar->addMenu("&Bearbeiten");
    QAction* mUndo = add(
        edit, "&Rückgängig", [this] { Editor->undo(); }, QKeySequence("Ctrl+Z"));
    QAction* mCut = add(
        edit, "&Ausschneiden", [this] { Editor->cut(); }, QKeySequence("Ctrl+X"));
    QAction* mCopy = add(
        edit, "&Kopieren", [this] { Editor->copy(); }, QKeySequence("Ctrl+C"));
    QAction* mPaste = add(
        edit, "&Einfügen", [this] { Editor->paste(); }, QKeySequence("Ctrl+V"));
    QAction* mFont = add(edit, "&Schriftart...", [this] {
        toolkit::FontChoice f;
        const QTextCharFormat cf = Editor->currentCharFormat();
        f.Name = ss(cf.font().family());
        // fontPointSize is 0 when the format sets no size; 10 then stands in, as in syncControls.
        f.Size = static_cast<int>(cf.fontPointSize() > 0 ? cf.fontPointSize() : 10);
        f.Bold = cf.fontWeight() >= QFont::DemiBold;
        f.Italic = cf.fontItalic();
        f.Underline = cf.fontUnderline();
        if (toolkit::messageService().chooseFont(f)) {
            // A fresh format holding only what the dialog offers, so merging it leaves other
            // properties such as the colour alone.
            QTextCharFormat n;
            n.setFontFamilies({qs(f.Name)});
            n.setFontPointSize(f.Size);
            n.setFontWeight(f.Bold ? QFont::Bold : QFont::Normal);
            n.setFontItalic(f.Italic);
            n.setFontUnderline(f.Underline);
            mergeFormat(n);
        }
        syncControls();
        Editor->setFocus();
    });

    // A button triggers its menu action, so both run the same code; with a null target the caller
    // connects the button itself. toolBar is captured by reference: once it is reassigned below,
    // new buttons land in the second row.
    auto tool = [&](QAction* target, const QString& text, const QString& hint) {
        QAction* b = toolBar->addAction(text);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        if (target)
            connect(b, &QAction::triggered, target, &QAction::trigger);
        return b;
    };
    actNew = tool(mNew, "Neu", "Neu");
    actOpen = tool(mOpen, "Öffnen", "Öffnen");
    actSave = tool(actSaveMenu, "Speichern", "Speichern");
    tool(mPrint, "Drucken", "Drucken");
    toolBar->addSeparator();
    tool(mCut, "Ausschneiden", "Ausschneiden");
    tool(mCopy, "Kopieren", "Kopieren");
    tool(mPaste, "Einfügen", "Einfügen");
    tool(mUndo, "Rückgängig", "Rückgängig");
    // The formatting controls take a second row.
    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Index 1 lies between the first toolbar and the ruler; the menu bar does not count as a
    // layout item.
    layout->insertWidget(1, toolBar);
    fontBox = new QFontComboBox(toolBar);
    fontBox->setToolTip("Schriftart");
    fontBox->setStatusTip("Schriftart");
    fontBox->setMaxVisibleItems(10);
    fontBox->setMaximumWidth(170);
    toolBar->addWidget(fontBox);
    // setCurrentFont in syncControls emits this signal too; without the FUpdating test, moving the
    // cursor would write a font into the text.
    connect(fontBox, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        if (!FUpdating)
            applyFontName(f.family());
    });
    sizeEdit = new QLineEdit("10", toolBar);
    sizeEdit->setToolTip("Schriftgrösse");
    sizeEdit->setStatusTip("Schriftgrösse");
    sizeEdit->setFixedWidth(36);
    toolBar->addWidget(sizeEdit);
    // Comes on Return or when the field loses the focus, so a half-typed size is not applied.
    connect(sizeEdit, &QLineEdit::editingFinished, this, [this] {
        if (!FUpdating)
            applySizeText(sizeEdit->text());
    });
    auto* up = new QToolButton(toolBar);
    up->setArrowType(Qt::UpArrow);
    connect(up, &QToolButton::clicked, this, [this] { stepSize(1); });
    auto* down = new QToolButton(toolBar);
    down->setArrowType(Qt::DownArrow);
    connect(down, &QToolButton::clicked, this, [this] { stepSize(-1); });
    toolBar->addWidget(up);
    toolBar->addWidget(down);
    toolBar->addSeparator();
    tool(mFont, "Schrift", "Schrift");
    auto toggle = [&](const QString& text, const QString& hint, auto slot) {
        QAction* a = tool(nullptr, text, hint);
        a->setCheckable(true);
        // toggled is emitted for setChecked as well as for a click, hence the FUpdating test.
        connect(a, &QAction::toggled, this, [this, slot](bool on) {
            if (!FUpdating)
                (this->*slot)(on);
        });
        return a;
    };
    actBold = toggle("F", "Fett", &TDBRtfForm::setBold);
    QFont bf = font();
    bf.setBold(true);
    actBold->setFont(bf);
    actItalic = toggle("K", "Kursiv", &TDBRtfForm::setItalic);
    actUnderline = toggle("U", "Unterstrichen", &TDBRtfForm::setUnderline);
    toolBar->addSeparator();
    // The group is exclusive: checking one alignment unchecks the others.
    auto* group = new QActionGroup(this);
    auto alignAct = [&](const QString& text, Qt::Alignment a) {
        QAction* b = tool(nullptr, text, text);
        b->setCheckable(true);
        group->addAction(b);
        // triggered, unlike toggled, is not emitted by setChecked, so syncControls can move the
        // check mark without aligning text.
        connect(b, &QAction::triggered, this, [this, a] {
            if (!FUpdating)
                setAlignment(a);
        });
        return b;
    };
    actLeft = alignAct("Links", Qt::AlignLeft);
    actCenter = alignAct("Zentriert", Qt::AlignHCenter);
    actRight = alignAct("Rechts", Qt::AlignRight);
    actBullets = toggle("•", "Aufzählung", &TDBRtfForm::setBullets);
    toolBar->addSeparator();
    tool(mClose, "Schliessen", "Schliessen");

    QTextCharFormat start;
    start.setFontFamilies({"Arial"});
    start.setFontPointSize(10);
    Editor->setCurrentCharFormat(start);
    // Connected last, when the controls that syncControls writes to exist.
    connect(Editor, &QTextEdit::cursorPositionChanged, this, [this] { syncControls(); });
    connect(Editor, &QTextEdit::currentCharFormatChanged, this, [this] { syncControls(); });
    connect(Editor->document(), &QTextDocument::modificationChanged, this,
            [this](bool on) { panel2->setText(on ? "geändert" : ""); });
    setCaption();
}

TDBRtfForm::~TDBRtfForm()
{
    // The editor is a child widget and is destroyed after the members, so it must let go of the
    // source before FSource frees it.
    Editor->setDataSource(nullptr);
}

void TDBRtfForm::setCaption()
{
    setWindowTitle(QString::asprintf("%s - %s", fileNameOnly(FFileName).c_str(), appTitle.c_str()));
}

// Runs the window on field feld of ds and returns when it has closed and the record has been
// posted.
void TDBRtfForm::exec(data::TDataSet* ds, const std::string& feld)
{
    Field = feld;
    // Drops a selection left over from an earlier call.
    QTextCursor c = Editor->textCursor();
    c.clearSelection();
    Editor->setTextCursor(c);
    DBx->SetDataSet(ds);
    Editor->setDataSource(DBx);
    Editor->setDataField(feld);
    // Taken after binding, so it tells whether the field itself was blank when the window opened.
    const bool emptyBefore = Editor->document()->toPlainText().trimmed().isEmpty();
    if (!feld.empty())
        actSaveMenu->setVisible(false);
    showModal();
    // Blank text, spaces included, clears the field if there was text before or something was
    // changed. Deleting "abc" clears it; opening an empty field and closing it untouched does not
    // put the record into edit state for this.
    if (Editor->document()->toPlainText().trimmed().isEmpty() && (!emptyBefore || Editor->document()->isModified())) {
        if (toolkit::dbCmd(ds, "Edit")) {
            if (data::TField* f = ds->FieldByName(feld))
                f->Clear();
        }
        // The editor would store its empty document at the post.
        Editor->setDataField("");
    }
    // Posted while the editor is normally still bound, because it hands over its text at the post;
    // unbinding first would lose the edits.
    toolkit::dbCmd(ds, "post", true);
    Editor->setDataSource(nullptr);
    Editor->setDataField("");
    for (QAction* a : {actNew, actOpen, actSave, actSaveMenu})
        a->setVisible(true);
}

bool TDBRtfForm::event(QEvent* event)
{
    // A dialog has no main window to show status tips: the hint of the
    // control under the mouse replaces the panels until the mouse leaves.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (tip.isEmpty())
            StatusBar->clearMessage();
        else
            StatusBar->showMessage(tip);
        return true;
    }
    return ui::Form::event(event);
}

void TDBRtfForm::doShow()
{
    Editor->moveCursor(QTextCursor::Start);
    Editor->setFocus();
    // Starting point for the modified flag, which exec reads after the window has closed.
    Editor->document()->setModified(false);
    syncControls();
}

// first is where the first line starts and left how much further in the other lines start. A left
// margin of 48 pixels with a text indent of -24 gives left 18 and first 36 - 18 = 18 points.
TDBRtfForm::Indents TDBRtfForm::indents() const
{
    const QTextBlockFormat bf = Editor->textCursor().blockFormat();
    Indents in;
    in.left = -bf.textIndent() / kPxPerPt;
    in.first = bf.leftMargin() / kPxPerPt - in.left;
    in.right = bf.rightMargin() / kPxPerPt;
    return in;
}

// The reverse of indents: first 18 and left 18 give a margin of 48 pixels and a text indent of
// -24. Merging sets only these three properties, so alignment and list membership stay.
void TDBRtfForm::setIndents(const Indents& in)
{
    beginChange();
    QTextBlockFormat bf;
    bf.setLeftMargin((in.first + in.left) * kPxPerPt);
    bf.setTextIndent(-in.left * kPxPerPt);
    bf.setRightMargin(in.right * kPxPerPt);
    Editor->textCursor().mergeBlockFormat(bf);
}

// Only reads the editor and writes the controls. FUpdating must stay set throughout, or the
// handlers would apply the shown values to the text.
void TDBRtfForm::syncControls()
{
    FUpdating = true;
    const Indents in = indents();
    // 18 points become 24 pixels, plus 2 for the marker's place on the ruler.
    Ruler->setMarkerX(RtfRuler::First, static_cast<int>(std::trunc(in.first * 4 / 3)) + 2);
    Ruler->setMarkerX(RtfRuler::Left, static_cast<int>(std::trunc((in.left + in.first) * 4 / 3)) + 2);
    // Counted from the right edge: with no right indent and a width of 700 the marker stands at
    // 700 - 8 - 6 = 686.
    Ruler->setMarkerX(RtfRuler::Right, Ruler->width() - static_cast<int>(std::trunc((in.right + 6) * 4 / 3)) - 6);
    const QTextCharFormat cf = Editor->currentCharFormat();
    actBold->setChecked(cf.fontWeight() >= QFont::DemiBold);
    actItalic->setChecked(cf.fontItalic());
    actUnderline->setChecked(cf.fontUnderline());
    const QTextCursor c = Editor->textCursor();
    // A list of whatever style checks the button.
    actBullets->setChecked(c.currentList() != nullptr);
    const double pt = cf.fontPointSize() > 0 ? cf.fontPointSize() : 10;
    // Cut to whole points: 10.5 shows as 10.
    sizeEdit->setText(QString::number(static_cast<int>(pt)));
    const QStringList fam = cf.fontFamilies().toStringList();
    fontBox->setCurrentFont(QFont(fam.isEmpty() ? QString("Arial") : fam.front()));
    // Whatever is neither centred nor right, justified text included, shows as left.
    const Qt::Alignment a = c.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    (a & Qt::AlignHCenter ? actCenter : a & Qt::AlignRight ? actRight : actLeft)->setChecked(true);
    // Counted from 1; the first number is the paragraph, not the wrapped line on screen.
    panel1->setText(QString::asprintf("Z: %3d   K: %3d", c.blockNumber() + 1, c.positionInBlock() + 1));
    panel2->setText(Editor->document()->isModified() ? "geändert" : "");
    FUpdating = false;
}

void TDBRtfForm::beginChange()
{
    // Putting the record into edit state shows the field again; the
    // selection the command works on is kept.
    const QTextCursor before = Editor->textCursor();
    // Kept as plain numbers, since a cursor would be moved when the document is filled again.
    const int anchor = before.anchor(), pos = before.position();
    const QTextCharFormat typing = Editor->currentCharFormat();
    toolkit::dbCmd(DBx->DataSet(), "editadd");
    QTextCursor c = Editor->textCursor();
    // characterCount includes the closing paragraph mark, so "abc" counts 4 and its last position
    // is 3. Positions beyond the end of a shorter text are pulled back to it.
    const int end = static_cast<int>(Editor->document()->characterCount()) - 1;
    c.setPosition(std::min(anchor, end));
    // Anchor first, then position, which also keeps the direction of the selection.
    c.setPosition(std::min(pos, end), QTextCursor::KeepAnchor);
    Editor->setTextCursor(c);
    // Placing the cursor takes over the format of the text around it, which would lose a format
    // chosen for the next typing. With a selection this must not run, as it would give the whole
    // selection one format.
    if (!c.hasSelection())
        Editor->setCurrentCharFormat(typing);
}

// The common way for character formats: only properties set in f change, on the selection or,
// without one, for the text typed next.
void TDBRtfForm::mergeFormat(const QTextCharFormat& f)
{
    beginChange();
    Editor->mergeCurrentCharFormat(f);
}

void TDBRtfForm::setBold(bool on)
{
    QTextCharFormat f;
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    mergeFormat(f);
}

void TDBRtfForm::setItalic(bool on)
{
    QTextCharFormat f;
    f.setFontItalic(on);
    mergeFormat(f);
}

void TDBRtfForm::setUnderline(bool on)
{
    QTextCharFormat f;
    f.setFontUnderline(on);
    mergeFormat(f);
}

void TDBRtfForm::applyFontName(const QString& family)
{
    QTextCharFormat f;
    f.setFontFamilies({family});
    mergeFormat(f);
}

// Takes whole numbers above 0; "10.5", "0" or an empty text bring a message, and syncControls puts
// the real size back into the field. There is no upper limit here, unlike in stepSize.
bool TDBRtfForm::applySizeText(const QString& text)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    if (!ok || size <= 0) {
        toolkit::msgErr(ss("'" + text + "' ist kein gültiger ganzzahliger Wert"));
        syncControls();
        return false;
    }
    QTextCharFormat f;
    f.setFontPointSize(size);
    mergeFormat(f);
    return true;
}

// An unreadable size counts as 10, so one step up gives 11. The result is held between 6 and 48:
// from a typed 72 either arrow leads to 48.
void TDBRtfForm::stepSize(int delta)
{
    bool ok = false;
    int size = sizeEdit->text().toInt(&ok);
    if (!ok)
        size = 10;
    size = std::clamp(size + delta, 6, 48);
    sizeEdit->setText(QString::number(size));
    applySizeText(sizeEdit->text());
}

void TDBRtfForm::setAlignment(Qt::Alignment a)
{
    beginChange();
    Editor->setAlignment(a);
}

void TDBRtfForm::setBullets(bool on)
{
    beginChange();
    QTextCursor c = Editor->textCursor();
    // A paragraph already in a list is left as it is instead of starting a new list.
    if (on && !c.currentList()) {
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDisc);
        // Replaces Qt's default list indent of 1, so the bullet does not push the paragraph in and
        // the ruler's indents stay in charge.
        lf.setIndent(0);
        c.createList(lf);
    } else if (!on) {
        if (QTextList* l = c.currentList())
            l->remove(c.block());
        QTextBlockFormat bf = c.blockFormat();
        // An object index of -1 means the paragraph belongs to no list.
        bf.setObjectIndex(-1);
        c.setBlockFormat(bf);
    }
}

void TDBRtfForm::cmdNew()
{
    // cmdSave compares with this very name to decide whether to ask for a file; both must change
    // together.
    FFileName = "Unbenannt";
    setCaption();
    // If the field had text when the window opened, exec clears it on closing unless new text has
    // been typed.
    Editor->clear();
    Editor->document()->setModified(false);
}

void TDBRtfForm::cmdOpen()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Open;
    d.Filter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";
    d.InitialDir = toolkit::getFileName("", "");
    // absolutePath drops what follows the last slash: "/a/b/" and "/a/b/c" both give "/a/b".
    d.InitialDir = ss(QFileInfo(qs(d.InitialDir)).absolutePath());
    if (!toolkit::messageService().execFileDialog(d))
        return;
    if (QFileInfo::exists(qs(d.FileName)))
        toolkit::fileToBlob(DBx->DataSet(), Field, d.FileName);
    FFileName = d.FileName;
    setCaption();
    if (Editor->isVisible())
        Editor->setFocus();
}

bool TDBRtfForm::writeFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Editor->storedText();
    // Closed before the test, so that an error while flushing the last bytes is noticed too; a
    // failed open also ends up here.
    out.close();
    if (!out) {
        toolkit::msgErr("Fehler beim Speichern");
        return false;
    }
    return true;
}

void TDBRtfForm::cmdSave()
{
    if (FFileName == "Unbenannt") {
        cmdSaveAs();
        return;
    }
    // Overwrites the known file without asking; after a failed write the text still counts as
    // modified.
    if (writeFile(FFileName))
        Editor->document()->setModified(false);
}

// Writes what the editor shows (edits not yet posted included).
bool TDBRtfForm::cmdSaveAs()
{
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Save;
    d.Filter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";
    d.InitialDir = ss(QFileInfo(qs(toolkit::getFileName("", ""))).absolutePath());
    if (!toolkit::messageService().execFileDialog(d))
        return false;
    // An existing file is replaced only on Yes; No and Cancel both give up.
    if (QFileInfo::exists(qs(d.FileName)) &&
        toolkit::msgDlg("Ueberschreiben " + d.FileName, toolkit::MsgKind::Confirmation,
                        toolkit::MsgButtons::YesNoCancel) != toolkit::mrYes)
        return false;
    if (!writeFile(d.FileName))
        return false;
    // Taken over only after a successful write, so a failure leaves the name for the next cmdSave
    // unchanged.
    FFileName = d.FileName;
    setCaption();
    return true;
}

void TDBRtfForm::cmdPrint()
{
    toolkit::PrintChoice p;
    if (!toolkit::messageService().execPrintDialog(p))
        return;
    QPrinter printer;
    // With no name chosen, QPrinter stays with the system's default printer.
    if (!p.PrinterName.empty())
        printer.setPrinterName(qs(p.PrinterName));
    printer.setCopyCount(p.Copies);
    printer.setDocName(qs(FFileName));
    Editor->print(&printer);
}

// Loads the first path and ignores the rest. RTF is recognised by its content, plain text by the
// extension txt and the absence of zero bytes in the first 65536 bytes.
bool TDBRtfForm::dropFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    const QString path = paths.front();
    const QString ext = QFileInfo(path).suffix().toLower();
    std::ifstream in(ss(path), std::ios::binary);
    std::string head(65536, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to the bytes really read: the zero padding left by a 100-byte file would otherwise make
    // the text test fail.
    head.resize(static_cast<size_t>(in.gcount()));
    const bool rtf = ui::rtf::looksLikeRtf(head);
    const bool text = ext == "txt" && head.find('\0') == std::string::npos;
    // A file shorter than the buffer sets eof along with the fail bit and is fine; failure without
    // eof means it could not be opened or read, and ends without a message.
    if (!in.good() && !in.eof())
        return false;
    if (!rtf && !text) {
        toolkit::msgErr("Nur RTF- und Textdateien können geladen werden.");
        return false;
    }
    toolkit::fileToBlob(DBx->DataSet(), Field, ss(path));
    FFileName = ss(path);
    setCaption();
    return true;
}

// Takes whatever carries URLs; dropEvent sorts out the local files.
void TDBRtfForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TDBRtfForm::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile())
            paths << u.toLocalFile();
    // With no local file among the URLs the list is empty and dropFiles does nothing.
    dropFiles(paths);
    event->acceptProposedAction();
}

}  // namespace app
