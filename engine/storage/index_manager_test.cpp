/*
 * These tests run the index manager over a small table with a string, an integer and a blob field,
 * held with its records and indexes in in-memory page managers. Rows go to the record store first
 * and then to the indexes, as the table itself would do it. CheckConsistent scans both sides and
 * compares the record ids. The failure tests make a chosen page access of a change fail, let
 * TDIZRecordChange undo it, and check again before trying one access later. Pages are applied
 * between steps, since a cancel drops whatever the session has not yet committed.
 */
#include "engine/storage/index_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/file_format.h"
#include "engine/storage/records_test_support.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using records_test::CodeOf;
using records_test::DefineFields;
using records_test::MemoryPages;

namespace {

// The session most calls run under; the first test adds sessions 1 and 2 to tell owners apart.
constexpr int32_t S = 0;

std::unique_ptr<rtl::TStringList> List(std::initializer_list<const char*> items)
{
    auto l = std::make_unique<rtl::TStringList>();
    for (const char* s : items)
        l->Add(s);
    return l;
}

class IndexManager : public records_test::EngineMemory {
protected:
    // The fields come first because the record manager is initialised with the buffer sizes they
    // produce. The index manager is last, as its table description holds raw pointers to the
    // others. Applying the pages at the end keeps a later CancelChanges from dropping the record
    // page index.
    void SetUp() override
    {
        records_test::EngineMemory::SetUp();
        DefineFields(FM.FieldDefs(), {{"Name", aftString, 30}, {"Nr", aftInteger}, {"Logo", aftBlob}});
        RM = std::make_unique<TDIZDiskRecordManager>(&PM, &FM, 3);
        RM->Init(FM.MemoryRecordBufferSize(), FM.DiskRecordBufferSize(), 3);
        RM->CreateRecordPageIndex(S);
        // Permanent indexes go to PM and temporary ones to Temp, so a test can count the dirty
        // pages of each kind separately.
        IM = std::make_unique<TDIZBaseIndexManager>(TDIZIndexTable {&PM, &FM, RM.get(), RM.get()}, &Temp,
                                                    [this] { return NextId++; });
        PM.ApplyChanges(S);
    }
    // The reverse of SetUp: the index manager points at the record manager and must go before it.
    void TearDown() override
    {
        IM.reset();
        RM.reset();
        records_test::EngineMemory::TearDown();
    }
    // Creates an ascending, case-sensitive index over the given columns and returns its object id.
    // The name uses NextId without advancing it; the id itself is taken inside CreateIndex.
    int32_t Permanent(std::initializer_list<const char*> cols)
    {
        TDIZIndexDef def;
        def.SetName("IX" + std::to_string(NextId));
        auto names = List(cols);
        rtl::TStringList asc, cs;
        for (size_t i = 0; i < cols.size(); ++i) {
            asc.Add("ASC");
            cs.Add("CASE");
        }
        def.AssignByNames(*names, asc, cs);
        return IM->CreateIndex(S, def);
    }
    // Builds a record in its memory layout: Name starts at byte 1 and Nr at byte 32. The copy is
    // not bounded, so a name must stay within 30 characters; the zero-filled buffer then ends it.
    // Field 2, the blob, is set to null.
    std::vector<uint8_t> Rec(int32_t nr, const std::string& name)
    {
        std::vector<uint8_t> r(size_t(FM.MemoryRecordBufferSize()), 0);
        std::memcpy(r.data() + 1, name.data(), name.size());
        PutI32(r.data() + 32, nr);
        SetFieldNull(r.data(), 2, true);
        return r;
    }
    // Stores the record before indexing it, because the index entries need the id that AddRecord
    // fills in. The pages stay uncommitted until the caller applies them.
    TDIZPageItemID InsertRow(int32_t nr, const std::string& name)
    {
        auto r = Rec(nr, name);
        TDIZPageItemID id;
        RM->AddRecord(S, r.data(), id);
        IM->InsertRecord(S, id, r.data());
        return id;
    }
    // Every record in every index exactly once, and nothing else.
    void CheckConsistent()
    {
        // Multisets, so that a record entered twice in an index shows up as a difference; a set
        // would hide it.
        std::multiset<TDIZPageItemID> records;
        TDIZNavigationInfo nav;
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        for (RM->GetRecordBuffer(S, nav); nav.GetRecordResult == grrOK; RM->GetRecordBuffer(S, nav))
            records.insert(nav.RecordID);
        // An ASSERT here leaves just this helper, which is why callers that loop ask HasFailure()
        // afterwards.
        ASSERT_EQ(int64_t(records.size()), RM->RecordCount());
        RM->ValidateRecordPageIndex(S);
        for (int32_t i = 0; i < IM->IndexDefs().Count(); ++i) {
            TDIZBTreeRecordIndex* index = IM->OpenIndex(IM->IndexDefs().GetIndexDef(i)->ObjectID());
            index->Tree().CheckIntegrity(S, index->RootPageNo());
            std::multiset<TDIZPageItemID> entries;
            TDIZBTreeSearchInfo info;
            TDIZPageItemID id;
            // The first call starts at the beginning of the index, later ones go on from the place
            // kept in info. No search values are given, so the walk covers the whole index.
            for (bool restart = true; index->FindRecord(S, restart, true, nullptr, nullptr, nullptr, id, &info, 0);
                 restart = false)
                entries.insert(id);
            EXPECT_EQ(entries, records) << "index " << i;
        }
    }

    MemoryPages PM {256};
    MemoryPages Temp {256};
    TDIZBaseFieldManager FM;
    std::unique_ptr<TDIZDiskRecordManager> RM;
    std::unique_ptr<TDIZBaseIndexManager> IM;
    int32_t NextId = 100;
};

TEST_F(IndexManager, PermanentAndTemporaryIndexesPerSession)
{
    // Name is the leading column, so the search for Name alone below is served by this index. Nr
    // comes second, so a search for Nr needs a temporary index.
    int32_t both = Permanent({"Name", "Nr"});
    for (int i = 0; i < 30; ++i)
        InsertRow(i % 5, "Kunde " + std::to_string(i));
    PM.ApplyChanges(S);

    auto name = List({"Name"}), asc = List({"ASC"}), cs = List({"CASE"});
    // Starts as true so that the EXPECT_FALSE proves the call wrote it.
    bool created = true;
    EXPECT_EQ(IM->FindOrCreateIndex(S, *name, *asc, *cs, created), both);
    EXPECT_FALSE(created);

    auto nr = List({"Nr"});
    int32_t tempA = IM->FindOrCreateIndex(1, *nr, *asc, *cs, created);
    EXPECT_TRUE(created);
    EXPECT_EQ(IM->FindOrCreateIndex(1, *nr, *asc, *cs, created), tempA);
    EXPECT_FALSE(created);
    int32_t tempB = IM->FindOrCreateIndex(2, *nr, *asc, *cs, created);
    EXPECT_TRUE(created);
    EXPECT_NE(tempA, tempB);
    const TDIZIndexDef* def = static_cast<TDIZIndexDef*>(IM->IndexDefs().GetDefByObjectId(tempA));
    ASSERT_NE(def, nullptr);
    // The prefix takes 17 of the 54 characters, leaving 37.
    EXPECT_EQ(def->Name().size(), 54u);
    EXPECT_EQ(def->Name().rfind("TEMPORARY_INDEX_{", 0), 0u);
    EXPECT_TRUE(def->Temporary());
    EXPECT_FALSE(def->Unique());
    EXPECT_EQ(def->SessionID(), 1);
    EXPECT_GT(Temp.DirtyPageCount(1), 0);  // temporary pages live apart
    EXPECT_EQ(PM.DirtyPageCount(1), 0);

    // Temporary definitions are never stored.
    rtl::TMemoryStream stream;
    IM->SaveMetadata(stream);
    stream.SetPosition(0);
    TDIZBaseIndexManager reread(IM->Table(), nullptr, [] { return 1; });
    reread.LoadMetadata(stream);
    // Three definitions are held at this point, one permanent and two temporary; one comes back.
    ASSERT_EQ(reread.IndexDefs().Count(), 1);
    EXPECT_EQ(reread.IndexDefs().GetIndexDef(0)->ObjectID(), both);

    EXPECT_EQ(CodeOf([&] { IM->OpenIndex(4711); }), 20018);
    auto logo = List({"Logo"});
    // Logo is a blob and cannot be indexed. The count is taken first to show that the failed
    // creation leaves no definition behind.
    int32_t count = IM->IndexDefs().Count();
    EXPECT_EQ(CodeOf([&] { IM->CreateTemporaryIndex(S, *logo, *asc, *cs); }), 20295);
    EXPECT_EQ(IM->IndexDefs().Count(), count);

    IM->DropTemporaryIndexes(1, 1);
    EXPECT_EQ(IM->IndexDefs().GetDefByObjectId(tempA), nullptr);
    EXPECT_NE(IM->IndexDefs().GetDefByObjectId(tempB), nullptr);  // another session's stays
    Temp.ApplyChanges(1);
    Temp.ApplyChanges(2);
    Temp.ApplyChanges(S);

    // The field was defined as "Name": the rename finds the column regardless of case.
    IM->RenameField("NAME", "Firma");
    EXPECT_EQ(IM->IndexDefs().GetIndexDef(0)->GetColumn(0).FieldName, "Firma");
}

TEST_F(IndexManager, StaleTemporaryIndexesAreRebuiltAndDeletedRecordsLeaveIndexesAlone)
{
    Permanent({"Nr"});
    for (int i = 0; i < 20; ++i)
        InsertRow(i, "A");
    PM.ApplyChanges(S);
    // Despite its name, asc holds DESC here.
    auto name = List({"Name"}), asc = List({"DESC"}), cs = List({"NO_CASE"});
    int32_t temp = IM->CreateTemporaryIndex(S, *name, *asc, *cs);
    Temp.ApplyChanges(S);
    bool changed = true;
    IM->SynchronizeTemporaryIndexes(S, changed);
    EXPECT_FALSE(changed);
    // A record added as another process would: the record store only.
    auto r = Rec(99, "B");
    TDIZPageItemID id;
    RM->AddRecord(S, r.data(), id);
    PM.ApplyChanges(S);
    IM->SynchronizeTemporaryIndexes(S, changed);
    EXPECT_TRUE(changed);
    Temp.ApplyChanges(S);
    TDIZBTreeRecordIndex* index = IM->OpenIndex(temp);
    EXPECT_EQ(index->GetRecNoByRecordID(S, id, r.data()), 1);  // "B" first, descending
    // InsertRecord enters the record in every index, also in the temporary one whose rebuild
    // already picked it up. That second entry is thrown away by cancelling Temp's pages, and the
    // index is dropped before the consistency check.
    IM->InsertRecord(S, id, r.data());  // the permanent index learns of it too
    Temp.CancelChanges(S);
    IM->DropTemporaryIndexes(S);
    PM.ApplyChanges(S);
    CheckConsistent();

    // Deleted before by someone else: nothing changes.
    TDIZPageItemID gone = id;
    RM->DeleteRecord(S, gone);
    std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()));
    IM->DeleteRecord(S, id, buf.data());
    // Taken after the first call, so that the repeated delete is measured alone: it finds no
    // stored record and must not touch a further page.
    int32_t dirty = PM.DirtyPageCount(S);
    IM->DeleteRecord(S, id, buf.data());
    EXPECT_EQ(PM.DirtyPageCount(S), dirty);
    PM.CancelChanges(S);
}

TEST_F(IndexManager, DeletesOfCutKeysFindTheirOwnEntriesFromTheStoredRecordTheyRead)
{
    // Names longer than the ten bytes the tree keeps: at a record's own
    // entry the cut part is open and the full key decides, which the
    // delete's own read of the stored record gives.  The first names
    // differ inside the ten bytes, the later ones tie there with others.
    TDIZIndexDefs defs;
    TDIZIndexDef* def = defs.AddCreated();
    def->SetObjectID(NextId++);
    def->SetName("IX_Name");
    def->SetColumnCount(1);
    // The 10 is the number of key bytes kept for the column.
    def->GetColumn(0) = {"Name", false, false, 10};
    IM->CreateIndexDefs(defs);
    IM->CreateIndexesByIndexDefs(S);
    std::vector<TDIZPageItemID> ids;
    // 37 and 120 share no factor, so the numbers 1000 to 1119 occur once each. For i = 1 the name
    // is "1037 Musterfirma GmbH", cut to "1037 Muste", which no other row shares.
    for (int i = 0; i < 120; ++i)
        ids.push_back(InsertRow(i, std::to_string(1000 + (i * 37) % 120) + " Musterfirma GmbH"));
    // These names all cut to "Musterfirm". The suffixes 0 to 39 occur three times each, so even
    // full keys repeat.
    for (int i = 0; i < 120; ++i)
        ids.push_back(InsertRow(i, "Musterfirma GmbH " + std::to_string((i * 37) % 40)));
    PM.ApplyChanges(S);
    TDIZRecordKeyRef& keys = IM->OpenIndex(def->ObjectID())->KeyRef();
    std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()), 0);
    for (size_t i = 0; i < ids.size(); i += 3) {
        const int64_t reads = keys.FullKeyReads();
        // The caller's buffer need not hold the record: the stored one counts.
        std::memset(buf.data(), 0, buf.size());
        // The index delete must come before the record delete, because it reads the stored values
        // to find its entries. With the record gone it would change nothing and leave them behind.
        IM->DeleteRecord(S, ids[i], buf.data());
        TDIZPageItemID id = ids[i];
        ASSERT_TRUE(RM->DeleteRecord(S, id));
        // Expected for the first batch alone: its cut keys are unique, while in the second the
        // tied entries of other records may have to be read in full.
        if (i < 120) {
            EXPECT_EQ(keys.FullKeyReads(), reads) << "its own record read again, delete " << i;
        }
    }
    PM.ApplyChanges(S);
    CheckConsistent();
}

TEST_F(IndexManager, ARecordChangeIsAllOrNothing)
{
    // A failure at every page access of each insert, update and delete of
    // a table with two indexes: once the change fails, the table is as it
    // was before it, every record in every index exactly once.
    Permanent({"Name"});
    Permanent({"Nr", "Name"});
    PM.ApplyChanges(S);
    // A fixed seed, so a failing step can be repeated.
    std::mt19937 rng(17);
    std::map<TDIZPageItemID, std::vector<uint8_t>> rows;
    int64_t failures = 0;
    for (int step = 0; step < 120; ++step) {
        // Inserts only until 20 rows exist; after that insert, update and delete are drawn at
        // random.
        int kind = rows.size() < 20 ? 0 : int(rng() % 3);
        auto victim = rows.begin();
        if (!rows.empty())
            std::advance(victim, rng() % rows.size());
        // Built once per step, outside the retry loop, so each attempt repeats the same change.
        auto fresh = Rec(int32_t(rng() % 10), "Kunde " + std::to_string(rng() % 15) + " Musterfirma GmbH");
        // Attempt k fails at the k-th page access. A change needing 12 accesses would fail for k =
        // 1 to 12 and go through at k = 13, which ends the loop.
        for (int64_t k = 1;; ++k) {
            TDIZPageItemID id {};
            PM.Accesses = 0;
            PM.FailAt = k;
            TDIZRecordChange change(&PM, S, RM.get(), false);
            int code = CodeOf([&] {
                change.Run([&] {
                    if (kind == 0) {
                        RM->AddRecord(S, fresh.data(), id);
                        IM->InsertRecord(S, id, fresh.data());
                    } else if (kind == 1) {
                        id = victim->first;
                        // An update calls the index manager on both sides of the store, with the
                        // flag telling which side it is on.
                        IM->UpdateRecord(S, id, victim->second.data(), fresh.data(), true);
                        ASSERT_TRUE(RM->UpdateRecord(S, fresh.data(), id));
                        IM->UpdateRecord(S, id, victim->second.data(), fresh.data(), false);
                    } else {
                        id = victim->first;
                        std::vector<uint8_t> buf(size_t(FM.MemoryRecordBufferSize()));
                        IM->DeleteRecord(S, id, buf.data());
                        TDIZPageItemID x = id;
                        ASSERT_TRUE(RM->DeleteRecord(S, x));
                    }
                });
            });
            // Switched off before the checks, which read pages themselves.
            PM.FailAt = -1;
            if (code == 0) {
                // The expected rows follow only a change that went through; after a failure they
                // still describe the state the table must be back in.
                if (kind == 0)
                    rows[id] = fresh;
                else if (kind == 1)
                    victim->second = fresh;
                else
                    rows.erase(victim);
                break;
            }
            ASSERT_EQ(code, 10469);
            ++failures;
            EXPECT_EQ(PM.DirtyPageCount(S), 0);
            EXPECT_EQ(RM->RecordCount(), int64_t(rows.size()));
            CheckConsistent();
            if (HasFailure())
                return;
        }
        // Commits the step. Otherwise the next injected failure would cancel this step's pages
        // too, and the table would no longer match rows.
        PM.ApplyChanges(S);
        CheckConsistent();
        if (HasFailure())
            return;
    }
    // Guards against a test that passes because hardly any failure was injected.
    EXPECT_GT(failures, 300);
}

TEST_F(IndexManager, AFailedChangeAlsoCancelsTheTemporaryIndexPages)
{
    // The temporary index comes first, so it is changed before the
    // permanent one fails.
    auto nr = List({"Nr"}), asc = List({"ASC"}), cs = List({"CASE"});
    IM->CreateTemporaryIndex(S, *nr, *asc, *cs);
    Permanent({"Name"});
    PM.ApplyChanges(S);
    Temp.ApplyChanges(S);
    int64_t failures = 0;
    for (int32_t i = 0; i < 30; ++i) {
        auto r = Rec(i % 4, "Kunde " + std::to_string(i));
        for (int64_t k = 1;; ++k) {
            PM.Accesses = 0;
            PM.FailAt = k;
            TDIZRecordChange change(&PM, S, RM.get(), false);
            // Without this the entry already made in the temporary index would survive the
            // failure, although its record is gone.
            change.AlsoCancel(&Temp);
            int code = CodeOf([&] {
                change.Run([&] {
                    TDIZPageItemID id;
                    RM->AddRecord(S, r.data(), id);
                    IM->InsertRecord(S, id, r.data());
                });
            });
            PM.FailAt = -1;
            if (code == 0)
                break;
            ++failures;
            EXPECT_EQ(Temp.DirtyPageCount(S), 0);
            CheckConsistent();
            if (HasFailure())
                return;
        }
        PM.ApplyChanges(S);
        Temp.ApplyChanges(S);
        CheckConsistent();
    }
    EXPECT_GT(failures, 30);
}

TEST_F(IndexManager, InsideATransactionAFailureMarksTheTransaction)
{
    Permanent({"Nr"});
    bool failed = false;
    PM.FailAt = 3;
    PM.Accesses = 0;
    // With a transaction open the failure is reported through the callback, and the pages are left
    // for the transaction's end. The test therefore cancels them itself.
    TDIZRecordChange change(&PM, S, RM.get(), true, [&] { failed = true; });
    EXPECT_EQ(CodeOf([&] { change.Run([&] { InsertRow(1, "x"); }); }), 10469);
    PM.FailAt = -1;
    EXPECT_TRUE(failed);
    PM.CancelChanges(S);
}

}  // namespace
