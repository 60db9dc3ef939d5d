// The page "Adresse (Datenbank)": the addresses shown by the data module's
// dbAdresse (the database's own table, or the external address database),
// the current address's fields above the grid on three sub-pages, a new
// address, the address block to the clipboard, today as the last contact,
// writing an e-mail, opening the web address and the notes editor.
#pragma once

#include "app/ui/main_page.h"

#include <string>

class QAction;
class QPushButton;
class QTabWidget;
class QToolBar;

namespace data {
class TDataSet;
}

namespace ui {
class DbCheckBox;
class DbEdit;
class DbMemo;
}  // namespace ui

namespace toolkit {
class TDBFrame;
}

namespace app {

// What the e-mail and web buttons hand to the desktop for a field's text:
// "mailto:" and the address with every character that could add header
// fields or parameters ("?", "&", ...) percent-encoded; a web address
// without a scheme gets "http://".  "" for an empty field.
std::string mailTarget(const std::string& email);
std::string webTarget(const std::string& url);

class TAddressPage : public MainPage {
    Q_OBJECT
public:
    TAddressPage(TMainForm& main, DataModule& dm, QWidget* tab);

    QToolBar* ToolBar;
    QAction* btAdrNew;  // "&Neue Adresse"
    ui::DbEdit *eAdrNr, *eAnrede, *eFirma, *eName, *eVorname, *eZusatz, *eStrasse, *eLand, *ePLZ, *eOrt;
    ui::DbEdit *eDatum, *eKontakt;
    QPushButton* Button12;  // ">": today as the last contact
    QPushButton* SpeedButton5;  // the address block to the clipboard
    QTabWidget* pAdresse;  // "Kontakt", "Notizen", "Code"
    ui::DbEdit *eTelefonP, *eTelefonG, *eMobile, *eFax, *eEMail, *eURL, *eBemerkung, *eUST, *eGeburtsdat;
    QPushButton* btMail;
    QPushButton* btURL;
    ui::DbMemo* mNotizen;
    QPushButton* btZoom;  // "&Zoom (Notizen)"
    ui::DbCheckBox *cbInteressent, *cbKunde, *cbReferenz, *cbLieferant, *cbPrivat, *cbUngueltig, *cbSel;
    ui::DbEdit *eSprache, *eStatus, *eCode;
    toolkit::TDBFrame* fAdresse;

    void bindFrames() override;
    void saveFramePos() override;

    // The dataset the page shows (own or external addresses).
    data::TDataSet* addresses() const;

    void btAdrNewClick();
    void SpeedButton5Click();
    void Button12Click();
    void btMailClick();
    void btURLClick();
    void btZoomClick();
};

}  // namespace app
