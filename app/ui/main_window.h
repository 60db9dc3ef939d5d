// TMainForm, the program's main window: menu, tool bar with the page title,
// the pages of the data (shown only while the database is open, else a
// large title), and the status bar with date and time.
//
// The pages' own controls and commands come with their pages; the window
// here owns the frame, the page title, the posts and refreshes when a page
// is left or entered, and closing the database with the window.
#pragma once

#include "app/data_module.h"
#include "app/print_params.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QStackedLayout;
class QTabWidget;
class QTimer;
class QToolBar;

namespace app {

class MaintenanceCommands;

class MainPage;
class TAddressPage;
class TArticlePage;
class TCompanyPage;
class TLayoutPage;
class TVatPage;
class TInvoicePage;
class TPositionPage;
class TfRep;

class TMainForm : public QMainWindow, public MainWindowHooks {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The data module the window shows (created after the window); the
    // first call creates the pages in their tabs.
    void setDataModule(DataModule* dm);
    DataModule* dataModule() const { return FDm; }
    // The pages in the order they were created (see main_page.h).
    const std::vector<MainPage*>& pages() const { return FPages; }
    TArticlePage* articlePage = nullptr;
    TAddressPage* addressPage = nullptr;
    TVatPage* vatPage = nullptr;
    TCompanyPage* companyPage = nullptr;
    // Holds the controls of the print parameters: reading and writing
    // them goes through it.
    TLayoutPage* layoutPage = nullptr;
    PrintParams& printParams() { return FParams; }
    // The report data form the print entries run (created after the
    // window); it gets the window's print parameters and their writing.
    void setReportForm(TfRep* rep);

    // MainWindowHooks
    void setCaption(const std::string& caption) override;
    // The pages, the menu "Ausgabe" and the page title exactly while the
    // database is connected; else the large title.
    void showData() override;
    void readPrintParams() override;

    // Writes the print parameters into the company record when changed.
    void writePrintParams();
    // "DB schliessen", and every close of the window.
    void mnCloseClick();

    QMenu* mnDatei;
    QMenu* mnAusgabe;
    QMenu* mnExtras;
    QMenu* mnHilfe;
    QAction* mnOpen;
    QAction* mnClose;
    QAction* mnBackup;
    QAction* mnRestore;
    QAction* mnRepair;
    // Backup, restore, repair and compaction (with the data module).
    std::unique_ptr<MaintenanceCommands> maintenance;
    QAction* mnExit;
    QAction* mnPreview;  // "Auftrag Vorschau"
    QAction* mnPrint;  // "Auftrag drucken"
    QAction* btPrint;  // tool bar "Rechnung drucken"
    QAction* btPreview;  // "Vorschau"
    QAction* btPdf;  // "PDF export"
    QToolBar* ToolBar1;
    QLabel* lTitel;
    QLabel* lPgTitel;
    QTabWidget* PageControl1;
    QWidget* tabRg;
    QWidget* tabRgPos;
    QWidget* tabArtikel;
    QWidget* tabAdresse;
    QWidget* tabMwst;
    QWidget* tabFirma;
    QWidget* tabReport;
    TInvoicePage* invoicePage = nullptr;
    TPositionPage* positionPage = nullptr;
    QLabel* lDateTime;
    QTimer* clockTimer;

signals:
    // The window has closed (the database is closed by then).
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void PageControl1Change(int index);
    void pageLeft(QWidget* page);
    void pageEntered(QWidget* page);
    // Creates each page in its tab (once, when the data module arrives).
    void createPages();
    MainPage* pageOf(QWidget* tab) const;
    QAction* menuEntry(QMenu* menu, const char* text, bool available);

    DataModule* FDm = nullptr;
    TfRep* FRep = nullptr;
    std::vector<MainPage*> FPages;
    bool FFramesBound = false;
    PrintParams FParams;
    QStackedLayout* FStack = nullptr;
    QWidget* FCurrentPage = nullptr;
    bool FShown = false;
};

}  // namespace app
