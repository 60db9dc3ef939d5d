// links: toolkit platform_db rtl
// The toolkit's exports, import, backup and restore over a positions-shaped
// dataset, each beside writing or reading the same bytes raw (the ratio is
// what the tool adds to the file system's own cost).
#include "toolkit/dataset_backup.h"
#include "toolkit/dataset_export.h"
#include "toolkit/dataset_import.h"
#include "toolkit/file_utils.h"
#include "toolkit/message_recorder.h"

#include "platform/db/client_dataset.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Times the toolkit's file tools on an in-memory dataset, with a raw transfer of the same bytes as
// the other variant of each benchmark. A Fixture sets German formats, makes a scratch directory
// and fills the dataset; the benchmark then writes its file once, untimed, so that the loop has
// something to read or rewrite. The second benchmark argument picks the tool or the raw path.
// Import and restore targets take their fields from the same function as the source, so both
// layouts agree.
void definePositions(data::TClientDataSet& ds)
{
    ds.FieldDefs().Add("AuftrNr", data::ftInteger);
    ds.FieldDefs().Add("PosNr", data::ftAutoInc);
    ds.FieldDefs().Add("Menge", data::ftFloat);
    ds.FieldDefs().Add("Einheit", data::ftString, 6);
    ds.FieldDefs().Add("ArtikelNr", data::ftString, 16);
    ds.FieldDefs().Add("Bezeichnung", data::ftString, 50);
    ds.FieldDefs().Add("Preis", data::ftFloat);
    ds.FieldDefs().Add("Total", data::ftCurrency);
    ds.FieldDefs().Add("Text", data::ftMemo);
    ds.CreateDataSet();
}

// Values depend only on i, so each run sees the same data; PosNr is left to its auto-increment
// type. For i = 12: AuftrNr 2, Menge 6, article A-12, Preis 12.35 and Total 74.10.
void fillPositions(data::TClientDataSet& ds, int n)
{
    for (int i = 0; i < n; ++i) {
        ds.Append();
        ds.FieldByName("AuftrNr")->SetAsInteger(1 + i / 10);
        ds.FieldByName("Menge")->SetAsFloat(1 + i % 7);
        ds.FieldByName("Einheit")->SetAsString("Stk");
        ds.FieldByName("ArtikelNr")->SetAsString("A-" + std::to_string(i % 500));
        // The literal is split after \x9F because a hex escape takes in all following hex digits,
        // and the "e" would become part of it. The escapes are the UTF-8 bytes of two non-ASCII
        // letters.
        ds.FieldByName("Bezeichnung")
            ->SetAsString("Schraube M" + std::to_string(3 + i % 9) +
                          " verzinkt, Gr\xC3\xB6\xC3\x9F"
                          "e");
        ds.FieldByName("Preis")->SetAsFloat(0.35 + i % 13);
        ds.FieldByName("Total")->SetAsFloat((1 + i % 7) * (0.35 + i % 13));
        // One record in five gets a memo with a line break; in the others Text stays unset.
        if (i % 5 == 0)
            ds.FieldByName("Text")->SetAsString("Lieferung\r\nin Kartons");
        ds.Post();
    }
    ds.First();
}

struct Fixture {
    toolkit::RecordingMessageService rec;
    // Built from rec, so rec has to be declared first; it then also outlives this member.
    toolkit::ScopedMessageService use {rec};
    data::TClientDataSet ds;
    std::string dir;
    explicit Fixture(int n)
    {
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        // mkdtemp overwrites the X's in place, which is why this is a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/toolkit-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        definePositions(ds);
        fillPositions(ds, n);
    }
    ~Fixture()
    {
        // The "!" below uses up the result, as a void cast alone does not silence GCC's
        // unused-result warning.
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!std::system(cmd.c_str());
    }
    std::string file(const char* name) const { return dir + "/" + name; }
};

// Binary mode keeps the bytes and their count unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// exportFile in the format of the extension; range(1) = 1 writes the same
// bytes raw instead.
void BM_Export(benchmark::State& state, const char* name)
{
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    const std::string file = f.file(name);
    // Untimed: supplies the bytes for the raw variant and the size that both variants report.
    toolkit::exportFile(&f.ds, file);
    const std::string bytes = readAll(file);
    for (auto _ : state) {
        if (state.range(1))
            toolkit::saveFileReplacing(file, bytes);
        else
            benchmark::DoNotOptimize(toolkit::exportFile(&f.ds, file));
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
// 65535 is one less than the 65,536 rows an .xls sheet can hold; the other formats take 100,000
// records.
BENCHMARK_CAPTURE(BM_Export, xls, "p.xls")->Args({65535, 0})->Args({65535, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, html, "p.htm")->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, xml, "p.xml")->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, csv, "p.csv")->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// importFile of the .csv into an empty dataset; range(1) = 1 reads the
// same bytes raw.
void BM_ImportCsv(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    const std::string file = f.file("p.csv");
    toolkit::exportFile(&f.ds, file);
    for (auto _ : state) {
        if (state.range(1)) {
            benchmark::DoNotOptimize(readAll(file).size());
            continue;
        }
        // Each pass needs an empty target, and building it must not count as import time.
        state.PauseTiming();
        data::TClientDataSet target;
        definePositions(target);
        state.ResumeTiming();
        benchmark::DoNotOptimize(toolkit::importFile(&target, file));
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImportCsv)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// dbBackup and dbRestore of 10,000 invoices with ten positions each;
// range(1) = 1 writes and reads the backup's bytes raw.
void BM_BackupRestore(benchmark::State& state)
{
    const int invoices = static_cast<int>(state.range(0));
    // Ten records share one AuftrNr, so 10,000 invoices make 100,000 records numbered 1 to 10,000.
    Fixture f(invoices * 10);
    const std::string file = f.file("p.cds");
    toolkit::dbBackup(&f.ds, nullptr, file, false);
    const std::string bytes = readAll(file);
    for (auto _ : state) {
        if (state.range(1)) {
            toolkit::saveFileReplacing(file, bytes);
            benchmark::DoNotOptimize(readAll(file).size());
            continue;
        }
        toolkit::dbBackup(&f.ds, nullptr, file, false);
        state.PauseTiming();
        data::TClientDataSet target;
        definePositions(target);
        state.ResumeTiming();
        benchmark::DoNotOptimize(toolkit::dbRestore(file, &target));
    }
    state.SetItemsProcessed(state.iterations() * invoices * 10);
    // Doubled because each pass writes the backup once and reads it once.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()) * 2);
}
BENCHMARK(BM_BackupRestore)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
