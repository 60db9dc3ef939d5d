// The page "Rechnungs-Adresse": the current invoice's head (number,
// recipient, dates, title, text, total) above the list of invoices, with
// the commands that start an invoice (empty or from an address), find one,
// and copy its address into the address table.
#pragma once

#include "app/ui/main_page.h"

#include <QLabel>

class QAction;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;

namespace data {
class TDataSource;
}

namespace ui {
class DbEdit;
class DbLookupComboBox;
class DbMemo;
}  // namespace ui

namespace toolkit {
class TDBFrame;
}

namespace app {

// The invoice's total, formatted with the locale's separators ("1.234,50");
// a hidden edit on the field signals every change of it.
class TotalLabel : public QLabel {
    Q_OBJECT
public:
    TotalLabel(data::TDataSource* invoices, QWidget* parent);
    ui::DbEdit* eTotal;
    void eTotalChange();
};

class TInvoicePage : public MainPage {
    Q_OBJECT
public:
    TInvoicePage(TMainForm& main, DataModule& dm, QWidget* tab);
    ~TInvoicePage() override;

    void bindFrames() override;
    void saveFramePos() override;
    void entered() override;

    // --- commands ---------------------------------------------------------
    void Auftragleer1Click();  // "&Neue Rechnung"
    void NeuvonAdresse1Click();  // "Neu von &Adresse"
    void btSearchClick();  // "Suchen" (also on the position page)
    void btAufToAdrClick();  // "Rechnung -> Adresse"
    void ToolButton7Click();  // "Funktionen..."
    void SpeedButton8Click();  // the titles
    void btRechNrClick();  // "Rechnung Nr. einfügen"
    // The calendar for a date field of the invoice.
    void pickDate(const char* fieldName);
    // Reads the title list again (after the titles were edited).
    void reloadTitles();

    QToolBar* ToolBar;
    QAction* Auftragleer1;
    QAction* NeuvonAdresse1;
    QAction* btSearch;
    QAction* btAufToAdr;
    QAction* btToPos;
    QAction* ToolButton7;
    QScrollArea* ScrollBox;
    ui::DbEdit* edRgNr;
    QToolButton* btRechNr;
    ui::DbEdit* edAuftrNr;
    ui::DbEdit* edAuftrZNr;
    ui::DbEdit* edAnrede;
    ui::DbEdit* edFirma;
    ui::DbEdit* edVorname;
    ui::DbEdit* edName;
    ui::DbEdit* edZusatz;
    ui::DbEdit* edStrasse;
    ui::DbEdit* edLand;
    ui::DbEdit* edPLZ;
    ui::DbEdit* edOrt;
    ui::DbEdit* edDatum;
    QToolButton* btDatum;
    ui::DbEdit* edDatErl;
    QToolButton* btDatErl;
    ui::DbLookupComboBox* cbTitel;
    QToolButton* SpeedButton8;
    ui::DbMemo* mText;
    TotalLabel* lTotal1;
    QSplitter* Splitter;
    toolkit::TDBFrame* fRg;
};

}  // namespace app
