// links: engine_base_testsupport engine_base platform_db rtl
// Reading a table's metadata happens on every table open, and field values
// move through the cursor on every record of a copy or an SQL result.
#include "engine/base/memory_manager.h"
#include "engine/base/metadata.h"
#include "engine/base/testsupport/fake_cursor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace engine;

// Measures loading field and index definitions from a stream, and writing and reading two field
// values through a cursor's record buffer. FillTable builds the definitions for both benchmarks.
// Each benchmark creates the engine's memory manager first and keeps its objects in an inner
// block, so they are destroyed before the manager is freed.
void FillTable(TDIZFieldDefs& fields, TDIZIndexDefs& indexes, int fieldCount)
{
    for (int i = 0; i < fieldCount; ++i) {
        TDIZFieldDef* def = fields.AddCreated();
        def->SetName("Feld" + std::to_string(i));
        def->SetObjectID(i + 1);
        // Fields 0, 3, 6 and so on are strings and the others integers, so the round trip below
        // finds text in field 0 and a number in field 1.
        def->SetFieldDefDataType(i % 3 == 0 ? TDIZAdvancedFieldType::aftString : TDIZAdvancedFieldType::aftInteger, 40);
    }
    for (int i = 0; i < 4; ++i) {
        TDIZIndexDef* def = indexes.AddCreated();
        def->SetName("Idx" + std::to_string(i));
        def->SetColumnCount(2);
        def->GetColumn(0).FieldName = "Feld" + std::to_string(i);
        // Index 3 covers Feld3 and Feld4, so a table needs at least five fields.
        def->GetColumn(1).FieldName = "Feld" + std::to_string(i + 1);
    }
}

void BM_LoadTableMetadata(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        TDIZFieldDefs fields;
        TDIZIndexDefs indexes;
        FillTable(fields, indexes, static_cast<int>(state.range(0)));
        rtl::TMemoryStream stream;
        fields.SaveToStream(stream);
        indexes.SaveToStream(stream);
        TDIZFieldDefs loadedFields;
        TDIZIndexDefs loadedIndexes;
        for (auto _ : state) {
            // Fields and indexes share one stream: it has to be rewound each round and read in the
            // order in which it was saved.
            stream.SetPosition(0);
            loadedFields.LoadFromStream(stream);
            loadedIndexes.LoadFromStream(stream);
            // The record buffer size is asked for below, so the offsets of the loaded fields are
            // worked out first.
            loadedFields.RecalcFieldOffsets();
            benchmark::DoNotOptimize(loadedFields.GetMemoryRecordBufferSize());
        }
        state.SetBytesProcessed(state.iterations() * stream.Size());
    }
    FreeEngineMemoryManager();
}
BENCHMARK(BM_LoadTableMetadata)->Arg(10)->Arg(60);

void BM_CursorFieldValueRoundTrip(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        TDIZFakeSession session;
        TDIZFakeCursor cursor(&session);
        TDIZFieldDefs fields;
        TDIZIndexDefs indexes;
        FillTable(fields, indexes, 12);
        cursor.FTableName = "Bench";
        cursor.CreateTable(fields, indexes, TDIZConstraintDefs());
        cursor.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
        // The field calls in the loop work on the cursor's current record, so a buffer is
        // allocated and initialised before them and given back before the cursor goes.
        cursor.FCurrentRecordBuffer = cursor.AllocateRecordBuffer();
        cursor.InternalInitRecord(cursor.FCurrentRecordBuffer, false);
        TDIZVariant text;
        text.SetAsAnsiString("Rechnung 2026-0042");
        TDIZVariant number(TDIZBaseFieldType::bftSignedInt32);
        number.SetAsInteger(42);
        TDIZVariant read;
        for (auto _ : state) {
            cursor.SetFieldValue(text, 0, true);
            cursor.SetFieldValue(number, 1, true);
            cursor.GetFieldValue(read, 0, false);
            cursor.GetFieldValue(read, 1, false);
            benchmark::DoNotOptimize(read.pData());
        }
        cursor.FreeRecordBuffer(cursor.FCurrentRecordBuffer);
    }
    FreeEngineMemoryManager();
}
BENCHMARK(BM_CursorFieldValueRoundTrip);

}  // namespace
