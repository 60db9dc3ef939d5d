// links: engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl sqlite3
//
// A bulk build of the invoice database: 3,000 invoices (Auftrag) with 5 to
// 50 positions each (83,606 AufPos rows with their primary index and the
// indexes on ArtikelNr and Bezeichnung) written into a new file in one
// transaction, three ways in the same run:
// - through the dataset components (TDIZTable-like Append, field setters,
//   Post), as the program and its import write;
// - through the storage cursor the components sit on (record buffer,
//   InternalInsert/InternalPost), which is the least the components can
//   cost;
// - through SQLite with a rollback journal and synchronous=FULL (the
//   engine commits durably too), prepared INSERTs.
// Only the transaction is timed (creating and opening the file is not).
// The SQLite row carries components/SQLite and cursor/SQLite, the cursor
// row components/cursor.  Files go to $OSTRAFIN_BENCH_DIR or the
// temporary folder.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/invoice_bench_tables.h"
#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/dataset_component.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/record_layout.h"

namespace {

using namespace engine;
using namespace invoice_bench;
using Clock = std::chrono::steady_clock;

// Report recounts its rows from the invoice list, so changing this number leaves the counters
// right, but the counts quoted at the top no longer hold.
constexpr int32_t kInvoices = 3000;

// State shared by the three benchmarks: the scratch folder and the file counter come from
// EngineScratch, and the two times are averages left behind for later rows to divide by. Zero
// means that the benchmark has not run, for example because a filter left it out, and the ratio is
// then omitted.
struct Environment : EngineScratch {
    Environment() : EngineScratch("bulk_build_") {}
    // Each benchmark first touches the environment while naming its file, before its clock starts,
    // so building this list is not timed.
    const std::vector<Invoice> invoices = Invoices(kInvoices);
    double componentsSeconds = 0;
    double cursorSeconds = 0;
};

// A function-local static, so the folder and the list are made on first use and then live until
// the program ends.
Environment& Env()
{
    static Environment env;
    return env;
}

// Must be called after the loop, with the path of a file that still exists: the size is read from
// disk once the last iteration has closed its database.
void Report(benchmark::State& state, const std::string& path)
{
    int64_t rows = 0;
    // One header row plus the positions: an invoice with 5 positions counts as 6 rows.
    for (const Invoice& i : Env().invoices)
        rows += 1 + i.positions;
    state.counters["rows"] = double(rows);
    // kIsRate divides by the time of all iterations together, so the rows of one build are
    // multiplied by the iteration count first.
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}

void BM_Components(benchmark::State& state)
{
    double seconds = 0;
    std::string path;
    for (auto _ : state) {
        // The counter is shared and only goes up, so an iteration does not reuse the file of an
        // earlier one.
        path = Env().dir + "/firma" + std::to_string(++Env().files) + ".db";
        auto db = NewInvoiceDatabase(path, "Bulk");
        db->Open();
        Table auftrag("Auftrag"), aufpos("AufPos");
        for (Table* t : {&auftrag, &aufpos}) {
            t->SetDatabaseName("Bulk");
            t->Open();
        }
        // The clock starts with both tables open and stops right after Commit, so the commit's own
        // disk work is in the figure and closing is not.
        const auto start = Clock::now();
        db->StartTransaction();
        for (const Invoice& i : Env().invoices) {
            auftrag.Append();
            auftrag.FieldByName("Nr")->SetAsInteger(i.nr);
            // Customer numbers cycle through 1000 to 1096; invoice 100 gets 1003. The other two
            // benchmarks use the same formula so that the stored data match.
            auftrag.FieldByName("KundeNr")->SetAsInteger(1000 + i.nr % 97);
            auftrag.FieldByName("Betreff")->SetAsString(SubjectOf(i.nr));
            auftrag.Post();
            for (int32_t pos = 1; pos <= i.positions; ++pos)
                AppendPosition(aufpos, i.nr, pos);
        }
        db->Commit();
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        // Summed here as well, because the average is needed after the loop for the ratios in the
        // later rows.
        seconds += s;
        auftrag.Close();
        aufpos.Close();
        db->Close();
    }
    Env().componentsSeconds = seconds / double(state.iterations());
    Report(state, path);
}

void BM_Cursor(benchmark::State& state)
{
    double seconds = 0;
    std::string path;
    for (auto _ : state) {
        path = Env().dir + "/firma" + std::to_string(++Env().files) + ".db";
        auto db = NewInvoiceDatabase(path, "Bulk");
        db->Open();
        // RecordCursor works on the concrete local session, while Handle() returns a more general
        // type.
        auto* session = dynamic_cast<TDIZLocalSession*>(db->Handle());
        {
            // The inner block ends the cursors' lives before db->Close(), as they work on the
            // session of that database.
            cursor_test::RecordCursor auftrag(*session, "Auftrag"), aufpos(*session, "AufPos");
            auftrag.Open();
            aufpos.Open();
            // Fills the Menge and Preis fields straight from a double; v is the lambda's own copy,
            // so its address is good for the length of the call.
            auto setDouble = [&](int32_t field, double v) {
                WriteFieldToRecordBuffer(field, aufpos.c.FieldDefs(), &v, aufpos.buffer);
            };
            const auto start = Clock::now();
            db->StartTransaction();
            for (const Invoice& i : Env().invoices) {
                // Fields go by number, counted from 0. Field 2 is skipped, the column for which
                // the SQLite insert writes NULL.
                int code = auftrag.Insert([&] {
                    auftrag.SetInt(0, i.nr);
                    auftrag.SetInt(1, 1000 + i.nr % 97);
                    auftrag.SetText(3, SubjectOf(i.nr));
                });
                // The result codes are OR-ed together, so a single test after the last position
                // catches a failure in the header or in any position of this invoice.
                for (int32_t pos = 1; pos <= i.positions; ++pos)
                    code |= aufpos.Insert([&] {
                        aufpos.SetInt(0, i.nr);
                        aufpos.SetInt(1, pos);
                        aufpos.SetInt(2, ArticleOf(i.nr, pos));
                        // The index wraps through six texts: positions 1 to 5 take entries 1 to 5,
                        // position 6 takes entry 0.
                        aufpos.SetText(3, kArticles[pos % 6]);
                        setDouble(4, QuantityOf(pos));
                        setDouble(5, PriceOf(pos));
                    });
                if (code != 0) {
                    state.SkipWithError("insert through the cursor failed");
                    break;
                }
            }
            db->Commit();
            const double s = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(s);
            seconds += s;
        }
        db->Close();
    }
    Env().cursorSeconds = seconds / double(state.iterations());
    Report(state, path);
    // Needs BM_Components to have run earlier in the same process. 1.5 s there against 1.2 s here
    // gives 1.25, the share added by the component layer.
    if (Env().cursorSeconds > 0 && Env().componentsSeconds > 0)
        state.counters["components_over_cursor"] = Env().componentsSeconds / Env().cursorSeconds;
}

// Runs every statement in the string. A failure ends the process, since timings taken after a
// failed set-up or commit would mean nothing.
void Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::abort();
    }
}

void BM_SQLiteFull(benchmark::State& state)
{
    double seconds = 0;
    std::string path;
    for (auto _ : state) {
        path = Env().dir + "/lite" + std::to_string(++Env().files) + ".db";
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        Exec(db, std::string("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;") +
                     kSqliteInvoiceSchema);
        // Compiled once per file and before the clock starts; the loop only binds, steps and
        // resets.
        sqlite3_stmt *head = nullptr, *pos = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Auftrag VALUES (?, ?, NULL, ?, 0)", -1, &head, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO AufPos VALUES (?, ?, ?, ?, ?, ?)", -1, &pos, nullptr);
        const auto start = Clock::now();
        Exec(db, "BEGIN");
        for (const Invoice& i : Env().invoices) {
            const std::string subject = SubjectOf(i.nr);
            sqlite3_bind_int(head, 1, i.nr);
            sqlite3_bind_int(head, 2, 1000 + i.nr % 97);
            sqlite3_bind_text(head, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(head);
            // A stepped statement must be reset before it accepts new bindings. Old bindings
            // survive the reset, but each parameter is bound again for the next row.
            sqlite3_reset(head);
            for (int32_t p = 1; p <= i.positions; ++p) {
                sqlite3_bind_int(pos, 1, i.nr);
                sqlite3_bind_int(pos, 2, p);
                sqlite3_bind_int(pos, 3, ArticleOf(i.nr, p));
                // SQLITE_STATIC makes SQLite use the text in place, so it must stay unchanged
                // until the step is done; the subject above is copied instead.
                sqlite3_bind_text(pos, 4, kArticles[p % 6], -1, SQLITE_STATIC);
                sqlite3_bind_double(pos, 5, QuantityOf(p));
                // The price is stored as an integer in ten-thousandths: 2.5 becomes 25000.
                sqlite3_bind_int64(pos, 6, int64_t(PriceOf(p) * 10000));
                sqlite3_step(pos);
                sqlite3_reset(pos);
            }
        }
        Exec(db, "COMMIT");
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(s);
        seconds += s;
        // Both statements must be finalized first, or sqlite3_close refuses to close the
        // connection.
        sqlite3_finalize(head);
        sqlite3_finalize(pos);
        sqlite3_close(db);
    }
    Report(state, path);
    const double lite = seconds / double(state.iterations());
    // Above 1 the engine took longer than SQLite. Each ratio appears only if its engine benchmark
    // has left a time.
    if (Env().componentsSeconds > 0)
        state.counters["components_ratio"] = Env().componentsSeconds / lite;
    if (Env().cursorSeconds > 0)
        state.counters["cursor_ratio"] = Env().cursorSeconds / lite;
}

// In this order: the SQLite row reports both ratios.
BENCHMARK(BM_Components)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
// Manual time makes the SetIterationTime values the reported ones. The count is fixed at three
// because every iteration builds a whole database.
BENCHMARK(BM_Cursor)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFull)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
