// The band engine: turns a report design and its datasets into prepared
// pages.
//
// Order on a page: the page's before-print event; the page footer is
// measured (its height is known before any fit test); the page header and
// its child chain; the column header and its chain; then the master rows,
// each with its child chain.  A row whose chain does not fit above the
// column footer and the page footer starts a new page: first the column
// footer prints (the data cursor still stands on the row that did not fit,
// so "not at the end" holds), then the page footer at the bottom, the
// page's after-print event, and the next page begins.  After the data: the
// column footer (now at the end of the data), the report summary chain,
// the page footer.  A row that does not fit on an empty page is placed
// anyway, cut at the page footer, so pagination always advances.
//
// Child chains: a band's child prints right after it; a hidden band drops
// its children unless it prints children even when hidden.
//
// Running sums (SUM in a text) add a master row's value once the row is
// placed on a page, never before; they are not reset per page.
//
// Stretch: a stretching text grows to its wrapped text (never shrinks);
// objects below it that overlap it horizontally move down with it; a
// stretching band grows to its lowest object.  Positions may be negative
// and are not clipped to the band.  An auto-width text takes its text's
// width, growing to the right when left-aligned, to the left when
// right-aligned and around its centre when centred.
#pragma once

#include "platform/report/prepared_report.h"
#include "platform/report/report_data.h"
#include "platform/report/report_model.h"
#include "platform/report/text_expr.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace report {

class EReportError : public rtl::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EReportError"; }
};

// What the engine needs of the report around it.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual ReportDataSet* findDataSet(const std::string& name) = 0;
    // Runs a script procedure with the page, band or object as sender.
    virtual void runEvent(const std::string& procedure, Page* page, Band* band, ReportObject* object) = 0;
    // A rich-text document of RTF bytes, laid out at the width in units
    // (nullptr: nothing to show).
    virtual std::shared_ptr<QTextDocument> richText(const std::string& rtf, double width) = 0;
};

class LayoutEngine {
public:
    explicit LayoutEngine(EngineHost& host) : FHost(host) {}

    // Prepares the design (which the events may change); the time stamp is
    // what [Date] and [Time] show.
    PreparedReport prepare(ReportDesign& design, double now);

    // While preparing: the page being prepared (from 1) and the current
    // position on it, in units from the top margin.
    int pageNo() const { return FPageNo; }
    double curY() const { return FCurY; }

    // Pages beyond this end the run with an error (a runaway report).
    void setMaxPages(int pages) { FMaxPages = pages; }

private:
    struct PlacedObject;
    struct PreparedBand;

    void runPage(Page& page);
    void startPage();
    void endPage();
    std::vector<PreparedBand> prepareChain(Band* band, double startY);
    PreparedBand prepareBand(Band& band, double y);
    void placeChain(std::vector<PreparedBand>& chain, double clipBottom);
    double chainHeight(const std::vector<PreparedBand>& chain) const;
    double freeBottom() const;
    void printColumnFooter();
    void addRowToSums();

    std::string evaluate(const TextObject& t, bool& allZero);
    const std::vector<TextPart>& parsed(const TextObject& t);
    rtl::Variant exprValue(const TextExpr& e, std::string& display);
    Band* child(const Band& b) const;

    EngineHost& FHost;
    ReportDesign* FDesign = nullptr;
    Page* FPage = nullptr;
    PreparedReport FOut;
    PreparedPage* FCurrent = nullptr;
    int FPageNo = 0;
    double FCurY = 0;
    double FFooterHeight = 0;
    double FNow = 0;
    int FMaxPages = 100000;
    int FRowsOnPage = 0;
    bool FInPage = false;

    Band* FPageHeader = nullptr;
    Band* FColumnHeader = nullptr;
    Band* FMaster = nullptr;
    Band* FColumnFooter = nullptr;
    Band* FSummary = nullptr;
    Band* FPageFooter = nullptr;
    ReportDataSet* FMasterData = nullptr;

    std::map<const TextObject*, std::pair<std::string, std::vector<TextPart>>> FParsed;
    std::map<std::string, double> FSums;  // "dataset.field" (lower case)
};

}  // namespace report
