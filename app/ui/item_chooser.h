// The element chooser ("Elemente wählen"): picks and orders items of a
// delimited list (the columns of the invoice grid) and keeps the choice in
// a setting.
#pragma once

#include "platform/ui/form.h"

#include <string>

class QLabel;
class QListWidget;
class QPushButton;

namespace app {

class DropList;

class TItemWahl : public ui::Form {
    Q_OBJECT
public:
    explicit TItemWahl(QWidget* parent = nullptr);

    // basis: all items; ziel: the chosen ones (read from the setting ini
    // when empty).  Confirmed, ziel holds the chosen items, each followed
    // by delem (empty: the separator of basis), and is stored under ini
    // when one is given.  Cancelled, ziel and the setting stay unchanged.
    bool exec(const std::string& titel, const std::string& basis, std::string& ziel, std::string delem,
              const std::string& ini);

    // The buttons.
    void moveToChosen();  // "--->"
    void moveToAvailable();  // "<---"
    void moveUp();  // "Auf"
    void moveDown();  // "Ab"
    void sortChosen();  // "Sortieren"
    void joinPair();  // "---> <---"
    void splitPair();  // "<--- | --->"
    void autoPair();  // "---> auto <---"

    QLabel* lTitel;
    DropList* lbBasis;
    DropList* lbZiel;
    QListWidget* lbPaar;
    QPushButton* btOk;
    QPushButton* btCancel;
};

}  // namespace app
