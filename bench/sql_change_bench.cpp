// links: engine_sql engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl sqlite3
//
// The data-changing SQL statements beside SQLite on a file in the same
// folder:
// - INSERT of 100,000 rows with three parameters in one transaction (the
//   query prepared once, its parameters set and the statement run per
//   row; SQLite: one prepared statement bound and stepped per row);
// - UPDATE and DELETE of 10 % of a 100,000-row table, chosen by a column
//   without an index (both engines scan the table).
// Both commit durably (the engine's commit; SQLite synchronous=FULL with
// its rollback journal).  Files go to $OSTRAFIN_BENCH_DIR or the temporary
// folder.  The ratio engine / SQLite is the figure to read.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/base/engine_modules.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/sql/engine_startup.h"
#include "platform/rtl/variant.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

constexpr int RowCount = 100000;

std::string ScratchFile(const std::string& name)
{
    const char* dir = std::getenv("OSTRAFIN_BENCH_DIR");
    std::string base = dir ? dir : std::filesystem::temp_directory_path().string();
    return base + "/" + name + "_" + std::to_string(::getpid()) + ".db";
}

void RemoveFile(const std::string& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

struct EngineStarted {
    EngineStarted()
    {
        RegisterEngine();
        EngineStartup();
    }
    ~EngineStarted() { EngineShutdown(); }
};

EngineStarted& Engine()
{
    static EngineStarted started;
    return started;
}

// A fresh database "Bench" with table t (k INTEGER indexed, g INTEGER,
// s VARCHAR(20)); filled with RowCount rows when asked.
struct EngineDatabase {
    explicit EngineDatabase(bool fill) : File(ScratchFile("sqlchange_engine"))
    {
        Engine();
        RemoveFile(File);
        Db = std::make_unique<TDIZDatabase>(nullptr);
        Db->SetDatabaseName("Bench");
        Db->SetDatabaseFileName(File);
        Db->CreateDatabase();
        Db->Open();
        Exec("CREATE TABLE t (k INTEGER, g INTEGER, s VARCHAR(20), INDEX ik (k))");
        if (fill)
            Insert(RowCount);
    }
    ~EngineDatabase()
    {
        Db.reset();
        RemoveFile(File);
    }
    void Exec(const std::string& sql)
    {
        TDIZQuery query(nullptr);
        query.SetDatabaseName("Bench");
        query.SQL().SetText(sql);
        query.ExecSQL();
    }
    void Insert(int rows)
    {
        TDIZQuery query(nullptr);
        query.SetDatabaseName("Bench");
        query.SQL().SetText("INSERT INTO t (k, g, s) VALUES (:k, :g, :s)");
        query.Prepare();
        Db->StartTransaction();
        for (int i = 0; i < rows; ++i) {
            query.ParamByName("k").SetValue(rtl::Variant(i));
            query.ParamByName("g").SetValue(rtl::Variant(i % 10));
            query.ParamByName("s").SetValue(rtl::Variant(std::string("Position ") + std::to_string(i)));
            query.ExecSQL();
        }
        Db->Commit(true);
    }
    std::string File;
    std::unique_ptr<TDIZDatabase> Db;
};

struct SqliteDatabase {
    explicit SqliteDatabase(bool fill) : File(ScratchFile("sqlchange_sqlite"))
    {
        RemoveFile(File);
        sqlite3_open(File.c_str(), &Db);
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE t (k INTEGER, g INTEGER, s VARCHAR(20))");
        Exec("CREATE INDEX ik ON t (k)");
        if (fill)
            Insert(RowCount);
    }
    ~SqliteDatabase()
    {
        sqlite3_close(Db);
        RemoveFile(File);
    }
    void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
    void Insert(int rows)
    {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(Db, "INSERT INTO t (k, g, s) VALUES (?, ?, ?)", -1, &stmt, nullptr);
        Exec("BEGIN");
        for (int i = 0; i < rows; ++i) {
            const std::string s = "Position " + std::to_string(i);
            sqlite3_bind_int(stmt, 1, i);
            sqlite3_bind_int(stmt, 2, i % 10);
            sqlite3_bind_text(stmt, 3, s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        Exec("COMMIT");
        sqlite3_finalize(stmt);
    }
    std::string File;
    sqlite3* Db = nullptr;
};

template <typename F> double Seconds(F&& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_InsertWithParameters_Engine(benchmark::State& state)
{
    for (auto _ : state) {
        EngineDatabase db(false);
        state.SetIterationTime(Seconds([&] { db.Insert(RowCount); }));
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_InsertWithParameters_Sqlite(benchmark::State& state)
{
    for (auto _ : state) {
        SqliteDatabase db(false);
        state.SetIterationTime(Seconds([&] { db.Insert(RowCount); }));
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_UpdateTenPercent_Engine(benchmark::State& state)
{
    for (auto _ : state) {
        EngineDatabase db(true);
        state.SetIterationTime(Seconds([&] { db.Exec("UPDATE t SET s = 'changed', k = k + 1 WHERE g = 3"); }));
    }
}

void BM_UpdateTenPercent_Sqlite(benchmark::State& state)
{
    for (auto _ : state) {
        SqliteDatabase db(true);
        state.SetIterationTime(Seconds([&] { db.Exec("UPDATE t SET s = 'changed', k = k + 1 WHERE g = 3"); }));
    }
}

void BM_DeleteTenPercent_Engine(benchmark::State& state)
{
    for (auto _ : state) {
        EngineDatabase db(true);
        state.SetIterationTime(Seconds([&] { db.Exec("DELETE FROM t WHERE g = 3"); }));
    }
}

void BM_DeleteTenPercent_Sqlite(benchmark::State& state)
{
    for (auto _ : state) {
        SqliteDatabase db(true);
        state.SetIterationTime(Seconds([&] { db.Exec("DELETE FROM t WHERE g = 3"); }));
    }
}

}  // namespace

BENCHMARK(BM_InsertWithParameters_Engine)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertWithParameters_Sqlite)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateTenPercent_Engine)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateTenPercent_Sqlite)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteTenPercent_Engine)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteTenPercent_Sqlite)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
