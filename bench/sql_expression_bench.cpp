// links: engine_base_testsupport engine_expression engine_codec engine_base rtl
// The expression engine's two costs: a filter is parsed once and then
// tested against every record (rebinding only the record buffer), and a
// deeply nested expression must parse in time linear in its size.
#include "engine/base/engine_modules.h"
#include "engine/base/metadata.h"
#include "engine/base/testsupport/fake_cursor.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_startup.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace engine;

// Registration comes before EngineStartup, and the destructor shuts the engine down. A benchmark
// declares its Engine ahead of anything that uses it, because locals are destroyed in reverse
// order and the table must go before the shutdown.
struct Engine {
    Engine()
    {
        RegisterExpressionEngine();
        EngineStartup();
    }
    ~Engine() { EngineShutdown(); }
};

// 100,000 records: Nr INTEGER, Name VARCHAR(20), Betrag FLOAT.
struct Table {
    Table()
    {
        session = std::make_unique<TDIZFakeSession>();
        TDIZFieldDefs fields;
        const std::tuple<const char*, TDIZAdvancedFieldType, int> defs[] = {
            {"Nr", TDIZAdvancedFieldType::aftInteger, 0},
            {"Name", TDIZAdvancedFieldType::aftString, 20},
            {"Betrag", TDIZAdvancedFieldType::aftDouble, 0}};
        for (auto [name, type, size] : defs) {
            TDIZFieldDef* def = fields.AddCreated();
            def->SetName(name);
            def->SetFieldDefDataType(type, size);
        }
        cursor = std::make_unique<TDIZFakeCursor>(session.get());
        cursor->FTableName = "T";
        cursor->CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
        cursor->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        // One buffer serves all 100,000 inserts: it is initialised, filled and posted once per
        // record. The destructor body frees it while the cursor still exists, since members are
        // destroyed only afterwards.
        cursor->FCurrentRecordBuffer = cursor->AllocateRecordBuffer();
        for (int i = 0; i < 100000; ++i) {
            cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, true);
            TDIZVariant nr, name, amount;
            nr.SetAsInteger(i);
            name.SetAsAnsiString("Kunde " + std::to_string(i % 997));
            // Amounts run from 0.0 to 99.9 and repeat every 1,000 records. Betrag > 50 first holds
            // at i = 501 (50.1), so 499 of each 1,000 records pass that condition.
            amount.SetAsDouble((i % 1000) / 10.0);
            cursor->SetFieldValue(nr, 0, true);
            cursor->SetFieldValue(name, 1, true);
            cursor->SetFieldValue(amount, 2, true);
            cursor->InternalPost(true);
        }
    }
    ~Table() { cursor->FreeRecordBuffer(cursor->FCurrentRecordBuffer); }

    // Declared before the cursor, which was given a raw pointer to it, so that the session is
    // destroyed last.
    std::unique_ptr<TDIZFakeSession> session;
    std::unique_ptr<TDIZFakeCursor> cursor;
};

void BM_FilterOver100000Records(benchmark::State& state)
{
    Engine engine;
    Table table;
    auto& rows = table.session->FindTable("T")->Rows;
    int64_t matches = 0;
    for (auto _ : state) {
        TDIZExpression e;
        // Parsing sits inside the timed loop, so an iteration costs one parse plus 100,000 tests.
        // The records with Nr 5, 7 and 11 have amounts 0.5, 0.7 and 1.1, so the IN branch adds
        // work but no matches.
        e.ParseForFilter(table.cursor.get(),
                         "Betrag > 50 AND (Name LIKE 'Kunde 1%' OR Nr IN (5, 7, 11)) AND Name <> 'Kunde 100'", false,
                         false);
        // Reset per iteration, so the counter shows the matches of one pass and not a sum over all
        // passes.
        matches = 0;
        for (auto& row : rows) {
            e.AssignCursorBuffer(row.Data.data(), false);
            matches += e.GetResult();
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_FilterOver100000Records)->Unit(benchmark::kMillisecond);

void BM_ParseNested10Levels(benchmark::State& state)
{
    Engine engine;
    std::string text = "a = 1";
    // Each round wraps the text so far and adds 32 characters, so ten rounds turn the 5 characters
    // of "a = 1" into 325. The bracketed BETWEEN bounds make brackets enclose plain values as well
    // as conditions.
    for (int i = 0; i < 10; ++i)
        text = "(" + text + " OR (b" + std::to_string(i) + " BETWEEN (1) AND ((2))))";
    for (auto _ : state) {
        TDIZExpression e;
        // No cursor is passed and nothing is evaluated: a and b0 to b9 belong to no table, and
        // only the parse is timed.
        e.ParseForFilter(nullptr, text, false, false);
        benchmark::DoNotOptimize(e.Root());
    }
}
BENCHMARK(BM_ParseNested10Levels)->Unit(benchmark::kMicrosecond);

}  // namespace
