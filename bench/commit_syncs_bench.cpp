// links: engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl sqlite3
//
// What a durable commit through the dataset components costs in syncs and
// time, beside SQLite with a rollback journal and synchronous=FULL on the
// same disk in the same run:
// - one autocommit insert of a position row;
// - an invoice: its header row and 50 position rows in one transaction;
// - 100,000 position rows in one transaction.
// The invoice tables have the application's shape (AufPos with its three
// indexes).  Counters: syncs_per_commit (fdatasync and fsync calls of the
// process, counted where they enter the kernel, as strace counts them),
// alloc_changes_per_commit (the engine's page allocations that were
// changes of their own), and ratio (engine time / SQLite time, on the
// engine's rows).  Files go to $OSTRAFIN_BENCH_DIR or the temporary folder:
// a folder in memory (tmpfs) makes every sync free.
//
// Measured (syncs per commit; `strace -f -c -e trace=fdatasync,fsync` of
// each case agrees, plus the syncs of creating the file):
//   case                     allocation a change  batches  unsynced allocations  no flush sync  SQLite FULL
//   autocommit insert        4.3                  4.2      4.0                   4.0            4
//   invoice, 50 positions    22.5                 9.9      5.3                   4.3            4
//   100,000 rows, one commit 35,852               49       14                    14             6
// (The file is new and grows by a tenth at a time: each growth is a sync.
// "No flush sync": the commit's flush (DoFlushBuffers) syncs nothing that
// the durable commit synced already.)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/invoice_bench_tables.h"
#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "platform/rtl/stringlist.h"

namespace {

std::atomic<int64_t> gSyncs {0};

}  // namespace

// Every sync of the process, the engine's and SQLite's alike, passes here
// on its way to the kernel (the program's own definitions take the place
// of the C library's for every library it loads).
extern "C" int fdatasync(int fd)
{
    ++gSyncs;
    return int(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd)
{
    ++gSyncs;
    return int(::syscall(SYS_fsync, fd));
}

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

using namespace invoice_bench;

struct Environment : EngineScratch {
    Environment() : EngineScratch("commit_syncs_") {}
    // Engine time per case, for the SQLite row's ratio.
    std::map<std::string, double> engineSeconds;
};

Environment& Env()
{
    static Environment env;
    return env;
}

// A new file with the invoice tables; the database component "Syncs" points at it.
std::unique_ptr<TDIZDatabase> NewDatabase()
{
    return NewInvoiceDatabase(Env().dir + "/firma" + std::to_string(++Env().files) + ".db", "Syncs");
}

TDIZDiskPageManager* PageManager(TDIZDatabase& db)
{
    auto* session = dynamic_cast<TDIZLocalSession*>(db.Handle());
    return static_cast<TDIZDiskDatabaseData*>(session->DatabaseData())->DiskPageManager();
}

// range(0): 0 autocommit insert, 1 invoice of 50 positions, 2 100,000 rows.
const char* kCases[] = {"autocommit_insert", "invoice_50_positions", "insert_100k_one_transaction"};

void Report(benchmark::State& state, int64_t commits, int64_t syncs, double seconds)
{
    state.counters["syncs_per_commit"] = double(syncs) / double(commits);
    state.counters["commits"] = double(commits);
    state.SetLabel(kCases[state.range(0)]);
    (void)seconds;
}

void BM_Engine(benchmark::State& state)
{
    const int what = int(state.range(0));
    auto db = NewDatabase();
    db->Open();
    Table auftrag("Auftrag"), aufpos("AufPos");
    for (Table* t : {&auftrag, &aufpos}) {
        t->SetDatabaseName("Syncs");
        t->Open();
    }
    TDIZDiskPageManager* pm = PageManager(*db);
    int64_t commits = 0, syncs = 0, allocations = 0;
    double seconds = 0;
    int32_t invoice = 0;
    for (auto _ : state) {
        const int64_t syncsBefore = gSyncs, allocationsBefore = pm->AllocationChanges();
        const auto start = Clock::now();
        ++invoice;
        if (what == 0) {
            AppendPosition(aufpos, invoice, 1);
        } else {
            db->StartTransaction();
            auftrag.Append();
            auftrag.FieldByName("Nr")->SetAsInteger(invoice);
            auftrag.FieldByName("KundeNr")->SetAsInteger(1000 + invoice % 97);
            auftrag.FieldByName("Betreff")->SetAsString("Rechnung RE-2026-" + std::to_string(invoice));
            auftrag.Post();
            const int32_t rows = what == 1 ? 50 : 100000;
            for (int32_t pos = 1; pos <= rows; ++pos)
                AppendPosition(aufpos, invoice, pos);
            db->Commit();
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
        ++commits;
        syncs += gSyncs - syncsBefore;
        allocations += pm->AllocationChanges() - allocationsBefore;
    }
    Report(state, commits, syncs, seconds);
    state.counters["alloc_changes_per_commit"] = double(allocations) / double(commits);
    Env().engineSeconds[kCases[what]] = seconds / double(commits);
    auftrag.Close();
    aufpos.Close();
    db->Close();
}

void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::abort();
    }
}

void BM_SQLiteFull(benchmark::State& state)
{
    const int what = int(state.range(0));
    const std::string path = Env().dir + "/lite" + std::to_string(++Env().files) + ".db";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;");
    Exec(db, "CREATE TABLE Auftrag (Nr INTEGER PRIMARY KEY, KundeNr INTEGER, Datum DOUBLE, Betreff VARCHAR(60), "
             "Summe INTEGER);"
             "CREATE TABLE AufPos (AuftragNr INTEGER, PosNr INTEGER, ArtikelNr INTEGER, Bezeichnung VARCHAR(80), "
             "Menge DOUBLE, Preis INTEGER, PRIMARY KEY (AuftragNr, PosNr));"
             "CREATE INDEX IX_ARTIKEL ON AufPos (ArtikelNr);"
             "CREATE INDEX IX_BEZEICHNUNG ON AufPos (Bezeichnung);");
    sqlite3_stmt *head = nullptr, *pos = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Auftrag VALUES (?, ?, NULL, ?, 0)", -1, &head, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO AufPos VALUES (?, ?, ?, ?, ?, ?)", -1, &pos, nullptr);
    auto position = [pos](int32_t invoice, int32_t p) {
        sqlite3_bind_int(pos, 1, invoice);
        sqlite3_bind_int(pos, 2, p);
        sqlite3_bind_int(pos, 3, (invoice * 31 + p * 7) % 500);
        sqlite3_bind_text(pos, 4, kArticles[p % 6], -1, SQLITE_STATIC);
        sqlite3_bind_double(pos, 5, p % 4 + 1);
        sqlite3_bind_int64(pos, 6, int64_t(2.5 * p * 10000));
        sqlite3_step(pos);
        sqlite3_reset(pos);
    };
    int64_t commits = 0, syncs = 0;
    double seconds = 0;
    int32_t invoice = 0;
    for (auto _ : state) {
        const int64_t syncsBefore = gSyncs;
        const auto start = Clock::now();
        ++invoice;
        if (what == 0) {
            position(invoice, 1);
        } else {
            Exec(db, "BEGIN");
            const std::string subject = "Rechnung RE-2026-" + std::to_string(invoice);
            sqlite3_bind_int(head, 1, invoice);
            sqlite3_bind_int(head, 2, 1000 + invoice % 97);
            sqlite3_bind_text(head, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(head);
            sqlite3_reset(head);
            const int32_t rows = what == 1 ? 50 : 100000;
            for (int32_t p = 1; p <= rows; ++p)
                position(invoice, p);
            Exec(db, "COMMIT");
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
        ++commits;
        syncs += gSyncs - syncsBefore;
    }
    Report(state, commits, syncs, seconds);
    const auto engine = Env().engineSeconds.find(kCases[what]);
    if (engine != Env().engineSeconds.end())
        state.counters["engine_ratio"] = engine->second / (seconds / double(commits));
    sqlite3_finalize(head);
    sqlite3_finalize(pos);
    sqlite3_close(db);
}

// Each engine case runs before its SQLite case; the SQLite row carries the
// ratio.
BENCHMARK(BM_Engine)->Arg(0)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFull)->Arg(0)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)->Arg(1)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFull)->Arg(1)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFull)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
