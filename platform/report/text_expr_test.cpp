/*
 * Tests the splitting and formatting of report texts, then their layout into runs and lines. The
 * expected numbers use German marks, so the default format settings must be German before the
 * tests start. The layout tests measure real fonts and therefore need the Qt application to exist.
 * They compare against limits in millimetres rather than exact widths.
 */
#include "platform/report/text_expr.h"
#include "platform/report/text_layout.h"
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

using namespace report;

TEST(TextExpr, SplitsLiteralsAndExpressions)
{
    auto parts = parseText("[DBFirma.\"Ort\"], [DBAuftrag.\"Datum\"] Seite: [Page#] [SUM(<DBPos.\"Total\">)]");
    // Four expressions and three literals, the last a single space before SUM. The assertion stops
    // the test before the indexes below could run past the end.
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_TRUE(parts[0].isExpr);
    EXPECT_EQ(parts[0].expr.dataSet, "DBFirma");
    EXPECT_EQ(parts[0].expr.field, "Ort");
    EXPECT_EQ(parts[1].literal, ", ");
    EXPECT_EQ(parts[2].expr.field, "Datum");
    EXPECT_EQ(parts[3].literal, " Seite: ");
    EXPECT_EQ(parts[4].expr.kind, TextExpr::Kind::PageNo);
    EXPECT_EQ(parts[6].expr.kind, TextExpr::Kind::Sum);
    EXPECT_EQ(parts[6].expr.dataSet, "DBPos");

    struct Case {
        const char* text;
        TextExpr::Kind kind;
    } cases[] = {{"Page", TextExpr::Kind::PageNo},
                 {" page# ", TextExpr::Kind::PageNo},
                 {"Date", TextExpr::Kind::Date},
                 {"TIME", TextExpr::Kind::Time},
                 {"<DBVar.\"Adresse\">", TextExpr::Kind::Field},
                 {"sum(DBAuftrag.\"Total\")", TextExpr::Kind::Sum}};
    for (const auto& c : cases)
        EXPECT_EQ(parseExpr(c.text).kind, c.kind) << c.text;
    // Arithmetic is not supported, a field needs its quotes, and the empty string is refused too,
    // so "[]" in a text raises an error.
    for (const char* bad : {"Foo", "SUM()", "DB.Field", "1+2", ""})
        EXPECT_THROW(parseExpr(bad), EExpressionError) << bad;
    // An unclosed bracket is text.
    auto open = parseText("a [b");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].literal, "a [b");
}

TEST(TextExpr, DisplayFormatsInTheApplicationsLocale)
{
    // The rows cover rounding of halves away from zero (-1234567.125 gives ,13), a currency value,
    // numeric text read with a decimal comma, and text that is no number and comes back unchanged.
    struct Case {
        rtl::Variant value;
        const char* format;
        const char* text;
    } cases[] = {
        {1234.5, "%2.2n", "1.234,50"},
        {0.0, "%2.2n", "0,00"},
        {-1234567.125, "%2.2n", "-1.234.567,13"},
        {rtl::CurrFromDouble(99.995), "%2.2n", "100,00"},
        {10.0, "%g%%", "10%"},
        {2.5, "%g%%", "2,5%"},
        {rtl::Variant("12,5"), "%2.2n", "12,50"},
        {rtl::Variant("Text"), "%2.2n", "Text"},
        {rtl::Variant(7), "", "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatValue(c.value, c.format), c.text) << c.format;
    // The value reaches the runtime's Format as a double, which %d does not accept.
    EXPECT_THROW(formatValue(1.0, "%d"), EExpressionError);
    EXPECT_TRUE(isZeroValue(0.0));
    EXPECT_TRUE(isZeroValue(rtl::Variant("0")));
    EXPECT_FALSE(isZeroValue(rtl::Variant("")));
    EXPECT_FALSE(isZeroValue(rtl::Null()));
}

TEST(TextLayout, HtmlSubsetAndNothingElse)
{
    FontSpec base;
    auto runs = htmlRuns("a<b>b</b><i>i<u>u</u></i><font color=\"#FF0000\" size=\"5\" face=\"Courier\">f</font>"
                         "x<sub>2</sub><br>n<img src=\"http://example.com/x.png\"><a href=\"x\">l</a>"
                         "<script>s</script>&amp;&lt;&#252;",
                         base);
    std::string all;
    for (const auto& r : runs)
        all += r.text.toStdString();
    // The image leaves nothing behind, while the link and the script element lose their tags but
    // keep their text "l" and "s". The br becomes a line feed.
    EXPECT_EQ(all, "abiufx2\nnls&<\xC3\xBC");
    // Matches the whole text of a run and returns the first hit. After a miss it records the
    // failure and returns the first run, so the checks go on.
    auto find = [&](const char* t) -> const TextRun& {
        for (const auto& r : runs)
            if (r.text == QString::fromUtf8(t))
                return r;
        ADD_FAILURE() << "no run " << t;
        return runs.front();
    };
    EXPECT_TRUE(find("b").font.bold);
    EXPECT_TRUE(find("i").font.italic && !find("i").font.underline);
    EXPECT_TRUE(find("u").font.italic && find("u").font.underline);
    EXPECT_EQ(find("f").font.color, 0x0000FF) << "#FF0000 is red: 0x0000FF as a colour number";
    EXPECT_EQ(find("f").font.size, 18);
    EXPECT_EQ(find("f").font.name, "Courier");
    EXPECT_EQ(find("2").vshift, -1);
    EXPECT_FALSE(find("x").font.bold) << "tags close";
}

TEST(TextLayout, LinesWrapsAndTheFinalLineBreak)
{
    FontSpec f;
    auto one = layoutRuns(plainRuns("Zeile 1\r\nZeile 2\r\n", f), 1000, true);
    EXPECT_EQ(one.lines.size(), 2u) << "a final CR LF adds no line";
    auto wrapped = layoutRuns(plainRuns("ein zwei drei vier fuenf sechs sieben acht", f), mmToUnits(30), true);
    EXPECT_GT(wrapped.lines.size(), 1u);
    // The wrap limit applies to each line; the 0.01 units absorb rounding in the measured widths.
    for (const auto& l : wrapped.lines)
        EXPECT_LE(l.width, mmToUnits(30) + 0.01);
    // Without wrapping the same text stays on one line, whatever width is passed.
    auto unwrapped = layoutRuns(plainRuns("ein zwei drei vier fuenf sechs sieben acht", f), mmToUnits(30), false);
    EXPECT_EQ(unwrapped.lines.size(), 1u);
    // The 100 letters hold no space to break at, so the break must fall inside the word.
    auto cut = layoutRuns(plainRuns(std::string(100, 'W'), f), mmToUnits(20), true);
    EXPECT_GT(cut.lines.size(), 3u) << "a word wider than the line is cut";
    // One line of Arial 10 pt fits a 4 mm row.
    EXPECT_LT(lineHeight(f), mmToUnits(4));
    // Ten points are 10 * 25.4 / 72 = 3.53 mm, so a line height under 3.5 mm would be less than
    // the font size itself.
    EXPECT_GT(lineHeight(f), mmToUnits(3.5));
}
