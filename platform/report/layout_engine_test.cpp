/*
 * Runs the layout engine over a small invoice design and checks the prepared pages it returns.
 * Most tests build the design, change a band or add a text, and pass it to prepareInvoice, which
 * connects dataset, events and engine and leaves the pages in an InvoiceRun. The checks then look
 * texts up by object name and compare boxes, counts and amounts. Design positions are written in
 * millimetres from the band's corner, while the boxes checked are in units from the paper's
 * corner, so expected values add the margins. Tests that need an error or a page limit drive the
 * engine directly.
 */
#include "platform/report/layout_engine.h"
#include "platform/report/report_test_support.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/variant_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>

using namespace report;
using namespace report::testing;

namespace {

// Takes millimetres and stores units. The band owns the new object; the returned pointer only lets
// the caller set further properties and must not outlive the design. The downcast holds because
// the object handed over was created here as a TextObject.
TextObject* addText(Band& b, const std::string& name, double x, double y, double w, double h, const std::string& text)
{
    auto t = std::make_unique<TextObject>();
    t->name = name;
    t->left = mmToUnits(x);
    t->top = mmToUnits(y);
    t->width = mmToUnits(w);
    t->height = mmToUnits(h);
    t->text = text;
    return static_cast<TextObject*>(b.add(std::move(t)));
}

// The kind decides where the engine prints the band, not the order of the calls. As with addText,
// the page keeps ownership and the pointer is for further settings.
Band* addBand(Page& p, const std::string& name, BandKind kind, double heightMm)
{
    auto b = std::make_unique<Band>();
    b->name = name;
    b->kind = kind;
    b->height = mmToUnits(heightMm);
    return p.add(std::move(b));
}

// An invoice shaped like the application's: header, column header, rows
// with a position-text child, carry-over footer, summary, page footer.
std::unique_ptr<ReportDesign> invoiceDesign()
{
    // Bands are linked by name: a childName must match the name of a band on the same page, and
    // the onBeforePrint names must match the keys prepareInvoice registers. Vertically the
    // margins, header, column header and the two footers take 10 + 40 + 10 + 6 + 9 + 5 = 80 mm,
    // which leaves 217 mm of a 297 mm page, at most 54 rows of 4 mm.
    auto d = std::make_unique<ReportDesign>();
    d->name = "Test";
    Page* p = d->add(std::make_unique<Page>());
    p->leftMargin = 15;
    p->rightMargin = 10;
    p->topMargin = 10;
    p->bottomMargin = 5;
    Band* head = addBand(*p, "PageHeader1", BandKind::PageHeader, 40);
    addText(*head, "Letterhead", 0, 0, 127, 35, "Firma");
    Band* colHead = addBand(*p, "ColumnHeader1", BandKind::ColumnHeader, 10);
    addText(*colHead, "Seite", 140, 0, 45, 5, "Seite: [Page#]")->hAlign = HAlign::Right;
    Band* master = addBand(*p, "MasterData1", BandKind::MasterData, 4);
    master->dataSet = "DBPos";
    master->stretch = true;
    master->childName = "ChildText";
    addText(*master, "Menge", 0, 0, 10, 4, "[DBPos.\"Menge\"]");
    TextObject* bez = addText(*master, "Bezeichnung", 45, 0, 80, 4, "[DBPos.\"Bezeichnung\"]");
    bez->stretch = true;
    TextObject* total = addText(*master, "Total", 163, 0, 22, 4, "[DBPos.\"Total\"]");
    total->hAlign = HAlign::Right;
    total->displayFormat = "%2.2n";
    Band* child = addBand(*p, "ChildText", BandKind::Child, 5);
    child->stretch = true;
    child->onBeforePrint = "ChildTextOnBeforePrint";
    addText(*child, "PosText", 23, 0, 118, 5, "[DBPos.\"Text\"]")->stretch = true;
    Band* foot = addBand(*p, "ColumnFooter1", BandKind::ColumnFooter, 6);
    foot->onBeforePrint = "ColumnFooter1OnBeforePrint";
    // The literal is split because a hex escape takes in the hex digits that follow it: written in
    // one piece, \x9C would swallow the "be" of the next letters.
    addText(*foot, "UebertragLabel", 0, 1, 40, 5,
            "\xC3\x9C"
            "bertrag");
    TextObject* sum = addText(*foot, "Uebertrag", 140, 1, 45, 5, "[SUM(<DBPos.\"Total\">)]");
    sum->hAlign = HAlign::Right;
    sum->displayFormat = "%2.2n";
    // The summary has no height and stays hidden; it exists only to start the chain that prints
    // ChildTotal after the data. Without printChildIfInvisible the total would vanish with it.
    Band* summary = addBand(*p, "ReportSummary1", BandKind::ReportSummary, 0);
    summary->visible = false;
    summary->printChildIfInvisible = true;
    summary->childName = "ChildTotal";
    Band* totalBand = addBand(*p, "ChildTotal", BandKind::Child, 8);
    addText(*totalBand, "TotalLabel", 0, 1, 40, 5, "Total");
    Band* pf = addBand(*p, "PageFooter1", BandKind::PageFooter, 9);
    addText(*pf, "Footer", 0, 0, 185, 4, "Fusszeile");
    return d;
}

// The adapter points into positions and the host points to the adapter, so the member order
// matters: destruction runs in reverse, and host and adapter go before the dataset they use. The
// event handlers hold a reference to the run itself, so it must stay where it is once prepared.
struct InvoiceRun {
    std::unique_ptr<data::TClientDataSet> positions;
    std::unique_ptr<DataSetAdapter> adapter;
    TestHost host;
    PreparedReport out;
};

// Prepares the invoice over the positions: the carry-over shows while the
// positions continue, the position text only when there is one.
void prepareInvoice(InvoiceRun& r, const std::vector<Position>& rows, ReportDesign* design = nullptr)
{
    r.positions = makePositions(rows);
    r.adapter = std::make_unique<DataSetAdapter>("DBPos", r.positions.get());
    r.host.dataSets["DBPos"] = r.adapter.get();
    // The built-in design lives only until this function returns, while a design passed in stays
    // with the caller. The tests read r.out after that, so the prepared pages must stand on their
    // own.
    auto owned = design ? nullptr : invoiceDesign();
    ReportDesign& d = design ? *design : *owned;
    // On a page break the cursor stands on the row that did not fit, so eof is false and the
    // carry-over shows; after the last row it is true and the band hides.
    r.host.events["ColumnFooter1OnBeforePrint"] = [&r](Page*, Band* b, ReportObject*) {
        b->visible = !r.adapter->eof();
    };
    // Sets the flag both ways because one band object serves all the rows: a handler that only hid
    // it would have nothing to show it again for the next row with a text.
    r.host.events["ChildTextOnBeforePrint"] = [&r](Page*, Band* b, ReportObject*) {
        b->visible = !rtl::VarToStr(r.adapter->value("Text")).empty();
    };
    LayoutEngine engine(r.host);
    r.out = engine.prepare(d, 46000.5);
}

// Reads an amount as the report prints it, with dots between thousands and a decimal comma:
// "1.234,56" becomes "1234.56". A text without a number makes stod throw, which fails the test.
double parseAmount(const std::string& s)
{
    std::string t;
    for (char c : s)
        if (c != '.')
            t += c == ',' ? '.' : c;
    return std::stod(t);
}

}  // namespace

TEST(LayoutEngine, OnePageInvoiceHasNoCarryOver)
{
    InvoiceRun r;
    prepareInvoice(r, {Position {}, Position {2, "Zwei", 5, 0, 10, "Langer Text"}});
    ASSERT_EQ(r.out.pages.size(), 1u);
    const auto& page = r.out.pages[0];
    EXPECT_FALSE(pageHasText(page, "\xC3\x9C"
                                   "bertrag"));
    EXPECT_EQ(textsNamed(page, "Total").size(), 2u);
    EXPECT_EQ(textsNamed(page, "PosText").size(), 1u) << "the empty position text is hidden";
    EXPECT_TRUE(pageHasText(page, "Seite: 1"));
    EXPECT_TRUE(pageHasText(page, "Total"));
    // The Total column ends at 185 mm of the printable width (15 mm margin).
    const auto* t = textsNamed(page, "Total")[0];
    // 163 + 22 = 185 mm inside the band, plus the 15 mm left margin, gives 200 mm from the paper's
    // edge.
    EXPECT_NEAR(unitsToMm(t->box.right()), 200.0, 0.01);
}

// Property test: over random position lists (lengths, long texts) every
// row lands exactly once, each page but the last shows the carry-over of
// the rows placed so far, and the last page shows none.
TEST(LayoutEngine, CarryOversAddUpOverRandomInvoices)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(20110307);
    std::uniform_int_distribution<int> count(1, 140);
    // Amounts run from -50.00 to 2500.00 in whole cents, so the two printed decimals lose nothing
    // and both the minus sign and the thousands separator get exercised.
    std::uniform_int_distribution<int> cents(-5000, 250000);
    std::uniform_int_distribution<int> textLines(0, 12);
    std::bernoulli_distribution hasText(0.2);
    for (int iteration = 0; iteration < 25; ++iteration) {
        std::vector<Position> rows(static_cast<size_t>(count(rng)));
        double expected = 0;
        for (auto& p : rows) {
            p.total = cents(rng) / 100.0;
            expected += p.total;
            if (hasText(rng)) {
                // Zero lines is possible too and leaves the text empty, as if the row had none.
                int n = textLines(rng);
                for (int i = 0; i < n; ++i)
                    p.text += "Zeile " + std::to_string(i) + " eines langen Positionstextes\r\n";
            }
            // In 9 of the 25 runs the description is one long word without spaces, far too long
            // for its 80 mm column.
            if (iteration % 3 == 0)
                p.bezeichnung = std::string(200, 'x');
        }
        InvoiceRun r;
        prepareInvoice(r, rows);
        ASSERT_FALSE(r.out.pages.empty());
        // The positions end on the last page that holds rows (the totals
        // may follow on one more page).
        size_t lastRowPage = 0;
        for (size_t pi = 0; pi < r.out.pages.size(); ++pi)
            if (!textsNamed(r.out.pages[pi], "Total").empty())
                lastRowPage = pi;
        double running = 0;
        size_t seen = 0;
        for (size_t pi = 0; pi < r.out.pages.size(); ++pi) {
            const auto& page = r.out.pages[pi];
            // The page's rows are added before its carry-over is checked, since the footer must
            // already include them. A row counted too early, while it was still being tested for
            // fit, would make the printed sum exceed this one.
            for (const auto* t : textsNamed(page, "Total")) {
                running += parseAmount(t->plain);
                ++seen;
            }
            auto carry = textsNamed(page, "Uebertrag");
            if (pi < lastRowPage) {
                // Must be an ASSERT: the next check reads carry[0].
                ASSERT_EQ(carry.size(), 1u) << "page " << pi + 1 << " of " << r.out.pages.size();
                EXPECT_NEAR(parseAmount(carry[0]->plain), running, 0.005) << "page " << pi + 1;
            } else {
                EXPECT_TRUE(carry.empty()) << "no carry-over once the positions end";
            }
            EXPECT_TRUE(pageHasText(page, "Seite: " + std::to_string(pi + 1)));
        }
        EXPECT_EQ(seen, rows.size()) << "no row lost, none twice";
        EXPECT_NEAR(running, expected, 0.005);
        // Every row stays above the page footer.
        for (const auto& page : r.out.pages)
            for (const auto* t : textsNamed(page, "Total"))
                EXPECT_LE(unitsToMm(t->box.bottom()), 297.0 - 5 - 9 + 0.01);
    }
}

TEST(LayoutEngine, RowTallerThanAPageIsPlacedWithoutLooping)
{
    Position huge;
    for (int i = 0; i < 400; ++i)
        huge.text += "Zeile " + std::to_string(i) + "\r\n";
    InvoiceRun r;
    // By the engine's rules the first row fills page 1, the huge one moves to page 2 and is cut
    // there, and the third follows on page 3. The limit of 4 leaves one page to spare.
    prepareInvoice(r, {Position {}, huge, Position {}});
    EXPECT_LE(r.out.pages.size(), 4u);
    size_t rows = 0;
    for (const auto& page : r.out.pages)
        rows += textsNamed(page, "Total").size();
    EXPECT_EQ(rows, 3u);
}

TEST(LayoutEngine, StretchMovesOnlyObjectsBelowThatOverlap)
{
    auto d = invoiceDesign();
    Band* head = d->findBand("PageHeader1");
    TextObject* address = addText(*head, "Address", 100, 3, 85, 10, "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n");
    address->stretch = true;
    // Objects move down in any case, but the band itself grows only if it stretches too.
    head->stretch = true;
    addText(*head, "Place", 100, 15, 85, 5, "Ort");  // below the address: moves
    addText(*head, "Title", 0, 15, 59, 7, "Titel");  // beside it: stays
    InvoiceRun r;
    prepareInvoice(r, {Position {}}, d.get());
    const auto& page = r.out.pages[0];
    const auto* a = textsNamed(page, "Address")[0];
    const auto* place = textsNamed(page, "Place")[0];
    const auto* title = textsNamed(page, "Title")[0];
    EXPECT_GT(a->box.height(), mmToUnits(10)) << "8 lines do not fit 10 mm";
    // The design leaves 2 mm between them: the address ends at 3 + 10 = 13 mm and the place starts
    // at 15 mm.
    EXPECT_NEAR(place->box.top() - a->box.bottom(), mmToUnits(2), 0.05) << "keeps its distance below";
    EXPECT_NEAR(unitsToMm(title->box.top()), 10 + 15, 0.01);
    // The band grew, so the column header starts lower.
    const auto* seite = textsNamed(page, "Seite")[0];
    // Without growth the column header would start at exactly 50 mm; the extra half millimetre
    // keeps rounding from passing as growth.
    EXPECT_GT(unitsToMm(seite->box.top()), 10 + 40 + 0.5);
}

TEST(LayoutEngine, APageFooterTextThatGrowsStaysAboveTheBottomMargin)
{
    auto d = invoiceDesign();
    Band* pf = d->findBand("PageFooter1");  // 9 mm, does not stretch
    addText(*pf, "Lines", 0, 1, 60, 4, "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh")->stretch = true;
    InvoiceRun r;
    prepareInvoice(r, {Position {}}, d.get());
    const auto& page = r.out.pages[0];
    const auto* lines = textsNamed(page, "Lines")[0];
    EXPECT_GT(lines->box.height(), mmToUnits(9)) << "8 lines do not fit the band";
    // A footer left at 283 mm would start this text at 284 mm, and more than 9 mm of height would
    // then pass the limit of 292 mm. Only together do the two checks prove the move.
    EXPECT_LE(lines->box.bottom(), mmToUnits(297 - 5) + 0.01) << "the footer moved up to hold them";
}

TEST(LayoutEngine, AutoWidthGrowsAwayFromTheAlignment)
{
    auto d = invoiceDesign();
    Band* pf = d->findBand("PageFooter1");
    struct Case {
        HAlign align;
        const char* name;
    } cases[] = {{HAlign::Left, "L"}, {HAlign::Right, "R"}, {HAlign::Center, "C"}};
    for (const auto& c : cases) {
        TextObject* t = addText(*pf, c.name, 60, 0, 60, 4, "ein recht langer Fusstext, der breiter ist");
        t->autoWidth = true;
        t->hAlign = c.align;
    }
    InvoiceRun r;
    prepareInvoice(r, {Position {}}, d.get());
    const auto& page = r.out.pages[0];
    const auto* l = textsNamed(page, "L")[0];
    const auto* rr = textsNamed(page, "R")[0];
    const auto* cc = textsNamed(page, "C")[0];
    // The edges of the designed box on the page, 75 mm and 135 mm; each alignment must keep its
    // own anchor: left edge, right edge or centre.
    double x0 = mmToUnits(15 + 60), x1 = mmToUnits(15 + 120);
    EXPECT_NEAR(l->box.left(), x0, 0.01);
    EXPECT_NEAR(rr->box.right(), x1, 0.01);
    EXPECT_NEAR((cc->box.left() + cc->box.right()) / 2, (x0 + x1) / 2, 0.01);
    EXPECT_NEAR(l->box.width(), rr->box.width(), 0.01);
    EXPECT_EQ(l->text.lines.size(), 1u) << "auto width does not wrap";
}

TEST(LayoutEngine, ChildChainsFollowVisibility)
{
    // A hidden band drops its children unless it prints them even when hidden.
    for (bool printHidden : {false, true}) {
        auto d = invoiceDesign();
        Band* summary = d->findBand("ReportSummary1");
        summary->printChildIfInvisible = printHidden;
        InvoiceRun r;
        prepareInvoice(r, {Position {}}, d.get());
        EXPECT_EQ(textsNamed(r.out.pages.back(), "TotalLabel").size(), printHidden ? 1u : 0u);
    }
}

TEST(LayoutEngine, NegativePositionsAreNotClipped)
{
    auto d = invoiceDesign();
    Band* head = d->findBand("PageHeader1");
    // The offsets are exactly the left and top margins, negated, so the text lands in the paper's
    // corner.
    TextObject* logo = addText(*head, "Logo", -15, -10, 20, 5, "Logo");
    (void)logo;
    InvoiceRun r;
    prepareInvoice(r, {Position {}}, d.get());
    const auto* t = textsNamed(r.out.pages[0], "Logo")[0];
    EXPECT_NEAR(t->box.left(), 0, 0.01);
    EXPECT_NEAR(t->box.top(), 0, 0.01);
}

TEST(LayoutEngine, EventOrderOnAPage)
{
    auto d = invoiceDesign();
    d->pages[0]->onBeforePrint = "PageBefore";
    d->pages[0]->onAfterPrint = "PageAfter";
    d->findBand("PageHeader1")->onBeforePrint = "HeaderBefore";
    d->findBand("PageFooter1")->onBeforePrint = "FooterBefore";
    InvoiceRun r;
    prepareInvoice(r, {Position {}}, d.get());
    // FooterBefore comes once and late: measuring the footer at the start of the page must not run
    // its event. The events of the child and the column footer are logged although both bands then
    // hide themselves.
    std::vector<std::string> want = {
        "PageBefore",   "HeaderBefore", "ChildTextOnBeforePrint", "ColumnFooter1OnBeforePrint",
        "FooterBefore", "PageAfter"};
    EXPECT_EQ(r.host.log, want);
}

TEST(LayoutEngine, UnknownDatasetIsAnError)
{
    auto d = invoiceDesign();
    // No dataset is registered, so the master band's "DBPos" cannot be found.
    TestHost host;
    LayoutEngine engine(host);
    EXPECT_THROW(engine.prepare(*d, 0), EReportError);
}

TEST(LayoutEngine, RunawayReportStopsAtThePageLimit)
{
    // A master band higher than any page never fits: each row is placed by
    // force on its own page, and the limit ends the run.
    auto d = invoiceDesign();
    d->findBand("MasterData1")->height = mmToUnits(400);
    InvoiceRun r;
    // Built by hand because the page limit has to be set before prepare runs. Twenty rows would
    // end by themselves after about twenty pages, so an error can only come from the limit of 5.
    r.positions = makePositions(std::vector<Position>(20));
    r.adapter = std::make_unique<DataSetAdapter>("DBPos", r.positions.get());
    r.host.dataSets["DBPos"] = r.adapter.get();
    LayoutEngine engine(r.host);
    engine.setMaxPages(5);
    EXPECT_THROW(engine.prepare(*d, 0), EReportError);
}
