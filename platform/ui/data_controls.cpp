/*
 * Ties Qt widgets to dataset fields through a FieldBinding, which holds one callback that shows
 * the field and one that stores the widget's value. Notices from the data link lead to refresh and
 * so to the show callback. A change by the user leads to changed, which puts the dataset into edit
 * state and marks the link modified; leaving an editing control calls exitControl, which has the
 * value stored. FShowing tells the two directions apart: while it is set, changes of the widget
 * come from the binding and do not count as edits.
 */
#include "platform/ui/data_controls.h"

#include "platform/db/dataset.h"
#include "platform/rtl/scope_guard.h"
#include "platform/ui/qt_text.h"
#include "toolkit/messages.h"

#include <algorithm>

#include <QButtonGroup>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

namespace ui {

namespace {

// Memo texts are stored with CR LF; the editors work with LF.
QString fromStored(const std::string& text)
{
    QString s = qs(text);
    // The pairs must go first: replacing single CRs before them would turn one CR LF into two line
    // ends.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

std::string toStored(const QString& text)
{
    QString s = text;
    // Expects LF alone, as the editors' toPlainText gives it; a CR LF already in the text would
    // come out as CR CR LF.
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return ss(s);
}

// True when the field has a record to show. An empty dataset counts too while it is in an edit
// state, as when its first record is being entered. A null field gives false, so callers may use f
// freely after a true result.
bool hasRecord(data::TField* f)
{
    data::TDataSet* ds = f ? f->DataSet() : nullptr;
    return ds && ds->Active() && (!ds->IsEmpty() || data::IsEditState(ds->State()));
}

// A key that changes the text of an edit control.
bool changesText(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))
        return true;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    // These keys carry a text too (Return gives a CR), so they are sorted out before the test
    // below. DbMemo, where Return does change the text, adds it to its own condition.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    // A printable character typed with Ctrl or Alt is a shortcut, not input; the clipboard and
    // undo shortcuts were caught above.
    const QString t = event->text();
    return !t.isEmpty() && t[0].isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

// One reader for the whole process, shared by the DbRichEdit controls and empty until setCodec
// fills it. The function-local static is built on first use, whatever the order in which other
// statics are initialised.
DbRichEdit::Reader& richReader()
{
    static DbRichEdit::Reader reader;
    return reader;
}

DbRichEdit::Writer& richWriter()
{
    static DbRichEdit::Writer writer;
    return writer;
}

}  // namespace

// --- FieldBinding ---------------------------------------------------------------------

FieldBinding::FieldBinding(std::function<void()> show, std::function<void()> store)
    : FShow(std::move(show)), FStore(std::move(store))
{
    // The callbacks capture this, so the binding must stay at its address while the link can call
    // them. None of them runs the show callback here: a control that wants a first display calls
    // it itself, as DbEdit does.
    FLink.OnDataChange = [this] { refresh(); };
    FLink.OnUpdateData = [this] { FStore(); };
    // The value is shown again before onStateChange, and a refresh that returns early because of
    // FShowing does not hold back the notice. So the read-only state of the widget follows even
    // while changed is starting the edit.
    FLink.OnEditingChange = [this] {
        refresh();
        if (onStateChange)
            onStateChange();
    };
    FLink.OnActiveChange = [this] {
        if (onStateChange)
            onStateChange();
    };
}

// Shows the field's value and forgets that the control was edited. A call made while another is
// showing returns at once, which stops the show callback from re-entering itself through the
// signals it causes. The scope guard clears FShowing also when the callback throws; left set, it
// would make the control ignore later edits.
void FieldBinding::refresh()
{
    if (FShowing)
        return;
    FShowing = true;
    FEdited = false;
    auto shown = rtl::ScopeExit([this] { FShowing = false; });
    FShow();
}

// Called when the user or code has given the control a new value. Returns true when the value may
// stand, and false when the dataset would not go into edit state; the control then shows the
// field's value again.
bool FieldBinding::changed()
{
    if (FShowing)
        return true;
    if (!FLink.Editing()) {
        // Editing the dataset tells the controls to show the record again;
        // this control keeps the value it was just given.
        bool ok = false;
        // Edit sets off OnEditingChange, whose refresh would overwrite the new value with the old
        // one. With FShowing set that refresh does nothing.
        FShowing = true;
        try {
            ok = FLink.Edit();
        } catch (const rtl::Exception& e) {
            // Must be cleared before refresh, which would otherwise return at once and leave the
            // refused value on screen. The field's value is back before the message opens.
            FShowing = false;
            refresh();
            toolkit::msgErr(e.Message());
            return false;
        }
        FShowing = false;
        if (!ok) {
            refresh();
            return false;
        }
    }
    // Marked after Edit has succeeded, so a refused change leaves no modified link for
    // updateRecord to store.
    FLink.Modify();
    FEdited = true;
    return true;
}

// Stores a pending change; the value travels through OnUpdateData to the store callback. Without a
// change nothing is written, so merely passing through a control leaves the field alone.
void FieldBinding::updateRecord()
{
    if (FLink.Modified() && FLink.Editing())
        FLink.UpdateRecord();
}

// Turns an exception from storing into a message and false, so that it does not escape into Qt's
// event handling. DbEdit and DbMemo take the focus back on false; DbCheckBox and DbRichEdit let it
// go.
bool FieldBinding::exitControl()
{
    try {
        updateRecord();
    } catch (const rtl::Exception& e) {
        toolkit::msgErr(e.Message());
        return false;
    }
    return true;
}

// --- DbEdit ------------------------------------------------------------------------------

DbEdit::DbEdit(QWidget* parent)
    : QLineEdit(parent), FBinding([this] { show_(); },
                                  [this] {
                                      if (data::TField* f = FBinding.field())
                                          f->SetText(textValue());
                                  })
{
    // textChanged also comes from setText in show_, hence the test of showing. For the same reason
    // setTextValue called from outside counts as an edit and puts the dataset into edit state.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!FBinding.showing())
            FBinding.changed();
    });
    FBinding.onStateChange = [this] { QLineEdit::setReadOnly(!FBinding.canModify()); };
    show_();
}

void DbEdit::show_()
{
    data::TField* f = FBinding.field();
    QString text;
    if (hasRecord(f))
        text = qs(hasFocus() && FBinding.editing() ? f->Text() : f->DisplayText());
    if (f && f->Size() > 0 && f->DataType() == data::ftString)
        setMaxLength(f->Size());
    QLineEdit::setText(text);
    QLineEdit::setModified(false);
    QLineEdit::setReadOnly(!FBinding.canModify());
}

void DbEdit::setReadOnly(bool value)
{
    FBinding.setReadOnly(value);
    // The widget follows canModify rather than value, so switching read-only off does not by
    // itself open a control whose binding does not allow changes.
    QLineEdit::setReadOnly(!FBinding.canModify());
}

std::string DbEdit::textValue() const
{
    return ss(text());
}

void DbEdit::setTextValue(const std::string& value)
{
    setText(qs(value));
}

void DbEdit::setModified(bool value)
{
    QLineEdit::setModified(value);
    if (value)
        FBinding.markModified();
}

void DbEdit::keyPressEvent(QKeyEvent* event)
{
    // The first Escape takes the change back and is used up here. Without a change the key goes on
    // to QLineEdit.
    if (event->key() == Qt::Key_Escape && FBinding.modified()) {
        FBinding.reset();
        selectAll();
        event->accept();
        return;
    }
    // The dataset goes into edit state before the key changes the text, so
    // that the record shown again does not replace what is typed.
    if (changesText(event) && !FBinding.editing() && !FBinding.changed()) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DbEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // A modified value is left alone, since refresh would replace what was typed with the field's
    // text.
    if (FBinding.editing() && !FBinding.modified())
        FBinding.refresh();  // the edit text instead of the display text
}

void DbEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A value that could not be stored keeps the user in the control. Otherwise an unmodified
    // control is shown again; it no longer has the focus, so show_ picks the display text.
    if (!FBinding.exitControl())
        setFocus();
    else if (!FBinding.modified())
        FBinding.refresh();
}

// --- DbMemo ------------------------------------------------------------------------------

DbMemo::DbMemo(QWidget* parent)
    : QPlainTextEdit(parent), FBinding(
                                  [this] {
                                      data::TField* f = FBinding.field();
                                      // setPlainText fires textChanged, which the handler below
                                      // ignores because the binding is showing. The document's
                                      // modified mark is cleared afterwards, as it tells of
                                      // changes since this display.
                                      setPlainText(hasRecord(f) ? fromStored(f->AsString()) : QString());
                                      document()->setModified(false);
                                      QPlainTextEdit::setReadOnly(!FBinding.canModify());
                                  },
                                  [this] {
                                      if (data::TField* f = FBinding.field())
                                          f->SetAsString(textValue());
                                  })
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!FBinding.showing())
            FBinding.changed();
    });
    FBinding.onStateChange = [this] { QPlainTextEdit::setReadOnly(!FBinding.canModify()); };
}

void DbMemo::setReadOnly(bool value)
{
    FBinding.setReadOnly(value);
    QPlainTextEdit::setReadOnly(!FBinding.canModify());
}

std::string DbMemo::textValue() const
{
    return toStored(toPlainText());
}

void DbMemo::setTextValue(const std::string& text)
{
    setPlainText(fromStored(text));
}

void DbMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && FBinding.modified()) {
        FBinding.reset();
        event->accept();
        return;
    }
    // Return and Enter start a new line here, so they must begin the edit as well. A read-only
    // memo skips the attempt, so keys in it do not put the dataset into edit state. When the edit
    // is refused, the key is dropped.
    if ((changesText(event) || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly() &&
        !FBinding.editing() && !FBinding.changed()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void DbMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    if (!FBinding.exitControl())
        setFocus();
}

// --- DbText ------------------------------------------------------------------------------

DbText::DbText(QWidget* parent)
    : QLabel(parent), FBinding(
                          [this] {
                              data::TField* f = FBinding.field();
                              setText(hasRecord(f) ? qs(f->DisplayText()) : QString());
                          },
                          [] {})
{
    // Keeps QLabel from taking field text that looks like markup for rich text.
    setTextFormat(Qt::PlainText);
}

// --- DbCheckBox --------------------------------------------------------------------------

namespace {

// Looks for text in a list separated by semicolons, ignoring case. With "Y;Yes" the text "yes" is
// compared with "Y" (0 to 1), then start moves to 2 and "Yes" matches. An empty list counts as one
// empty entry, so it matches an empty text.
bool matchesValue(const std::string& text, const std::string& values)
{
    size_t start = 0;
    for (;;) {
        size_t end = values.find(';', start);
        std::string one = values.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (QString::compare(qs(one), qs(text), Qt::CaseInsensitive) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

std::string firstValue(const std::string& values)
{
    // Without a semicolon find gives npos, and substr takes the whole string.
    return values.substr(0, values.find(';'));
}

}  // namespace

DbCheckBox::DbCheckBox(QWidget* parent)
    : QCheckBox(parent), FBinding(
                             [this] {
                                 data::TField* f = FBinding.field();
                                 Qt::CheckState state = Qt::Unchecked;
                                 if (hasRecord(f)) {
                                     // A null field, or a text found in neither list, shows as the
                                     // grey state instead of passing for unchecked. The checked
                                     // list is tried first, so a text that stands in both shows as
                                     // checked.
                                     if (f->IsNull())
                                         state = Qt::PartiallyChecked;
                                     else if (f->DataType() == data::ftBoolean)
                                         state = f->AsBoolean() ? Qt::Checked : Qt::Unchecked;
                                     else if (matchesValue(f->AsString(), valueChecked))
                                         state = Qt::Checked;
                                     else if (!matchesValue(f->AsString(), valueUnchecked))
                                         state = Qt::PartiallyChecked;
                                 }
                                 // The third state is allowed just while it is being shown;
                                 // otherwise the user could click his way to it, and the store
                                 // callback would write it as unchecked.
                                 setTristate(state == Qt::PartiallyChecked);
                                 setCheckState(state);
                             },
                             [this] {
                                 data::TField* f = FBinding.field();
                                 if (!f)
                                     return;
                                 const bool on = checkState() == Qt::Checked;
                                 if (f->DataType() == data::ftBoolean)
                                     f->SetAsBoolean(on);
                                 else
                                     f->SetAsString(firstValue(on ? valueChecked : valueUnchecked));
                             })
{
    connect(this, &QCheckBox::stateChanged, this, [this] {
        if (FBinding.showing())
            return;
        // A click on the grey state leads to checked; from then on clicks go between two states.
        setTristate(false);
        FBinding.changed();
    });
}

void DbCheckBox::focusOutEvent(QFocusEvent* event)
{
    QCheckBox::focusOutEvent(event);
    FBinding.exitControl();
}

// --- DbRadioGroup ------------------------------------------------------------------------

DbRadioGroup::DbRadioGroup(QWidget* parent)
    : QGroupBox(parent), FBinding([this] { show_(); },
                                  [this] {
                                      if (data::TField* f = FBinding.field())
                                          f->SetAsString(value());
                                  }),
      FGroup(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    // idClicked comes from the user's clicks and not from setChecked, so show_ needs no guard
    // against it, while setItemIndex has to call changed itself.
    connect(FGroup, &QButtonGroup::idClicked, this, [this] { FBinding.changed(); });
}

void DbRadioGroup::setItems(const std::vector<std::string>& captions, const std::vector<std::string>& values)
{
    // buttons() returns a list of its own, so buttons can be taken out of the group during the
    // loop.
    for (QAbstractButton* b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    FValues.clear();
    for (size_t i = 0; i < captions.size(); ++i) {
        auto* b = new QRadioButton(qs(captions[i]), this);
        layout()->addWidget(b);
        FGroup->addButton(b, static_cast<int>(i));
        // A caption without a value stands for itself: captions A, B with the single value 1 store
        // "1" and "B". The button's id is its index in FValues, which show_ and value rely on.
        FValues.push_back(i < values.size() ? values[i] : captions[i]);
    }
    show_();
}

void DbRadioGroup::show_()
{
    data::TField* f = FBinding.field();
    int index = -1;
    if (hasRecord(f)) {
        const std::string v = f->AsString();
        for (size_t i = 0; i < FValues.size(); ++i)
            if (FValues[i] == v)
                index = static_cast<int>(i);
    }
    // An exclusive group does not let its checked button be unchecked. Lifting the rule for a
    // moment makes it possible to show no choice at all, as for a value that is not in FValues.
    FGroup->setExclusive(false);
    for (QAbstractButton* b : FGroup->buttons())
        b->setChecked(FGroup->id(b) == index);
    FGroup->setExclusive(true);
}

int DbRadioGroup::itemIndex() const
{
    return FGroup->checkedId();
}

void DbRadioGroup::setItemIndex(int index)
{
    if (QAbstractButton* b = FGroup->button(index)) {
        b->setChecked(true);
        FBinding.changed();
    }
}

std::string DbRadioGroup::value() const
{
    const int i = itemIndex();
    // With no button checked the id is -1, and an empty string is given.
    return i >= 0 && i < static_cast<int>(FValues.size()) ? FValues[static_cast<size_t>(i)] : std::string();
}

// --- DbLookupComboBox --------------------------------------------------------------------

void DbLookupComboBox::ListLink::notify()
{
    if (onChange)
        onChange();
}

DbLookupComboBox::DbLookupComboBox(QWidget* parent)
    : QComboBox(parent), FBinding([this] { show_(); },
                                  [this] {
                                      if (data::TField* f = FBinding.field())
                                          f->SetAsString(keyValue());
                                  })
{
    setEditable(false);
    // activated is sent for a choice by the user, not for setCurrentIndex, so showing a record
    // does not start an edit.
    connect(this, &QComboBox::activated, this, [this] { FBinding.changed(); });
    // The list follows every change of its dataset (a rate added, a
    // record edited, the dataset closed or opened).
    FListLink.onChange = [this] { reloadList(); };
}

void DbLookupComboBox::setListSource(data::TDataSource* source, const std::string& keyField,
                                     const std::string& listField)
{
    FKeyField = keyField;
    FListField = listField;
    // The field names are set first, because connecting the source may already call reloadList
    // through the link.
    FListLink.SetDataSource(source);
    reloadList();
}

void DbLookupComboBox::reloadList()
{
    // FKeys runs parallel to the rows of the box: row i has the key FKeys[i]. Both are emptied and
    // filled together, since keyValue and show_ turn one into the other by index.
    FKeys.clear();
    const bool showing = FBinding.showing();
    QSignalBlocker block(this);
    clear();
    // The list fields ("a;b;c"): the box shows the first, the drop-down all.
    std::vector<std::string> names;
    const std::string list = FListField.empty() ? FKeyField : FListField;
    for (size_t from = 0; from <= list.size();) {
        // A missing semicolon counts as the end of the text. For "a;b" the pieces are 0 to 1 and 2
        // to 3, then from becomes 4 and the loop ends; empty pieces, as in "a;;b", are skipped.
        const size_t to = std::min(list.find(';', from), list.size());
        if (to > from)
            names.push_back(list.substr(from, to - from));
        from = to + 1;
    }
    auto* items = qobject_cast<QStandardItemModel*>(model());
    if (items)
        items->setColumnCount(std::max<int>(1, static_cast<int>(names.size())));
    // The tree view is made once and found again on later reloads. Model column 0 makes the closed
    // box show the first list field.
    if (names.size() > 1 && !qobject_cast<QTreeView*>(view())) {
        auto* table = new QTreeView(this);
        table->setHeaderHidden(true);
        table->setRootIsDecorated(false);
        table->setItemsExpandable(false);
        table->setUniformRowHeights(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setAllColumnsShowFocus(true);
        table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->header()->setStretchLastSection(false);
        setView(table);
        setModelColumn(0);
    }
    data::TDataSet* ds = FListLink.DataSet();
    // Records are read in browse state alone; in another state the list stays empty until a change
    // of the dataset brings a new reload.
    if (ds && ds->Active() && ds->State() == data::dsBrowse && !names.empty()) {
        data::TField* key = ds->FindField(FKeyField);
        std::vector<data::TField*> shown;
        for (const std::string& n : names)
            shown.push_back(ds->FindField(n));
        // One unknown field name leaves the whole list empty, which also keeps null pointers out
        // of the loop below.
        const bool all = std::all_of(shown.begin(), shown.end(), [](data::TField* f) { return f != nullptr; });
        if (key && all) {
            ds->ReadRecordWindow(1, ds->RecordCount(), [&](int) {
                FKeys.push_back(key->AsString());
                if (!items || shown.size() == 1) {
                    addItem(qs(shown[0]->DisplayText()));
                    return;
                }
                QList<QStandardItem*> row;
                for (data::TField* f : shown)
                    row.append(new QStandardItem(qs(f->DisplayText())));
                items->appendRow(row);
            });
        }
    }
    if (!showing)
        show_();
}

void DbLookupComboBox::showPopup()
{
    // A drop-down of several columns is as wide as its columns.
    if (auto* table = qobject_cast<QTreeView*>(view())) {
        // Columns of 80 and 120 pixels give 200; the frame and the scroll bar come on top, so that
        // they do not cover the last column.
        int width = 0;
        for (int c = 0; c < model()->columnCount(); ++c) {
            table->resizeColumnToContents(c);
            width += table->columnWidth(c);
        }
        table->setMinimumWidth(width + table->frameWidth() * 2 + table->verticalScrollBar()->sizeHint().width());
    }
    QComboBox::showPopup();
}

void DbLookupComboBox::show_()
{
    data::TField* f = FBinding.field();
    int index = -1;
    if (hasRecord(f)) {
        const std::string v = f->AsString();
        for (size_t i = 0; i < FKeys.size(); ++i)
            if (FKeys[i] == v) {
                // The first of several equal keys wins. A key that is not in the list leaves -1,
                // and the box shows no choice.
                index = static_cast<int>(i);
                break;
            }
    }
    // Keeps listeners to the box's index signals from taking the display of a record for a choice.
    QSignalBlocker block(this);
    setCurrentIndex(index);
}

std::string DbLookupComboBox::keyValue() const
{
    const int i = currentIndex();
    return i >= 0 && i < static_cast<int>(FKeys.size()) ? FKeys[static_cast<size_t>(i)] : std::string();
}

// --- DbRichEdit --------------------------------------------------------------------------

void DbRichEdit::setCodec(Reader reader, Writer writer)
{
    // Reader and writer belong together: each is tested on its own, so with a reader alone the
    // text would be shown through it but stored as plain text. A control already on screen changes
    // its display at its next refresh.
    richReader() = std::move(reader);
    richWriter() = std::move(writer);
}

DbRichEdit::DbRichEdit(QWidget* parent)
    : QTextEdit(parent), FBinding(
                             [this] {
                                 data::TField* f = FBinding.field();
                                 const std::string stored = hasRecord(f) ? f->AsString() : std::string();
                                 if (richReader())
                                     richReader()(stored, *document());
                                 else
                                     setPlainText(fromStored(stored));
                                 document()->setModified(false);
                                 QTextEdit::setReadOnly(!FBinding.canModify());
                             },
                             [this] {
                                 if (data::TField* f = FBinding.field())
                                     f->SetAsString(storedText());
                             })
{
    setAcceptRichText(true);
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!FBinding.showing())
            FBinding.changed();
    });
    FBinding.onStateChange = [this] { QTextEdit::setReadOnly(!FBinding.canModify()); };
}

void DbRichEdit::setReadOnly(bool value)
{
    FBinding.setReadOnly(value);
    QTextEdit::setReadOnly(!FBinding.canModify());
}

std::string DbRichEdit::storedText() const
{
    if (richWriter())
        return richWriter()(*document());
    return toStored(toPlainText());
}

void DbRichEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    FBinding.exitControl();
}

// --- DbImage -----------------------------------------------------------------------------

DbImage::DbImage(QWidget* parent) : QLabel(parent), FBinding([this] { show_(); }, [] {})
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void DbImage::setStretch(bool stretch)
{
    FStretch = stretch;
    paintPicture();
}

void DbImage::show_()
{
    // Cleared first, so that a null field, a field that is no blob or bytes that cannot be decoded
    // leave the label empty instead of showing the previous record's picture.
    FImage = QImage();
    data::TField* f = FBinding.field();
    if (hasRecord(f) && f->IsBlob() && !f->IsNull()) {
        const std::string bytes = f->AsString();
        FImage.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    }
    paintPicture();
}

void DbImage::paintPicture()
{
    if (FImage.isNull()) {
        clear();
        return;
    }
    // Scaling starts from the full FImage at each call, so repeated resizing does not add up
    // losses. A 400 x 200 picture in a 100 x 100 label becomes 100 x 50.
    QPixmap pixmap = QPixmap::fromImage(FImage);
    if (FStretch && width() > 0 && height() > 0)
        pixmap = pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    setPixmap(pixmap);
}

void DbImage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Without stretching the pixmap does not depend on the label's size, and the work is saved.
    if (FStretch)
        paintPicture();
}

}  // namespace ui
