/*
 * Turns a report template into prepared pages and hands them to a preview, a printer or an export
 * file. The exec overloads lead to one that notes the start time, points FR at the report,
 * prepares it and branches on the command word; the print, export and designer actions then work
 * on FR. The preview only borrows the prepared pages, so it is detached before they are rebuilt
 * and attached again afterwards. The window has a printer of its own, which setPrinter brings into
 * line with the program's current one at the start of a run.
 */
#include "app/print/print_window.h"

#include "app/app_info.h"
#include "app/program.h"
#include "platform/report/designer.h"
#include "platform/report/preview_widget.h"
#include "platform/report/report_export.h"
#include "platform/report/report_export_doc.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "toolkit/file_utils.h"
#include "toolkit/message_service.h"
#include "toolkit/messages.h"
#include "toolkit/paths.h"
#include "toolkit/text.h"
#include "toolkit/text_printer_qt.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPrinter>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace app {

std::string makerWebAddress()
{
    std::string a = toolkit::versionPageBase;
    // Cuts any number of trailing slashes. The empty check comes first because back() must not be
    // called on an empty string.
    while (!a.empty() && a.back() == '/')
        a.pop_back();
    return a;
}

// Descriptions and patterns alternate, and btExportClick finds the patterns by position. The first
// pattern of an entry supplies the default extension, so "*.htm;*.html" gives .htm.
const char* const TFPr::SaveFilter =
    "PDF Dokument (*.pdf)|*.pdf|Word Dokument (*.rtf)|*.rtf|Excel (*.xls)|*.xls|"
    "HTML Dokument (*.htm,*.html)|*.htm;*.html|JPEG-Grafikdatei (*.jpg,*.jpeg)|*.jpg;*.jpeg|"
    "Gif-Datei (*.gif)|*.gif|Bitmaps (*.bmp)|*.bmp|Text (*.txt)|*.txt";

// The store loads templates into the report of the run.
class TFPr::Target : public ReportTarget {
public:
    explicit Target(report::Report& r) : FReport(r) {}
    void loadFromStream(const std::string& bytes) override { FReport.loadFromStream(bytes, SourceName); }
    void loadFromFile(const std::string& path) override { FReport.loadFromFile(path); }
    void setFileName(const std::string& fileName) override { FReport.setFileName(fileName); }
    // A stream carries no file name, so exec sets the template's name here before loading; the
    // report receives it together with the bytes.
    std::string SourceName;

private:
    // Bound to Report1 by the constructor. Loading by name therefore fills Report1, even if FR
    // still points to a caller's report from an earlier run.
    report::Report& FReport;
};

// The widgets are children of the window or its tool bar, so Qt deletes them and the raw member
// pointers need no cleanup.
TFPr::TFPr(QWidget* parent) : QWidget(parent, Qt::Window), Printer(std::make_unique<QPrinter>())
{
    setObjectName("FPr");
    setWindowTitle("Seitenansicht");
    resize(800, 600);
    setWindowState(Qt::WindowMaximized);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(ToolBar);
    Blatt = new report::PreviewWidget(this);
    Blatt->setObjectName("Blatt");
    Blatt->setThumbnailsVisible(false);
    layout->addWidget(Blatt, 1);

    // The texts are UTF-8 bytes, hence fromUtf8 for both the caption and the hint.
    auto action = [this](const char* text, const char* hint) {
        QAction* a = ToolBar->addAction(QString::fromUtf8(text));
        a->setToolTip(QString::fromUtf8(hint));
        return a;
    };
    lPage = new QToolButton(ToolBar);
    lPage->setObjectName("lPage");
    lPage->setToolTip("gehe zu Seite...");
    lPage->setText("0 / 0");
    ToolBar->addWidget(lPage);
    btThumbnail = action("ThumbNail", "ThumbNail");
    btThumbnail->setCheckable(true);
    btZoom100 = action(" Zoom: 100", "100%");
    btPageWidth = action("Seitenbreite", "Seitenbreite");
    btWholePage = action("Ganze Seite", "Ganze Seite");
    eZoom = new QSpinBox(ToolBar);
    eZoom->setObjectName("eZoom");
    eZoom->setRange(25, 600);
    eZoom->setSingleStep(5);
    // Set before valueChanged is connected further down, so this first value does not reach the
    // preview.
    eZoom->setValue(100);
    eZoom->setSuffix("%");
    ToolBar->addWidget(eZoom);
    btFirst = action("|<", "erste Seite");
    btPrior = action("<", "vorherige Seite");
    btNext = action(">", "n\xC3\xA4"
                         "chste Seite");
    btLast = action(">|", "letzte Seite");
    btGoTo = action("Gehe zu", "gehe zu Seite...");
    btDesign = action("Bearbeiten", "Edit Report");
    btExport = action("Speichern", "Seite speichern");
    btPrinterSetup = action("Drucker", "Printer Setup");
    btPrint = action("Drucken", "Drucken...");
    btClose = action("Schliessen", "Schliessen");

    connect(lPage, &QToolButton::clicked, this, [this] { goToPage(); });
    connect(btThumbnail, &QAction::toggled, this, [this](bool on) { Blatt->setThumbnailsVisible(on); });
    // Goes through the spin box, whose valueChanged passes the zoom on to the preview.
    connect(btZoom100, &QAction::triggered, this, [this] { eZoom->setValue(100); });
    // In this mode the preview works out the scale itself, so the result is read back into the
    // zoom field; whole page works the same way.
    connect(btPageWidth, &QAction::triggered, this, [this] {
        Blatt->setZoomMode(report::PreviewWidget::ZoomMode::PageWidth);
        syncZoom();
    });
    connect(btWholePage, &QAction::triggered, this, [this] {
        Blatt->setZoomMode(report::PreviewWidget::ZoomMode::WholePage);
        syncZoom();
    });
    // The field holds percent and the preview a factor: 105 becomes 1.05.
    connect(eZoom, &QSpinBox::valueChanged, this, [this](int v) { Blatt->setZoom(v / 100.0); });
    connect(btFirst, &QAction::triggered, this, [this] { Blatt->first(); });
    connect(btPrior, &QAction::triggered, this, [this] { Blatt->prior(); });
    connect(btNext, &QAction::triggered, this, [this] { Blatt->next(); });
    connect(btLast, &QAction::triggered, this, [this] { Blatt->last(); });
    connect(btGoTo, &QAction::triggered, this, [this] { goToPage(); });
    connect(btDesign, &QAction::triggered, this, [this] { btDesignClick(); });
    connect(btExport, &QAction::triggered, this, [this] { btExportClick(); });
    connect(btPrinterSetup, &QAction::triggered, this, [this] { btPrinterSetupClick(); });
    connect(btPrint, &QAction::triggered, this, [this] { btPrintClick(); });
    connect(btClose, &QAction::triggered, this, [this] { close(); });

    connect(Blatt, &report::PreviewWidget::pageChanged, this, [this](int) { updatePageLabel(); });
    // The way back from the preview to the field. syncZoom blocks the field's signal, so the two
    // connections do not call each other in a circle.
    connect(Blatt, &report::PreviewWidget::zoomChanged, this, [this](double) { syncZoom(); });
    connect(Blatt, &report::PreviewWidget::printRequested, this, [this] { btPrintClick(); });
    connect(Blatt, &report::PreviewWidget::exportRequested, this, [this] { btExportClick(); });
    connect(Blatt, &report::PreviewWidget::goToPageRequested, this, [this] { goToPage(); });
    connect(Blatt, &report::PreviewWidget::closeRequested, this, [this] { close(); });

    Title = appTitle;
    // The report bears the program's title, which then appears in the proposed export name and as
    // the title of PDF and HTML files.
    Report1.setName(Title);
    // The store gets a plain pointer; FTarget keeps ownership and has to exist first.
    FTarget = std::make_unique<Target>(Report1);
    Store.Report1 = FTarget.get();
    ReportPath = Store.ReportPath;
}

TFPr::~TFPr()
{
    // Members are destroyed before the QWidget base deletes its children. Without this the preview
    // would outlive Report1 and still point to its pages.
    Blatt->setReport(nullptr);
}

int TFPr::currentPreviewPage() const
{
    return Blatt->currentPage();
}

// ---- runs -------------------------------------------------------------------------------

void TFPr::exec(const std::string& Datei, bool print)
{
    exec(Datei, print ? "p" : "v", "");
}

// Loads the template into Report1 and starts the run only if the store found one.
void TFPr::exec(const std::string& reportName, const std::string& cmd, const std::string& opt)
{
    if (reportName.empty())
        return;
    bool found = false;
    // found is assigned inside the guard, so a load that throws leaves it false and no run starts.
    runGuarded([&] {
        // Must be set before LoadReport, which may hand over the template as a stream.
        FTarget->SourceName = toolkit::extractFileName(reportName);
        found = Store.LoadReport(reportName, FTarget.get());
    });
    if (found)
        exec(Report1, cmd, opt);
}

void TFPr::exec(report::Report& FastRep, bool print)
{
    exec(FastRep, print ? "p" : "v", "");
}

void TFPr::exec(report::Report& FastRep, const std::string& cmd, const std::string&)
{
    // One time stamp serves the whole run: preparing, preparing again after the designer, and the
    // export name. Repeated exports of one preview therefore propose the same name.
    FRDatum = rtl::Now();
    // Not owned. The buttons use this pointer after a non-modal run has returned, so a caller's
    // report must live as long as the window works with it.
    FR = &FastRep;
    // Done after loading, so that the title replaces whatever name the report had before.
    FR->setName(Title);
    btDesign->setToolTip(QString::fromStdString("Edit Report:\r\n" + FR->fileName()));
    setPrinter();
    // The preview lets go of the pages before they are prepared anew.
    Blatt->setReport(nullptr);
    if (cmd == "p" || cmd == "e") {
        // Reset before preparing and read afterwards, so a value assigned to Copies while the
        // report is prepared reaches the printer, and one from an earlier run does not.
        Copies = 1;
        runGuarded([&] {
            FR->prepare(FRDatum);
            if (cmd == "p") {
                Printer->setCopyCount(Copies);
                report::printReport(FR->prepared(), *Printer);
            } else {
                // Writes ExportFileName when it is set, else asks for a name; the pages are ready
                // at this point.
                btExportClick();
            }
        });
        return;
    }
    // After a failed prepare the preview stays detached and this run does not show the window.
    if (!runGuarded([&] { FR->prepare(FRDatum); }))
        return;
    Blatt->setReport(&FR->prepared());
    Blatt->setCurrentPage(1);
    updatePageLabel();
    // Qt applies a changed modality when a window is next shown, so it is set before show. The
    // local event loop then holds exec here until closeEvent ends it.
    if (Modal) {
        setWindowModality(Qt::ApplicationModal);
        show();
        QEventLoop loop;
        FLoop = &loop;
        loop.exec();
        // The loop lives on the stack. The pointer is cleared at once, so a later close does not
        // touch a dead object.
        FLoop = nullptr;
        setWindowModality(Qt::NonModal);
    } else {
        show();
        raise();
        activateWindow();
    }
}

void TFPr::setPrinter()
{
    try {
        QPrinter& current = toolkit::textPrinter();
        // A current printer that writes a PDF passes on its file. Otherwise the file name is
        // cleared first, which takes Printer out of the PDF output of an earlier run, and then the
        // printer name is copied.
        if (current.outputFormat() == QPrinter::PdfFormat && !current.outputFileName().isEmpty()) {
            Printer->setOutputFileName(current.outputFileName());
        } else {
            Printer->setOutputFileName(QString());
            Printer->setPrinterName(current.printerName());
        }
    } catch (...) {  // swallowed: taking the chosen printer over is a preference, not the work
    }
}

// ---- window actions ----------------------------------------------------------------------

void TFPr::updatePageLabel()
{
    lPage->setText(QString("%1 / %2").arg(Blatt->currentPage()).arg(Blatt->pageCount()));
}

void TFPr::syncZoom()
{
    // Without the blocker setValue would emit valueChanged and send the rounded percentage back to
    // the preview as a fixed zoom.
    const QSignalBlocker block(eZoom);
    // Rounds to whole percent, so 0.874 shows as 87. The spin box limits the value to its range: a
    // factor of 0.2 would show as 25.
    eZoom->setValue(static_cast<int>(std::lround(Blatt->zoom() * 100)));
}

void TFPr::zoomBy(int delta)
{
    // The spin box clamps the sum to its range, so 598 plus 5 gives 600, and its signal zooms the
    // preview.
    eZoom->setValue(eZoom->value() + delta);
}

void TFPr::goToPage()
{
    std::string answer;
    if (!toolkit::messageService().inputQuery("Zu welcher Seite?", "Bitte Seitenzahl eingeben", answer))
        return;
    int page = 0;
    // Text that is not a number leaves the page as it is, without a message.
    if (!rtl::TryStrToInt(rtl::Trim(answer), page))
        return;
    // The upper limit is applied first, so the result is at least 1 even without pages. With 3
    // pages, 99 gives 3 and 0 gives 1.
    page = std::max(1, std::min(page, Blatt->pageCount()));
    Blatt->setCurrentPage(page);
    updatePageLabel();
}

void TFPr::btPrintClick()
{
    // Keys and the preview's own request call this method directly, past a disabled button, so the
    // state is checked here too.
    if (!btPrint->isEnabled() || FR->prepared().pages.empty())
        return;
    toolkit::PrintChoice choice;
    // With file output the dialog starts without a printer name. If the name comes back empty, the
    // block below is passed over and the pages go to that file.
    choice.PrinterName = Printer->outputFileName().isEmpty() ? Printer->printerName().toStdString() : std::string();
    choice.MaxPage = static_cast<int>(FR->prepared().pages.size());
    if (!toolkit::messageService().execPrintDialog(choice))
        return;
    runGuarded([&] {
        if (!choice.PrinterName.empty()) {
            Printer->setOutputFileName(QString());
            Printer->setPrinterName(QString::fromStdString(choice.PrinterName));
        }
        Printer->setCopyCount(std::max(1, choice.Copies));
        Printer->setCollateCopies(choice.Collate);
        report::printReport(FR->prepared(), *Printer, choice.FromPage, choice.ToPage);
    });
    updatePageLabel();
}

// Changes the program's current printer, not just this window's; setPrinter then copies the choice
// over.
void TFPr::btPrinterSetupClick()
{
    toolkit::PrintChoice choice;
    choice.PrinterName = toolkit::textPrinter().printerName().toStdString();
    if (!toolkit::messageService().execPrintDialog(choice))
        return;
    try {
        if (!choice.PrinterName.empty()) {
            toolkit::textPrinter().setOutputFileName(QString());
            toolkit::textPrinter().setPrinterName(QString::fromStdString(choice.PrinterName));
        }
    } catch (...) {  // swallowed: taking the chosen printer over is a preference, not the work
    }
    setPrinter();
}

std::string TFPr::defaultExportName() const
{
    // In this format nn stands for minutes, as mm is the month. A run of 7 March 2011 at 14:25:30
    // gives "Ostrafin_20110307_142530".
    return FR->name() + "_" + rtl::FormatDateTime("yyyymmdd_hhnnss", FRDatum);
}

void TFPr::btExportClick()
{
    // Reached by keys as well, past a disabled button.
    if (!btExport->isEnabled())
        return;
    if (!ExportFileName.empty()) {
        exportTo(ExportFileName);
        return;
    }
    toolkit::FileDialog d;
    d.kind = toolkit::FileDialog::Save;
    d.Filter = SaveFilter;
    d.FileName = defaultExportName();
    d.OverwritePrompt = true;
    d.HideReadOnly = true;
    if (!toolkit::messageService().execFileDialog(d))
        return;
    std::string name = d.FileName;
    // A typed extension wins over the chosen filter.
    if (toolkit::extractFileExt(name).empty()) {
        // FilterIndex counts from 1 and each filter takes two items, so index 4 reads item 8,
        // "*.htm;*.html". The part before the semicolon is "*.htm", which yields ".htm".
        const std::string patterns = toolkit::getItem(d.Filter, "|", 2 * d.FilterIndex);
        std::string first = patterns.substr(0, patterns.find(';'));
        const size_t dot = first.find('.');
        const std::string ext = dot == std::string::npos ? std::string() : "." + first.substr(dot + 1);
        name += ext;
        // The dialog's own overwrite prompt saw the name without its extension, so the completed
        // name is checked again. With the error code, exists does not throw; a failed check counts
        // as no file.
        std::error_code ec;
        if (std::filesystem::exists(toolkit::toNativePath(name), ec) && !toolkit::askYes("Datei \xC3\xBC"
                                                                                         "berschreiben?"))
            return;
    }
    exportTo(name);
}

bool TFPr::exportTo(const std::string& fileName)
{
    const std::string ext = rtl::LowerCase(toolkit::extractFileExt(fileName));
    const std::string path = toolkit::toNativePath(fileName);
    const std::string creator = Title + " (" + makerWebAddress() + ")";
    const report::PreparedReport& pages = FR->prepared();
    // The format is settled before the progress display starts, so an unknown extension can return
    // without having to end it.
    enum class Kind { Jpeg, Gif, Bmp, Pdf, Rtf, Xls, Html, Text, None } kind = Kind::None;
    if (ext == ".jpg" || ext == ".jpeg")
        kind = Kind::Jpeg;
    else if (ext == ".gif")
        kind = Kind::Gif;
    else if (ext == ".bmp")
        kind = Kind::Bmp;
    else if (ext == ".pdf")
        kind = Kind::Pdf;
    else if (ext == ".rtf")
        kind = Kind::Rtf;
    else if (ext == ".xls")
        kind = Kind::Xls;
    else if (ext == ".htm" || ext == ".html")
        kind = Kind::Html;
    else if (ext == ".txt")
        kind = Kind::Text;
    if (kind == Kind::None) {
        toolkit::msgErr("Format nicht definiert (" + ext + ")!");
        return false;
    }
    toolkit::messageService().beginProgress("Seite speichern: " + toolkit::extractFileName(fileName), 0, false);
    // The guard turns an exception into false, so endProgress below is reached after a failed
    // write too.
    const bool ok = runGuarded([&] {
        switch (kind) {
        case Kind::Jpeg:
            report::exportImages(pages, path, report::ImageFormat::Jpeg);
            break;
        case Kind::Gif:
            report::exportImages(pages, path, report::ImageFormat::Gif);
            break;
        case Kind::Bmp:
            report::exportImages(pages, path, report::ImageFormat::Bmp);
            break;
        case Kind::Pdf: {
            report::PdfOptions o;
            o.title = FR->name();
            o.creator = creator;
            report::exportPdf(pages, path, o);
            break;
        }
        case Kind::Rtf:
            report::exportRtf(pages, path, creator);
            break;
        case Kind::Xls:
            report::exportXls(pages, path);
            break;
        case Kind::Html: {
            report::HtmlOptions o;
            o.title = FR->name();
            o.generator = creator;
            report::exportHtml(pages, path, o);
            break;
        }
        case Kind::Text:
            report::exportText(pages, path);
            break;
        // Ruled out above; the case keeps the switch complete over the enum.
        case Kind::None:
            break;
        }
    });
    toolkit::messageService().endProgress();
    return ok;
}

void TFPr::btDesignClick()
{
    // The designer edits a file, so a template without a file name cannot be opened.
    if (FR->fileName().empty()) {
        toolkit::msgErr("Report nicht gefunden!");
        return;
    }
    runGuarded([this] {
        {
            // The inner scope destroys the designer before the file is read again.
            report::Designer d(FR->fileName(), this);
            d.exec();
        }
        // The old pages are about to be replaced, so the preview lets go of them first.
        Blatt->setReport(nullptr);
        FR->loadFromFile(FR->fileName());
        // Title and start time are applied again as in exec, so the export name stays the same
        // after editing.
        FR->setName(Title);
        FR->prepare(FRDatum);
    });
    Blatt->setReport(&FR->prepared());
    updatePageLabel();
}

// ---- keys and window --------------------------------------------------------------------

bool TFPr::handleKey(int key, const QString& text)
{
    // These go by the typed character, because the key that produces it depends on the keyboard
    // layout.
    if (text == "+" || text == ">") {
        zoomBy(eZoom->singleStep());
        return true;
    }
    if (text == "-" || text == "<") {
        zoomBy(-eZoom->singleStep());
        return true;
    }
    // Letters go by key code, so "d" and "D" act alike.
    switch (key) {
    case Qt::Key_D:
    case Qt::Key_P:
        btPrintClick();
        return true;
    case Qt::Key_E:
    case Qt::Key_S:
        btExportClick();
        return true;
    case Qt::Key_G:
        goToPage();
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_PageUp:
        Blatt->prior();
        return true;
    case Qt::Key_PageDown:
        Blatt->next();
        return true;
    case Qt::Key_Home:
        Blatt->first();
        return true;
    case Qt::Key_End:
        Blatt->last();
        return true;
    default:
        return false;
    }
}

// Qt passes a key on to the window when the focused child ignores it. Keys not handled here go to
// the base class.
void TFPr::keyPressEvent(QKeyEvent* event)
{
    bool handled = false;
    try {
        handled = handleKey(event->key(), event->text());
    } catch (...) {  // swallowed: a Qt event handler must not raise; the actions report their own errors
    }
    if (handled)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TFPr::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Blatt->setThumbnailsVisible(btThumbnail->isChecked());
    // Gives the preview the keyboard, so that keys do not land in the zoom field.
    Blatt->setFocus();
}

void TFPr::closeEvent(QCloseEvent* event)
{
    try {
        Blatt->cancel();
    } catch (...) {  // swallowed: a Qt event handler must not raise; the window closes anyway
    }
    // Set only during a modal run; quitting the loop lets the waiting exec return. The window is
    // hidden, not deleted, so the next run can show it again.
    if (FLoop)
        FLoop->quit();
    QWidget::closeEvent(event);
}

}  // namespace app
