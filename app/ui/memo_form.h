// The plain-text editor ("Edit"): one modal window that edits the text of
// a memo field, of a string list, of a string or of a text file, with file
// load and save, plain-text printing, find and replace, line wrap, font
// choice, DOS/Windows code-page conversion and a menu that wraps the
// selection in HTML tags.
#pragma once

#include "platform/ui/find_dialogs.h"
#include "platform/ui/form.h"

#include <QString>

#include <string>

class QAction;
class QLabel;
class QPlainTextEdit;
class QMenu;

namespace rtl {
class TStrings;
}
namespace ui {
class DbMemo;
}

namespace app {

// The file being edited ("" none).  Set by the file variant, Open, Save as
// and a dropped file; cleared by New and by every variant that does not
// edit a file, so that "Speichern" never writes a file of an earlier edit.
extern std::string EditFileName;
// True while one of the exec variants has the window open.
extern bool ModalEdit;

using FindOptions = ui::FindOptions;

// The search of the editor (and of any text): from the selection
// (selStart, selLength) down or up; the position of the hit in buffer, or
// -1.  Word characters are A-Z, a-z, 0-9 and every character above code
// 255; so umlauts count as delimiters, and a whole-word search first moves
// past the word it starts in.  Both are kept because stored search habits
// rely on them.
int searchBuffer(const QString& buffer, int selStart, int selLength, const QString& text, const FindOptions& options);

// Searches the edit's text from its selection and selects the hit.
bool FindInEdit(QPlainTextEdit* edit, const QString& text, const FindOptions& options);

class TdbMemoForm : public ui::Form {
    Q_OBJECT
public:
    explicit TdbMemoForm(QWidget* parent = nullptr);
    ~TdbMemoForm() override;

    // Each returns true when the text was changed.
    bool exec(ui::DbMemo* memo, const std::string& titel, bool readOnly);
    bool exec(rtl::TStrings& lines, const std::string& titel, bool resul);
    bool execStr(std::string& text, const std::string& titel, bool resul);
    bool execFile(const std::string& fileName, const std::string& titel);

    // The commands (menu and tool bar).
    void cmdNew();
    void cmdOpen();
    bool cmdSave(bool saveAs);
    void cmdPrint();
    void cmdCancel();
    void cmdDosToWin();
    void cmdWinToDos();
    void setLineWrap(bool wrap);
    void htmlTag(const QString& caption);
    bool findNext(const QString& text, const FindOptions& options);
    void replace(const QString& text, const QString& replacement, const FindOptions& options, bool all);
    // A dropped file (the first of several); false when it cannot be read.
    bool loadDropped(const QString& path);

    QPlainTextEdit* mText;
    QLabel* statusLine;
    QAction* actCancel;
    QAction* actRepeat;
    QAction* actWrap;
    QMenu* htmlMenu;
    // The non-modal find and replace dialogs ("&Suchen ...", "&Ersetzen ...").
    ui::FindDialog* FindDialog1;
    ui::ReplaceDialog* ReplaceDialog1;
    bool Modified = false;  // saved to a file while the window was open
    bool readOnlyEdit = false;

    std::string caption() const;
    void updateStatus();

protected:
    void doShow() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setEditorCaption(const std::string& titel);
    bool runModal();
    bool loadFile(const std::string& path);
    std::string editorLines() const;

    QAction* FCancelButton = nullptr;
    std::string FTitel;
};

}  // namespace app
