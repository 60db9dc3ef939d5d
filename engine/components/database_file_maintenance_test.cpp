/*
 * Checks creating, deleting, renaming and truncating a database file, and joining one to an
 * executable stub, against real files in the fixture's folder. Each test makes daten.diz through a
 * closed component, runs an operation and then looks at the files on disk, the state of the
 * component or both. Several operations refuse an open database, so the tests close the component
 * before going on. Failures come in two forms: some calls raise, while others leave things as they
 * were and report nothing, which shows only in the files and names afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/base/errors.h"
#include "engine/components/components_test_support.h"
#include "platform/rtl/locked_file.h"
#include "platform/rtl/stringlist.h"

using namespace engine;
using namespace components_test;
using storage_test::ExpectDIZ;

namespace {

using MaintenanceTest = EngineTest;

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

TEST_F(MaintenanceTest, EveryOperationRefusesAnOpenDatabase)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    // The component name is what stands before the colon in the expected message. The component
    // without a name further down gets its message without such a prefix.
    db->SetName("DB");
    db->CreateDatabase();
    db->Open();
    const std::string refused = "DB: Cannot perform this operation on an open database";
    EXPECT_EQ(ErrorText([&] { db->CreateDatabase(); }), refused);
    EXPECT_EQ(ErrorText([&] { db->DeleteDatabase(); }), refused);
    EXPECT_EQ(ErrorText([&] { db->RenameDatabase(dir.File("neu.diz")); }), refused);
    EXPECT_EQ(ErrorText([&] { db->TruncateDatabase(); }), refused);
    // The refusals come before any effect: the connection survives, the old file stays and the new
    // name never appears on disk.
    EXPECT_TRUE(db->Connected());
    EXPECT_TRUE(FileExists(dir.File("daten.diz")));
    EXPECT_FALSE(FileExists(dir.File("neu.diz")));

    TDIZDatabase unnamed;
    EXPECT_EQ(ErrorText([&] { unnamed.CreateDatabase(); }), "Database name missing");
}

TEST_F(MaintenanceTest, CreateWritesAFileWithTheComponentsSettings)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->SetPageSize(2048);
    db->SetPageCountInExtent(4);
    db->SetMaxConnections(3);
    db->CreateDatabase();
    EXPECT_FALSE(db->Connected());
    ASSERT_TRUE(db->Exists());

    // A second component with no settings of its own reads the file, so 2048, 4 and 3 can only
    // have come from what was written to disk, not from the setters above.
    auto reader = std::make_unique<TDIZDatabase>();
    reader->SetDatabaseName("Leser");
    reader->SetDatabaseFileName(db->DatabaseFileName());
    reader->Open();
    EXPECT_EQ(reader->PageSize(), 2048);
    EXPECT_EQ(reader->PageCountInExtent(), 4);
    EXPECT_EQ(reader->MaxConnections(), 3);
    rtl::TStringList tables;
    reader->GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 0);

    // Not over a file that is open.
    EXPECT_EQ(ExpectDIZ([&] { db->CreateDatabase(); }), 20092);
    reader->Close();
}

TEST_F(MaintenanceTest, DeleteRemovesTheFileAndItsJournal)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    // The content of this journal does not matter; the test only asks whether the file is gone
    // afterwards.
    storage_test::WriteAll(dir.File("daten.diz-journal"), {1, 2, 3});
    db->DeleteDatabase();
    EXPECT_FALSE(db->Exists());
    EXPECT_FALSE(FileExists(dir.File("daten.diz-journal")));
    db->DeleteDatabase();  // a missing file: nothing reported

    // A file another handle has open is not deleted (nor reported).
    db->CreateDatabase();
    // This session holds the file open independently of db, which is itself closed. The delete
    // therefore gets past the check for an open component and is stopped by the file being in use.
    TDIZLocalSession other;
    cursor_test::ConfigureSession(other, db->DatabaseFileName(), nullptr, 1024);
    other.SetConnected(true);
    db->DeleteDatabase();
    EXPECT_TRUE(db->Exists());
    other.SetConnected(false);
}

TEST_F(MaintenanceTest, RenameMovesTheFileAndOnlyThenTheName)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    db->Open();
    // The table marks the file, so finding it after the rename shows that the content moved and
    // not just the name.
    cursor_test::CreateTable(LocalHandle(*db), "Kunden", NrField().Fields);
    db->Close();

    db->RenameDatabase(dir.File("umbenannt.diz"));
    EXPECT_EQ(db->DatabaseFileName(), dir.File("umbenannt.diz"));
    EXPECT_FALSE(FileExists(dir.File("daten.diz")));
    EXPECT_TRUE(db->TableExists("Kunden"));
    // RenameDatabase raises on an open database, so the component is closed before the next
    // attempts, which are meant to fail silently for other reasons.
    db->Close();

    // The target exists: nothing happens, nothing is reported.
    storage_test::WriteAll(dir.File("belegt.diz"), {1});
    db->RenameDatabase(dir.File("belegt.diz"));
    EXPECT_EQ(db->DatabaseFileName(), dir.File("umbenannt.diz"));
    // Still one byte long, so the file in the way was not overwritten.
    EXPECT_EQ(storage_test::ReadAll(dir.File("belegt.diz")).size(), 1u);

    // The source is missing: the name stays.
    db->SetDatabaseFileName(dir.File("fehlt.diz"));
    db->RenameDatabase(dir.File("neu.diz"));
    EXPECT_EQ(db->DatabaseFileName(), dir.File("fehlt.diz"));

    // A journal of an interrupted change moves with its file.
    db->SetDatabaseFileName(dir.File("umbenannt.diz"));
    // The journal is planted beside the closed file by hand, as if a change had been cut short. It
    // has to follow the new name, or it would no longer lie beside the file it belongs to.
    storage_test::WriteAll(dir.File("umbenannt.diz-journal"), {7});
    db->RenameDatabase(dir.File("zuletzt.diz"));
    EXPECT_EQ(db->DatabaseFileName(), dir.File("zuletzt.diz"));
    EXPECT_TRUE(FileExists(dir.File("zuletzt.diz-journal")));
    EXPECT_FALSE(FileExists(dir.File("umbenannt.diz-journal")));
}

TEST_F(MaintenanceTest, TruncateGivesFreePagesBackAndLeavesTheDatabaseClosed)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    db->Open();
    {
        TDIZLocalSession& session = LocalHandle(*db);
        cursor_test::CreateTable(session, "Bleibt", NrField().Fields);
        cursor_test::CreateTable(session, "Weg", NrField().Fields);
        // The 3000 records make the table take up pages that its deletion can free. The cursor
        // lives in this block only, so it is gone before the table is dropped below.
        cursor_test::RecordCursor c(session, "Weg");
        c.Open();
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(c.Insert([&] { c.SetInt(0, i); }), 0);
    }
    {
        TDIZLocalCursor dropper(&LocalHandle(*db));
        dropper.FTableName = "Weg";
        dropper.DeleteTable();
    }
    db->Close();
    // Measured after the table was dropped and the file closed, so a smaller size later is the
    // work of TruncateDatabase and not of the deletion.
    const auto before = std::filesystem::file_size(db->DatabaseFileName());

    db->TruncateDatabase();
    EXPECT_FALSE(db->Connected());
    EXPECT_LT(std::filesystem::file_size(db->DatabaseFileName()), before);
    EXPECT_TRUE(db->TableExists("Bleibt"));
    EXPECT_FALSE(db->TableExists("Weg"));
}

TEST_F(MaintenanceTest, ExecutableDatabaseIsTheStubFollowedByTheFile)
{
    std::unique_ptr<TDIZDatabase> db(NewDatabase("Daten", "daten.diz"));
    db->CreateDatabase();
    // Seven bytes including a zero, so the target must be exactly seven bytes longer than the
    // database and the stub must be copied as binary data.
    const std::vector<uint8_t> stub {'M', 'Z', 0, 1, 2, 3, 4};
    storage_test::WriteAll(dir.File("stub.exe"), stub);
    db->MakeExecutableDatabase(dir.File("stub.exe"), dir.File("daten.exe"));
    std::vector<uint8_t> expected = stub;
    const std::vector<uint8_t> file = storage_test::ReadAll(db->DatabaseFileName());
    expected.insert(expected.end(), file.begin(), file.end());
    EXPECT_EQ(storage_test::ReadAll(dir.File("daten.exe")), expected);

    // Never into one of its sources, and a missing stub leaves the target alone.
    EXPECT_THROW(db->MakeExecutableDatabase(dir.File("stub.exe"), db->DatabaseFileName()), rtl::EDatabaseError);
    // Compared with the bytes read before the refused call, which shows that the database was not
    // cut off or written to before the error.
    EXPECT_EQ(storage_test::ReadAll(db->DatabaseFileName()), file);
    EXPECT_THROW(db->MakeExecutableDatabase(dir.File("fehlt.exe"), dir.File("daten.exe")), rtl::Exception);
    EXPECT_EQ(storage_test::ReadAll(dir.File("daten.exe")), expected);
}

}  // namespace
