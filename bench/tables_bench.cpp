// links: engine_storage engine_expression engine_codec engine_base rtl sqlite3
//
// Tables of a database file through the local cursor, beside SQLite on a
// file in the same folder and run:
// - an invoice (header + 50 positions, both tables with indexes) written in
//   one transaction; optionally every position insert is followed by
//   reading the invoice's positions in index order, as the invoice form
//   does;
// - 4 processes x 1,000 autocommit inserts into one multi-user file
//   (forked helper processes; the time runs from the moment all four are
//   connected until the last insert returned);
// - 2 and 8 writing processes alone and beside a process that keeps
//   scanning the table (the engine only: it is the engine's lock waits).
// Durability is stated with every number: "durable" commits flush (the
// engine's durable commits; SQLite synchronous=FULL), the others do not
// (SQLite synchronous=OFF); SQLite also runs in WAL mode with
// synchronous=NORMAL.  Files go to $OSTRAFIN_BENCH_DIR or the temporary
// folder.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/engine_modules.h"
#include "engine/base/memory_manager.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_startup.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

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

// The storage engine starts as the program starts it (without the key-path
// factory a cursor would keep no index position and find its place again
// by key at every step).
void StartEngine()
{
    RegisterStorageEngine();
    EngineStartup();
}

struct Column {
    const char* name;
    TDIZAdvancedFieldType type;
    int32_t size;
};

void DefineFields(TDIZFieldDefs& defs, const std::vector<Column>& columns)
{
    int32_t id = 1;
    for (const Column& c : columns) {
        TDIZFieldDef* def = defs.AddCreated();
        def->SetName(c.name);
        def->SetObjectID(id++);
        def->SetFieldDefDataType(c.type, c.size);
    }
    defs.RecalcFieldOffsets();
}

// columns: "Field" or "Field DESC"; every column case-sensitive.
void AddIndex(TDIZIndexDefs& defs, const char* name, const std::vector<std::string>& columns, bool unique)
{
    TDIZIndexDef* ix = defs.AddCreated();
    ix->SetName(name);
    rtl::TStringList names, asc, cs;
    for (const std::string& c : columns) {
        const size_t blank = c.find(' ');
        names.Add(c.substr(0, blank));
        asc.Add(blank == std::string::npos ? "ASC" : "DESC");
        cs.Add("CASE");
    }
    ix->AssignByNames(names, asc, cs);
    ix->SetUnique(unique);
}

void Configure(TDIZLocalSession& s, const std::string& path, bool multiUser)
{
    s.FDatabaseName = s.FDatabaseFileName = path;
    s.FMultiUser = multiUser;
    s.FMaxSessionCount = 16;
    s.SetPageSize(4096);
    s.SetPageCountInExtent(8);
}

void SetDurable(TDIZLocalSession& s, bool durable)
{
    static_cast<TDIZDiskDatabaseData*>(s.DatabaseData())->DiskPageManager()->SetDurableCommits(durable);
}

// A cursor with its record buffer.
struct Cursor {
    Cursor(TDIZLocalSession& s, const std::string& table, const std::string& index = "") : c(&s)
    {
        c.FTableName = table;
        c.SetIndexName(index);
        c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        buffer = c.AllocateRecordBuffer();
        c.FCurrentRecordBuffer = buffer;
    }
    ~Cursor()
    {
        c.CloseTable();
        EngineMemoryManager->FreeAndNillMem(buffer);
    }
    void Begin()
    {
        c.InternalInsert();
        c.InternalInitRecord(buffer, true);
    }
    void Int(int32_t field, int32_t v) { WriteFieldToRecordBuffer(field, c.FieldDefs(), &v, buffer); }
    void Real(int32_t field, double v) { WriteFieldToRecordBuffer(field, c.FieldDefs(), &v, buffer); }
    void Text(int32_t field, const std::string& v)
    {
        std::vector<char> b(size_t(c.FieldDefs().GetFieldDef(field)->MemoryDataSize()), 0);
        std::memcpy(b.data(), v.data(), std::min(v.size(), b.size() - 1));
        WriteFieldToRecordBuffer(field, c.FieldDefs(), b.data(), buffer);
    }
    int Post()
    {
        c.InternalPost(true);
        return c.FErrorCode;
    }
    int32_t ReadInt(int32_t field)
    {
        int32_t v = 0;
        return ReadFieldFromRecordBuffer(field, c.FieldDefs(), &v, buffer) ? v : -1;
    }

    TDIZLocalCursor c;
    uint8_t* buffer = nullptr;
};

// --- an invoice with 50 positions --------------------------------------------

// Auftrag: Nr, KundeNr, Datum, Betreff, Summe; AufPos: AuftragNr, PosNr,
// ArtikelNr, Bezeichnung, Menge, Preis.  The positions' main index puts the
// newest invoice first, its positions in order.
void CreateInvoiceTables(TDIZLocalSession& s)
{
    TDIZFieldDefs auftrag, aufpos;
    DefineFields(auftrag, {{"Nr", aftInteger, 0},
                           {"KundeNr", aftInteger, 0},
                           {"Datum", aftDateTime, 0},
                           {"Betreff", aftString, 60},
                           {"Summe", aftDouble, 0}});
    DefineFields(aufpos, {{"AuftragNr", aftInteger, 0},
                          {"PosNr", aftInteger, 0},
                          {"ArtikelNr", aftInteger, 0},
                          {"Bezeichnung", aftString, 80},
                          {"Menge", aftDouble, 0},
                          {"Preis", aftDouble, 0}});
    TDIZIndexDefs auftragIx, aufposIx;
    AddIndex(auftragIx, "PK_AUFTRAG", {"Nr"}, true);
    AddIndex(auftragIx, "IX_KUNDE", {"KundeNr"}, false);
    AddIndex(aufposIx, "PK_AUFPOS", {"AuftragNr DESC", "PosNr"}, true);
    AddIndex(aufposIx, "IX_ARTIKEL", {"ArtikelNr"}, false);
    AddIndex(aufposIx, "IX_BEZEICHNUNG", {"Bezeichnung"}, false);
    TDIZLocalCursor a(&s), p(&s);
    a.FTableName = "Auftrag";
    a.CreateTable(auftrag, auftragIx, TDIZConstraintDefs());
    p.FTableName = "AufPos";
    p.CreateTable(aufpos, aufposIx, TDIZConstraintDefs());
}

const char* kArticles[] = {"Schraube M6 verzinkt", "Dübel 8 mm",        "Winkel 40x40 Edelstahl",
                           "Arbeitszeit Monteur",  "Anfahrt Pauschale", "Silikon transparent"};

// range(0): durable; range(1): read the positions back after each insert.
void InvoiceWith50Positions(benchmark::State& state)
{
    const bool durable = state.range(0) != 0, readBack = state.range(1) != 0;
    const std::string path = ScratchFile("tables_bench_invoice");
    RemoveDatabase(path);
    StartEngine();
    {
        TDIZLocalSession creator;
        Configure(creator, path, false);
        creator.CreateDatabase();
        TDIZLocalSession s;
        Configure(s, path, false);
        s.SetConnected(true);
        SetDurable(s, durable);
        CreateInvoiceTables(s);
        Cursor auftrag(s, "Auftrag"), aufpos(s, "AufPos"), positions(s, "AufPos", "PK_AUFPOS");
        int32_t invoice = 0;
        int64_t wrongReads = 0;
        for (auto _ : state) {
            ++invoice;
            s.StartTransaction();
            auftrag.Begin();
            auftrag.Int(0, invoice);
            auftrag.Int(1, 1000 + invoice % 97);
            auftrag.Real(2, 46377.0 + invoice / 20);
            auftrag.Text(3, "Rechnung RE-2026-" + std::to_string(invoice));
            auftrag.Real(4, 1234.5);
            if (auftrag.Post() != 0)
                state.SkipWithError("header not posted");
            for (int32_t pos = 1; pos <= 50; ++pos) {
                aufpos.Begin();
                aufpos.Int(0, invoice);
                aufpos.Int(1, pos);
                aufpos.Int(2, (invoice * 31 + pos * 7) % 500);
                aufpos.Text(3, kArticles[pos % 6]);
                aufpos.Real(4, pos % 4 + 1);
                aufpos.Real(5, 2.5 * pos);
                if (aufpos.Post() != 0)
                    state.SkipWithError("position not posted");
                if (readBack) {
                    int32_t seen = 0;
                    positions.c.InternalFirst();
                    while (positions.c.GetRecordBuffer(grmNext) == grrOK && positions.ReadInt(0) == invoice)
                        ++seen;
                    wrongReads += seen != pos;
                }
            }
            s.Commit(durable);
        }
        if (wrongReads)
            state.SkipWithError("positions read back wrong");
        state.SetItemsProcessed(state.iterations());
        state.counters["positions_per_s"] =
            benchmark::Counter(double(state.iterations() * 50), benchmark::Counter::kIsRate);
    }
    EngineShutdown();
    RemoveDatabase(path);
}
BENCHMARK(InvoiceWith50Positions)
    ->ArgNames({"durable", "readback"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// SQLite modes: 0 rollback journal, synchronous OFF; 1 rollback journal,
// synchronous FULL; 2 WAL, synchronous NORMAL.
const char* kLiteModes[] = {"PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;",
                            "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;",
                            "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"};

sqlite3* OpenLite(const std::string& path, int mode)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 60000);
    sqlite3_exec(db, "PRAGMA page_size=4096;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kLiteModes[mode], nullptr, nullptr, nullptr);
    return db;
}

void SQLiteInvoiceWith50Positions(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const bool readBack = state.range(1) != 0;
    const std::string path = ScratchFile("tables_bench_invoice_lite");
    RemoveDatabase(path);
    sqlite3* db = OpenLite(path, mode);
    sqlite3_exec(db,
                 "CREATE TABLE Auftrag (Nr INTEGER PRIMARY KEY, KundeNr INTEGER, Datum DOUBLE, Betreff VARCHAR(60), "
                 "Summe DOUBLE);"
                 "CREATE INDEX IX_KUNDE ON Auftrag (KundeNr);"
                 "CREATE TABLE AufPos (AuftragNr INTEGER, PosNr INTEGER, ArtikelNr INTEGER, Bezeichnung VARCHAR(80), "
                 "Menge DOUBLE, Preis DOUBLE, PRIMARY KEY (AuftragNr DESC, PosNr));"
                 "CREATE INDEX IX_ARTIKEL ON AufPos (ArtikelNr);"
                 "CREATE INDEX IX_BEZEICHNUNG ON AufPos (Bezeichnung);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *head = nullptr, *pos = nullptr, *read = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Auftrag VALUES (?, ?, ?, ?, 1234.5)", -1, &head, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO AufPos VALUES (?, ?, ?, ?, ?, ?)", -1, &pos, nullptr);
    sqlite3_prepare_v2(db, "SELECT PosNr FROM AufPos WHERE AuftragNr = ? ORDER BY AuftragNr DESC, PosNr", -1, &read,
                       nullptr);
    int32_t invoice = 0;
    int64_t wrongReads = 0;
    for (auto _ : state) {
        ++invoice;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const std::string subject = "Rechnung RE-2026-" + std::to_string(invoice);
        sqlite3_bind_int(head, 1, invoice);
        sqlite3_bind_int(head, 2, 1000 + invoice % 97);
        sqlite3_bind_double(head, 3, 46377.0 + invoice / 20);
        sqlite3_bind_text(head, 4, subject.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(head);
        sqlite3_reset(head);
        for (int32_t p = 1; p <= 50; ++p) {
            sqlite3_bind_int(pos, 1, invoice);
            sqlite3_bind_int(pos, 2, p);
            sqlite3_bind_int(pos, 3, (invoice * 31 + p * 7) % 500);
            sqlite3_bind_text(pos, 4, kArticles[p % 6], -1, SQLITE_STATIC);
            sqlite3_bind_double(pos, 5, p % 4 + 1);
            sqlite3_bind_double(pos, 6, 2.5 * p);
            sqlite3_step(pos);
            sqlite3_reset(pos);
            if (readBack) {
                int32_t seen = 0;
                sqlite3_bind_int(read, 1, invoice);
                while (sqlite3_step(read) == SQLITE_ROW)
                    ++seen;
                sqlite3_reset(read);
                wrongReads += seen != p;
            }
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    if (wrongReads)
        state.SkipWithError("positions read back wrong");
    state.SetItemsProcessed(state.iterations());
    state.counters["positions_per_s"] =
        benchmark::Counter(double(state.iterations() * 50), benchmark::Counter::kIsRate);
    for (sqlite3_stmt* st : {head, pos, read})
        sqlite3_finalize(st);
    sqlite3_close(db);
    RemoveDatabase(path);
}
BENCHMARK(SQLiteInvoiceWith50Positions)
    ->ArgNames({"mode", "readback"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// --- 4 processes x 1,000 autocommit inserts -------------------------------------

constexpr int kProcesses = 4;
constexpr int kInsertsPerProcess = 1000;

// The children of one run, each with a pipe to report on and one to be
// started through.  A child reports 'r' once connected and, after the
// inserts, the number of inserts that failed.
struct Children {
    struct Child {
        pid_t pid = -1;
        int report = -1;
        int start = -1;
    };
    // body runs in the child; it gets the read end of its start pipe and
    // the write end of its report pipe.
    template <typename Body> void Spawn(Body body, int count = kProcesses)
    {
        for (int i = 0; i < count; ++i) {
            int report[2], start[2];
            if (::pipe(report) != 0 || ::pipe(start) != 0)
                std::abort();
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(report[0]);
                ::close(start[1]);
                for (const Child& c : list) {
                    ::close(c.report);
                    ::close(c.start);
                }
                // Nothing of the child may unwind into the parent's code.
                try {
                    body(i, start[0], report[1]);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "helper %d: %s\n", i, e.what());
                    ::_exit(1);
                } catch (...) {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            ::close(report[1]);
            ::close(start[0]);
            list.push_back({pid, report[0], start[1]});
        }
    }
    // Waits until all are ready, starts them and waits for their reports;
    // answers the seconds from the start to the last report and adds the
    // failed inserts.
    double Run(int64_t& failed)
    {
        std::signal(SIGPIPE, SIG_IGN);  // a helper that died must not take the parent along
        for (const Child& c : list) {
            char ready = 0;
            if (::read(c.report, &ready, 1) != 1 || ready != 'r')
                return -1;
        }
        const auto begin = std::chrono::steady_clock::now();
        for (const Child& c : list)
            if (::write(c.start, "g", 1) != 1)
                return -1;
        for (const Child& c : list) {
            int32_t n = -1;
            if (::read(c.report, &n, sizeof n) != sizeof n)
                return -1;
            failed += n;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        for (const Child& c : list) {
            int status = 0;
            ::waitpid(c.pid, &status, 0);
            ::close(c.report);
            ::close(c.start);
        }
        list.clear();
        return seconds;
    }
    std::vector<Child> list;
};

void Ready(int report)
{
    (void)!::write(report, "r", 1);
}
void AwaitStart(int start)
{
    char go = 0;
    (void)!::read(start, &go, 1);
}
void Done(int report, int32_t failed)
{
    (void)!::write(report, &failed, sizeof failed);
}

// Buchung: Nr (autoincrement, primary), Prozess, Text; a second index on
// Prozess.
void CreateBookings(const std::string& path)
{
    TDIZLocalSession creator;
    Configure(creator, path, true);
    creator.CreateDatabase();
    TDIZLocalSession s;
    Configure(s, path, true);
    s.SetConnected(true);
    TDIZFieldDefs fields;
    DefineFields(fields, {{"Nr", aftAutoInc, 0}, {"Prozess", aftInteger, 0}, {"Text", aftString, 40}});
    TDIZIndexDefs indexes;
    AddIndex(indexes, "PK_BUCHUNG", {"Nr"}, true);
    AddIndex(indexes, "IX_PROZESS", {"Prozess"}, false);
    TDIZLocalCursor c(&s);
    c.FTableName = "Buchung";
    c.CreateTable(fields, indexes, TDIZConstraintDefs());
}

// One timed round of the helper processes: false (the benchmark marked
// as failed) when one of them failed.
bool TimeRound(benchmark::State& state, Children& children, int64_t& failed, double& total)
{
    const double seconds = children.Run(failed);
    if (seconds < 0) {
        state.SkipWithError("a helper process failed");
        return false;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    return true;
}

void ReportInserts(benchmark::State& state, double total, int64_t failed, int64_t stored)
{
    const double inserts = double(kProcesses * kInsertsPerProcess);
    state.counters["inserts_per_s"] = total > 0 ? inserts * double(state.iterations()) / total : 0;
    state.counters["total_ms"] = state.iterations() ? 1000 * total / double(state.iterations()) : 0;
    state.counters["failed"] = double(failed);
    state.counters["stored"] = double(stored);
}

void FourProcessesAutocommitInserts(benchmark::State& state)
{
    const bool durable = state.range(0) != 0;
    const std::string path = ScratchFile("tables_bench_multi");
    StartEngine();
    int64_t failed = 0, stored = 0;
    double total = 0;
    for (auto _ : state) {
        RemoveDatabase(path);
        // The parent has no database open while it forks: the children
        // would share its descriptions and with them its locks.
        CreateBookings(path);
        Children children;
        children.Spawn([&](int process, int start, int report) {
            int32_t bad = 0;
            {
                TDIZLocalSession s;
                Configure(s, path, true);
                s.SetConnected(true);
                SetDurable(s, durable);
                Cursor c(s, "Buchung");
                Ready(report);
                AwaitStart(start);
                for (int i = 0; i < kInsertsPerProcess; ++i) {
                    c.Begin();
                    c.Int(1, process);
                    c.Text(2, "Buchung " + std::to_string(process) + "/" + std::to_string(i));
                    bad += c.Post() != 0;
                }
                Done(report, bad);
            }
        });
        if (!TimeRound(state, children, failed, total))
            break;
        TDIZLocalSession s;
        Configure(s, path, true);
        s.SetConnected(true);
        Cursor c(s, "Buchung");
        stored = c.c.GetRecordCount();
    }
    ReportInserts(state, total, failed, stored);
    EngineShutdown();
    RemoveDatabase(path);
}
BENCHMARK(FourProcessesAutocommitInserts)
    ->ArgNames({"durable"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void SQLiteFourProcessesAutocommitInserts(benchmark::State& state)
{
    const int mode = int(state.range(0));
    const std::string path = ScratchFile("tables_bench_multi_lite");
    int64_t failed = 0, stored = 0;
    double total = 0;
    for (auto _ : state) {
        RemoveDatabase(path);
        {
            sqlite3* db = OpenLite(path, mode);
            sqlite3_exec(db,
                         "CREATE TABLE Buchung (Nr INTEGER PRIMARY KEY AUTOINCREMENT, Prozess INTEGER, Text "
                         "VARCHAR(40)); CREATE INDEX IX_PROZESS ON Buchung (Prozess);",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        Children children;
        children.Spawn([&](int process, int start, int report) {
            sqlite3* db = OpenLite(path, mode);
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO Buchung (Prozess, Text) VALUES (?, ?)", -1, &ins, nullptr);
            Ready(report);
            AwaitStart(start);
            int32_t bad = 0;
            for (int i = 0; i < kInsertsPerProcess; ++i) {
                const std::string text = "Buchung " + std::to_string(process) + "/" + std::to_string(i);
                sqlite3_bind_int(ins, 1, process);
                sqlite3_bind_text(ins, 2, text.c_str(), -1, SQLITE_TRANSIENT);
                bad += sqlite3_step(ins) != SQLITE_DONE;
                sqlite3_reset(ins);
            }
            Done(report, bad);
            sqlite3_finalize(ins);
            sqlite3_close(db);
        });
        if (!TimeRound(state, children, failed, total))
            break;
        sqlite3* db = OpenLite(path, mode);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Buchung", -1, &count, nullptr);
        if (sqlite3_step(count) == SQLITE_ROW)
            stored = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        sqlite3_close(db);
    }
    ReportInserts(state, total, failed, stored);
    RemoveDatabase(path);
}
BENCHMARK(SQLiteFourProcessesAutocommitInserts)
    ->ArgNames({"mode"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// --- writers beside a scanning reader -------------------------------------------
//
// 2 or 8 processes x 200 autocommit inserts into a multi-user table of
// 2,000 bookings, alone or beside one more process that keeps counting the
// table's records and summing a field (a full scan per round) the whole
// time.  A reader costs the writers its share of the table's shared lock;
// the ratio with/without the reader shows what it costs them beyond that.

constexpr int kScannedInserts = 200;
constexpr int kScannedRecords = 2000;

void FillBookings(const std::string& path, int records)
{
    TDIZLocalSession s;
    Configure(s, path, true);
    s.SetConnected(true);
    Cursor c(s, "Buchung");
    for (int i = 0; i < records; ++i) {
        c.Begin();
        c.Int(1, -1);
        c.Text(2, "Bestand " + std::to_string(i));
        c.Post();
    }
}

// The scanning process: started with the writers, it scans until the parent
// writes to its start pipe again, then reports its number of scans.
struct ScanningReader {
    void Spawn(const std::string& path)
    {
        int report[2], control[2];
        if (::pipe(report) != 0 || ::pipe(control) != 0)
            std::abort();
        pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            ::close(control[1]);
            try {
                Scan(path, control[0], report[1]);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(control[0]);
        this->report = report[0];
        this->control = control[1];
        char ready = 0;
        if (::read(this->report, &ready, 1) != 1 || ready != 'r')
            std::abort();
    }
    static void Scan(const std::string& path, int control, int report)
    {
        TDIZLocalSession s;
        Configure(s, path, true);
        s.SetConnected(true);
        Cursor c(s, "Buchung");
        Ready(report);
        AwaitStart(control);
        int32_t scans = 0;
        for (;;) {
            int64_t count = 0, sum = 0;
            c.c.InternalFirst();
            while (c.c.GetRecordBuffer(grmNext) == grrOK) {
                ++count;
                sum += c.ReadInt(1);
            }
            benchmark::DoNotOptimize(sum);
            ++scans;
            pollfd stop {control, POLLIN, 0};
            if (::poll(&stop, 1, 0) > 0)
                break;
        }
        Done(report, scans);
    }
    void Go() { (void)!::write(control, "g", 1); }
    int32_t Stop()
    {
        int32_t scans = -1;
        if (::write(control, "s", 1) != 1 || ::read(report, &scans, sizeof scans) != sizeof scans)
            scans = -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(report);
        ::close(control);
        return scans;
    }
    pid_t pid = -1;
    int report = -1;
    int control = -1;
};

void WritersBesideAScanningReader(benchmark::State& state)
{
    const int writers = int(state.range(0));
    const bool reader = state.range(1) != 0;
    const std::string path = ScratchFile("tables_bench_scan");
    StartEngine();
    int64_t failed = 0, stored = 0, scans = 0;
    double total = 0;
    for (auto _ : state) {
        RemoveDatabase(path);
        CreateBookings(path);
        FillBookings(path, kScannedRecords);
        ScanningReader scanner;
        if (reader)
            scanner.Spawn(path);
        Children children;
        children.Spawn(
            [&](int process, int start, int report) {
                int32_t bad = 0;
                TDIZLocalSession s;
                Configure(s, path, true);
                s.SetConnected(true);
                Cursor c(s, "Buchung");
                Ready(report);
                AwaitStart(start);
                for (int i = 0; i < kScannedInserts; ++i) {
                    c.Begin();
                    c.Int(1, process);
                    c.Text(2, "Buchung " + std::to_string(process) + "/" + std::to_string(i));
                    bad += c.Post() != 0;
                }
                Done(report, bad);
            },
            writers);
        if (reader)
            scanner.Go();
        const double seconds = children.Run(failed);
        if (reader)
            scans += scanner.Stop();
        if (seconds < 0) {
            state.SkipWithError("a helper process failed");
            break;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        TDIZLocalSession s;
        Configure(s, path, true);
        s.SetConnected(true);
        Cursor c(s, "Buchung");
        stored = c.c.GetRecordCount();
    }
    const double inserts = double(writers * kScannedInserts) * double(state.iterations());
    state.counters["inserts_per_s"] = total > 0 ? inserts / total : 0;
    state.counters["failed"] = double(failed);
    state.counters["stored"] = double(stored);
    state.counters["scans_per_s"] = total > 0 ? double(scans) / total : 0;
    EngineShutdown();
    RemoveDatabase(path);
}
BENCHMARK(WritersBesideAScanningReader)
    ->ArgNames({"writers", "reader"})
    ->ArgsProduct({{2, 8}, {0, 1}})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
