// An invoice in client datasets shaped like the application's tables
// (Auftrag, AufPos, Firma) with the report datasets the templates read
// (DBAuftrag, DBPos, DBFirma and a DBVar whose values follow the report
// variables), and helpers that read the exported PDF back.
#pragma once

#include "platform/db/client_dataset.h"
#include "platform/report/report.h"
#include "platform/report/report_data.h"
#include "platform/report/report_export.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/variant_text.h"

#include <QBuffer>
#include <QImage>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace app::testing {

// One row of the invoice. The tests fill it as an aggregate, so the order of the members counts:
// Pos {2, "Stuhl", 120, 10, "1", "aus Eiche"} gives quantity, name, price, discount in percent,
// VAT code and extra text. A member inserted in the middle would shift the values in those lists.
struct Pos {
    double menge = 1;
    std::string bezeichnung = "Artikel";
    double preis = 10;
    double rabatt = 0;
    std::string mwstc = "1";
    std::string text;
    // Rounds to whole cents, so sums over the positions add the same amounts the rows carry: 2 x
    // 120 less 10 % is 21600 cents, thus 216.00.
    double total() const { return std::round(menge * preis * (1 - rabatt / 100) * 100) / 100; }
};

#ifdef OSTRAFIN_SOURCE_DIR
// Exists only when the build defines OSTRAFIN_SOURCE_DIR; a test that calls it does not compile
// otherwise.
inline std::string templatePath(const std::string& name)
{
    return std::string(OSTRAFIN_SOURCE_DIR) + "/app/reports/" + name;
}
#endif

// The lines of a text joined with CR LF after each.
inline std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

inline std::string rtfLetterhead()
{
    // The colour table opens with an empty entry, which is colour 0, the default, so \cf1 picks
    // the dark blue. Font sizes count half points: \fs32 is 16 pt. The umlauts are hex escapes of
    // single ANSI bytes, which keeps the literal plain ASCII.
    return "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0\\green0\\blue128;}"
           "\\f0\\fs32\\b\\cf1 Muster M\\'f6bel AG\\b0\\cf0\\par\\fs20 Hauptstrasse 1\\par 8000 Z\\'fcrich\\par}";
}

// Draws a plain blue picture and encodes it in memory. The result is binary with zero bytes in it,
// so it has to be passed on with its length, as std::string does, and not as a C string.
inline std::string bmpLogo()
{
    QImage img(120, 60, QImage::Format_RGB32);
    img.fill(QColor(0, 90, 160));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bytes.toStdString();
}

// Test fixture in three steps: set the public inputs (positions, texts, params, pricesInclVat),
// call build() once, then load a template into report and prepare it. The callbacks set in build()
// capture this and the adapters hold the addresses of the datasets, so the object must stay where
// it is from then on.
class Invoice {
public:
    std::vector<Pos> positions;
    bool pricesInclVat = false;
    std::string textOben, textUnten;
    std::string auftragText;
    // The literal is split after \xB6 because a hex escape takes in every hex digit that follows,
    // and the b and e of "bel" would be read as part of it.
    std::vector<std::string> fussL {"Muster M\xC3\xB6"
                                    "bel AG"},
        fussM {"Seite #s"}, fussR {"MwSt-Nr. CHE-123"};
    std::string params;  // the print parameters as the variable Params gives them
    // Percent by VAT code. It is read with operator[], so a code not listed here is added with
    // rate 0 and its positions carry no VAT.
    std::map<std::string, double> rates {{"1", 8.1}, {"2", 2.6}};
    // Both are written by the setPage callback: pageNr is the page last reported and fills the #s
    // of the footers, setPageCalls lets a test compare the number of calls with the number of
    // pages.
    int pageNr = 0;
    int setPageCalls = 0;
    double netto = 0, mwst = 0, total = 0;

    // Declared in the order of dependence. Members are destroyed from last to first, so the report
    // goes before the adapters and the adapters before the datasets they point to.
    data::TClientDataSet auftrag, pos, firma;
    std::unique_ptr<report::DataSetAdapter> dbAuftrag, dbPos, dbFirma;
    std::unique_ptr<report::UserDataSet> dbVar;
    report::Report report;

    // Creates and fills the three tables, then wires them and the variables to the report. It adds
    // the field definitions anew at each call and sums the positions as they are now, so the
    // inputs must be complete before it and it is meant for one call per Invoice.
    void build()
    {
        auftrag.FieldDefs().Add("AuftrNr", data::ftInteger);
        auftrag.FieldDefs().Add("AuftrZNr", data::ftString, 20);
        auftrag.FieldDefs().Add("Rechnung", data::ftInteger);
        auftrag.FieldDefs().Add("Titel", data::ftString, 30);
        auftrag.FieldDefs().Add("Firma", data::ftString, 50);
        auftrag.FieldDefs().Add("Name", data::ftString, 50);
        auftrag.FieldDefs().Add("Vorname", data::ftString, 50);
        auftrag.FieldDefs().Add("Strasse", data::ftString, 50);
        auftrag.FieldDefs().Add("Land", data::ftString, 50);
        auftrag.FieldDefs().Add("PLZ", data::ftString, 50);
        auftrag.FieldDefs().Add("Ort", data::ftString, 50);
        auftrag.FieldDefs().Add("Datum", data::ftDateTime);
        auftrag.FieldDefs().Add("Netto", data::ftFloat);
        auftrag.FieldDefs().Add("BetrMwst", data::ftFloat);
        auftrag.FieldDefs().Add("Total", data::ftFloat);
        auftrag.FieldDefs().Add("Text", data::ftMemo);
        auftrag.CreateDataSet();

        pos.FieldDefs().Add("AuftrNr", data::ftInteger);
        pos.FieldDefs().Add("PosNr", data::ftInteger);
        pos.FieldDefs().Add("Menge", data::ftFloat);
        pos.FieldDefs().Add("Einheit", data::ftString, 6);
        pos.FieldDefs().Add("ArtikelNr", data::ftString, 16);
        pos.FieldDefs().Add("Bezeichnung", data::ftString, 50);
        pos.FieldDefs().Add("MwStC", data::ftString, 3);
        pos.FieldDefs().Add("Feld1", data::ftString, 30);
        pos.FieldDefs().Add("Feld2", data::ftString, 30);
        pos.FieldDefs().Add("Feld3", data::ftString, 30);
        pos.FieldDefs().Add("Preis", data::ftFloat);
        pos.FieldDefs().Add("Rabatt", data::ftFloat);
        pos.FieldDefs().Add("Total", data::ftFloat);
        pos.FieldDefs().Add("Text", data::ftMemo);
        pos.CreateDataSet();
        // Net amount per VAT code. VAT is worked out on the sum of a group and not per row, in the
        // same way as variable() does it, so the order's total agrees with the VAT table.
        std::map<std::string, double> net;
        int n = 0;
        for (const auto& p : positions) {
            pos.Append();
            pos.FieldByName("AuftrNr")->SetAsInteger(5);
            pos.FieldByName("PosNr")->SetAsInteger(++n);
            pos.FieldByName("Menge")->SetAsFloat(p.menge);
            pos.FieldByName("Einheit")->SetAsString("Stk");
            pos.FieldByName("ArtikelNr")->SetAsString("A-" + std::to_string(n));
            pos.FieldByName("Bezeichnung")->SetAsString(p.bezeichnung);
            pos.FieldByName("MwStC")->SetAsString(p.mwstc);
            pos.FieldByName("Preis")->SetAsFloat(p.preis);
            pos.FieldByName("Rabatt")->SetAsFloat(p.rabatt);
            pos.FieldByName("Total")->SetAsFloat(p.total());
            // Without a text the memo field is left unassigned instead of being set to an empty
            // string; the order's Text below is treated alike.
            if (!p.text.empty())
                pos.FieldByName("Text")->SetAsString(p.text);
            pos.Post();
            net[p.mwstc] += p.total();
        }
        // Appending leaves the cursor on the last row; the variable ifEof reads this cursor, so it
        // is put back to the start.
        pos.First();
        netto = mwst = 0;
        for (const auto& [code, sum] : net) {
            netto += sum;
            // The rate is in percent, so sum * rate is already the VAT in cents: 216.00 x 8.1 =
            // 1749.6, rounded to 1750, gives 17.50.
            mwst += std::round(sum * rates[code]) / 100;
        }
        total = netto + mwst;

        auftrag.Append();
        auftrag.FieldByName("AuftrNr")->SetAsInteger(5);
        auftrag.FieldByName("AuftrZNr")->SetAsString("A7");
        auftrag.FieldByName("Rechnung")->SetAsInteger(1042);
        auftrag.FieldByName("Titel")->SetAsString("Rechnung");
        auftrag.FieldByName("Firma")->SetAsString("Kunde GmbH");
        auftrag.FieldByName("Name")->SetAsString("Meier");
        auftrag.FieldByName("Vorname")->SetAsString("Hans");
        auftrag.FieldByName("Strasse")->SetAsString("Bahnhofstrasse 12");
        auftrag.FieldByName("Land")->SetAsString("CH");
        auftrag.FieldByName("PLZ")->SetAsString("8000");
        auftrag.FieldByName("Ort")->SetAsString("Z\xC3\xBCrich");
        auftrag.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2011, 3, 7));
        auftrag.FieldByName("Netto")->SetAsFloat(netto);
        // With prices including VAT the order shows no VAT and its total is the plain sum of the
        // rows. A position of 100 with code 1 is stored as 0 and 100.00, otherwise as 8.10 and
        // 108.10.
        auftrag.FieldByName("BetrMwst")->SetAsFloat(pricesInclVat ? 0 : mwst);
        auftrag.FieldByName("Total")->SetAsFloat(pricesInclVat ? netto : total);
        if (!auftragText.empty())
            auftrag.FieldByName("Text")->SetAsString(auftragText);
        auftrag.Post();

        firma.FieldDefs().Add("Name", data::ftString, 30);
        firma.FieldDefs().Add("Ort", data::ftString, 30);
        firma.FieldDefs().Add("Briefkopf", data::ftMemo);
        firma.FieldDefs().Add("Logo", data::ftBlob);
        firma.CreateDataSet();
        firma.Append();
        firma.FieldByName("Name")->SetAsString("Muster M\xC3\xB6"
                                               "bel AG");
        firma.FieldByName("Ort")->SetAsString("Z\xC3\xBCrich");
        firma.FieldByName("Briefkopf")->SetAsString(rtfLetterhead());
        firma.FieldByName("Logo")->SetAsString(bmpLogo());
        firma.Post();

        dbAuftrag = std::make_unique<report::DataSetAdapter>("DBAuftrag", &auftrag);
        dbPos = std::make_unique<report::DataSetAdapter>("DBPos", &pos);
        dbFirma = std::make_unique<report::DataSetAdapter>("DBFirma", &firma);
        // The names the templates can ask of DBVar. A new variable needs its name here and a
        // branch in variable(); SumF1 to SumF3 have no branch and come out as empty text.
        dbVar = std::make_unique<report::UserDataSet>(
            "DBVar", std::vector<std::string> {"Titel",     "AuftragNr", "NrList", "Adresse", "AdrList", "TextOben",
                                               "TextUnten", "Waehrung",  "FussL",  "FussM",   "FussR",   "FussLines",
                                               "MwstCode",  "MwstSatz",  "Mwst",   "Netto",   "Brutto",  "ifEof",
                                               "ifBrutto",  "SumF1",     "SumF2",  "SumF3",   "Params"});
        // Values are worked out when the report asks, not stored, so page number, cursor position
        // and current order row are those of that moment.
        dbVar->OnGetValue = [this](const std::string& name, rtl::Variant& v) { v = variable(name); };
        report.addDataSet(*dbAuftrag);
        report.addDataSet(*dbPos);
        report.addDataSet(*dbFirma);
        report.addDataSet(*dbVar);
        report.addFunction("function setPage(p: Integer): Boolean");
        // Pascal ignores case in names, so the name is compared in lower case. The cast to
        // unsigned char is needed because tolower is undefined for negative values. The result is
        // true for whatever function is called.
        report.OnUserFunction = [this](const std::string& name, const std::vector<rtl::Variant>& args) {
            std::string lower = name;
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "setpage" && !args.empty()) {
                pageNr = args[0].ToInteger();
                ++setPageCalls;
            }
            return rtl::Variant(true);
        };
    }

    // Joins the lines and puts the page last given to setPage in place of each #s: on page 2
    // "Seite #s" becomes "Seite 2" with CR LF. Before the first call the number is 0. The search
    // restarts from the front after each replacement and ends because digits never form a new #s.
    std::string footer(const std::vector<std::string>& lines) const
    {
        std::string t = joinLines(lines);
        size_t at;
        while ((at = t.find("#s")) != std::string::npos)
            t.replace(at, 2, std::to_string(pageNr));
        return t;
    }

    // Gives the value of one report variable by its exact name, case included. It cannot be const,
    // since reading rates with operator[] may add an entry.
    rtl::Variant variable(const std::string& name)
    {
        auto money = [](double v) { return rtl::Format("%2.2n", {v}); };
        if (name == "Titel")
            return rtl::Variant("Rechnungsliste");
        if (name == "AuftragNr")
            return rtl::Variant("Nr. 1042/A7");
        // Reads the row the order table stands on, so in a list over many orders the text changes
        // with the row; the invoice from build() gives "5/1042".
        if (name == "NrList")
            return rtl::Variant(auftrag.FieldByName("AuftrNr")->AsString() + "/" +
                                auftrag.FieldByName("Rechnung")->AsString());
        if (name == "Adresse")
            return rtl::Variant("Kunde GmbH\r\nHerr Hans Meier\r\nBahnhofstrasse 12\r\nCH-8000 Z\xC3\xBCrich\r\n");
        if (name == "AdrList")
            return rtl::Variant("Kunde GmbH, " + auftrag.FieldByName("Name")->AsString() +
                                " Hans, CH 8000 Z\xC3\xBCrich");
        if (name == "TextOben")
            return rtl::Variant(textOben);
        if (name == "TextUnten")
            return rtl::Variant(textUnten);
        if (name == "Waehrung")
            return rtl::Variant("CHF");
        if (name == "FussL")
            return rtl::Variant(footer(fussL));
        if (name == "FussM")
            return rtl::Variant(footer(fussM));
        if (name == "FussR")
            return rtl::Variant(footer(fussR));
        // The longest of the three footer columns decides: 8, 1 and 1 lines give 8.
        if (name == "FussLines")
            return rtl::Variant(static_cast<int>(std::max({fussL.size(), fussM.size(), fussR.size()})));
        if (name == "ifEof")
            return rtl::Variant(pos.Eof());
        // True also for an invoice with prices without VAT whose VAT amount is 0, for example when
        // its codes have no rate.
        if (name == "ifBrutto")
            return rtl::Variant(pricesInclVat || auftrag.FieldByName("BetrMwst")->AsFloat() == 0);
        if (name == "Params")
            return rtl::Variant(params);
        // The five variables are columns of one table. Each call groups the positions again and
        // writes one line per code in the map's sorted order, so line n belongs to the same code
        // in all five. Totals of 216.00 on code 1 and 1234.50 on code 2 give the codes "1", "2"
        // and the net lines in that order.
        if (name == "MwstCode" || name == "MwstSatz" || name == "Mwst" || name == "Netto" || name == "Brutto") {
            std::map<std::string, double> net;
            for (const auto& p : positions)
                net[p.mwstc] += p.total();
            std::vector<std::string> lines;
            for (const auto& [code, sum] : net) {
                double vat = std::round(sum * rates[code]) / 100;
                if (name == "MwstCode")
                    lines.push_back(code);
                if (name == "MwstSatz")
                    lines.push_back(rtl::Format("%g%%", {rates[code]}));
                if (name == "Netto")
                    lines.push_back(money(sum));
                if (name == "Mwst")
                    lines.push_back(money(vat));
                if (name == "Brutto")
                    lines.push_back(money(sum + vat));
            }
            // Only the code column is emptied for prices including VAT; the other four still
            // return their lines.
            if (pricesInclVat && name == "MwstCode")
                return rtl::Variant("");
            return rtl::Variant(joinLines(lines));
        }
        // An unknown name yields empty text and no error, so a misspelt variable shows up as a
        // blank.
        return rtl::Variant("");
    }
};

// A word of the PDF with its box in millimetres (pdftotext -bbox).
struct Word {
    // Counted from 1. The box is measured from the top left corner of the paper, so yMin grows
    // downwards and margins are included.
    int page;
    double xMin, yMin, xMax, yMax;
    std::string text;
};

// Runs a shell command in the current folder and returns its standard output. The exit status is
// dropped and error output is missing unless the command redirects it; a pipe that cannot be
// opened gives an empty string.
inline std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appends by length and not as a C string, so zero bytes survive and binary files can be read
    // through cat.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

inline std::vector<Word> pdfWords(const std::string& path)
{
    // The dash sends the result to standard output. If the tool fails there is nothing to match
    // and the word list is empty, so a test sees missing words.
    std::string xml = runCommand("pdftotext -bbox '" + path + "' - 2>/dev/null");
    std::vector<Word> words;
    int page = 0;
    // Matches either the start of a page or a whole word element with its four coordinates and
    // text. As matches come in document order, counting the page starts gives the page of every
    // word after them.
    std::regex item(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        if (m.str(0).rfind("<page", 0) == 0) {
            ++page;
            continue;
        }
        // PDF points are 1/72 inch, so 72 points become 25.4 mm and 42.52 points become 15 mm.
        auto mmOf = [](const std::string& pt) { return std::stod(pt) / 72.0 * 25.4; };
        std::string t = m.str(5);
        for (auto [from, to] :
             {std::pair<std::string, std::string> {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
            size_t at;
            while ((at = t.find(from)) != std::string::npos)
                t.replace(at, from.size(), to);
        }
        words.push_back(Word {page, mmOf(m.str(1)), mmOf(m.str(2)), mmOf(m.str(3)), mmOf(m.str(4)), t});
    }
    return words;
}

// Copies the words of one page and keeps their order; a page without words gives an empty list.
inline std::vector<Word> wordsOnPage(const std::vector<Word>& all, int page)
{
    std::vector<Word> out;
    for (const auto& w : all)
        if (w.page == page)
            out.push_back(w);
    return out;
}

// Returns the first word that equals the text entirely, on any page when page is 0, or null.
// Phrases with a space are never found, as the words come singly. The pointer leads into the given
// vector, so a result to be kept must not come from a temporary list.
inline const Word* findWord(const std::vector<Word>& words, const std::string& text, int page = 0)
{
    for (const auto& w : words)
        if (w.text == text && (page == 0 || w.page == page))
            return &w;
    return nullptr;
}

// Reads an amount in German notation: the dots are dropped and the comma becomes the decimal
// point, so "1.234,50" gives 1234.5. Text that does not start with a number makes stod throw.
inline double amountOf(const std::string& s)
{
    std::string t;
    for (char c : s)
        if (c != '.')
            t += c == ',' ? '.' : c;
    return std::stod(t);
}

}  // namespace app::testing
