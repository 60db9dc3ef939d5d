// The string-list editor: the frame TfTextList (a list of entries, or of
// entry and value pairs, edited through an entry field) and the dialog
// TTextList ("Text") around it.
#pragma once

#include "platform/ui/form.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QToolBar;

namespace rtl {
class TStrings;
}

namespace app {

class DropList;

class TfTextList : public QWidget {
    Q_OBJECT
public:
    explicit TfTextList(QWidget* parent = nullptr);

    // Between entry and value; "=" when empty.
    std::string delem;

    // The lines joined with CR LF, without trailing line breaks and blanks.
    std::string Text() const;
    void setText(const std::string& text);
    std::vector<std::string> lines() const;
    void setLines(const std::vector<std::string>& lines);

    // Shows or hides "New", "Öffnen" and "Speichern".
    bool ShowDialog() const;
    void setShowDialog(bool show);
    // Shows the value field beside the entry field.
    void setValueVisible(bool visible);

    // What the entry (and value) fields give: the entry, or entry + delem +
    // value when the value field is shown and filled.
    std::string entryText() const;

    // The tool bar's commands.
    void cmdNew();
    void cmdOpen();
    void cmdSave();
    void cmdInsert();
    void cmdChange();
    void cmdRemove();
    void cmdSort();
    void cmdUp();
    void cmdDown();
    // A click on an item: the fields take it.
    void itemClicked(int row);

    // "Schliessen" (hidden unless the host shows it).
    std::function<void()> onClose;

    QToolBar* ToolBar;
    QAction *btNew, *btOpen, *btSave, *btInsert, *btChange, *btRemove, *btSort, *btUp, *btDown, *btClose;
    QLineEdit* edEintrag;
    QLineEdit* edWert;
    DropList* lbText;

private:
    QString separator() const;
};

class TTextList : public ui::Form {
    Q_OBJECT
public:
    explicit TTextList(QWidget* parent = nullptr);

    std::string Text() const { return fTextList->Text(); }
    void setText(const std::string& text) { fTextList->setText(text); }

    // Edits st's lines; true (and st takes them) only when they changed.
    bool exec(rtl::TStrings& st);
    // Edits the text file datei (resolved against the data folder; loaded
    // when it exists, saved afterwards); the lines edited.
    std::vector<std::string> exec(const std::string& datei);
    // As above, starting with st's lines instead of the file's.
    std::vector<std::string> exec(const rtl::TStrings& st, const std::string& datei);

    TfTextList* fTextList;

protected:
    void doShow() override;

private:
    std::vector<std::string> editFile(const std::string& datei, const rtl::TStrings* start);
};

}  // namespace app
