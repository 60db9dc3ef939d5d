// Loads shared by the tests of the in-memory and temporary page stores: a
// random model of page changes, commits and cancels, and an index built
// over many records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/file_format.h"
#include "engine/storage/index_manager.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/page_cache.h"
#include "engine/storage/records_test_support.h"
#include "platform/rtl/stringlist.h"

namespace storage_test {

// Random adds, changes and removals of pages, each batch applied or
// cancelled; after every batch each committed page reads back
// byte-identical.  The cache is kept tiny so that reads reach the store.
inline void RunPageStoreModel(engine::TDIZPageManager& pm, uint32_t seed, int batches)
{
    using namespace engine;
    // Session number passed to each call here, so adds, changes, applies and cancels belong to one
    // session.
    constexpr int32_t S = 0;
    pm.SetCacheCapacity(2);
    const size_t size = pm.PageDataSize();
    std::mt19937 rng(seed);
    // Expected content of the store after the last applied batch. The batch's own pending and
    // removed sets are merged into it only on apply.
    std::map<int32_t, std::vector<uint8_t>> committed;
    for (int batch = 0; batch < batches; ++batch) {
        std::map<int32_t, std::vector<uint8_t>> pending;
        std::set<int32_t> removed;
        int ops = 1 + int(rng() % 6);
        for (int op = 0; op < ops; ++op) {
            // Draws 0 to 4 add a page, 5 to 7 change one, 8 and 9 remove one. An empty model
            // forces an add, which also keeps the modulo by committed.size() below from dividing
            // by zero.
            int what = int(rng() % 10);
            if (what < 5 || committed.empty()) {
                TDIZPage* p = pm.AddPage(S, ptAny);
                // Pages removed earlier in this batch are still in committed, so their numbers may
                // not be handed out again before the batch is applied.
                ASSERT_EQ(committed.count(p->PageNo) + pending.count(p->PageNo), 0u) << "number in use handed out";
                std::vector<uint8_t> img(size);
                for (auto& b : img)
                    b = uint8_t(rng());
                std::memcpy(p->PageData(), img.data(), size);
                p->IsDirty = true;
                pending[p->PageNo] = img;
                pm.PutPage(p);
            } else {
                auto it = committed.begin();
                std::advance(it, rng() % committed.size());
                int32_t no = it->first;
                // A page already changed or removed in this batch no longer matches its committed
                // image, so the compare below would fail. The skipped draw still counts as an
                // operation.
                if (removed.count(no) || pending.count(no))
                    continue;
                if (what < 8) {
                    TDIZPage* p = pm.GetPage(S, no, ptAny, false);
                    ASSERT_EQ(0, std::memcmp(p->PageData(), it->second.data(), size)) << "page " << no;
                    std::vector<uint8_t> img = it->second;
                    for (int k = 0; k < 50; ++k)
                        img[rng() % size] = uint8_t(rng());
                    std::memcpy(p->PageData(), img.data(), size);
                    p->IsDirty = true;
                    pending[no] = img;
                    pm.PutPage(p);
                } else {
                    pm.RemovePage(S, no);
                    removed.insert(no);
                }
            }
        }
        // About one batch in four is cancelled. The model then stays untouched, and the checks
        // below demand the old images and the old page count.
        if (rng() % 4 == 0) {
            pm.CancelChanges(S);
        } else {
            pm.ApplyChanges(S);
            // No number is in both pending and removed, so the order of these two loops does not
            // matter.
            for (auto& [no, img] : pending)
                committed[no] = img;
            for (int32_t no : removed)
                committed.erase(no);
        }
        // Holds only if the store had no pages at the start. With 3 committed pages, a batch that
        // adds 2 and removes 1 must give 4 when applied and 3 when cancelled.
        ASSERT_EQ(pm.GetPageCount(), int32_t(committed.size())) << "batch " << batch;
        for (const auto& [no, img] : committed) {
            TDIZPage* p = pm.GetPage(S, no, ptAny, false);
            // The result is kept so that the page goes back before ASSERT_TRUE, which leaves the
            // function on failure.
            bool same = std::memcmp(p->PageData(), img.data(), size) == 0;
            pm.PutPage(p);
            ASSERT_TRUE(same) << "page " << no << " after batch " << batch;
        }
    }
}

// An index over a table of count records (random keys with duplicates)
// kept on the page store: every record once, in key order.
inline void RunIndexLoad(engine::TDIZPageManager& pm, int count, uint32_t seed)
{
    using namespace engine;
    using enum TDIZAdvancedFieldType;
    constexpr int32_t S = 0;
    TDIZBaseFieldManager fm;
    records_test::DefineFields(fm.FieldDefs(), {{"Name", aftString, 40}, {"Nr", aftInteger}});
    TDIZMemoryRecordManager rm(fm.MemoryRecordBufferSize(), 1000);
    int32_t nextId = 100;
    // The lambda holds nextId by reference and the manager holds pointers to the objects above, so
    // they are declared first and outlive it.
    TDIZBaseIndexManager im(TDIZIndexTable {&pm, &fm, &rm, &rm}, &pm, [&] { return nextId++; });
    TDIZIndexDef def;
    def.SetName("IX_NR");
    rtl::TStringList names, asc, cs;
    names.Add("Nr");
    asc.Add("DESC");
    cs.Add("CASE");
    def.AssignByNames(names, asc, cs);
    int32_t indexID = im.CreateIndex(S, def);
    pm.ApplyChanges(S);
    std::mt19937 rng(seed);
    // Sorted descending to match the DESC column of the index.
    std::multimap<int32_t, int32_t, std::greater<>> model;  // key -> slot
    const int32_t nrOffset = fm.FieldDefs().GetFieldDef(1)->MemoryOffset();
    const int32_t nameOffset = fm.FieldDefs().GetFieldDef(0)->MemoryOffset();
    for (int i = 0; i < count; ++i) {
        // Zero filled because the name is copied without its terminator.
        std::vector<uint8_t> rec(size_t(fm.MemoryRecordBufferSize()), 0);
        // Only 500 different keys, so more than 500 records are certain to contain duplicates.
        int32_t nr = int32_t(rng() % 500);
        PutI32(rec.data() + nrOffset, nr);
        std::string name = "Kunde " + std::to_string(i);
        std::memcpy(rec.data() + nameOffset, name.data(), name.size());
        TDIZPageItemID id;
        // The record is stored first because this call fills in the id that the index entry needs.
        ASSERT_TRUE(rm.AddRecord(S, rec.data(), id));
        im.InsertRecord(S, id, rec.data());
        pm.ApplyChanges(S);
        model.emplace(nr, id.PageNo);
    }
    TDIZBTreeRecordIndex* index = im.OpenIndex(indexID);
    index->Tree().CheckIntegrity(S, index->RootPageNo());
    std::vector<int32_t> keys;
    std::multiset<int32_t> slots;
    TDIZBTreeSearchInfo info;
    TDIZPageItemID id;
    std::vector<uint8_t> rec(size_t(fm.MemoryRecordBufferSize()));
    // Only the first call restarts the scan. id and info live outside the loop, so each later call
    // receives what the previous one left in them.
    for (bool restart = true; index->FindRecord(S, restart, true, nullptr, nullptr, nullptr, id, &info, 0);
         restart = false) {
        ASSERT_TRUE(rm.ReadRecord(S, id, rec.data()));
        keys.push_back(GetI32(rec.data() + nrOffset));
        slots.insert(id.PageNo);
    }
    std::vector<int32_t> wantKeys;
    std::multiset<int32_t> wantSlots;
    for (const auto& [k, slot] : model) {
        wantKeys.push_back(k);
        wantSlots.insert(slot);
    }
    // Keys are compared in sequence, slots as a multiset: records with equal keys may come in any
    // order, but one missing or returned twice fails.
    EXPECT_EQ(keys, wantKeys);
    EXPECT_EQ(slots, wantSlots);
    // Integer division: 20000 records need more than 20 pages, fewer than 1000 need at least one.
    EXPECT_GT(pm.GetPageCount(), count / 1000) << "the index spans many pages";
    im.DropAllIndexes(S);
    pm.ApplyChanges(S);
}

}  // namespace storage_test
