// The options dialog ("Optionen"): the external address database and the
// automatic invoice number.
#pragma once

#include "platform/ui/form.h"

#include <functional>

class QCheckBox;
class QPushButton;

namespace app {

class TfOption : public ui::Form {
    Q_OBJECT
public:
    explicit TfOption(QWidget* parent = nullptr);

    // "Einstellung...": shows the dialog modally.
    void choose();
    // "OK": stores both settings and the invoice-number switch; reopens the
    // database when the address database was switched.
    void confirm();

    // Reopens the database and binds the address page to the address
    // table now in use (set by the main window).
    std::function<void()> onReopen;

    QCheckBox* cbAdrDB;  // "Adresse von Tarvesto"
    QCheckBox* RechNr;  // "autom. Rechnungsnummer", bound to the setting of its name
    QPushButton* btOk;
    QPushButton* btCancel;

protected:
    void doShow() override;

private:
    bool FAdrDbShown = false;
};

}  // namespace app
