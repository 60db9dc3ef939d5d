/*
 * Builds the main window without a database, then completes it in stages. setDataModule attaches
 * the data and creates the pages once, setReportForm turns on the print entries, and the first
 * show opens the database, binds the pages' grids and reads the print parameters. After that a
 * change of tab runs pageLeft for the old page and pageEntered for the new one, while closing goes
 * through mnCloseClick, which has the pages save their grid layouts before the database goes. FDm,
 * FRep and the page pointers start as null, so the handlers test them before use.
 */
#include "app/ui/main_window.h"

#include "app/app_info.h"
#include "app/print/print_window.h"
#include "app/print/report_form.h"
#include "app/program.h"
#include "app/ui/about_box.h"
#include "app/ui/address_page.h"
#include "app/ui/article_page.h"
#include "app/ui/company_page.h"
#include "app/ui/invoice_page.h"
#include "app/ui/layout_page.h"
#include "app/ui/main_page.h"
#include "app/ui/maintenance_commands.h"
#include "app/ui/option_form.h"
#include "app/ui/position_page.h"
#include "app/ui/program_windows.h"
#include "app/ui/skin_form.h"
#include "app/ui/start_form.h"
#include "app/ui/vat_page.h"
#include "toolkit/colors.h"
#include "toolkit/convert.h"
#include "toolkit/dataset_commands.h"
#include "toolkit/db_frame_qt.h"
#include "toolkit/settings.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSizePolicy>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>

#include <string_view>

namespace app {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("MainForm");
    resize(784, 544);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);

    // Menu; entries whose dialogs do not exist yet are shown disabled.
    mnDatei = menuBar()->addMenu("&Datei");
    // The literal is split because a hex escape takes every hex digit that follows: joined, the
    // "ff" of "ffnen" would become part of \x96. The update entry below is split for the same
    // reason before "b" and "f".
    mnOpen = menuEntry(mnDatei,
                       "&\xC3\x96"
                       "ffnen...",
                       true);
    mnClose = menuEntry(mnDatei, "DB &schliessen", true);
    // The dialog is looked up when the entry is triggered, not when the menu is built, so the
    // dialogs may be created after this window.
    connect(menuEntry(mnDatei, "Farbe w\xC3\xA4hlen...", true), &QAction::triggered, this, [] {
        if (TSkin* skin = appForms().skinForm)
            skin->choose();
    });
    mnBackup = menuEntry(mnDatei, "Backup Datenbank...", true);
    mnRestore = menuEntry(mnDatei, "Restore Datenbank...", true);
    mnDatei->addSeparator();
    mnRepair = menuEntry(mnDatei, "Datenbank rep./ komprimieren", true);
    // The entry stays enabled even without a data module, when maintenance is null; the click then
    // does nothing.
    connect(mnBackup, &QAction::triggered, this, [this] {
        if (maintenance)
            runGuarded([this] { maintenance->mnBackupClick(); });
    });
    connect(mnRestore, &QAction::triggered, this, [this] {
        if (maintenance)
            runGuarded([this] { maintenance->mnRestoreClick(); });
    });
    connect(mnRepair, &QAction::triggered, this, [this] {
        if (maintenance)
            runGuarded([this] { maintenance->Datenbankkomprimieren1Click(); });
    });
    mnDatei->addSeparator();
    menuEntry(mnDatei, "&Drucker einrichten...", false);
    mnDatei->addSeparator();
    mnExit = menuEntry(mnDatei, "&Beenden", true);
    mnAusgabe = menuBar()->addMenu("Ausgabe");
    mnPreview = menuEntry(mnAusgabe, "Auftrag Vorschau", false);
    mnPrint = menuEntry(mnAusgabe, "Auftrag drucken", false);
    mnExtras = menuBar()->addMenu("&Extras");
    connect(menuEntry(mnExtras, "Einstellung...", true), &QAction::triggered, this, [] {
        if (TfOption* options = appForms().optionForm)
            options->choose();
    });
    mnHilfe = menuBar()->addMenu("&Hilfe");
    menuEntry(mnHilfe, "Home&page", false);
    menuEntry(mnHilfe, "&Support", false);
    menuEntry(mnHilfe,
              "Update \xC3\xBC"
              "berpr\xC3\xBC"
              "fen...",
              false);
    mnHilfe->addSeparator();
    auto showAbout = [] {
        if (TAboutBox* about = appForms().aboutBox)
            about->exec("", "");
    };
    connect(menuEntry(mnHilfe, "&Info...", true), &QAction::triggered, this, showAbout);
    connect(mnOpen, &QAction::triggered, this, [this] {
        if (FDm)
            runGuarded([this] { FDm->SetActive(); });
    });
    connect(mnClose, &QAction::triggered, this, [this] { mnCloseClick(); });
    connect(mnExit, &QAction::triggered, this, [this] { close(); });

    // Tool bar with the page title on its right.
    ToolBar1 = addToolBar("ToolBar1");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(20, 20));
    std::vector<QAction*> tools;
    // The order of the hints matters: tools[0] to tools[2] are picked out below as print, preview
    // and PDF. Those three stay disabled until setReportForm gets a report form.
    for (const char* hint : {"Rechnung drucken", "Vorschau", "PDF export", "Rechner", "Info"}) {
        QAction* a = ToolBar1->addAction(QString::fromUtf8(hint));
        a->setToolTip(QString::fromUtf8(hint));
        a->setEnabled(false);
        if (std::string_view(hint) == "Info") {
            a->setEnabled(true);
            connect(a, &QAction::triggered, this, showAbout);
        }
        tools.push_back(a);
    }
    btPrint = tools[0];
    btPreview = tools[1];
    btPdf = tools[2];
    // Menu and tool bar share one handler per command, for example "v" from both mnPreview and
    // btPreview. The capture cmd = cmd makes a real variable of the structured binding, and the
    // pointer it copies stays valid because it points to a string literal.
    for (auto [action, cmd] :
         {std::pair {mnPreview, "v"}, {mnPrint, "p"}, {btPrint, "p"}, {btPreview, "v"}, {btPdf, "e"}})
        connect(action, &QAction::triggered, this, [this, cmd = cmd] {
            if (FRep)
                runGuarded([this, cmd] { FRep->Pr(cmd); });
        });
    QAction* exitButton = ToolBar1->addAction("Beenden");
    exitButton->setToolTip("Beenden");
    connect(exitButton, &QAction::triggered, this, [this] { close(); });
    auto* spacer = new QWidget(ToolBar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar1->addWidget(spacer);
    lTitel = new QLabel(ToolBar1);
    lTitel->setObjectName("lTitel");
    lTitel->setAlignment(Qt::AlignCenter);
    QFont tf = lTitel->font();
    tf.setBold(true);
    lTitel->setFont(tf);
    ToolBar1->addWidget(lTitel);

    // The large title behind the pages.
    auto* central = new QWidget(this);
    // The stack holds two widgets, the large title and the tab control, and shows one of them at a
    // time; showData chooses which.
    FStack = new QStackedLayout(central);
    lPgTitel = new QLabel(central);
    lPgTitel->setObjectName("lPgTitel");
    lPgTitel->setAlignment(Qt::AlignCenter);
    QFont big("Arial");
    big.setPixelSize(40);
    big.setBold(true);
    lPgTitel->setFont(big);
    QPalette blue = lPgTitel->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lPgTitel->setPalette(blue);
    FStack->addWidget(lPgTitel);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName("PageControl1");
    // The order of these calls fixes the order of the tabs. Each tab is an empty widget until
    // createPages puts a page into it.
    auto page = [this](const char* name, const char* caption) {
        auto* w = new QWidget(PageControl1);
        w->setObjectName(name);
        PageControl1->addTab(w, QString::fromUtf8(caption));
        return w;
    };
    tabRg = page("tabRg", "Rechnungs-Adresse");
    tabRgPos = page("tabRgPos", "Rechnungs-Positionen");
    tabArtikel = page("tabArtikel", "Artikel (Datenbank)");
    tabAdresse = page("tabAdresse", "Adresse (Datenbank)");
    tabMwst = page("tabMwst", "MwSt");
    tabFirma = page("tabFirma", "Firma");
    tabReport = page("tabReport", "Layout");
    FStack->addWidget(PageControl1);
    setCentralWidget(central);
    // Connected only after all tabs exist, because adding the first tab already changes the
    // current index and would call PageControl1Change too early.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) { PageControl1Change(i); });

    // Status bar: date and time every second; the lock keys on the right.
    lDateTime = new QLabel(this);
    statusBar()->addWidget(lDateTime);
    for (const char* key : {"Num:", "Scroll:", "Caps:"})
        statusBar()->addPermanentWidget(new QLabel(key, this));
    clockTimer = new QTimer(this);
    clockTimer->setInterval(1000);
    auto tick = [this] { lDateTime->setText(QDateTime::currentDateTime().toString("dd/MM/yy hh:mm:ss")); };
    connect(clockTimer, &QTimer::timeout, this, tick);
    // Called once by hand so that the label isn't empty during the first second.
    tick();
    clockTimer->start();

    // Must stay last: it uses the tabs, the title labels, the stack and the menu "Ausgabe" created
    // above.
    FormCreate();
}

// Takes back the pointers to this window and its company page that others were given, so the data
// module must still be alive here. The global main window is cleared only if it is still this one.
TMainForm::~TMainForm()
{
    if (applicationMainWindow() == this)
        setApplicationMainWindow(nullptr);
    if (FDm) {
        FDm->setMainWindow(nullptr);
        if (companyPage)
            FDm->setCompanySettings(nullptr);
    }
}

QAction* TMainForm::menuEntry(QMenu* menu, const char* text, bool available)
{
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setEnabled(available);
    return a;
}

// Sets the caption first, since the large title is copied from it. FCurrentPage is set before
// PageControl1Change, which therefore only writes the page title and runs no leave or enter step.
void TMainForm::FormCreate()
{
    toolkit::gridBandColor = toolkit::rgbColor(216, 241, 254);
    autoRechNr = toolkit::textToBool(toolkit::readIni("", "RechNr"));
    setCaption(appTitle);
    lPgTitel->setText(windowTitle());
    PageControl1->setCurrentWidget(tabRg);
    FCurrentPage = tabRg;
    PageControl1Change(PageControl1->currentIndex());
    setApplicationMainWindow(this);
    showData();
}

void TMainForm::setDataModule(DataModule* dm)
{
    // The company page's settings go with the window's data module.
    if (FDm && companyPage)
        FDm->setCompanySettings(nullptr);
    FDm = dm;
    // The commands are built on one data module, so each call replaces them, and a null module
    // leaves none.
    maintenance.reset(FDm ? new MaintenanceCommands(*FDm) : nullptr);
    if (FDm) {
        FDm->setMainWindow(this);
        // Pages are created with the first module that is not null; later calls find FPages filled
        // and keep them.
        if (FPages.empty())
            createPages();
        if (companyPage)
            FDm->setCompanySettings(companyPage);
    }
    showData();
}

// The company page must come before the layout page, which is given its eRgNrDisp edit. The same
// order is used later for bindFrames and saveFramePos. FPages holds plain pointers, as the tabs
// own the pages.
void TMainForm::createPages()
{
    // One line per page: the page lays itself out in its tab.
    FPages.push_back(invoicePage = new TInvoicePage(*this, *FDm, tabRg));
    FPages.push_back(positionPage = new TPositionPage(*this, *FDm, tabRgPos));
    FPages.push_back(articlePage = new TArticlePage(*this, *FDm, tabArtikel));
    FPages.push_back(addressPage = new TAddressPage(*this, *FDm, tabAdresse));
    FPages.push_back(vatPage = new TVatPage(*this, *FDm, tabMwst));
    FPages.push_back(companyPage = new TCompanyPage(*this, *FDm, tabFirma));
    FPages.push_back(layoutPage = new TLayoutPage(*this, *FDm, tabReport));
    layoutPage->setRgNrDispEdit(companyPage->eRgNrDisp);
}

// Returns nullptr for a tab without a page, which is the case for every tab before createPages has
// run.
MainPage* TMainForm::pageOf(QWidget* tab) const
{
    for (MainPage* p : FPages)
        if (p->tab() == tab)
            return p;
    return nullptr;
}

void TMainForm::setCaption(const std::string& caption)
{
    setWindowTitle(QString::fromStdString(caption));
}

void TMainForm::showData()
{
    const bool connected = FDm && FDm->store().connected();
    // The cast is needed because QTabWidget* and QLabel* have no common type for the conditional
    // operator.
    FStack->setCurrentWidget(connected ? static_cast<QWidget*>(PageControl1) : lPgTitel);
    mnAusgabe->setEnabled(connected);
    lTitel->setVisible(connected);
}

// Once the layout page exists, its controls are the working copy and are filled instead of FParams
// directly.
void TMainForm::readPrintParams()
{
    if (layoutPage)
        layoutPage->btReadParamClick();
    else if (FDm)
        FParams.readFrom(FDm->aFirma());
}

// Does nothing while the database is closed, since the parameters are stored in the company
// record.
void TMainForm::writePrintParams()
{
    if (!FDm || !FDm->store().connected())
        return;
    if (layoutPage)
        layoutPage->btWriteParamClick();
    else
        FParams.writeTo(FDm->aFirma());
}

// The title is updated even when the page stays the same. On a real change the old page is left
// before FCurrentPage moves on, so its edits are posted before the new page refreshes its data.
void TMainForm::PageControl1Change(int index)
{
    lTitel->setText("  " + PageControl1->tabText(index) + "  ");
    QWidget* now = PageControl1->widget(index);
    if (now == FCurrentPage)
        return;
    pageLeft(FCurrentPage);
    FCurrentPage = now;
    pageEntered(now);
}

void TMainForm::pageLeft(QWidget* page)
{
    if (!FDm || !FDm->store().connected() || !page)
        return;
    if (page == tabRg) {
        toolkit::dbCmd(&FDm->aAuftrag(), "post", true);
    } else if (page == tabArtikel) {
        toolkit::dbCmd(&FDm->aArtikel(), "post");
    } else if (page == tabAdresse) {
        toolkit::dbCmd(FDm->dbAdresse.DataSet(), "post");
    } else if (page == tabMwst) {
        toolkit::dbCmd(&FDm->aMwst(), "post");
    } else if (page == tabFirma) {
        // The print parameters belong to the company record, so they are written before the post
        // that stores it.
        writePrintParams();
        toolkit::dbCmd(&FDm->aFirma(), "post");
    } else if (page == tabReport) {
        writePrintParams();
    }
    // The page's own left() runs after the window's posts; the positions tab has no post here and
    // gets only this call.
    if (MainPage* p = pageOf(page))
        p->left();
}

void TMainForm::pageEntered(QWidget* page)
{
    if (!FDm || !FDm->store().connected())
        return;
    if (page == tabArtikel)
        toolkit::dbCmd(&FDm->aArtikel(), "refresh");
    else if (page == tabMwst)
        toolkit::dbCmd(&FDm->aMwst(), "refresh");
    else if (page == tabReport)
        toolkit::dbCmd(&FDm->aFirma(), "refresh");
    if (MainPage* p = pageOf(page))
        p->entered();
}

// A second call returns at once, so closing the window after "DB schliessen" is harmless. The grid
// layouts must be saved before CloseDB.
void TMainForm::mnCloseClick()
{
    if (!FDm || !FDm->store().connected())
        return;
    // The company page is left explicitly because closing changes no tab, and so no currentChanged
    // signal would store its edits.
    if (PageControl1->currentWidget() == tabFirma)
        pageLeft(tabFirma);
    for (MainPage* p : FPages)
        p->saveFramePos();
    FDm->CloseDB();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FShown) {
        // Set before FormShow, so that a further show event during the start cannot run it again.
        FShown = true;
        if (QScreen* sc = screen())
            move(sc->availableGeometry().center() - frameGeometry().center() + pos());
        FormShow();
    }
}

// The report form receives a pointer to FParams and a callback on this window, both valid only
// while the window lives. Passing nullptr disables the five print entries again.
void TMainForm::setReportForm(TfRep* rep)
{
    FRep = rep;
    if (FRep)
        FRep->setPrintParams(&FParams, [this] { writePrintParams(); });
    for (QAction* a : {mnPreview, mnPrint, btPrint, btPreview, btPdf})
        a->setEnabled(FRep != nullptr);
}

// The colour is applied before the test for a data module, so a window without data gets it too.
void TMainForm::FormShow()
{
    if (TSkin* skin = appForms().skinForm)
        skin->Ini(kDefaultFormColor);
    if (!FDm)
        return;
    // The default invoice template goes into the report folder when missing.
    if (FRep)
        runGuarded([this] {
            FRep->printWindow().SaveAllRep("", 0, "Auftrag1.fr3");
            FRep->printWindow().btDesign->setVisible(true);
        });
    runGuarded([this] { FDm->SetActive(); });
    // The frames are bound even when nothing opened: they follow their
    // datasets when a later open succeeds.
    if (!FFramesBound) {
        FFramesBound = true;
        for (MainPage* p : FPages)
            runGuarded([p] { p->bindFrames(); });
    }
    // Comes after SetActive because the parameters are read from the company record.
    runGuarded([this] { readPrintParams(); });
}

// The database is closed before the base class handles the event, and closed() is emitted only if
// the event is still accepted, so receivers find the database already closed.
void TMainForm::closeEvent(QCloseEvent* event)
{
    runGuarded([this] { mnCloseClick(); });
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

}  // namespace app
