// links: toolkit engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl
// The toolkit's exports, CSV import, backup and restore over the program's
// own tables in a database file: the positions table "AufPos" with 100,000
// records, and a database of 10,000 invoices with three positions each.
// Each beside the raw write or read of the same bytes.
#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "engine/storage/application_schema_support.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"

#include "toolkit/dataset_backup.h"
#include "toolkit/dataset_export.h"
#include "toolkit/dataset_import.h"
#include "toolkit/file_utils.h"
#include "toolkit/message_recorder.h"

#include "platform/rtl/format_settings.h"
#include "platform/rtl/stringlist.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace engine;

// Measures the toolkit on tables that live in real database files, so engine cost is part of the
// result. Env() starts the engine once and owns the scratch directory; NewDatabase makes a fresh
// file there, OpenTable reaches it by its component name, and FillPositions posts the records.
// Export and import share the one table of ThePositions, while the backup benchmark builds its own
// source. Throughout, a table is released before its database, and both before the engine shuts
// down.
struct Environment {
    Environment()
    {
        char tmpl[] = "/tmp/ostrafin-tkbenchXXXXXX";
        // mkdtemp returns null on failure; without a directory no database could be created, so
        // the run ends here.
        if (!::mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        rtl::DefaultFormatSettings() = rtl::GermanFormatSettings();
        RegisterDatasetComponents();
        EngineStartup();
    }
    ~Environment()
    {
        // The engine stops before its directory is deleted. The members are destroyed only after
        // this body, so the message service still exists during shutdown, just as it already did
        // during startup.
        EngineShutdown();
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    int files = 0;
    toolkit::RecordingMessageService rec;
    toolkit::ScopedMessageService use {rec};
};

Environment& Env()
{
    static Environment env;
    return env;
}

// A new database file with the two tables; its component is named name.
std::unique_ptr<TDIZDatabase> NewDatabase(const std::string& name)
{
    auto db = std::make_unique<TDIZDatabase>(nullptr);
    db->SetDatabaseName(name);
    // The counter is raised before use, giving db1.auf, db2.auf and so on, so no two databases of
    // a run share a file even when they reuse a component name.
    db->SetDatabaseFileName(Env().dir + "/db" + std::to_string(++Env().files) + ".auf");
    db->CreateDatabase();
    db->Open();
    // Tables are created through a cursor on the local session, which is fetched from the
    // component once it is open.
    auto* session = dynamic_cast<TDIZLocalSession*>(db->Handle());
    for (const app_schema::TableLayout& layout : app_schema::kSchema) {
        // Comparing as std::string compares the text of the names. Only these two layouts of the
        // schema are created, which keeps the setup short.
        if (std::string(layout.name) != "AufPos" && std::string(layout.name) != "Auftrag")
            continue;
        TDIZFieldDefs fields;
        TDIZIndexDefs indexes;
        TDIZConstraintDefs constraints;
        app_schema::BuildDefs(layout, fields, indexes, constraints);
        // A new cursor for each table; it is destroyed at the end of the pass, so none remains
        // when the database is returned.
        TDIZLocalCursor cursor(session);
        cursor.FTableName = layout.name;
        cursor.CreateTable(fields, indexes, constraints);
    }
    return db;
}

// The table is tied to its database by name only, so the string must equal the one given to
// NewDatabase, and the caller must keep that database alive longer than the table.
std::unique_ptr<TDIZTable> OpenTable(const std::string& database, const char* name)
{
    auto t = std::make_unique<TDIZTable>(nullptr);
    t->SetDatabaseName(database);
    t->SetTableName(name);
    t->Open();
    return t;
}

// perInvoice is a divisor and must not be zero. With perInvoice = 3, record i = 7 gets AuftrNr 3
// (1 + 7 / 3) and SortNr 20 (10 * (1 + 7 % 3)), so SortNr starts again at 10 for each invoice.
void FillPositions(TDIZTable& t, int n, int perInvoice)
{
    for (int i = 0; i < n; ++i) {
        t.Append();
        t.FieldByName("AuftrNr")->SetAsInteger(1 + i / perInvoice);
        t.FieldByName("SortNr")->SetAsInteger(10 * (1 + i % perInvoice));
        t.FieldByName("Menge")->SetAsFloat(1 + i % 7);
        t.FieldByName("Einheit")->SetAsString("Stk");
        t.FieldByName("ArtikelNr")->SetAsString("A-" + std::to_string(i % 500));
        t.FieldByName("Bezeichnung")->SetAsString("Schraube M" + std::to_string(3 + i % 9) + " verzinkt");
        t.FieldByName("Preis")->SetAsFloat(0.35 + i % 13);
        t.FieldByName("Total")->SetAsFloat((1 + i % 7) * (0.35 + i % 13));
        if (i % 5 == 0)
            t.FieldByName("Text")->SetAsString("Lieferung\r\nin Kartons");
        t.Post();
    }
}

// Gives an empty string when the file cannot be opened.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The positions table with 100,000 records, made once.
struct Positions {
    Positions() : db(NewDatabase("Pos")), table(OpenTable("Pos", "AufPos")) { FillPositions(*table, 100000, 10); }
    // Must stay declared before table: members are built in this order and destroyed in reverse,
    // so the database is open before the table and closed after it.
    std::unique_ptr<TDIZDatabase> db;
    std::unique_ptr<TDIZTable> table;
};

Positions& ThePositions()
{
    // Constructing p calls Env(), so the environment is complete first and, statics being
    // destroyed in reverse order, goes last. The table and database are thus closed before the
    // engine shuts down.
    static Positions p;
    return p;
}

// range(0) = 1 writes the bytes of the export raw instead.
void BM_ExportPositions(benchmark::State& state, const char* ext)
{
    Positions& p = ThePositions();
    const std::string file = Env().dir + "/positionen" + ext;
    const bool xls = std::string(ext) == ".xls";
    auto run = [&] {
        // Rewinds, since the previous export may have left the cursor elsewhere.
        p.table->First();
        // The table has more records than the 65,536 rows of an .xls sheet, so this format is
        // called with a row limit.
        return xls ? toolkit::exportXls(p.table.get(), file, "", toolkit::kXlsMaxDataRows)
                   : toolkit::exportFile(p.table.get(), file);
    };
    // The untimed first export supplies the raw bytes and the item count; n comes from the export
    // because the .xls limit can make it less than 100,000.
    const int n = run();
    const std::string bytes = ReadAll(file);
    for (auto _ : state) {
        if (state.range(0))
            toolkit::saveFileReplacing(file, bytes);
        else
            benchmark::DoNotOptimize(run());
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
// The fixed count replaces the library's own search for a suitable number of iterations, which
// would repeat these long passes.
BENCHMARK_CAPTURE(BM_ExportPositions, xls, ".xls")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPositions, html, ".htm")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPositions, xml, ".xml")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportPositions, csv, ".csv")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

// The 100,000 positions of a .csv into an empty positions table of a new
// database; range(0) = 1 reads the file raw.
void BM_ImportPositions(benchmark::State& state)
{
    Positions& p = ThePositions();
    const std::string file = Env().dir + "/import.csv";
    toolkit::exportFile(p.table.get(), file);
    for (auto _ : state) {
        if (state.range(0)) {
            benchmark::DoNotOptimize(ReadAll(file).size());
            continue;
        }
        state.PauseTiming();
        auto db = NewDatabase("Import");
        auto target = OpenTable("Import", "AufPos");
        state.ResumeTiming();
        benchmark::DoNotOptimize(toolkit::importFile(target.get(), file));
        // Closing is kept out of the measured time by explicit resets, the table before the
        // database it belongs to.
        state.PauseTiming();
        target.reset();
        db.reset();
        state.ResumeTiming();
    }
    // Has to match the record count used in the Positions constructor.
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ImportPositions)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Backup of a database of 10,000 invoices with three positions each and its
// restore into a new database; range(0) = 1 writes and reads the backups'
// bytes raw.
void BM_BackupRestoreInvoices(benchmark::State& state)
{
    auto source = NewDatabase("Quelle");
    auto invoices = OpenTable("Quelle", "Auftrag");
    for (int i = 0; i < 10000; ++i) {
        invoices->Append();
        invoices->FieldByName("Name")->SetAsString("Kunde " + std::to_string(i));
        invoices->FieldByName("Total")->SetAsFloat(100 + i % 97);
        invoices->Post();
    }
    auto positions = OpenTable("Quelle", "AufPos");
    // Three records for each number give AuftrNr 1 to 10,000, as many as the invoices above.
    FillPositions(*positions, 30000, 3);
    const std::string a = Env().dir + "/auftrag.cds", b = Env().dir + "/aufpos.cds";
    // These first backups are untimed and give the raw variant its bytes.
    toolkit::dbBackup(invoices.get(), nullptr, a, false);
    toolkit::dbBackup(positions.get(), nullptr, b, false);
    const std::string bytesA = ReadAll(a), bytesB = ReadAll(b);
    for (auto _ : state) {
        if (state.range(0)) {
            toolkit::saveFileReplacing(a, bytesA);
            toolkit::saveFileReplacing(b, bytesB);
            benchmark::DoNotOptimize(ReadAll(a).size() + ReadAll(b).size());
            continue;
        }
        toolkit::dbBackup(invoices.get(), nullptr, a, false);
        toolkit::dbBackup(positions.get(), nullptr, b, false);
        state.PauseTiming();
        auto target = NewDatabase("Ziel");
        auto newInvoices = OpenTable("Ziel", "Auftrag");
        auto newPositions = OpenTable("Ziel", "AufPos");
        state.ResumeTiming();
        // The operands of + may be evaluated in either order, so neither restore may rely on the
        // other having run. The sum only keeps both results in use.
        benchmark::DoNotOptimize(toolkit::dbRestore(a, newInvoices.get()) + toolkit::dbRestore(b, newPositions.get()));
        state.PauseTiming();
        // Both tables go before their database, with the clock stopped.
        newInvoices.reset();
        newPositions.reset();
        target.reset();
        state.ResumeTiming();
    }
    // 10,000 invoices plus 30,000 positions; change it together with the fill counts above.
    state.SetItemsProcessed(state.iterations() * 40000);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytesA.size() + bytesB.size()));
}
BENCHMARK(BM_BackupRestoreInvoices)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
