// links: app_ui sqlite3
//
// One position of an invoice changed and posted through the data module,
// with everything the post sets off: the position's total, the invoice's
// sum and its VAT per rate read by the two queries, and the invoice written
// back.  The database holds 10,000 invoices of 5 to 50 positions (about
// 275,000).  Beside it SQLite on a file in the same folder runs the same
// work as plain statements (rollback journal, synchronous OFF, as the
// engine commits without syncing by default).
//
// On the same database: the program's start from its windows' creation to
// the main window shown with the database open (ProgramStart), beside the
// data module's open alone (DataModuleOpen), with the memory the process
// holds at rest once the window shows.
#include "app/data_module.h"
#include "app/engine_store.h"
#include "app/program.h"
#include "app/ui/main_window.h"
#include "app/ui/program_windows.h"
#include "engine/components/database_component.h"
#include "engine/components/table_component.h"
#include "toolkit/field_access.h"
#include "toolkit/paths.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Measures how long it takes to change one invoice position and bring the invoice's totals up to
// date, once through the data module and once as SQLite statements, and how long the program and
// its data module take to open. Both databases are filled from the same generated rows, and both
// loops draw invoices with the same seed, so the work matches. The engine side lives in one
// Program, built on first use and shared by three benchmarks. ProgramStart takes its data module
// away and must put an open one back, because DataModuleOpen uses it afterwards.
constexpr int Invoices = 10000;

// The rows come out grouped by invoice in ascending number, and Program::fill relies on that
// grouping when it numbers the positions.
struct Generated {
    struct Position {
        int auftrNr;
        double menge, preis;
        // Points at a string literal, so it stays valid for the whole process and can be bound in
        // SQLite without a copy.
        const char* code;
    };
    std::vector<Position> positions;
    Generated()
    {
        std::mt19937 rng(4711);
        for (int nr = 1; nr <= Invoices; ++nr) {
            const int n = std::uniform_int_distribution<int>(5, 50)(rng);
            // The braces evaluate the three draws from left to right, so a row takes its quantity,
            // price and rate code from the generator in that order. A price draw of 1250 becomes
            // 12.50, so prices run from 1.00 to 999.99; about a third of the rows get code R.
            for (int i = 0; i < n; ++i)
                positions.push_back({nr, double(std::uniform_int_distribution<int>(1, 20)(rng)),
                                     std::uniform_int_distribution<int>(100, 99999)(rng) / 100.0,
                                     rng() % 3 == 0 ? "R" : "N"});
        }
    }
};

const Generated& data()
{
    // Generated on the first call and kept, so the engine's fill and each SQLite run read
    // identical rows.
    static const Generated g;
    return g;
}

std::string scratchFolder()
{
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "invoice-bench-XXXXXX").string();
        // mkdtemp replaces the six X in the string's own buffer, so pattern holds the real folder
        // name afterwards.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        // Program's constructor sets HOME to this folder, so the Documents folder below it has to
        // be there before the data module is created.
        std::filesystem::create_directories(pattern + "/Documents");
        return pattern;
    }();
    return folder;
}

// The program's layers and data module on a filled database.
struct Program {
    // The order matters: environment first, so that later lookups of the home folder land in the
    // scratch folder, then the layers, the data module on top of them, the open, and the fill,
    // which needs the open database.
    Program()
    {
        ::setenv("HOME", scratchFolder().c_str(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        layers = std::make_unique<app::ProgramLayers>();
        dm = std::make_unique<app::DataModule>(std::make_unique<app::EngineStore>());
        dm->DataModuleCreate();
        dm->SetActive();
        fill();
        // fill() writes through table components of its own, so the invoice dataset that was
        // opened before it has to read the rows anew.
        dm->aAuftrag().Refresh();
    }
    ~Program()
    {
        // The data module works on the layers, so it goes first.
        dm.reset();
        layers.reset();
    }

    void fill()
    {
        // The cast holds because the constructor gives the data module an EngineStore.
        auto& db = static_cast<app::EngineStore&>(dm->store()).database();
        // Opens a separate component on the named table, so the fill doesn't go through the data
        // module's own datasets.
        auto table = [](const char* name) {
            auto t = std::make_unique<engine::TDIZTable>();
            t->SetDatabaseName("Database");
            t->SetTableName(name);
            t->Open();
            return t;
        };
        // One transaction spans the whole fill, so some 285,000 rows are committed once instead of
        // row by row.
        db.StartTransaction();
        auto mwst = table("MwSt");
        for (auto [code, satz] : {std::pair {"N", 8.1}, std::pair {"R", 2.6}}) {
            mwst->Append();
            mwst->FieldByName("MwStC")->SetAsString(code);
            mwst->FieldByName("Satz")->SetAsFloat(satz);
            mwst->FieldByName("MwStText")->SetAsString("MwSt");
            mwst->Post();
        }
        auto auftrag = table("Auftrag");
        // AuftrNr isn't set here, yet the positions and PositionPost's Locate use nr as that key.
        // The fill therefore counts on the table numbering its rows 1, 2, 3 in the order they are
        // appended.
        for (int nr = 1; nr <= Invoices; ++nr) {
            auftrag->Append();
            auftrag->FieldByName("Rechnung")->SetAsInteger(nr);
            // The remainder gives 700 different names, each shared by 14 or 15 invoices; invoices
            // 1 and 701 are both "Kunde 1".
            auftrag->FieldByName("Name")->SetAsString("Kunde " + std::to_string(nr % 700));
            auftrag->Post();
        }
        auto pos = table("AufPos");
        int sort = 0, last = 0;
        for (const auto& p : data().positions) {
            // Numbers the positions 10, 20, 30 within an invoice and starts again at 10 when the
            // invoice changes. Invoice numbers begin at 1, so last = 0 can't match the first row.
            sort = p.auftrNr == last ? sort + 10 : 10;
            last = p.auftrNr;
            pos->Append();
            pos->FieldByName("AuftrNr")->SetAsInteger(p.auftrNr);
            pos->FieldByName("SortNr")->SetAsInteger(sort);
            pos->FieldByName("Menge")->SetAsFloat(p.menge);
            pos->FieldByName("Preis")->SetAsFloat(p.preis);
            pos->FieldByName("MwStC")->SetAsString(p.code);
            // The total is stored with the row, so an invoice's sum is already complete before its
            // first measured post.
            pos->FieldByName("Total")->SetAsFloat(p.menge * p.preis);
            pos->Post();
        }
        db.Commit();
    }

    std::unique_ptr<app::ProgramLayers> layers;
    // Null while ProgramStart runs its loop and a different object afterwards, so don't keep a
    // pointer to it from one benchmark to the next.
    std::unique_ptr<app::DataModule> dm;
};

// One filled database and one start of the layers for every benchmark.
Program& filledProgram()
{
    // The first benchmark to call this pays for the fill, before its timed loop starts. The
    // statics behind scratchFolder() and data() are finished inside this constructor and so are
    // destroyed after it.
    static Program program;
    return program;
}

void PositionPost(benchmark::State& state)
{
    Program& program = filledProgram();
    app::DataModule& dm = *program.dm;
    data::TDataSet& a = dm.aAuftrag();
    data::TDataSet& p = dm.aPos();
    // Seeded anew on each call, so each repetition visits the same invoices in the same order.
    std::mt19937 rng(17);
    double menge = 1;
    for (auto _ : state) {
        // Finding the invoice and going to its first position is preparation; the clock covers the
        // edit, the post and what the post sets off.
        state.PauseTiming();
        const int nr = std::uniform_int_distribution<int>(1, Invoices)(rng);
        a.Locate("AuftrNr", rtl::Variant(nr), {});
        p.First();
        state.ResumeTiming();
        p.Edit();
        // The quantity written alternates 2, 1, 2, 1 from one post to the next, the same sequence
        // as in SQLitePositionPost.
        menge = menge == 1 ? 2 : 1;
        p.FieldByName("Menge")->SetAsFloat(menge);
        p.Post();
    }
    // The total of the invoice visited last, reported as a value to look at and not as a speed.
    state.counters["invoice_total"] = toolkit::getFieldFloat(&a, "Total");
}
// Wall time is used so that waiting for the file counts too.
BENCHMARK(PositionPost)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

void SQLitePositionPost(benchmark::State& state)
{
    const std::string path = scratchFolder() + "/invoice_bench.sqlite";
    // The benchmark library calls this function more than once, for the repetitions and while it
    // settles the iteration count, so a file left by an earlier call must go before the tables are
    // created.
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(
        db,
        "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
        "CREATE TABLE MwSt (MwStC VARCHAR(3) NOT NULL, Satz FLOAT NOT NULL, MwStText VARCHAR(30) NOT NULL);"
        "CREATE UNIQUE INDEX MwStIx ON MwSt (MwStC);"
        "CREATE TABLE Auftrag (AuftrNr INTEGER PRIMARY KEY AUTOINCREMENT, Rechnung INTEGER, Name VARCHAR(50),"
        " Netto FLOAT, BetrMwst FLOAT, Total FLOAT);"
        "CREATE TABLE AufPos (AuftrNr INTEGER NOT NULL, PosNr INTEGER PRIMARY KEY AUTOINCREMENT, SortNr INTEGER,"
        " PosC VARCHAR(2), Menge FLOAT, Preis FLOAT, Rabatt FLOAT, MwStC VARCHAR(3), Total FLOAT);"
        "CREATE INDEX AufPosIx ON AufPos (AuftrNr, PosC, SortNr, PosNr);"
        "INSERT INTO MwSt VALUES ('N', 8.1, 'MwSt'), ('R', 2.6, 'MwSt');",
        nullptr, nullptr, nullptr);
    // sqlite3_exec stops at the first statement that fails, so this one check covers the whole
    // script.
    if (sqlite3_errcode(db) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        return;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    // AuftrNr is left to AUTOINCREMENT, which counts from 1 in the new table and so equals nr.
    sqlite3_prepare_v2(db, "INSERT INTO Auftrag (Rechnung, Name) VALUES (?, 'Kunde')", -1, &ins, nullptr);
    for (int nr = 1; nr <= Invoices; ++nr) {
        sqlite3_bind_int(ins, 1, nr);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    // SortNr is 10 in each row and PosC stays null, so the order within an invoice falls to PosNr,
    // the order of insertion.
    sqlite3_prepare_v2(db,
                       "INSERT INTO AufPos (AuftrNr, SortNr, Menge, Preis, MwStC, Total) VALUES (?, 10, ?, ?, ?, ?)",
                       -1, &ins, nullptr);
    for (const auto& p : data().positions) {
        sqlite3_bind_int(ins, 1, p.auftrNr);
        sqlite3_bind_double(ins, 2, p.menge);
        sqlite3_bind_double(ins, 3, p.preis);
        sqlite3_bind_text(ins, 4, p.code, -1, SQLITE_STATIC);
        sqlite3_bind_double(ins, 5, p.menge * p.preis);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    // Prepared once before the loop, so parsing isn't timed. first only finds the row; the other
    // four are the measured work. No transaction is open in the loop, so the two UPDATE statements
    // each commit on their own.
    sqlite3_stmt *first = nullptr, *update = nullptr, *sum = nullptr, *vat = nullptr, *head = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT PosNr, Preis FROM AufPos WHERE AuftrNr = ? ORDER BY AuftrNr, PosC, SortNr, PosNr LIMIT 1", -1,
        &first, nullptr);
    sqlite3_prepare_v2(db, "UPDATE AufPos SET Menge = ?, Total = ? WHERE PosNr = ?", -1, &update, nullptr);
    sqlite3_prepare_v2(db, "select AuftrNr, sum(Total) as Total from AufPos where AuftrNr = ? group by AuftrNr", -1,
                       &sum, nullptr);
    sqlite3_prepare_v2(db,
                       "select m.MwStC, Satz, MwStText, sum(p.Total) as Total from AufPos p, MwSt m "
                       "where p.AuftrNr = ? and p.MwStC = m.MwStC group by m.MwStC, Satz, MwStText",
                       -1, &vat, nullptr);
    sqlite3_prepare_v2(db, "UPDATE Auftrag SET Total = ?, Netto = ?, BetrMwst = ? WHERE AuftrNr = ?", -1, &head,
                       nullptr);
    std::mt19937 rng(17);
    double menge = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const int nr = std::uniform_int_distribution<int>(1, Invoices)(rng);
        sqlite3_bind_int(first, 1, nr);
        if (sqlite3_step(first) != SQLITE_ROW) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        const int64_t posNr = sqlite3_column_int64(first, 0);
        const double preis = sqlite3_column_double(first, 1);
        // The columns are read before the reset, which ends their validity. The reset also ends
        // the read before the timed update begins.
        sqlite3_reset(first);
        state.ResumeTiming();
        menge = menge == 1 ? 2 : 1;
        sqlite3_bind_double(update, 1, menge);
        sqlite3_bind_double(update, 2, menge * preis);
        sqlite3_bind_int64(update, 3, posNr);
        // Exactly one row must change; otherwise the run ends with an error instead of timing an
        // update that did nothing.
        if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(db) != 1) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        sqlite3_reset(update);
        sqlite3_bind_int(sum, 1, nr);
        // With GROUP BY an invoice without positions gives no row at all, and its total is then 0.
        double total = sqlite3_step(sum) == SQLITE_ROW ? sqlite3_column_double(sum, 1) : 0;
        sqlite3_reset(sum);
        double tax = 0;
        sqlite3_bind_int(vat, 1, nr);
        // One row per rate: 1000.00 at 8.1 and 500.00 at 2.6 give 81 + 13 = 94 tax. The statement
        // below then stores Netto 1500, BetrMwst 94 and Total 1594.
        while (sqlite3_step(vat) == SQLITE_ROW)
            tax += sqlite3_column_double(vat, 3) * sqlite3_column_double(vat, 1) / 100;
        sqlite3_reset(vat);
        sqlite3_bind_double(head, 1, total + tax);
        sqlite3_bind_double(head, 2, total);
        sqlite3_bind_double(head, 3, tax);
        sqlite3_bind_int(head, 4, nr);
        sqlite3_step(head);
        sqlite3_reset(head);
    }
    // The error exits from the loop arrive here too. SQLite refuses to close a connection that
    // still has prepared statements, so these go first.
    for (sqlite3_stmt* s : {first, update, sum, vat, head})
        sqlite3_finalize(s);
    sqlite3_close(db);
}
BENCHMARK(SQLitePositionPost)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The program's windows need the application object (the engine is already
// running: the layers are the filled database's).
void needApplication()
{
    static std::unique_ptr<app::ProgramApplication> qapp = [] {
        // Without a platform set from outside, the windows run offscreen and need no display. Qt
        // reads the variable when the application object is built, so it is set before that.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt keeps references to argc and argv for as long as the application lives, so they are
        // static and not locals of the lambda.
        static int argc = 1;
        static char name[] = "ostrafin";
        static char* argv[] = {name, nullptr};
        return std::make_unique<app::ProgramApplication>(argc, argv);
    }();
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The resident page count is the second number in the file, so the total before it has to be
    // read as well. 25,600 pages of 4096 bytes give 100 MB; if the file can't be read the result
    // is 0.
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1048576.0);
}

void ProgramStart(benchmark::State& state)
{
    Program& program = filledProgram();
    // The program's windows bring their own data module on the file (one
    // database component of that name per process).
    program.dm.reset();
    needApplication();
    double rss = 0;
    for (auto _ : state) {
        auto w = std::make_unique<app::ProgramWindows>();
        w->mainForm->show();
        // Handles the events that showing the window has queued, so that work falls inside the
        // measured time.
        QApplication::processEvents();
        if (!w->dm->store().connected() || !w->mainForm->isVisible()) {
            state.SkipWithError("the database did not open");
            break;
        }
        // Memory is read while the window still stands, and the teardown stays out of the time.
        // The windows must be gone before the next round builds new ones with their own data
        // module.
        state.PauseTiming();
        rss = residentMegabytes();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["rss_MB_at_rest"] = rss;
    // Gives DataModuleOpen an open data module again, also after a failed start. No fill is
    // needed, because the rows are already in the file.
    program.dm = std::make_unique<app::DataModule>(std::make_unique<app::EngineStore>());
    program.dm->DataModuleCreate();
    program.dm->SetActive();
}
BENCHMARK(ProgramStart)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);

void DataModuleOpen(benchmark::State& state)
{
    Program& program = filledProgram();
    for (auto _ : state) {
        state.PauseTiming();
        // Only the reopening is timed. Each round needs the database open at its start, which the
        // previous SetActive provides.
        program.dm->CloseDB();
        state.ResumeTiming();
        program.dm->SetActive();
    }
}
BENCHMARK(DataModuleOpen)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
