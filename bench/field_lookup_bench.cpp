// links: platform_db rtl
// Fields found by name as the application's forms and reports read a
// record: every field of the address table (one name with an umlaut) and
// of the position table (ASCII names) asked for in turn, in the case the
// code spells them and in upper case.  More names than the dataset keeps
// as recently found, so the look-up itself is measured.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/db/client_dataset.h"
#include "platform/rtl/strings.h"

namespace {

const std::vector<std::string> kAddressNames = {
    "Adrnr",       "Anrede", "Firma",     "Name",  "Vorname",  "Zusatz",     "Strasse",  "PLZ",
    "Ort",         "Land",   "Sprache",   "Code",  "Status",   "ungültig",   "Privat",   "Referenz",
    "Interessent", "Kunde",  "Lieferant", "Sel",   "TelefonP", "TelefonG",   "Mobile",   "Fax",
    "EMail",       "URL",    "UST",       "Datum", "Kontakt",  "Geburtsdat", "Bemerkung"};

const std::vector<std::string> kPositionNames = {"AuftrNr", "PosNr",     "SortNr",      "PosC",   "Menge",
                                                 "Einheit", "ArtikelNr", "Bezeichnung", "MwStC",  "Feld1",
                                                 "Feld2",   "Feld3",     "Preis",       "Rabatt", "Total"};

void FindByName(benchmark::State& state, const std::vector<std::string>& names)
{
    data::TClientDataSet ds;
    for (const std::string& name : names)
        ds.FieldDefs().Add(name, data::ftString, 20);
    ds.CreateDataSet();
    std::vector<std::string> asked = names;
    for (const std::string& name : names)
        asked.push_back(rtl::AnsiUpperCase(name));
    for (auto _ : state)
        for (const std::string& name : asked)
            benchmark::DoNotOptimize(ds.FieldByName(name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(asked.size()));
}

void BM_FieldByNameAddress(benchmark::State& state)
{
    FindByName(state, kAddressNames);
}
BENCHMARK(BM_FieldByNameAddress);

void BM_FieldByNamePosition(benchmark::State& state)
{
    FindByName(state, kPositionNames);
}
BENCHMARK(BM_FieldByNamePosition);

}  // namespace
