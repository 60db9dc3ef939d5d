// Tables of the three engines through the same cursor calls: a table of a
// database file, of "MEMORY" and of "TEMP".  Also what a session does with
// the cursors still open on it when it disconnects or goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/expression/expression_startup.h"
#include "engine/storage/blob_test_support.h"
#include "engine/storage/cursor_test_support.h"
#include "engine/storage/database_objects.h"
#include "engine/storage/disk_table.h"
#include "engine/storage/local_cursor.h"
#include "engine/storage/local_session.h"
#include "engine/storage/memory_engine.h"
#include "engine/storage/records_test_support.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/temporary_engine.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace storage_test;
using cursor_test::AddIndexDef;
using enum TDIZAdvancedFieldType;
using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;

namespace {

// The tests branch on this wherever the engines differ: only Disk has a file, locks between
// processes and changes that can be rolled back, and only Temp refuses to change records once they
// are stored.
enum class Engine { Disk, Memory, Temp };

// The names become suffixes of the parameterised tests, so they must differ from each other and
// hold only letters, digits or underscores, as GoogleTest demands.
std::string EngineName(Engine e)
{
    switch (e) {
    case Engine::Disk:
        return "Disk";
    case Engine::Memory:
        return "Memory";
    case Engine::Temp:
        return "Temp";
    }
    return "?";
}

// A cursor with its record buffers, as a dataset holds them; its table
// may be closed under it with its session.
struct Cursor : cursor_test::RecordCursor {
    Cursor(TDIZLocalSession& s, const std::string& table) : RecordCursor(s, table, true) {}

    int Insert(const std::string& name)
    {
        // Insert, Find, Edit and Names all work on field 1, so they suit only tables whose second
        // field is a string; field 0 is the number.
        return RecordCursor::Insert([&] { SetText(1, name); });
    }
    // Walks the records in the cursor's present order and view, so an active index, filter or
    // range applies. On success the cursor stays on the record found, which Edit and
    // InternalDelete then act on; on failure it has run to the end.
    bool Find(const std::string& name)
    {
        c.InternalFirst();
        while (c.GetRecordBuffer(grmNext) == grrOK)
            if (Text(1) == name)
                return true;
        return false;
    }
    int Edit(const std::string& newName)
    {
        // Changes the record the cursor stands on, so a successful Find or another positioning
        // call must come first.
        return RecordCursor::Edit([&] { SetText(1, newName); });
    }
    // Names forwards, and checked against the names backwards.
    std::vector<std::string> Names()
    {
        // The limit of 100000 ends a walk over a damaged chain of records or index pages that
        // never reports its end; the test then fails instead of hanging.
        std::vector<std::string> out, back;
        // InternalFirst stands before the first record, so the first grmNext reads record one;
        // InternalLast and grmPrior mirror this from the other end.
        c.InternalFirst();
        while (c.GetRecordBuffer(grmNext) == grrOK && out.size() < 100000)
            out.push_back(Text(1));
        c.InternalLast();
        while (c.GetRecordBuffer(grmPrior) == grrOK && back.size() < 100000)
            back.push_back(Text(1));
        std::reverse(back.begin(), back.end());
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(out, back) << "forwards and backwards differ";
        return out;
    }
    std::vector<int32_t> Numbers() { return Ints(0, 100000); }
};

// Builds a definition for AddIndex on a single field. The one made by AddIndexDef sits in the
// local defs and goes with it on return, so its properties are assigned to a copy that the caller
// owns.
std::unique_ptr<TDIZIndexDef> NewIndexDef(const std::string& name, const std::string& field, const std::string& dir,
                                          bool unique)
{
    TDIZIndexDefs defs;
    TDIZIndexDef* made = AddIndexDef(defs, name, field, dir, "CASE");
    made->SetUnique(unique);
    auto copy = std::make_unique<TDIZIndexDef>();
    copy->Assign(*made);
    return copy;
}

// The bytes of a file, read raw through its handle.
std::vector<uint8_t> FileBytes(int handle)
{
    // pread takes its own offset and leaves the file position of the handle alone, so the engine
    // can go on using the same handle afterwards. A read error ends the loop just as the end of
    // the file does, and what was read up to then is returned.
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(handle, chunk, sizeof chunk, at);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
        at += n;
    }
    return bytes;
}

// Compares plain bytes, without regard to case or encoding. An empty text would count as found in
// any non-empty file, so callers pass a real one.
bool Holds(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Whether an engine temporary file (which must not be empty) holds text.
bool FileHolds(int handle, const std::string& text)
{
    // An empty or unreadable file would make every check for missing text pass without having
    // looked at anything, hence the check that bytes were read.
    const std::vector<uint8_t> bytes = FileBytes(handle);
    EXPECT_FALSE(bytes.empty());
    return Holds(bytes, text);
}

// The handles of this process on files that have no name (the engine's
// temporary files).
std::vector<int> NamelessFileHandles()
{
    // Linux shows each open handle as a link under /proc/self/fd, and the target of a file that
    // has been unlinked ends in " (deleted)". A handle whose link cannot be read, such as one
    // closed since the listing, is skipped.
    std::vector<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.find(" (deleted)") != std::string::npos)
            out.push_back(std::stoi(entry.path().filename().string()));
    }
    return out;
}

// Padding to five digits makes the order of the strings the order of the numbers, so Secret(7),
// "GEHEIM-00007", sorts before Secret(123), "GEHEIM-00123". The fixed prefix is what the tests
// look for in the raw bytes of temporary files.
std::string Secret(int i)
{
    char b[32];
    std::snprintf(b, sizeof b, "GEHEIM-%05d", i);
    return b;
}

// Gives each test a fresh list of databases and a new, empty database file in a scratch directory.
// Sessions come from Connect and belong to the fixture, so a test can end all of them at once with
// sessions.clear().
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list has to exist before any session is used. The creator session only makes the
        // file and is gone before a test connects its own sessions.
        CreateDatabaseDataList();
        TDIZLocalSession creator;
        ConfigureDisk(creator);
        creator.CreateDatabase();
    }
    void TearDown() override
    {
        // The budget is not tied to a session or table, so a test that lowered it to a few records
        // would change the tests after it in the same process.
        SetTemporaryMemoryBudget(-1, -1);
        // The sessions go before the databases they are connected to; the reverse order is tried
        // on purpose in the last test of the suite.
        sessions.clear();
        FreeDatabaseDataList();
    }
    // All disk sessions of a test get the same path and the same waits object, so a second
    // Connect(Engine::Disk) opens the same file.
    void ConfigureDisk(TDIZLocalSession& s) { cursor_test::ConfigureSession(s, path, &waits, 4096); }
    TDIZLocalSession& Connect(Engine e)
    {
        // Each session sits in its own heap object, so the reference returned stays valid when
        // later calls make the vector grow. It dangles once sessions is cleared.
        sessions.push_back(std::make_unique<TDIZLocalSession>());
        TDIZLocalSession& s = *sessions.back();
        switch (e) {
        case Engine::Disk:
            ConfigureDisk(s);
            break;
        case Engine::Memory:
            // The in-memory and the temporary engine are chosen by their reserved database name
            // alone and need no path. The name has to be set before the session connects.
            s.FDatabaseName = kMemoryDatabaseName;
            break;
        case Engine::Temp:
            s.FDatabaseName = kTemporaryDatabaseName;
            break;
        }
        s.SetConnected(true);
        return s;
    }
    // Kunden: Nr (autoinc), Name; index IX_NAME on Name.
    void CreateKunden(TDIZLocalSession& s, const std::string& table = "Kunden", bool disableTempFiles = false)
    {
        // Makes the standard table of these tests. The table holds no rows afterwards, and the
        // cursor that made it is gone on return, so nothing here keeps the table open.
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftAutoInc}, {"Name", aftString, 40}});
        TDIZIndexDefs indexes;
        AddIndexDef(indexes, "IX_NAME", "Name");
        TDIZLocalCursor creator(&s);
        creator.FTableName = table;
        // Must be set before CreateTable, which is the only call on this cursor that can pass the
        // choice on to the new table.
        creator.FDisableTempFiles = disableTempFiles;
        creator.CreateTable(fields, indexes, TDIZConstraintDefs());
    }

    ScratchDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    std::string path = dir.File("firma.db");
    CountingWaits waits;
    // Declared last and so destroyed first, while waits and the scratch directory that the
    // sessions use still exist.
    std::vector<std::unique_ptr<TDIZLocalSession>> sessions;
};

// Runs each TEST_P once per engine. Where behaviour differs, the tests ask Kind() or Changeable()
// and check both outcomes, so that a change which makes the engines alike by accident is noticed
// too.
class EveryEngine : public EngineTest, public ::testing::WithParamInterface<Engine> {
protected:
    Engine Kind() const { return GetParam(); }
    // Temporary tables are filled once: their records are never changed.
    bool Changeable() const { return Kind() != Engine::Temp; }
};

// The generator names the instances after their engine, as in
// "Engines/EveryEngine.TransactionsCommitAndRollBack/Temp", so that a single engine can be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(Engines, EveryEngine, ::testing::Values(Engine::Disk, Engine::Memory, Engine::Temp),
                         [](const auto& info) { return EngineName(info.param); });

TEST_P(EveryEngine, TablesAreMadeFilledReadAndChangedThroughTheCursor)
{
    TDIZLocalSession& s = Connect(Kind());
    CreateKunden(s);
    // The table was made as "Kunden": names are looked up without regard to letter case.
    EXPECT_TRUE(s.TableExists("KUNDEN"));
    // ExpectDIZ hands back the error code of the exception, so the test pins the exact refusal and
    // not just the fact that something was thrown.
    EXPECT_EQ(ExpectDIZ([&] { CreateKunden(s); }), 30395);  // never replaced with its rows

    Cursor k(s, "Kunden");
    k.Open();
    // Tables of this process need no locks between processes.
    EXPECT_EQ(k.c.FTableLockedByCursor, Kind() == Engine::Disk);
    // Asking for the lock and giving it back must succeed with every engine, also where the table
    // takes no lock when it opens, so that callers need not know the engine.
    EXPECT_TRUE(k.c.LockTable(TDIZLockType::ltX, 1, 0, false));
    EXPECT_TRUE(k.c.UnlockTable(TDIZLockType::ltX, false));
    EXPECT_FALSE(k.c.TableData() == nullptr);
    // DiskTableData is null for tables of this process. Code that needs the file has to test it,
    // while TableData is there for every open table.
    EXPECT_EQ(k.c.DiskTableData() != nullptr, Kind() == Engine::Disk);
    EXPECT_EQ(k.c.FFieldValuesOffset, 1);
    // One byte comes before the field values, the number takes 4 and the string of 40 takes 41, so
    // the bookmark begins at 46, straight after the last field.
    EXPECT_EQ(k.c.FBookmarkOffset, 1 + 4 + 41);
    for (const char* name : {"Schulz", "Ärzte GmbH", "meyer", "Bauer"})
        EXPECT_EQ(k.Insert(name), 0) << name;
    EXPECT_EQ(k.c.GetRecordCount(), 4);
    EXPECT_EQ(k.Numbers(), (std::vector<int32_t> {1, 2, 3, 4}));  // autoinc in physical order
    // The argument is the index of the field, not a record number.
    EXPECT_EQ(k.c.LastAutoincValue(0), 4);

    // Record numbers in physical order.
    k.c.SetRecNo(3);
    EXPECT_EQ(k.Text(1), "meyer");
    EXPECT_EQ(k.c.GetRecNo(), 3);
    k.c.SetRecNo(99);  // beyond the end: the last record
    EXPECT_EQ(k.c.GetRecNo(), 4);
    k.c.InternalFirst();
    // After InternalFirst the cursor stands before the first record, which has no number, hence -1
    // until a record is read.
    EXPECT_EQ(k.c.GetRecNo(), -1);

    // Index order, case-insensitive and German.
    Cursor byName(s, "Kunden");
    // A second cursor on the same table with an order of its own. It stays open through the
    // changes k makes below, so its reads also check that the index was kept up to date.
    byName.Open("IX_NAME");
    // "Ä" sorts with "A" and so before "Bauer", and the lower-case "meyer" comes between "Bauer"
    // and "Schulz"; a comparison by bytes would put both at the end.
    EXPECT_EQ(byName.Names(), (std::vector<std::string> {"Ärzte GmbH", "Bauer", "meyer", "Schulz"}));
    ASSERT_TRUE(k.Find("Schulz"));
    // The ID names the record in the table and not a place in k's order, so it can be handed to
    // byName as well.
    const TDIZPageItemID schulz = k.c.CurrentRecordID;
    ASSERT_TRUE(k.Find("Bauer"));
    const TDIZPageItemID bauer = k.c.CurrentRecordID;
    // The same two records compare differently by cursor: by name "Schulz" comes after "Bauer",
    // giving 1, while in physical order "Schulz" was inserted first and "Bauer" last, giving -1.
    EXPECT_EQ(byName.c.CompareRecordsOrder(schulz, bauer), 1);
    EXPECT_EQ(k.c.CompareRecordsOrder(schulz, bauer), -1);

    ASSERT_TRUE(k.Find("meyer"));
    if (Changeable()) {
        // The edit has to move the index entry along with the record, which byName shows on the
        // next line.
        EXPECT_EQ(k.Edit("Meyer & Söhne"), 0);
        EXPECT_EQ(byName.Names(), (std::vector<std::string> {"Ärzte GmbH", "Bauer", "Meyer & Söhne", "Schulz"}));
        // Delete: the cursor moves on to the next record.
        ASSERT_TRUE(k.Find("Meyer & Söhne"));
        k.c.InternalDelete();
        EXPECT_EQ(k.c.FErrorCode, 0);
        // k has no index and walks in physical order: Schulz, Ärzte GmbH, Meyer & Söhne, Bauer.
        // Deleting the third leaves it on "Bauer"; deleting that, now the last, takes it back to
        // "Ärzte GmbH".
        EXPECT_EQ(k.Text(1), "Bauer");
        // The last record: the cursor goes to the new last one.
        k.c.InternalDelete();
        EXPECT_EQ(k.c.FErrorCode, 0);
        EXPECT_EQ(k.Text(1), "Ärzte GmbH");
        EXPECT_EQ(byName.Names(), (std::vector<std::string> {"Ärzte GmbH", "Schulz"}));
        EXPECT_EQ(k.c.GetRecordCount(), 2);
    } else {
        // Refused as a failed change, or in temporary mode with its own code;
        // nothing changes either way.
        EXPECT_EQ(k.Edit("Meyer & Söhne"), CursorResultUpdateFailed);
        k.c.InternalCancel(false);  // as the dataset does after a refused post
        // Reads the stored record into the buffer again, so that the delete below starts from an
        // unchanged record and is refused for being a delete, not for a stale buffer.
        ASSERT_EQ(k.c.GetRecordBuffer(grmCurrent), grrOK);
        k.c.InternalDelete();
        EXPECT_EQ(k.c.FErrorCode, CursorResultDeleteFailed);
        // The flag changes only which code is reported. It is put back afterwards so that the rest
        // of the test runs on an ordinary cursor.
        k.c.FTemporary = true;
        EXPECT_EQ(k.Edit("Meyer & Söhne"), CursorResultTemporaryUpdate);
        k.c.InternalDelete();
        EXPECT_EQ(k.c.FErrorCode, CursorResultTemporaryDelete);
        k.c.FTemporary = false;
        EXPECT_EQ(byName.Names(), (std::vector<std::string> {"Ärzte GmbH", "Bauer", "meyer", "Schulz"}));
        EXPECT_EQ(k.c.GetRecordCount(), 4);
    }
}

// Opening by definitions falls back to creating the table only if the cursor is in design mode and
// the table belongs to this process. The same cursor is tried first without the mode and then with
// it.
TEST_P(EveryEngine, InDesignModeAMissingTableOfThisProcessIsMadeFromTheDefinitionsGiven)
{
    TDIZLocalSession& s = Connect(Kind());
    TDIZFieldDefs fields;
    records_test::DefineFields(fields, {{"Nr", aftAutoInc}, {"Name", aftString, 40}});
    TDIZIndexDefs indexes;
    AddIndexDef(indexes, "IX_NAME", "Name");
    TDIZLocalCursor c(&s);
    c.FTableName = "Entwurf";
    const int missing = ExpectDIZ([&] { c.OpenTableByFieldDefs(&fields, &indexes, nullptr); });
    EXPECT_NE(missing, 0);
    if (Kind() != Engine::Disk) {
        // Only the two engines of this process are held to this code; for a database file any
        // error will do.
        EXPECT_EQ(missing, 10028);
    }
    // A refused open must not leave a half-made table behind.
    EXPECT_FALSE(s.TableExists("Entwurf"));
    c.FIsDesignMode = true;
    if (Kind() == Engine::Disk) {
        // Tables of a database file are made only by CreateTable.
        EXPECT_NE(ExpectDIZ([&] { c.OpenTableByFieldDefs(&fields, &indexes, nullptr); }), 0);
        EXPECT_FALSE(s.TableExists("Entwurf"));
        return;
    }
    c.OpenTableByFieldDefs(&fields, &indexes, nullptr);
    EXPECT_TRUE(c.FIsOpen);
    // The definitions are read back from the opened table, which shows that both fields and the
    // index arrived in it.
    EXPECT_EQ(c.FieldDefs().Count(), 2);
    EXPECT_EQ(c.IndexDefs().Count(), 1);
    EXPECT_TRUE(s.TableExists("Entwurf"));
}

// Follows the number of indexes and constraints through adding, dropping and dropping all. A
// unique index brings a constraint with it, and that must go when the index goes.
TEST_P(EveryEngine, IndexesAreAddedDroppedAndKeptUnique)
{
    TDIZLocalSession& s = Connect(Kind());
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    for (const char* name : {"b", "c", "a"})
        ASSERT_EQ(k.Insert(name), 0);

    // "ix_name" clashes with the existing "IX_NAME" although the case and the field differ: index
    // names are unique in a table without regard to case.
    EXPECT_EQ(ExpectDIZ([&] { k.c.AddIndex(*NewIndexDef("ix_name", "Nr", "ASC", false)); }), 20022);
    // The table already holds three records, so adding an index also has to build it from what is
    // there and check its uniqueness.
    k.c.AddIndex(*NewIndexDef("IX_NR_DESC", "Nr", "DESC", true));
    EXPECT_EQ(k.c.IndexDefs().Count(), 2);
    EXPECT_EQ(k.c.ConstraintDefs().Count(), 1);  // the unique index became a constraint
    // From here on names are unique too, which the refused insert below relies on; plain IX_NAME
    // allows duplicates.
    k.c.AddIndex(*NewIndexDef("IX_NAME_U", "Name", "ASC", true));

    Cursor byNr(s, "Kunden");
    byNr.Open("IX_NR_DESC");
    // The rows were inserted as b, c, a and numbered 1, 2, 3, so the descending index gives 3, 2,
    // 1.
    EXPECT_EQ(byNr.Numbers(), (std::vector<int32_t> {3, 2, 1}));

    // A duplicate of a unique key is refused with the constraint's message
    // and leaves nothing behind.
    EXPECT_EQ(k.Insert("a"), CursorResultMessage);
    EXPECT_FALSE(k.c.FErrorMessage.empty());
    // The record and its entries in the other indexes have to be taken back when one unique index
    // refuses the key.
    EXPECT_EQ(k.c.GetRecordCount(), 3);
    EXPECT_EQ(k.Insert("d"), 0);
    // Only the number of rows is compared, so the test does not depend on whether the refused
    // insert used up an automatic number.
    EXPECT_EQ(byNr.Numbers().size(), 4u);

    // The cursor standing on this index is closed before the index is dropped beneath it.
    byNr.c.CloseTable();
    k.c.DeleteIndex("IX_NR_DESC");
    EXPECT_EQ(ExpectDIZ([&] { k.c.DeleteIndex("IX_NR_DESC"); }), 20021);
    // IX_NAME and IX_NAME_U are left, and with them the one constraint that belongs to IX_NAME_U.
    EXPECT_EQ(k.c.IndexDefs().Count(), 2);
    EXPECT_EQ(k.c.ConstraintDefs().Count(), 1);
    k.c.DeleteAllIndexes();
    EXPECT_EQ(k.c.IndexDefs().Count(), 0);
    EXPECT_EQ(k.Insert("a"), 0);  // no unique index any more
    // The rows are now b, c, a, d and a second a.
    EXPECT_EQ(k.c.GetRecordCount(), 5);

    // Renamed fields.
    EXPECT_EQ(ExpectDIZ([&] { k.c.RenameField("Fehlt", "X"); }), 30343);
    // "nr" is refused because "Nr" exists and field names are compared without regard to case. A
    // missing source field has a code of its own.
    EXPECT_EQ(ExpectDIZ([&] { k.c.RenameField("Name", "nr"); }), 30344);
    k.c.RenameField("Name", "Kundenname");
    EXPECT_EQ(k.c.FieldDefs().GetFieldDef(1)->Name(), "Kundenname");
}

// A not-null constraint must hold for inserts and for edits. The edit part is left out for
// temporary tables, which refuse every edit anyway.
TEST_P(EveryEngine, ConstraintsAreCheckedOnEveryPost)
{
    TDIZLocalSession& s = Connect(Kind());
    TDIZFieldDefs fields;
    records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Name", aftString, 20}});
    TDIZConstraintDefs constraints;
    // The constraint names its column by text, and the message of a refused post is expected to
    // contain that name.
    constraints.AddNotNull()->SetColumnName("Name");
    TDIZLocalCursor creator(&s);
    creator.FTableName = "Kunden";
    creator.CreateTable(fields, TDIZIndexDefs(), constraints);
    Cursor k(s, "Kunden");
    k.Open();
    ASSERT_EQ(k.c.ConstraintDefs().Count(), 1);
    EXPECT_EQ(k.Insert(""), CursorResultMessage);  // an empty string is null
    EXPECT_NE(k.c.FErrorMessage.find("Name"), std::string::npos) << k.c.FErrorMessage;
    EXPECT_EQ(k.c.GetRecordCount(), 0);
    EXPECT_EQ(k.Insert("da"), 0);
    if (Changeable()) {
        ASSERT_TRUE(k.Find("da"));
        EXPECT_EQ(k.Edit(""), CursorResultMessage);
        // The refused edit leaves the cursor in the middle of a change. It has to be cancelled and
        // the record read again before the buffer shows the stored "da".
        k.c.InternalCancel(false);
        ASSERT_EQ(k.c.GetRecordBuffer(grmCurrent), grrOK);
        EXPECT_EQ(k.Text(1), "da");
    }
    EXPECT_EQ(k.c.GetRecordCount(), 1);
}

// Takes a table through renaming, emptying and deleting, first while another cursor holds it open
// and then free. A second table, Artikel, serves as the taken name and must come through
// untouched.
TEST_P(EveryEngine, TablesAreRenamedEmptiedAndDeleted)
{
    TDIZLocalSession& s = Connect(Kind());
    CreateKunden(s);
    CreateKunden(s, "Artikel");
    {
        // The block ends k before the renames below; as long as k is open, renaming and deleting
        // are refused.
        Cursor k(s, "Kunden");
        k.Open();
        for (const char* name : {"x", "y"})
            ASSERT_EQ(k.Insert(name), 0);
        // Another cursor has the table open.
        TDIZLocalCursor other(&s);
        other.FTableName = "Kunden";
        EXPECT_EQ(ExpectDIZ([&] { other.RenameTable("Kunden2"); }), 10150);
        // Taken after the refused rename and before the refused delete, so that the comparison
        // covers the delete alone.
        const int32_t namedObjects = s.NamedObjectCount();
        EXPECT_EQ(ExpectDIZ([&] { other.DeleteTable(); }), 20017);
        // A refused delete changes nothing, the session's objects included.
        EXPECT_EQ(s.NamedObjectCount(), namedObjects);
        EXPECT_EQ(k.c.LastAutoincValue(0), 2);
        EXPECT_EQ(k.c.GetRecordCount(), 2);
    }
    TDIZLocalCursor c(&s);
    c.FTableName = "Kunden";
    // The exact present name and the name of another table are refused with different codes. The
    // second is given in capitals, so it also shows that the clash is found without regard to
    // case.
    EXPECT_EQ(ExpectDIZ([&] { c.RenameTable("Kunden"); }), 30452);
    EXPECT_EQ(ExpectDIZ([&] { c.RenameTable("ARTIKEL"); }), 30451);
    c.RenameTable("KUNDEN");  // only the letter case
    // Starts from "KUNDEN", the name the line above gave the table: the cursor's own table name
    // moves along with each rename, as the next check shows.
    c.RenameTable("Stammkunden");
    EXPECT_EQ(c.FTableName, "Stammkunden");
    EXPECT_FALSE(s.TableExists("Kunden"));
    EXPECT_TRUE(s.TableExists("Stammkunden"));
    {
        Cursor k(s, "Stammkunden");
        k.Open("IX_NAME");
        // Opened by index after the rename: the rows and the index must both have come along under
        // the new name.
        EXPECT_EQ(k.Names(), (std::vector<std::string> {"x", "y"}));
    }

    // Emptying keeps the table and its indexes; the counters start again.
    c.EmptyTable();
    {
        Cursor k(s, "Stammkunden");
        k.Open("IX_NAME");
        EXPECT_EQ(k.c.GetRecordCount(), 0);
        // Walks the index, which has to be emptied together with the records; a stale entry would
        // show up here even though the count is 0.
        EXPECT_TRUE(k.Names().empty());
        ASSERT_EQ(k.Insert("z"), 0);
        EXPECT_EQ(k.Names(), (std::vector<std::string> {"z"}));
        EXPECT_EQ(k.c.GetRecordCount(), 1);
    }

    c.DeleteTable();
    EXPECT_FALSE(s.TableExists("Stammkunden"));
    // c still carries the name of the deleted table. Deleting, emptying and renaming a missing
    // table each report their own code.
    EXPECT_EQ(ExpectDIZ([&] { c.DeleteTable(); }), 20132);
    EXPECT_EQ(ExpectDIZ([&] { c.EmptyTable(); }), 20133);
    EXPECT_EQ(ExpectDIZ([&] { c.RenameTable("X"); }), 20134);
    Cursor gone(s, "Stammkunden");
    EXPECT_NE(ExpectDIZ([&] { gone.Open(); }), 0);
    // A failed open must leave the cursor closed, so that the same cursor can try again below.
    EXPECT_FALSE(gone.c.FIsOpen);
    if (Kind() != Engine::Disk) {
        EXPECT_EQ(ExpectDIZ([&] { gone.Open(); }), 10028);
    }
    EXPECT_TRUE(s.TableExists("Artikel"));
}

// A MEMORY or TEMP table is emptied also while other cursors have it open:
// their filtered views must not go on from what the records were.  The
// cursor that empties it (from the middle of its rows) stays open on its
// index and starts again before the first record; the counters start
// again.
TEST_F(EngineTest, AFilteredViewOfAnotherCursorSeesTheVolatileTableEmptied)
{
    // Filters are parsed by the expression engine, which has to be registered first. The static
    // runs this once per test function, however often its body runs; other tests in this suite
    // have a flag of their own, so the registration can happen more than once in a process.
    static const bool registered = [] {
        RegisterExpressionEngine();
        return true;
    }();
    (void)registered;
    // A plain loop in place of a parameterised test, since the case applies to only two engines.
    for (Engine e : {Engine::Memory, Engine::Temp}) {
        SCOPED_TRACE(EngineName(e));
        TDIZLocalSession& s = Connect(e);
        CreateKunden(s, "Geleert");
        Cursor filler(s, "Geleert");
        filler.Open("IX_NAME");
        for (const char* name : {"Adler", "Bauer", "Claas"})
            ASSERT_EQ(filler.Insert(name), 0);
        Cursor view(s, "Geleert");
        view.Open("IX_NAME");
        // All three names are greater than 'A', so the filter hides nothing. What counts is that
        // the view has worked out its set of visible records before the table is emptied.
        view.c.ActivateFilters("Name > 'A'", false, false);
        ASSERT_EQ(view.c.GetRecordCount(), 3);
        // Puts the cursor in the middle of the index, so that a position kept over the emptying
        // would be noticed below.
        ASSERT_TRUE(filler.Find("Bauer"));

        filler.c.EmptyTable();
        EXPECT_EQ(view.c.GetRecordCount(), 0);
        EXPECT_TRUE(view.Names().empty());
        EXPECT_TRUE(filler.c.FIsOpen);
        EXPECT_EQ(filler.c.IndexName(), "IX_NAME");
        EXPECT_EQ(filler.c.GetRecordCount(), 0);
        // Rows another cursor adds then come from the first on, as to a
        // cursor just opened.
        Cursor other(s, "Geleert");
        other.Open();
        // Inserted against the order of names: a cursor that starts before the first entry of
        // IX_NAME must read "Adler", while physical order would give "Dora".
        for (const char* name : {"Dora", "Bauer", "Adler"})
            ASSERT_EQ(other.Insert(name), 0);
        ASSERT_EQ(filler.c.GetRecordBuffer(grmNext), grrOK);
        EXPECT_EQ(filler.Text(1), "Adler");
        // Three new rows give 3; had the counter gone on from the old rows it would be 6.
        EXPECT_EQ(filler.c.LastAutoincValue(0), 3);
        // The filter is still in force and takes in rows that were added after it was set.
        EXPECT_EQ(view.Names(), (std::vector<std::string> {"Adler", "Bauer", "Dora"}));
    }
}

// The same calls are legal for all engines, but only a table of a file undoes anything. For the
// others the test asks that records, count and index still agree after a rollback.
TEST_P(EveryEngine, TransactionsCommitAndRollBack)
{
    TDIZLocalSession& s = Connect(Kind());
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open("IX_NAME");
    ASSERT_EQ(k.Insert("a"), 0);

    s.StartTransaction();
    ASSERT_EQ(k.Insert("b"), 0);
    ASSERT_EQ(k.Insert("c"), 0);
    s.Commit(false);
    EXPECT_EQ(k.c.GetRecordCount(), 3);

    s.StartTransaction();
    ASSERT_EQ(k.Insert("d"), 0);
    if (Changeable()) {
        // The edit is followed through the rollback as well, because undoing a changed key means
        // restoring the old index entry and not just removing a new one.
        ASSERT_TRUE(k.Find("a"));
        ASSERT_EQ(k.Edit("a2"), 0);
    }
    s.Rollback();
    // The first rollback ended the transaction, so a second one has nothing to end and is refused.
    EXPECT_EQ(ExpectDIZ([&] { s.Rollback(); }), 20229);
    if (Kind() == Engine::Disk) {
        // The transaction's changes are gone.
        EXPECT_EQ(k.c.GetRecordCount(), 3);
        EXPECT_EQ(k.Names(), (std::vector<std::string> {"a", "b", "c"}));
    } else {
        // Tables of this process keep their changes at once, in and outside
        // a transaction; the indexes always agree with the records.
        std::vector<std::string> names = k.Names();
        EXPECT_EQ(int64_t(names.size()), k.c.GetRecordCount());
        // In memory the rows are a2, b, c, d and in a temporary table, where the edit is left out,
        // a, b, c, d: four in both cases.
        EXPECT_EQ(names.size(), 4u);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    }
    // Work goes on after the rollback.
    ASSERT_EQ(k.Insert("e"), 0);
    EXPECT_EQ(k.Names().back(), "e");
    // This is 4 for the disk table (a, b, c, e) and 5 for the others, which kept d as well. The
    // counts below are given relative to it.
    const int64_t before = k.c.GetRecordCount();

    // Batches: ended, they keep their posts; cancelled, a table of the file
    // drops them, a table of this process has kept them at once.
    k.c.BeginBatchUpdate();
    ASSERT_EQ(k.Insert("f"), 0);
    ASSERT_EQ(k.Insert("g"), 0);
    k.c.EndBatchUpdate();
    EXPECT_EQ(k.c.GetRecordCount(), before + 2);
    k.c.BeginBatchUpdate();
    ASSERT_EQ(k.Insert("h"), 0);
    k.c.CancelBatchUpdate();
    // After f and g every engine has before + 2 rows. The cancelled h is dropped from the file,
    // giving 6, but stays in the tables of this process, giving 8.
    EXPECT_EQ(k.c.GetRecordCount(), before + (Kind() == Engine::Disk ? 2 : 3));
    std::vector<std::string> names = k.Names();
    EXPECT_EQ(int64_t(names.size()), k.c.GetRecordCount());
    EXPECT_EQ(names.back(), Kind() == Engine::Disk ? "g" : "h");
}

// Stores values through one cursor and reads them through another, so that what is compared has
// gone through the table and not just through the writer's buffers. The last part copies between
// tables, for two of the engines also between sessions.
TEST_P(EveryEngine, BlobValuesAreWrittenReadReplacedCancelledAndCopied)
{
    using blob_test::BlobCursor;
    using blob_test::Bytes;
    using blob_test::Value;
    TDIZLocalSession& s = Connect(Kind());
    // Makes a table with one compressed and one plain value field. The block sizes differ, so the
    // two fields must each be handled with their own settings.
    auto belege = [&](TDIZLocalSession& session, const std::string& table) {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Inhalt", aftBlob}, {"Notiz", aftMemo}});
        fields.GetFieldDef(1)->SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaZLIB);
        fields.GetFieldDef(1)->SetBLOBCompressionMode(6);
        fields.GetFieldDef(1)->SetBLOBBlockSize(16384);
        fields.GetFieldDef(2)->SetBLOBBlockSize(4096);
        cursor_test::CreateTable(session, table, fields);
    };
    belege(s, "Belege");
    // The lengths lie on both sides of the block sizes: 3000 bytes fit in one block of 4096, while
    // 150000 and 70000 are longer than a block of 16384 before compression.
    const Bytes big = Value(150000, 1), small = Value(3000, 2), other = Value(70000, 3);
    BlobCursor t(s, "Belege");
    t.Open();
    ASSERT_EQ(t.Insert(1, {{1, big}, {2, small}}), 0);
    ASSERT_EQ(t.Insert(2, {{1, {}}}), 0);  // an empty value leaves the field null
    ASSERT_EQ(t.Insert(3, {{1, small}}), 0);

    BlobCursor reader(s, "Belege");
    reader.Open();
    ASSERT_TRUE(reader.Find(1));
    EXPECT_EQ(reader.Get(1), big);
    EXPECT_EQ(reader.Get(2), small);
    ASSERT_TRUE(reader.Find(2));
    EXPECT_TRUE(reader.IsNull(1));
    // The second value was never given, so it has to read as null just like the one that was set
    // to nothing.
    EXPECT_TRUE(reader.IsNull(2));
    ASSERT_TRUE(reader.Find(3));
    EXPECT_EQ(reader.Get(1), small);

    if (Changeable()) {
        ASSERT_TRUE(t.Find(1));
        // Replaces 150000 bytes by 70000, so nothing of the longer old value may follow the new
        // one.
        EXPECT_EQ(t.Edit([&] { t.Put(1, other, false, true); }), 0);
        // A cancelled edit keeps the stored value, for this and other cursors.
        ASSERT_TRUE(t.Find(3));
        // With post=false the edit ends in a cancel after the new value was already put. The
        // stored 3000 bytes must still be there, first for t itself and then for reader.
        EXPECT_EQ(t.Edit([&] { t.Put(1, big, false, true); }, /*post=*/false), 0);
        EXPECT_EQ(t.Get(1), small);
        ASSERT_TRUE(reader.Find(1));
        EXPECT_EQ(reader.Get(1), other);
        EXPECT_EQ(reader.Get(2), small);
        ASSERT_TRUE(reader.Find(3));
        EXPECT_EQ(reader.Get(1), small);
        ASSERT_TRUE(t.Find(3));
        t.c.InternalDelete();
        EXPECT_EQ(t.c.FErrorCode, 0);
        // Records 1 and 2 are left. Record 1 is needed for the copy below.
        EXPECT_EQ(t.c.GetRecordCount(), 2);
    }

    // A value copied into a table of the in-memory engine (the same engine
    // or another one) arrives whole.
    TDIZLocalSession& memory = Kind() == Engine::Memory ? s : Connect(Engine::Memory);
    belege(memory, "Kopie");
    BlobCursor copy(memory, "Kopie");
    copy.Open();
    // Places the source cursor on its record; the values are copied from wherever reader stands.
    ASSERT_TRUE(reader.Find(1));
    copy.c.InternalInsert();
    copy.c.InternalInitRecord(copy.buffer, true);
    copy.SetInt(0, 10);
    // Copies straight into the record being inserted, so this has to come between
    // InternalInitRecord and InternalPost.
    reader.c.CopyFieldValue(1, true, 1, copy.c);
    reader.c.CopyFieldValue(2, true, 2, copy.c);
    copy.c.InternalPost(true);
    ASSERT_EQ(copy.c.FErrorCode, 0);
    ASSERT_TRUE(copy.Find(10));
    // Record 1 was edited only where the engine allows it; a temporary table still has the first
    // value.
    EXPECT_EQ(copy.Get(1), Changeable() ? other : big);
    EXPECT_EQ(copy.Get(2), small);
}

// Runs the views a cursor can lay over a table one after the other on the same cursor. Each is
// taken off again before the next starts, since they would otherwise narrow each other.
TEST_P(EveryEngine, FiltersRangesLocateFindKeyAndDistinctViews)
{
    static const bool registered = [] {
        RegisterExpressionEngine();
        return true;
    }();
    (void)registered;
    TDIZLocalSession& s = Connect(Kind());
    {
        TDIZFieldDefs fields;
        records_test::DefineFields(fields, {{"Nr", aftAutoInc}, {"Name", aftString, 40}, {"Ort", aftString, 30}});
        TDIZIndexDefs indexes;
        AddIndexDef(indexes, "IX_NAME", "Name");
        AddIndexDef(indexes, "IX_ORT", "Ort", "ASC", "CASE");
        cursor_test::CreateTable(s, "Adressen", fields, indexes);
    }
    Cursor k(s, "Adressen");
    k.Open("IX_NAME");
    // Cursor::Insert fills only field 1, so the two-field rows need their own helper. It returns
    // the cursor's error code, where 0 means posted.
    auto add = [&](const std::string& name, const std::string& ort) {
        k.c.InternalInsert();
        k.c.InternalInitRecord(k.buffer, true);
        k.SetText(1, name);
        k.SetText(2, ort);
        k.c.InternalPost(true);
        return k.c.FErrorCode;
    };
    for (auto [name, ort] : std::vector<std::pair<std::string, std::string>> {{"Meier", "Bonn"},
                                                                              {"Albers", "Bonn"},
                                                                              {"Schulz", "Berlin"},
                                                                              {"Zander", "Bonn"},
                                                                              {"Huber", "Köln"},
                                                                              {"Bauer", "Köln"}})
        ASSERT_EQ(add(name, ort), 0);

    // A filter: count, order, record numbers in index order, a new record
    // that passes it.
    k.c.ActivateFilters("Ort = 'Bonn'", false, false);
    EXPECT_EQ(k.c.GetRecordCount(), 3);
    EXPECT_EQ(k.Names(), (std::vector<std::string> {"Albers", "Meier", "Zander"}));
    // Record numbers count within the filtered view in index order: of Albers, Meier, Zander the
    // second is "Meier", although it was the first row inserted.
    k.c.SetRecNo(2);
    EXPECT_EQ(k.Text(1), "Meier");
    EXPECT_EQ(k.c.GetRecNo(), 2);
    ASSERT_EQ(add("Adler", "Bonn"), 0);
    // "Weber" is posted like any other record but lives in Berlin, so the count grows only by
    // "Adler", from 3 to 4.
    ASSERT_EQ(add("Weber", "Berlin"), 0);
    EXPECT_EQ(k.c.GetRecordCount(), 4);
    EXPECT_EQ(k.Names(), (std::vector<std::string> {"Adler", "Albers", "Meier", "Zander"}));

    // Locate finds visible records only and keeps the position otherwise.
    rtl::Variant meier(std::string("MEIER"));
    // The third argument makes the search ignore case, so "MEIER" finds "Meier".
    ASSERT_TRUE(k.c.Locate("Name", meier, true, false));
    EXPECT_EQ(k.Text(1), "Meier");
    rtl::Variant schulz(std::string("Schulz"));
    const TDIZPageItemID at = k.c.CurrentRecordID;
    // "Schulz" exists, but in Berlin and so outside the filter. The failed search must not move
    // the cursor.
    EXPECT_FALSE(k.c.Locate("Name", schulz, false, false));
    EXPECT_EQ(k.c.CurrentRecordID, at);
    k.c.DeactivateFilters();
    // Six rows from the start and the two added under the filter.
    EXPECT_EQ(k.c.GetRecordCount(), 8);
    ASSERT_TRUE(k.c.Locate("Name", schulz, false, false));
    EXPECT_EQ(k.Text(2), "Berlin");

    // A record-match test leaves the cursor on the record.
    TDIZVariant koeln;
    koeln.SetAsAnsiString("Köln");
    // Tests a field that is not the one of the current index; the cursor ends on a matching record
    // instead of returning to where it was.
    ASSERT_TRUE(k.c.IsAnyRecordMatchCondition("Ort", TDIZDataOperator::doEQ, koeln));
    EXPECT_EQ(k.Text(2), "Köln");

    // A range on the cursor's index, and FindKey in it.
    uint8_t* start = k.c.AllocateRecordBuffer();
    uint8_t* end = k.c.AllocateRecordBuffer();
    // Key buffers have to be initialised before a field is set in them. Only the first field of
    // the index counts here, as the two field counts passed to ApplyRange say.
    k.c.InternalInitKeyBuffer(start);
    k.c.InternalInitKeyBuffer(end);
    k.SetText(1, "Bauer", start);
    k.SetText(1, "Meier", end);
    // With both flags false the bounds belong to the range: "Bauer" and "Meier" themselves are in
    // it.
    k.c.ApplyRange(start, end, 1, 1, false, false);
    EXPECT_EQ(k.Names(), (std::vector<std::string> {"Bauer", "Huber", "Meier"}));
    EXPECT_EQ(k.c.GetRecordCount(), 3);
    k.c.ResetRange();
    uint8_t* key = k.c.AllocateRecordBuffer();
    k.c.InternalInitKeyBuffer(key);
    k.SetText(1, "h", key);
    k.c.FKeyBuffer = key;
    k.c.FKeyFieldCount = 1;
    // No name equals "h"; the first at or after it in the index is "Huber", which lies between
    // "Bauer" and "Meier".
    ASSERT_TRUE(k.c.FindKey(TDIZSearchCondition::scGreaterEqual));
    ASSERT_EQ(k.c.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(k.Text(1), "Huber");
    // The cursor only borrows the key buffer. It has to let go of it before the buffer is freed on
    // the next line.
    k.c.FKeyBuffer = nullptr;
    for (uint8_t* b : {start, end, key})
        EngineMemoryManager->FreeAndNillMem(b);

    // A distinct view over the towns.
    rtl::TStringList fieldNames, ascDesc, caseSens;
    // Three parallel lists with one entry per field: name, direction and treatment of case at the
    // same index belong together.
    fieldNames.Add("Ort");
    ascDesc.Add("ASC");
    caseSens.Add("CASE");
    k.c.ApplyDistinct(fieldNames, ascDesc, caseSens);
    // Eight records in three towns: Berlin twice, Bonn four times, Köln twice.
    EXPECT_EQ(k.c.GetRecordCount(), 3);
    std::vector<std::string> towns;
    k.c.InternalFirst();
    while (k.c.GetRecordBuffer(grmNext) == grrOK && towns.size() < 10)
        towns.push_back(k.Text(2));
    EXPECT_EQ(towns, (std::vector<std::string> {"Berlin", "Bonn", "Köln"}));
}

// Makes an index inside an open transaction and ends that once by rollback and once by commit. The
// index was built from rows that may vanish, so it has to follow the records in both cases.
TEST_P(EveryEngine, TemporaryIndexesMadeInsideATransactionFollowItsEnd)
{
    TDIZLocalSession& s = Connect(Kind());
    CreateKunden(s);
    Cursor k(s, "Kunden");
    k.Open();
    std::vector<std::string> kept;
    for (int i = 0; i < 300; ++i) {
        // 37 and 300 have no common factor, so the numbers 0 to 299 each come once, in scattered
        // order: 0, 37, 74 and so on.
        kept.push_back(Secret((i * 37) % 300));
        ASSERT_EQ(k.Insert(kept.back()), 0);
    }
    std::vector<std::string> all = kept;
    rtl::TStringList fieldNames, ascDesc, caseSens;
    fieldNames.Add("Name");
    ascDesc.Add("DESC");
    caseSens.Add("CASE");
    // The rollback comes first, so the second round also shows that the table and its store are
    // fit for another transaction.
    for (bool commit : {false, true}) {
        s.StartTransaction();
        for (int i = 0; i < 40; ++i) {
            // The names run from "ZZ-0-100" to "ZZ-0-139" in the first round. Counting from 100
            // keeps three digits, so that they sort as text in number order.
            all.push_back("ZZ-" + std::to_string(commit) + "-" + std::to_string(100 + i));
            ASSERT_EQ(k.Insert(all.back()), 0);
        }
        bool created = false;
        const std::string name = k.c.FindOrCreateIndex(fieldNames, ascDesc, caseSens, created);
        EXPECT_TRUE(created);
        k.c.SetIndexName(name);
        std::vector<std::string> descending = all;
        // Sorting through the reverse iterators gives descending order, the direction of the
        // index.
        std::sort(descending.rbegin(), descending.rend());
        // Before the transaction ends, the new index has to contain the 40 rows that are not yet
        // committed.
        EXPECT_EQ(k.Names(), descending);
        if (commit)
            s.Commit(false);
        else
            s.Rollback();
        if (Kind() == Engine::Disk)
            all = commit ? all : kept;  // a table of the file drops what was rolled back
        // kept is what every engine should hold now, and the state to which a rollback in the next
        // round would return.
        kept = all;
        descending = all;
        std::sort(descending.rbegin(), descending.rend());
        EXPECT_EQ(k.Names(), descending) << (commit ? "commit" : "rollback");
        EXPECT_EQ(k.c.GetRecordCount(), int64_t(all.size()));
        // Nothing of the index waits in the session's pages.
        TDIZPageManager* store = k.c.DiskTableData()
                                     ? static_cast<TDIZPageManager*>(k.c.DiskTableData()->TemporaryPageManager())
                                     : k.c.TableData()->PageManager();
        EXPECT_FALSE(store->HasChanges(s.FSessionID));
        // Starts as true, so the check below passes only if the call clears it on finding the
        // index that exists.
        bool again = true;
        EXPECT_EQ(k.c.FindOrCreateIndex(fieldNames, ascDesc, caseSens, again), name);
        EXPECT_FALSE(again);
        // The cursor leaves the index before it is deleted. Deleting it makes the next round
        // create it afresh inside its own transaction.
        k.c.SetIndexName("");
        k.c.DeleteIndex(name);
    }
}

// --- in-memory tables -------------------------------------------------------------

TEST_F(EngineTest, MemoryTablesAreSharedByTheCursorsOfTheProcess)
{
    TDIZLocalSession& one = Connect(Engine::Memory);
    TDIZLocalSession& two = Connect(Engine::Memory);
    // Both sessions have the ID 0, so it cannot be used to tell in-memory sessions apart.
    EXPECT_EQ(one.FSessionID, 0);
    EXPECT_EQ(two.FSessionID, 0);
    CreateKunden(one);
    EXPECT_TRUE(two.TableExists("Kunden"));

    Cursor a(one, "Kunden");
    Cursor b(two, "kunden");  // names compared ignoring case
    Cursor c(one, "Kunden");
    a.Open();
    b.Open("IX_NAME");
    c.Open();
    ASSERT_EQ(a.Insert("Meier"), 0);
    ASSERT_EQ(a.Insert("Albers"), 0);
    EXPECT_EQ(b.c.GetRecordCount(), 2);  // seen at once by the other session
    EXPECT_EQ(b.Names(), (std::vector<std::string> {"Albers", "Meier"}));

    ASSERT_TRUE(b.Find("Meier"));
    ASSERT_EQ(b.Edit("Zander"), 0);
    // An edit keeps the record in its physical place: a has no index and still reads the renamed
    // "Zander" first.
    EXPECT_EQ(a.Names(), (std::vector<std::string> {"Zander", "Albers"}));
    // A change of another cursor is seen when this cursor edits or deletes.
    ASSERT_TRUE(c.Find("Zander"));
    ASSERT_TRUE(a.Find("Zander"));
    // c has already read this record as "Zander". Changing it through a makes c's copy stale,
    // which is what its edit and delete below must notice.
    ASSERT_EQ(a.Edit("Zimmer"), 0);
    EXPECT_EQ(c.Edit("Zoll"), CursorResultUpdateChangedByOther);
    c.c.InternalDelete();
    // The refused delete reports the same cause as the edit but with a code of its own.
    EXPECT_EQ(c.c.FErrorCode, CursorResultDeleteChangedByOther);
    ASSERT_TRUE(a.Find("Albers"));
    a.c.InternalDelete();
    ASSERT_EQ(a.c.FErrorCode, 0);
    EXPECT_EQ(b.Names(), (std::vector<std::string> {"Zimmer"}));
    EXPECT_EQ(b.c.GetRecordCount(), 1);

    // The table outlives its cursors and the sessions that used it.
    a.c.CloseTable();
    b.c.CloseTable();
    c.c.CloseTable();
    // The cursors a, b and c are still in scope here and outlive their sessions; they were closed
    // just before.
    sessions.clear();
    TDIZLocalSession& later = Connect(Engine::Memory);
    Cursor d(later, "Kunden");
    d.Open();
    EXPECT_EQ(d.Names(), (std::vector<std::string> {"Zimmer"}));
}

// --- temporary tables -------------------------------------------------------------

TEST_F(EngineTest, TemporaryTablesSpillBeyondTheirBudgetAndReadBackWithoutClearText)
{
    // A budget of 3 records and 2 index pages in memory: the rest goes to
    // the engine's encrypted temporary files.
    SetTemporaryMemoryBudget(3, 2);
    TDIZLocalSession& s = Connect(Engine::Temp);
    CreateKunden(s, "TEMPORARY_TABLE_1");
    Cursor k(s, "TEMPORARY_TABLE_1");
    k.Open();
    // 7919 is prime and does not divide 600, so the products modulo 600 give each number once: 0,
    // 119, 238 and so on.
    const int n = 600;
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) {
        // Inserted in a scattered order, so the index does real work.
        const std::string name = Secret((i * 7919) % n);
        ASSERT_EQ(k.Insert(name), 0) << i;
        expected.push_back(name);
    }
    EXPECT_EQ(k.c.GetRecordCount(), n);
    // Without an index the records come in the order of insertion, so this reads the spilled
    // records back by their place.
    EXPECT_EQ(k.Names(), expected);
    k.c.SetRecNo(500);
    // Record numbers start at 1 and the vector at 0, hence 499 for record 500.
    EXPECT_EQ(k.Text(1), expected[499]);

    Cursor byName(s, "TEMPORARY_TABLE_1");
    byName.Open("IX_NAME");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(byName.Names(), expected);

    // The spill files can be reached only through the class of the temporary engine, so the cast
    // also proves that this engine made the table.
    auto* table = dynamic_cast<TDIZTemporaryTableData*>(k.c.TableData());
    ASSERT_NE(table, nullptr);
    TDIZEncryptedTempFile* spill = table->TemporaryRecordManager()->SpillFile();
    TDIZEncryptedTempFile* pages = table->TemporaryPageManager()->PageFile();
    ASSERT_NE(spill, nullptr);
    ASSERT_NE(pages, nullptr);
    // Without the flush, records still held in a buffer would not be in the file yet, and the
    // search for clear text would miss them.
    spill->Flush();
    pages->Flush();
    for (const std::string& text : {Secret(0), Secret(599), Secret(123), std::string("GEHEIM")}) {
        EXPECT_FALSE(FileHolds(spill->Handle(), text)) << text;
        EXPECT_FALSE(FileHolds(pages->Handle(), text)) << text;
    }
    // Nor does any other temporary file the process has open.
    const std::vector<int> nameless = NamelessFileHandles();
    // At least the record file and the page file must be found; with none listed the loop below
    // would check nothing and pass.
    EXPECT_GE(nameless.size(), 2u);
    for (int handle : nameless)
        EXPECT_FALSE(Holds(FileBytes(handle), "GEHEIM")) << handle;

    // Searches over the spilled records and pages.
    static const bool registered = [] {
        RegisterExpressionEngine();
        return true;
    }();
    (void)registered;
    // The names end at GEHEIM-00599, so 590 to 599 are left: ten, the tail of the sorted list.
    byName.c.ActivateFilters("Name >= 'GEHEIM-00590'", false, false);
    EXPECT_EQ(byName.c.GetRecordCount(), 10);
    EXPECT_EQ(byName.Names(), std::vector<std::string>(expected.end() - 10, expected.end()));
    byName.c.DeactivateFilters();
    rtl::Variant wanted(Secret(321));
    ASSERT_TRUE(byName.c.Locate("Name", wanted, false, false));
    EXPECT_EQ(byName.Text(1), Secret(321));

    // An index added to the filled table spills too, and reads back.
    k.c.AddIndex(*NewIndexDef("IX_NR_DESC", "Nr", "DESC", false));
    Cursor byNr(s, "TEMPORARY_TABLE_1");
    byNr.Open("IX_NR_DESC");
    std::vector<int32_t> numbers = byNr.Numbers();
    ASSERT_EQ(numbers.size(), size_t(n));
    // Numbers were given from 1 to 600 in the order of insertion, and the index runs downwards.
    EXPECT_EQ(numbers.front(), n);
    EXPECT_EQ(numbers.back(), 1);
}

TEST_F(EngineTest, BlobValuesOfTemporaryTablesSpillWithoutClearText)
{
    using blob_test::BlobCursor;
    using blob_test::Bytes;
    TDIZLocalSession& s = Connect(Engine::Temp);
    TDIZFieldDefs fields;
    records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Inhalt", aftBlob}});
    // No compression: compressed bytes would not contain the words anyway, and the search below
    // could then not tell whether the file is encrypted.
    fields.GetFieldDef(1)->SetBLOBCompressionAlgorithm(TDIZCompressionAlgorithm::acaNone);
    fields.GetFieldDef(1)->SetBLOBBlockSize(4096);
    TDIZLocalCursor creator(&s);
    creator.FTableName = "Anhaenge";
    creator.CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());

    BlobCursor t(s, "Anhaenge");
    t.Open();
    // Repeats one marked phrase to at least 100000 bytes. Each value differs by its number, so a
    // mix-up between records shows when they are read back.
    auto value = [](int i) {
        std::string text;
        while (text.size() < 100000)
            text += Secret(i) + " Kontoauszug; ";
        return Bytes(text.begin(), text.end());
    };
    for (int i = 0; i < 15; ++i)  // well beyond the megabyte the BLOB file keeps in memory
        ASSERT_EQ(t.Insert(i, {{1, value(i)}}), 0) << i;
    // The first, a middle and the last value, so that both early and late parts of the file are
    // read.
    for (int i : {0, 7, 14}) {
        ASSERT_TRUE(t.Find(i));
        EXPECT_EQ(t.Get(1), value(i)) << i;
    }
    auto* table = dynamic_cast<TDIZTemporaryTableData*>(t.c.TableData());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->BlobFile(), nullptr);
    TDIZEncryptedTempFile* file = table->BlobFile()->File();
    ASSERT_NE(file, nullptr);
    // Has to come before the raw read, so that buffered blocks are in the file as well.
    file->Flush();
    EXPECT_FALSE(FileHolds(file->Handle(), "GEHEIM"));
    EXPECT_FALSE(FileHolds(file->Handle(), "Kontoauszug"));
    for (int handle : NamelessFileHandles())
        EXPECT_FALSE(Holds(FileBytes(handle), "Kontoauszug")) << handle;
}

TEST_F(EngineTest, DisabledTemporaryFilesKeepTemporaryTablesInMemory)
{
    // The same tiny budget that makes the other test spill, so the missing files below are due to
    // the table's setting and not to a lack of records.
    SetTemporaryMemoryBudget(3, 2);
    TDIZLocalSession& s = Connect(Engine::Temp);
    CreateKunden(s, "Scratch", /*disableTempFiles=*/true);
    Cursor k(s, "Scratch");
    k.Open("IX_NAME");
    const int n = 400;
    // Inserted from the highest down, so the ascending names read below come from the index and
    // not from the order of insertion.
    for (int i = n - 1; i >= 0; --i)
        ASSERT_EQ(k.Insert(Secret(i)), 0);
    std::vector<std::string> names = k.Names();
    ASSERT_EQ(names.size(), size_t(n));
    EXPECT_EQ(names.front(), Secret(0));
    EXPECT_EQ(names.back(), Secret(n - 1));
    auto* table = dynamic_cast<TDIZTemporaryTableData*>(k.c.TableData());
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->DisableTempFiles());
    EXPECT_EQ(table->TemporaryRecordManager()->SpillFile(), nullptr);
    EXPECT_EQ(table->TemporaryPageManager()->PageFile(), nullptr);
    EXPECT_GT(table->TemporaryPageManager()->AllocatedPageCount(), 2);  // beyond the budget, still in memory
}

// AppendFilledRecord takes a filled buffer without the insert and post of an ordinary change. The
// test checks that count, order, record numbers, nulls and index come out as they do for posted
// records.
TEST_F(EngineTest, RecordsAppendedDirectlyToATemporaryTableReadAsPostedOnes)
{
    SetTemporaryMemoryBudget(40, 2);  // records and index pages spill as well
    TDIZLocalSession& s = Connect(Engine::Temp);
    TDIZFieldDefs fields;
    records_test::DefineFields(fields, {{"Nr", aftInteger}, {"Name", aftString, 40}});
    TDIZIndexDefs indexes;
    AddIndexDef(indexes, "IX_NAME", "Name");
    TDIZLocalCursor creator(&s);
    creator.FTableName = "Ergebnis";
    creator.CreateTable(fields, indexes, TDIZConstraintDefs());

    Cursor reader(s, "Ergebnis");
    reader.Open();  // open before the records come
    Cursor filler(s, "Ergebnis");
    filler.Open();
    const int n = 300;
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) {
        // The buffer is reused, so it is initialised for each record; otherwise a value of the
        // record before could remain in it.
        filler.c.InternalInitRecord(filler.edit, true);
        TDIZVariant nr, name;
        nr.SetAsInteger(i);
        // Six of the 300 records, 7, 57, 107 and so on to 257, get an empty name, which is stored
        // as null and read by the helper as "<null>".
        name.SetAsAnsiString(i % 50 == 7 ? std::string() : Secret((i * 7919) % n) + " Größe");
        filler.c.SetFieldValue(nr, 0, true, filler.edit);
        filler.c.SetFieldValue(name, 1, true, filler.edit);
        filler.c.AppendFilledRecord(filler.edit);
        expected.push_back(i % 50 == 7 ? "<null>" : Secret((i * 7919) % n) + " Größe");
    }
    // The reader was opened on the empty table and has to see all records without being opened
    // again.
    EXPECT_EQ(reader.c.GetRecordCount(), n);
    EXPECT_EQ(reader.Names(), expected);
    EXPECT_EQ(reader.Numbers().back(), n - 1);
    reader.c.SetRecNo(200);
    // Record 200 holds 199, since the numbers here start at 0.
    EXPECT_EQ(reader.Int(0), 199);

    Cursor byName(s, "Ergebnis");
    byName.Open("IX_NAME");
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return (a == "<null>") != (b == "<null>") ? a == "<null>" : a < b;  // nulls first
    });
    EXPECT_EQ(byName.Names(), expected);

    // Only a temporary table without BLOB fields takes records this way;
    // the others are refused and keep what they had.
    TDIZFieldDefs withBlob;
    records_test::DefineFields(withBlob, {{"Nr", aftInteger}, {"Inhalt", aftBlob}});
    // The creator cursor is used again under another name; it makes tables but does not open them.
    creator.FTableName = "Anhaenge";
    creator.CreateTable(withBlob, TDIZIndexDefs(), TDIZConstraintDefs());
    TDIZLocalSession& disk = Connect(Engine::Disk);
    TDIZLocalCursor diskCreator(&disk);
    diskCreator.FTableName = "Kunden";
    diskCreator.CreateTable(fields, TDIZIndexDefs(), TDIZConstraintDefs());
    Cursor blobs(s, "Anhaenge");
    blobs.Open();
    Cursor kunden(disk, "Kunden");
    kunden.Open();
    // One table has the right engine but a BLOB field, the other the right fields but the wrong
    // engine, so each condition is tested by itself.
    for (Cursor* refused : {&blobs, &kunden}) {
        refused->c.InternalInitRecord(refused->edit, true);
        try {
            refused->c.AppendFilledRecord(refused->edit);
            // Reached only if no exception came; without it an accepted record would go unnoticed
            // until the count below.
            ADD_FAILURE() << refused->c.FTableName << " took the record";
        } catch (const EDIZException& e) {
            EXPECT_EQ(e.NativeError, 30943) << refused->c.FTableName;
        }
        EXPECT_EQ(refused->c.GetRecordCount(), 0) << refused->c.FTableName;
    }
}

// --- temporary indexes of disk tables ---------------------------------------------

TEST_F(EngineTest, TemporaryIndexesOfDiskTablesLiveInTheEncryptedTemporaryStoreAndFollowTransactions)
{
    TDIZLocalSession& s = Connect(Engine::Disk);
    CreateKunden(s);
    SetTemporaryMemoryBudget(-1, 2);  // two index pages in memory, the rest in the page file
    Cursor k(s, "Kunden");
    k.Open();
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        names.push_back(Secret((i * 7919) % 400));
        ASSERT_EQ(k.Insert(names.back()), 0);
    }
    auto temporary = NewIndexDef("TEMPORARY_INDEX_1", "Name", "DESC", false);
    // The flag and the session ID together mark the index as this session's own, and have to be
    // set before AddIndex reads the definition.
    temporary->SetTemporary(true);
    temporary->SetSessionID(s.FSessionID);
    k.c.AddIndex(*temporary);
    // The index is not unique, so it must not bring a constraint into the table.
    EXPECT_EQ(k.c.ConstraintDefs().Count(), 0);
    auto* table = k.c.DiskTableData();
    ASSERT_NE(table, nullptr);
    TDIZTemporaryPageManager* store = table->TemporaryPageManager();
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->PageFile(), nullptr);  // beyond the budget
    store->PageFile()->Flush();
    EXPECT_FALSE(FileHolds(store->PageFile()->Handle(), "GEHEIM"));
    for (int handle : NamelessFileHandles())
        EXPECT_FALSE(Holds(FileBytes(handle), "GEHEIM")) << handle;

    std::vector<std::string> descending = names;
    std::sort(descending.rbegin(), descending.rend());
    k.c.SetIndexName("TEMPORARY_INDEX_1");
    EXPECT_EQ(k.Names(), descending);

    // A rolled-back transaction leaves the temporary index as it was.
    s.StartTransaction();
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(k.Insert("ZZ-" + std::to_string(1000 + i)), 0);
    ASSERT_TRUE(k.Find(Secret(17)));
    ASSERT_EQ(k.Edit("AA-17"), 0);
    // 400 rows and 300 new ones; the edit changes a name but not the count.
    EXPECT_EQ(k.Names().size(), 700u);
    // In descending order the highest of ZZ-1000 to ZZ-1299 comes first.
    EXPECT_EQ(k.Names().front(), "ZZ-1299");
    s.Rollback();
    // Both kinds of change must be undone in the index: the 300 entries gone and "AA-17" back at
    // its old place as Secret(17).
    EXPECT_EQ(k.Names(), descending);
    EXPECT_EQ(k.c.GetRecordCount(), 400);

    // A committed one stays in it; so does a change outside a transaction.
    s.StartTransaction();
    ASSERT_EQ(k.Insert("ZZ-committed"), 0);
    s.Commit(false);
    ASSERT_TRUE(k.Find(Secret(5)));
    k.c.InternalDelete();
    ASSERT_EQ(k.c.FErrorCode, 0);
    std::vector<std::string> expected = descending;
    expected.erase(std::find(expected.begin(), expected.end(), Secret(5)));
    // "ZZ-committed" is greater than every name beginning with GEHEIM, so it leads the descending
    // list.
    expected.insert(expected.begin(), "ZZ-committed");
    EXPECT_EQ(k.Names(), expected);
    k.c.SetIndexName("IX_NAME");
    std::vector<std::string> ascending(expected.rbegin(), expected.rend());
    // All names differ, so the ordinary index must give exactly the mirror image of the temporary
    // one.
    EXPECT_EQ(k.Names(), ascending);

    // The temporary index never reached the file: another session of the
    // file does not know it.
    k.c.CloseTable();
    Cursor other(s, "Kunden");
    other.Open();
    // This cursor is opened on the same session once k has closed the table. IX_NAME is the one
    // index it finds.
    EXPECT_EQ(other.c.IndexDefs().Count(), 1);
}

// --- sessions with open cursors ------------------------------------------------------

TEST_P(EveryEngine, ADisconnectingSessionClosesItsCursorsFirst)
{
    TDIZLocalSession& s = Connect(Kind());
    CreateKunden(s);
    // Held by pointer so that the test decides when the cursor ends, here after its session.
    auto k = std::make_unique<Cursor>(s, "Kunden");
    k->Open("IX_NAME");
    ASSERT_EQ(k->Insert("Huber"), 0);
    ASSERT_EQ(k->Insert("Abel"), 0);
    // The transaction is left open on purpose: disconnecting has to end it as well as close the
    // cursor.
    s.StartTransaction();
    ASSERT_EQ(k->Insert("Uncommitted"), 0);

    s.SetConnected(false);  // the cursor is still open
    EXPECT_FALSE(s.Connected());
    EXPECT_FALSE(k->c.FIsOpen);
    EXPECT_EQ(k->c.TableData(), nullptr);
    // Reading from the closed cursor and opening it without a connection give the same code, so
    // callers have one case to handle.
    EXPECT_EQ(ExpectDIZ([&] { k->c.GetRecordBuffer(grmNext); }), 10483);
    EXPECT_EQ(ExpectDIZ([&] { k->Open(); }), 10483);  // not connected

    // Connected again, the cursor opens the table as it was left.
    s.SetConnected(true);
    k->Open("IX_NAME");
    std::vector<std::string> names = k->Names();
    if (Kind() == Engine::Disk)
        EXPECT_EQ(names, (std::vector<std::string> {"Abel", "Huber"}));  // the transaction was discarded
    else
        EXPECT_EQ(names, (std::vector<std::string> {"Abel", "Huber", "Uncommitted"}));

    // A session that goes away leaves its cursors without a session.
    sessions.clear();
    EXPECT_FALSE(k->c.FIsOpen);
    // The cursor must lose its pointer to the session; otherwise the Open below and its own
    // destructor would use freed memory.
    EXPECT_EQ(k->c.Session(), nullptr);
    EXPECT_EQ(ExpectDIZ([&] { k->Open(); }), 10483);
    k.reset();  // and the cursor goes without touching it
}

TEST_F(EngineTest, TheLastSessionOfAFileDisconnectsWithCursorsOfSeveralTablesOpen)
{
    TDIZLocalSession& s = Connect(Engine::Disk);
    CreateKunden(s);
    CreateKunden(s, "Artikel");
    {
        // The cursors live in this block and the sessions in the fixture, so sessions.clear() ends
        // the session while all three are open. Two of them share one table, so closing one must
        // not upset the other.
        Cursor a(s, "Kunden");
        Cursor b(s, "Artikel");
        Cursor c(s, "Kunden");
        a.Open();
        b.Open();
        c.Open("IX_NAME");
        ASSERT_EQ(a.Insert("Kunde"), 0);
        ASSERT_EQ(b.Insert("Artikel"), 0);
        // Opened after "Kunde" was posted: that row has to survive the disconnect, and only the
        // one inside the batch is lost.
        a.c.BeginBatchUpdate();
        ASSERT_EQ(a.Insert("im Stapel"), 0);
        sessions.clear();  // disconnects and frees the database object
        EXPECT_FALSE(a.c.FIsOpen);
        EXPECT_FALSE(b.c.FIsOpen);
        EXPECT_FALSE(c.c.FIsOpen);
    }
    // Connecting anew reads the tables back from the file, so what is compared below is what was
    // really written.
    TDIZLocalSession& again = Connect(Engine::Disk);
    Cursor a(again, "Kunden");
    a.Open();
    EXPECT_EQ(a.Names(), (std::vector<std::string> {"Kunde"}));  // the open batch was discarded
    Cursor b(again, "Artikel");
    b.Open();
    EXPECT_EQ(b.Names(), (std::vector<std::string> {"Artikel"}));
}

// The reverse of the usual order: the databases go first, while sessions, cursors and a
// transaction still refer to them. Each of these has to be told, so that nobody keeps a pointer
// into a freed database.
TEST_F(EngineTest, DatabasesFreedUnderConnectedSessionsLeaveThemAndTheirCursorsClosed)
{
    TDIZLocalSession& disk = Connect(Engine::Disk);
    TDIZLocalSession& memory = Connect(Engine::Memory);
    CreateKunden(disk);
    CreateKunden(memory);
    Cursor d(disk, "Kunden");
    Cursor m(memory, "Kunden");
    d.Open("IX_NAME");
    m.Open("IX_NAME");
    ASSERT_EQ(d.Insert("Datei"), 0);
    ASSERT_EQ(m.Insert("Speicher"), 0);
    disk.StartTransaction();
    ASSERT_EQ(d.Insert("offen"), 0);

    FreeDatabaseDataList();  // the engine shuts down before its users
    for (Cursor* c : {&d, &m}) {
        EXPECT_FALSE(c->c.FIsOpen);
        EXPECT_EQ(c->c.TableData(), nullptr);
        EXPECT_EQ(ExpectDIZ([&] { c->c.GetRecordBuffer(grmNext); }), 10483);
    }
    // The sessions still exist as objects but count as disconnected, so they can be connected
    // again.
    EXPECT_FALSE(disk.Connected());
    EXPECT_FALSE(memory.Connected());

    // A new list is needed before any session can connect, and TearDown frees it at the end. The
    // session still has its settings and opens the same file.
    CreateDatabaseDataList();
    disk.SetConnected(true);
    d.Open("IX_NAME");
    EXPECT_EQ(d.Names(), (std::vector<std::string> {"Datei"}));  // the open transaction was discarded
}

}  // namespace
