// Table operations are atomic against a killed process: a child runs one
// operation (create table; insert, update and delete of a row with three
// indexes and a BLOB; add and drop index; rename, empty and delete table;
// a transaction of several changes; a repair open) and kills itself at its N-th file
// write, for every N.  After each kill the file opens without repair,
// every index of every table agrees with the records, and the tables show
// exactly the state before the operation or the state after it.
//
// The same sweep runs on a file whose pages are encrypted (some of the
// operations here, all of them in the full sweep).
//
// OSTRAFIN_TABLE_CRASH_SWEEP=full runs the bigger sweep: every operation
// in single- and multi-user mode, durable commits, and a transaction of
// 50 rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/table_operations.h"
#include "platform/rtl/locked_file.h"

using namespace engine;
using namespace storage_test;
using namespace table_operations;

namespace {

bool FullSweep()
{
    const char* v = std::getenv("OSTRAFIN_TABLE_CRASH_SWEEP");
    return v && std::string(v) == "full";
}

class TableCrashTest : public ::testing::Test {
protected:
    void SetUp() override { CreateDatabaseDataList(); }
    void TearDown() override
    {
        rtl::LockedFile::SetWriteHook(nullptr);
        FreeDatabaseDataList();
    }

    void Clean()
    {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
            std::filesystem::remove_all(entry.path());
    }
    void Connect(TDIZLocalSession& s, bool multiUser)
    {
        table_operations::Connect(s, path, &waits, multiUser, durable, password);
    }
    std::vector<uint8_t> MakeBase(bool multiUser)
    {
        Clean();
        CreateSample(path, &waits, multiUser, durable, password);
        EXPECT_EQ(ShowsRowsInClear(path), password.empty());
        return ReadAll(path);
    }
    // Runs op in a child that kills itself at its n-th write (n 0: never);
    // true when it was killed.
    bool RunKilledAt(const Operation& op, int n, bool multiUser)
    {
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int count = 0;
            rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
                if (n > 0 && ++count == n)
                    ::raise(SIGKILL);
                return 0;
            });
            int code = 0;
            try {
                TDIZLocalSession s;
                Connect(s, multiUser);
                op.Run(s, [] {});
                s.SetConnected(false);
            } catch (const EDIZException& e) {
                std::fprintf(stderr, "%s: %d %s\n", op.Name, e.NativeError, e.Message().c_str());
                code = 3;
            } catch (...) {
                code = 4;
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << op.Name << ": status " << status;
        return false;
    }

    void Sweep(bool multiUser, const std::vector<std::string>& names)
    {
        const std::vector<uint8_t> base = MakeBase(multiUser);
        const std::string before = Describe(path, &waits, multiUser, password);
        ASSERT_EQ(before.find("INTEGRITY"), std::string::npos) << before;
        for (const Operation& op : Operations(FullSweep())) {
            if (std::find(names.begin(), names.end(), op.Name) == names.end())
                continue;
            SCOPED_TRACE(std::string(op.Name) + (multiUser ? " (multi-user)" : " (single-user)") +
                         (password.empty() ? "" : " (encrypted)"));
            Clean();
            WriteAll(path, base);
            ASSERT_FALSE(RunKilledAt(op, 0, multiUser));
            const std::string after = Describe(path, &waits, multiUser, password);
            if (op.ChangesContent) {
                ASSERT_NE(after, before);
            }
            ASSERT_EQ(after.find("INTEGRITY"), std::string::npos) << after;
            int kills = 0, showedBefore = 0;
            for (int n = 1; n < 5000; ++n) {
                Clean();
                WriteAll(path, base);
                const bool killed = RunKilledAt(op, n, multiUser);
                const std::string state = Describe(path, &waits, multiUser, password);
                if (!killed) {
                    EXPECT_EQ(state, after) << "the run that got through";
                    break;
                }
                ++kills;
                showedBefore += state == before ? 1 : 0;
                if (state != before && state != after) {
                    ADD_FAILURE() << "killed at write " << n << ": neither before nor after\n--- state\n"
                                  << state << "--- before\n"
                                  << before << "--- after\n"
                                  << after;
                    break;
                }
            }
            EXPECT_GT(kills, 3) << "the operation writes at least that often";
            EXPECT_GT(showedBefore, 0);
        }
    }

    ScratchDir dir;
    std::string path = dir.File("firma.db");
    damaged_file::InstantWaits waits;
    bool durable = false;
    std::string password;  // an encrypted file's
};

const std::vector<std::string> kAll = {"create table", "insert",      "update",       "delete",
                                       "add index",    "drop index",  "rename table", "empty table",
                                       "delete table", "transaction", "repair open"};

TEST_F(TableCrashTest, EveryTableOperationKilledAtEveryWriteLeavesTheOldOrTheNewState)
{
    Sweep(false, kAll);
}

TEST_F(TableCrashTest, RecordChangesOfAMultiUserFileKilledAtEveryWriteLeaveTheOldOrTheNewState)
{
    if (FullSweep()) {
        Sweep(true, kAll);
        durable = true;
        Sweep(false, kAll);
    } else {
        Sweep(true, {"insert", "delete", "transaction"});
    }
}

TEST_F(TableCrashTest, OperationsOnAnEncryptedFileKilledAtEveryWriteLeaveTheOldOrTheNewState)
{
    password = "Kassenbuch 2026!";
    if (FullSweep()) {
        Sweep(false, kAll);
        Sweep(true, kAll);
        durable = true;
        Sweep(false, kAll);
    } else {
        Sweep(false, {"insert", "update", "add index", "transaction", "repair open"});
    }
}

// A process that has a multi-user file open while a writer dies in mid
// change: its next read of a table finds the dead writer's journal (its
// header not cleared, the header lock free), rolls the change back, and
// shows the rows as they were or as the whole change left them.
TEST_F(TableCrashTest, AReaderOfAMultiUserFileRollsBackTheChangeOfAWriterThatDied)
{
    const std::string journal = TDIZDiskPageManager::JournalPathOf(path);
    // A transaction of four new rows with memos (numbers of their own at
    // every run).
    auto transaction = [](int run) {
        return Operation {"transaction", [run](TDIZLocalSession& s, const Committed&) {
                              BlobCursor c(s, "Auftrag");
                              c.Open();
                              s.StartTransaction();
                              for (int i = 0; i < 4; ++i)
                                  InsertRow(c, 1000 + 10 * run + i, kKunden[i % 6]);
                              s.Commit(false);
                          }};
    };
    MakeBase(true);
    TDIZLocalSession reader;
    Connect(reader, true);
    BlobCursor c(reader, "Auftrag");
    c.Open();
    auto rows = [&c] {
        int n = 0;
        c.c.InternalFirst();
        while (c.c.GetRecordBuffer(grmNext) == grrOK)
            ++n;
        return n;
    };
    const int before = rows();
    int hot = 0;
    for (int n = 1; n < 5000; ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n));
        const int shownBefore = rows();
        const bool killed = RunKilledAt(transaction(n), n, true);
        const bool journalHot = TDIZCommitJournal(journal).Holds();
        hot += journalHot ? 1 : 0;
        const int shown = rows();
        EXPECT_FALSE(TDIZCommitJournal(journal).Holds()) << "the reader rolled the change back";
        if (!killed) {
            EXPECT_EQ(shown, shownBefore + 4) << "the run that got through";
            break;
        }
        EXPECT_TRUE(shown == shownBefore || shown == shownBefore + 4) << shown;
    }
    EXPECT_GT(hot, 3) << "kills that left a journal to roll back";
    EXPECT_GE(rows(), before);
}

}  // namespace
