// Rebuilding a database file through the database component: compact,
// repair (also offered on open), new settings and a new password; a failed
// or stopped rebuild leaves the old file as it was.
#include "engine/base/errors.h"
#include "engine/components/database_component.h"
#include "engine/components/dialog_hooks.h"
#include "engine/components/table_component.h"
#include "engine/components/table_test_support.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_test_support.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/testsupport/power_loss_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

using storage_test::ExpectDIZ;

// Fixture for rebuild tests that follow one pattern: fill tables, read them with Content, close
// Db, rebuild, then read again and compare. Rebuilds here start from a closed Db, so a test that
// has read a table in between closes Db again first.
class DatabaseRebuild : public table_testing::TableFixture {
protected:
    void CutRebuildByPowerLoss(const std::function<bool()>& rebuild, const std::vector<std::string>& passwords);

    std::string File() const { return Db->DatabaseFileName(); }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static uintmax_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

    // Table name with rows (Nr, Name, Notiz as a memo), an index on Name.
    void MakeTable(const std::string& name, int rows, int keepEvery = 1)
    {
        auto t = Table(name);
        t->FieldDefs().Add("Nr", data::ftInteger, 0, true);
        t->FieldDefs().Add("Name", data::ftString, 40);
        t->FieldDefs().Add("Notiz", data::ftMemo);
        t->IndexDefs().Add("pk" + name, "Nr", data::TIndexOptions {data::ixPrimary});
        t->IndexDefs().Add("Namen" + name, "Name", data::TIndexOptions {data::ixCaseInsensitive});
        t->CreateTable();
        t->Open();
        for (int i = 1; i <= rows; ++i) {
            t->Append();
            t->FieldByName("Nr")->SetAsInteger(i);
            // The factor 37 scatters the names, so the order of the name index differs from the
            // order of Nr: row 1 gets 37, row 2 gets 74, row 28 gets 36. Numbers repeat after 1000
            // rows, row 1001 being 37 again, which the name index accepts because it is not
            // declared unique. The umlaut puts a character outside ASCII into every key.
            t->FieldByName("Name")->SetAsString("Kunde " + std::to_string((i * 37) % 1000) + " ä");
            t->FieldByName("Notiz")->SetAsString(std::string(200, char('a' + i % 26)));
            t->Post();
        }
        // Keeps only the rows whose Nr is a multiple of keepEvery: 1500 rows with 4 leave 375.
        // After Delete the cursor already stands on the following row, so Next is called only for
        // a row that stays; calling it after both would skip rows unchecked.
        if (keepEvery > 1) {
            t->First();
            while (!t->Eof()) {
                if (t->FieldByName("Nr")->AsInteger() % keepEvery != 0)
                    t->Delete();
                else
                    t->Next();
            }
        }
        t->Close();
    }

    // Nr -> Name + memo of every record, read in the order of index.
    std::map<int, std::string> Content(const std::string& name, const std::string& index = "",
                                       TDIZDatabase* database = nullptr)
    {
        // Without a database argument the table is reached by the name "Firma". Opening a table
        // can connect its database again, also right after a rebuild has left it closed.
        auto t = Table(name, database ? database->DatabaseName() : "Firma");
        t->SetIndexName(index);
        t->Open();
        std::map<int, std::string> out;
        std::string previous;
        for (t->First(); !t->Eof(); t->Next()) {
            const std::string key = t->FieldByName("Name")->AsString();
            // Only indexes whose name begins with "Namen" are checked for order. The check has to
            // happen during the walk, because the returned map sorts by Nr and no longer shows the
            // order of reading. Equal neighbours pass, since names may repeat, and the comparison
            // ignores case as the index does.
            if (!index.empty() && index.rfind("Namen", 0) == 0) {
                EXPECT_LE(rtl::AnsiCompareText(previous, key), 0) << "out of index order";
                previous = key;
            }
            // Keyed by Nr, so the results of reading through two different indexes can be compared
            // directly although their rows arrive in different orders.
            out[t->FieldByName("Nr")->AsInteger()] =
                t->FieldByName("Name")->AsString() + "/" + t->FieldByName("Notiz")->AsString();
        }
        t->Close();
        return out;
    }
};

TEST_F(DatabaseRebuild, CompactShrinksTheFileAndKeepsEveryRow)
{
    // Refused on an open database, nothing changed.
    EXPECT_NE(components_test::ErrorText([&] {
                  Db->CompactDatabase();
              }).find("Cannot perform this operation on an open database"),
              std::string::npos);
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));

    // Three of four rows are deleted again, so the file holds plenty of room that a compact can
    // give back; the check for less than half the old size rests on this. The table without rows
    // has to be carried over as well.
    MakeTable("Kunde", 1500, 4);
    MakeTable("Leer", 0);
    const auto before = Content("Kunde", "NamenKunde");
    ASSERT_EQ(before.size(), 375u);
    Db->Close();
    const uintmax_t sizeBefore = SizeOf(File());

    std::vector<std::string> events;
    Db->BeforeCompact = [&](data::TComponent& sender) { events.push_back(&sender == Db.get() ? "before" : "?"); };
    Db->AfterCompact = [&](data::TComponent& sender) { events.push_back(&sender == Db.get() ? "after" : "?"); };
    // Starts at -1 so that a first event of 0 percent passes. The percentage covers the whole run
    // and not one table: it may stay the same from event to event but must not fall when the next
    // table begins.
    int32_t last = -1;
    bool finalFromDatabase = false;
    Db->OnCompactProgress = [&](data::TComponent& sender, int32_t percent, bool&) {
        EXPECT_GE(percent, last);
        last = percent;
        // Db itself may send only the 100 percent event. Every other event, a 100 from a table
        // included, must have the table as its sender.
        if (percent == 100 && &sender == Db.get())
            finalFromDatabase = true;
        else
            EXPECT_NE(dynamic_cast<TDIZTable*>(&sender), nullptr);
    };
    EXPECT_TRUE(Db->CompactDatabase());
    EXPECT_EQ(events, (std::vector<std::string> {"before", "after"}));
    EXPECT_TRUE(finalFromDatabase);
    EXPECT_FALSE(Db->Connected());
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));
    EXPECT_LT(SizeOf(File()), sizeBefore / 2);

    // Read through both indexes, because the rebuild has to create each of them anew and a fault
    // in one would not show through the other.
    EXPECT_EQ(Content("Kunde", "NamenKunde"), before);
    EXPECT_EQ(Content("Kunde", "pkKunde"), before);
    EXPECT_TRUE(Content("Leer").empty());
    Db->Open();
    EXPECT_EQ(Db->PageSize(), 1024);
    EXPECT_EQ(Db->MaxConnections(), 8);
    Db->Close();
}

TEST_F(DatabaseRebuild, CompactOfADatabaseWithoutTables)
{
    Db->Close();
    Db->SetPageCountInExtent(4);
    EXPECT_TRUE(Db->CompactDatabase());
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));
    Db->Open();
    rtl::TStringList tables;
    Db->GetTablesList(tables);
    EXPECT_EQ(tables.Count(), 0);
    EXPECT_EQ(Db->PageSize(), 1024);
}

TEST_F(DatabaseRebuild, ChangePasswordRefusesTheOldOneAndOpensWithTheNew)
{
    MakeTable("Kunde", 50);
    const auto before = Content("Kunde");
    Db->Close();
    // The result is the log of the rebuild, and an empty one means success. Db takes over the new
    // password and algorithm itself, so Content can open the file below without setting them.
    EXPECT_EQ(Db->ChangePassword("neues Kennwort", TDIZCryptoAlgorithm::craBlowfish), "");
    EXPECT_EQ(Db->Password(), "neues Kennwort");
    EXPECT_EQ(Db->CryptoAlgorithm(), TDIZCryptoAlgorithm::craBlowfish);
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));

    // A second component on the same file that knows nothing of the new password: its open must
    // fail with 30445, and the same component must open once it is given the right one.
    std::unique_ptr<TDIZDatabase> old(NewDatabase("Alt", "auftrag.auf"));
    old->SetSilentMode(true);
    EXPECT_EQ(ExpectDIZ([&] { old->Open(); }), 30445);
    old->SetPassword("neues Kennwort");
    old->Open();
    EXPECT_TRUE(old->Connected());
    old->Close();
    EXPECT_EQ(Content("Kunde"), before);

    // And once more, keeping the algorithm.
    Db->Close();
    EXPECT_EQ(Db->ChangePassword("drittes"), "");
    Db->Open();
    EXPECT_EQ(Db->CryptoAlgorithm(), TDIZCryptoAlgorithm::craBlowfish);
    Db->Close();
    EXPECT_EQ(Content("Kunde"), before);
}

TEST_F(DatabaseRebuild, ChangeDatabaseSettings)
{
    MakeTable("Kunde", 40);
    const auto before = Content("Kunde");
    Db->Close();
    std::string log;
    // Refused settings are raised as an error instead of being written to the log, and no
    // temporary file may stay behind.
    EXPECT_EQ(ExpectDIZ([&] {
                  Db->ChangeDatabaseSettings(log, false, "", TDIZCryptoAlgorithm::craRijndael_128, 2048, 8, 0);
              }),
              20274);
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));

    EXPECT_TRUE(Db->ChangeDatabaseSettings(log, false, "pw", TDIZCryptoAlgorithm::craTwofish_128, 2048, 4, 20));
    EXPECT_EQ(log, "");
    EXPECT_EQ(Db->Password(), "pw");
    // Opened before the settings are compared, so that they are checked with the rebuilt file in
    // use and not just as values left in the component by the call.
    Db->Open();
    EXPECT_EQ(Db->PageSize(), 2048);
    EXPECT_EQ(Db->PageCountInExtent(), 4);
    EXPECT_EQ(Db->MaxConnections(), 20);
    EXPECT_EQ(Db->CryptoAlgorithm(), TDIZCryptoAlgorithm::craTwofish_128);
    Db->Close();
    EXPECT_EQ(Content("Kunde"), before);
}

TEST_F(DatabaseRebuild, AFailedOrStoppedRebuildLeavesTheOldFileAsItWas)
{
    MakeTable("Erste", 30);
    MakeTable("Zweite", 30);
    const auto first = Content("Erste");
    Db->Close();
    // The whole file is kept as bytes, since the old file has to stay identical and not merely
    // readable.
    const std::vector<uint8_t> original = storage_test::ReadAll(File());

    // Stopped at the second table: compact raises 30456 with the log.
    Db->OnCompactProgress = [](data::TComponent& sender, int32_t percent, bool& cont) {
        (void)sender;
        cont = percent < 50;
    };
    // Caught by hand because both the code and the text are checked. If nothing is raised, code
    // stays 0 and the comparison with 30456 fails.
    int32_t code = 0;
    std::string message;
    try {
        Db->CompactDatabase();
    } catch (const EDIZException& e) {
        code = e.NativeError;
        message = e.Message();
    }
    EXPECT_EQ(code, 30456);
    EXPECT_NE(message.find("Operation CompactDatabase failed: "), std::string::npos);
    EXPECT_NE(message.find("Terminated by User."), std::string::npos);
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));
    EXPECT_EQ(storage_test::ReadAll(File()), original);
    Db->OnCompactProgress = nullptr;

    // The new file cannot be created: 30449, old password still valid.
    std::filesystem::create_directory(Db->TemporaryFileName());
    // The entry inside matters: an empty directory could still be removed like a leftover file,
    // one with content cannot be removed by a plain delete, so creating the new file has to fail.
    std::filesystem::create_directory(Db->TemporaryFileName() + "/block");
    EXPECT_EQ(ExpectDIZ([&] { Db->ChangePassword("anders"); }), 30449);
    EXPECT_EQ(Db->Password(), "");
    EXPECT_EQ(storage_test::ReadAll(File()), original);
    std::filesystem::remove_all(Db->TemporaryFileName());

    // A repair into an existing file logs the create error, returns false
    // and leaves both files alone.
    const std::string other = dir.File("andere.auf");
    storage_test::WriteAll(other, std::vector<uint8_t> {1, 2, 3});
    std::string log;
    EXPECT_FALSE(Db->RepairDatabase(other, log));
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(log.rfind("Create database error: '", 0), 0u) << log;
    EXPECT_EQ(storage_test::ReadAll(other), (std::vector<uint8_t> {1, 2, 3}));
    EXPECT_EQ(storage_test::ReadAll(File()), original);

    EXPECT_EQ(Content("Erste"), first);
}

TEST_F(DatabaseRebuild, ARebuildNeedsTheFileToItselfAndStopsAtTheDialogsAbort)
{
    MakeTable("Kunde", 30);
    const auto before = Content("Kunde");
    Db->Close();

    // Another connection to the file: the exclusive open fails, the new
    // file goes again.
    std::unique_ptr<TDIZDatabase> second(NewDatabase("Zweiter", "auftrag.auf"));
    // Both components are multi-user, so ordinary opens could share the file. The compact needs it
    // exclusively all the same and must fail while the second one is connected.
    second->SetMultiUser(true);
    Db->SetMultiUser(true);
    second->Open();
    EXPECT_THROW(Db->CompactDatabase(), std::exception);
    EXPECT_FALSE(Db->Connected());
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));
    second->Close();
    Db->Open();
    // Exactly one connection, the one just opened: the failed exclusive open must not have left an
    // entry of its own behind.
    EXPECT_EQ(Db->GetDBFileConnectionsCount(), 1);
    Db->Close();

    // "Abort" in the wait dialog stops the rebuild like a progress event.
    RegisterWaitDialogFactory([] {
        auto dialog = std::make_unique<table_testing::RecordingWaitDialog>(nullptr);
        dialog->Aborted = true;
        return dialog;
    });
    EXPECT_EQ(ExpectDIZ([&] { Db->CompactDatabase(); }), 30456);
    // The same stop is reported in two ways: CompactDatabase raises 30456, while ChangePassword
    // returns the log and keeps the old password.
    std::string log = Db->ChangePassword("neu");
    EXPECT_NE(log.find("Terminated by User."), std::string::npos);
    EXPECT_EQ(Db->Password(), "");
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));
    EXPECT_EQ(Content("Kunde"), before);
}

TEST_F(DatabaseRebuild, RepairRebuildsDamagedIndexes)
{
    MakeTable("Kunde", 200);
    const auto before = Content("Kunde", "NamenKunde");
    Db->Close();

    // Every index page of the file zeroed.
    std::vector<uint8_t> file = storage_test::ReadAll(File());
    // The pages begin behind the database header, the crypto header, the locked bytes and the
    // object identifier. From there the loop steps by whole pages and leaves out an incomplete
    // rest at the end.
    const int64_t first = kDBHeaderSize + kCryptoHeaderSize + kLockedBytesSize + kObjectIDSize;
    const int64_t pageSize = Db->PageSize();
    int damaged = 0;
    for (int64_t at = first; at + pageSize <= int64_t(file.size()); at += pageSize) {
        uint16_t type = 0;
        std::memcpy(&type, &file[size_t(at + page_header::PageType)], 2);
        if (type != ptTableIndex)
            continue;
        // The page's own header stays, so the page still presents itself as an index page while
        // its content is gone.
        std::memset(&file[size_t(at + kDiskPageHeaderSize)], 0, size_t(pageSize - kDiskPageHeaderSize));
        ++damaged;
    }
    // Without a damaged page the rest of the test would prove nothing.
    ASSERT_GT(damaged, 0);
    storage_test::WriteAll(File(), file);
    // An ordinary read has to fail on the damage first. That read may leave Db connected, hence
    // the close that follows before the repair.
    EXPECT_NE(components_test::ErrorText([&] { Content("Kunde", "NamenKunde"); }), "");
    Db->Close();

    std::vector<std::string> dialog;
    table_testing::RecordWaitDialogs(dialog);
    EXPECT_EQ(Db->RepairDatabase(), "");
    ASSERT_GE(dialog.size(), 3u);
    EXPECT_EQ(dialog[0], "show Repairing Database...");
    EXPECT_EQ(dialog[1], "now");
    EXPECT_EQ(dialog.back(), "close");
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));
    EXPECT_EQ(Content("Kunde", "NamenKunde"), before);
    EXPECT_EQ(Content("Kunde", "pkKunde"), before);
}

TEST_F(DatabaseRebuild, OpenOffersTheRepairOfAFileNotClosedCleanly)
{
    MakeTable("Kunde", 20);
    const auto before = Content("Kunde");
    Db->Close();
    RegisterDatabaseRebuild();
    std::vector<uint8_t> file = storage_test::ReadAll(File());
    file[42] = 1;  // the header's write state: not closed cleanly
    storage_test::WriteAll(File(), file);

    int asked = 0;
    Db->OnNeedRepair = [&](TDIZDatabase&, bool& doRepair) {
        ++asked;
        doRepair = true;
    };
    int repairSteps = 0;
    Db->OnRepairProgress = [&](data::TComponent&, int32_t, bool&) { ++repairSteps; };
    Db->Open();
    EXPECT_TRUE(Db->Connected());
    EXPECT_EQ(asked, 1);
    // Shows that the repair really ran during Open, and that Db did not simply open the marked
    // file.
    EXPECT_GT(repairSteps, 0);
    EXPECT_FALSE(Exists(Db->TemporaryFileName()));
    Db->Close();
    EXPECT_EQ(Content("Kunde"), before);
    // The repaired file was closed cleanly: no second question.
    Db->Open();
    EXPECT_EQ(asked, 1);
}

// The repair opens the file exclusively, which takes no session slot: it
// once counted as "used by other connections", so every table failed to
// copy and the empty rebuilt file replaced the database.
TEST_F(DatabaseRebuild, RepairOfAMultiUserDatabaseKeepsEveryTable)
{
    Db->Close();
    Db->SetMultiUser(true);
    MakeTable("Kunde", 30);
    MakeTable("Lieferant", 5);
    const auto customers = Content("Kunde");
    const auto suppliers = Content("Lieferant");
    Db->Close();
    EXPECT_EQ(Db->RepairDatabase(), "");
    EXPECT_EQ(Content("Kunde"), customers);
    EXPECT_EQ(Content("Lieferant"), suppliers);
}

// A rebuild cut by a power loss anywhere leaves the old file or the
// rebuilt one, whole: the rebuilt file is written in bulk (its commits are
// not synced one by one), synced once, and only then takes the old file's
// place; nothing asks for a repair.  passwords: those the file may open
// with after a cut (the old one, or the new one after a password change).
void DatabaseRebuild::CutRebuildByPowerLoss(const std::function<bool()>& rebuild,
                                            const std::vector<std::string>& passwords)
{
    namespace pl = rtl::power_loss;
    // Of 90 rows 30 stay, so the rebuilt file must come out smaller than the old one; this is
    // checked after the recording.
    MakeTable("Kunde", 90, 3);
    const auto before = Content("Kunde", "NamenKunde");
    ASSERT_EQ(before.size(), 30u);
    Db->Close();
    const uintmax_t sizeBefore = SizeOf(File());
    int asked = 0;
    // Any question is counted and declined: a repair accepted here would mend a broken file and
    // hide that the cut had damaged it.
    Db->OnNeedRepair = [&](TDIZDatabase&, bool& doRepair) {
        ++asked;
        doRepair = false;
    };

    // Recording starts only now, after the table is made and Db closed, so that the cuts fall
    // within the rebuild alone.
    pl::Recorder rec(dir.Path);
    ASSERT_TRUE(rebuild());
    rec.Stop();
    ASSERT_LT(SizeOf(File()), sizeBefore);
    size_t rebuiltSyncs = 0;
    // Cuts are placed before every sync, where the most unsynced writes are pending, directly
    // after every rename, and at the very end. A rename that is event 10 gives the cut 11, so the
    // rename has already happened there.
    std::vector<size_t> cuts = rec.Syncs();
    for (size_t i = 0; i < rec.Events().size(); ++i) {
        const pl::Event& e = rec.Events()[i];
        if (!e.IsMark && e.What == pl::Event::Kind::Sync && e.Path == Db->TemporaryFileName())
            ++rebuiltSyncs;
        if (!e.IsMark && e.What == pl::Event::Kind::Rename)
            cuts.push_back(i + 1);
    }
    EXPECT_LE(rebuiltSyncs, 8u) << "the few of the file's creation and those at its end, none per row of the 90";
    cuts.push_back(rec.Events().size());

    // The fixed seed gives the same subsets in every run, so a failing cut can be repeated.
    std::mt19937 random(7);
    std::set<std::string> opened;
    for (size_t at : cuts) {
        size_t units = 0;
        // This first call keeps everything and serves only to count the units that may be lost
        // separately at this cut; the random subset needs one entry for each of them.
        pl::Present(
            rec, at, [](size_t) { return true; }, &units);
        std::vector<bool> subset(units);
        for (size_t u = 0; u < units; ++u)
            subset[u] = random() % 2 == 0;
        // For each cut the disk has kept none of the pending units, all of them, or a random half.
        const std::vector<std::function<bool(size_t)>> choices = {
            [](size_t) { return false; }, [](size_t) { return true; }, [&](size_t u) { return subset[u]; }};
        for (size_t choice = 0; choice < choices.size(); ++choice) {
            SCOPED_TRACE("cut before event " + std::to_string(at) + ", choice " + std::to_string(choice));
            pl::WriteFiles(dir.Path, pl::Present(rec, at, choices[choice]));
            // The first password the file takes (30445: not this one).
            bool read = false;
            for (const std::string& password : passwords) {
                Db->Close();
                Db->SetPassword(password);
                // With several passwords 30445 means trying the next one. With a single password
                // the open is left to Content, so that any error there fails the test.
                if (passwords.size() > 1 && ExpectDIZ([&] { Db->Open(); }) == 30445)
                    continue;
                EXPECT_EQ(Content("Kunde", "NamenKunde"), before);
                EXPECT_EQ(Content("Kunde", "pkKunde"), before);
                opened.insert(password);
                read = true;
                break;
            }
            EXPECT_TRUE(read) << "no password opens the file";
            Db->Close();
            EXPECT_EQ(asked, 0);
            // Ends at the first failing cut, whose event and choice the trace names.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // For a password change this also proves that the cuts fell on both sides of the moment the
    // new file takes over.
    EXPECT_EQ(opened.size(), passwords.size()) << "every password opens the file at some cut";
}

TEST_F(DatabaseRebuild, CompactCutByAPowerLossLeavesTheOldOrTheCompactedFileWhole)
{
    CutRebuildByPowerLoss([&] { return Db->CompactDatabase(); }, {""});
}

TEST_F(DatabaseRebuild, AnEncryptedFileCompactedCutByAPowerLossIsTheOldOrTheCompactedFileWhole)
{
    Db->Close();
    // This change runs before the helper starts its recorder, so only the compact of the encrypted
    // file is cut.
    ASSERT_EQ(Db->ChangePassword("Kassenbuch 2026!"), "");
    CutRebuildByPowerLoss([&] { return Db->CompactDatabase(); }, {"Kassenbuch 2026!"});
}

// A new password is a rebuild too: every cut opens with the old password
// or with the new one, never with neither, and shows every row.
TEST_F(DatabaseRebuild, ANewPasswordCutByAPowerLossOpensWithTheOldOrTheNew)
{
    Db->Close();
    ASSERT_EQ(Db->ChangePassword("Kassenbuch 2026!"), "");
    CutRebuildByPowerLoss([&] { return Db->ChangePassword("neues Kennwort").empty(); },
                          {"Kassenbuch 2026!", "neues Kennwort"});
}

}  // namespace
}  // namespace engine
