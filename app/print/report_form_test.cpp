// The report data over the program's database: the computed variables,
// the page function, the position sums and the print entry's posts.
#include "app/print/print_test_support.h"

#include "toolkit/field_access.h"

#include <gtest/gtest.h>

namespace app::testing {
namespace {

using ReportData = PrintTest;

// Covers both number placeholders and date placeholders, in either case where the code allows it.
// The expected values rest on an invoice dated 7 March 2011 with invoice number 1042 and
// additional number A7.
TEST_F(ReportData, InvoiceNumberTemplates)
{
    invoice(0);
    const std::string nr = toolkit::getFieldText(&dm->aAuftrag(), "AuftrNr");
    struct Case {
        std::string templ, expected;
    } cases[] = {
        {"", "Nr. 1042/A7"},
        {"RE-#jjjj-#1", "RE-2011-" + nr},
        {"#A/#a/#1/#2", nr + "/" + nr + "/" + nr + "/A7"},
        {"#tt.#mm.#jj", "07.03.11"},
        {"#t.#m.", "7.3."},
        {"#JJJJ #r", "2011 1042"},
        {"ohne Nummer", "ohne Nummer"},
    };
    for (const auto& c : cases) {
        params.set("RgNrDisp", c.templ);
        EXPECT_EQ(variable("AuftragNr"), c.expected) << c.templ;
    }
    // An empty template with no additional number.
    params.set("RgNrDisp", "");
    data::TDataSet& a = dm->aAuftrag();
    a.Edit();
    a.FieldByName("Rechnung")->SetAsInteger(5);
    a.FieldByName("AuftrZNr")->Clear();
    a.Post();
    // The number template keeps its slash when the additional number is empty, unlike NrList,
    // which trims it.
    EXPECT_EQ(variable("AuftragNr"), "Nr. 5/");
}

// Runs the four combinations of present and empty invoice and additional numbers, so that both the
// doubled and the trailing slash occur.
TEST_F(ReportData, NumberListAndOneLineAddress)
{
    invoice(0, 12, "A7");
    const std::string nr = toolkit::getFieldText(&dm->aAuftrag(), "AuftrNr");
    struct Case {
        int rechnung;
        const char* znr;
        std::string expected;
    } cases[] = {{0, "", nr}, {12, "", nr + "/12"}, {12, "A7", nr + "/12/A7"}, {0, "A7", nr + "/A7"}};
    data::TDataSet& a = dm->aAuftrag();
    for (const auto& c : cases) {
        // Each case rewrites and posts the same record; clearing the field, rather than storing 0,
        // is what makes the invoice number read as empty.
        a.Edit();
        if (c.rechnung)
            a.FieldByName("Rechnung")->SetAsInteger(c.rechnung);
        else
            a.FieldByName("Rechnung")->Clear();
        a.FieldByName("AuftrZNr")->SetAsString(c.znr);
        a.Post();
        EXPECT_EQ(variable("NrList"), c.expected);
    }
    EXPECT_EQ(variable("AdrList"), "Kunde GmbH, Meier Hans, CH 8000 Z\xC3\xBC"
                                   "rich");
    a.Edit();
    a.FieldByName("Firma")->Clear();
    a.Post();
    EXPECT_EQ(variable("AdrList"), "Meier Hans, CH 8000 Z\xC3\xBC"
                                   "rich");
    // Unknown names, whether of a field or of a variable, must give empty text rather than an
    // error.
    EXPECT_EQ(rep->OrderFieldText("KeinFeld"), "");
    EXPECT_EQ(variable("Unbekannt"), "");
}

TEST_F(ReportData, FootersCountLinesAndShowThePage)
{
    invoice(0);
    // The footers have 1, 3 and 2 lines, so the expected height of 3 comes from the middle one.
    company("Zeile 1", "Seite #s\r\nzwei\r\ndrei", "a\r\nb");
    EXPECT_EQ(variable("FussLines"), "3");
    EXPECT_EQ(variable("FussL"), "Zeile 1\r\n");
    EXPECT_EQ(variable("FussR"), "a\r\nb\r\n");
    // Without setPage the preview's page (none shown: 0), with it the page.
    EXPECT_EQ(variable("FussM"), "Seite 0\r\nzwei\r\ndrei\r\n");
    // The capital spelling shows that the function name is matched without regard to case.
    EXPECT_EQ(rep->Report1UserFunction("SETPAGE", {rtl::Variant(2)}).ToBoolean(), true);
    EXPECT_EQ(variable("FussM"), "Seite 2\r\nzwei\r\ndrei\r\n");
    EXPECT_TRUE(rep->Report1UserFunction("other", {rtl::Variant(7)}).ToBoolean());
    // The call to the unknown function carried 7, yet the page stays at 2.
    EXPECT_EQ(rep->PageNr, 2);
    company("#d #z", "", "");
    const std::string d = variable("FussL");
    EXPECT_EQ(d.substr(0, 10), rtl::DateToStr(rtl::Date()));
    // The time may change between the request and the check, so only the length is compared: 10
    // for the date, a space, 8 for the time and 2 for the line break, 21 in all.
    EXPECT_EQ(d.size(), std::string("dd.mm.yyyy hh:nn:ss\r\n").size());
}

TEST_F(ReportData, GrossOnlyWhenPricesIncludeVatOrTheVatIsZero)
{
    invoice(1);
    // The calculation runs once before the loop; afterwards the VAT amounts are written straight
    // into the record, so each case tests exactly the pair it lists.
    ASSERT_TRUE(dm->calcAuftrag());
    data::TDataSet& a = dm->aAuftrag();
    struct Case {
        int mode;
        double vat;
        bool brutto;
    } cases[] = {{1, 0.0, true}, {1, 0.01, false}, {2, 0.01, true}, {2, 5.0, true}};
    for (const auto& c : cases) {
        a.Edit();
        a.FieldByName("MwStArt")->SetAsInteger(c.mode);
        a.FieldByName("BetrMwst")->SetAsFloat(c.vat);
        a.Post();
        EXPECT_EQ(variable("ifBrutto"), c.brutto ? "True" : "False") << c.mode << " " << c.vat;
    }
}

// Checks three things together: defaults for a record without parameters, filling in missing keys
// around stored ones, and that reading the variable leaves the database as it was.
TEST_F(ReportData, ParamsRewriteLayoutRowsAndNeverWriteTheDatabase)
{
    invoice(0);
    // A record that never stored its parameters gives the defaults.
    const std::string defaults = variable("Params");
    EXPECT_NE(defaults.find("TitleColorHg=12632256\r\n"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("Bezeichnung=Bezeichnung;61;0;1;0\r\n"), std::string::npos) << defaults;
    data::TDataSet& f = dm->aFirma();
    // The appended record becomes the current company, so the variable now reads this text. Its
    // rows include the short forms at the edge of the layout row test.
    f.Append();
    f.FieldByName("Param")->SetAsString(
        "[Param]\r\nAbsPosX=20\r\n[Layout]\r\n4;Bezeichnung;Bezeichnung;61;0;1;0\r\nab;c\r\na;b\r\na;\r\n\r\n");
    f.Post();
    // A change of the working copy that Pr would write; the variable does not.
    params.set("AbsPosX", 99);
    // The keys the record lacks follow its own with their defaults.
    const std::string v = variable("Params");
    // The first 32 characters are the header (9), the stored key (12) and the first added key
    // (11), each with its line break.
    EXPECT_EQ(v.substr(0, 32), "[Param]\r\nAbsPosX=20\r\nRgNrDisp=\r\n") << v;
    // The stored key starts at position 9, so a search from 20 finds only a second copy, which
    // would mean a default was added for a key already there.
    EXPECT_EQ(v.find("AbsPosX", 20), std::string::npos) << v;
    EXPECT_NE(v.find("\r\nTitleColorHg=12632256\r\n"), std::string::npos) << v;
    // "ab;c" has nothing after its name and becomes "c=", while "a;b", "a;" and the blank line
    // come through untouched.
    const std::string layout = "[Layout]\r\nBezeichnung=Bezeichnung;61;0;1;0\r\nc=\r\na;b\r\na;\r\n\r\n";
    ASSERT_GE(v.size(), layout.size());
    EXPECT_EQ(v.substr(v.size() - layout.size()), layout) << v;
    EXPECT_EQ(paramWrites, 0);
    EXPECT_EQ(f.State(), data::dsBrowse);
    EXPECT_EQ(toolkit::getFieldText(&f, "Param").find("AbsPosX=99"), std::string::npos);
}

// Feld1 gets 1, 2 and 3. Feld2 gets "2,5" in the second record and "x" in the others, which must
// add 0.
TEST_F(ReportData, PositionSumsRestartAtTheFirstPosition)
{
    invoice(3);
    data::TDataSet& p = dm->aPos();
    int i = 0;
    for (p.First(); !p.Eof(); p.Next(), ++i) {
        p.Edit();
        p.FieldByName("Feld1")->SetAsString(std::to_string(i + 1));
        p.FieldByName("Feld2")->SetAsString(i == 1 ? "2,5" : "x");
        p.Post();
    }
    // A leftover sum of 100 shows that moving to the first record resets it; otherwise the next
    // check would see 101.
    rep->sumf1 = 100;
    rep->DBPos.first();
    EXPECT_EQ(variable("SumF1"), "1");
    rep->DBPos.next();
    rep->DBPos.next();
    // After two more steps the cursor is on the third record: 1 + 2 + 3 = 6.
    EXPECT_EQ(variable("SumF1"), "6");
    EXPECT_EQ(variable("SumF2"), "2,5");
    EXPECT_EQ(variable("ifEof"), "False");
    // This step runs off the end; ifEof turns true and the sum must stay at 6.
    rep->DBPos.next();
    EXPECT_EQ(variable("ifEof"), "True");
    EXPECT_EQ(variable("SumF1"), "6");
}

// Walks the three outcomes in turn: internal report by default, fallback when the chosen file does
// not exist, and the file's own path once it does.
TEST_F(ReportData, TemplateFollowsTheLayoutPage)
{
    EXPECT_EQ(rep->chooseTemplate(), "AuftragIntern");
    params.set("P_Report", 1);
    params.set("Report", out("fehlt.fr3"));
    EXPECT_EQ(rep->chooseTemplate(), "Auftrag1");
    const std::string mine = writeFile("eigen.fr3", "<x/>");
    params.set("Report", mine);
    EXPECT_EQ(rep->chooseTemplate(), mine);
}

}  // namespace
}  // namespace app::testing
