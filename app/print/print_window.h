// TFPr, the print window "Seitenansicht": runs a report and previews its
// pages, prints them or exports them to a file whose format follows the
// file's extension.
//
// A run starts by template name (found in the report folder, else in the
// embedded report store) or with a report the caller loaded itself.  The
// command word of a run: "p" prints one copy on the current printer
// without a dialog, "e" exports through the save dialog without showing
// the window, anything else ("v") previews: the window is shown, modally
// when Modal is set, else the run returns at once.
//
// Tool bar: page label (a click asks for the page), thumbnails, zoom 100,
// page width, whole page, the zoom (25 to 600 in steps of 5), first,
// previous, next and last page, go to page, designer, export, printer
// set-up, print, close.  Keys: + > zoom in, - < zoom out, D P print, E S
// export, G go to page, Escape close, Page Up / Page Down, Home / End.
//
// Export: the save dialog proposes the report's name + "_" + the start of
// the run as yyyymmdd_hhmmss.  Extensions .pdf, .rtf, .xls, .htm/.html,
// .jpg/.jpeg, .gif, .bmp and .txt choose the format (ignoring case); a
// name without extension gets the chosen filter's; any other extension is
// refused with "Format nicht definiert (<ext>)!".  Pictures are written one
// file per page at 150 dpi (name_1.jpg, name_2.jpg ... for several pages).
// ExportFileName, when set, is written without any dialog (the program's
// own tests and scripted runs).
#pragma once

#include "app/report_store.h"
#include "platform/report/report.h"

#include <QWidget>

#include <memory>
#include <string>

class QAction;
class QEventLoop;
class QPrinter;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace report {
class PreviewWidget;
}

namespace app {

// The maker's web address, as the exports name their creator.
std::string makerWebAddress();

class TFPr : public QWidget {
    Q_OBJECT
public:
    explicit TFPr(QWidget* parent = nullptr);
    ~TFPr() override;

    // --- runs -----------------------------------------------------------------
    // By name: "p" when print is set, else "v"; nothing for an empty name.
    void exec(const std::string& Datei, bool print);
    // By name with a command word; opt is passed by every caller as "".
    void exec(const std::string& reportName, const std::string& cmd, const std::string& opt);
    void exec(report::Report& FastRep, bool print);
    // The run itself.
    void exec(report::Report& FastRep, const std::string& cmd, const std::string& opt);

    // The report's printer := the current printer (errors ignored).
    void setPrinter();

    // --- the report store -------------------------------------------------------
    int SaveAllRep(const std::string& p, int opt, const std::string& rep) { return Store.SaveAllRep(p, opt, rep); }
    bool SaveRep(const std::string& r, const std::string& d) { return Store.SaveRep(r, d); }
    bool SaveRep1(const std::string& Datei) { return Store.SaveRep1(Datei); }
    bool LoadFromRep1() { return Store.LoadFromRep1(); }

    // --- window actions -----------------------------------------------------------
    void btPrintClick();
    void btPrinterSetupClick();
    void btExportClick();
    // Writes the prepared pages to that file, the format by its extension;
    // false (with the message) for an unknown extension or a failed write.
    bool exportTo(const std::string& fileName);
    void btDesignClick();
    void goToPage();
    void updatePageLabel();
    // The page the preview shows (0 without pages).
    int currentPreviewPage() const;
    // One millimetre in report units.
    static double getPt(double mm) { return mm * 3.77953; }

    report::Report Report1;
    report::Report* FR = &Report1;
    ReportStore Store;
    std::string ReportPath;
    std::string Title;
    double FRDatum = 0;
    bool Modal = false;
    int Copies = 1;
    // When set, exports write this file without the save dialog.
    std::string ExportFileName;
    // The printer of direct prints and of the print button.
    std::unique_ptr<QPrinter> Printer;

    report::PreviewWidget* Blatt;
    QToolBar* ToolBar;
    QToolButton* lPage;
    QAction* btThumbnail;
    QAction* btZoom100;
    QAction* btPageWidth;
    QAction* btWholePage;
    QSpinBox* eZoom;
    QAction* btFirst;
    QAction* btPrior;
    QAction* btNext;
    QAction* btLast;
    QAction* btGoTo;
    QAction* btDesign;
    QAction* btExport;
    QAction* btPrinterSetup;
    QAction* btPrint;
    QAction* btClose;

    // The save dialog's filter.
    static const char* const SaveFilter;
    // The default export file name of the current run (without extension).
    std::string defaultExportName() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Target;
    std::unique_ptr<Target> FTarget;
    QEventLoop* FLoop = nullptr;
    bool handleKey(int key, const QString& text);
    void zoomBy(int delta);
    void syncZoom();
};

}  // namespace app
