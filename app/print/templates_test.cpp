// The three report templates run over an invoice and read back from the
// PDF: the blocks that print, the positions in millimetres, the
// carry-over, the pages.
#include "app/print/template_test_support.h"

#include "app/report_store.h"
#include "platform/rtl/stringlist.h"
#include "toolkit/text.h"

#include "platform/report/page_renderer.h"
#include "platform/report/report_export_doc.h"
#include "platform/report/template_io.h"

#include <gtest/gtest.h>

#include <random>

using namespace app::testing;

namespace {

// Prepares the template over the invoice and exports it as a PDF in the
// test folder (kept there to look at); returns its words.
std::vector<Word> runTemplate(Invoice& inv, const std::string& templ, const std::string& pdf, int* pages = nullptr)
{
    // Expects inv.build() to have run, since the datasets and the setPage function are registered
    // there.
    inv.report.loadFromFile(templatePath(templ));
    // Set after loading, so that the PDF title rests on this name and not on one the template
    // brings along, such as "Auftrag" in Auftrag1.fr3.
    inv.report.setName("Ostrafin");
    // A fixed moment instead of the clock, so that printed date and time can be checked, as
    // InvoiceList does with 14:25:01. EXPECT is used because the ASSERT macros return without a
    // value and cannot stand in a function with a result.
    EXPECT_TRUE(inv.report.prepare(rtl::EncodeDate(2011, 3, 7) + rtl::EncodeTime(14, 25, 1, 0)));
    report::PdfOptions o;
    o.title = inv.report.name();
    o.creator = "Ostrafin (https://www.ostrafin.de)";
    report::exportPdf(inv.report.prepared(), pdf, o);
    // Counts the prepared pages, not those of the PDF, which lets a test compare the two.
    if (pages)
        *pages = static_cast<int>(inv.report.prepared().pages.size());
    return pdfWords(pdf);
}

// Builds rows that differ in a predictable way: the quantity runs 1, 2, 3, 1 and so on, the price
// rises by 1 from 12.50, and the first of every four rows has VAT code 2. Row 2 is 2 x 13.50 =
// 27.00 with code 1.
std::vector<Pos> manyPositions(int n)
{
    std::vector<Pos> out;
    for (int i = 0; i < n; ++i) {
        Pos p;
        p.bezeichnung = "Artikel " + std::to_string(i + 1);
        p.menge = 1 + i % 3;
        p.preis = 12.5 + i;
        p.mwstc = i % 4 == 0 ? "2" : "1";
        out.push_back(p);
    }
    return out;
}

}  // namespace

TEST(Templates, AllThreeReadAndKeepTheirShape)
{
    for (const char* name : {"Auftrag1.fr3", "AuftragIntern.fr3", "Auftrag_Liste.fr3"}) {
        SCOPED_TRACE(name);
        auto d = report::readTemplateFile(templatePath(name));
        EXPECT_EQ(d->scriptLanguage, "PascalScript");
        // ASSERT, because the next line reads the first page.
        ASSERT_EQ(d->pages.size(), 1u);
        const auto& p = *d->pages[0];
        EXPECT_EQ(p.paperWidth, 210);
        EXPECT_EQ(p.paperHeight, 297);
        EXPECT_EQ(p.paperSize, 9);
        EXPECT_FALSE(p.landscape);
        // The margins leave 210 - 15 - 10 = 185 mm of printable width, the figure the column
        // checks in the other tests rest on.
        EXPECT_EQ(p.leftMargin, 15);
        EXPECT_EQ(p.rightMargin, 10);
        EXPECT_EQ(p.topMargin, 10);
        EXPECT_EQ(p.bottomMargin, 5);
        // runCommand gives no exit status, so the echo after && stands in for it: it runs only if
        // xmllint succeeds.
        EXPECT_NE(
            runCommand("xmllint --noout '" + templatePath(name) + "' 2>&1 && echo well-formed").find("well-formed"),
            std::string::npos);
    }
    auto fixed = report::readTemplateFile(templatePath("Auftrag1.fr3"));
    EXPECT_EQ(fixed->name, "Auftrag");
    // The fixed invoice's positions, as given for it.
    struct Box {
        const char* name;
        // Millimetres, with x counted from the left margin and y from the top of the object's own
        // band, which is why the columns of a row have y 0. Total ends at 163 + 22 = 185, the full
        // printable width.
        double x, y, w, h;
    } boxes[] = {
        {"Briefkopf", 0, 0, 127, 35},  {"Logo", 128, 0, 57, 35},     {"Adresse", 100, 3, 85, 40},
        {"Titel", 0, 44, 59, 7},       {"OrtDatum", 100, 46, 85, 5}, {"AuftragNr", 0, 53, 43, 5},
        {"Menge", 0, 0, 10, 4},        {"Einheit", 11, 0, 11, 4},    {"ArtikelNr", 23, 0, 21, 4},
        {"Bezeichnung", 45, 0, 80, 4}, {"MwStC", 126, 0, 7, 4},      {"Rabatt", 133, 0, 12, 4},
        {"Preis", 145, 0, 17, 4},      {"Total", 163, 0, 22, 4},     {"PosText", 23, 0, 118, 5},
        {"MwstCode", 0, 5, 11, 4},     {"MwstSatz", 13, 5, 12, 4},   {"MwstNetto", 25, 5, 18, 4},
        {"MwstMwst", 45, 5, 15, 4},    {"MwstBrutto", 60, 5, 18, 4},
    };
    for (const auto& b : boxes) {
        auto* o = fixed->findObject(b.name);
        // Stops at a missing object, since the lines below read through the pointer.
        ASSERT_NE(o, nullptr) << b.name;
        EXPECT_NEAR(report::unitsToMm(o->left), b.x, 1e-4) << b.name;
        EXPECT_NEAR(report::unitsToMm(o->top), b.y, 1e-4) << b.name;
        EXPECT_NEAR(report::unitsToMm(o->width), b.w, 1e-4) << b.name;
        EXPECT_NEAR(report::unitsToMm(o->height), b.h, 1e-4) << b.name;
    }
}

TEST(Templates, FixedInvoiceOfOnePage)
{
    Invoice inv;
    // Rows of 216.00 and 1234.50 with different VAT codes, so the VAT table has two lines; only
    // the first has a discount and a text.
    inv.positions = {Pos {2, "Stuhl", 120, 10, "1", "aus Eiche"}, Pos {1, "Tisch", 1234.5, 0, "2", ""}};
    inv.textOben = "Wir danken f\xC3\xBCr Ihren Auftrag.";
    inv.auftragText = "Lieferung ab Lager";
    inv.textUnten = "Zahlbar in 30 Tagen";
    inv.build();
    int pages = 0;
    // Each test writes its own file name, so the PDFs of one test do not replace those of another.
    auto words = runTemplate(inv, "Auftrag1.fr3", "auftrag1_1.pdf", &pages);
    ASSERT_EQ(pages, 1);
    // Other programs read the file here, so the document properties and the structure are checked
    // apart from the text.
    std::string info = runCommand("pdfinfo auftrag1_1.pdf");
    EXPECT_NE(info.find("Title:           Ostrafin"), std::string::npos) << info;
    EXPECT_NE(info.find("Subject:         Report PDF export"), std::string::npos);
    EXPECT_NE(runCommand("qpdf --check auftrag1_1.pdf").find("No syntax or stream encoding errors"), std::string::npos);

    for (const char* w : {"Kunde", "Bahnhofstrasse", "Nr.", "1042/A7", "danken", "Lieferung", "Seite:", "Eiche",
                          "Summe", "MwSt", "Zahlbar", "Code", "Satz"})
        EXPECT_NE(findWord(words, w), nullptr) << w;
    // The literal is split after \x9C because the b and e that follow are hex digits and would be
    // taken into the escape.
    EXPECT_EQ(findWord(words, "\xC3\x9C"
                              "bertrag"),
              nullptr)
        << "one page: no carry-over";
    EXPECT_NE(findWord(words, "10%"), nullptr) << "the discount";
    // Whole words are compared, so the "10%" found above does not count as "0%".
    EXPECT_EQ(findWord(words, "0%"), nullptr) << "a zero discount prints nothing";

    // The Total column ends at 185 mm of the printable width: 200 mm from
    // the paper's edge, less the inner spacing.
    const Word* amount = nullptr;
    // With quantity 1 and no discount the price equals the row total, and the net amount of code 2
    // is the same again. The match that reaches furthest right is the one in the Total column.
    for (const auto& w : words)
        if (w.text == "1.234,50" && (!amount || w.xMax > amount->xMax))
            amount = &w;
    ASSERT_NE(amount, nullptr);
    // On paper the column ends at 15 + 163 + 22 = 200 mm. The half millimetre leaves room for the
    // width of the glyphs.
    EXPECT_NEAR(amount->xMax, 200 - report::unitsToMm(2), 0.5);
    // The title 0/44 below the page header of 35 mm: 10 + 35 + ... on paper.
    const Word* title = findWord(words, "Rechnung");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->xMin, 15 + report::unitsToMm(2), 0.5);
    const Word* place = findWord(words, "Z\xC3\xBCrich,");
    ASSERT_NE(place, nullptr);
    // OrtDatum lies at x 100 from the left margin of 15 mm, so the text begins at 115 mm plus the
    // inner spacing.
    EXPECT_NEAR(place->xMin, 15 + 100 + report::unitsToMm(2), 0.5);
    // One of the total blocks: net, VAT and total.
    EXPECT_NE(findWord(words, "Summe"), nullptr);
    // Shows that the template's script reaches the callback set in build().
    EXPECT_GE(inv.setPageCalls, 1);
}

TEST(Templates, FixedInvoiceGrossOnlyWhenPricesIncludeVat)
{
    Invoice inv;
    inv.positions = {Pos {1, "Stuhl", 100, 0, "1", ""}};
    // Has to be set before build(), which then stores a VAT amount of 0 and a total of 100.00.
    // That makes ifBrutto true, and MwstCode is empty as well.
    inv.pricesInclVat = true;
    inv.build();
    auto words = runTemplate(inv, "Auftrag1.fr3", "auftrag1_brutto.pdf");
    EXPECT_EQ(findWord(words, "Summe"), nullptr);
    EXPECT_NE(findWord(words, "Total"), nullptr);
    EXPECT_EQ(findWord(words, "Code"), nullptr) << "no VAT groups, no VAT table";
}

TEST(Templates, FixedInvoiceOverTwoAndThreePagesCarriesOver)
{
    for (int count : {40, 90}) {
        // A new Invoice for each count, as build() is made for one call and setPageCalls has to
        // start at 0.
        Invoice inv;
        inv.positions = manyPositions(count);
        inv.build();
        int pages = 0;
        std::string pdf = "auftrag1_" + std::to_string(count) + ".pdf";
        auto words = runTemplate(inv, "Auftrag1.fr3", pdf, &pages);
        ASSERT_GE(pages, 2) << count;
        // Never reset between pages: a carry-over shows the sum of all rows so far, not of its own
        // page.
        double running = 0;
        for (int page = 1; page <= pages; ++page) {
            auto on = wordsOnPage(words, page);
            // The rows lie between the column captions and the carry-over or
            // the totals; their amounts end at the Total column.
            const Word* captions = findWord(on, "Bezeichnung");
            ASSERT_NE(captions, nullptr);
            // Starts at the height of the paper, so a page with neither carry-over nor totals
            // counts its rows down to the bottom edge.
            double below = 297;
            // Looks for the topmost line that closes the rows. The caption "Total" also lies right
            // of 100 mm, but on the line of the captions, and the strict comparison with
            // captions->yMin leaves it out.
            for (const auto& l : on)
                if ((l.text == "\xC3\x9C"
                               "bertrag" ||
                     ((l.text == "Summe" || l.text == "Total") && l.xMin > 100)) &&
                    l.yMin > captions->yMin)
                    below = std::min(below, l.yMin);
            // Takes an amount only if it ends at the Total column within 0.6 mm, lies at least 2
            // mm under the captions and over the closing line, and has two decimals after a comma.
            // Prices end further left and percentages fail the pattern.
            for (const auto& w : on)
                if (std::fabs(w.xMax - (200 - report::unitsToMm(2))) < 0.6 && w.yMin > captions->yMin + 2 &&
                    w.yMin < below - 0.5 && std::regex_match(w.text, std::regex("-?[0-9.]+,[0-9]{2}")))
                    running += amountOf(w.text);
            const Word* carry = findWord(on, "\xC3\x9C"
                                             "bertrag");
            EXPECT_NE(findWord(on, "Seite:"), nullptr);
            EXPECT_NE(findWord(on, std::to_string(page)), nullptr) << "Seite: " << page;
            // Every row prints its unit "Stk", so that word on a later page means positions are
            // still to come. The last page alone would not do as a test: if the rows end on page 2
            // of 3, page 2 holds no carry-over either.
            bool rowsFollow = false;
            for (int later = page + 1; later <= pages; ++later)
                if (findWord(wordsOnPage(words, later), "Stk"))
                    rowsFollow = true;
            if (rowsFollow) {
                ASSERT_NE(carry, nullptr) << "page " << page << " of " << pages;
                const Word* sum = nullptr;
                // The amount is the word on the line of the label, within 1 mm in height, in the
                // right part of the page.
                for (const auto& w : on)
                    if (std::fabs(w.yMin - carry->yMin) < 1 && w.xMin > 100)
                        sum = &w;
                ASSERT_NE(sum, nullptr);
                // The rows of this page are already in running, so the carry-over must include
                // them. Half a cent covers the error of adding doubles.
                EXPECT_NEAR(amountOf(sum->text), running, 0.005) << "page " << page;
                // Page 2 on: letterhead and column header, no address.
                EXPECT_NE(findWord(wordsOnPage(words, page + 1), "Bezeichnung"), nullptr);
                EXPECT_EQ(findWord(wordsOnPage(words, page + 1), "Bahnhofstrasse"), nullptr);
            } else {
                EXPECT_EQ(carry, nullptr) << "no carry-over once the positions end";
            }
        }
        double expected = 0;
        for (const auto& p : inv.positions)
            expected += p.total();
        // Proves that no row was skipped or read twice; a row missing from both the page and its
        // carry-over would pass the checks inside the loop.
        EXPECT_NEAR(running, expected, 0.005);
        // The script has to report each page exactly once, otherwise #s in the footers would show
        // a wrong number.
        EXPECT_EQ(inv.setPageCalls, pages);
        // Pictures of the pages, to look at.
        runCommand("pdftoppm -r 60 -png " + pdf + " " + pdf.substr(0, pdf.size() - 4));
    }
}

TEST(Templates, ParameterDrivenInvoiceAppliesTheLayout)
{
    // Builds the layout text: one name=value per line, ended by CR LF. In the column rows the
    // first part is the caption and the second the left position in millimetres on paper, so
    // "ArtikelNr;35" begins at 35 mm from the edge. Leaving out Bezeichnung serves the missing row
    // tested at the end.
    auto params = [](int showSeite2, bool withBezeichnung) {
        std::string p =
            "AbsPosX=20\r\nAbsPosY=20\r\nAbsPosL=100\r\nAbsPosH=30\r\nAdrPosX=120\r\nAdrPosY=35\r\nOrtPosX=0\r\n"
            "OrtPosY=0\r\nLogoPosX=0\r\nLogoPosY=0\r\nLogoPosL=0\r\nLogoPosH=0\r\nFont=Arial\r\n"
            "TitleColorHg=12632256\r\nShowSeite2=" +
            std::to_string(showSeite2) +
            "\r\nMenge=Menge;15;0;1;0\r\nEinheit=;27;0;1;0\r\nArtNr=ArtikelNr;35;0;1;0\r\n"
            "MwStC=C;146;0;0;0\r\nPreis=Preis;162;0;-1;0\r\nRabatt=;165;0;1;0\r\nTotal=Total;190;0;-1;0\r\n"
            "Feld1=;97;0;1;-1\r\nFeld2=;112;0;1;-1\r\nFeld3=;127;0;1;-1\r\n";
        if (withBezeichnung)
            p += "Bezeichnung=Bezeichnung;61;0;1;0\r\n";
        return p;
    };
    // The same invoice with both values of ShowSeite2; with 0 the address is expected again on
    // page 2, with 1 it is not.
    for (int showSeite2 : {0, 1}) {
        Invoice inv;
        // Sixty rows are there to force a second page, which the checks of page 2 need.
        inv.positions = manyPositions(60);
        inv.params = params(showSeite2, true);
        inv.fussL = {"a", "b", "c", "d", "e", "f", "g", "h"};
        inv.build();
        int pages = 0;
        std::string pdf = "intern_" + std::to_string(showSeite2) + ".pdf";
        auto words = runTemplate(inv, "AuftragIntern.fr3", pdf, &pages);
        ASSERT_GE(pages, 2);
        EXPECT_NE(findWord(wordsOnPage(words, 1), "Bahnhofstrasse"), nullptr);
        // Compares two truths, so a single line covers both values: the address is found exactly
        // when showSeite2 is 0.
        EXPECT_EQ(findWord(wordsOnPage(words, 2), "Bahnhofstrasse") != nullptr, showSeite2 == 0) << showSeite2;
        // Bezeichnung at Pos 61: x 46 mm in the band, 61 mm on paper.
        const Word* bez = findWord(words, "Bezeichnung", 1);
        ASSERT_NE(bez, nullptr);
        // Text starts two report units inside its frame, which is why the spacing is added to each
        // expected left edge.
        EXPECT_NEAR(bez->xMin, 61 + report::unitsToMm(2), 0.5);
        // The address at AdrPosX 120, AdrPosY 35 on paper.
        const Word* adr = findWord(words, "Kunde", 1);
        ASSERT_NE(adr, nullptr);
        EXPECT_NEAR(adr->xMin, 120 + report::unitsToMm(2), 0.5);
        // A wider tolerance than for x, because the box of a word does not begin exactly at the
        // top of its frame.
        EXPECT_NEAR(adr->yMin, 35, 1.5);
        // The total ends at 185 mm of the printable width.
        const Word* caption = findWord(words, "ArtikelNr", 1);
        ASSERT_NE(caption, nullptr);
        EXPECT_NEAR(caption->xMin, 35 + report::unitsToMm(2), 0.5);
        runCommand("pdftoppm -r 60 -png -f 1 -l 2 " + pdf + " " + pdf.substr(0, pdf.size() - 4));
    }
    // A footer of 8 lines makes the footer 6 x 4 + 0.5 = 24.5 mm high; a
    // missing layout row puts the column at -15 mm with an empty caption.
    Invoice inv;
    inv.positions = manyPositions(3);
    inv.params = params(0, false);
    inv.fussL = {"a", "b", "c", "d", "e", "f", "g", "h"};
    inv.build();
    // Does not use runTemplate, because what matters here is the state of the objects while the
    // report runs, not the finished PDF.
    inv.report.loadFromFile(templatePath("AuftragIntern.fr3"));
    // The starting values differ from the expected ones, so the test fails if the callback is
    // never called.
    double footerHeight = 0, bezLeft = 1, bezCaption = 1;
    std::string caption = "x";
    // Replaces the callback from build(), so pageNr and setPageCalls stay 0 for this invoice. It
    // captures the local variables by reference, therefore prepare() has to run while they exist.
    inv.report.OnUserFunction = [&](const std::string&, const std::vector<rtl::Variant>&) {
        // Reads the working copy at the time of the script's call, when the layout has been
        // applied; the last call decides what is compared below.
        auto* w = inv.report.working();
        footerHeight = w->findBand("PageFooter1")->height;
        bezLeft = w->findObject("Bezeichnung")->left;
        bezCaption = w->findObject("KopfBezeichnung")->left;
        // The cast is not checked at run time, so KopfBezeichnung has to remain a text object in
        // the template.
        caption = static_cast<report::TextObject*>(w->findObject("KopfBezeichnung"))->text;
        return rtl::Variant(true);
    };
    ASSERT_TRUE(inv.report.prepare());
    EXPECT_NEAR(report::unitsToMm(footerHeight), 24.5, 1e-6);
    // Positions on paper are lowered by the left margin of 15 mm to fit the band: 61 becomes 46.
    // Without a row the position acts as 0, and 0 - 15 = -15.
    EXPECT_NEAR(report::unitsToMm(bezLeft), -15, 1e-6);
    EXPECT_NEAR(report::unitsToMm(bezCaption), -15, 1e-6);
    EXPECT_EQ(caption, "");
}

TEST(Templates, InvoiceList)
{
    Invoice inv;
    // One position is enough, since the list prints orders; build() leaves the first of the 60
    // orders in the table.
    inv.positions = manyPositions(1);
    inv.build();
    // 60 invoices in the order table.
    double sum = 0;
    for (int i = 0; i < 59; ++i) {
        inv.auftrag.Append();
        inv.auftrag.FieldByName("AuftrNr")->SetAsInteger(100 + i);
        inv.auftrag.FieldByName("Rechnung")->SetAsInteger(2000 + i);
        inv.auftrag.FieldByName("Titel")->SetAsString("Rechnung");
        inv.auftrag.FieldByName("Name")->SetAsString("Kunde " + std::to_string(i));
        // The remainder keeps the day between 1 and 28, so every date is valid in March.
        inv.auftrag.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 3, 1 + i % 28));
        inv.auftrag.FieldByName("Total")->SetAsFloat(100.25 * (i + 1));
        inv.auftrag.Post();
    }
    // Summed from the table and not from the formula above, so that the order from build() is
    // included.
    for (inv.auftrag.First(); !inv.auftrag.Eof(); inv.auftrag.Next())
        sum += inv.auftrag.FieldByName("Total")->AsFloat();
    int pages = 0;
    auto words = runTemplate(inv, "Auftrag_Liste.fr3", "liste.pdf", &pages);
    ASSERT_GE(pages, 2);
    EXPECT_NE(findWord(words, "Rechnungsliste", 1), nullptr);
    EXPECT_NE(findWord(words, "07.03.2011", 1), nullptr) << "today's date";
    // Comes from the time runTemplate hands to prepare(), hour 14, minute 25, second 1.
    EXPECT_NE(findWord(words, "14:25:01"), nullptr) << "the time in the footer";
    const Word* betrag = findWord(words, "Betrag", 1);
    ASSERT_NE(betrag, nullptr);
    // The caption ends at the right edge of the printable area, 15 + 185 = 200 mm on paper, less
    // the inner spacing.
    EXPECT_NEAR(betrag->xMax, 15 + 185 - report::unitsToMm(2), 0.5);
    // The running total on the last page is the sum of all invoices.
    auto last = wordsOnPage(words, pages);
    const Word* label = nullptr;
    // The left margin is 15 mm, so the limit of 20 mm picks the label at the start of the line and
    // no other "Total" further right.
    for (const auto& w : last)
        if (w.text == "Total" && w.xMin < 20)
            label = &w;
    ASSERT_NE(label, nullptr);
    const Word* total = nullptr;
    // The amount stands on the line of the label, within 1 mm in height; of several words right of
    // 100 mm the last one is taken.
    for (const auto& w : last)
        if (std::fabs(w.yMin - label->yMin) < 1 && w.xMin > 100)
            total = &w;
    ASSERT_NE(total, nullptr);
    EXPECT_NEAR(amountOf(total->text), sum, 0.005);
    EXPECT_NE(findWord(last, std::to_string(pages)), nullptr) << "Seite: n";
    runCommand("pdftoppm -r 60 -png -f 1 -l 1 liste.pdf liste");
}

// Random invoices: the carry-overs add up to the invoice total, no row is
// lost or counted twice, the last page shows no carry-over.
TEST(Templates, RandomInvoicesCarryOverWithoutLoss)
{
    // The fixed seed repeats the same invoices at each run with one standard library. The
    // distributions may turn the numbers into other values under another library, so no expected
    // amount is written down here.
    std::mt19937 rng(7032011);
    // Prices run from 0.01 to 5000.00, drawn in whole cents.
    std::uniform_int_distribution<int> count(1, 80), cents(1, 500000), lines(0, 6), disc(0, 3);
    for (int iteration = 0; iteration < 12; ++iteration) {
        Invoice inv;
        int n = count(rng);
        for (int i = 0; i < n; ++i) {
            Pos p;
            p.preis = cents(rng) / 100.0;
            // About one row in four gets a discount of 2.5 %, which makes total() round; the VAT
            // code is drawn separately below.
            p.rabatt = disc(rng) == 0 ? 2.5 : 0;
            p.mwstc = disc(rng) == 1 ? "2" : "1";
            // Every seventh row, from the first on, has a name too long for its column, so that
            // row heights vary and page breaks fall in different places.
            p.bezeichnung =
                i % 7 == 0 ? "Ein sehr langer Artikelname der umbrechen muss, weil er breiter ist" : "Artikel";
            // The number of lines is drawn for each row, but only every third row uses it. A draw
            // of 3 writes "Zeile 3", "Zeile 2", "Zeile 1"; a draw of 0 leaves the text empty.
            for (int k = lines(rng); k > 0 && i % 3 == 0; --k)
                p.text += "Zeile " + std::to_string(k) + "\r\n";
            inv.positions.push_back(p);
        }
        inv.build();
        inv.report.loadFromFile(templatePath("Auftrag1.fr3"));
        ASSERT_TRUE(inv.report.prepare());
        // Reads the prepared pages directly instead of a PDF, so objects are known by name and no
        // distances are needed. The reference belongs to inv and lasts as long as it does.
        const auto& pagesOut = inv.report.prepared().pages;
        double running = 0;
        size_t rows = 0;
        size_t lastRowPage = 0;
        // A first pass finds the last page with a row, because the second has to know at each page
        // whether rows still follow.
        for (size_t pi = 0; pi < pagesOut.size(); ++pi)
            for (const auto& item : pagesOut[pi].items)
                if (auto* t = std::get_if<report::PreparedText>(&item); t && t->objectName == "Total")
                    lastRowPage = pi;
        for (size_t pi = 0; pi < pagesOut.size(); ++pi) {
            int carries = 0;
            for (const auto& item : pagesOut[pi].items) {
                auto* t = std::get_if<report::PreparedText>(&item);
                // A page also holds items that are not text; get_if returns null for them.
                if (!t)
                    continue;
                if (t->objectName == "Total") {
                    running += amountOf(t->plain);
                    ++rows;
                }
                if (t->objectName == "Uebertrag") {
                    ++carries;
                    // Relies on the order of the items: the rows of a page come before its
                    // carry-over, so running already includes them.
                    EXPECT_NEAR(amountOf(t->plain), running, 0.005);
                }
            }
            // Exactly one carry-over on each page before the one with the last row, none on that
            // page or after it. If the rows end on page 2 of 3, the expected numbers are 1, 0, 0.
            EXPECT_EQ(carries, pi < lastRowPage ? 1 : 0) << "page " << pi + 1 << " of " << pagesOut.size();
        }
        // A row whose long text breaks over two pages must still print its amount once; a second
        // copy would raise this number.
        EXPECT_EQ(rows, inv.positions.size());
        double expected = 0;
        for (const auto& p : inv.positions)
            expected += p.total();
        EXPECT_NEAR(running, expected, 0.005);
    }
}

TEST(Templates, FixedInvoiceInEveryFormat)
{
    Invoice inv;
    // Net 216.00 + 1234.50, VAT 17.50 + 32.10, together the 1.500,10 looked for below.
    inv.positions = {Pos {2, "Stuhl", 120, 10, "1", "aus Eiche"}, Pos {1, "Tisch", 1234.5, 0, "2", ""}};
    inv.build();
    inv.report.loadFromFile(templatePath("Auftrag1.fr3"));
    inv.report.setName("Ostrafin");
    ASSERT_TRUE(inv.report.prepare());
    // Prepared once and handed to every exporter, so the formats are compared over the same pages.
    const auto& pages = inv.report.prepared();
    const std::string creator = "Ostrafin (https://www.ostrafin.de)";
    report::exportHtml(pages, "auftrag1.htm", report::HtmlOptions {"Ostrafin", creator});
    // The error output is included, so any message of the parser fails the test.
    EXPECT_EQ(runCommand("xmllint --html --noout auftrag1.htm 2>&1"), "");
    report::exportRtf(pages, "auftrag1.rtf", creator);
    EXPECT_NE(runCommand("unrtf --text auftrag1.rtf 2>/dev/null").find("1.234,50"), std::string::npos);
    // HOME points to the test folder, so the office program keeps its profile there, and the
    // timeout ends a conversion that hangs after 120 seconds. The result goes to a folder of its
    // own.
    runCommand("HOME=$PWD timeout 120 soffice --headless --convert-to pdf --outdir rtf auftrag1.rtf >/dev/null 2>&1");
    // Error output is joined to the text, so a missing PDF shows its reason in the failure
    // message.
    std::string text = runCommand("pdftotext rtf/auftrag1.pdf - 2>&1");
    // A plain search in running text, which unlike findWord also finds phrases with a space.
    for (const char* w : {"Kunde GmbH", "Bezeichnung", "1.500,10", "Total CHF"})
        EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    runCommand("pdftoppm -r 60 -png rtf/auftrag1.pdf rtf/auftrag1");
    report::exportText(pages, "auftrag1.txt");
    std::string txt = runCommand("cat auftrag1.txt");
    EXPECT_NE(txt.find("Tisch"), std::string::npos);
    // The text file is searched for the single Latin-1 byte of the capital U umlaut, not the UTF-8
    // pair used for words of the PDF.
    EXPECT_EQ(txt.find("\xDC"
                       "bertrag"),
              std::string::npos)
        << "one page: no carry-over";
    EXPECT_NE(txt.find("Summe CHF"), std::string::npos) << txt;
    report::exportXls(pages, "auftrag1.xls");
    runCommand("HOME=$PWD timeout 120 soffice --headless --convert-to csv --outdir xls auftrag1.xls >/dev/null 2>&1");
    std::string csv = runCommand("cat xls/auftrag1.csv");
    EXPECT_NE(csv.find("Tisch"), std::string::npos) << csv;
    // No thousands separator and a decimal point: the cell holds a number and not the printed text
    // "1.234,50".
    EXPECT_NE(csv.find("1234.5"), std::string::npos) << "amounts are numbers\n" << csv;
    auto files = report::exportImages(pages, "auftrag1.gif", report::ImageFormat::Gif);
    EXPECT_EQ(files.size(), 1u);
    // The A4 page at 150 dots per inch: 210 / 25.4 x 150 = 1240 and 297 / 25.4 x 150 = 1754.
    EXPECT_NE(runCommand("identify auftrag1.gif").find("1240x1754"), std::string::npos);
}

// The embedded copies rebuilt from the report store are the template files
// byte for byte, and run as such.
TEST(Templates, EmbeddedCopiesAreTheFilesAndRun)
{
    rtl::TStringList store;
    app::embeddedReportStore(store);
    for (const char* name : {"Auftrag1.fr3", "AuftragIntern.fr3", "Auftrag_Liste.fr3"}) {
        SCOPED_TRACE(name);
        rtl::TStringList section;
        // Stops if the store has no section of that name, as there would be nothing to rebuild the
        // template from.
        ASSERT_TRUE(toolkit::getSection(store, section, name, false));
        std::string bytes = app::ReportStore::templateBytes(section);
        // Both sides are compared with their full length, so a changed line ending or a missing
        // last line break is enough to fail.
        EXPECT_EQ(bytes, runCommand("cat '" + templatePath(name) + "'"));
        Invoice inv;
        inv.positions = {Pos {1, "Stuhl", 100, 0, "1", ""}};
        inv.build();
        // Loads the rebuilt bytes, not the file, so the run shows that the embedded copy works by
        // itself.
        inv.report.loadFromStream(bytes, name);
        inv.report.setFileName("");
        EXPECT_TRUE(inv.report.prepare());
        // A single position, and for the list a single order, must fit on one page in each of the
        // three templates.
        EXPECT_EQ(inv.report.prepared().pages.size(), 1u);
    }
}
