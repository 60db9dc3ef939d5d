// Data-aware controls: widgets that show one field of a data source's
// current record and write the user's change back into it.
//
// Each control holds a field data link (platform/db/data_links.h) and
// follows the platform's rules:
// - the control shows the field of the current record and follows every
//   move, edit, cancel and post of the dataset;
// - a change of the control's value (typed, pasted, or set by the program)
//   first puts the dataset into edit state (insert state on an empty
//   dataset); when the dataset or the field cannot be changed the control
//   goes back to the field's value;
// - the pending change is written into the record when the dataset posts
//   (or when the control loses the focus), so a post never misses it;
// - Escape gives up the control's pending change.
//
//   DbEdit name;
//   name.setDataSource(&adressen);
//   name.setDataField("Name");
//
// A value the field refuses (a text in a number field) raises on the post
// (the post fails and the record stays in edit state); on leaving the
// control it is reported through the message service and the focus stays.
#pragma once

#include "platform/db/data_links.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QTextDocument;

namespace ui {

// The link a control keeps to its field, with the control's side of the
// rules above.  Controls call changed() after every change of their value.
class FieldBinding {
public:
    // show: put the field's value into the control (also when there is no
    // field or no record: show the empty value).  store: write the
    // control's value into the field.  revert: nothing to do by default.
    FieldBinding(std::function<void()> show, std::function<void()> store);
    FieldBinding(const FieldBinding&) = delete;
    FieldBinding& operator=(const FieldBinding&) = delete;

    data::TDataSource* dataSource() const { return FLink.DataSource(); }
    void setDataSource(data::TDataSource* source) { FLink.SetDataSource(source); }
    const std::string& dataField() const { return FLink.FieldName(); }
    void setDataField(const std::string& name) { FLink.SetFieldName(name); }
    data::TField* field() const { return FLink.Field(); }
    data::TDataSet* dataSet() const { return FLink.DataSet(); }
    bool readOnly() const { return FLink.ReadOnly(); }
    void setReadOnly(bool value) { FLink.SetReadOnly(value); }
    bool canModify() const { return FLink.CanModify(); }
    bool editing() const { return FLink.Editing(); }
    bool modified() const { return FLink.Modified(); }
    // True when the control's value was changed since it last showed the
    // field (also when the change was written into the field already, as
    // leaving the control does).
    bool edited() const { return FEdited; }
    // True while the control is being filled from the field.
    bool showing() const { return FShowing; }

    // The control's value changed.  Returns false (and shows the field
    // again) when the dataset cannot be edited.
    bool changed();
    // Marks the control's value as the pending change (edits the dataset
    // first, as changed()).
    void markModified() { changed(); }
    // Writes a pending change now (raises when the field refuses it).
    void updateRecord();
    // Forgets the pending change and shows the field again.
    void reset() { FLink.Reset(); }
    // Shows the field's value again.
    void refresh();
    // Leaving the control: writes the pending change; a refused value is
    // reported through the message service and false is returned.
    bool exitControl();

    std::function<void()> onStateChange;  // active, editing or read-only changed

private:
    data::TFieldDataLink FLink;
    std::function<void()> FShow;
    std::function<void()> FStore;
    bool FShowing = false;
    bool FEdited = false;
};

// One-line edit.  Shows the field's display text, and its edit text while
// it has the focus and the dataset is editing.
class DbEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DbEdit(QWidget* parent = nullptr);
    FieldBinding& binding() { return FBinding; }
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    const std::string& dataField() const { return FBinding.dataField(); }
    data::TField* field() const { return FBinding.field(); }
    void setReadOnly(bool value);
    bool readOnly() const { return FBinding.readOnly(); }
    // The text as a UTF-8 string; setting it is a change like typing.
    std::string textValue() const;
    void setTextValue(const std::string& text);
    bool modified() const { return FBinding.modified() || isModified(); }
    // Marks the text as the pending change (edits the dataset first).
    void setModified(bool value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void show_();
    FieldBinding FBinding;
};

// Multi-line plain text of a string or memo field.  Lines are stored with
// CR LF between them.
class DbMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);
    FieldBinding& binding() { return FBinding; }
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    const std::string& dataField() const { return FBinding.dataField(); }
    data::TField* field() const { return FBinding.field(); }
    void setReadOnly(bool value);
    bool readOnly() const { return FBinding.readOnly(); }
    // The text with CR LF line breaks; setting it is a change like typing
    // and is stored at the next post.
    std::string textValue() const;
    void setTextValue(const std::string& text);
    // Changed since the field was last shown.
    bool modified() const { return FBinding.edited(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    FieldBinding FBinding;
};

// Read-only text of a field.
class DbText : public QLabel {
    Q_OBJECT
public:
    explicit DbText(QWidget* parent = nullptr);
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    data::TField* field() const { return FBinding.field(); }

private:
    FieldBinding FBinding;
};

// A check box on a Boolean field, or on a text field holding valueChecked
// or valueUnchecked (several values separated by ";", the first is
// written).  A null field shows the partly checked state.
class DbCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit DbCheckBox(QWidget* parent = nullptr);
    FieldBinding& binding() { return FBinding; }
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    data::TField* field() const { return FBinding.field(); }
    void setReadOnly(bool value) { FBinding.setReadOnly(value); }
    std::string valueChecked = "True";
    std::string valueUnchecked = "False";

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    FieldBinding FBinding;
};

// Radio buttons, one per item; the field holds the item's value (the
// item's caption when no values are given).  A value that matches no item
// checks none.
class DbRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit DbRadioGroup(QWidget* parent = nullptr);
    FieldBinding& binding() { return FBinding; }
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    data::TField* field() const { return FBinding.field(); }
    void setReadOnly(bool value) { FBinding.setReadOnly(value); }
    void setItems(const std::vector<std::string>& captions, const std::vector<std::string>& values = {});
    // -1 when none is checked.
    int itemIndex() const;
    // Checks an item (a change like a click).
    void setItemIndex(int index);
    std::string value() const;

private:
    void show_();
    FieldBinding FBinding;
    QButtonGroup* FGroup;
    std::vector<std::string> FValues;
};

// A drop-down list of the records of a list source: shows listField,
// writes keyField's value into the data field.  listField may name several
// fields ("MwStC;Satz;MwStText"): the drop-down shows them as columns, the
// box the first.
class DbLookupComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DbLookupComboBox(QWidget* parent = nullptr);
    FieldBinding& binding() { return FBinding; }
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    data::TField* field() const { return FBinding.field(); }
    void setReadOnly(bool value) { FBinding.setReadOnly(value); }
    // The list: its dataset's records are read without moving it.
    void setListSource(data::TDataSource* source, const std::string& keyField, const std::string& listField);
    // Reads the list again (after the list dataset changed).
    void reloadList();
    std::string keyValue() const;
    void showPopup() override;

private:
    class ListLink : public data::TDataLink {
    public:
        std::function<void()> onChange;

    protected:
        void ActiveChanged() override { notify(); }
        void DataSetChanged() override { notify(); }
        void LayoutChanged() override { notify(); }
        void DataSetScrolled(int) override {}

    private:
        void notify();
    };
    void show_();
    FieldBinding FBinding;
    ListLink FListLink;
    std::string FKeyField, FListField;
    std::vector<std::string> FKeys;
};

// Formatted text of a memo or BLOB field.  What the field holds is turned
// into the editor's document and back by a codec; the default codec keeps
// plain text.  The program installs its rich-text codec at start-up.
class DbRichEdit : public QTextEdit {
    Q_OBJECT
public:
    using Reader = std::function<void(const std::string& stored, QTextDocument& document)>;
    using Writer = std::function<std::string(const QTextDocument& document)>;
    // The codec of every rich-text control (empty functions: plain text).
    static void setCodec(Reader reader, Writer writer);

    explicit DbRichEdit(QWidget* parent = nullptr);
    FieldBinding& binding() { return FBinding; }
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    data::TField* field() const { return FBinding.field(); }
    void setReadOnly(bool value);
    bool modified() const { return FBinding.modified(); }
    // The document in the stored form (what the next post writes).
    std::string storedText() const;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    FieldBinding FBinding;
};

// A picture of a BLOB field (any format Qt reads), shown in its own size,
// or scaled into the control keeping its proportions with stretch.
class DbImage : public QLabel {
    Q_OBJECT
public:
    explicit DbImage(QWidget* parent = nullptr);
    void setDataSource(data::TDataSource* source) { FBinding.setDataSource(source); }
    void setDataField(const std::string& name) { FBinding.setDataField(name); }
    data::TField* field() const { return FBinding.field(); }
    void setStretch(bool stretch);
    // False when the field holds nothing Qt can show.
    bool hasPicture() const { return !FImage.isNull(); }
    QSize pictureSize() const { return FImage.size(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_();
    void paintPicture();
    FieldBinding FBinding;
    QImage FImage;
    bool FStretch = false;
};

}  // namespace ui
