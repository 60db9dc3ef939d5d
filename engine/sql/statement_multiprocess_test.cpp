// Several processes running statements on one multi-user database file:
// each is the statement helper (testhelpers/statement_helper.cpp), which
// runs its text through a query component as the program does and runs a
// statement again when another user's lock refused it.
#include "engine/sql/statement_test_support.h"

#include "engine/storage/storage_test_support.h"
#include "engine/storage/testhelpers/command_loop.h"
#include "engine/storage/testsupport/search_counters.h"
#include "platform/rtl/waits.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

namespace engine::statement_testing {
namespace {

using storage_test::HelperProcess;

// The runs of one "repeat" answer: succeeded runs and the codes of the
// refused ones with their counts.
struct TRepeatAnswer {
    bool Ok = false;
    int Done = 0;
    int64_t Sleeps = 0;
    int64_t LongestUs = 0;  // the longest real time one run slept in its waits
    int64_t EndUs = 0;  // the monotonic clock when the last run ended
    std::map<int32_t, int> Refused;
};

TRepeatAnswer ParseRepeat(const std::string& answer)
{
    TRepeatAnswer out;
    std::istringstream in(answer);
    std::string head;
    in >> head;
    out.Ok = head == "ok";
    if (!out.Ok)
        return out;
    in >> out.Done >> out.Sleeps >> out.LongestUs >> out.EndUs;
    for (std::string item; in >> item;) {
        const auto colon = item.find(':');
        out.Refused[std::stoi(item.substr(0, colon))] += std::stoi(item.substr(colon + 1));
    }
    return out;
}

// The monotonic clock, which the helper processes read as well.
int64_t MonotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Quick waits like the helpers' (command_loop.h); chance is the runtime's,
// apart from the helpers'.
class QuickWaits : public helper_process::QuickWaits {
public:
    uint32_t RandomBelow(uint32_t below) override { return rtl::RealWaits().RandomBelow(below); }
};

class StatementMultiProcess : public StatementFixture {
protected:
    void SetUp() override
    {
        StatementFixture::SetUp();
        Db->Close();
        Db->SetMultiUser(true);
        Db->Open();
    }

    std::unique_ptr<HelperProcess> Helper()
    {
        auto helper = std::make_unique<HelperProcess>(SQL_STATEMENT_HELPER);
        EXPECT_EQ(helper->Cmd("open " + Db->DatabaseFileName()), "ok");
        return helper;
    }
};

// Two processes add 1 to every row of a table the given number of times
// each: no increment is lost and none counted twice, and every run changed
// both rows or neither, whatever the other process held at the moment.
// With lock waits that outlast any statement of the other process, with
// waits that give up almost at once, and with the test process editing the
// second row through a table component now and then (adding 100), holding
// the edit longer than the helpers' waits: then runs are refused with a
// lock code after they changed the first row, must leave nothing of it,
// and the helper runs them again; the held edit's own change is not lost
// either.
// OSTRAFIN_SQL_CONCURRENT_UPDATES sets the number of runs per process
// (1,000 for the full check).
TEST_F(StatementMultiProcess, TwoProcessesIncrementingEveryRowLoseNoUpdate)
{
    int runs = 200;
    if (const char* text = std::getenv("OSTRAFIN_SQL_CONCURRENT_UPDATES"))
        runs = std::atoi(text);
    ASSERT_GT(runs, 0);
    constexpr int64_t kHoldMs = 150;  // how long a held edit keeps its record lock
    struct TCase {
        int PauseUs;  // per sleep of the helpers' lock retries
        int Holds;  // edits of the second row held (and posted) by the test process
    };
    for (const TCase& c : {TCase {200, 0}, TCase {0, 0}, TCase {200, 3}}) {
        const int pauseUs = c.PauseUs;
        SCOPED_TRACE("pause " + std::to_string(pauseUs) + " us per lock retry, " + std::to_string(c.Holds) +
                     " held edits");
        Exec("DROP TABLE IF EXISTS t");
        Exec("CREATE TABLE t (k INTEGER, n INTEGER, UNIQUE INDEX uk (k))");
        Exec("INSERT INTO t VALUES (1, 0), (2, 7)");

        std::vector<std::unique_ptr<HelperProcess>> helpers;
        for (int i = 0; i < 2; ++i) {
            helpers.push_back(Helper());
            EXPECT_EQ(helpers.back()->Cmd("pause " + std::to_string(pauseUs)), "ok");
        }
        auto send = [&] {
            for (auto& helper : helpers)
                helper->Send("repeat " + std::to_string(runs) + " UPDATE t SET n = n + 1");
        };
        int held = 0;
        // When each edit held while the helpers already ran took its lock.
        std::vector<int64_t> holdStartsUs;
        if (c.Holds == 0) {
            send();
        } else {
            // This process waits as quickly as the helpers, or their
            // statements would keep it from its record lock.
            QuickWaits quick;
            rtl::ScopedWaitServices scoped(quick);
            auto table = Table("t");
            table->Open();
            for (int tries = 0; held < c.Holds && tries < 1000; ++tries) {
                try {
                    ASSERT_TRUE(table->Locate("k", rtl::Variant(2), {}));
                    table->Edit();
                    if (tries == 0)
                        send();  // the first edit is held while the helpers start
                    const int64_t holdStartUs = MonotonicUs();
                    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
                    table->FieldByName("n")->SetAsInteger(table->FieldByName("n")->AsInteger() + 100);
                    table->Post();
                    if (tries > 0)
                        holdStartsUs.push_back(holdStartUs);
                } catch (const std::exception&) {
                    // A helper held the table or the row, or changed it
                    // since it was read: nothing of this edit was stored.
                    if (table->State() != data::dsBrowse)
                        table->Cancel();
                    if (tries == 0)
                        send();
                    continue;
                }
                ++held;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(held, c.Holds);
        }
        std::map<int32_t, int> refused;
        int64_t sleeps = 0, longestUs = 0, firstEndUs = INT64_MAX;
        for (auto& helper : helpers) {
            const std::string answer = helper->Answer();
            const TRepeatAnswer parsed = ParseRepeat(answer);
            ASSERT_TRUE(parsed.Ok) << answer;
            EXPECT_EQ(parsed.Done, runs);
            sleeps += parsed.Sleeps;
            longestUs = std::max(longestUs, parsed.LongestUs);
            firstEndUs = std::min(firstEndUs, parsed.EndUs);
            for (const auto& [code, count] : parsed.Refused)
                refused[code] += count;
        }
        std::string codes;
        for (const auto& [code, count] : refused)
            codes += " " + std::to_string(code) + " x" + std::to_string(count);
        // That a held edit refused some runs shows the case met what it is
        // meant to, where it could: a hold that began after the helpers
        // started and ended before either ended.  On a loaded machine the test's own edits can come
        // through only after the helpers ended (their statements kept the
        // row from it until then): then it is only reported, with the
        // longest real time one helper run slept in its waits.  The
        // helpers' waits are counted on their own clock (each sleep moves it
        // on by what the wait asked, but lasts the pause), so where sleeps
        // come back late (a loaded machine, the sanitizers) a run's waits
        // can outlast the hold in real time and take the lock after it:
        // then it is only reported as well (the counts below are checked in
        // every case).
        const bool heldBesideHelpers = std::any_of(holdStartsUs.begin(), holdStartsUs.end(), [&](int64_t startUs) {
            return startUs + kHoldMs * 1000 <= firstEndUs;
        });
        const bool waitsShorterThanAHold = longestUs < kHoldMs * 1000;
#if !defined(__SANITIZE_ADDRESS__)
        if (held > 0 && heldBesideHelpers && waitsShorterThanAHold) {
            EXPECT_FALSE(refused.empty()) << "the held row refused some runs";
        }
#endif
        std::cout << "[          ] pause " << pauseUs << " us, " << held << " held edits"
                  << (held > 0 && !heldBesideHelpers ? " (after the helpers ended)" : "")
                  << (held > 0 && !waitsShorterThanAHold ? " (waits outlasted a hold)" : "") << ": " << sleeps
                  << " lock retries, longest sleep of a run " << longestUs / 1000
                  << " ms, refused runs by code:" << (codes.empty() ? " none" : codes) << std::endl;

        const std::vector<std::string> expected {"1|" + std::to_string(2 * runs),
                                                 "2|" + std::to_string(7 + 2 * runs + 100 * held)};
        EXPECT_EQ(Rows("t"), expected);
        EXPECT_EQ(Rows("t", "uk"), expected);
        for (auto& helper : helpers)
            EXPECT_EQ(helper->Cmd("quit"), "ok");
    }
}

// A prepared query run again after another process's commits: each run
// chooses between the index range and a scan of the whole table for the
// table as it stands (rows added to the range, then taken away again) and
// gives what a new query gives.
TEST_F(StatementMultiProcess, APreparedQueryRunAgainPlansForAnotherProcesssCommits)
{
    Exec("CREATE TABLE t (k INTEGER, v INTEGER, INDEX ik (k))");
    std::string values;
    for (int k = 1; k <= 200; ++k)
        values += (k > 1 ? ", (" : "(") + std::to_string(k) + ", " + std::to_string(k % 7) + ")";
    Exec("INSERT INTO t VALUES " + values);
    const char* const text = "select k, v from t where k >= :k and v >= 0";
    auto query = [&] {
        auto q = std::make_unique<TDIZQuery>(nullptr);
        q->SetDatabaseName("Database");
        q->SQL().SetText(text);
        q->ParamByName("k").SetValue(rtl::Variant(190));
        return q;
    };
    auto rows = [](TDIZQuery& q) {
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back(q.Fields()[0]->AsString() + "|" + q.Fields()[1]->AsString());
        std::sort(out.begin(), out.end());
        return out;
    };
    auto prepared = query();
    prepared->Prepare();
    auto run = [&](const std::string& step) {
        prepared->ParamByName("k").SetValue(rtl::Variant(190));
        prepared->Open();
        const TDIZScanKind scan = SearchCounters().LastScan;
        const std::vector<std::string> again = rows(*prepared);
        prepared->Close();
        auto fresh = query();
        fresh->Open();
        EXPECT_EQ(again, rows(*fresh)) << step;
        return scan;
    };
    EXPECT_EQ(run("before"), TDIZScanKind::IndexInPhysicalOrder);
    auto helper = Helper();
    // Eight times the table's rows, nearly all in the range.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ParseRepeat(helper->Cmd("repeat 1 INSERT INTO t SELECT k + 1000, v FROM t")).Done, 1);
    EXPECT_EQ(run("after the other process filled the range"), TDIZScanKind::WithoutIndex);
    EXPECT_EQ(ParseRepeat(helper->Cmd("repeat 1 DELETE FROM t WHERE k > 1000")).Done, 1);
    EXPECT_EQ(run("after the other process emptied it again"), TDIZScanKind::IndexInPhysicalOrder);
    EXPECT_EQ(helper->Cmd("quit"), "ok");
}

// A prepared join run again after another process's commits to the small
// table it looks its partners up in (whose rows a run keeps for the next
// while the table is unchanged): each commit shows in the next run, which
// gives what a new query gives.
TEST_F(StatementMultiProcess, APreparedJoinRunAgainShowsAnotherProcesssCommitsToItsLookupTable)
{
    Exec("CREATE TABLE p (nr INTEGER, c VARCHAR(2), total INTEGER, INDEX inr (nr))");
    Exec("CREATE TABLE m (c VARCHAR(2), rate INTEGER)");
    Exec("INSERT INTO p VALUES (1, 'N', 10), (1, 'R', 20), (1, 'N', 30), (2, 'R', 40)");
    Exec("INSERT INTO m VALUES ('N', 19), ('R', 7)");
    const char* const text =
        "select m.c, rate, sum(p.total) as s from p, m where p.nr = :nr and p.c = m.c group by m.c, rate";
    auto query = [&] {
        auto q = std::make_unique<TDIZQuery>(nullptr);
        q->SetDatabaseName("Database");
        q->SQL().SetText(text);
        q->ParamByName("nr").SetValue(rtl::Variant(1));
        return q;
    };
    auto rows = [](TDIZQuery& q) {
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back(q.Fields()[0]->AsString() + "|" + q.Fields()[1]->AsString() + "|" +
                          q.Fields()[2]->AsString());
        return out;
    };
    auto prepared = query();
    prepared->Prepare();
    auto run = [&](const std::string& step, const std::vector<std::string>& expected) {
        prepared->ParamByName("nr").SetValue(rtl::Variant(1));
        prepared->Open();
        EXPECT_EQ(rows(*prepared), expected) << step;
        prepared->Close();
        auto fresh = query();
        fresh->Open();
        EXPECT_EQ(rows(*fresh), expected) << step << " (made anew)";
    };
    run("before", {"N|19|40", "R|7|20"});
    run("unchanged", {"N|19|40", "R|7|20"});
    auto helper = Helper();
    EXPECT_EQ(ParseRepeat(helper->Cmd("repeat 1 UPDATE m SET rate = 16 WHERE c = 'N'")).Done, 1);
    run("after the other process changed a rate", {"N|16|40", "R|7|20"});
    EXPECT_EQ(ParseRepeat(helper->Cmd("repeat 1 DELETE FROM m WHERE c = 'R'")).Done, 1);
    run("after it deleted a code", {"N|16|40"});
    EXPECT_EQ(ParseRepeat(helper->Cmd("repeat 1 INSERT INTO m VALUES ('R', 5)")).Done, 1);
    run("after it added the code again", {"N|16|40", "R|5|20"});
    EXPECT_EQ(helper->Cmd("quit"), "ok");
}

// Processes inserting into one table at once, each row in a statement of
// its own: every row gets a number of its own, and together the numbers
// leave no gap.
TEST_F(StatementMultiProcess, ProcessesInsertingAtOnceNeverShareAnAutoincNumber)
{
    constexpr int kHelpers = 4, kRuns = 120;
    Exec("CREATE TABLE t (id AUTOINC, src INTEGER, PRIMARY KEY (id))");
    std::vector<std::unique_ptr<HelperProcess>> helpers;
    for (int i = 0; i < kHelpers; ++i)
        helpers.push_back(Helper());
    for (int i = 0; i < kHelpers; ++i)
        helpers[size_t(i)]->Send("repeat " + std::to_string(kRuns) + " INSERT INTO t (src) VALUES (" +
                                 std::to_string(i) + ")");
    for (auto& helper : helpers) {
        const TRepeatAnswer parsed = ParseRepeat(helper->Answer());
        ASSERT_TRUE(parsed.Ok);
        EXPECT_EQ(parsed.Done, kRuns);
    }
    const std::vector<std::string> rows = Rows("t");
    ASSERT_EQ(rows.size(), size_t(kHelpers * kRuns));
    std::set<int> ids;
    for (const std::string& row : rows)
        EXPECT_TRUE(ids.insert(std::stoi(row.substr(0, row.find('|')))).second) << "number twice: " << row;
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), kHelpers * kRuns);
    for (auto& helper : helpers)
        EXPECT_EQ(helper->Cmd("quit"), "ok");
}

}  // namespace
}  // namespace engine::statement_testing
