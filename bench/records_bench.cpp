// links: engine_storage engine_expression engine_codec engine_base rtl sqlite3
// Record store and B-tree record index: bulk insert in ascending and
// random key order, point lookups by key with misses, range scans.  Pages
// live in an in-memory page manager of 4096-byte pages.  The same work on
// an in-memory SQLite database (page size 4096, no journal, no sync: the
// engine side has no durability here either) runs beside it as the
// yardstick.  A table with three indexes (unique number, cut text,
// price) is measured through the index manager: 100,000 inserts, updates
// of a key and of a non-key column, deleting 10 % and inserting them again;
// its counters are per change: page gets, page reads (cache misses), cache
// hits, page writes and full-key record reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/storage/btree_record_index.h"
#include "engine/storage/file_format.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/record_pages.h"

using namespace engine;

namespace {

// Times the engine's record store and its indexes beside SQLite doing the same work. Pages holds
// written pages in memory and counts the traffic; Table puts a record manager and one optional
// index on it, Table3 three indexes behind the index manager, and Lite and Lite3 are the SQLite
// counterparts. Inserted rows reach the page store through ApplyChanges, called per row or once
// after a fill. Keys are even numbers and the seeds are fixed, so both sides see the same
// sequence. The engine's memory manager must be created before the tables and freed after them.
class Pages : public TDIZPageManager {
public:
    Pages()
    {
        FPageSize = 4096;
        FPageHeaderSize = kDiskPageHeaderSize;
        // What a page can hold is its size less the header, so the three sizes have to change
        // together, along with the 4096 in the read and write methods below.
        FPageDataSize = 4096 - kDiskPageHeaderSize;
        // Room for 4,194,304 pages, far more than the tables here fill, so pages stay cached
        // unless a benchmark lowers the limit.
        FCacheCapacity = 1 << 22;
    }
    // These run on from the table's creation and are never set back; a benchmark takes a snapshot
    // and reports the difference.
    int64_t Gets = 0, Reads = 0, Writes = 0;
    TDIZPage* GetPage(int32_t s, int32_t no, uint16_t type, bool sync) override
    {
        // Counts each request, whether the cache answers it or InternalReadPage has to.
        ++Gets;
        return TDIZPageManager::GetPage(s, no, type, sync);
    }
    // One more than the highest number given out, because numbering starts at 1: after pages 1, 2
    // and 3 this is 4.
    int32_t GetPageCount() override { return Next; }
    // The written pages, each image at its number's place as in a file
    // (and in the engine's memory store): a write is a copy, no search.
    std::vector<std::vector<uint8_t>> Store;
    // The number of images that aren't empty. Store.size() would also count place 0 and the gaps
    // of removed or unwritten pages.
    int64_t StoredPages = 0;
    int32_t Next = 1;

protected:
    void InternalAddPage(TDIZPage* p) override
    {
        // Numbers only go up, so the number of a removed page isn't given to a new one.
        p->PageNo = Next++;
        p->AllocPageBuffer();
    }
    void InternalRemovePage(int32_t no) override
    {
        // A page may be removed before it was ever written; it then has no image, and the count
        // must stay as it is.
        if (no >= 0 && size_t(no) < Store.size() && !Store[size_t(no)].empty()) {
            Store[size_t(no)] = {};
            --StoredPages;
        }
    }
    bool InternalReadPage(TDIZPage* p) override
    {
        // Counted before the lookup, so a request for a page without an image counts as a read
        // too.
        ++Reads;
        // A number outside the store or one with an empty image has no stored page, and the caller
        // gets false.
        if (p->PageNo < 0 || size_t(p->PageNo) >= Store.size() || Store[size_t(p->PageNo)].empty())
            return false;
        if (!p->PageBufferPtr())
            p->AllocPageBuffer();
        std::memcpy(p->PageBufferPtr(), Store[size_t(p->PageNo)].data(), 4096);
        return true;
    }
    void InternalWritePage(TDIZPage* p) override
    {
        ++Writes;
        // Writing page 9 into a store of 5 places makes it 10 long; places 5 to 8 stay empty and
        // read as missing until they are written.
        if (size_t(p->PageNo) >= Store.size())
            Store.resize(size_t(p->PageNo) + 1);
        std::vector<uint8_t>& image = Store[size_t(p->PageNo)];
        // Tested before the image is filled, so a page counts once however often it is written
        // again.
        if (image.empty())
            ++StoredPages;
        image.assign(p->PageBufferPtr(), p->PageBufferPtr() + 4096);
    }
};

// The columns of the article table: Nr INTEGER, Bezeichnung VARCHAR(60),
// Preis DOUBLE, and with stock Bestand INTEGER.
void DefineArticleFields(TDIZFieldDefs& defs, bool withStock)
{
    auto add = [&](const char* name, TDIZAdvancedFieldType t, int32_t size, int32_t id) {
        TDIZFieldDef* d = defs.AddCreated();
        d->SetName(name);
        d->SetObjectID(id);
        d->SetFieldDefDataType(t, size);
    };
    add("Nr", TDIZAdvancedFieldType::aftInteger, 0, 1);
    add("Bezeichnung", TDIZAdvancedFieldType::aftString, 60, 2);
    add("Preis", TDIZAdvancedFieldType::aftDouble, 0, 3);
    if (withStock)
        add("Bestand", TDIZAdvancedFieldType::aftInteger, 0, 4);
    // Must follow the last field: the buffer sizes and offsets that the tables use next come from
    // it.
    defs.RecalcFieldOffsets();
}

// An article table: Nr INTEGER, Bezeichnung VARCHAR(60), Preis DOUBLE.
struct Table {
    explicit Table(bool withIndex = true)
    {
        DefineArticleFields(FM.FieldDefs(), false);
        RM = std::make_unique<TDIZDiskRecordManager>(&PM, &FM, 1);
        // The buffer sizes are known only once the fields are defined, so the record manager comes
        // after them and the index after the record manager.
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 3);
        RM->CreateRecordPageIndex(0);
        if (withIndex) {
            TDIZIndexDef def;
            def.SetObjectID(10);
            def.SetUnique(true);
            def.SetColumnCount(1);
            // The index is unique on Nr alone, which is what lets PointLookup use it to ask
            // whether a number exists.
            def.GetColumn(0) = {"Nr", false, false, 20};
            Index = std::make_unique<TDIZBTreeRecordIndex>(TDIZIndexTable {&PM, &FM, RM.get(), RM.get()});
            Index->CreateIndex(0, def, false);
        }
        // Writes the pages of the empty table, so the first insert doesn't carry the cost of
        // creating it.
        PM.ApplyChanges(0);
    }
    // Fills the record buffer at fixed places: the number in bytes 1 to 4 and the text from byte
    // 5. These match the first two columns of DefineArticleFields, so a change there has to be
    // followed here; Table3 asks the field definitions instead. Byte 0 and the price stay zero.
    std::vector<uint8_t> Row(int32_t nr)
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        PutI32(r.data() + 1, nr);
        std::snprintf(reinterpret_cast<char*>(r.data() + 5), 60, "Artikel %d Schraube M6 verzinkt", nr);
        return r;
    }
    // The record goes in first, because AddRecord supplies the id that the index entry needs.
    // Nothing is committed here; the caller decides when to apply the changes.
    void Insert(int32_t nr)
    {
        auto r = Row(nr);
        TDIZPageItemID id;
        RM->AddRecord(0, r.data(), id);
        if (Index)
            Index->InsertRecord(0, id, r.data());
    }
    // The page and field managers are declared first because the record manager and the index hold
    // pointers to them: members are destroyed from last to first.
    Pages PM;
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZBTreeRecordIndex> Index;
};

// Gives n different even numbers, for n = 4 the keys 0, 2, 4, 6, so an odd number is sure to miss.
// The shuffle starts from the same seed on each call, so the engine and SQLite insert in the same
// random order.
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
        // Creating and dropping the table is inside the measured time, as it is in
        // SQLiteBulkInsert.
        Table t(state.range(2) != 0);
        for (int32_t k : keys) {
            t.Insert(k);
            t.PM.ApplyChanges(0);  // one commit a row, as outside a transaction
        }
        state.counters["pages"] = double(t.PM.StoredPages);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    FreeEngineMemoryManager();
}
// Arguments: rows, random key order, with the unique index on Nr.
BENCHMARK(BulkInsert)->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void PointLookup(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        // The inner block destroys the table before the memory manager is freed.
        Table t;
        for (int32_t k : Keys(state.range(0), true))
            t.Insert(k);
        t.PM.ApplyChanges(0);
        std::mt19937 rng(7);
        // Taken after the fill, so that its page requests stay out of the figure per lookup.
        int64_t gets = t.PM.Gets, found = 0;
        for (auto _ : state) {
            // Odd numbers miss: one lookup in ten.
            int32_t nr = int32_t(rng() % uint32_t(state.range(0))) * 2 + (rng() % 10 == 0 ? 1 : 0);
            // The key is passed as a whole record buffer, so building that row is part of the time
            // for a lookup.
            auto r = t.Row(nr);
            // The unique index is asked whether the row could be inserted: false means the number
            // is already there, which counts as found. With 10,000 rows, 246 is found and 247 is
            // not. Nothing is inserted.
            found += t.Index->CanInsertRecord(0, r.data()) ? 0 : 1;
        }
        state.counters["page_gets_per_lookup"] = double(t.PM.Gets - gets) / double(state.iterations());
        benchmark::DoNotOptimize(found);
    }
    FreeEngineMemoryManager();
}
BENCHMARK(PointLookup)->Arg(10000)->Arg(100000);

// Random record reads by record id through a cache of N pages over a
// table of about 1,860 record pages (100,000 rows, no index).  A read
// misses the cache about half the time with 1,000 pages (the most the
// engine's page cache keeps by default) and nearly always with 100; a miss
// reads the page and evicts the least recently used one.
// Measured (RelWithDebInfo, shared machine): 1,000 pages 1.5-1.8 us a read
// with the sorted-vector page lists, 0.50-0.54 us with the hashed lists and
// the LRU chain; 100 pages 0.90-0.93 us, 0.51-0.56 us.
void RandomReadsThroughASmallCache(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        Table t(false);
        std::vector<TDIZPageItemID> ids;
        for (int32_t k : Keys(100000, false)) {
            auto r = t.Row(k);
            // The element is added first so that AddRecord can write the id straight into it.
            ids.emplace_back();
            t.RM->AddRecord(0, r.data(), ids.back());
        }
        t.PM.ApplyChanges(0);
        // The limit is lowered only after the fill and its ApplyChanges, so the reads start from a
        // complete page store and the small cache doesn't slow the fill.
        t.PM.SetCacheCapacity(int32_t(state.range(0)));
        std::vector<uint8_t> buffer(size_t(t.FM.MemoryRecordBufferSize()), 0);
        std::mt19937 rng(11);
        // Counts what the cache couldn't answer from here on; a result of 0.5 means one page
        // fetched from the store for two records read.
        const int64_t reads = t.PM.Reads;
        for (auto _ : state)
            benchmark::DoNotOptimize(t.RM->ReadRecord(0, ids[rng() % ids.size()], buffer.data()));
        state.counters["page_reads_per_read"] = double(t.PM.Reads - reads) / double(state.iterations());
        state.counters["pages"] = double(t.PM.StoredPages);
    }
    FreeEngineMemoryManager();
}
BENCHMARK(RandomReadsThroughASmallCache)->Arg(1000)->Arg(100);

void RangeScan(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        Table t;
        const int64_t n = 100000;
        for (int32_t k : Keys(n, true))
            t.Insert(k);
        t.PM.ApplyChanges(0);
        // The width is in rows, but keys go up in twos, so the upper bound lies 2 * width above
        // the lower one. For 10 percent that is 10,000 rows: keys from 50,000 up to but not
        // including 70,000.
        const int32_t width = int32_t(n * state.range(0) / 100);
        std::vector<uint8_t> lo = t.Row(int32_t(n / 2)), hi = t.Row(int32_t(n / 2) + 2 * width);
        TDIZScanSearchCondition start(true), end(true);
        start.Condition = TDIZSearchCondition::scGreaterEqual;
        // The conditions keep plain pointers to the two rows, so lo and hi have to outlive the
        // loop.
        start.KeyRecordBuffer = lo.data();
        end.Condition = TDIZSearchCondition::scLower;
        end.KeyRecordBuffer = hi.data();
        int64_t rows = 0;
        for (auto _ : state) {
            TDIZBTreeSearchInfo info;
            TDIZPageItemID id;
            // The first call starts the search at the lower bound; later calls pass restart =
            // false and go on from the id and search info the previous call left. Both are new for
            // each scan, and false from FindRecord ends it.
            for (bool restart = true; t.Index->FindRecord(0, restart, true, &start, &end, nullptr, id, &info, 0);
                 restart = false)
                ++rows;
        }
        // rows has added up over the iterations already, so it isn't multiplied by their number.
        state.SetItemsProcessed(rows);
    }
    FreeEngineMemoryManager();
}
BENCHMARK(RangeScan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The article table with a stock column and three indexes, kept up to date
// by the index manager; one commit a change, as outside a transaction.
struct Table3 : TDIZRecordSource {
    Table3()
    {
        DefineArticleFields(FM.FieldDefs(), true);
        RM = std::make_unique<TDIZDiskRecordManager>(&PM, &FM, 1);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 4);
        RM->CreateRecordPageIndex(0);
        TDIZIndexDefs defs;
        // Collects definitions only; the index manager creates the indexes from them further down.
        auto index = [&](int32_t id, const char* field, bool unique) {
            TDIZIndexDef* def = defs.AddCreated();
            def->SetObjectID(id);
            def->SetName(std::string("IX_") + field);
            def->SetUnique(unique);
            def->SetColumnCount(1);
            def->GetColumn(0) = {field, false, false, 20};
        };
        index(10, "Nr", true);
        index(11, "Bezeichnung", false);
        index(12, "Preis", false);
        int32_t nextId = 100;
        // Passing this as the record source sends the indexes' own record reads through ReadRecord
        // below, where they are counted. The indexes keep that pointer, so a Table3 must stay at
        // its address; the benchmarks hold it in a unique_ptr. The lambda has its own copy of
        // nextId and hands out 100, 101 and so on, clear of the index ids 10 to 12.
        IM = std::make_unique<TDIZBaseIndexManager>(TDIZIndexTable {&PM, &FM, RM.get(), this}, nullptr,
                                                    [nextId]() mutable { return nextId++; });
        // The definitions have to be in place before the indexes can be created from them.
        IM->CreateIndexDefs(defs);
        IM->CreateIndexesByIndexDefs(0);
        PM.ApplyChanges(0);
        // Row() writes at these offsets, which are final since DefineArticleFields worked them
        // out.
        Offsets = {FM.FieldDefs().GetFieldDef(0)->MemoryOffset(), FM.FieldDefs().GetFieldDef(1)->MemoryOffset(),
                   FM.FieldDefs().GetFieldDef(2)->MemoryOffset(), FM.FieldDefs().GetFieldDef(3)->MemoryOffset()};
    }
    bool ReadRecord(int32_t sessionID, const TDIZPageItemID& id, uint8_t* buffer) override
    {
        // Update and Delete read their old row from RM directly, so those reads don't show in this
        // count.
        ++FullKeyReads;
        return RM->ReadRecord(sessionID, id, buffer);
    }
    std::vector<uint8_t> Row(int32_t nr, const char* kind = "Schraube M6 verzinkt", int32_t stock = 0)
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        PutI32(r.data() + Offsets[0], nr);
        std::snprintf(reinterpret_cast<char*>(r.data() + Offsets[1]), 60, "Artikel %d %s", nr, kind);
        // The price repeats after 997 numbers, so about a hundred rows share each key of the price
        // index. Number 2000 gives 2000 - 1994 = 6, so 6.25.
        double price = double(nr % 997) + 0.25;
        // Copied bytewise, because the column's offset in the buffer needn't be aligned for a
        // double.
        std::memcpy(r.data() + Offsets[2], &price, 8);
        PutI32(r.data() + Offsets[3], stock);
        return r;
    }
    TDIZPageItemID Insert(const std::vector<uint8_t>& r)
    {
        TDIZPageItemID id;
        // The record manager and the indexes get a writable copy, and the caller's row stays as it
        // was.
        std::vector<uint8_t> copy = r;
        RM->AddRecord(0, copy.data(), id);
        IM->InsertRecord(0, id, copy.data());
        PM.ApplyChanges(0);
        return id;
    }
    // The old row is read first, because the index manager needs the old keys beside the new ones.
    // It is called twice with the same two rows, with true before the record is written and false
    // after it, so the record write has to stay between the two calls.
    void Update(const TDIZPageItemID& id, const std::vector<uint8_t>& newRow)
    {
        std::vector<uint8_t> old(size_t(FM.MemoryRecordBufferSize()), 0), now = newRow;
        RM->ReadRecord(0, id, old.data());
        IM->UpdateRecord(0, id, old.data(), now.data(), true);
        // UpdateRecord takes the id by reference, so it gets a copy and the second index call
        // still uses the id passed in.
        TDIZPageItemID where = id;
        RM->UpdateRecord(0, now.data(), where);
        IM->UpdateRecord(0, id, old.data(), now.data(), false);
        PM.ApplyChanges(0);
    }
    // The indexes are cleared while the record still exists, from the row just read, since its
    // keys tell which entries to remove. The record itself goes last, and the commit covers both.
    void Delete(const TDIZPageItemID& id)
    {
        std::vector<uint8_t> current(size_t(FM.MemoryRecordBufferSize()), 0);
        RM->ReadRecord(0, id, current.data());
        IM->DeleteReadRecord(0, id, current.data());
        TDIZPageItemID where = id;
        RM->DeleteRecord(0, where);
        PM.ApplyChanges(0);
    }

    // As in Table, the managers that others point to come first, so they are destroyed last.
    Pages PM;
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZBaseIndexManager> IM;
    std::array<int32_t, 4> Offsets {};
    int64_t FullKeyReads = 0;
};

// Engine counters per change between two snapshots.
struct Counters {
    // A snapshot of the running counts; take it after setup or filling, so that Report covers the
    // measured changes alone.
    explicit Counters(const Table3& t) : Gets(t.PM.Gets), Reads(t.PM.Reads), Writes(t.PM.Writes), Full(t.FullKeyReads)
    {
    }
    void Report(benchmark::State& state, const Table3& t, int64_t changes) const
    {
        // At least 1, so that a run without changes doesn't divide by zero.
        const double n = double(std::max<int64_t>(changes, 1));
        state.counters["page_gets"] = double(t.PM.Gets - Gets) / n;
        state.counters["page_reads"] = double(t.PM.Reads - Reads) / n;
        // A request that led to no read was answered by the cache: 12 gets and 2 reads a change
        // make 10 hits.
        state.counters["cache_hits"] = double((t.PM.Gets - Gets) - (t.PM.Reads - Reads)) / n;
        state.counters["page_writes"] = double(t.PM.Writes - Writes) / n;
        state.counters["full_key_reads"] = double(t.FullKeyReads - Full) / n;
    }
    int64_t Gets, Reads, Writes, Full;
};

// 100,000 rows into the three-index table, ascending or random numbers.
void Insert3Indexes(benchmark::State& state)
{
    CreateEngineMemoryManager();
    auto keys = Keys(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        // Creating the table, reporting and dropping the table are kept out of the time; building
        // each row with Row() is in it.
        state.PauseTiming();
        auto t = std::make_unique<Table3>();
        Counters before(*t);
        state.ResumeTiming();
        for (int32_t k : keys)
            t->Insert(t->Row(k));
        state.PauseTiming();
        before.Report(state, *t, int64_t(keys.size()));
        state.counters["pages"] = double(t->PM.StoredPages);
        t.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    FreeEngineMemoryManager();
}
// One iteration is already 100,000 commits, so the library isn't left to choose a higher count.
BENCHMARK(Insert3Indexes)->ArgsProduct({{100000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

// A filled table of n rows (random order) and the record ids by number.
std::unique_ptr<Table3> Filled(int64_t n, std::vector<TDIZPageItemID>& ids)
{
    auto t = std::make_unique<Table3>();
    ids.assign(size_t(n), TDIZPageItemID {});
    // Numbers are twice their place, so number 84 has its id at ids[42]. The update and delete
    // benchmarks pick a place i and build the row for i * 2.
    for (int32_t k : Keys(n, true))
        ids[size_t(k / 2)] = t->Insert(t->Row(k));
    return t;
}

// One row a change, picked at random: range(0) 0 changes the stock (no
// index touched), 1 the text (a key of the text index).
void Update3Indexes(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        const int64_t n = 100000;
        std::vector<TDIZPageItemID> ids;
        auto t = Filled(n, ids);
        const bool key = state.range(0) != 0;
        std::mt19937 rng(11);
        int64_t round = 0;
        // Taken after the fill, so the report holds the updates only.
        Counters before(*t);
        for (auto _ : state) {
            const int32_t i = int32_t(rng() % uint32_t(n));
            ++round;
            // Number and price stay as filled, so the text is the one index key that can differ.
            // Odd rounds write the Mutter text and even rounds the Schraube text. Without the key,
            // the stock becomes the round number, which starts at 1 and so always differs from
            // what the row held.
            t->Update(ids[size_t(i)], key ? t->Row(i * 2, round % 2 ? "Mutter M8 blank" : "Schraube M6 verzinkt")
                                          : t->Row(i * 2, "Schraube M6 verzinkt", int32_t(round)));
        }
        before.Report(state, *t, state.iterations());
    }
    FreeEngineMemoryManager();
}
BENCHMARK(Update3Indexes)->Arg(0)->Arg(1);

// 10 % of 100,000 rows deleted at random, then inserted again.
void DeleteTenthAndReinsert3Indexes(benchmark::State& state)
{
    CreateEngineMemoryManager();
    {
        const int64_t n = 100000;
        std::vector<TDIZPageItemID> ids;
        auto t = Filled(n, ids);
        std::vector<int32_t> victims(static_cast<size_t>(n));
        for (int32_t i = 0; i < int32_t(n); ++i)
            victims[size_t(i)] = i;
        // Shuffling the places and keeping the first tenth picks 10,000 different rows; drawing
        // them one by one could pick a row twice. The SQLite benchmark uses the same seed and so
        // the same rows.
        std::shuffle(victims.begin(), victims.end(), std::mt19937(5));
        victims.resize(size_t(n / 10));
        Counters before(*t);
        int64_t deleteGets = 0;
        for (auto _ : state) {
            const int64_t gets = t->PM.Gets;
            for (int32_t i : victims)
                t->Delete(ids[size_t(i)]);
            // Requests made by deletes are summed apart, so the inserts' share can be worked out
            // from the total at the end.
            deleteGets += t->PM.Gets - gets;
            // A row inserted again gets a new record id, which has to replace the old one, because
            // the next iteration deletes by it.
            for (int32_t i : victims)
                ids[size_t(i)] = t->Insert(t->Row(i * 2));
        }
        // Each victim is two changes, one delete and one insert.
        before.Report(state, *t, state.iterations() * int64_t(victims.size()) * 2);
        // The page gets split by kind of change.
        const double changes = double(state.iterations() * int64_t(victims.size()));
        state.counters["page_gets_delete"] = double(deleteGets) / changes;
        // What remains of the total after the deletes' share belongs to the inserts: 200,000 gets
        // with 80,000 from deletes over 10,000 rows make 8 a delete and 12 an insert.
        state.counters["page_gets_insert"] = double(t->PM.Gets - before.Gets - deleteGets) / changes;
        state.SetItemsProcessed(state.iterations() * int64_t(victims.size()) * 2);
    }
    FreeEngineMemoryManager();
}
BENCHMARK(DeleteTenthAndReinsert3Indexes)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// SQLite

struct Lite {
    // Without the key the table is a plain heap of rows (no index at all).
    explicit Lite(bool withKey = true)
    {
        sqlite3_open(":memory:", &Db);
        // Has to come before the table, since the page size is fixed once the database has
        // content.
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        // An INTEGER PRIMARY KEY is SQLite's own row number, so the key needs no second B-tree
        // beside the table.
        Exec(withKey ? "CREATE TABLE Artikel (Nr INTEGER PRIMARY KEY, Bezeichnung VARCHAR(60), Preis DOUBLE)"
                     : "CREATE TABLE Artikel (Nr INTEGER, Bezeichnung VARCHAR(60), Preis DOUBLE)");
        // Prepared after the table exists, because SQLite resolves the names at this point, and
        // then reused for each row.
        sqlite3_prepare_v2(Db, "INSERT INTO Artikel VALUES (?, ?, 0)", -1, &Ins, nullptr);
        sqlite3_prepare_v2(Db, "SELECT 1 FROM Artikel WHERE Nr = ?", -1, &Sel, nullptr);
        sqlite3_prepare_v2(Db, "SELECT Nr FROM Artikel WHERE Nr >= ? AND Nr < ? ORDER BY Nr", -1, &Rng, nullptr);
    }
    ~Lite()
    {
        // Statements go before the connection, which can't be closed while they are open.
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
        // SQLite takes its own copy, because the binding survives the reset while text ends with
        // this call.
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
        // Opening and closing the database is timed, as the table's creation is in BulkInsert.
        Lite db(state.range(2) != 0);
        for (int32_t k : keys)
            db.Insert(k);  // autocommit: one commit a row
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SQLiteBulkInsert)->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

void SQLitePointLookup(benchmark::State& state)
{
    Lite db;
    // The fill is one transaction and lies outside the timed loop.
    db.Exec("BEGIN");
    for (int32_t k : Keys(state.range(0), true))
        db.Insert(k);
    db.Exec("COMMIT");
    // The same seed and the same expression as in PointLookup, so the two look up the same numbers
    // and miss on the same share.
    std::mt19937 rng(7);
    int64_t found = 0;
    for (auto _ : state) {
        int32_t nr = int32_t(rng() % uint32_t(state.range(0))) * 2 + (rng() % 10 == 0 ? 1 : 0);
        sqlite3_bind_int(db.Sel, 1, nr);
        found += sqlite3_step(db.Sel) == SQLITE_ROW ? 1 : 0;
        // Ends the query so that the statement can take the next number.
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
        // The same bounds as in RangeScan: the lower one included, the upper one excluded, with
        // keys two apart.
        sqlite3_bind_int(db.Rng, 1, int32_t(n / 2));
        sqlite3_bind_int(db.Rng, 2, int32_t(n / 2) + 2 * width);
        while (sqlite3_step(db.Rng) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(db.Rng);
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(SQLiteRangeScan)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The three-index table on SQLite: the number as primary key, two
// secondary indexes.
struct Lite3 {
    Lite3()
    {
        sqlite3_open(":memory:", &Db);
        Exec("PRAGMA page_size=4096; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
        Exec("CREATE TABLE Artikel (Nr INTEGER PRIMARY KEY, Bezeichnung VARCHAR(60), Preis DOUBLE, Bestand INTEGER)");
        // The number's own index is the table itself, so these two make up the three that Table3
        // has.
        Exec("CREATE INDEX IX_Bezeichnung ON Artikel (Bezeichnung); CREATE INDEX IX_Preis ON Artikel (Preis)");
        sqlite3_prepare_v2(Db, "INSERT INTO Artikel VALUES (?, ?, ?, ?)", -1, &Ins, nullptr);
        sqlite3_prepare_v2(Db, "UPDATE Artikel SET Bestand = ? WHERE Nr = ?", -1, &UpdStock, nullptr);
        sqlite3_prepare_v2(Db, "UPDATE Artikel SET Bezeichnung = ? WHERE Nr = ?", -1, &UpdText, nullptr);
        sqlite3_prepare_v2(Db, "DELETE FROM Artikel WHERE Nr = ?", -1, &Del, nullptr);
    }
    ~Lite3()
    {
        for (sqlite3_stmt* s : {Ins, UpdStock, UpdText, Del})
            sqlite3_finalize(s);
        sqlite3_close(Db);
    }
    void Exec(const char* sql) { sqlite3_exec(Db, sql, nullptr, nullptr, nullptr); }
    // out must have room for 64 bytes, the limit given to snprintf.
    static void Text(char* out, int32_t nr, const char* kind) { std::snprintf(out, 64, "Artikel %d %s", nr, kind); }
    void Insert(int32_t nr)
    {
        char text[64];
        Text(text, nr, "Schraube M6 verzinkt");
        sqlite3_bind_int(Ins, 1, nr);
        sqlite3_bind_text(Ins, 2, text, -1, SQLITE_TRANSIENT);
        // The same formula as in Table3::Row, so the price index holds the same repeated keys.
        sqlite3_bind_double(Ins, 3, double(nr % 997) + 0.25);
        sqlite3_bind_int(Ins, 4, 0);
        sqlite3_step(Ins);
        sqlite3_reset(Ins);
    }
    sqlite3* Db = nullptr;
    sqlite3_stmt *Ins = nullptr, *UpdStock = nullptr, *UpdText = nullptr, *Del = nullptr;
};

void SQLiteInsert3Indexes(benchmark::State& state)
{
    auto keys = Keys(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        // Creating and closing the database is inside the time here, while Insert3Indexes pauses
        // the clock around both.
        Lite3 db;
        for (int32_t k : keys)
            db.Insert(k);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SQLiteInsert3Indexes)->ArgsProduct({{100000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

void SQLiteUpdate3Indexes(benchmark::State& state)
{
    const int64_t n = 100000;
    Lite3 db;
    for (int32_t k : Keys(n, true))
        db.Insert(k);
    const bool key = state.range(0) != 0;
    // The seed of Update3Indexes, so the same rows are changed in the same order.
    std::mt19937 rng(11);
    int64_t round = 0;
    for (auto _ : state) {
        const int32_t i = int32_t(rng() % uint32_t(n));
        ++round;
        // Both statements take the new value first and the number second, so the number can be
        // bound in one place below.
        sqlite3_stmt* st = key ? db.UpdText : db.UpdStock;
        char text[64];
        if (key) {
            Lite3::Text(text, i * 2, round % 2 ? "Mutter M8 blank" : "Schraube M6 verzinkt");
            sqlite3_bind_text(st, 1, text, -1, SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int(st, 1, int32_t(round));
        }
        sqlite3_bind_int(st, 2, i * 2);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
}
BENCHMARK(SQLiteUpdate3Indexes)->Arg(0)->Arg(1);

void SQLiteDeleteTenthAndReinsert3Indexes(benchmark::State& state)
{
    const int64_t n = 100000;
    Lite3 db;
    for (int32_t k : Keys(n, true))
        db.Insert(k);
    std::vector<int32_t> victims(static_cast<size_t>(n));
    for (int32_t i = 0; i < int32_t(n); ++i)
        victims[size_t(i)] = i;
    // Picks the same rows as the engine's benchmark. They are deleted by number here, so no ids
    // have to be kept up to date between rounds.
    std::shuffle(victims.begin(), victims.end(), std::mt19937(5));
    victims.resize(size_t(n / 10));
    for (auto _ : state) {
        for (int32_t i : victims) {
            sqlite3_bind_int(db.Del, 1, i * 2);
            sqlite3_step(db.Del);
            sqlite3_reset(db.Del);
        }
        for (int32_t i : victims)
            db.Insert(i * 2);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(victims.size()) * 2);
}
BENCHMARK(SQLiteDeleteTenthAndReinsert3Indexes)->Unit(benchmark::kMillisecond);

}  // namespace
