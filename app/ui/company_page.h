// The page "Firma": the company record (the first record of table Firma)
// with the place, the currency, the rounding option and the VAT mode the
// invoice rules read from here, the template of the printed invoice number
// (a print parameter), the letterhead, the logo and the three page footers.
#pragma once

#include "app/data_module.h"
#include "app/ui/main_page.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ui {
class DbCheckBox;
class DbEdit;
class DbMemo;
class DbRadioGroup;
}  // namespace ui

namespace app {

class TCompanyPage : public MainPage, public CompanySettings {
    Q_OBJECT
public:
    // The main window gives the data module the company's settings from
    // the page's controls, and takes them back when it lets go of the data
    // module or goes.
    TCompanyPage(TMainForm& main, DataModule& dm, QWidget* tab);
    ~TCompanyPage() override;

    ui::DbEdit* eOrt;
    ui::DbEdit* eWaehrung;
    ui::DbCheckBox* eRund05;  // "Runden auf 0.05"
    ui::DbRadioGroup* eMwstArt;  // 1 VAT added, 2 VAT included
    QLineEdit* eRgNrDisp;  // print parameter RgNrDisp, not bound
    QPushButton* btKopf;  // "Kopfzeile..."
    QPushButton* btLogo;  // "Firmenlogo (Bild)"
    ui::DbMemo* eFussL;
    ui::DbMemo* eFussC;
    ui::DbMemo* eFussR;
    QGroupBox* gbZFeld;  // "Zusatzfelder in Position anzeigen", not shown

    // CompanySettings: what the controls show now.
    bool rund05() override;
    int mwstArt() override;
    std::string waehrung() override;

    // "Kopfzeile...": the letterhead in the rich-text editor, then posted.
    void btKopfClick();
    // "Firmenlogo (Bild)": the logo on the table tool's picture page, then
    // posted.
    void btLogoClick();
};

}  // namespace app
