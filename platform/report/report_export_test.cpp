/*
 * Checks the report export by building small pages by hand, exporting them and looking at what
 * comes out. samplePages supplies the input for each test, so the positions and colours set there
 * are the numbers the assertions expect. Files go into a temporary directory and are read back
 * mainly with command line tools through run(), whose output is searched as text. The last test
 * needs no file and reads pixels from the rendered image.
 */
#include "platform/report/report_export.h"

#include "platform/report/page_renderer.h"
#include "platform/report/report_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <regex>

using namespace report;
using namespace report::testing;

namespace {

// A page with a right-aligned amount ending at 185 mm of the printable
// width, an umlaut and a rule.
PreparedReport samplePages(int pages)
{
    PreparedReport r;
    r.name = "Ostrafin";
    for (int i = 0; i < pages; ++i) {
        PreparedPage page;
        FontSpec f;
        PreparedText t;
        // Positions count from the paper's edge, so the left margin of 15 mm is part of them. The
        // box runs from 178 mm to 178 + 22 = 200 mm.
        t.box = QRectF(mmToUnits(15 + 163), mmToUnits(50), mmToUnits(22), mmToUnits(4));
        t.hAlign = HAlign::Right;
        // The 4 units taken off are 2 units of inner spacing on each side. They leave about 83.2 -
        // 4 = 79.2 units for the line.
        t.text = layoutRuns(plainRuns("1.234,50", f), t.box.width() - 4, true);
        t.plain = "1.234,50";
        page.items.emplace_back(std::in_place_type<PreparedText>, std::move(t));
        PreparedText u;
        u.box = QRectF(mmToUnits(15), mmToUnits(60), mmToUnits(40), mmToUnits(5));
        // The literal is split after the umlaut because a hex escape takes every hex digit that
        // follows, and the "b" of the next word is one.
        u.text = layoutRuns(plainRuns("\xC3\x9C"
                                      "bertrag Seite " +
                                          std::to_string(i + 1),
                                      f),
                            u.box.width() - 4, true);
        // 12632256 is 0xC0C0C0, 192 in each channel, which the pixel test below compares with.
        u.fill = 12632256;
        page.items.emplace_back(std::in_place_type<PreparedText>, std::move(u));
        PreparedLine l;
        l.from = QPointF(mmToUnits(15), mmToUnits(70));
        l.to = QPointF(mmToUnits(200), mmToUnits(70));
        page.items.emplace_back(std::in_place_type<PreparedLine>, l);
        r.pages.push_back(page);
    }
    return r;
}

// Value after "key:" in the tool's output, up to the end of the line since the dot stops there. A
// missing key gives an empty string, so the comparison fails instead of throwing. The key goes
// into the pattern unescaped and must hold no regex characters.
std::string field(const std::string& info, const std::string& key)
{
    std::regex rx(key + ":\\s*(.*)");
    std::smatch m;
    return std::regex_search(info, m, rx) ? m[1].str() : "";
}

}  // namespace

TEST(ReportExport, PdfCarriesMetadataEmbeddedFontsAndPositions)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("r.pdf").toStdString();
    PdfOptions o;
    o.title = "Ostrafin";
    o.creator = "Ostrafin (https://www.ostrafin.de)";
    exportPdf(samplePages(2), path, o);
    std::string info = run("pdfinfo '" + path + "' 2>&1");
    EXPECT_EQ(field(info, "Title"), "Ostrafin");
    // The options above set no subject, so this pins the one the export supplies by itself.
    EXPECT_EQ(field(info, "Subject"), "Report PDF export");
    EXPECT_EQ(field(info, "Creator"), "Ostrafin (https://www.ostrafin.de)");
    EXPECT_EQ(field(info, "Pages"), "2");
    EXPECT_EQ(field(info, "Encrypted"), "no");
    EXPECT_NE(field(info, "Page size").find("(A4)"), std::string::npos) << info;
    std::string fonts = run("pdffonts '" + path + "' 2>&1");
    EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
    // Column "emb" of every font line says yes.
    std::regex fontLine("\\n\\S+\\s+.*?\\s(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+");
    int count = 0;
    for (auto it = std::sregex_iterator(fonts.begin(), fonts.end(), fontLine); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1].str(), "yes") << fonts;
        ++count;
    }
    // Without a matching font line the loop above would check nothing and still pass.
    EXPECT_GT(count, 0) << fonts;
    EXPECT_NE(run("qpdf --check '" + path + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
    // The second command rewrites the file uncompressed and without object streams, so that grep
    // can find the viewer preference as plain text.
    EXPECT_NE(run("qpdf --show-object=trailer '" + path + "' 2>&1; qpdf --qdf --object-streams=disable '" + path +
                  "' - 2>/dev/null | grep -a PrintScaling")
                  .find("/PrintScaling /None"),
              std::string::npos);
    // The amount ends at 200 mm from the paper's edge (185 mm of the
    // printable width), less the inner spacing.
    std::string bbox = run("pdftotext -bbox -f 1 -l 1 '" + path + "' - 2>&1");
    std::smatch m;
    // An assertion that stops the test, because the next step converts the captured number.
    ASSERT_TRUE(std::regex_search(bbox, m, std::regex("xMax=\"([0-9.]+)\"[^>]*>1\\.234,50<")));
    // PDF coordinates are points, 72 to the inch. The expected edge is 200 - 2 / 3.77953 = 199.47
    // mm, about 565.4 points. The tolerance of 0.4 mm is below the spacing of 0.53 mm, so text
    // drawn without it would fail.
    double xMaxMm = std::stod(m[1].str()) / 72.0 * 25.4;
    EXPECT_NEAR(xMaxMm, 200 - unitsToMm(2), 0.4);
    EXPECT_NE(bbox.find("\xC3\x9C"
                        "bertrag"),
              std::string::npos);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "no temporary file stays";
}

TEST(ReportExport, PicturesOnePerPageAtTheResolution)
{
    QTemporaryDir dir;
    struct Case {
        ImageFormat format;
        const char* ext;
        const char* identify;
    } cases[] = {
        {ImageFormat::Jpeg, ".jpg", "JPEG"}, {ImageFormat::Bmp, ".bmp", "BMP"}, {ImageFormat::Gif, ".gif", "GIF"}};
    for (const auto& c : cases) {
        std::string one = dir.filePath(QString("one") + c.ext).toStdString();
        // A single page keeps exactly the file name it was given.
        auto files = exportImages(samplePages(1), one, c.format);
        ASSERT_EQ(files, std::vector<std::string> {one});
        std::string id = run("identify '" + one + "' 2>&1");
        EXPECT_NE(id.find(c.identify), std::string::npos) << id;
        // Without a resolution argument an A4 page comes out at 150 dpi: 210 / 25.4 * 150 = 1240
        // and 297 / 25.4 * 150 = 1754.
        EXPECT_NE(id.find(" 1240x1754 "), std::string::npos) << id;
        std::string many = dir.filePath(QString("many") + c.ext).toStdString();
        files = exportImages(samplePages(3), many, c.format, 72);
        ASSERT_EQ(files.size(), 3u);
        // Several pages get a number before the extension, counted from 1, so index 2 is "many_3".
        EXPECT_EQ(files[2], dir.filePath(QString("many_3") + c.ext).toStdString());
        EXPECT_NE(run("identify '" + files[2] + "' 2>&1").find("595x842"), std::string::npos);
    }
    EXPECT_NE(run("giftext '" + dir.filePath("one.gif").toStdString() + "' 2>&1").find("Screen Size"),
              std::string::npos);
    // The folder "no" is never created, so the file can't be opened and the error has to reach the
    // caller.
    EXPECT_THROW(exportImages(samplePages(1), dir.filePath("no/x.jpg").toStdString(), ImageFormat::Jpeg),
                 rtl::Exception);
}

TEST(ReportExport, PrintingGoesPageByPageOnThePrinter)
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    std::string path = dir.filePath("p.pdf").toStdString();
    printer.setOutputFileName(QString::fromStdString(path));
    // The range counts from 1 and includes both ends: 2 to 3 of three pages prints two.
    printReport(samplePages(3), printer, 2, 3);
    std::string info = run("pdfinfo '" + path + "' 2>&1");
    EXPECT_EQ(field(info, "Pages"), "2");
    std::string text = run("pdftotext '" + path + "' - 2>&1");
    EXPECT_NE(text.find("Seite 2"), std::string::npos);
    EXPECT_EQ(text.find("Seite 1"), std::string::npos);
}

TEST(ReportExport, PageImageShowsTheFillAndTheText)
{
    // At 96 dpi one report unit is one pixel, which lets the checks below use mmToUnits as pixel
    // coordinates. The width is 210 * 3.77953 = 793.7, rounded to 794.
    QImage img = renderPageImage(samplePages(1).pages[0], 96);
    EXPECT_EQ(img.width(), 794);
    // Inside the silver bar, away from the text.
    QColor c = img.pixelColor(static_cast<int>(mmToUnits(15 + 38)), static_cast<int>(mmToUnits(60.5)));
    EXPECT_EQ(c, QColor(192, 192, 192));
    int dark = 0;
    // Counts dark pixels where the amount stands, x from 680 to 754 and y from 188 to 203. The low
    // limit leaves room for differences in glyph shapes and smoothing.
    for (int x = static_cast<int>(mmToUnits(180)); x < static_cast<int>(mmToUnits(200)); ++x)
        for (int y = static_cast<int>(mmToUnits(50)); y < static_cast<int>(mmToUnits(54)); ++y)
            if (img.pixelColor(x, y).lightness() < 128)
                ++dark;
    EXPECT_GT(dark, 20) << "the amount is drawn";
}
