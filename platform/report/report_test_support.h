// Helpers of the report tests: client datasets shaped like the
// application's tables, an engine host whose events are C++ functions,
// and the texts of prepared pages.
#pragma once

#include "platform/db/client_dataset.h"
#include "platform/report/layout_engine.h"
#include "platform/report/rtf_reader.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace report::testing {

// One row for makePositions. The defaults make a complete row, so a test sets just the values it
// is about.
struct Position {
    double menge = 1;
    std::string bezeichnung = "Artikel";
    double preis = 10;
    double rabatt = 0;
    double total = 10;
    std::string text;
    std::string mwstc = "1";
};

// A positions table as the application's "AufPos".
inline std::unique_ptr<data::TClientDataSet> makePositions(const std::vector<Position>& rows)
{
    // The field definitions have to be in place before CreateDataSet, which builds the columns
    // from them. Feld1 to Feld3 exist but get no value here.
    auto ds = std::make_unique<data::TClientDataSet>();
    ds->FieldDefs().Add("PosNr", data::ftInteger);
    ds->FieldDefs().Add("Menge", data::ftFloat);
    ds->FieldDefs().Add("Einheit", data::ftString, 10);
    ds->FieldDefs().Add("ArtikelNr", data::ftString, 20);
    ds->FieldDefs().Add("Bezeichnung", data::ftString, 250);
    ds->FieldDefs().Add("MwStC", data::ftString, 4);
    ds->FieldDefs().Add("Rabatt", data::ftFloat);
    ds->FieldDefs().Add("Preis", data::ftCurrency);
    ds->FieldDefs().Add("Total", data::ftCurrency);
    ds->FieldDefs().Add("Text", data::ftMemo);
    ds->FieldDefs().Add("Feld1", data::ftString, 20);
    ds->FieldDefs().Add("Feld2", data::ftString, 20);
    ds->FieldDefs().Add("Feld3", data::ftString, 20);
    ds->CreateDataSet();
    int n = 0;
    for (const auto& r : rows) {
        ds->Append();
        // Raises n before it is used again for ArtikelNr, so the first row has number 1 and
        // article "A1".
        ds->FieldByName("PosNr")->SetAsInteger(++n);
        ds->FieldByName("Menge")->SetAsFloat(r.menge);
        ds->FieldByName("Einheit")->SetAsString("Stk");
        ds->FieldByName("ArtikelNr")->SetAsString("A" + std::to_string(n));
        ds->FieldByName("Bezeichnung")->SetAsString(r.bezeichnung);
        ds->FieldByName("MwStC")->SetAsString(r.mwstc);
        ds->FieldByName("Rabatt")->SetAsFloat(r.rabatt);
        ds->FieldByName("Preis")->SetAsFloat(r.preis);
        ds->FieldByName("Total")->SetAsFloat(r.total);
        // An empty text is not written, which leaves the memo as Append made it.
        if (!r.text.empty())
            ds->FieldByName("Text")->SetAsString(r.text);
        ds->Post();
    }
    // After the appends the cursor stands on the last row; this takes it back so that reading
    // starts with row 1.
    ds->First();
    return ds;
}

// An engine host with C++ event handlers.
class TestHost : public EngineHost {
public:
    using Handler = std::function<void(Page*, Band*, ReportObject*)>;
    // The host does not own the datasets, so they must outlive it. Names here and in events match
    // exactly, including case.
    std::map<std::string, ReportDataSet*> dataSets;
    std::map<std::string, Handler> events;
    std::vector<std::string> log;

    ReportDataSet* findDataSet(const std::string& name) override
    {
        auto it = dataSets.find(name);
        return it == dataSets.end() ? nullptr : it->second;
    }
    void runEvent(const std::string& procedure, Page* page, Band* band, ReportObject* object) override
    {
        // Logged before the lookup, so procedures without a handler show up too, in the order they
        // were called.
        log.push_back(procedure);
        auto it = events.find(procedure);
        if (it != events.end())
            it->second(page, band, object);
    }
    std::shared_ptr<QTextDocument> richText(const std::string& rtf, double width) override
    {
        // Ownership passes from the reader's pointer to the shared one returned to the engine.
        std::shared_ptr<QTextDocument> doc(rtfToDocument(rtf).release());
        // Lays the text out with the metrics of the measuring device, so the width set below has
        // to be in its pixels, not in report units. The margin is cleared because Qt's default one
        // would narrow the lines.
        doc->documentLayout()->setPaintDevice(measuringDevice());
        doc->setDocumentMargin(0);
        doc->setTextWidth(width * kMeasurePixelsPerUnit);
        return doc;
    }
};

// The texts of a page, in drawing order.
inline std::vector<const PreparedText*> textsOf(const PreparedPage& page)
{
    // The pointers refer into page.items, so the page must stay alive and unchanged while they are
    // used.
    std::vector<const PreparedText*> out;
    for (const auto& item : page.items)
        if (const auto* t = std::get_if<PreparedText>(&item))
            out.push_back(t);
    return out;
}

inline std::vector<const PreparedText*> textsNamed(const PreparedPage& page, const std::string& name)
{
    std::vector<const PreparedText*> out;
    for (const auto* t : textsOf(page))
        if (t->objectName == name)
            out.push_back(t);
    return out;
}

// Looks for a part of one item's plain text; words spread over two items are not found.
inline bool pageHasText(const PreparedPage& page, const std::string& text)
{
    for (const auto* t : textsOf(page))
        if (t->plain.find(text) != std::string::npos)
            return true;
    return false;
}

// Output of a command (for the PDF tools).
inline std::string run(const std::string& command)
{
    // The command goes through the shell, so pipes and redirections work, and error output is
    // included just when the command says 2>&1. The exit status is dropped and a failed start
    // gives an empty string, so callers have to judge by the text.
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    // Appends by count, since the buffer has no terminator and the output may contain zero bytes.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

}  // namespace report::testing
