// links: engine_storage engine_expression engine_codec engine_base rtl sqlite3
//
// Searching a table of a database file through the local cursor, beside
// SQLite on a file with the same rows and indexes (both warm, single user):
// - the record count of a filtered view: a filter an index answers (1 % of
//   the rows), one no index answers (a full scan, 1 %), a contradiction;
// - Locate by a unique key and by a key of a non-unique index;
// - the first 100 records of a filtered view in the order of another index,
//   along a range of the cursor's own index, and in physical order.
// Rows: Nr (unique), Gruppe (100 values, indexed), Menge (not indexed),
// Name (indexed).  Files go to $OSTRAFIN_BENCH_DIR or the temporary folder;
// $OSTRAFIN_BENCH_MULTIUSER=1 opens the engine's database multi-user.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/engine_modules.h"
#include "engine/base/memory_manager.h"
#include "engine/expression/expression_startup.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_startup.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/variant.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

constexpr int32_t kRows = 20000;

std::string ScratchFile(const std::string& name)
{
    const char* dir = std::getenv("OSTRAFIN_BENCH_DIR");
    std::string base = dir ? dir : std::filesystem::temp_directory_path().string();
    return base + "/" + name + "_" + std::to_string(::getpid()) + ".db";
}

void RemoveDatabase(const std::string& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

int32_t GruppeOf(int32_t nr)
{
    return (nr * 37) % 100;
}
int32_t MengeOf(int32_t nr)
{
    return (nr * 7919) % 1000;
}
std::string NameOf(int32_t nr)
{
    return "Artikel " + std::to_string((nr * 131) % 5000);
}

// One engine table and its SQLite twin, filled once for all benchmarks.
class Tables {
public:
    Tables()
    {
        RegisterStorageEngine();
        RegisterExpressionEngine();
        EngineStartup();
        RemoveDatabase(FPath);
        RemoveDatabase(FLitePath);
        {
            TDIZLocalSession creator;
            Configure(creator);
            creator.CreateDatabase();
        }
        FSession = std::make_unique<TDIZLocalSession>();
        Configure(*FSession);
        // $OSTRAFIN_BENCH_MULTIUSER=1: the tables as the program opens them
        // (every step under the table's shared lock, its state loaded).
        const char* multiUser = std::getenv("OSTRAFIN_BENCH_MULTIUSER");
        FSession->FMultiUser = multiUser && std::string(multiUser) == "1";
        FSession->SetConnected(true);
        TDIZFieldDefs fields;
        int32_t id = 1;
        for (auto [name, type, size] : {std::tuple {"Nr", aftInteger, 0}, std::tuple {"Gruppe", aftInteger, 0},
                                        std::tuple {"Menge", aftInteger, 0}, std::tuple {"Name", aftString, 30}}) {
            TDIZFieldDef* def = fields.AddCreated();
            def->SetName(name);
            def->SetObjectID(id++);
            def->SetFieldDefDataType(type, size);
        }
        fields.RecalcFieldOffsets();
        TDIZIndexDefs indexes;
        AddIndex(indexes, "IX_NR", "Nr", true);
        AddIndex(indexes, "IX_GRUPPE", "Gruppe", false);
        AddIndex(indexes, "IX_NAME", "Name", false);
        TDIZLocalCursor creator(FSession.get());
        creator.FTableName = "Artikel";
        creator.CreateTable(fields, indexes, TDIZConstraintDefs());
        {
            TDIZLocalCursor w(FSession.get());
            w.FTableName = "Artikel";
            w.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
            uint8_t* buffer = w.AllocateRecordBuffer();
            w.FCurrentRecordBuffer = buffer;
            FSession->StartTransaction();
            for (int32_t nr = 1; nr <= kRows; ++nr) {
                w.InternalInitRecord(buffer, true);
                int32_t g = GruppeOf(nr), m = MengeOf(nr);
                WriteFieldToRecordBuffer(0, w.FieldDefs(), &nr, buffer);
                WriteFieldToRecordBuffer(1, w.FieldDefs(), &g, buffer);
                WriteFieldToRecordBuffer(2, w.FieldDefs(), &m, buffer);
                char name[31] = {};
                std::strncpy(name, NameOf(nr).c_str(), 30);
                WriteFieldToRecordBuffer(3, w.FieldDefs(), name, buffer);
                w.InternalPost(true);
            }
            FSession->Commit(false);
            w.CloseTable();
            EngineMemoryManager->FreeAndNillMem(buffer);
        }
        sqlite3_open(FLitePath.c_str(), &FLite);
        Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "CREATE TABLE Artikel (Nr INTEGER, Gruppe INTEGER, Menge INTEGER, Name TEXT);"
             "CREATE UNIQUE INDEX IX_NR ON Artikel(Nr); CREATE INDEX IX_GRUPPE ON Artikel(Gruppe);"
             "CREATE INDEX IX_NAME ON Artikel(Name); BEGIN;");
        sqlite3_stmt* insert = Prepare("INSERT INTO Artikel VALUES (?, ?, ?, ?)");
        for (int32_t nr = 1; nr <= kRows; ++nr) {
            sqlite3_bind_int(insert, 1, nr);
            sqlite3_bind_int(insert, 2, GruppeOf(nr));
            sqlite3_bind_int(insert, 3, MengeOf(nr));
            const std::string name = NameOf(nr);
            sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT; ANALYZE;");
    }
    ~Tables()
    {
        sqlite3_close(FLite);
        FSession.reset();
        EngineShutdown();
        RemoveDatabase(FPath);
        RemoveDatabase(FLitePath);
    }
    static Tables& Get()
    {
        static Tables tables;
        return tables;
    }
    TDIZLocalSession& Session() { return *FSession; }
    void Exec(const char* sql) { sqlite3_exec(FLite, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(FLite, sql, -1, &s, nullptr);
        return s;
    }

private:
    static void AddIndex(TDIZIndexDefs& defs, const char* name, const char* field, bool unique)
    {
        TDIZIndexDef* ix = defs.AddCreated();
        ix->SetName(name);
        rtl::TStringList names, asc, cs;
        names.Add(field);
        asc.Add("ASC");
        cs.Add("CASE");
        ix->AssignByNames(names, asc, cs);
        ix->SetUnique(unique);
    }
    void Configure(TDIZLocalSession& s)
    {
        s.FDatabaseName = s.FDatabaseFileName = FPath;
        s.FMaxSessionCount = 4;
        s.SetPageSize(4096);
        s.SetPageCountInExtent(8);
    }

    std::string FPath = ScratchFile("search_bench");
    std::string FLitePath = ScratchFile("search_bench_sqlite");
    std::unique_ptr<TDIZLocalSession> FSession;
    sqlite3* FLite = nullptr;
};

struct Cursor {
    explicit Cursor(const std::string& index = "") : c(&Tables::Get().Session())
    {
        c.FTableName = "Artikel";
        c.SetIndexName(index);
        c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        c.SetIndexName(index);
        buffer = c.AllocateRecordBuffer();
        c.FCurrentRecordBuffer = buffer;
    }
    ~Cursor()
    {
        c.CloseTable();
        EngineMemoryManager->FreeAndNillMem(buffer);
    }
    TDIZLocalCursor c;
    uint8_t* buffer = nullptr;
};

const char* kFilters[] = {"Gruppe = 42", "Menge = 500", "Gruppe > 50 AND Gruppe < 10"};
const char* kLiteFilters[] = {"Gruppe = 42", "Menge = 500", "Gruppe > 50 AND Gruppe < 10"};

// range(0): 0 index, 1 full scan, 2 contradiction.  Every count builds the
// view's bitmap again (the bitmap is dropped before each).
void FilteredCount(benchmark::State& state)
{
    Cursor k;
    k.c.ActivateFilters(kFilters[state.range(0)], false, false);
    int64_t n = 0;
    for (auto _ : state) {
        k.c.DisableRecordBitmap();
        n = k.c.GetRecordCount();
        benchmark::DoNotOptimize(n);
    }
    state.counters["rows"] = double(n);
}
BENCHMARK(FilteredCount)->ArgName("filter")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void FilteredCountSqlite(benchmark::State& state)
{
    const std::string sql = std::string("SELECT COUNT(*) FROM Artikel WHERE ") + kLiteFilters[state.range(0)];
    sqlite3_stmt* s = Tables::Get().Prepare(sql.c_str());
    int64_t n = 0;
    for (auto _ : state) {
        sqlite3_step(s);
        n = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    state.counters["rows"] = double(n);
}
BENCHMARK(FilteredCountSqlite)->ArgName("filter")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// range(0): 0 the unique Nr, 1 the non-unique Gruppe (first match).
void LocateByKey(benchmark::State& state)
{
    Cursor k;
    const bool unique = state.range(0) == 0;
    int32_t i = 0;
    int64_t misses = 0;
    for (auto _ : state) {
        i = (i * 1103 + 7) % kRows;
        rtl::Variant key(unique ? i + 1 : i % 100);
        misses += !k.c.Locate(unique ? "Nr" : "Gruppe", key, false, false);
    }
    if (misses)
        state.SkipWithError("a key was not found");
}
BENCHMARK(LocateByKey)->ArgName("nonunique")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void LocateByKeySqlite(benchmark::State& state)
{
    const bool unique = state.range(0) == 0;
    sqlite3_stmt* s = Tables::Get().Prepare(unique ? "SELECT * FROM Artikel WHERE Nr = ?"
                                                   : "SELECT * FROM Artikel WHERE Gruppe = ? LIMIT 1");
    int32_t i = 0;
    for (auto _ : state) {
        i = (i * 1103 + 7) % kRows;
        sqlite3_bind_int(s, 1, unique ? i + 1 : i % 100);
        benchmark::DoNotOptimize(sqlite3_step(s));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(LocateByKeySqlite)->ArgName("nonunique")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The first 100 records of "Gruppe < 30" in Name order: a filtered walk in
// the order of another index.
void FilteredWalkInIndexOrder(benchmark::State& state)
{
    Cursor k("IX_NAME");
    k.c.ActivateFilters("Gruppe < 30", false, false);
    for (auto _ : state) {
        k.c.InternalFirst();
        int n = 0;
        while (n < 100 && k.c.GetRecordBuffer(grmNext) == grrOK)
            ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(FilteredWalkInIndexOrder)->Unit(benchmark::kMicrosecond);

void FilteredWalkInIndexOrderSqlite(benchmark::State& state)
{
    sqlite3_stmt* s = Tables::Get().Prepare("SELECT * FROM Artikel WHERE Gruppe < 30 ORDER BY Name LIMIT 100");
    for (auto _ : state) {
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++n;
        sqlite3_reset(s);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(s);
}
BENCHMARK(FilteredWalkInIndexOrderSqlite)->Unit(benchmark::kMicrosecond);

// The first 100 records of a filtered view (every step a search of the
// view): range(0) 0 along a range of the cursor's own index (Gruppe order,
// the index bounds the range and Menge is tested on each record), 1 in
// physical order without an index (Menge alone).
const char* kWalkFilters[] = {"Gruppe < 30 AND Menge < 500", "Menge < 300"};
const char* kWalkIndexes[] = {"IX_GRUPPE", ""};
const char* kLiteWalks[] = {"SELECT * FROM Artikel WHERE Gruppe < 30 AND Menge < 500 ORDER BY Gruppe LIMIT 100",
                            "SELECT * FROM Artikel WHERE Menge < 300 LIMIT 100"};

void FilteredWalk(benchmark::State& state)
{
    Cursor k(kWalkIndexes[state.range(0)]);
    k.c.ActivateFilters(kWalkFilters[state.range(0)], false, false);
    int n = 0;
    for (auto _ : state) {
        k.c.InternalFirst();
        n = 0;
        while (n < 100 && k.c.GetRecordBuffer(grmNext) == grrOK)
            ++n;
        benchmark::DoNotOptimize(n);
    }
    if (n != 100)
        state.SkipWithError("the view showed fewer than 100 records");
}
BENCHMARK(FilteredWalk)->ArgName("physical")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void FilteredWalkSqlite(benchmark::State& state)
{
    sqlite3_stmt* s = Tables::Get().Prepare(kLiteWalks[state.range(0)]);
    int n = 0;
    for (auto _ : state) {
        n = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++n;
        sqlite3_reset(s);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(s);
    if (n != 100)
        state.SkipWithError("the query gave fewer than 100 rows");
}
BENCHMARK(FilteredWalkSqlite)->ArgName("physical")->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
