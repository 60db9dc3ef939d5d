// The password prompt for an encrypted database whose open failed because of
// a wrong password.  OK stores the typed text as the database component's
// Password; the caller then tries the open again.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace engine {

class TDIZDatabase;

class TDIZPassDialog : public QDialog {
public:
    explicit TDIZPassDialog(QWidget* parent = nullptr);

    // Shows the dialog modally for database, with nameText above the edit
    // (the database component gives an empty text).  True when it was closed
    // with OK, which has set the database's Password to the typed text;
    // Cancel, Esc and the close box leave the Password as it was.
    static bool ShowPasswordDialog(TDIZDatabase& database, const std::string& nameText);

    // OK: stores the password in the database component.
    void cbOkClick();

    QLabel* Label1;
    QLabel* lbName;
    QLineEdit* Pass;
    QPushButton* cbOk;
    QPushButton* cbCancel;

    TDIZDatabase* FDataBase = nullptr;
};

}  // namespace engine
