// A statement is all or nothing also against a killed process: a child
// runs one UPDATE, DELETE or INSERT of many rows and kills itself at its
// N-th file write, for every N.  After each kill the table shows exactly
// the rows before the statement or the rows after it, in its physical
// order and through each of its indexes.
#include "engine/sql/statement_test_support.h"

#include "engine/storage/storage_test_support.h"
#include "platform/rtl/locked_file.h"

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace engine::statement_testing {
namespace {

class StatementCrash : public StatementFixture {
protected:
    void SetUp() override
    {
        StatementFixture::SetUp();
        std::string rows;
        for (int i = 1; i <= 40; ++i)
            rows += std::string(i > 1 ? ", " : "") + "(" + std::to_string(i) + ", " + std::to_string(i % 4) + ", 'r" +
                    std::to_string(i) + "')";
        Exec("CREATE TABLE t (k INTEGER, g INTEGER, s VARCHAR(12), UNIQUE INDEX uk (k), INDEX ig (g, s))");
        Exec("INSERT INTO t VALUES " + rows);
        Db->Close();
        File = Db->DatabaseFileName();
        Base = storage_test::ReadAll(File);
    }
    void TearDown() override
    {
        rtl::LockedFile::SetWriteHook(nullptr);
        StatementFixture::TearDown();
    }

    void Restore()
    {
        Db->Close();
        std::filesystem::remove(File + "-journal");
        storage_test::WriteAll(File, Base);
    }
    // The table's rows, physically and by each index.
    std::string State()
    {
        std::string state;
        for (const char* index : {"", "uk", "ig"}) {
            for (const std::string& row : Rows("t", index))
                state += row + "\n";
            state += "--\n";
        }
        Db->Close();
        return state;
    }
    // Runs sql in a child killed at its n-th write (0: never); true when
    // it was killed.
    bool RunKilledAt(const std::string& sql, int n)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int count = 0;
            rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
                if (n > 0 && ++count == n)
                    ::raise(SIGKILL);
                return 0;
            });
            int code = 0;
            try {
                Exec(sql);
            } catch (...) {
                code = 3;
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sql << ": status " << status;
        return false;
    }

    std::string File;
    std::vector<uint8_t> Base;
};

TEST_F(StatementCrash, UpdateDeleteAndInsertKilledAtEveryWriteLeaveAllOrNone)
{
    for (const char* sql : {"UPDATE t SET k = k + 100, s = 'neu' WHERE g <> 1", "DELETE FROM t WHERE g = 2 OR k > 30",
                            "INSERT INTO t VALUES (41, 1, 'a'), (42, 2, 'b'), (43, 3, 'c'), (44, 0, 'd')"}) {
        SCOPED_TRACE(sql);
        Restore();
        const std::string before = State();
        Restore();
        ASSERT_FALSE(RunKilledAt(sql, 0));
        const std::string after = State();
        ASSERT_NE(after, before);
        int kills = 0;
        for (int n = 1; n < 2000; ++n) {
            Restore();
            const bool killed = RunKilledAt(sql, n);
            const std::string state = State();
            if (!killed) {
                EXPECT_EQ(state, after) << "the run that got through";
                break;
            }
            ++kills;
            if (state != before && state != after) {
                ADD_FAILURE() << "killed at write " << n << ": neither before nor after\n" << state;
                break;
            }
        }
        EXPECT_GT(kills, 3);
    }
}

}  // namespace
}  // namespace engine::statement_testing
