// A commit is atomic against a killed process and against a failing disk:
// the writer is killed (SIGKILL) at every single write of a scripted commit,
// or sees ENOSPC there; reopening must give exactly the state before or
// after the commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/storage_test_support.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;
using storage_test::CountingWaits;
using storage_test::ReadAll;
using storage_test::ScratchDir;

namespace {

constexpr uint16_t kPageSize = 1024;

std::string Text(TDIZDiskPageManager& pm, int32_t session, int32_t pageNo)
{
    TDIZPage* p = pm.GetPage(session, pageNo, ptAny, true);
    std::string s(reinterpret_cast<const char*>(p->PageData()));
    pm.PutPage(p);
    return s;
}

void Put(TDIZDiskPageManager& pm, int32_t session, int32_t pageNo, const std::string& text)
{
    TDIZPage* p = pm.GetPage(session, pageNo, ptAny, true);
    std::memset(p->PageData(), 0, 64);
    std::memcpy(p->PageData(), text.data(), text.size());
    p->IsDirty = true;
    pm.PutPage(p);
}

int32_t Add(TDIZDiskPageManager& pm, int32_t session, const std::string& text)
{
    TDIZPage* p = pm.AddPage(session, ptTableRecord);
    std::memcpy(p->PageData(), text.data(), text.size());
    int32_t n = p->PageNo;
    pm.PutPage(p);
    return n;
}

void Open(TDIZDiskPageManager& pm, const std::string& path, bool* repair = nullptr)
{
    bool ro = false, rep = false, mu = false;
    pm.OpenDatabase(path, TDIZPassword {}, ro, rep, false, mu);
    if (repair)
        *repair = rep;
}

struct Fixture {
    ScratchDir dir;
    std::string path = dir.File("crash.db");
    std::vector<int32_t> pages;

    Fixture()
    {
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        pm.CreateAndOpenDatabase(path, TDIZPassword {}, kPageSize, 8);
        for (int i = 0; i < 24; ++i)
            pages.push_back(Add(pm, 0, "p" + std::to_string(i) + "-v0"));
        pm.ApplyChanges(0);
    }

    // Changes three pages, adds two and removes the last twelve, which
    // releases pages and shrinks the file: every kind of write a commit
    // makes.  Adding a page allocates it at once, outside the transaction
    // (stages 1 and 2: the first one takes a few free pages ahead, handed
    // out by the second); stage 3 is the commit.  dieOpen: the process
    // ends with the transaction open, as a killed one does, leaving the
    // pages it took allocated.
    void Script(bool durable, int stages = 3, bool dieOpen = false)
    {
        CountingWaits w;
        w.Seed = 99;
        TDIZDiskPageManager pm(&w);
        Open(pm, path);
        pm.SetDurableCommits(durable);
        for (int i = 0; i < 3; ++i)
            Put(pm, 0, pages[size_t(i)], "p" + std::to_string(i) + "-v1");
        if (stages >= 1)
            Add(pm, 0, "added-a");
        if (stages >= 2)
            Add(pm, 0, "added-b");
        if (stages < 3 && dieOpen)
            ::_exit(0);
        if (stages < 3)
            return;  // the open transaction dies with the manager
        for (size_t i = 12; i < pages.size(); ++i)
            pm.RemovePage(0, pages[i]);
        pm.ApplyChanges(0);
    }

    // The logical content: the text of every page in use and the header's
    // counts.
    std::map<std::string, std::string> State()
    {
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        bool repair = false;
        Open(pm, path, &repair);
        std::map<std::string, std::string> s;
        s["repair"] = repair ? "yes" : "no";
        s["total"] = std::to_string(pm.DBHeader()->TotalPageCount);
        s["lastused"] = std::to_string(pm.DBHeader()->LastUsedPageNo);
        s["state"] = std::to_string(pm.DBHeader()->State);
        for (int32_t p = 0; p < pm.DBHeader()->TotalPageCount; ++p) {
            if (pm.FreeSpaceManager()->IsSystemPage(p) || !pm.FreeSpaceManager()->GetPageUsageFromPFS(p))
                continue;
            s["page" + std::to_string(p)] = Text(pm, 0, p);
        }
        return s;
    }
};

// Runs script in a child that kills itself at its n-th write; true when
// the child got that far.
bool KilledAt(int n, const std::function<void()>& script)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int count = 0;
        rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
            if (++count == n)
                ::raise(SIGKILL);
            return 0;
        });
        try {
            script();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return false;
}

// Runs action with the n-th write from now failing with ENOSPC; true when
// the writes got that far.  raised: action raised an engine error.
bool FullDiskAt(int n, const std::function<void()>& action, bool& raised)
{
    int count = 0;
    bool injected = false;
    rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
        if (++count == n) {
            injected = true;
            return ENOSPC;
        }
        return 0;
    });
    raised = false;
    try {
        action();
    } catch (const EDIZException&) {
        raised = true;
    }
    rtl::LockedFile::SetWriteHook(nullptr);
    return injected;
}

// The states a killed script may leave: before it (stage 0), after each
// allocation (stages 1, 2), after the commit (stage 3).
struct Stages {
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::map<std::string, std::string>> states;
    explicit Stages(bool durable)
    {
        for (int stage = 0; stage <= 3; ++stage) {
            Fixture f;
            if (stage == 3) {
                f.Script(durable, stage);
            } else if (stage > 0) {
                // What a kill after the stage leaves.
                pid_t pid = ::fork();
                if (pid == 0)
                    f.Script(durable, stage, true);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
            files.push_back(ReadAll(f.path));
            states.push_back(f.State());
        }
    }
    // The stage a file shows (the latest of stages that look alike), -1
    // for none.
    int Match(Fixture& f) const
    {
        auto state = f.State();
        for (int s = 3; s >= 0; --s)
            if (state == states[size_t(s)])
                return s;
        return -1;
    }
};

void KillAtEveryWrite(bool durable)
{
    const Stages stages(durable);
    ASSERT_NE(stages.states[2], stages.states[3]);
    int kills = 0;
    std::map<int, int> seen;
    for (int n = 1; n < 500; ++n) {
        Fixture f;
        if (!KilledAt(n, [&] { f.Script(durable); })) {
            EXPECT_EQ(stages.Match(f), 3) << "the run that got through";
            break;
        }
        ++kills;
        int s = stages.Match(f);
        ++seen[s];
        EXPECT_NE(s, -1) << "killed at write " << n << ": no state the script passes through";
        if (s >= 0 && s < 3) {
            EXPECT_EQ(ReadAll(f.path), stages.files[size_t(s)]) << "the rollback restores every byte, at write " << n;
        }
        // The reopened file takes the next commit as usual.
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        Open(pm, f.path);
        Put(pm, 0, f.pages[0], "later");
        pm.ApplyChanges(0);
        EXPECT_EQ(Text(pm, 0, f.pages[0]), "later");
    }
    EXPECT_GT(kills, 20) << "the script writes at least that often";
    EXPECT_GT(seen[2], 0) << "kills inside the commit give the state before it";
}

TEST(CommitCrashTest, KilledAtEveryWriteTheFileIsBeforeOrAfter)
{
    KillAtEveryWrite(false);
}

TEST(CommitCrashTest, KilledAtEveryWriteOfADurableCommitTheFileIsBeforeOrAfter)
{
    KillAtEveryWrite(true);
}

// Commits of one process that change the same pages again: killed at
// every write of the third commit, the file holds exactly what the second
// left, or the third's changes; plain and encrypted.
TEST(CommitCrashTest, KilledAtEveryWriteOfACommitOfPagesTheLastCommitsWroteTheFileIsBeforeOrAfter)
{
    for (const std::string password : {"", "geheim"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        int kills = 0, before = 0, after = 0;
        for (int n = 1; n < 200; ++n) {
            ScratchDir dir;
            const std::string path = dir.File("again.db");
            const std::string copy = dir.File("second.db");
            std::vector<int32_t> pages;
            {
                CountingWaits w;
                TDIZDiskPageManager pm(&w);
                pm.CreateAndOpenDatabase(path, TDIZPassword {password}, kPageSize, 8);
                for (int i = 0; i < 8; ++i)
                    pages.push_back(Add(pm, 0, "p" + std::to_string(i) + "-v0"));
                pm.ApplyChanges(0);
            }
            const bool killed = KilledAt(n, [&] {
                rtl::LockedFile::SetWriteHook(nullptr);
                CountingWaits w;
                TDIZDiskPageManager pm(&w);
                bool ro = false, rep = false, mu = false;
                pm.OpenDatabase(path, TDIZPassword {password}, ro, rep, false, mu);
                for (int i = 0; i < 3; ++i)
                    Put(pm, 0, pages[size_t(i)], "p" + std::to_string(i) + "-v1");
                pm.ApplyChanges(0);
                Put(pm, 0, pages[0], "p0-v2");
                Put(pm, 0, pages[1], "p1-v2");
                pm.ApplyChanges(0);
                storage_test::WriteAll(copy, ReadAll(path));
                // Only the third commit's writes count.
                int count = 0;
                rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
                    if (++count == n)
                        ::raise(SIGKILL);
                    return 0;
                });
                Put(pm, 0, pages[0], "p0-v3");
                Put(pm, 0, pages[1], "p1-v3");
                Put(pm, 0, pages[5], "p5-v3");
                pm.ApplyChanges(0);
                rtl::LockedFile::SetWriteHook(nullptr);
            });
            CountingWaits w;
            TDIZDiskPageManager pm(&w);
            bool ro = false, rep = false, mu = false;
            pm.OpenDatabase(path, TDIZPassword {password}, ro, rep, false, mu);
            EXPECT_FALSE(rep);
            const std::string p0 = Text(pm, 0, pages[0]), p1 = Text(pm, 0, pages[1]), p2 = Text(pm, 0, pages[2]),
                              p5 = Text(pm, 0, pages[5]);
            EXPECT_EQ(p2, "p2-v1") << "write " << n;
            const bool isAfter = p0 == "p0-v3";
            if (isAfter) {
                ++after;
                EXPECT_EQ(p1, "p1-v3") << "write " << n;
                EXPECT_EQ(p5, "p5-v3") << "write " << n;
            } else {
                ++before;
                EXPECT_EQ(p0, "p0-v2") << "write " << n;
                EXPECT_EQ(p1, "p1-v2") << "write " << n;
                EXPECT_EQ(p5, "p5-v0") << "write " << n;
            }
            pm.CloseDatabase();
            if (!isAfter) {
                EXPECT_EQ(ReadAll(path), ReadAll(copy)) << "the rollback restores every byte, at write " << n;
            }
            if (!killed)
                break;
            ++kills;
        }
        EXPECT_GT(kills, 5) << "the commit writes at least that often";
        EXPECT_GT(before, 0);
        EXPECT_GT(after, 0);
    }
}

// A commit that fails part way after its pages were written is rolled
// back: a later commit of those pages must journal the bytes the rollback
// put back, not the ones the failed commit wrote.  Each failing write k of
// the second commit, then each failing write m of the third: the third's
// rollback leaves exactly the bytes the first commit left; plain and
// encrypted.
TEST(CommitCrashTest, AFailedCommitOfPagesTheLastCommitWroteLeavesNoneOfItsBytesToTheNextJournal)
{
    for (const std::string password : {"", "geheim"}) {
        SCOPED_TRACE(password.empty() ? "plain" : "encrypted");
        int secondFailures = 0, thirdFailures = 0;
        for (int k = 1; k < 100; ++k) {
            ScratchDir dir;
            const std::string path = dir.File("failed.db");
            CountingWaits w;
            TDIZDiskPageManager pm(&w);
            pm.CreateAndOpenDatabase(path, TDIZPassword {password}, kPageSize, 8);
            std::vector<int32_t> pages;
            for (int i = 0; i < 4; ++i)
                pages.push_back(Add(pm, 0, "p" + std::to_string(i) + "-v0"));
            pm.ApplyChanges(0);
            for (int i = 0; i < 3; ++i)
                Put(pm, 0, pages[size_t(i)], "p" + std::to_string(i) + "-v1");
            pm.ApplyChanges(0);
            const std::vector<uint8_t> first = ReadAll(path);
            bool raised = false;
            const bool failed = FullDiskAt(
                k,
                [&] {
                    Put(pm, 0, pages[0], "p0-v2");
                    Put(pm, 0, pages[1], "p1-v2");
                    Put(pm, 0, pages[3], "p3-v2");
                    pm.ApplyChanges(0);
                },
                raised);
            if (!failed)
                break;
            ++secondFailures;
            ASSERT_TRUE(raised) << "write " << k;
            ASSERT_EQ(ReadAll(path), first) << "the second commit's rollback, write " << k;
            for (int m = 1; m < 100; ++m) {
                const bool thirdFailed = FullDiskAt(
                    m,
                    [&] {
                        Put(pm, 0, pages[0], "p0-v3");
                        Put(pm, 0, pages[1], "p1-v3");
                        Put(pm, 0, pages[3], "p3-v3");
                        pm.ApplyChanges(0);
                    },
                    raised);
                if (!thirdFailed) {
                    EXPECT_EQ(Text(pm, 0, pages[0]), "p0-v3");
                    break;
                }
                ++thirdFailures;
                EXPECT_TRUE(raised) << "writes " << k << ", " << m;
                EXPECT_EQ(ReadAll(path), first) << "the third commit's rollback, writes " << k << ", " << m;
            }
            pm.CloseDatabase();
            CountingWaits w2;
            TDIZDiskPageManager again(&w2);
            bool ro = false, rep = false, mu = false;
            again.OpenDatabase(path, TDIZPassword {password}, ro, rep, false, mu);
            EXPECT_FALSE(rep);
            EXPECT_EQ(Text(again, 0, pages[0]), "p0-v3") << "write " << k;
            EXPECT_EQ(Text(again, 0, pages[2]), "p2-v1") << "write " << k;
            EXPECT_EQ(Text(again, 0, pages[3]), "p3-v3") << "write " << k;
            again.CloseDatabase();
        }
        EXPECT_GT(secondFailures, 3);
        EXPECT_GT(thirdFailures, 3);
    }
}

TEST(CommitCrashTest, AFullDiskAtAnyWriteFailsTheCommitAndLeavesTheFileAsItWas)
{
    const Stages stages(false);
    int failures = 0;
    for (int n = 1; n < 500; ++n) {
        Fixture f;
        bool raised = false;
        if (!FullDiskAt(
                n, [&] { f.Script(false); }, raised))
            break;
        ++failures;
        EXPECT_TRUE(raised) << "write " << n << " failed but the commit reported success";
        // A failed allocation leaves the file exactly as after the step
        // before it; a failed commit also gives the transaction's added
        // pages back, so the pages in use are those before the script.
        auto file = ReadAll(f.path);
        if (file != stages.files[0] && file != stages.files[1] && file != stages.files[2]) {
            auto state = f.State();
            auto expected = stages.states[0];
            state.erase("total");
            expected.erase("total");
            EXPECT_EQ(state, expected) << "write " << n;
        }
    }
    EXPECT_GT(failures, 20);
}

TEST(CommitCrashTest, AFailedCommitEndsTheTransactionAndTheSessionGoesOn)
{
    Fixture f;
    CountingWaits w;
    TDIZDiskPageManager pm(&w);
    Open(pm, f.path);
    Put(pm, 0, f.pages[0], "lost");
    Put(pm, 0, f.pages[1], "lost too");
    int count = 0;
    rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
        ++count;
        return count == 6 || count == 7 ? EIO : 0;
    });
    EXPECT_THROW(pm.ApplyChanges(0), EDIZException);
    rtl::LockedFile::SetWriteHook(nullptr);
    EXPECT_EQ(pm.DirtyPageCount(0), 0);
    EXPECT_FALSE(pm.HasChanges(0));
    EXPECT_EQ(Text(pm, 0, f.pages[0]), "p0-v0") << "the cache does not keep what the disk lost";
    EXPECT_EQ(Text(pm, 0, f.pages[1]), "p1-v0");
    pm.CancelChanges(0);  // what the caller does next: nothing left to free
    Put(pm, 0, f.pages[1], "kept");
    pm.ApplyChanges(0);
    EXPECT_EQ(Text(pm, 1, f.pages[1]), "kept");
}

// Randomised get, put, add, remove, commit and rollback across three
// sessions of one disk database, with failing writes in commits, against a
// model of the committed pages plus each session's overlay.  A failed
// commit changes nothing and ends the session's transaction.
TEST(CommitCrashTest, RandomSequencesWithFailingWritesAgreeWithAModel)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rnd(seed);
        ScratchDir dir;
        std::string path = dir.File("model.db");
        CountingWaits w;
        auto pm = std::make_unique<TDIZDiskPageManager>(&w);
        pm->CreateAndOpenDatabase(path, TDIZPassword {}, 256, 4);
        pm->SetCacheCapacity(int32_t(rnd() % 8));
        std::map<int32_t, std::string> committed;
        std::map<int32_t, std::map<int32_t, std::string>> overlay;
        std::map<int32_t, std::set<int32_t>> removed;
        int counter = 0;
        auto touchedByOther = [&](int32_t s, int32_t p) {
            for (auto& [other, o] : overlay)
                if (other != s && (o.count(p) || removed[other].count(p)))
                    return true;
            return false;
        };
        for (int step = 0; step < 250; ++step) {
            int32_t s = int32_t(rnd() % 3);
            std::vector<int32_t> known;
            for (auto& [p, t] : committed)
                if (!removed[s].count(p))
                    known.push_back(p);
            int32_t pick = known.empty() ? -1 : known[rnd() % known.size()];
            switch (rnd() % 7) {
            case 0: {
                std::string t = "a" + std::to_string(++counter);
                overlay[s][Add(*pm, s, t)] = t;
                break;
            }
            case 1:
            case 2:
                if (pick >= 0 && !touchedByOther(s, pick)) {
                    std::string t = "c" + std::to_string(++counter);
                    Put(*pm, s, pick, t);
                    overlay[s][pick] = t;
                }
                break;
            case 3:
                if (pick >= 0) {
                    std::string want = overlay[s].count(pick) ? overlay[s][pick] : committed[pick];
                    ASSERT_EQ(Text(*pm, s, pick), want) << "page " << pick;
                }
                break;
            case 4:
                if (pick >= 0 && !touchedByOther(s, pick) && !overlay[s].count(pick)) {
                    pm->RemovePage(s, pick);
                    removed[s].insert(pick);
                }
                break;
            case 5: {
                int fail = rnd() % 3 == 0 ? int(1 + rnd() % 12) : 0;
                int count = 0;
                rtl::LockedFile::SetWriteHook(
                    [&](const rtl::LockedFile&, int64_t, int64_t) { return fail && ++count >= fail ? ENOSPC : 0; });
                bool failed = false;
                try {
                    pm->ApplyChanges(s);
                } catch (const EDIZException&) {
                    failed = true;
                }
                rtl::LockedFile::SetWriteHook(nullptr);
                if (!failed) {
                    for (auto& [p, t] : overlay[s])
                        committed[p] = t;
                    for (int32_t p : removed[s])
                        committed.erase(p);
                }
                overlay[s].clear();
                removed[s].clear();
                break;
            }
            case 6:
                pm->CancelChanges(s);
                overlay[s].clear();
                removed[s].clear();
                break;
            }
        }
        for (int32_t s = 0; s < 3; ++s)
            pm->CancelChanges(s);
        pm.reset();
        // A new process sees exactly the committed model.
        TDIZDiskPageManager reopened(&w);
        bool repair = false;
        Open(reopened, path, &repair);
        EXPECT_FALSE(repair);
        for (auto& [p, t] : committed)
            EXPECT_EQ(Text(reopened, 0, p), t) << "page " << p;
        int used = 0;
        for (int32_t p = 0; p < reopened.DBHeader()->TotalPageCount; ++p)
            if (!reopened.FreeSpaceManager()->IsSystemPage(p) && reopened.FreeSpaceManager()->GetPageUsageFromPFS(p))
                ++used;
        EXPECT_EQ(used, int(committed.size())) << "no page leaked or lost in the maps";
    }
}

// A journal left by a writer that died while overwriting pages, damaged
// afterwards: it is played only when whole, or up to a torn end behind
// its sealed length; any other damage refuses the open with 30913 naming
// the journal, and neither file is touched.
TEST(CommitCrashTest, ADamagedJournalIsNeverPlayedInPart)
{
    const Stages stages(true);
    // Killed at the commit's last write (the header that ends it): the
    // journal is sealed and the pages are overwritten, so only the journal
    // gives the state before the commit back.
    int writes = 0;
    {
        Fixture f;
        rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) { return ++writes, 0; });
        f.Script(true);
        rtl::LockedFile::SetWriteHook(nullptr);
    }
    std::vector<uint8_t> hotFile, hotJournal;
    {
        Fixture f;
        ASSERT_TRUE(KilledAt(writes, [&] { f.Script(true); }));
        hotFile = ReadAll(f.path);
        hotJournal = ReadAll(TDIZDiskPageManager::JournalPathOf(f.path));
        ASSERT_GT(hotJournal.size(), 200u);
        ASSERT_NE(hotFile, stages.files[2]);
    }
    // The journal file is kept from change to change: behind this
    // change's sealed length stand the records of the fixture's earlier
    // ones.  The cases below damage the change's own journal.
    const std::vector<uint8_t> asLeft = hotJournal;
    const uint64_t sealed = GetU64(hotJournal.data() + 24);
    ASSERT_LT(sealed, hotJournal.size()) << "an earlier change's records stand behind this one's";
    hotJournal.resize(size_t(sealed));
    ASSERT_GT(hotJournal.size(), 200u);
    const size_t firstRecordData = 40 + 20;
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        bool Refused;
    };
    const Case cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, false},
        {"as left, with an earlier change's records behind it", [&](std::vector<uint8_t>& j) { j = asLeft; }, false},
        {"a torn append behind the sealed length",
         [](std::vector<uint8_t>& j) {
             j.insert(j.end(), {0x4A, 0x52, 0x45, 0x43, 0x00, 0x04, 0x00});
         },
         false},
        {"a bit flipped in the first record", [&](std::vector<uint8_t>& j) { j[firstRecordData + 5] ^= 0x10; }, true},
        {"a bit flipped in the last record", [](std::vector<uint8_t>& j) { j[j.size() - 3] ^= 0x01; }, true},
        {"a bit flipped in the header", [](std::vector<uint8_t>& j) { j[17] ^= 0x04; }, true},
        {"cut inside the sealed records", [](std::vector<uint8_t>& j) { j.resize(j.size() - 100); }, true},
        {"cut inside the header", [](std::vector<uint8_t>& j) { j.resize(30); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        const std::string journalPath = TDIZDiskPageManager::JournalPathOf(f.path);
        std::vector<uint8_t> journal = hotJournal;
        c.Damage(journal);
        storage_test::WriteAll(f.path, hotFile);
        storage_test::WriteAll(journalPath, journal);
        if (!c.Refused) {
            EXPECT_EQ(stages.Match(f), 2) << "played back: the state before the commit";
            EXPECT_EQ(ReadAll(f.path), stages.files[2]);
            continue;
        }
        for (bool readOnly : {false, true}) {
            CountingWaits w;
            TDIZDiskPageManager pm(&w);
            bool ro = readOnly, rep = false, mu = false;
            try {
                pm.OpenDatabase(f.path, TDIZPassword {}, ro, rep, false, mu);
                ADD_FAILURE() << "the open was not refused";
            } catch (const EDIZException& e) {
                EXPECT_EQ(e.NativeError, 30913);
                EXPECT_NE(std::string(e.what()).find(journalPath), std::string::npos) << e.what();
            }
            EXPECT_EQ(ReadAll(f.path), hotFile) << "nothing is written to the file";
            EXPECT_EQ(ReadAll(journalPath), journal) << "the journal is kept as it is";
        }
    }
}

// A journal's first write that the disk cuts short (it is full) may have
// put the new header on disk without its records: the change fails, and
// the journal let go after it must not keep that header (a later hot check
// would take it for a dead writer's change and cut the file back to the
// size it names).  The cut comes from a file size limit, in a child.
TEST(CommitCrashTest, AJournalWriteCutShortLeavesNoHeaderOnceTheJournalIsLetGo)
{
    for (const bool unsynced : {false, true}) {
        SCOPED_TRACE(unsynced ? "unsynced allocation" : "ordinary change");
        ScratchDir dir;
        const std::string path = dir.File("x.db-journal");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit old {};
            ::getrlimit(RLIMIT_FSIZE, &old);
            struct rlimit small = old;
            small.rlim_cur = 150;  // past the header, short of the records
            TDIZCommitJournal j(path);
            const TDIZCommitJournal::Image head {0, std::vector<uint8_t>(76, 0x11)};
            if (j.Begin(9000, 0x1234567, unsynced, unsynced ? &head : nullptr) != 0)
                ::_exit(2);
            ::setrlimit(RLIMIT_FSIZE, &small);
            const int appended = j.AppendAll({{1000, std::vector<uint8_t>(1024, 0x22)}});
            ::setrlimit(RLIMIT_FSIZE, &old);
            if (appended == 0)
                ::_exit(3);
            ::_exit(j.Invalidate(true) == 0 ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        ASSERT_GE(ReadAll(path).size(), size_t(150)) << "the write was cut short, not refused";
        TDIZCommitJournal r(path);
        int64_t original = 0;
        std::vector<TDIZCommitJournal::Image> images;
        EXPECT_EQ(r.ReadHot(&original, &images), TDIZCommitJournal::HotState::None);
    }
}

// The journal of a page allocation is written without a sync (its layout
// says so): a killed process leaves it whole and it is played back; after a
// power loss it may be torn, and a torn one is let go without touching the
// file (all it guards are map marks, good in any mix).  The same damage in
// an ordinary journal still refuses the open.
TEST(CommitCrashTest, ATornJournalOfAnUnsyncedAllocationIsLetGoAndAWholeOneIsPlayed)
{
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        TDIZCommitJournal::HotState Ordinary, Unsynced;
    };
    using enum TDIZCommitJournal::HotState;
    const Case cases[] = {
        {"whole", [](std::vector<uint8_t>&) {}, Valid, Valid},
        {"cut inside the sealed records", [](std::vector<uint8_t>& j) { j.resize(j.size() - 300); }, Damaged, Torn},
        {"a record's sector never written", [](std::vector<uint8_t>& j) { std::fill(j.end() - 700, j.end() - 188, 0); },
         Damaged, Torn},
        {"a bit flipped in the header", [](std::vector<uint8_t>& j) { j[17] ^= 0x04; }, Damaged, Damaged},
    };
    for (const Case& c : cases) {
        for (bool unsynced : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (unsynced ? ", unsynced" : ", ordinary"));
            ScratchDir dir;
            const std::string path = dir.File("x.db-journal");
            {
                TDIZCommitJournal j(path);
                const TDIZCommitJournal::Image head {0, std::vector<uint8_t>(76, 0x11)};
                ASSERT_EQ(j.Begin(9000, 0x1234567, unsynced, unsynced ? &head : nullptr), 0);
                ASSERT_EQ(
                    j.AppendAll({{1000, std::vector<uint8_t>(1024, 0x22)}, {3000, std::vector<uint8_t>(1024, 0x33)}}),
                    0);
                ASSERT_EQ(j.Seal(false), 0);
                EXPECT_EQ(j.Unsynced(), unsynced);
                j.Close();
            }
            std::vector<uint8_t> bytes = ReadAll(path);
            c.Damage(bytes);
            storage_test::WriteAll(path, bytes);
            TDIZCommitJournal r(path);
            int64_t original = 0;
            std::vector<TDIZCommitJournal::Image> images;
            EXPECT_EQ(r.ReadHot(&original, &images), unsynced ? c.Unsynced : c.Ordinary);
            if ((unsynced ? c.Unsynced : c.Ordinary) == Valid) {
                EXPECT_EQ(original, 9000);
                EXPECT_EQ(images.size(), unsynced ? 3u : 2u);
            }
        }
    }
    // Sealed durably, the unsynced journal is an ordinary one: damage refuses.
    ScratchDir dir;
    const std::string path = dir.File("y.db-journal");
    {
        TDIZCommitJournal j(path);
        ASSERT_EQ(j.Begin(9000, 77, true), 0);
        ASSERT_EQ(j.AppendAll({{1000, std::vector<uint8_t>(1024, 0x22)}}), 0);
        ASSERT_EQ(j.Seal(false), 0);
        ASSERT_EQ(j.Seal(true), 0);
        EXPECT_FALSE(j.Unsynced());
        j.Close();
    }
    std::vector<uint8_t> bytes = ReadAll(path);
    bytes.resize(bytes.size() - 100);
    storage_test::WriteAll(path, bytes);
    TDIZCommitJournal r(path);
    int64_t original = 0;
    std::vector<TDIZCommitJournal::Image> images;
    EXPECT_EQ(r.ReadHot(&original, &images), TDIZCommitJournal::HotState::Damaged);

    // Beside a database: a torn unsynced journal neither refuses the open
    // nor writes to the file, and it is emptied.
    Fixture f;
    const std::vector<uint8_t> file = ReadAll(f.path);
    const std::string journalPath = TDIZDiskPageManager::JournalPathOf(f.path);
    // The journal of this case alone (the fixture's creation left one).
    std::filesystem::remove(journalPath);
    {
        TDIZCommitJournal j(journalPath);
        ASSERT_EQ(j.Begin(int64_t(file.size()) / 2, 99, true), 0);
        ASSERT_EQ(j.AppendAll({{4000, std::vector<uint8_t>(kPageSize, 0x5A)}}), 0);
        ASSERT_EQ(j.Seal(false), 0);
        j.Close();
    }
    bytes = ReadAll(journalPath);
    bytes.resize(bytes.size() - 10);
    storage_test::WriteAll(journalPath, bytes);
    CountingWaits w;
    TDIZDiskPageManager pm(&w);
    bool repair = false;
    Open(pm, f.path, &repair);
    EXPECT_FALSE(repair);
    EXPECT_FALSE(pm.RecoveredAtOpen());
    EXPECT_EQ(Text(pm, 0, f.pages[0]), "p0-v0");
    pm.CloseDatabase();
    EXPECT_EQ(ReadAll(f.path), file) << "nothing written to the database";
    EXPECT_FALSE(TDIZCommitJournal(journalPath).Holds()) << "the torn journal is let go";
    const std::vector<uint8_t> left = ReadAll(journalPath);
    EXPECT_TRUE(left.size() >= 40 && std::all_of(left.begin(), left.begin() + 40, [](uint8_t b) { return b == 0; }))
        << "its header cleared";
}

// Records whose before-images are read straight into the journal: they
// are kept in the callers' order and read back whole; a read that fails
// (the fill raises) leaves no record, and the journal goes on after it.
TEST(CommitCrashTest, RecordsFilledInPlaceAreReadBackAndAFailedFillLeavesNone)
{
    ScratchDir dir;
    const std::string path = dir.File("z.db-journal");
    {
        TDIZCommitJournal j(path);
        ASSERT_EQ(j.Begin(9000, 0x42), 0);
        const std::vector<std::pair<int64_t, int64_t>> regions = {{3000, 700}, {1000, 1024}, {80, 76}};
        EXPECT_THROW(
            j.AppendRegions(regions, [](uint8_t* const*) { throw std::runtime_error("the file cannot be read"); }),
            std::runtime_error);
        EXPECT_FALSE(j.Covers(1000, 1024));
        ASSERT_EQ(j.AppendRegions(regions,
                                  [&](uint8_t* const* data) {
                                      for (size_t i = 0; i < regions.size(); ++i)
                                          std::fill(data[i], data[i] + regions[i].second, uint8_t(0x10 + i));
                                  }),
                  0);
        EXPECT_TRUE(j.Covers(1000, 1024));
        ASSERT_EQ(j.AppendAll({{5000, std::vector<uint8_t>(300, 0x77)}}), 0);
        ASSERT_EQ(j.Seal(true), 0);
        j.Close();
    }
    TDIZCommitJournal r(path);
    int64_t original = 0;
    std::vector<TDIZCommitJournal::Image> images;
    ASSERT_EQ(r.ReadHot(&original, &images), TDIZCommitJournal::HotState::Valid);
    EXPECT_EQ(original, 9000);
    const std::vector<std::tuple<int64_t, size_t, uint8_t>> expected = {
        {3000, 700, 0x10}, {1000, 1024, 0x11}, {80, 76, 0x12}, {5000, 300, 0x77}};
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto [offset, size, byte] = expected[i];
        EXPECT_EQ(images[i].Offset, offset) << i;
        EXPECT_EQ(images[i].Data, std::vector<uint8_t>(size, byte)) << i;
    }
}

// A process that has the database open while another one dies in mid
// commit: its next header lock (here: its own commit) rolls the dead
// writer's change back first, and it never sees half of it.
TEST(CommitCrashTest, AnOpenProcessRollsBackTheChangeOfAWriterThatDied)
{
    // Writes of that commit: the journal's header with the before-images,
    // the journal's seal, header (1), the six adjacent pages as one run,
    // header (2), the journal's header cleared.
    for (int killAt : {2, 4, 5, 6}) {
        SCOPED_TRACE(killAt);
        Fixture f;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 1)
                ::_exit(4);
            int count = 0;
            rtl::LockedFile::SetWriteHook([&](const rtl::LockedFile&, int64_t, int64_t) {
                if (++count == killAt)
                    ::raise(SIGKILL);
                return 0;
            });
            try {
                CountingWaits w;
                TDIZDiskPageManager pm(&w);
                bool ro = false, rep = false, mu = true;
                pm.OpenDatabase(f.path, TDIZPassword {}, ro, rep, false, mu);
                for (int i = 0; i < 6; ++i)
                    Put(pm, 0, f.pages[size_t(i)], "dead-" + std::to_string(i));
                pm.ApplyChanges(0);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        bool ro = false, rep = false, mu = true;
        pm.OpenDatabase(f.path, TDIZPassword {}, ro, rep, false, mu);
        ASSERT_TRUE(pm.MultiUser());
        EXPECT_EQ(Text(pm, 0, f.pages[0]), "p0-v0");
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(go[1]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer died in mid-commit";
        Put(pm, 0, f.pages[10], "survivor");
        pm.ApplyChanges(0);
        EXPECT_TRUE(pm.RecoveredAtOpen()) << "the commit rolled the dead writer's change back first";
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Text(pm, 0, f.pages[size_t(i)]), "p" + std::to_string(i) + "-v0") << i;
        EXPECT_EQ(Text(pm, 0, f.pages[10]), "survivor");
        EXPECT_EQ(int(pm.DBHeader()->WriteChangesState), 2);
    }
}

TEST(CommitCrashTest, AFailedCommitRestoresTheHeaderAnotherWriterLeftSinceItsLastCommit)
{
    // Two writers of one file take turns; the header changes with every
    // commit.  The first one's next commit fails at its page write: what
    // it puts back must be the header as the other one left it, not the
    // one it wrote itself before.
    Fixture f;
    CountingWaits wa, wb;
    TDIZDiskPageManager a(&wa), b(&wb);
    for (TDIZDiskPageManager* pm : {&a, &b}) {
        bool ro = false, rep = false, mu = true;
        pm->OpenDatabase(f.path, TDIZPassword {}, ro, rep, false, mu);
        ASSERT_TRUE(pm->MultiUser());
    }
    Put(a, 0, f.pages[0], "from a");
    a.ApplyChanges(0);
    Put(b, 0, f.pages[1], "from b");
    b.ApplyChanges(0);
    const std::vector<uint8_t> afterB = ReadAll(f.path);
    Put(a, 0, f.pages[2], "lost");
    // The page write fails, and so does its retry.
    int failures = 0;
    rtl::LockedFile::SetWriteHook([&failures](const rtl::LockedFile&, int64_t, int64_t count) {
        return count == kPageSize && failures < 2 ? (++failures, EIO) : 0;
    });
    EXPECT_THROW(a.ApplyChanges(0), EDIZException);
    rtl::LockedFile::SetWriteHook(nullptr);
    const std::vector<uint8_t> now = ReadAll(f.path);
    ASSERT_GE(now.size(), size_t(76));
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + 76, afterB.begin())) << "the header b left";
    EXPECT_EQ(now, afterB);
    a.CloseDatabase();
    b.CloseDatabase();
    auto state = f.State();
    EXPECT_EQ(state["repair"], "no");
    EXPECT_EQ(state["page" + std::to_string(f.pages[0])], "from a");
    EXPECT_EQ(state["page" + std::to_string(f.pages[1])], "from b");
    EXPECT_EQ(state["page" + std::to_string(f.pages[2])], "p2-v0");
}

}  // namespace

// Many pages added in one call are one change of the file: killed at any
// of its writes, the file reopens as before the call, byte for byte, or
// with every page of it allocated; a failing write raises and leaves the
// file and the session's transaction as they were.  Once through, the file
// holds the same pages as after as many single additions.
struct ManyPages {
    static constexpr int32_t kCount = 40;
    ScratchDir dir;
    std::string path = dir.File("many.db");

    // 24 committed pages, the middle ones removed again: the call fills
    // the holes, then grows the file past new map pages.
    ManyPages()
    {
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        pm.CreateAndOpenDatabase(path, TDIZPassword {}, kPageSize, 8);
        std::vector<int32_t> pages;
        for (int i = 0; i < 24; ++i)
            pages.push_back(Add(pm, 0, "p" + std::to_string(i)));
        pm.ApplyChanges(0);
        for (int i = 5; i < 15; ++i)
            pm.RemovePage(0, pages[size_t(i)]);
        pm.ApplyChanges(0);
    }
    // The page numbers the call hands out; the transaction stays open.
    static std::vector<int32_t> AddAll(TDIZDiskPageManager& pm, bool oneCall)
    {
        std::vector<int32_t> numbers;
        std::vector<TDIZPage*> pages;
        if (oneCall)
            pages = pm.AddPages(0, ptTableRecord, kCount);
        else
            for (int32_t i = 0; i < kCount; ++i)
                pages.push_back(pm.AddPage(0, ptTableRecord));
        for (TDIZPage* p : pages) {
            numbers.push_back(p->PageNo);
            pm.PutPage(p);
        }
        return numbers;
    }
    std::vector<int32_t> Script(bool oneCall, bool durable = false)
    {
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        Open(pm, path);
        pm.SetDurableCommits(durable);
        return AddAll(pm, oneCall);
    }
    std::set<int32_t> Used()
    {
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        bool repair = false;
        Open(pm, path, &repair);
        EXPECT_FALSE(repair);
        std::set<int32_t> used;
        for (int32_t p = 0; p < pm.DBHeader()->TotalPageCount; ++p)
            if (!pm.FreeSpaceManager()->IsSystemPage(p) && pm.FreeSpaceManager()->GetPageUsageFromPFS(p))
                used.insert(p);
        return used;
    }
};

TEST(CommitCrashTest, ManyPagesAddedInOneCallAreOneChangeAgainstKillsAndFailingWrites)
{
    ManyPages before;
    const std::vector<uint8_t> oldFile = ReadAll(before.path);
    const std::set<int32_t> oldUsed = before.Used();
    ManyPages single, batch;
    const std::vector<int32_t> singleNumbers = single.Script(false);
    ASSERT_EQ(batch.Script(true), singleNumbers);
    std::set<int32_t> newUsed = oldUsed;
    newUsed.insert(singleNumbers.begin(), singleNumbers.end());
    ASSERT_EQ(batch.Used(), newUsed);
    // Single additions take pages ahead in batches; the ones not handed
    // out went back when the manager closed, so the maps agree (their
    // bytes do not: the map pages were written more often).
    EXPECT_EQ(single.Used(), newUsed) << "the same pages in the maps";
    ASSERT_GT(ReadAll(batch.path).size(), oldFile.size()) << "the call grows the file";

    for (bool durable : {false, true}) {
        SCOPED_TRACE(durable ? "durable" : "not durable");
        int kills = 0;
        for (int n = 1; n < 2000; ++n) {
            ManyPages f;
            if (!KilledAt(n, [&] { f.Script(true, durable); })) {
                EXPECT_EQ(f.Used(), newUsed) << "the run that got through";
                break;
            }
            ++kills;
            const std::set<int32_t> used = f.Used();
            if (used == oldUsed)
                EXPECT_EQ(ReadAll(f.path), oldFile) << "the rollback restores every byte, at write " << n;
            else
                EXPECT_EQ(used, newUsed) << "killed at write " << n << ": part of the pages allocated";
        }
        // The call is an unsynced allocation: the journal's header with
        // the header's before-image, its records and its seal, the two map
        // pages once each, the header once after the growth's sync and the
        // journal's header cleared.
        EXPECT_GE(kills, 6);
    }

    int failures = 0;
    for (int n = 1; n < 2000; ++n) {
        ManyPages f;
        CountingWaits w;
        TDIZDiskPageManager pm(&w);
        Open(pm, f.path);
        bool raised = false;
        if (!FullDiskAt(
                n, [&] { ManyPages::AddAll(pm, true); }, raised)) {
            EXPECT_FALSE(raised);
            break;
        }
        ++failures;
        ASSERT_TRUE(raised) << "write " << n << " failed but the pages were handed out";
        EXPECT_FALSE(pm.HasChanges(0)) << "write " << n;
        EXPECT_EQ(ReadAll(f.path), oldFile) << "write " << n;
        // The manager goes on: the next call gets the same pages.
        EXPECT_EQ(ManyPages::AddAll(pm, true), singleNumbers) << "write " << n;
        pm.CancelChanges(0);
        EXPECT_EQ(f.Used(), oldUsed);
    }
    EXPECT_GE(failures, 6);
}
