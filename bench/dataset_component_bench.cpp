// links: engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl
// The engine dataset as the application uses it: appending records through
// the fields, scanning a table reading two fields per record, locating by
// an indexed name.
#include "engine/components/dataset_component.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/base/engine_modules.h"
#include "engine/components/components_startup.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"

namespace {

using namespace engine;

// Both names must be set before Open, because CreateHandle copies them into the cursor it builds.
class BenchTable : public TDIZDataSet {
public:
    ~BenchTable() override
    {
        // Closing happens here because virtual calls made later, from the base destructor, no
        // longer reach this class's overrides.
        BeginDestroy();
        Close();
    }
    std::string TableName = "Artikel";
    std::string IndexName;

protected:
    TDIZCursor* CreateHandle() override
    {
        auto* session = dynamic_cast<TDIZLocalSession*>(Database()->Handle());
        // The unique_ptr frees the cursor if opening the table throws; release then hands
        // ownership to the caller.
        auto cursor = std::make_unique<TDIZLocalCursor>(session);
        cursor->FTableName = TableName;
        cursor->SetIndexName(IndexName);
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        return cursor.release();
    }
};

// The engine started once, a database file with the table "Artikel" (Nr,
// Name with an index, Preis, Notiz).
struct Environment {
    Environment()
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array.
        char tmpl[] = "/tmp/ostrafin-dsbenchXXXXXX";
        if (!::mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        RegisterDatasetComponents();
        EngineStartup();
    }
    ~Environment()
    {
        // The engine stops before its directory is deleted; as Env holds a static object, this
        // runs at program exit.
        EngineShutdown();
        std::filesystem::remove_all(dir);
    }
    // A new database file with an empty table; the database component
    // "Bench" points at it.
    std::unique_ptr<TDIZDatabase> NewDatabase()
    {
        const std::string path = dir + "/bench" + std::to_string(++files) + ".db";
        {
            // The inner block disconnects and destroys this session before a component is pointed
            // at the same file.
            TDIZLocalSession creator;
            cursor_test::ConfigureSession(creator, path, nullptr, 4096);
            creator.CreateDatabase();
            creator.SetConnected(true);
            TDIZFieldDefs fields;
            auto add = [&](const char* name, TDIZAdvancedFieldType type, int32_t size) {
                TDIZFieldDef* def = fields.AddCreated();
                def->SetName(name);
                // Count is read after the definition is added, so ids follow the order of the add
                // calls: Nr gets 1, Notiz 4.
                def->SetObjectID(fields.Count());
                def->SetFieldDefDataType(type, size);
            };
            add("Nr", TDIZAdvancedFieldType::aftAutoInc, 0);
            add("Name", TDIZAdvancedFieldType::aftString, 40);
            add("Preis", TDIZAdvancedFieldType::aftCurrency, 0);
            add("Notiz", TDIZAdvancedFieldType::aftMemo, 0);
            fields.RecalcFieldOffsets();
            TDIZIndexDefs indexes;
            cursor_test::AddIndexDef(indexes, "IX_NAME", "Name");
            cursor_test::CreateTable(creator, "Artikel", fields, indexes);
            creator.SetConnected(false);
        }
        auto db = std::make_unique<TDIZDatabase>(nullptr);
        db->SetDatabaseName("Bench");
        db->SetDatabaseFileName(path);
        return db;
    }
    std::string dir;
    int files = 0;
};

Environment& Env()
{
    static Environment env;
    return env;
}

// Nr is left unassigned because it is an auto-increment field.
void Fill(BenchTable& t, int n)
{
    for (int i = 0; i < n; ++i) {
        t.Append();
        // 7919 is prime and divides neither 1000 nor 10000, so each number from 0 to n - 1 occurs
        // exactly once, but out of order: for n = 1000 the names start with 0, 919, 838. The
        // product must fit an int, which limits n to about 271,000.
        t.FieldByName("Name")->SetAsString("Artikel " + std::to_string((i * 7919) % n));
        t.FieldByName("Preis")->SetAsFloat(i * 0.25);
        if (i % 4 == 0)
            t.FieldByName("Notiz")->SetAsString("Bemerkung zu " + std::to_string(i));
        t.Post();
    }
}

// A new database whose table, open on the name index, holds n records.
struct FilledTable {
    explicit FilledTable(int n) : db(Env().NewDatabase())
    {
        table.SetDatabaseName("Bench");
        table.IndexName = "IX_NAME";
        table.Open();
        Fill(table, n);
    }
    // Declared before the table so that it is destroyed after it; the table closes while its
    // database still exists.
    std::unique_ptr<TDIZDatabase> db;
    BenchTable table;
};

void BM_AppendRecords(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto db = Env().NewDatabase();
        BenchTable t;
        t.SetDatabaseName("Bench");
        t.Open();
        state.ResumeTiming();
        Fill(t, n);
        benchmark::DoNotOptimize(t.RecordCount());
        state.PauseTiming();
        // The table must close before db.reset, since its own destructor runs only at the end of
        // the iteration, when the database is gone.
        t.Close();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendRecords)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ScanReadingFields(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    FilledTable filled(n);
    BenchTable& t = filled.table;
    // Fields are looked up once, outside the loop, so the scan times reading values and moving the
    // cursor, not finding names.
    data::TField* name = t.FieldByName("Name");
    data::TField* price = t.FieldByName("Preis");
    for (auto _ : state) {
        size_t bytes = 0;
        double sum = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            bytes += name->AsString().size();
            sum += price->AsFloat();
        }
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScanReadingFields)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LocateByName(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    FilledTable filled(n);
    BenchTable& t = filled.table;
    int i = 0;
    // The counter wraps at n, and Fill stored every number below n, so each search is for an
    // existing name. Building the string and the Variant is part of the measured time.
    for (auto _ : state)
        benchmark::DoNotOptimize(t.Locate("Name", rtl::Variant("Artikel " + std::to_string(i++ % n)), {}));
}
// One iteration is a single lookup, so the default unit of nanoseconds is kept.
BENCHMARK(BM_LocateByName)->Arg(10000);

}  // namespace
