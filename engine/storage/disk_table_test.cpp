/*
 * Tests the disk table against a real database file in a scratch directory: creating and
 * reopening, record changes and their index, failed changes, transactions, delete, rename and
 * empty, and two sessions on one file. The fixture creates the database, hands out connected
 * sessions and keeps a list of table users, each entry's address serving as the cursor the table
 * registers. A typical test connects, creates the table, opens it, changes it through Insert and
 * reads it back through Numbers. Table users have to be closed before their sessions are
 * destroyed, because closing goes through the session pointer kept in each entry.
 */
#include "engine/storage/disk_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/local_session.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/table_descriptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace storage_test;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

// Auftrag: Nr (integer, indexed), Kunde (string).  Memory layout: 1 null
// byte, Nr at 1, Kunde at 5.
class DiskTableTest : public ::testing::Test {
protected:
    // The creating session is local and ends with this method, so each test starts with nothing
    // but the file and connects its own sessions. The field and index definitions are only
    // prepared here; a test may change them until it calls CreateAuftrag.
    void SetUp() override
    {
        CreateDatabaseDataList();
        TDIZLocalSession creator;
        Configure(creator, false, "");
        creator.CreateDatabase();
        records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Kunde", aftString, 30}});
        cursor_test::AddIndexDef(indexes, "IX_NR", "Nr", "ASC", "CASE");
    }
    // The order matters: a table with a user connected is not freed, so users are closed first,
    // and the sessions go last because the entries and the table objects still point to them and
    // their database data.
    void TearDown() override
    {
        for (auto& t : open)
            t.table->CloseTable(&t, t.session->FSessionID, t.exclusive);
        for (auto& t : open)
            t.table->FreeIfNoCursorsConnected();
        open.clear();
        sessions.clear();
        FreeDatabaseDataList();
    }

    // All sessions get the same path and the same wait counter, so two sessions of one test work
    // on one file; only the multi-user setting and the name differ.
    void Configure(TDIZLocalSession& s, bool multiUser, const std::string& name)
    {
        cursor_test::ConfigureSession(s, path, &waits, 1024, multiUser, name);
    }
    // The session is held through a pointer, so the returned reference stays valid when later
    // calls make the vector grow. It ends with sessions.clear().
    TDIZLocalSession& Connect(bool multiUser = false, const std::string& name = "")
    {
        sessions.push_back(std::make_unique<TDIZLocalSession>());
        Configure(*sessions.back(), multiUser, name);
        sessions.back()->SetConnected(true);
        return *sessions.back();
    }
    static TDIZDiskDatabaseData* Db(TDIZLocalSession& s)
    {
        return static_cast<TDIZDiskDatabaseData*>(s.DatabaseData());
    }

    // Leaves the table closed and its object freed, so a later Open starts with a new object. A
    // refused creation frees the object too before the error goes on to the test.
    void CreateAuftrag(TDIZLocalSession& s, const std::string& name = "Auftrag")
    {
        auto* t = new TDIZDiskTableData(Db(s), name);
        try {
            t->CreateTable(fields, indexes);
        } catch (...) {
            t->FreeIfNoCursorsConnected();
            throw;
        }
        // A true answer also shows that CreateTable left no user registered on the object.
        EXPECT_TRUE(t->FreeIfNoCursorsConnected());
    }

    // The address of an entry is what OpenTable and CloseTable get as the cursor, so an entry must
    // not move or be copied elsewhere while its table is open.
    struct Opened {
        TDIZDiskTableData* table;
        TDIZLocalSession* session;
        bool exclusive;
    };
    // A user of the table (stands for a cursor).
    TDIZDiskTableData* Open(TDIZLocalSession& s, const std::string& name = "Auftrag", bool exclusive = false)
    {
        auto* db = Db(s);
        // An object already known to this session's database data is shared, which makes a second
        // Open another user of the same object; otherwise a new object is made.
        TDIZTableData* found = db->FindTableData(name);
        auto* t = found ? static_cast<TDIZDiskTableData*>(found) : new TDIZDiskTableData(db, name);
        // The entry is added before the open because its address is the cursor. When the open
        // fails it is taken out again, or TearDown would close a user that was never registered.
        open.push_back({t, &s, exclusive});
        try {
            t->OpenTable(&open.back(), s.FSessionID, exclusive);
        } catch (...) {
            open.pop_back();
            // Frees the object only if nobody else uses it; after a refused exclusive open the
            // object stays with its earlier user.
            t->FreeIfNoCursorsConnected();
            throw;
        }
        return t;
    }
    // Closes and frees the tables but keeps the sessions connected. Call it before
    // sessions.clear(), or TearDown would follow pointers to destroyed sessions.
    void CloseAll()
    {
        for (auto& t : open)
            t.table->CloseTable(&t, t.session->FSessionID, t.exclusive);
        for (auto& t : open)
            t.table->FreeIfNoCursorsConnected();
        open.clear();
    }

    // The fixed offsets fit only the two-field definition from SetUp. The zero fill ends Kunde
    // with a zero byte, which reading it back as a C string relies on; the text must fit the
    // field's 30 characters.
    std::vector<uint8_t> Rec(TDIZDiskTableData* t, int32_t nr, const std::string& kunde)
    {
        std::vector<uint8_t> r(size_t(t->FieldManager()->MemoryRecordBufferSize()), 0);
        PutI32(r.data() + 1, nr);
        std::memcpy(r.data() + 5, kunde.data(), kunde.size());
        return r;
    }
    // The transaction state is read at the moment of the call, so build a new value for each
    // change instead of keeping one across StartTransaction or Commit.
    static TDIZTableWork Work(TDIZLocalSession& s) { return {s.FSessionID, s.InTransaction(), false}; }
    bool Insert(TDIZLocalSession& s, TDIZDiskTableData* t, int32_t nr, const std::string& kunde,
                TDIZPageItemID* id = nullptr)
    {
        auto r = Rec(t, nr, kunde);
        TDIZPageItemID rid;
        bool ok = t->InsertRecord(Work(s), r.data(), rid);
        if (id)
            *id = rid;
        return ok;
    }
    // The Nr values in index order (or physical order with indexID -1).
    std::vector<int32_t> Numbers(TDIZLocalSession& s, TDIZDiskTableData* t, bool byIndex = true)
    {
        // Walks with grmNext: FirstPosition makes the first step start at the edge, and clearing
        // it lets the following steps go on from the position kept in nav. The result is reset
        // before each step, and anything but grrOK ends the walk.
        std::vector<int32_t> out;
        std::vector<uint8_t> buf(size_t(t->FieldManager()->MemoryRecordBufferSize()));
        TDIZNavigationInfo nav;
        nav.IndexID = byIndex ? t->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID() : -1;
        nav.RecordBuffer = buf.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = grmNext;
        TDIZIndexPositionCache cache;
        for (;;) {
            nav.GetRecordResult = grrOK;
            t->GetRecordBuffer(s.FSessionID, nav, byIndex ? &cache : nullptr);
            if (nav.GetRecordResult != grrOK)
                break;
            out.push_back(GetI32(buf.data() + 1));
            nav.FirstPosition = false;
            // Stops a walk that runs in a circle, so a damaged order fails the comparison instead
            // of hanging the test.
            if (out.size() > 1000)
                break;
        }
        return out;
    }

    ScratchDir dir;
    // Built from dir, which therefore has to be declared before it.
    std::string path = dir.File("firma.db");
    CountingWaits waits;
    TDIZFieldDefs fields;
    TDIZIndexDefs indexes;
    std::vector<std::unique_ptr<TDIZLocalSession>> sessions;
    // A deque, because adding and removing at its end leaves the other entries where they are; a
    // vector would move them while tables hold their addresses as cursors.
    std::deque<Opened> open;
};

TEST_F(DiskTableTest, ATableIsCreatedFilledAndReadBackAfterReopening)
{
    TDIZLocalSession& s = Connect();
    CreateAuftrag(s);
    EXPECT_TRUE(s.TableExists("AUFTRAG"));
    TDIZDiskTableData* t = Open(s);
    // Inserted neither ascending nor descending, so index order (10, 20, 30) and physical order
    // (30, 10, 20) can be told apart.
    for (int32_t nr : {30, 10, 20})
        EXPECT_TRUE(Insert(s, t, nr, "Kunde " + std::to_string(nr)));
    EXPECT_EQ(t->GetRecordCount(s.FSessionID), 3);
    EXPECT_EQ(Numbers(s, t), (std::vector<int32_t> {10, 20, 30}));
    EXPECT_EQ(Numbers(s, t, false), (std::vector<int32_t> {30, 10, 20}));
    CloseAll();
    sessions.clear();

    TDIZLocalSession& again = Connect();
    // The different case of the name checks that the table list is searched without regard to
    // case.
    TDIZDiskTableData* u = Open(again, "auftrag");
    EXPECT_EQ(u->GetRecordCount(again.FSessionID), 3);
    EXPECT_EQ(Numbers(again, u), (std::vector<int32_t> {10, 20, 30}));
    EXPECT_EQ(u->FieldManager()->FieldDefs().GetFieldDef(1)->Name(), "Kunde");
}

TEST_F(DiskTableTest, ADescriptionKeptFromAnEarlierOpenGivesTheDefinitionsReadFromTheFile)
{
    // Settings of every kind a description holds: the open that takes the
    // kept description must end with the definitions a fresh read gives.
    records_test::DefineFields(fields, {{"Nr", aftAutoIncInteger},
                                        {"Kunde", aftString, 30},
                                        {"Betrag", aftCurrency},
                                        {"Notiz", aftMemo},
                                        {"Bild", aftBlob}});
    TDIZFieldDef* nr = fields.GetFieldDef(0);
    nr->SetAutoincIncrement(5);
    nr->SetAutoincInitialValue(100);
    nr->SetAutoincMinValue(100);
    nr->SetAutoincMaxValue(100000);
    nr->SetAutoincCycled(true);
    TDIZFieldDef* bild = fields.GetFieldDef(4);
    bild->SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaZLIB);
    bild->SetBLOBCompressionMode(7);
    bild->SetBLOBBlockSize(3000);
    fields.RecalcFieldOffsets();
    cursor_test::AddIndexDef(indexes, "IX_KUNDE", "Kunde", "DESC", "NO_CASE")->SetUnique(true);
    TDIZLocalSession& s = Connect();
    CreateAuftrag(s);
    // Puts the field, index and constraint definitions into one byte sequence, so a difference in
    // any saved setting shows in a single comparison.
    auto described = [](TDIZDiskTableData* t) {
        rtl::TMemoryStream out;
        t->FieldManager()->SaveMetadata(out);
        t->IndexManager()->SaveMetadata(out);
        t->ConstraintManager()->SaveMetadata(out);
        return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
    };
    // With no description kept, the next open has to read the file; the one after CloseAll finds
    // the single description that this open left.
    Db(s)->TableDescriptions().Clear();
    const std::vector<uint8_t> fresh = described(Open(s));
    CloseAll();
    ASSERT_EQ(Db(s)->TableDescriptions().Count(), 1u);
    TDIZDiskTableData* t = Open(s);
    EXPECT_EQ(described(t), fresh);
    EXPECT_EQ(t->FieldManager()->FieldDefs().GetFieldDef(4)->BLOBBlockSize(), 3000);
    EXPECT_EQ(t->IndexManager()->IndexDefs().Count(), 2);
}

TEST_F(DiskTableTest, CreateIsRefusedWithoutFieldsAndOverAnExistingTable)
{
    TDIZLocalSession& s = Connect();
    CreateAuftrag(s);
    TDIZDiskTableData* t = Open(s);
    Insert(s, t, 1, "bleibt");
    CloseAll();

    TDIZFieldDefs none;
    auto* empty = new TDIZDiskTableData(Db(s), "Leer");
    EXPECT_EQ(ExpectDIZ([&] { empty->CreateTable(none, indexes); }), 20128);
    empty->FreeIfNoCursorsConnected();
    // The name differs from the existing table only in case and still counts as taken.
    EXPECT_EQ(ExpectDIZ([&] { CreateAuftrag(s, "AUFTRAG"); }), 30395);
    // Session -2 is the one tables are created under; it must have no pending pages after the
    // refusals.
    EXPECT_FALSE(Db(s)->DiskPageManager()->HasChanges(-2));

    TDIZDiskTableData* u = Open(s);
    EXPECT_EQ(u->GetRecordCount(s.FSessionID), 1);  // the rows are still there
    rtl::TStringList names;
    s.GetTablesList(names);
    EXPECT_EQ(names.Count(), 1);
}

TEST_F(DiskTableTest, UpdatesAndDeletesKeepTheIndexInStep)
{
    TDIZLocalSession& s = Connect();
    CreateAuftrag(s);
    TDIZDiskTableData* t = Open(s);
    TDIZPageItemID a, b, c;
    Insert(s, t, 1, "A", &a);
    Insert(s, t, 2, "B", &b);
    Insert(s, t, 3, "C", &c);
    // Changes the key from 1 to 9, so the index entry has to move from the front to the end: 2, 3,
    // 9.
    auto r = Rec(t, 9, "A neu");
    EXPECT_TRUE(t->UpdateRecord(Work(s), r.data(), a));
    EXPECT_EQ(Numbers(s, t), (std::vector<int32_t> {2, 3, 9}));
    EXPECT_TRUE(t->DeleteRecord(Work(s), b));
    EXPECT_EQ(Numbers(s, t), (std::vector<int32_t> {3, 9}));
    // A record that is gone is refused and changes nothing.
    EXPECT_FALSE(t->DeleteRecord(Work(s), b));
    EXPECT_FALSE(t->UpdateRecord(Work(s), r.data(), b));
    EXPECT_FALSE(Db(s)->DiskPageManager()->HasChanges(s.FSessionID));
    EXPECT_EQ(t->GetRecordCount(s.FSessionID), 2);
    std::vector<uint8_t> back(r.size());
    ASSERT_TRUE(t->ReadRecord(s.FSessionID, a, back.data()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data() + 5)), "A neu");
}

TEST_F(DiskTableTest, AChangeThatFailsHalfWayLeavesNothingForTheNextCommit)
{
    TDIZLocalSession& s = Connect();
    CreateAuftrag(s);
    TDIZDiskTableData* t = Open(s);
    TDIZPageItemID keep;
    Insert(s, t, 5, "fest", &keep);
    enum Op { Ins, Upd, Del };
    // Fails each kind of change after each of its three steps, nine cases in all, on the same
    // table, so leftovers of one case would also disturb the next.
    for (Op op : {Ins, Upd, Del}) {
        for (int step = 1; step <= 3; ++step) {
            t->SetChangeStepHook([step](int at) {
                if (at == step)
                    throw rtl::EInOutError("disk full");
            });
            auto r = Rec(t, 77, "halb");
            // A copy, so that the inserts write their record ID here and keep goes on naming the
            // record with 5.
            TDIZPageItemID id = keep;
            EXPECT_THROW(op == Ins   ? t->InsertRecord(Work(s), r.data(), id)
                         : op == Upd ? t->UpdateRecord(Work(s), r.data(), keep)
                                     : t->DeleteRecord(Work(s), keep),
                         rtl::EInOutError);
            t->SetChangeStepHook({});
            EXPECT_FALSE(Db(s)->DiskPageManager()->HasChanges(s.FSessionID)) << op << step;
            EXPECT_EQ(t->GetRecordCount(s.FSessionID), 1) << op << step;
            // The next change commits only itself.
            EXPECT_TRUE(Insert(s, t, 100 + step, "danach", &id));
            EXPECT_TRUE(t->DeleteRecord(Work(s), id));
            EXPECT_EQ(Numbers(s, t), std::vector<int32_t> {5}) << op << step;
            EXPECT_EQ(Numbers(s, t, false), std::vector<int32_t> {5}) << op << step;
        }
    }
    CloseAll();
    sessions.clear();
    TDIZLocalSession& again = Connect();
    TDIZDiskTableData* u = Open(again);
    EXPECT_EQ(Numbers(again, u), std::vector<int32_t> {5});
    EXPECT_EQ(u->GetRecordCount(again.FSessionID), 1);
}

TEST_F(DiskTableTest, InsideATransactionAFailedChangeMakesTheCommitRefuse)
{
    TDIZLocalSession& s = Connect();
    CreateAuftrag(s);
    TDIZDiskTableData* t = Open(s);
    s.StartTransaction();
    EXPECT_TRUE(Insert(s, t, 1, "in der Transaktion"));
    t->SetChangeStepHook([](int at) {
        if (at == 2)
            throw rtl::EInOutError("disk full");
    });
    EXPECT_THROW(Insert(s, t, 2, "halb"), rtl::EInOutError);
    t->SetChangeStepHook({});
    // The failed insert marked the transaction, so the commit refuses although the first insert
    // succeeded. The transaction stays open, and only the rollback ends it, taking record 1 with
    // it.
    EXPECT_EQ(ExpectDIZ([&] { s.Commit(false); }), 20289);
    EXPECT_TRUE(s.InTransaction());
    s.Rollback();
    EXPECT_EQ(t->GetRecordCount(s.FSessionID), 0);
    EXPECT_TRUE(Numbers(s, t).empty());

    // A clean transaction commits; a rolled-back one leaves nothing.
    s.StartTransaction();
    Insert(s, t, 3, "ja");
    s.Commit(false);
    s.StartTransaction();
    Insert(s, t, 4, "nein");
    // The session counts its own uncommitted record: 3 is committed and 4 is pending, which gives
    // 2, and 1 after the rollback.
    EXPECT_EQ(t->GetRecordCount(s.FSessionID), 2);
    s.Rollback();
    EXPECT_EQ(t->GetRecordCount(s.FSessionID), 1);
    EXPECT_EQ(Numbers(s, t), std::vector<int32_t> {3});
}

TEST_F(DiskTableTest, DeleteAndRenameNeedTheTableToThemselves)
{
    TDIZLocalSession& s = Connect(true, "eins");
    TDIZLocalSession& other = Connect(true, "zwei");  // another object: like another process
    CreateAuftrag(s);
    TDIZDiskTableData* t = Open(s);
    Insert(s, t, 1, "A");

    // In use in this object: refused at once.
    auto* same = static_cast<TDIZDiskTableData*>(Db(s)->FindTableData("Auftrag"));
    int token = 0;
    EXPECT_EQ(ExpectDIZ([&] { same->DeleteTable(&token, s.FSessionID); }), 20017);
    EXPECT_EQ(ExpectDIZ([&] { same->RenameTable("Alt", &token, s.FSessionID); }), 10150);

    // In use elsewhere: the exclusive open fails and the table stays listed.
    auto* remote = new TDIZDiskTableData(Db(other), "Auftrag");
    EXPECT_EQ(ExpectDIZ([&] { remote->DeleteTable(&token, other.FSessionID); }), 20208);
    EXPECT_TRUE(remote->FreeIfNoCursorsConnected());
    EXPECT_TRUE(other.TableExists("Auftrag"));
    EXPECT_EQ(t->GetRecordCount(s.FSessionID), 1);

    CloseAll();
    auto* renamer = new TDIZDiskTableData(Db(other), "Auftrag");
    renamer->RenameTable("Rechnung", &token, other.FSessionID);
    // A renamed object keeps its old name, so it is freed and the table opened again under the new
    // one.
    renamer->FreeIfNoCursorsConnected();
    EXPECT_FALSE(s.TableExists("Auftrag"));
    TDIZDiskTableData* r = Open(s, "Rechnung");
    EXPECT_EQ(r->GetRecordCount(s.FSessionID), 1);
    CloseAll();

    auto* deleter = new TDIZDiskTableData(Db(other), "Rechnung");
    deleter->DeleteTable(&token, other.FSessionID);
    deleter->FreeIfNoCursorsConnected();
    EXPECT_FALSE(s.TableExists("Rechnung"));
    EXPECT_NE(ExpectDIZ([&] { Open(s, "Rechnung"); }), 0);
    // The name is free again.
    CreateAuftrag(other, "Rechnung");
    // A count of 0 shows that the new table took over no rows from the deleted one of the same
    // name.
    EXPECT_EQ(Open(s, "Rechnung")->GetRecordCount(s.FSessionID), 0);
}

TEST_F(DiskTableTest, EmptyTableAndExclusiveUse)
{
    TDIZLocalSession& s = Connect();
    CreateAuftrag(s);
    TDIZDiskTableData* t = Open(s);
    Insert(s, t, 1, "A");
    Insert(s, t, 2, "B");
    CloseAll();
    auto* e = new TDIZDiskTableData(Db(s), "Auftrag");
    int token = 0;
    e->EmptyTable(&token, Work(s));
    EXPECT_TRUE(e->FreeIfNoCursorsConnected());
    TDIZDiskTableData* u = Open(s);
    EXPECT_EQ(u->GetRecordCount(s.FSessionID), 0);
    EXPECT_TRUE(Numbers(s, u).empty());
    EXPECT_EQ(u->GetBitmapSize(s.FSessionID), 1);  // no record page left
    // Exclusive use is refused while another user of the process has it.
    EXPECT_EQ(ExpectDIZ([&] { Open(s, "Auftrag", true); }), 20242);
    // The refused open must not stay registered, which leaves only the user behind u.
    EXPECT_EQ(u->CursorList().size(), 1u);
}

TEST_F(DiskTableTest, ObjectsOnOneFileSeeEachOthersCommitsAndNotTheirTransactions)
{
    TDIZLocalSession& a = Connect(true, "eins");
    TDIZLocalSession& b = Connect(true, "zwei");
    CreateAuftrag(a);
    TDIZDiskTableData* ta = Open(a);
    TDIZDiskTableData* tb = Open(b);
    Insert(a, ta, 1, "von A");
    // tb was opened before the insert, so the count is right only if the read loads the state the
    // other object committed.
    EXPECT_EQ(tb->GetRecordCount(b.FSessionID), 1);
    EXPECT_EQ(Numbers(b, tb), std::vector<int32_t> {1});

    b.StartTransaction();
    Insert(b, tb, 2, "von B, offen");
    // The open transaction of b stays invisible to a, which still counts 1 and sees 2 only after
    // the commit.
    EXPECT_EQ(ta->GetRecordCount(a.FSessionID), 1);
    b.Commit(false);
    EXPECT_EQ(ta->GetRecordCount(a.FSessionID), 2);
    EXPECT_EQ(Numbers(a, ta), (std::vector<int32_t> {1, 2}));
}

}  // namespace
