/*
 * Exercises sessions on real files in a scratch directory, from this process and from helper
 * processes that answer text commands. Each test runs with a fresh database list; sessions come
 * unconnected from NewSession and live in the fixture until they are cleared, which disconnects
 * them and frees their disk objects. Transactions are checked with short texts written straight to
 * pages through the page manager, with no table involved. ExpectDIZ gives the code of the error
 * its callable raised, so a comparison with 0 asks for any error at all. The list's count is 2
 * when just the built-in databases are left.
 */
#include "engine/storage/local_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/storage/database_objects.h"
#include "engine/storage/disk_page_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace storage_test;

namespace {

// A process of its own with one local session (testhelpers/session_helper.cpp).
class SessionProcess : public HelperProcess {
public:
    SessionProcess() : HelperProcess(STORAGE_SESSION_HELPER) {}
};

class LocalSessionTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabaseDataList(); }
    void TearDown() override
    {
        // Sessions go first: their destructors disconnect through the list, which has to exist
        // until then.
        sessions.clear();
        FreeDatabaseDataList();
    }

    // Returns an unconnected session, so a test can change its fields before it connects. The
    // reference survives later calls, because the vector holds pointers, and ends with
    // sessions.clear().
    TDIZLocalSession& NewSession(const std::string& file, bool multiUser = false, const std::string& name = "",
                                 const std::string& password = "")
    {
        auto s = std::make_unique<TDIZLocalSession>();
        s->SetWaits(&waits);
        s->SetHeaderLockWait(20, 1);
        s->FDatabaseName = file;
        s->FDatabaseFileName = file;
        s->FMultiUser = multiUser;
        s->FSessionName = name;
        s->FMaxSessionCount = 16;
        s->SetPageSize(1024);
        s->SetPageCountInExtent(8);
        s->Password()->Password = password;
        sessions.push_back(std::move(s));
        return *sessions.back();
    }

    void Create(const std::string& file, const std::string& password = "")
    {
        TDIZLocalSession creator;
        creator.FDatabaseFileName = file;
        creator.FDatabaseName = file;
        creator.FMaxSessionCount = 16;
        creator.SetPageSize(1024);
        creator.SetPageCountInExtent(8);
        creator.Password()->Password = password;
        creator.CreateDatabase();
        ASSERT_FALSE(creator.Connected());
    }

    static TDIZDiskPageManager* PM(TDIZLocalSession& s)
    {
        // The cast is unchecked: s must be connected, and to a disk database.
        return static_cast<TDIZDiskDatabaseData*>(s.DatabaseData())->DiskPageManager();
    }

    // A page with a text, added in the session's transaction.
    static int32_t AddText(TDIZLocalSession& s, const std::string& text)
    {
        TDIZPage* p = PM(s)->AddPage(s.FSessionID, ptTableMetaData);
        // Texts must stay under 32 bytes. The cleared rest is what ends the string for GetText:
        // "eins" takes 4 bytes and leaves 28 zeros.
        std::memset(p->PageData(), 0, 32);
        std::memcpy(p->PageData(), text.data(), text.size());
        int32_t no = p->PageNo;
        PM(s)->PutPage(p);
        return no;
    }
    static void SetText(TDIZLocalSession& s, int32_t pageNo, const std::string& text)
    {
        TDIZPage* p = PM(s)->GetPage(s.FSessionID, pageNo, ptAny, true);
        std::memset(p->PageData(), 0, 32);
        std::memcpy(p->PageData(), text.data(), text.size());
        // The text is copied straight into the page's memory, so the flag has to report the change
        // to the page manager.
        p->IsDirty = true;
        PM(s)->PutPage(p);
    }
    static std::string GetText(TDIZLocalSession& s, int32_t pageNo)
    {
        TDIZPage* p = PM(s)->GetPage(s.FSessionID, pageNo, ptAny, true);
        std::string text(reinterpret_cast<const char*>(p->PageData()));
        PM(s)->PutPage(p);
        return text;
    }

    ScratchDir dir;
    std::string path = dir.File("firma.db");
    // Declared before sessions, so it is destroyed after them: each session from NewSession holds
    // a pointer to it.
    CountingWaits waits;
    std::vector<std::unique_ptr<TDIZLocalSession>> sessions;
};

TEST_F(LocalSessionTest, TheListHoldsTheBuiltInDatabasesWhichOutliveTheirSessions)
{
    auto items = DatabaseDataList()->Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->DatabaseName(), "MEMORY");
    EXPECT_EQ(items[1]->DatabaseName(), "TEMP");

    struct Case {
        const char* name;
        size_t expected;
    };
    for (Case c : {Case {"MEMORY", 0}, Case {"TEMP", 1}}) {
        TDIZLocalSession& s = NewSession(dir.File("whatever.db"));
        s.FDatabaseName = c.name;
        s.SetConnected(true);
        // The same object as before the connect, so the session joined the listed one and did not
        // make another.
        EXPECT_EQ(s.DatabaseData(), items[c.expected]) << c.name;
        EXPECT_EQ(s.FSessionID, 0);
        s.SetConnected(false);
        EXPECT_FALSE(s.Connected());
    }
    // Only the exact names select them; no file was made for either.
    EXPECT_EQ(DatabaseDataList()->Count(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.File("whatever.db")));
    TDIZLocalSession& lower = NewSession(dir.File("memory"));
    lower.FDatabaseName = "memory";
    EXPECT_NE(ExpectDIZ([&] { lower.SetConnected(true); }), 0);  // no such file
    EXPECT_FALSE(lower.Connected());
}

TEST_F(LocalSessionTest, CreateWritesAFileThatConnectsAndDisconnectFreesTheObject)
{
    Create(path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(DatabaseDataList()->Count(), 2);

    TDIZLocalSession& s = NewSession(path);
    s.SetConnected(true);
    ASSERT_TRUE(s.Connected());
    EXPECT_EQ(DatabaseDataList()->Count(), 3);
    EXPECT_EQ(s.FSessionID, 0);
    EXPECT_FALSE(s.FReadOnly);
    EXPECT_EQ(s.FMaxSessionCount, 16);
    EXPECT_EQ(s.PageSize(), 1024);
    int32_t a = s.DatabaseData()->GetNewObjectId();
    EXPECT_GT(s.DatabaseData()->GetNewObjectId(), a);
    s.SetConnected(false);
    EXPECT_FALSE(s.Connected());
    EXPECT_EQ(DatabaseDataList()->Count(), 2);
}

TEST_F(LocalSessionTest, ObjectsAreSharedPerFileAndSessionNameNotPerSpelling)
{
    std::filesystem::create_directory(dir.File("sub"));
    // Two files whose names differ in case alone, so the test needs a file system that tells them
    // apart.
    std::string upper = dir.File("Shop.db"), lower = dir.File("shop.db");
    Create(upper);
    Create(lower);
    std::filesystem::create_symlink(upper, dir.File("link.db"));

    TDIZLocalSession& base = NewSession(upper, true, "Kasse");
    base.SetConnected(true);
    struct Case {
        std::string file;
        std::string name;
        bool shared;
    };
    const Case cases[] = {
        {dir.File("sub/../Shop.db"), "Kasse", true},  // another spelling of the file
        {dir.File("link.db"), "KASSE", true},  // a link to it; names ignore case
        {lower, "Kasse", false},  // a different file
        {upper, "Lager", false},  // a different session name
    };
    for (const Case& c : cases) {
        TDIZLocalSession& s = NewSession(c.file, true, c.name);
        s.SetConnected(true);
        EXPECT_EQ(s.DatabaseData() == base.DatabaseData(), c.shared) << c.file << " " << c.name;
        // Lager has another object but the same file, and still gets a different id. The other
        // file numbers its sessions by itself, so its id may equal the base's and is not compared.
        if (c.file != lower) {  // one file: slots of their own
            EXPECT_NE(s.FSessionID, base.FSessionID);
        }
    }
    // Kasse on Shop.db, shared by three sessions, Kasse on shop.db and Lager on Shop.db make three
    // objects.
    EXPECT_EQ(DatabaseDataList()->Count(), 2 + 3);
    sessions.clear();
    EXPECT_EQ(DatabaseDataList()->Count(), 2);
}

TEST_F(LocalSessionTest, AFailedConnectLeavesTheSessionUnconnectedAndTheListClean)
{
    std::string garbage = dir.File("kaputt.db");
    // A file that exists but holds one repeated byte, so the connect gets past the missing-file
    // case and fails on the content.
    WriteAll(garbage, std::vector<uint8_t>(4096, 0x5A));
    for (const std::string& file : {dir.File("missing.db"), garbage}) {
        TDIZLocalSession& s = NewSession(file);
        EXPECT_NE(ExpectDIZ([&] { s.SetConnected(true); }), 0) << file;
        EXPECT_FALSE(s.Connected());
        EXPECT_EQ(DatabaseDataList()->Count(), 2);
        s.SetConnected(false);  // nothing to do
    }
    // The same session connects once the file is there.
    Create(path);
    TDIZLocalSession& s = NewSession(dir.File("missing.db"));
    EXPECT_NE(ExpectDIZ([&] { s.SetConnected(true); }), 0);
    s.FDatabaseName = s.FDatabaseFileName = path;
    s.SetConnected(true);
    EXPECT_TRUE(s.Connected());
}

TEST_F(LocalSessionTest, PasswordsOfLaterSessionsAreCheckedAgainstTheOpenDatabase)
{
    Create(path, "geheim");
    TDIZLocalSession& first = NewSession(path, true, "", "geheim");
    first.SetConnected(true);

    TDIZLocalSession& wrong = NewSession(path, true, "", "falsch");
    // The database is already open here, so the error comes from Connect's comparison with the
    // object's password.
    EXPECT_EQ(ExpectDIZ([&] { wrong.SetConnected(true); }), 20298);
    EXPECT_FALSE(wrong.Connected());
    // The refused session had joined before its password was compared, so this shows that it left
    // again.
    EXPECT_EQ(first.DatabaseData()->SessionCount(), 1);

    TDIZLocalSession& right = NewSession(path, true, "", "geheim");
    // Values that differ from the database's on purpose: after the connect the session must report
    // 1024 and 16.
    right.SetPageSize(4096);
    right.FMaxSessionCount = 3;
    right.SetConnected(true);
    EXPECT_EQ(right.DatabaseData(), first.DatabaseData());
    EXPECT_EQ(right.PageSize(), 1024);
    EXPECT_EQ(right.FMaxSessionCount, 16);
    EXPECT_GT(first.DatabaseData()->GetNewObjectId(), 0);

    // The first session of a process is checked by the file itself.
    sessions.clear();
    // No object is left to compare with: this session creates one with its own password, which
    // matches itself. The refusal has to come from opening the file.
    TDIZLocalSession& lone = NewSession(path, true, "", "falsch");
    EXPECT_NE(ExpectDIZ([&] { lone.SetConnected(true); }), 0);
    EXPECT_FALSE(lone.Connected());
    EXPECT_EQ(DatabaseDataList()->Count(), 2);
}

TEST_F(LocalSessionTest, CreateOverAnOpenDatabaseIsRefusedAndLeavesItUsable)
{
    Create(path);
    TDIZLocalSession& s = NewSession(path);
    s.SetConnected(true);
    TDIZLocalSession& creator = NewSession(path);
    // The creator has the same path and session name as the open session, so the search finds that
    // object and creation stops before the file is touched.
    EXPECT_EQ(ExpectDIZ([&] { creator.CreateDatabase(); }), 20092);
    EXPECT_FALSE(creator.Connected());
    s.StartTransaction();
    int32_t page = AddText(s, "Rechnung 1");
    s.Commit(false);
    EXPECT_EQ(GetText(s, page), "Rechnung 1");
}

TEST_F(LocalSessionTest, ACreateThatFailsLeavesNoFile)
{
    TDIZLocalSession& s = NewSession(path);
    // Both bad sizes reach the database object, which was listed before the write began. A refused
    // size must therefore leave neither a file nor an entry in the list.
    s.SetPageSize(100000);
    EXPECT_NE(ExpectDIZ([&] { s.CreateDatabase(); }), 0);
    s.SetPageSize(16);  // too small for a page header
    EXPECT_NE(ExpectDIZ([&] { s.CreateDatabase(); }), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(DatabaseDataList()->Count(), 2);
}

TEST_F(LocalSessionTest, CommitAndRollbackNeedATransactionWhichDoesNotNest)
{
    Create(path);
    TDIZLocalSession& s = NewSession(path);
    s.SetConnected(true);
    EXPECT_EQ(ExpectDIZ([&] { s.Commit(false); }), 20229);
    EXPECT_EQ(ExpectDIZ([&] { s.Rollback(); }), 20229);
    s.StartTransaction();
    // Sets the same flag again. One commit ends the transaction, however often it was started.
    s.StartTransaction();
    int32_t page = AddText(s, "eins");
    s.Commit(true);
    EXPECT_FALSE(s.InTransaction());
    EXPECT_EQ(ExpectDIZ([&] { s.Commit(false); }), 20229);

    s.StartTransaction();
    SetText(s, page, "zwei");
    s.Rollback();
    EXPECT_EQ(GetText(s, page), "eins");
}

TEST_F(LocalSessionTest, SingleUserSessionsOfOneProcessHaveTransactionsOfTheirOwn)
{
    Create(path);
    TDIZLocalSession& a = NewSession(path);
    TDIZLocalSession& b = NewSession(path);
    a.SetConnected(true);
    b.SetConnected(true);
    // Single-user sessions of one process share the object, so the session id is what keeps their
    // pages apart.
    ASSERT_EQ(a.DatabaseData(), b.DatabaseData());
    EXPECT_NE(a.FSessionID, b.FSessionID);

    a.StartTransaction();
    int32_t pageA = AddText(a, "A offen");
    // Both transactions are open at once and end differently, so a commit that ignored the session
    // id would write A's page too.
    b.StartTransaction();
    int32_t pageB = AddText(b, "B fertig");
    b.Commit(false);  // writes B's page only
    a.Rollback();  // drops A's page only
    EXPECT_EQ(GetText(b, pageB), "B fertig");
    EXPECT_FALSE(PM(a)->HasChanges(a.FSessionID));

    // Reopened: B's page is there, A's never reached the file.
    sessions.clear();
    TDIZLocalSession& c = NewSession(path);
    c.SetConnected(true);
    EXPECT_EQ(GetText(c, pageB), "B fertig");
    EXPECT_NE(GetText(c, pageA), "A offen");

    // Ids are reused once free.
    TDIZLocalSession& d = NewSession(path);
    d.SetConnected(true);
    EXPECT_EQ(d.FSessionID, 1);
}

TEST_F(LocalSessionTest, ModesCannotBeMixedOnOneObject)
{
    Create(path);
    TDIZLocalSession& multi = NewSession(path, true);
    multi.SetConnected(true);
    TDIZLocalSession& single = NewSession(path, false);
    // The search does not look at FMultiUser, so the session is led to the multi-user object, and
    // that object turns it down.
    EXPECT_EQ(ExpectDIZ([&] { single.SetConnected(true); }), 20235);
    EXPECT_FALSE(single.Connected());
    EXPECT_EQ(multi.DatabaseData()->SessionCount(), 1);
}

TEST_F(LocalSessionTest, ADisconnectingSessionTakesItsUncommittedWorkAlong)
{
    Create(path);
    // Both modes use the same file. The sessions are cleared at the end of each round, because a
    // leftover object would refuse the other mode.
    for (bool multiUser : {false, true}) {
        TDIZLocalSession& keeper = NewSession(path, multiUser);
        keeper.SetConnected(true);
        keeper.StartTransaction();
        int32_t page = AddText(keeper, "alt");
        keeper.Commit(false);

        // Not the last session: its pages go, its slot is free again.
        TDIZLocalSession& leaver = NewSession(path, multiUser);
        leaver.SetConnected(true);
        int32_t leaverID = leaver.FSessionID;
        leaver.StartTransaction();
        SetText(leaver, page, "neu");
        leaver.SetConnected(false);
        EXPECT_FALSE(leaver.InTransaction());
        EXPECT_FALSE(PM(keeper)->HasChanges(leaverID));
        TDIZLocalSession& next = NewSession(path, multiUser);
        next.SetConnected(true);
        EXPECT_EQ(next.FSessionID, leaverID);
        // An empty transaction under the reused id: pages left behind by the leaver would be
        // committed here and turn "alt" into "neu".
        next.StartTransaction();
        next.Commit(false);
        EXPECT_EQ(GetText(keeper, page), "alt");

        // The last session: discarded before the file closes.
        next.SetConnected(false);
        keeper.StartTransaction();
        SetText(keeper, page, "neu");
        keeper.SetConnected(false);
        // Opens the file through a new object, so the text read comes from the file and not from a
        // page kept in memory.
        TDIZLocalSession& reader = NewSession(path, multiUser);
        reader.SetConnected(true);
        EXPECT_EQ(GetText(reader, page), "alt") << multiUser;
        sessions.clear();
    }
}

TEST_F(LocalSessionTest, TableListRoutinesAndCaseInsensitiveLookups)
{
    Create(path);
    TDIZLocalSession& s = NewSession(path);
    rtl::TStringList none;
    s.GetTablesList(none);  // not connected: no side effect
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(s.TableExists("Auftrag"));
    EXPECT_EQ(DatabaseDataList()->Count(), 2);

    s.SetConnected(true);
    auto* db = static_cast<TDIZDiskDatabaseData*>(s.DatabaseData());
    // The list is changed under the tables lock, and the changes are applied before the lock is
    // released.
    db->LockTables();
    db->AddTableToList(7, "Auftrag", 10, 11, 12);
    db->AddTableToList(8, "AufPos", 13, 14, 15);
    db->RenameTableInList("AufPos", "Positionen");
    db->DiskPageManager()->ApplyChanges(-2);  // as the table routines commit it
    db->UnlockTables();
    EXPECT_TRUE(s.TableExists("AUFTRAG"));
    EXPECT_TRUE(s.TableExists("positionen"));
    EXPECT_FALSE(s.TableExists("AufPos"));
    int32_t id, meta, most, locks;
    db->FindTableInList("auftrag", id, meta, most, locks);
    // Added as id 7 with the numbers 10, 11 and 12; a lookup in other letter case returns the same
    // entry.
    EXPECT_EQ(id, 7);
    EXPECT_EQ(meta, 10);
    EXPECT_EQ(locks, 12);

    // The list is in the file: a new connection sees it.
    s.SetConnected(false);
    TDIZLocalSession& t = NewSession(path);
    rtl::TStringList names;
    t.SetConnected(true);
    t.GetTablesList(names);
    ASSERT_EQ(names.Count(), 2);
    // Names keep their spelling and the order of adding, and the renamed table appears under its
    // new name.
    EXPECT_EQ(names[0], "Auftrag");
    EXPECT_EQ(names[1], "Positionen");
    static_cast<TDIZDiskDatabaseData*>(t.DatabaseData())->RemoveTableFromList("AUFTRAG");
    EXPECT_FALSE(t.TableExists("Auftrag"));
}

TEST_F(LocalSessionTest, TheTablesLockWaitIsBoundedAndRunsThroughTheInjectedClock)
{
    Create(path);
    // Different session names give two objects on one file, so the lock is contested between them
    // as it would be between processes.
    TDIZLocalSession& a = NewSession(path, true, "eins");
    TDIZLocalSession& b = NewSession(path, true, "zwei");  // a second object: its own file handle
    a.SetConnected(true);
    b.SetConnected(true);
    ASSERT_NE(a.DatabaseData(), b.DatabaseData());
    auto* da = static_cast<TDIZDiskDatabaseData*>(a.DatabaseData());
    auto* db = static_cast<TDIZDiskDatabaseData*>(b.DatabaseData());
    da->LockTables();
    uint64_t before = waits.SleptMs;
    EXPECT_EQ(ExpectDIZ([&] { db->LockTables(); }), 20210);
    // 4500 tries of 20 ms make 90000 ms, counted by the injected clock. The 20 tries of 1 ms from
    // NewSession belong to the header area and do not shorten this wait.
    EXPECT_EQ(waits.SleptMs - before, 4500u * 20u);
    da->UnlockTables();
    db->LockTables();
    EXPECT_EQ(ExpectDIZ([&] { da->UnlockTables(); }), 20211);
    db->UnlockTables();
}

// --- several processes ------------------------------------------------------

TEST_F(LocalSessionTest, ProcessesGetDistinctSessionsAndRisingObjectIds)
{
    Create(path);
    TDIZLocalSession& s = NewSession(path, true);
    s.SetConnected(true);
    SessionProcess other;
    // The answer is the session id, or a text that starts with "error". rfind with position 0
    // tests just the start of the string.
    std::string id = other.Cmd("connect " + path + " 1 -");
    ASSERT_NE(id.rfind("error", 0), 0u) << id;
    EXPECT_NE(std::stoi(id), s.FSessionID);
    EXPECT_EQ(s.GetDBFileConnectionsCount(), 2);
    EXPECT_EQ(other.Cmd("count"), "2");

    int32_t last = 0;
    for (int i = 0; i < 6; ++i) {
        // Even rounds ask the helper and odd rounds ask this process. Each id must exceed the one
        // the other side just got, which counters kept per process would not achieve.
        int32_t next = i % 2 ? s.DatabaseData()->GetNewObjectId() : std::stoi(other.Cmd("objid"));
        EXPECT_GT(next, last);
        last = next;
    }
    EXPECT_EQ(other.Cmd("disconnect"), "ok");
    EXPECT_EQ(s.GetDBFileConnectionsCount(), 1);
}

TEST_F(LocalSessionTest, ASecondSingleUserProcessIsReadOnly)
{
    Create(path);
    TDIZLocalSession& s = NewSession(path);
    s.SetConnected(true);
    EXPECT_FALSE(s.FReadOnly);
    SessionProcess other;
    // The second process connects without an error; its id is 0 again, as ids of single-user
    // sessions are counted per process.
    EXPECT_EQ(other.Cmd("connect " + path + " 0 -"), "0");
    EXPECT_EQ(other.Cmd("readonly"), "1");
    // Gone from the file again, the next process gets it for itself.
    s.SetConnected(false);
    EXPECT_EQ(other.Cmd("disconnect"), "ok");
    SessionProcess third;
    EXPECT_EQ(third.Cmd("connect " + path + " 0 -"), "0");
    EXPECT_EQ(third.Cmd("readonly"), "0");
}

TEST_F(LocalSessionTest, BankTransfersOfSeveralProcessesKeepTheSumAndLoseNoTransfer)
{
    Create(path);
    // Two accounts and a counter. Transfers move money between the first two values, which must
    // keep adding up to 150000, and the third counts the transfers.
    const int64_t start[3] = {100000, 50000, 0};
    int32_t page;
    {
        TDIZLocalSession& s = NewSession(path, true);
        s.SetConnected(true);
        s.StartTransaction();
        TDIZPage* p = PM(s)->AddPage(s.FSessionID, ptTableMetaData);
        std::memcpy(p->PageData(), start, sizeof start);
        page = p->PageNo;
        PM(s)->PutPage(p);
        s.Commit(false);
        sessions.clear();
    }
    constexpr int kProcesses = 3, kTransfers = 40;
    // With the helpers' usual lock waits, and with waits that give up almost
    // at once: a process that finds the tables lock taken for longer than
    // its wait lasts (the others take it again right after each of their
    // transfers) tries that transfer again, and none is lost either way.
    int round = 0;
    for (const int pauseUs : {200, 0}) {
        SCOPED_TRACE("pause " + std::to_string(pauseUs) + " us per lock retry");
        ++round;
        std::vector<std::unique_ptr<SessionProcess>> procs;
        for (int i = 0; i < kProcesses; ++i) {
            procs.push_back(std::make_unique<SessionProcess>());
            ASSERT_NE(procs.back()->Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
            ASSERT_EQ(procs.back()->Cmd("pause " + std::to_string(pauseUs)), "ok");
        }
        // Send does not wait for the answer, so the helpers work at the same time; the answers are
        // collected afterwards.
        for (int i = 0; i < kProcesses; ++i)
            procs[i]->Send("transfer " + std::to_string(page) + " " + std::to_string(kTransfers) + " " +
                           std::to_string(i + 1));
        int refused = 0;
        for (auto& p : procs) {
            const std::string answer = p->Answer();
            ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer;
            // Skips "ok " and reads the number of refused attempts: "ok 7" gives 7.
            refused += std::stoi(answer.substr(3));
        }
        procs.clear();
        std::cout << "[          ] pause " << pauseUs << " us: " << refused << " transfers refused and tried again"
                  << std::endl;

        TDIZLocalSession& s = NewSession(path, true);
        s.SetConnected(true);
        int64_t v[3];
        TDIZPage* p = PM(s)->GetPage(s.FSessionID, page, ptAny, true);
        std::memcpy(v, p->PageData(), sizeof v);
        PM(s)->PutPage(p);
        EXPECT_EQ(v[0] + v[1], start[0] + start[1]);
        // The page is kept between the rounds, so 3 processes with 40 transfers make 120 after the
        // first round and 240 after the second. Two processes overwriting each other's update
        // would leave it lower.
        EXPECT_EQ(v[2], round * kProcesses * kTransfers);
        sessions.clear();
    }
}

TEST_F(LocalSessionTest, AKilledHolderOfTheTablesLockLetsTheOthersGoOn)
{
    Create(path);
    TDIZLocalSession& s = NewSession(path, true);
    s.SetConnected(true);
    auto* db = static_cast<TDIZDiskDatabaseData*>(s.DatabaseData());
    SessionProcess holder;
    ASSERT_NE(holder.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
    ASSERT_EQ(holder.Cmd("locktables 1"), "ok");
    EXPECT_EQ(ExpectDIZ([&] { db->LockTables(); }), 20210);
    EXPECT_EQ(s.GetDBFileConnectionsCount(), 2);
    holder.Kill();
    // Nobody released the lock by a call, so it must have ended with the process that held it.
    db->LockTables();
    db->UnlockTables();
    // Its session slot went with it.
    EXPECT_EQ(s.GetDBFileConnectionsCount(), 1);
}

TEST_F(LocalSessionTest, ReplacingTheFileIsRefusedWhileAnyOtherConnectionExists)
{
    Create(path);
    TDIZLocalSession& s = NewSession(path, true);
    s.SetConnected(true);
    auto* db = static_cast<TDIZDiskDatabaseData*>(s.DatabaseData());
    db->CheckFileReplaceAllowed();

    {
        TDIZLocalSession& second = NewSession(path, true);
        second.SetConnected(true);
        // A second session on the same object is enough for a refusal; no other process is needed.
        EXPECT_EQ(ExpectDIZ([&] { db->CheckFileReplaceAllowed(); }), 20296);
        second.SetConnected(false);
    }
    {
        SessionProcess other;
        ASSERT_NE(other.Cmd("connect " + path + " 1 -").rfind("error", 0), 0u);
        EXPECT_EQ(ExpectDIZ([&] { db->CheckFileReplaceAllowed(); }), 20296);
        EXPECT_EQ(other.Cmd("replacecheck"), "error 20296");
        EXPECT_EQ(other.Cmd("disconnect"), "ok");
        db->CheckFileReplaceAllowed();
    }
    // The multi-user object has to go before a single-user session can use the file.
    s.SetConnected(false);
    {
        // A read-only process holds no slot, but the exclusive open sees it.
        TDIZLocalSession& single = NewSession(path);
        single.SetConnected(true);
        SessionProcess reader;
        EXPECT_EQ(reader.Cmd("connect " + path + " 0 -"), "0");
        EXPECT_EQ(reader.Cmd("readonly"), "1");
        // With this session gone, the helper's open file is the one remaining obstacle.
        single.SetConnected(false);
        EXPECT_EQ(ExpectDIZ([&] { AcquireFileForReplace(path); }), 20296);
        EXPECT_EQ(reader.Cmd("disconnect"), "ok");
    }
    // The returned file stays open in this variable until the test ends, which keeps the connect
    // below out.
    auto file = AcquireFileForReplace(path);
    EXPECT_TRUE(file->IsOpen());
    // While it is held, nobody opens the database.
    TDIZLocalSession& late = NewSession(path, true);
    EXPECT_NE(ExpectDIZ([&] { late.SetConnected(true); }), 0);
    EXPECT_FALSE(late.Connected());
}

}  // namespace
