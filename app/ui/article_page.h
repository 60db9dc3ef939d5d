// The page "Artikel (Datenbank)": the article table with the current
// article's fields above its grid, a new article, and the pick of the
// article's supplier from the addresses.
#pragma once

#include "app/ui/main_page.h"

class QAction;
class QPushButton;
class QToolBar;

namespace ui {
class DbEdit;
class DbLookupComboBox;
class DbMemo;
}  // namespace ui

namespace toolkit {
class TDBFrame;
}

namespace app {

class TArticlePage : public MainPage {
    Q_OBJECT
public:
    TArticlePage(TMainForm& main, DataModule& dm, QWidget* tab);

    QToolBar* ToolBar;
    QAction* btArtNew;  // "&Neuer Artikel"
    ui::DbEdit* eArtNr;
    ui::DbEdit* eArtGruppe;
    ui::DbEdit* eArtEinheit;
    ui::DbEdit* eArtBez;
    ui::DbEdit* eArtPreis;
    ui::DbLookupComboBox* eArtMwst;  // a VAT code of the VAT table
    ui::DbEdit* eArtEinkauf;
    ui::DbEdit* eArtAdr;  // the supplier's AdrNr
    QPushButton* Button17;  // "Adresse ->"
    ui::DbMemo* eArtBem;
    ui::DbEdit* eArtFeld[3];  // Feld1 to Feld3, not shown
    toolkit::TDBFrame* fArtikel;

    void bindFrames() override;
    void saveFramePos() override;

    // "&Neuer Artikel": a new article, the cursor in its number.
    void btArtNewClick();
    // "Adresse ->": picks the supplier from the addresses shown on the
    // address page, starting on the article's supplier; the pick becomes
    // the article's AdrNr.
    void Button17Click();
};

}  // namespace app
