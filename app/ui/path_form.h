// The folder chooser ("Ordner"): a title, a folder field with a browse
// button, OK and cancel.
#pragma once

#include "platform/ui/form.h"

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace app {

class TPathForm : public ui::Form {
    Q_OBJECT
public:
    explicit TPathForm(QWidget* parent = nullptr);

    // True when confirmed with a folder; ordner then ends with "/".  An
    // empty field or cancel leave ordner as it was.
    bool exec(const std::string& t, std::string& ordner);

    // The browse button: the desktop's folder dialog, starting in the
    // field's folder.
    void browse();

    QLabel* lTitel;
    QLineEdit* edOrdner;
    QPushButton* btBrowse;
    QPushButton* btOk;
    QPushButton* btCancel;
};

}  // namespace app
