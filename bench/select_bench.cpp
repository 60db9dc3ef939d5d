// links: engine_sql engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl sqlite3
//
// Queries through the query component beside SQLite on a file with the same
// rows and indexes (both warm, single user): the application's invoices
// "Auftrag" (10,000) with 5 to 50 positions each in "AufPos" (indexed by
// invoice number) and the VAT codes "MwSt".
// - the application's workload: post one position, then run the totals
//   query and the VAT query of its invoice;
// - an equi-join of all invoices with their positions grouped with SUM;
// - ORDER BY of 100,000 rows by a column without index;
// - DISTINCT, UNION, a correlated EXISTS over 1,000 outer rows;
// - the last 100 invoices shown with their positions through the table
//   components (multi-user, as the program opens the file), warm and cold;
// - ORDER BY and DISTINCT over 1,000,000 rows, with the peak memory they add;
// - an IN subquery over 1,000,000 values, with the peak memory it adds.
// Files go to $OSTRAFIN_BENCH_DIR or the temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/base/engine_modules.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/sql/engine_startup.h"
#include "engine/sql/row_spill.h"
#include "engine/storage/application_schema_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/temporary_engine.h"
#include "platform/db/data_links.h"
#include "platform/db/fields.h"
#include "platform/rtl/variant.h"

namespace {

using namespace engine;

constexpr int Invoices = 10000;
const char* const TotalsQuery = "select AuftrNr, sum(Total) as Total from AufPos where AuftrNr = :Nr group by AuftrNr";
const char* const VatQuery =
    "select MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m where p.AuftrNr = :Nr and "
    "p.MwStC = m.MwStC group by MwStC, Satz, MwStText";

struct Environment {
    Environment()
    {
        const char* base = std::getenv("OSTRAFIN_BENCH_DIR");
        std::string tmpl = std::string(base ? base : "/tmp") + "/ostrafin-selectbenchXXXXXX";
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        dir = tmpl;
        RegisterEngine();
        EngineStartup();
        db = std::make_unique<TDIZDatabase>(nullptr);
        db->SetDatabaseName("Bench");
        db->SetDatabaseFileName(dir + "/bench.auf");
        db->CreateDatabase();
        db->Open();
        auto* session = dynamic_cast<TDIZLocalSession*>(db->Handle());
        for (const char* name : {"Auftrag", "AufPos", "MwSt"}) {
            for (const app_schema::TableLayout& layout : app_schema::kSchema) {
                if (std::string(layout.name) != name)
                    continue;
                TDIZFieldDefs fields;
                TDIZIndexDefs indexes;
                TDIZConstraintDefs constraints;
                app_schema::BuildDefs(layout, fields, indexes, constraints);
                TDIZLocalCursor cursor(session);
                cursor.FTableName = layout.name;
                cursor.CreateTable(fields, indexes, constraints);
            }
        }
        sqlite3_open((dir + "/bench.sqlite").c_str(), &lite);
        Lite("PRAGMA journal_mode = DELETE");
        Lite("CREATE TABLE Auftrag (AuftrNr INTEGER PRIMARY KEY, Name TEXT, Rechnung INTEGER)");
        Lite("CREATE TABLE AufPos (AuftrNr INTEGER NOT NULL, PosNr INTEGER, SortNr INTEGER, PosC TEXT, MwStC TEXT, "
             "Menge REAL, Preis REAL, Total REAL)");
        Lite("CREATE INDEX AufPosIx ON AufPos (AuftrNr, PosC, SortNr, PosNr)");
        Lite("CREATE TABLE MwSt (MwStC TEXT NOT NULL, Satz REAL NOT NULL, MwStText TEXT NOT NULL)");
        Lite("CREATE UNIQUE INDEX MwStIx ON MwSt (MwStC)");
        Fill();
    }
    ~Environment()
    {
        sqlite3_close(lite);
        db.reset();
        EngineShutdown();
        std::filesystem::remove_all(dir);
    }
    void Lite(const std::string& sql) { sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, nullptr); }

    void Fill()
    {
        std::mt19937 random(42);
        const char* codes[] = {"N", "R", "F"};
        Lite("BEGIN");
        db->StartTransaction();
        auto vat = Table("MwSt");
        vat->Open();
        for (int i = 0; i < 3; ++i) {
            vat->Append();
            vat->FieldByName("MwStC")->SetAsString(codes[i]);
            vat->FieldByName("Satz")->SetAsFloat(i == 0 ? 19 : i == 1 ? 7 : 0);
            vat->FieldByName("MwStText")->SetAsString(codes[i]);
            vat->Post();
            Lite(std::string("INSERT INTO MwSt VALUES ('") + codes[i] + "', " +
                 (i == 0   ? "19"
                  : i == 1 ? "7"
                           : "0") +
                 ", '" + codes[i] + "')");
        }
        auto invoices = Table("Auftrag");
        auto positions = Table("AufPos");
        invoices->Open();
        positions->Open();
        sqlite3_stmt* insertInvoice = nullptr;
        sqlite3_stmt* insertPosition = nullptr;
        sqlite3_prepare_v2(lite, "INSERT INTO Auftrag VALUES (?, ?, ?)", -1, &insertInvoice, nullptr);
        sqlite3_prepare_v2(lite, "INSERT INTO AufPos VALUES (?, ?, ?, '', ?, 1, ?, ?)", -1, &insertPosition, nullptr);
        int positionNo = 0;
        for (int n = 1; n <= Invoices; ++n) {
            invoices->Append();
            invoices->FieldByName("Name")->SetAsString("Kunde " + std::to_string(n % 997));
            invoices->FieldByName("Rechnung")->SetAsInteger(n);
            invoices->Post();
            sqlite3_bind_int(insertInvoice, 1, n);
            const std::string name = "Kunde " + std::to_string(n % 997);
            sqlite3_bind_text(insertInvoice, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insertInvoice, 3, n);
            sqlite3_step(insertInvoice);
            sqlite3_reset(insertInvoice);
            const int count = 5 + int(random() % 46);
            for (int p = 0; p < count; ++p) {
                const double total = double(random() % 10000) / 100.0;
                const char* code = codes[random() % 3];
                positions->Append();
                positions->FieldByName("AuftrNr")->SetAsInteger(n);
                positions->FieldByName("SortNr")->SetAsInteger(p * 10 + 10);
                positions->FieldByName("MwStC")->SetAsString(code);
                positions->FieldByName("Preis")->SetAsFloat(total);
                positions->FieldByName("Total")->SetAsFloat(total);
                positions->Post();
                sqlite3_bind_int(insertPosition, 1, n);
                sqlite3_bind_int(insertPosition, 2, ++positionNo);
                sqlite3_bind_int(insertPosition, 3, p * 10 + 10);
                sqlite3_bind_text(insertPosition, 4, code, -1, SQLITE_STATIC);
                sqlite3_bind_double(insertPosition, 5, total);
                sqlite3_bind_double(insertPosition, 6, total);
                sqlite3_step(insertPosition);
                sqlite3_reset(insertPosition);
            }
        }
        sqlite3_finalize(insertInvoice);
        sqlite3_finalize(insertPosition);
        db->Commit();
        Lite("COMMIT");
        Lite("ANALYZE");
    }

    std::unique_ptr<TDIZTable> Table(const std::string& name)
    {
        auto t = std::make_unique<TDIZTable>(nullptr);
        t->SetDatabaseName("Bench");
        t->SetTableName(name);
        return t;
    }
    std::unique_ptr<TDIZQuery> Query(const std::string& sql)
    {
        auto q = std::make_unique<TDIZQuery>(nullptr);
        q->SetDatabaseName("Bench");
        q->SQL().SetText(sql);
        return q;
    }
    // Rows of a query of SQLite, stepped through.
    int LiteRows(sqlite3_stmt* stmt)
    {
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_double(stmt, 0));
            ++rows;
        }
        sqlite3_reset(stmt);
        return rows;
    }

    std::string dir;
    std::unique_ptr<TDIZDatabase> db;
    sqlite3* lite = nullptr;
};

Environment& Env()
{
    static Environment env;
    return env;
}

// The text with OUTER replaced by the number of outer rows of the correlated
// query ($OSTRAFIN_BENCH_OUTER, default 1,000).
std::string Text(const char* text)
{
    std::string sql = text;
    const char* outer = std::getenv("OSTRAFIN_BENCH_OUTER");
    for (size_t at = sql.find("OUTER"); at != std::string::npos; at = sql.find("OUTER"))
        sql.replace(at, 5, outer ? outer : "1000");
    return sql;
}

int OurRows(TDIZQuery& q)
{
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next())
        ++rows;
    return rows;
}

// One round of the workload (kept out of line so a profiler can count the
// rounds alone).
[[gnu::noinline]] void AppWorkloadRound(TDIZTable& positions, TDIZQuery& totals, TDIZQuery& vat, int invoice)
{
    positions.Append();
    positions.FieldByName("AuftrNr")->SetAsInteger(invoice);
    positions.FieldByName("MwStC")->SetAsString("N");
    positions.FieldByName("Total")->SetAsFloat(12.5);
    positions.Post();
    totals.ParamByName("Nr").SetValue(rtl::Variant(invoice));
    totals.Open();
    benchmark::DoNotOptimize(totals.FieldByName("Total")->AsFloat());
    totals.Close();
    vat.ParamByName("Nr").SetValue(rtl::Variant(invoice));
    vat.Open();
    benchmark::DoNotOptimize(OurRows(vat));
    vat.Close();
}

void BM_AppWorkload_Engine(benchmark::State& state)
{
    Environment& env = Env();
    auto positions = env.Table("AufPos");
    positions->Open();
    auto totals = env.Query(TotalsQuery);
    auto vat = env.Query(VatQuery);
    totals->Prepare();
    vat->Prepare();
    int invoice = 0;
    for (auto _ : state) {
        invoice = invoice % Invoices + 1;
        AppWorkloadRound(*positions, *totals, *vat, invoice);
    }
}
BENCHMARK(BM_AppWorkload_Engine)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_AppWorkload_Sqlite(benchmark::State& state)
{
    Environment& env = Env();
    sqlite3_stmt *insert = nullptr, *totals = nullptr, *vat = nullptr;
    sqlite3_prepare_v2(env.lite, "INSERT INTO AufPos (AuftrNr, MwStC, Total) VALUES (?, 'N', 12.5)", -1, &insert,
                       nullptr);
    sqlite3_prepare_v2(env.lite, "select AuftrNr, sum(Total) as Total from AufPos where AuftrNr = ? group by AuftrNr",
                       -1, &totals, nullptr);
    sqlite3_prepare_v2(
        env.lite,
        "select m.MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m where p.AuftrNr = ? "
        "and p.MwStC = m.MwStC group by m.MwStC, Satz, MwStText",
        -1, &vat, nullptr);
    int invoice = 0;
    for (auto _ : state) {
        invoice = invoice % Invoices + 1;
        sqlite3_bind_int(insert, 1, invoice);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_bind_int(totals, 1, invoice);
        benchmark::DoNotOptimize(env.LiteRows(totals));
        sqlite3_bind_int(vat, 1, invoice);
        benchmark::DoNotOptimize(env.LiteRows(vat));
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(totals);
    sqlite3_finalize(vat);
}
BENCHMARK(BM_AppWorkload_Sqlite)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The same query text for both engines (what differs in the dialects is
// given twice).
struct Shape {
    const char* name;
    const char* ours;
    const char* theirs;
};
const Shape Shapes[] = {
    {"EquiJoinGroupSum",
     "select a.Name, sum(p.Total) as s from Auftrag a, AufPos p where a.AuftrNr = p.AuftrNr group by a.Name",
     "select a.Name, sum(p.Total) as s from Auftrag a, AufPos p where a.AuftrNr = p.AuftrNr group by a.Name"},
    {"OrderBy100k", "select AuftrNr, Total from AufPos where AuftrNr <= 3640 order by Total",
     "select AuftrNr, Total from AufPos where AuftrNr <= 3640 order by Total"},
    {"Distinct", "select distinct AuftrNr, MwStC from AufPos", "select distinct AuftrNr, MwStC from AufPos"},
    {"Union", "select AuftrNr from AufPos where MwStC = 'R' union select AuftrNr from Auftrag where Rechnung > 5000",
     "select AuftrNr from AufPos where MwStC = 'R' union select AuftrNr from Auftrag where Rechnung > 5000"},
    {"CorrelatedExists1000",
     "select a.AuftrNr from Auftrag a where a.AuftrNr <= OUTER and exists (select * from AufPos p where p.AuftrNr = "
     "a.AuftrNr and p.Total > 99)",
     "select a.AuftrNr from Auftrag a where a.AuftrNr <= OUTER and exists (select * from AufPos p where p.AuftrNr = "
     "a.AuftrNr and p.Total > 99)"},
};

void BM_Shape_Engine(benchmark::State& state)
{
    const Shape& shape = Shapes[state.range(0)];
    state.SetLabel(shape.name);
    Environment& env = Env();
    int rows = 0;
    for (auto _ : state) {
        auto q = env.Query(Text(shape.ours));
        q->Open();
        rows = OurRows(*q);
        q->Close();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_Shape_Engine)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Shape_Sqlite(benchmark::State& state)
{
    const Shape& shape = Shapes[state.range(0)];
    state.SetLabel(shape.name);
    Environment& env = Env();
    int rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(env.lite, Text(shape.theirs).c_str(), -1, &stmt, nullptr);
        rows = env.LiteRows(stmt);
        sqlite3_finalize(stmt);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_Shape_Sqlite)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

// A SELECT over 1,000,000 rows ordered by a column without index (and a
// DISTINCT over them), read to its end: its time beside SQLite's, and the
// peak resident memory it adds, measured in a child process forked for the
// query (VmHWM at the end minus VmRSS at the start, after the heap gave its
// free memory back), for SQLite, for the
// engine with its default memory budgets (a tenth of the free memory for
// each temporary table, at most 64 MiB for each store of intermediate rows)
// and for the engine with small budgets.
const int BigRows = 1000000;
const char* const BigQueries[] = {"select n, v, t from Big order by v", "select distinct t from Big"};

void FillBig()
{
    Environment& env = Env();
    static bool filled = false;
    if (filled)
        return;
    auto create = env.Query("CREATE TABLE Big (n INTEGER, v INTEGER, t VARCHAR(20))");
    create->ExecSQL();
    env.Lite("CREATE TABLE Big (n INTEGER, v INTEGER, t TEXT)");
    env.Lite("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(env.lite, "INSERT INTO Big VALUES (?, ?, ?)", -1, &insert, nullptr);
    env.db->StartTransaction();
    auto big = env.Table("Big");
    big->Open();
    for (int i = 0; i < BigRows; ++i) {
        const int v = int((i * 7919LL) % BigRows);
        const std::string t = "Zeile " + std::to_string(i % 250000);
        big->Append();
        big->Fields()[0]->SetAsInteger(i);
        big->Fields()[1]->SetAsInteger(v);
        big->Fields()[2]->SetAsString(t);
        big->Post();
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_int(insert, 2, v);
        sqlite3_bind_text(insert, 3, t.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    big->Close();
    env.db->Commit();
    sqlite3_finalize(insert);
    env.Lite("COMMIT");
    filled = true;
}

long StatusKb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    long kb = 0;
    char line[256];
    const size_t length = std::strlen(key);
    while (f != nullptr && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, length) == 0 && std::sscanf(line + length, " %ld kB", &kb) == 1)
            break;
    if (f != nullptr)
        std::fclose(f);
    return kb;
}

struct ChildResult {
    double PeakMb = 0;
    double Seconds = 0;
    long Rows = 0;
};

// Runs query in a forked child: its added peak memory, time and rows.
template <typename Query> ChildResult InChild(Query query)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        // Free heap memory goes back to the system first, so that memory the
        // query takes counts even where the heap could reuse freed blocks.
        ::malloc_trim(0);
        // The peak starts from here (it came from the parent).
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long start = StatusKb("VmRSS:");
        const auto began = std::chrono::steady_clock::now();
        ChildResult result;
        result.Rows = query();
        result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        result.PeakMb = double(StatusKb("VmHWM:") - start) / 1024;
        if (::write(pipeEnds[1], &result, sizeof result) != ssize_t(sizeof result))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    ChildResult result;
    if (::read(pipeEnds[0], &result, sizeof result) != ssize_t(sizeof result))
        result.Rows = -1;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

void BM_MillionRows_Engine(benchmark::State& state)
{
    FillBig();
    Environment& env = Env();
    state.SetLabel(BigQueries[state.range(0)]);
    int rows = 0;
    for (auto _ : state) {
        auto q = env.Query(BigQueries[state.range(0)]);
        q->Open();
        rows = OurRows(*q);
        q->Close();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_MillionRows_Engine)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MillionRows_Sqlite(benchmark::State& state)
{
    FillBig();
    Environment& env = Env();
    state.SetLabel(BigQueries[state.range(0)]);
    int rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(env.lite, BigQueries[state.range(0)], -1, &stmt, nullptr);
        rows = env.LiteRows(stmt);
        sqlite3_finalize(stmt);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_MillionRows_Sqlite)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs sql in three forked children, SQLite, the engine with its default
// budgets and the engine after bound() set smaller ones, and reports each
// one's added peak memory and the time ratios.
template <typename Bound> void PeakMemoryBesideSqlite(benchmark::State& state, const char* sql, Bound bound)
{
    Environment& env = Env();
    state.SetLabel(sql);
    ChildResult lite, ours, bounded;
    for (auto _ : state) {
        lite = InChild([&] {
            sqlite3* own = nullptr;
            sqlite3_open((env.dir + "/bench.sqlite").c_str(), &own);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(own, sql, -1, &stmt, nullptr);
            long rows = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ++rows;
            sqlite3_finalize(stmt);
            sqlite3_close(own);
            return rows;
        });
        auto ourQuery = [&] {
            auto q = env.Query(sql);
            q->Open();
            const long rows = OurRows(*q);
            q->Close();
            return rows;
        };
        ours = InChild(ourQuery);
        bounded = InChild([&] {
            bound();
            return ourQuery();
        });
    }
    state.counters["rows"] = double(ours.Rows);
    state.counters["sqlite_rows"] = double(lite.Rows);
    state.counters["sqlite_peak_mb"] = lite.PeakMb;
    state.counters["engine_peak_mb"] = ours.PeakMb;
    state.counters["bounded_peak_mb"] = bounded.PeakMb;
    state.counters["time_ratio"] = lite.Seconds > 0 ? ours.Seconds / lite.Seconds : 0;
    state.counters["bounded_time_ratio"] = lite.Seconds > 0 ? bounded.Seconds / lite.Seconds : 0;
}

void BM_MillionRows_PeakMemory(benchmark::State& state)
{
    FillBig();
    PeakMemoryBesideSqlite(state, BigQueries[state.range(0)], [] {
        // 100,000 records and 16 MiB of pages per temporary table, 16 MiB
        // per store of intermediate rows.
        SetTemporaryMemoryBudget(100000, 4096);
        SetRowSpillBudget(16 << 20);
    });
}
BENCHMARK(BM_MillionRows_PeakMemory)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

// An uncorrelated IN over the 1,000,000 values of Big, probed by the 10,000
// invoices: time and added peak memory (as above, each in a forked child)
// for SQLite, the engine with its default budgets and with 16 MiB per store
// of intermediate rows (the values then go to a temporary file).
const char* const BigInQuery = "select AuftrNr from Auftrag where Rechnung in (select v from Big)";

void BM_LargeInSubquery(benchmark::State& state)
{
    FillBig();
    PeakMemoryBesideSqlite(state, BigInQuery, [] { SetRowSpillBudget(16 << 20); });
}
BENCHMARK(BM_LargeInSubquery)->Unit(benchmark::kMillisecond)->Iterations(1);

// What the program shows first: its database opened (multi-user, as the
// program opens it), the invoices in number order from the last one back,
// each with its positions through the master-detail link; 100 invoices.
// range(0): 1 cold (the files' pages dropped from the system's cache and
// the database opened again before each round), 0 warm.
void DropFromSystemCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Opens the engine's database again when it is not open multi-user as
// asked.
void OpenMultiUser(Environment& env, bool multiUser)
{
    if (env.db->MultiUser() == multiUser)
        return;
    env.db->Close();
    env.db->SetMultiUser(multiUser);
    env.db->Open();
}

// Closes the engine's database, drops its file from the system's cache (not
// timed) and opens it again (timed, as a cold start is).
void ReopenEngineCold(benchmark::State& state, Environment& env)
{
    state.PauseTiming();
    env.db->Close();
    DropFromSystemCache(env.dir + "/bench.auf");
    state.ResumeTiming();
    env.db->Open();
}

// One round: the components opened, the last 100 invoices shown with their
// positions (kept out of line so a profiler can count one round alone).
[[gnu::noinline]] void ShowLastInvoicesRound(Environment& env, int64_t& rows)
{
    auto invoices = env.Table("Auftrag");
    invoices->SetIndexName("Auftrag");
    auto positions = env.Table("AufPos");
    positions->SetIndexName("AufPos");
    data::TDataSource source;
    source.SetDataSet(invoices.get());
    invoices->Open();
    positions->SetMasterSource(&source);
    positions->SetMasterFields("AuftrNr");
    positions->Open();
    invoices->Last();
    for (int i = 0; i < 100 && !invoices->Bof(); ++i) {
        benchmark::DoNotOptimize(invoices->FieldByName("Name")->AsString());
        for (positions->First(); !positions->Eof(); positions->Next()) {
            benchmark::DoNotOptimize(positions->FieldByName("Total")->AsFloat());
            ++rows;
        }
        invoices->Prior();
    }
}

void BM_ShowLastInvoices_Engine(benchmark::State& state)
{
    Environment& env = Env();
    const bool cold = state.range(0) == 1;
    OpenMultiUser(env, true);
    int64_t rows = 0;
    for (auto _ : state) {
        if (cold)
            ReopenEngineCold(state, env);
        ShowLastInvoicesRound(env, rows);
    }
    state.counters["positions"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShowLastInvoices_Engine)->ArgName("cold")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Closes SQLite's database, drops its file from the system's cache (not
// timed) and opens it again (timed, as a cold start is).
void ReopenSqliteCold(benchmark::State& state, Environment& env, const std::string& path)
{
    state.PauseTiming();
    sqlite3_close(env.lite);
    DropFromSystemCache(path);
    state.ResumeTiming();
    sqlite3_open(path.c_str(), &env.lite);
}

void BM_ShowLastInvoices_Sqlite(benchmark::State& state)
{
    Environment& env = Env();
    const bool cold = state.range(0) == 1;
    const std::string path = env.dir + "/bench.sqlite";
    int64_t rows = 0;
    for (auto _ : state) {
        if (cold)
            ReopenSqliteCold(state, env, path);
        sqlite3_stmt* invoices = nullptr;
        sqlite3_stmt* positions = nullptr;
        sqlite3_prepare_v2(env.lite, "SELECT AuftrNr, Name FROM Auftrag ORDER BY AuftrNr DESC LIMIT 100", -1, &invoices,
                           nullptr);
        sqlite3_prepare_v2(env.lite, "SELECT Total FROM AufPos WHERE AuftrNr = ? ORDER BY PosC, SortNr, PosNr", -1,
                           &positions, nullptr);
        while (sqlite3_step(invoices) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(invoices, 1));
            sqlite3_bind_int(positions, 1, sqlite3_column_int(invoices, 0));
            while (sqlite3_step(positions) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_double(positions, 0));
                ++rows;
            }
            sqlite3_reset(positions);
        }
        sqlite3_finalize(invoices);
        sqlite3_finalize(positions);
    }
    state.counters["positions"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ShowLastInvoices_Sqlite)->ArgName("cold")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// Every position read in physical order through the table component (no
// index, single user): range(0) 0 warm, 1 cold (the database opened again
// and its file dropped from the system's cache before each round, the open
// timed).  The counters give the pages the database's page cache holds
// after the scan and the memory they take.
void BM_FullScan_Engine(benchmark::State& state)
{
    Environment& env = Env();
    const bool cold = state.range(0) == 1;
    OpenMultiUser(env, false);
    int64_t rows = 0;
    for (auto _ : state) {
        if (cold)
            ReopenEngineCold(state, env);
        auto positions = env.Table("AufPos");
        positions->Open();
        data::TField* total = positions->FieldByName("Total");
        for (positions->First(); !positions->Eof(); positions->Next()) {
            benchmark::DoNotOptimize(total->AsFloat());
            ++rows;
        }
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    auto* session = dynamic_cast<TDIZLocalSession*>(env.db->Handle());
    if (auto* disk = session ? dynamic_cast<TDIZDiskDatabaseData*>(session->DatabaseData()) : nullptr) {
        TDIZDiskPageManager* pm = disk->DiskPageManager();
        state.counters["cachedPages"] = pm->SharedPageCount();
        state.counters["cacheMiB"] =
            double(pm->SharedPageCount()) * double(TDIZPageManager::CachedPageBytes(pm->PageSize())) / (1 << 20);
    }
}
BENCHMARK(BM_FullScan_Engine)->ArgName("cold")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FullScan_Sqlite(benchmark::State& state)
{
    Environment& env = Env();
    const bool cold = state.range(0) == 1;
    const std::string path = env.dir + "/bench.sqlite";
    int64_t rows = 0;
    for (auto _ : state) {
        if (cold)
            ReopenSqliteCold(state, env, path);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(env.lite, "SELECT Total FROM AufPos", -1, &stmt, nullptr);
        rows += env.LiteRows(stmt);
        sqlite3_finalize(stmt);
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullScan_Sqlite)->ArgName("cold")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
