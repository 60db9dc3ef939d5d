// links: platform_report
// Reports through the engine: an invoice of 50 positions (the fixed
// invoice template) prepared and exported to PDF, and a list of 10,000
// invoices (the list template) prepared and exported.  Beside them the
// library called: the same rows drawn straight with QPainter into a
// QPdfWriter, without templates, script or layout, so the ratio is what
// the engine adds.  Counters: pages, the heap the prepared pages hold and
// the process's peak resident size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>

#include <malloc.h>
#include <sys/resource.h>

#include <string>

#include "app/print/template_test_support.h"

using namespace app::testing;

namespace {

// Each engine benchmark goes through runReport, which builds the data, loads a template and then
// times preparing and exporting together; each plain Qt benchmark goes through drawRows, which
// times only drawing and writing. Both helpers call app() first, because fonts and text need a
// living QApplication. It is built on the first call and shared by all later ones, and its argc
// and argv are static because QApplication keeps references to them.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "report_bench";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

// Linux gives ru_maxrss in kilobytes. It is a high-water mark for the whole process and never
// falls, so a benchmark run after a larger one reports the larger one's peak.
double peakRssMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

std::vector<Pos> positions(int n)
{
    std::vector<Pos> out;
    for (int i = 0; i < n; ++i) {
        Pos p;
        p.bezeichnung = "Artikel " + std::to_string(i + 1);
        p.menge = 1 + i % 3;
        p.preis = 12.5 + i;
        // Every fourth position gets "2", starting with the first: i = 0, 4, 8. Every fifth also
        // gets a two-line text, so 10 of 50 rows are taller.
        p.mwstc = i % 4 ? "1" : "2";
        if (i % 5 == 0)
            p.text = "Lieferung in zwei Teilen\r\nSeriennummer " + std::to_string(1000 + i);
        out.push_back(p);
    }
    return out;
}

void fillOrders(Invoice& inv, int n)
{
    // Starts at 1, so n - 1 records are appended and n = 1 adds none.
    for (int i = 1; i < n; ++i) {
        inv.auftrag.Append();
        inv.auftrag.FieldByName("AuftrNr")->SetAsInteger(100 + i);
        inv.auftrag.FieldByName("Rechnung")->SetAsInteger(2000 + i);
        inv.auftrag.FieldByName("Titel")->SetAsString("Rechnung");
        inv.auftrag.FieldByName("Name")->SetAsString("Kunde " + std::to_string(i));
        // The day stays within 1 to 28, which is valid in every month: i = 30 gives 3 July.
        inv.auftrag.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 1 + i % 12, 1 + i % 28));
        inv.auftrag.FieldByName("Total")->SetAsFloat(10.05 * i);
        inv.auftrag.Post();
    }
    // Appending leaves the dataset on the last record, so it goes back to the start before the
    // report reads it.
    inv.auftrag.First();
}

void runReport(benchmark::State& state, const char* templ, int positionsCount, int orders)
{
    app();
    rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
    Invoice inv;
    inv.positions = positions(positionsCount);
    inv.build();
    fillOrders(inv, orders);
    inv.report.loadFromFile(templatePath(templ));
    report::PdfOptions o;
    o.title = "Ostrafin";
    std::string pdf = std::string("/tmp/report_bench_") + templ + ".pdf";
    size_t held = 0;
    size_t pages = 0;
    for (auto _ : state) {
        // Frees the previous pass's pages before the first heap reading; otherwise their release
        // inside prepare() would be subtracted from the new pages' size.
        inv.report.prepared() = report::PreparedReport {};
        size_t before = mallinfo2().uordblks;
        inv.report.prepare();
        size_t after = mallinfo2().uordblks;
        // The sizes are unsigned, so a shrinking heap would wrap to a huge number without this
        // check.
        held = after > before ? after - before : 0;
        pages = inv.report.prepared().pages.size();
        report::exportPdf(inv.report.prepared(), pdf, o);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["prepared_MB"] = held / 1048576.0;
    state.counters["peak_rss_MB"] = peakRssMb();
    std::remove(pdf.c_str());
}

void BM_Invoice50PositionsToPdf(benchmark::State& state)
{
    runReport(state, "Auftrag1.fr3", 50, 1);
}
BENCHMARK(BM_Invoice50PositionsToPdf)->Unit(benchmark::kMillisecond);

void BM_List10000InvoicesToPdf(benchmark::State& state)
{
    runReport(state, "Auftrag_Liste.fr3", 1, 10000);
}
// One pass only, so the library does not repeat the long run to gather time.
BENCHMARK(BM_List10000InvoicesToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// The library called: rows drawn straight into a PDF, 60 rows a page.
void drawRows(benchmark::State& state, int rows)
{
    app();
    std::string pdf = "/tmp/report_bench_plain.pdf";
    for (auto _ : state) {
        QPdfWriter w(QString::fromStdString(pdf));
        w.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&w);
        QFont f("Arial");
        f.setPointSizeF(10);
        p.setFont(f);
        // Four millimetres in device units, so row 60 of a page sits about 10.1 inches down,
        // within A4's 11.7.
        double line = w.resolution() * 4 / 25.4;
        for (int i = 0; i < rows; ++i) {
            // The painter already starts on a page, so row 0 asks for none; 10000 rows make 167
            // pages.
            if (i > 0 && i % 60 == 0)
                w.newPage();
            double y = w.resolution() * 0.8 + (i % 60) * line;
            p.drawText(QPointF(w.resolution() * 0.6, y), QString("Artikel %1").arg(i));
            p.drawText(QPointF(w.resolution() * 2.5, y), QString("Kunde %1, CH 8000 Zuerich").arg(i));
            p.drawText(QPointF(w.resolution() * 7.0, y), QString("%1,50").arg(i * 10));
        }
        // Finishes the PDF inside the timed loop, so that cost is counted too.
        p.end();
    }
    state.counters["peak_rss_MB"] = peakRssMb();
    std::remove(pdf.c_str());
}

void BM_Qt50RowsToPdf(benchmark::State& state)
{
    drawRows(state, 50);
}
BENCHMARK(BM_Qt50RowsToPdf)->Unit(benchmark::kMillisecond);

void BM_Qt10000RowsToPdf(benchmark::State& state)
{
    drawRows(state, 10000);
}
BENCHMARK(BM_Qt10000RowsToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
