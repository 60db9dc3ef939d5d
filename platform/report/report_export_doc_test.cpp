/*
 * Exports one small two-page report in each document format and checks the files from outside. The
 * texts in the fixture are chosen so that escaping, encoding, alignment and embedding each leave
 * something visible to test. Besides searching the bytes, the tests hand the files to independent
 * readers (xmllint, tidy, unrtf, LibreOffice, the pdf tools and Python with xlrd), which must be
 * installed on the machine. Each test works in its own temporary folder.
 */
#include "platform/report/report_export_doc.h"

#include "platform/report/report_test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

using namespace report;
using namespace report::testing;

namespace {

// Builds two pages that differ only in the amount. Amount and label share the same top, so the
// grid formats must put them in one row, and the label comes second although it stands further
// left, so output by item order alone would show.
PreparedReport twoPages()
{
    PreparedReport r;
    FontSpec f;
    for (int i = 0; i < 2; ++i) {
        PreparedPage page;
        PreparedText amount;
        amount.box = QRectF(mmToUnits(178), mmToUnits(50), mmToUnits(22), mmToUnits(4));
        amount.hAlign = HAlign::Right;
        // The amounts have different lengths, so only real right alignment makes them end in the
        // same column.
        amount.text = layoutRuns(plainRuns(i ? "99,00" : "1.234,50", f), amount.box.width() - 4, true);
        page.items.emplace_back(std::in_place_type<PreparedText>, std::move(amount));
        PreparedText label;
        label.box = QRectF(mmToUnits(15), mmToUnits(50), mmToUnits(40), mmToUnits(4));
        label.fill = 12632256;
        FontSpec bold = f;
        bold.bold = true;
        // The text carries an umlaut, a picture at an outside address and escaped angle brackets.
        // The literal is split after \x9C because the following "b" is a hex digit and would be
        // read as part of the escape.
        label.text = layoutRuns(htmlRuns("<b>\xC3\x9C"
                                         "bertrag</b> <img src=\"http://example.com/x.png\">&lt;x&gt;",
                                         f),
                                label.box.width() - 4, true);
        page.items.emplace_back(std::in_place_type<PreparedText>, std::move(label));
        PreparedLine l;
        l.from = QPointF(mmToUnits(15), mmToUnits(60));
        l.to = QPointF(mmToUnits(200), mmToUnits(60));
        page.items.emplace_back(std::in_place_type<PreparedLine>, l);
        PreparedImage im;
        im.image = QImage(20, 10, QImage::Format_RGB32);
        im.image.fill(Qt::blue);
        im.box = im.target = QRectF(mmToUnits(100), mmToUnits(20), 20, 10);
        page.items.emplace_back(std::in_place_type<PreparedImage>, std::move(im));
        r.pages.push_back(std::move(page));
    }
    return r;
}

// Binary mode keeps CR LF and the code page bytes as they are in the file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Checks the fixed beginning byte for byte, then the escaping, the number of pages and the source
// of each picture.
TEST(ReportExportDoc, HtmlStartsWithItsFourLinesAndLoadsNothing)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("r.htm").toStdString();
    exportHtml(twoPages(), path, HtmlOptions {"Ostrafin", "Ostrafin (https://www.ostrafin.de)"});
    std::string html = readFile(path);
    std::string start =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
        "<html><head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<meta name=\"Generator\" content=\"Ostrafin (https://www.ostrafin.de)\">\r\n";
    EXPECT_EQ(html.substr(0, start.size()), start);
    EXPECT_NE(html.find("\xC3\x9C"
                        "bertrag"),
              std::string::npos);
    EXPECT_NE(html.find("&lt;x&gt;"), std::string::npos);
    // The address stands in the label's source text, so its absence shows that the picture tag was
    // dropped on the way.
    EXPECT_EQ(html.find("example.com"), std::string::npos) << "no outside resource";
    size_t pages = 0;
    for (size_t at = html.find("class=\"page\""); at != std::string::npos; at = html.find("class=\"page\"", at + 1))
        ++pages;
    EXPECT_EQ(pages, 2u);
    // The offset 5 skips the five characters of src=" to reach the start of the address.
    for (size_t at = html.find("src=\""); at != std::string::npos; at = html.find("src=\"", at + 1))
        EXPECT_EQ(html.compare(at + 5, 5, "data:"), 0) << "pictures are embedded";
    // Readers take it without errors.
    std::string lint = run("xmllint --html --noout '" + path + "' 2>&1");
    // Both output streams are captured, so a single warning fails this check; for tidy only errors
    // count.
    EXPECT_EQ(lint, "") << lint;
    std::string tidy = run("tidy -q -e '" + path + "' 2>&1");
    EXPECT_EQ(tidy.find("Error"), std::string::npos) << tidy;
}

TEST(ReportExportDoc, TextIsAGridInCodePage1252WithoutEmptyLines)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("r.txt").toStdString();
    exportText(twoPages(), path);
    std::string bytes = readFile(path);
    EXPECT_NE(bytes.find("\xDC"
                         "bertrag"),
              std::string::npos)
        << "code page 1252";
    EXPECT_EQ(bytes.find("\r\n\r\n"), std::string::npos) << "no empty lines";
    EXPECT_NE(bytes.find('\f'), std::string::npos) << "pages apart";
    // Splits at the form feed, which belongs to neither page.
    std::string page1 = bytes.substr(0, bytes.find('\f'));
    std::string page2 = bytes.substr(bytes.find('\f') + 1);
    // Right-aligned amounts end in the same column on both pages.
    auto endOf = [](const std::string& page, const std::string& amount) {
        // Gives the column just after the amount, counted from the start of its line. Leaving
        // padding aside, the amounts end at grid column 100 and the label's 15 mm round to column
        // 8, which is cut off as margin, so both give 92.
        size_t at = page.find(amount);
        size_t lineStart = page.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        return at + amount.size() - lineStart;
    };
    EXPECT_EQ(endOf(page1, "1.234,50"), endOf(page2, "99,00"));
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. It also shows that the left margin was removed.
    EXPECT_EQ(page1.rfind("\xDC"
                          "bertrag",
                          0),
              0u)
        << "the leftmost text starts the line";
}

// Checks the markup itself first, then reads the file with two programs to see that texts and page
// breaks survive.
TEST(ReportExportDoc, RtfReadsBackWithItsPagesAndTexts)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("r.rtf").toStdString();
    exportRtf(twoPages(), path, "Ostrafin (https://www.ostrafin.de)");
    std::string rtf = readFile(path);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("{\\*\\generator Ostrafin (https://www.ostrafin.de);}"), std::string::npos);
    EXPECT_NE(rtf.find("\\pngblip"), std::string::npos);
    std::string text = run("unrtf --text '" + path + "' 2>/dev/null");
    EXPECT_NE(text.find("1.234,50"), std::string::npos) << text;
    EXPECT_NE(text.find("99,00"), std::string::npos);
    // LibreOffice lays it out on two pages.
    std::string out = dir.path().toStdString();
    // HOME points into the temporary folder, so the office program keeps its profile there and not
    // in the user's own. The time limit of 120 seconds stops a hanging conversion from blocking
    // the tests.
    run("cd '" + out + "' && HOME='" + out + "' timeout 120 soffice --headless --convert-to pdf r.rtf >/dev/null 2>&1");
    std::string info = run("pdfinfo '" + out + "/r.pdf' 2>&1");
    // The newline in the pattern keeps a count such as 20 from matching.
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\\n"))) << info;
    // The dash sends the extracted text to standard output, where run picks it up.
    std::string pdfText = run("pdftotext '" + out + "/r.pdf' - 2>&1");
    EXPECT_NE(pdfText.find("\xC3\x9C"
                           "bertrag"),
              std::string::npos)
        << pdfText;
}

// Reads the sheet back with a small script that prints one line per row, cells parted by "|".
TEST(ReportExportDoc, XlsReadsBackAsCellsWithNumbersAndPages)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("r.xls").toStdString();
    exportXls(twoPages(), path);
    std::string script = "import sys, xlrd\n"
                         "b = xlrd.open_workbook(sys.argv[1], encoding_override='cp1252')\n"
                         "s = b.sheet_by_index(0)\n"
                         "for r in range(s.nrows):\n"
                         "    print('|'.join(repr(s.cell_value(r, c)) for c in range(s.ncols)))\n";
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before Python starts.
    std::ofstream(dir.filePath("read.py").toStdString()) << script;
    std::string out = run("/usr/bin/python3 '" + dir.filePath("read.py").toStdString() + "' '" + path + "' 2>&1");
    // As a label the cell would read '1.234,50', so finding 1234.5 proves that it was stored as a
    // number.
    EXPECT_NE(out.find("1234.5"), std::string::npos) << out;
    EXPECT_NE(out.find("99.0"), std::string::npos) << out;
    // The quotes come from repr and show a text cell; bold and plain fragments have been joined
    // into one.
    EXPECT_NE(out.find("'\xC3\x9C"
                       "bertrag <x>'"),
              std::string::npos)
        << out;
    // One row a page here: two rows, the amounts in one column.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}
