// The non-modal find and replace dialogs of the text editors.
//
// Both stay open beside the editor while the user goes on typing there;
// every press of "Weitersuchen" runs onFind, "Ersetzen" and "Alle
// ersetzen" run onReplace with the dialog's current texts and options.
//
//   FindDialog find(editorWindow);
//   find.onFind = [&] { FindInEdit(edit, find.findText(), find.options()); };
//   find.execute();          // shows it and returns at once
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QGridLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {

struct FindOptions {
    bool down = true;
    bool matchCase = false;
    bool wholeWord = false;
};

class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    // Shows the dialog without blocking (raises it when already open); the
    // text to find is selected so that typing replaces it.
    void execute();
    void closeDialog();

    QString findText() const;
    void setFindText(const QString& text);
    FindOptions options() const;
    void setOptions(const FindOptions& options);

    // "Weitersuchen" (also Enter in the text field).
    std::function<void()> onFind;

    QLineEdit* edFind;
    QCheckBox* cbWholeWord;
    QCheckBox* cbMatchCase;
    QRadioButton* rbUp;
    QRadioButton* rbDown;
    QPushButton* btFind;
    QPushButton* btCancel;

protected:
    // For the replace dialog: the grid the two dialogs share, its rows and
    // the button column.
    void addButton(QPushButton* button);
    QGridLayout* FGrid;
    QVBoxLayout* FButtons;

private:
    void updateButtons();
};

class ReplaceDialog : public FindDialog {
    Q_OBJECT
public:
    explicit ReplaceDialog(QWidget* parent = nullptr);

    QString replaceText() const;
    void setReplaceText(const QString& text);

    // "Ersetzen" (all false) and "Alle ersetzen" (all true).
    std::function<void(bool all)> onReplace;

    QLineEdit* edReplace;
    QPushButton* btReplace;
    QPushButton* btReplaceAll;
};

}  // namespace ui
