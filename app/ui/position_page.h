// The page "Rechnungs-Positionen": a read-only head of the current invoice,
// an edit panel of the current position and the invoice's positions, with
// the commands that add a position (empty or from an article), look an
// article up by its number, move positions and copy a position into the
// article table.
#pragma once

#include "app/ui/main_page.h"

#include <memory>
#include <string>

class QAction;
class QLabel;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;

namespace data {
class TDataLink;
}

namespace ui {
class DbEdit;
class DbLookupComboBox;
class DbMemo;
class DbText;
}  // namespace ui

namespace toolkit {
class TDBFrame;
}

namespace app {

class TotalLabel;

// The article number field's text when it was entered.
extern std::string artNrOnEnter;

class TPositionPage : public MainPage {
    Q_OBJECT
public:
    TPositionPage(TMainForm& main, DataModule& dm, QWidget* tab);
    ~TPositionPage() override;

    void bindFrames() override;
    void saveFramePos() override;
    void entered() override;

    // --- commands ---------------------------------------------------------
    void btPosNewClick();  // "Neue &Position"
    void btPosArtClick();  // "Neu &von Artikel"
    void btPosToArtClick();  // "Position -> Artikel"
    void edArtNrEnter();
    void edArtNrExit();
    // The invoice's number label after every change of the invoice.
    void dsAuftragDataChange();

    QToolBar* ToolBar;
    QAction* btPosNew;
    QAction* btPosArt;
    QAction* btPosChg;
    QAction* btPosToArt;
    QAction* btToRg;
    ui::DbText* tTitel;
    QLabel* lRGNr;
    ui::DbText* tFirma;
    ui::DbText* tVorname;
    ui::DbText* tName;
    ui::DbText* tStrasse;
    ui::DbText* tPLZ;
    ui::DbText* tOrt;
    ui::DbText* tLand;
    ui::DbText* tDatum;
    TotalLabel* lTotal2;
    QPushButton* btSearch;
    ui::DbEdit* edRgMenge;
    ui::DbEdit* edEinheit;
    ui::DbEdit* edRgArtNr;
    ui::DbLookupComboBox* cbMwSt;
    ui::DbEdit* edBezeichnung;
    ui::DbEdit* edPreis;
    ui::DbEdit* edTotal;
    ui::DbMemo* ePosText2;
    QToolButton* btUp;
    QToolButton* btDown;
    QLabel* lPositionen;
    QSplitter* Splitter;
    toolkit::TDBFrame* fRgPos;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusQuantity();
    std::unique_ptr<data::TDataLink> FInvoiceLink;
};

}  // namespace app
