/*
 * Prints into a PDF file and reads it back with command line tools to check page breaks, headers
 * and fonts. The fixture points the shared textPrinter at a file below the test's root before each
 * test, then printStrings writes it and the helpers return page counts and page texts. As the
 * printer is shared, its settings outlast a test, so SetUp sets the format, file and page layout
 * every time.
 */
#include "toolkit/text_printer_qt.h"

#include "toolkit/data_tools_test_support.h"

#include "platform/rtl/strings.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

#include <gtest/gtest.h>

using namespace toolkit;
using namespace toolkit::testing;

namespace {

class Printing : public DataToolsTest {
protected:
    std::string pdf;
    void SetUp() override
    {
        DataToolsTest::SetUp();
        pdf = (root / "druck.pdf").string();
        QPrinter& p = textPrinter();
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        p.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 10, 10, 10),
                                    QPageLayout::Millimeter));
    }
    // sed leaves just the number of the "Pages:" line; without such a line std::stoi throws and
    // the test fails.
    int pages() { return std::stoi(runCommand("pdfinfo " + shellQuote(pdf) + " | sed -n 's/^Pages: *//p'")); }
    std::string page(int n)
    {
        // Equal values for -f and -l limit the output to the one page n.
        return runCommand("pdftotext -layout -f " + std::to_string(n) + " -l " + std::to_string(n) + " " +
                          shellQuote(pdf) + " -");
    }
    static int count(const std::string& text, const std::string& word)
    {
        int n = 0;
        for (size_t p = text.find(word); p != std::string::npos; p = text.find(word, p + 1))
            ++n;
        return n;
    }
    static std::vector<std::string> nonEmptyLines(const std::string& text)
    {
        std::vector<std::string> out;
        rtl::TStringList l;
        // SetText splits the output into lines. Lines of blanks and form feeds alone are dropped,
        // since pdftotext ends a page with a form feed, so index 0 is the first visible line.
        l.SetText(text);
        for (int i = 0; i < l.Count(); ++i)
            if (l[i].find_first_not_of(" \f") != std::string::npos)
                out.push_back(l[i]);
        return out;
    }
};

TEST_F(Printing, PagesOfSeventyLinesWithHeaders)
{
    rtl::TStringList lines;
    for (int i = 1; i <= 150; ++i)
        lines.Add("Zeile " + std::to_string(i) + " M\xC3\xBCller");
    printStrings(lines, "Liste Seite #p", "C", 90, 2);
    EXPECT_EQ(rec.texts(), std::vector<std::string> {"Druck beendet"});
    ASSERT_EQ(pages(), 3);
    // 150 lines at 70 per page leave 150 - 140 = 10 for the third.
    const int expected[] = {70, 70, 10};
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const std::string text = page(p);
        EXPECT_EQ(count(text, "Zeile "), expected[p - 1]);
        std::vector<std::string> l = nonEmptyLines(text);
        ASSERT_GE(l.size(), 3u);
        // Trimmed because the indent of 2 also applies to the header and the rule.
        EXPECT_EQ(rtl::Trim(l[0]), "Liste Seite " + std::to_string(p));
        EXPECT_EQ(rtl::Trim(l[1]), std::string(90, '-'));
        // The first lines are 1, 71 and 141, which shows that nothing is lost or repeated between
        // pages.
        EXPECT_EQ(rtl::Trim(l[2]), "Zeile " + std::to_string((p - 1) * 70 + 1) + " M\xC3\xBCller");
    }
    // The system may substitute another fixed-width font for Courier New, so a name with "Mono"
    // passes too.
    const std::string fonts = runCommand("pdffonts " + shellQuote(pdf));
    EXPECT_TRUE(fonts.find("Cour") != std::string::npos || fonts.find("Mono") != std::string::npos) << fonts;
}

TEST_F(Printing, AFullPageBreaksWhateverTheFontAndAFormFeedToo)
{
    // A6 is too low for 70 lines, so the breaks here come from the page height in writeLine and
    // not from the line count.
    textPrinter().setPageLayout(
        QPageLayout(QPageSize(QPageSize::A6), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter));
    rtl::TStringList lines;
    for (int i = 1; i <= 100; ++i)
        lines.Add("Zeile " + std::to_string(i));
    // Index 10 lies behind "Zeile 10", so the form feed ends page 1 early and this text must open
    // page 2.
    lines.Insert(10, "\fNach dem Vorschub");
    printStrings(lines, "Kopf #p", "X", 0, 0);
    const int n = pages();
    // The form feed gives one break, and the 90 lines after it need at least one more.
    ASSERT_GE(n, 3);
    std::string all;
    for (int p = 1; p <= n; ++p)
        all += page(p);
    EXPECT_EQ(count(all, "Zeile "), 100) << "no line lost at a page break";
    EXPECT_EQ(count(all, "Kopf 1"), 1) << "width 0: the header once";
    EXPECT_EQ(rtl::Trim(nonEmptyLines(page(2)).at(0)), "Nach dem Vorschub");
}

}  // namespace
