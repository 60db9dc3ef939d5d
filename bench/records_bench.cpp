// links: engine_storage engine_sql engine_codec engine_base rtl sqlite3
// Record store and B-tree record index: bulk insert in ascending and
// random key order, point lookups by key with misses, range scans.  Pages
// live in an in-memory page manager of 4096-byte pages.  The same work on
// an in-memory SQLite database (page size 4096, no journal, no sync: the
// engine side has no durability here either) runs beside it as the
// yardstick.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/file_format.h"
#include "engine/storage/record_pages.h"

using namespace engine;

namespace {

class Pages : public TDIZPageManager {
public:
    Pages()
    {
        FPageSize = 4096;
        FPageHeaderSize = kDiskPageHeaderSize;
        FPageDataSize = 4096 - kDiskPageHeaderSize;
        FCacheCapacity = 1 << 22;
    }
    int64_t Gets = 0;
    TDIZPage* GetPage(int32_t s, int32_t no, uint16_t type, bool sync) override
    {
        ++Gets;
        return TDIZPageManager::GetPage(s, no, type, sync);
    }
    int32_t GetPageCount() override { return Next; }
    std::map<int32_t, std::vector<uint8_t>> Store;
    int32_t Next = 1;

protected:
    void InternalAddPage(TDIZPage* p) override
    {
        p->PageNo = Next++;
        p->AllocPageBuffer();
    }
    void InternalRemovePage(int32_t no) override { Store.erase(no); }
    bool InternalReadPage(TDIZPage* p) override
    {
        auto it = Store.find(p->PageNo);
        if (it == Store.end())
            return false;
        if (!p->PageBufferPtr())
            p->AllocPageBuffer();
        std::memcpy(p->PageBufferPtr(), it->second.data(), 4096);
        return true;
    }
    void InternalWritePage(TDIZPage* p) override
    {
        Store[p->PageNo].assign(p->PageBufferPtr(), p->PageBufferPtr() + 4096);
    }
};

// An article table: Nr INTEGER, Bezeichnung VARCHAR(60), Preis DOUBLE.
struct Table {
    Table()
    {
        auto add = [&](const char* name, TDIZAdvancedFieldType t, int32_t size, int32_t id) {
            TDIZFieldDef* d = FM.FieldDefs().AddCreated();
            d->SetName(name);
            d->SetObjectID(id);
            d->SetFieldDefDataType(t, size);
        };
        add("Nr", TDIZAdvancedFieldType::aftInteger, 0, 1);
        add("Bezeichnung", TDIZAdvancedFieldType::aftString, 60, 2);
        add("Preis", TDIZAdvancedFieldType::aftDouble, 0, 3);
        FM.FieldDefs().RecalcFieldOffsets();
        RM = std::make_unique<TDIZDiskRecordManager>(&PM, &FM, 1);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 3);
        RM->CreateRecordPageIndex(0);
        TDIZIndexDef def;
        def.SetObjectID(10);
        def.SetUnique(true);
        def.SetColumnCount(1);
        def.GetColumn(0) = {"Nr", false, false, 20};
        Index = std::make_unique<TDIZBTreeRecordIndex>(TDIZIndexTable{&PM, &FM, RM.get(), RM.get()});
        Index->CreateIndex(0, def, false);
        PM.ApplyChanges(0);
    }
    std::vector<uint8_t> Row(int32_t nr)
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        PutI32(r.data() + 1, nr);
        std::snprintf(reinterpret_cast<char*>(r.data() + 5), 60, "Artikel %d Schraube M6 verzinkt", nr);
        return r;
    }
    void Insert(int32_t nr)
    {
        auto r = Row(nr);
        TDIZPageItemID id;
        RM->AddRecord(0, r.data(), id);
        Index->InsertRecord(0, id, r.data());
    }
    Pages PM;
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZBTreeRecordIndex> Index;
};

std::vector<int32_t> Keys(int64_t n, bool random)
{
    std::vector<int32_t> k(static_cast<size_t>(n), 0);
    for (int64_t i = 0; i < n; ++i)
        k[size_t(i)] = int32_t(i * 2);
    if (random)
        std::shuffle(k.begin(), k.end(), std::mt19937(42));
    return k;
}

void BulkInsert(benchmark::State& state)
{
    CreateEngineMemoryManager();
    auto keys = Keys(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        Table t;
        for (int32_t k : keys) {
            t.Insert(k);
            t.PM.ApplyChanges(0);  // one commit a row, as outside a transaction
        }
        state.counters["pages"] = double(t.PM.Store.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    FreeEngineMemoryManager();
}
BENCHMARK(BulkInsert)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);

void PointLookup(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        Table t;
        for (int32_t k : Keys(state.range(0), true))
            t.Insert(k);
        t.PM.ApplyChanges(0);
        std::mt19937 rng(7);
        int64_t gets = t.PM.Gets, found = 0;
        for (auto _ : state) {
            // Odd numbers miss: one lookup in ten.
            int32_t nr = int32_t(rng() % uint32_t(state.range(0))) * 2 + (rng() % 10 == 0 ? 1 : 0);
            auto r = t.Row(nr);
            found += t.Index->CanInsertRecord(0, r.data()) ? 0 : 1;
        }
        state.counters["page_gets_per_lookup"] = double(t.PM.Gets - gets) / double(state.iterations());
        benchmark::DoNotOptimize(found);
    }
    FreeEngineMemoryManager();
}
BENCHMARK(PointLookup)->Arg(10000)->Arg(100000);

void RangeScan(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        Table t;
        const int64_t n = 100000;
        for (int32_t k : Keys(n, true))
            t.Insert(k);
        t.PM.ApplyChanges(0);
        const int32_t width = int32_t(n * state.range(0) / 100);
        std::vector<uint8_t> lo = t.Row(int32_t(n / 2)), hi = t.Row(int32_t(n / 2) + 2 * width);
        TDIZScanSearchCondition start(true), end(true);
        start.Condition = TDIZSearchCondition::scGreaterEqual;
        start.KeyRecordBuffer = lo.data();
        end.Condition = TDIZSearchCondition::scLower;
        end.KeyRecordBuffer = hi.data();
        int64_t rows = 0;
        for (auto _ : state) {
            TDIZBTreeSearchInfo info;
            TDIZPageItemID id;
            for (bool restart = true; t.Index->FindRecord(0, restart, true, &start, &end, nullptr, id, &info, 0);
                 restart = false)
                ++rows;
        }
        state.SetItemsProcessed(rows);
    }
    FreeEngineMemoryManager();
}
BENCHMARK(RangeScan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// SQLite

struct Lite {
    Lite()
    {
        sqlite3_open(":memory:", &Db);
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        Exec("CREATE TABLE Artikel (Nr INTEGER PRIMARY KEY, Bezeichnung VARCHAR(60), Preis DOUBLE)");
        sqlite3_prepare_v2(Db, "INSERT INTO Artikel VALUES (?, ?, 0)", -1, &Ins, nullptr);
        sqlite3_prepare_v2(Db, "SELECT 1 FROM Artikel WHERE Nr = ?", -1, &Sel, nullptr);
        sqlite3_prepare_v2(Db, "SELECT Nr FROM Artikel WHERE Nr >= ? AND Nr < ? ORDER BY Nr", -1, &Rng, nullptr);
    }
    ~Lite()
    {
        sqlite3_finalize(Ins);
        sqlite3_finalize(Sel);
        sqlite3_finalize(Rng);
        sqlite3_close(Db);
    }
    void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
    void Insert(int32_t nr)
    {
        char text[64];
        std::snprintf(text, sizeof text, "Artikel %d Schraube M6 verzinkt", nr);
        sqlite3_bind_int(Ins, 1, nr);
        sqlite3_bind_text(Ins, 2, text, -1, SQLITE_TRANSIENT);
        sqlite3_step(Ins);
        sqlite3_reset(Ins);
    }
    sqlite3* Db = nullptr;
    sqlite3_stmt* Ins = nullptr;
    sqlite3_stmt* Sel = nullptr;
    sqlite3_stmt* Rng = nullptr;
};

void SQLiteBulkInsert(benchmark::State& state)
{
    auto keys = Keys(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        Lite db;
        for (int32_t k : keys)
            db.Insert(k);  // autocommit: one commit a row
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SQLiteBulkInsert)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMillisecond);

void SQLitePointLookup(benchmark::State& state)
{
    Lite db;
    db.Exec("BEGIN");
    for (int32_t k : Keys(state.range(0), true))
        db.Insert(k);
    db.Exec("COMMIT");
    std::mt19937 rng(7);
    int64_t found = 0;
    for (auto _ : state) {
        int32_t nr = int32_t(rng() % uint32_t(state.range(0))) * 2 + (rng() % 10 == 0 ? 1 : 0);
        sqlite3_bind_int(db.Sel, 1, nr);
        found += sqlite3_step(db.Sel) == SQLITE_ROW ? 1 : 0;
        sqlite3_reset(db.Sel);
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(SQLitePointLookup)->Arg(10000)->Arg(100000);

void SQLiteRangeScan(benchmark::State& state)
{
    Lite db;
    const int64_t n = 100000;
    db.Exec("BEGIN");
    for (int32_t k : Keys(n, true))
        db.Insert(k);
    db.Exec("COMMIT");
    const int32_t width = int32_t(n * state.range(0) / 100);
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_bind_int(db.Rng, 1, int32_t(n / 2));
        sqlite3_bind_int(db.Rng, 2, int32_t(n / 2) + 2 * width);
        while (sqlite3_step(db.Rng) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(db.Rng);
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(SQLiteRangeScan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
