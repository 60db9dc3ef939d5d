// Commits survive a power cut: every table operation (autocommit inserts,
// a transaction of many rows, an index added and dropped, a table created,
// renamed, emptied and deleted, a repair open) runs once with every write,
// size change and sync of its files recorded.  Then the files are rebuilt
// as a disk may show them after a power cut before each sync and at the
// end: only what was synced, or that plus all, a torn prefix or random
// sectors of what was not.  Each such file must open without repair, with
// every index agreeing with its records, and show exactly the state before
// or after a commit in progress; every commit that had returned must be
// there.
//
// The same sweeps run on a file whose pages are encrypted (a few of the
// operations here, every one of them in the full sweep).
//
// OSTRAFIN_POWER_LOSS_SWEEP=full cuts at every recorded event, tries every
// torn prefix and more random subsets, and adds the multi-user mode and a
// transaction of 50 rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/table_operations.h"
#include "platform/rtl/testsupport/power_loss_disk.h"

using namespace engine;
using namespace table_operations;
namespace pl = rtl::power_loss;

namespace {

const std::string kPassword = "Kassenbuch 2026!";

bool FullSweep()
{
    const char* v = std::getenv("OSTRAFIN_POWER_LOSS_SWEEP");
    return v && std::string(v) == "full";
}

class PowerLossTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabaseDataList(); }
    void TearDown() override
    {
        rtl::LockedFile::SetIoObserver(nullptr);
        FreeDatabaseDataList();
    }

    // What the engine reads from the files a cut before event `at` left.
    std::string ShownAfterCut(const pl::Recorder& rec, size_t at, const std::function<bool(size_t)>& keep)
    {
        pl::WriteFiles(dir.Path, pl::Present(rec, at, keep));
        return Describe(path, &waits, multiUser, password);
    }

    // The disk's choices of unsynced changes tried at one cut.
    std::vector<std::pair<std::string, std::function<bool(size_t)>>> Choices(size_t units, size_t seed)
    {
        std::vector<std::pair<std::string, std::function<bool(size_t)>>> choices;
        choices.emplace_back("synced only", [](size_t) { return false; });
        if (units == 0)
            return choices;
        choices.emplace_back("all written", [](size_t) { return true; });
        const size_t prefixes = FullSweep() ? std::min<size_t>(units, 48) : 2;
        for (size_t i = 1; i <= prefixes && prefixes < units; ++i) {
            const size_t cut = units * i / (prefixes + 1);
            choices.emplace_back("first " + std::to_string(cut) + " of " + std::to_string(units) + " sectors",
                                 [cut](size_t u) { return u < cut; });
        }
        const int subsets = FullSweep() ? 12 : 2;
        for (int i = 0; i < subsets; ++i) {
            auto chosen = std::make_shared<std::vector<bool>>(units);
            std::mt19937 random(uint32_t(seed * 31 + size_t(i)));
            for (size_t u = 0; u < units; ++u)
                (*chosen)[u] = random() % 2 == 0;
            choices.emplace_back("random sectors " + std::to_string(i), [chosen](size_t u) { return (*chosen)[u]; });
        }
        return choices;
    }

    // A transaction that allocates and grows the file, cut anywhere.
    void CutInsideAllocations();

    void Sweep(const std::vector<std::string>& names)
    {
        for (const Operation& op : Operations(FullSweep())) {
            if (std::find(names.begin(), names.end(), op.Name) == names.end())
                continue;
            SCOPED_TRACE(std::string(op.Name) + (multiUser ? " (multi-user)" : " (single-user)") +
                         (password.empty() ? "" : " (encrypted)"));
            pl::WriteFiles(dir.Path, {});
            CreateSample(path, &waits, multiUser, true, password);
            ASSERT_EQ(ShowsRowsInClear(path), password.empty());

            pl::Recorder rec(dir.Path);
            {
                TDIZLocalSession s;
                Connect(s, path, &waits, multiUser, true, password);
                op.Run(s, [&rec] { rec.Mark(); });
                rec.Mark();
                s.SetConnected(false);
            }
            rec.Stop();
            const size_t events = rec.Events().size();
            const std::vector<size_t> marks = rec.Marks();
            ASSERT_FALSE(rec.Syncs().empty()) << "a durable commit syncs";

            // The state after each returned commit: the files as written.
            auto all = [](size_t) { return true; };
            std::vector<std::string> states {ShownAfterCut(rec, 0, all)};
            for (size_t m : marks)
                states.push_back(ShownAfterCut(rec, m, all));
            ASSERT_EQ(states.front().find("INTEGRITY"), std::string::npos) << states.front();
            ASSERT_EQ(states.back().find("INTEGRITY"), std::string::npos) << states.back();
            if (op.ChangesContent) {
                ASSERT_NE(states.front(), states.back());
            }

            std::vector<size_t> cuts;
            if (FullSweep()) {
                for (size_t at = 0; at <= events; ++at)
                    cuts.push_back(at);
            } else {
                cuts = rec.Syncs();
                for (size_t m : marks)
                    cuts.push_back(m + 1);
                cuts.push_back(events);
            }
            int tried = 0;
            for (size_t at : cuts) {
                size_t units = 0;
                pl::Present(rec, at, all, &units);
                // The commits that had returned before the cut.
                const size_t returned =
                    size_t(std::count_if(marks.begin(), marks.end(), [at](size_t m) { return m < at; }));
                for (const auto& [how, keep] : Choices(units, at)) {
                    ++tried;
                    const std::string shown = ShownAfterCut(rec, at, keep);
                    const bool old = shown == states[returned];
                    const bool next = returned + 1 < states.size() && shown == states[returned + 1];
                    if (!old && !next) {
                        ADD_FAILURE() << "power cut before event " << at << " of " << events << " (" << how
                                      << ", after " << returned << " returned commits): neither the committed nor "
                                      << "the next state\n--- shown\n"
                                      << shown << "--- committed\n"
                                      << states[returned];
                        return;
                    }
                }
            }
            std::printf("%s: %zu events, %zu syncs, %d cuts read\n", op.Name, events, rec.Syncs().size(), tried);
        }
    }

    // In memory where there is room: the sweep's own syncs cost nothing
    // there, and the disk it checks is the recorded one.
    storage_test::ScratchDir dir {std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp"};
    std::string path = dir.File("firma.db");
    damaged_file::InstantWaits waits;
    bool multiUser = false;
    std::string password;  // an encrypted file's
};

const std::vector<std::string> kAllOperations = {"create table", "insert",       "autocommit inserts", "update",
                                                 "delete",       "add index",    "drop index",         "rename table",
                                                 "empty table",  "delete table", "transaction",        "repair open"};

TEST_F(PowerLossTest, EveryTableOperationCutAtEverySyncLeavesACommittedState)
{
    Sweep(kAllOperations);
}

TEST_F(PowerLossTest, OperationsOnAnEncryptedFileCutAtEverySyncLeaveACommittedState)
{
    password = kPassword;
    if (FullSweep()) {
        Sweep(kAllOperations);
        multiUser = true;
        Sweep(kAllOperations);
    } else {
        Sweep({"autocommit inserts", "update", "add index", "delete table", "transaction", "repair open"});
    }
}

// Where each unsynced change of a cut before event `at` writes, in the
// numbering Present gives them: the file and the sector's (or the new
// size's) position.
std::vector<std::pair<std::string, int64_t>> UnitPlaces(const pl::Recorder& rec, size_t at)
{
    std::vector<std::pair<std::string, int64_t>> places;
    const std::vector<pl::Event>& events = rec.Events();
    for (size_t i = 0; i < at && i < events.size(); ++i) {
        const pl::Event& e = events[i];
        if (e.IsMark)
            continue;
        if (e.What == pl::Event::Kind::SetSize)
            places.emplace_back(e.Path, -1);
        if (e.What != pl::Event::Kind::Write)
            continue;
        const int64_t end = e.Position + int64_t(e.Data.size());
        for (int64_t pos = e.Position; pos < end; pos = (pos / pl::kSectorSize + 1) * pl::kSectorSize)
            places.emplace_back(e.Path, pos / pl::kSectorSize * pl::kSectorSize);
    }
    return places;
}

// Pages taken for a transaction are marked used in the maps without a sync
// of their own, so a power cut may keep any part of those map and header
// writes, in particular the maps without the header that counts them.  A
// file cut anywhere in a transaction that allocates and grows the file
// takes the next transaction (which allocates past the end again) and reads
// back whole.
void PowerLossTest::CutInsideAllocations()
{
    pl::WriteFiles(dir.Path, {});
    CreateSample(path, &waits, multiUser, true, password);
    pl::Recorder rec(dir.Path);
    {
        TDIZLocalSession s;
        Connect(s, path, &waits, multiUser, true, password);
        BlobCursor c(s, "Auftrag");
        c.Open();
        s.StartTransaction();
        for (int i = 0; i < 30; ++i)
            InsertRow(c, 200 + i, kKunden[i % 6]);
        s.Commit(false);
    }
    rec.Stop();
    const size_t events = rec.Events().size();
    const size_t step = FullSweep() ? 1 : 3;
    int tried = 0;
    for (size_t at = 1; at <= events; at += step) {
        const auto places = UnitPlaces(rec, at);
        std::vector<std::pair<std::string, std::function<bool(size_t)>>> choices;
        // Everything but the database header's sector: the maps without the
        // header's last used page.
        choices.emplace_back("all but the header",
                             [&places, this](size_t u) { return !(places[u].first == path && places[u].second == 0); });
        for (int i = 0; i < (FullSweep() ? 6 : 1); ++i) {
            std::mt19937 random {uint32_t(at * 7 + size_t(i))};
            auto chosen = std::make_shared<std::vector<bool>>(places.size());
            for (size_t u = 0; u < places.size(); ++u)
                (*chosen)[u] = random() % 2 == 0;
            choices.emplace_back("random sectors " + std::to_string(i), [chosen](size_t u) { return (*chosen)[u]; });
        }
        for (const auto& [how, keep] : choices) {
            SCOPED_TRACE("cut before event " + std::to_string(at) + " of " + std::to_string(events) + ", " + how);
            ++tried;
            pl::WriteFiles(dir.Path, pl::Present(rec, at, keep));
            int64_t before = -1;
            try {
                TDIZLocalSession s;
                Connect(s, path, &waits, multiUser, true, password);
                ASSERT_FALSE(s.FRepairNeeded);
                BlobCursor c(s, "Auftrag");
                c.Open();
                before = c.c.DiskTableData()->DiskRecordManager()->RecordCount();
                s.StartTransaction();
                for (int i = 0; i < 40; ++i)
                    InsertRow(c, 1000 + i, kKunden[i % 6]);
                s.Commit(false);
            } catch (const EDIZException& e) {
                ADD_FAILURE() << e.what();
                return;
            }
            const std::string shown = Describe(path, &waits, multiUser, password);
            EXPECT_EQ(shown.find("INTEGRITY"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("OPEN FAILED"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("REPAIR"), std::string::npos) << shown;
            EXPECT_NE(shown.find("records " + std::to_string(before + 40) + " "), std::string::npos) << shown;
        }
    }
    std::printf("%zu events, %d cuts read\n", events, tried);
}

TEST_F(PowerLossTest, AFileCutInsideAllocationsGoesOnAllocatingAndGrowing)
{
    CutInsideAllocations();
}

TEST_F(PowerLossTest, AnEncryptedFileCutInsideAllocationsGoesOnAllocatingAndGrowing)
{
    password = kPassword;
    CutInsideAllocations();
}

TEST_F(PowerLossTest, RecordChangesOfAMultiUserFileCutAtEverySyncLeaveACommittedState)
{
    multiUser = true;
    if (FullSweep())
        Sweep({"create table", "insert", "autocommit inserts", "update", "delete", "add index", "drop index",
               "rename table", "empty table", "delete table", "transaction", "repair open"});
    else
        Sweep({"autocommit inserts", "transaction"});
}

}  // namespace
