/*
 * Checks the page cache on its own, over a storage that is a map in memory, and the page list
 * beneath it. The cache tests add, change and read pages for numbered sessions through three small
 * helpers, each of which puts back the page it takes, so a page stays in use only where a test
 * holds it on purpose. Commit and cancel then decide what reaches the map and what other sessions
 * see. Two larger tests run seeded random steps against a simple model and compare after each
 * stage. Failures are recognised by their error numbers.
 */
#include "engine/storage/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "engine/storage/disk_page_manager.h"
#include "engine/storage/storage_test_support.h"

using namespace engine;
using enum TDIZLockType;
using enum TDIZAccessMode;
using enum TDIZShareMode;
using enum TDIZCryptoAlgorithm;
using storage_test::CountingWaits;
using storage_test::ExpectDIZ;
using storage_test::ScratchDir;

namespace {

// A page manager over a map: what the cache itself does, without a file.
class MemoryPageManager : public TDIZPageManager {
public:
    // The sizes have to fit together: 88 data bytes of 128 leave 40 for the header, and the random
    // test counts on that 40 when it reads a text straight out of Store.
    MemoryPageManager()
    {
        FPageSize = 128;
        FPageHeaderSize = kDiskPageHeaderSize;
        FPageDataSize = 88;
    }
    // The written page images by page number. A page just added is missing here until a commit
    // writes it, which the random test uses to tell the two apart.
    std::map<int32_t, std::vector<uint8_t>> Store;
    // Page numbers given back to storage, in order, whether by a cancelled add or a committed
    // removal.
    std::vector<int32_t> Released;
    // Numbers only go up: a released one is not handed out again, so a test can tell pages apart
    // by number alone.
    int32_t Next = 2;
    int Reads = 0;
    // Compared with Writes, which counts from construction and not from the start of a commit; -1
    // is never reached.
    int FailWriteAt = -1;  // the n-th write raises
    int Writes = 0;

protected:
    void InternalAddPage(TDIZPage* page) override
    {
        // Only the number and a buffer are given here. Store stays untouched, so cancelling an add
        // has no image to undo.
        page->PageNo = Next++;
        page->AllocPageBuffer();
    }
    void InternalRemovePage(int32_t pageNo) override
    {
        // The number is recorded even when the page was never written; the erase then simply finds
        // nothing.
        Released.push_back(pageNo);
        Store.erase(pageNo);
    }
    bool InternalReadPage(TDIZPage* page) override
    {
        ++Reads;
        auto it = Store.find(page->PageNo);
        // GetPage turns this into error 20299, as the read of page 999 below expects.
        if (it == Store.end())
            return false;
        if (!page->PageBufferPtr())
            page->AllocPageBuffer();
        std::memcpy(page->PageBufferPtr(), it->second.data(), 128);
        page->Reloaded = true;
        return true;
    }
    void InternalWritePage(TDIZPage* page) override
    {
        // Counted before the check, so a failing write counts too but leaves Store as it was. With
        // FailWriteAt 3, writes 1 and 2 are stored and the third raises.
        if (++Writes == FailWriteAt)
            RaiseDIZ(10469, "Cannot Write to file");
        // The whole image is copied, header included, so the page type is stored along with the
        // data.
        Store[page->PageNo].assign(page->PageBufferPtr(), page->PageBufferPtr() + 128);
    }
};

// Adds a page holding text and its closing zero, which must fit the 88 data bytes, so at most 87
// characters. IsDirty is not set here: a new page is part of the transaction without it.
int32_t Add(TDIZPageManager& pm, int32_t session, const std::string& text, uint16_t type = ptTableRecord)
{
    TDIZPage* p = pm.AddPage(session, type);
    std::memcpy(p->PageData(), text.data(), text.size() + 1);
    // Taken while the page is still held; after PutPage the pointer is no longer this function's
    // to use.
    int32_t n = p->PageNo;
    pm.PutPage(p);
    return n;
}

void Put(TDIZPageManager& pm, int32_t session, int32_t pageNo, const std::string& text)
{
    TDIZPage* p = pm.GetPage(session, pageNo, ptAny, true);
    std::memcpy(p->PageData(), text.data(), text.size() + 1);
    // Must come before PutPage, which is where the change is taken note of; a stale copy put with
    // this flag set is refused there.
    p->IsDirty = true;
    pm.PutPage(p);
}

std::string Get(TDIZPageManager& pm, int32_t session, int32_t pageNo)
{
    TDIZPage* p = pm.GetPage(session, pageNo, ptAny, true);
    // Copied out before the put, since a small cache may free the page then. The copy ends at the
    // first zero, so the tail of a longer earlier text does not show.
    std::string s(reinterpret_cast<const char*>(p->PageData()));
    pm.PutPage(p);
    return s;
}

TEST(PageCacheTest, ChangesStayPrivateUntilTheCommit)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(100);
    int32_t a = Add(pm, 1, "v0");
    pm.ApplyChanges(1);
    Put(pm, 1, a, "v1");
    EXPECT_EQ(Get(pm, 1, a), "v1");
    // The changed copy belongs to session 1, so this read goes to the map, which still holds v0,
    // and leaves a second copy in the shared list.
    EXPECT_EQ(Get(pm, 2, a), "v0") << "session 2 reads the stored version";
    pm.ApplyChanges(1);
    EXPECT_EQ(Get(pm, 2, a), "v1");
    // The v0 copy that session 2 brought in was replaced by the committed page, not kept beside
    // it.
    EXPECT_EQ(pm.SharedPageCount(), 1) << "one copy of the page after the commit";
}

TEST(PageCacheTest, ACommitReplacesAnOlderCopyThatAnotherSessionRead)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(100);
    int32_t a = Add(pm, 1, "v0");
    pm.ApplyChanges(1);
    Put(pm, 1, a, "v1");  // session 1's copy leaves the shared list
    EXPECT_EQ(Get(pm, 2, a), "v0");  // session 2 reads an own copy
    // This is the shared copy that session 2's read left behind. Being held, it cannot be freed by
    // the commit, which has to mark it stale and take it off the list instead.
    TDIZPage* held = pm.GetPage(3, a, ptAny, true);  // in use while 1 commits
    pm.ApplyChanges(1);
    EXPECT_EQ(pm.SharedPageCount(), 1);
    EXPECT_EQ(Get(pm, 2, a), "v1") << "no stale copy is found any more";
    EXPECT_TRUE(held->Stale);
    pm.PutPage(held);  // dropped at its last put
    EXPECT_EQ(pm.SharedPageCount(), 1);
    // A stale copy that was changed cannot be committed over the new one.
    Put(pm, 1, a, "v2");
    // Session 1's v2 is not committed yet, so session 3 gets the shared v1. The next commit makes
    // this held copy stale in turn.
    TDIZPage* again = pm.GetPage(3, a, ptAny, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again->PageData())), "v1");
    pm.ApplyChanges(1);
    again->IsDirty = true;
    // Accepting the put would let old content overwrite v2 at session 3's next commit. The error
    // also has to leave that session's dirty list empty, which the next check confirms.
    EXPECT_EQ(ExpectDIZ([&] { pm.PutPage(again); }), 20090);
    EXPECT_EQ(pm.DirtyPageCount(3), 0);
    EXPECT_EQ(Get(pm, 3, a), "v2");
}

TEST(PageCacheTest, PagesInUseBelongToOneSession)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(100);
    int32_t a = Add(pm, 1, "x");
    pm.ApplyChanges(1);
    TDIZPage* p = pm.GetPage(1, a, ptAny, true);
    // A page in use admits only the session that holds it; others get 20090 until its last put.
    EXPECT_EQ(ExpectDIZ([&] { pm.GetPage(2, a, ptAny, true); }), 20090);
    EXPECT_EQ(ExpectDIZ([&] { pm.ApplyChanges(1); }), 20152);
    pm.PutPage(p);
    EXPECT_EQ(Get(pm, 2, a), "x");
    TDIZPage* added = pm.AddPage(1, ptTableRecord);
    // The added page is in the session's own dirty list, hence 20086 and not the 20152 given for a
    // shared page still taken.
    EXPECT_EQ(ExpectDIZ([&] { pm.ApplyChanges(1); }), 20086);
    EXPECT_EQ(ExpectDIZ([&] { pm.CheckNoUncommittedPages(); }), 20097);
    pm.PutPage(added);
    pm.ApplyChanges(1);
    pm.CheckNoUncommittedPages();
    // A page taken twice is in use until its second put; another
    // session's page in use does not stop a commit.
    TDIZPage* twice = pm.GetPage(1, a, ptAny, true);
    pm.GetPage(1, a, ptAny, true);
    // Brings the use count from 2 to 1, so the commit must still be refused; the second put brings
    // it to 0.
    pm.PutPage(twice);
    EXPECT_EQ(ExpectDIZ([&] { pm.ApplyChanges(1); }), 20152);
    pm.PutPage(twice);
    TDIZPage* other = pm.GetPage(2, a, ptAny, true);
    // Passes although a shared page is in use, because session 2 holds it and the check looks only
    // for pages of the committing session.
    pm.ApplyChanges(1);
    pm.PutPage(other);
    pm.ApplyChanges(2);
    // A negative session number is refused even though the page itself exists.
    EXPECT_EQ(ExpectDIZ([&] { pm.GetPage(-1, a, ptAny, true); }), 20186);
}

TEST(PageCacheTest, StoredTypesAreChecked)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(0);  // every read goes to storage
    int32_t a = Add(pm, 1, "x", ptTableIndex);
    pm.ApplyChanges(1);
    // Caught by hand because the message is checked as well as the number: it must name both the
    // type asked for (10) and the type stored (12).
    try {
        pm.GetPage(1, a, ptTableRecord, true);
        FAIL();
    } catch (const EDIZException& e) {
        EXPECT_EQ(e.NativeError, 20153);
        EXPECT_NE(std::string(e.what()).find("Expecting type 10, but found 12"), std::string::npos);
    }
    EXPECT_EQ(pm.SharedPageCount(), 0) << "a failed read leaves nothing in the cache";
    pm.PutPage(pm.GetPage(1, a, ptAny, true));
    // The switch also lets a page of the wrong type through: the same request that raised 20153
    // now succeeds.
    pm.SetIgnoreCRCErrors(true);
    pm.PutPage(pm.GetPage(1, a, ptTableRecord, true));
    EXPECT_EQ(ExpectDIZ([&] { pm.GetPage(1, 999, ptAny, true); }), 20299);
}

TEST(PageCacheTest, EvictionFreesTheLeastRecentlyUsedPageNotInUse)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(100);
    int32_t a = Add(pm, 1, "a"), b = Add(pm, 1, "b"), c = Add(pm, 1, "c");
    pm.ApplyChanges(1);
    {
        // A second manager over the same images starts with an empty cache, so the order of use
        // comes from the three reads below alone.
        MemoryPageManager fresh;
        fresh.Store = pm.Store;
        fresh.SetCacheCapacity(2);
        Get(fresh, 1, a);
        Get(fresh, 1, b);
        Get(fresh, 1, c);
        EXPECT_EQ(fresh.FindSharedPage(a), nullptr);
        EXPECT_NE(fresh.FindSharedPage(b), nullptr);
        EXPECT_NE(fresh.FindSharedPage(c), nullptr);
    }
    MemoryPageManager fresh;
    fresh.Store = pm.Store;
    fresh.SetCacheCapacity(2);
    // Held across both reads, so the oldest page cannot be pushed out. Reading c must then free b,
    // the next oldest, to get back to two pages.
    TDIZPage* pa = fresh.GetPage(1, a, ptAny, true);
    Get(fresh, 1, b);
    Get(fresh, 1, c);
    EXPECT_EQ(fresh.FindSharedPage(a), pa) << "in use, so kept";
    EXPECT_EQ(fresh.FindSharedPage(b), nullptr);
    fresh.PutPage(pa);
}

// The buffer of a page the cache let go (pushed out, or a cancelled change)
// serves a later read with that read's bytes and none of its former state.
TEST(PageCacheTest, AFreedPagesBufferServesALaterReadAsANewPage)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(100);
    const int32_t a = Add(pm, 1, "a"), b = Add(pm, 1, "b"), c = Add(pm, 1, "c");
    pm.ApplyChanges(1);
    MemoryPageManager fresh;
    fresh.Store = pm.Store;
    // Without this the page added further down would get number 2 again, which the copied Store
    // already uses.
    fresh.Next = pm.Next;
    fresh.SetCacheCapacity(1);
    EXPECT_EQ(Get(fresh, 1, a), "a");
    // Only the address is kept, to be compared later; it is not read through after the page is
    // gone.
    const uint8_t* first = fresh.FindSharedPage(a)->PageBufferPtr();
    EXPECT_EQ(Get(fresh, 1, b), "b");
    EXPECT_EQ(fresh.FindSharedPage(a), nullptr);
    EXPECT_EQ(Get(fresh, 1, c), "c");
    EXPECT_EQ(fresh.FindSharedPage(c)->PageBufferPtr(), first) << "the buffer read first serves the third read";
    // A change that was cancelled leaves its object clean for the next read.
    Put(fresh, 2, c, "changed");
    const int32_t added = Add(fresh, 2, "new");
    fresh.CancelChanges(2);
    EXPECT_EQ(Get(fresh, 2, a), "a");
    EXPECT_EQ(Get(fresh, 2, b), "b");
    EXPECT_EQ(Get(fresh, 2, c), "c");
    EXPECT_FALSE(fresh.HasChanges(2));
    EXPECT_EQ(fresh.DirtyPageCount(2), 0);
    // Only the added page's number goes back. The changed page c keeps its place in storage, so
    // its next read finds the old text.
    EXPECT_EQ(fresh.Released, std::vector<int32_t>({added}));
}

TEST(PageCacheTest, CancelGivesAddedNumbersBackAndRemovalsWaitForTheCommit)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(100);
    int32_t kept = Add(pm, 1, "kept");
    pm.ApplyChanges(1);
    int32_t added = Add(pm, 1, "added");
    Put(pm, 1, kept, "changed");
    pm.RemovePage(1, kept);
    pm.CancelChanges(1);
    // The list holds the added page alone: the removal of kept was dropped by the cancel before it
    // reached storage.
    EXPECT_EQ(pm.Released, std::vector<int32_t> {added});
    EXPECT_EQ(pm.DirtyPageCount(1), 0);
    EXPECT_EQ(Get(pm, 1, kept), "kept");
    pm.RemovePage(1, kept);
    EXPECT_EQ(Get(pm, 2, kept), "kept") << "a removal is only listed until the commit";
    pm.ApplyChanges(1);
    // The second removal is passed on by the commit, so kept follows added, and its cached copy is
    // gone as well.
    EXPECT_EQ(pm.Released, (std::vector<int32_t> {added, kept}));
    EXPECT_EQ(pm.FindSharedPage(kept), nullptr);
}

TEST(PageCacheTest, AWriteFailingInMidCommitLeavesOnlyTheUnwrittenPagesDirty)
{
    MemoryPageManager pm;
    pm.SetCacheCapacity(100);
    std::vector<int32_t> pages;
    for (int i = 0; i < 5; ++i)
        pages.push_back(Add(pm, 1, "p" + std::to_string(i)));
    // Five pages wait to be written. Writes 1 and 2 succeed and the third raises, which leaves 5 -
    // 2 = 3 dirty.
    pm.FailWriteAt = 3;
    EXPECT_EQ(ExpectDIZ([&] { pm.ApplyChanges(1); }), 10469);
    EXPECT_EQ(pm.DirtyPageCount(1), 3) << "two pages were written and left the dirty list";
    pm.CancelChanges(1);  // frees each page once (the sanitizer build checks)
    EXPECT_EQ(pm.DirtyPageCount(1), 0);
    // The two pages already written stay in the shared list after the cancel, as this manager has
    // no rollback of its own for a failed commit.
    EXPECT_EQ(pm.SharedPageCount(), 2);
}

// Randomised sequences across three sessions against a model: committed
// pages plus each session's overlay.
TEST(PageCacheTest, RandomSequencesAgreeWithAModel)
{
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rnd(seed);
        MemoryPageManager pm;
        // From 0 to 5 pages, few enough that eviction and re-reading go on all through the steps.
        pm.SetCacheCapacity(int32_t(rnd() % 6));
        std::map<int32_t, std::string> committed;
        std::map<int32_t, std::map<int32_t, std::string>> overlay;  // session -> page -> text
        std::map<int32_t, std::vector<int32_t>> removed;
        int counter = 0;
        for (int step = 0; step < 300; ++step) {
            int32_t s = int32_t(rnd() % 3);
            // What session s should read: its own uncommitted text first, else the committed one,
            // else an empty string.
            auto visible = [&](int32_t page) -> std::string {
                auto& o = overlay[s];
                if (o.count(page))
                    return o[page];
                return committed.count(page) ? committed[page] : std::string();
            };
            // Only committed pages are picked for changes and reads, so no session touches a page
            // that another has added but not committed.
            std::vector<int32_t> known;
            for (auto& [p, t] : committed)
                known.push_back(p);
            switch (rnd() % 6) {
            case 0: {
                std::string t = "a" + std::to_string(++counter);
                int32_t p = Add(pm, s, t);
                overlay[s][p] = t;
                break;
            }
            case 1:
            case 2:
                if (!known.empty()) {
                    int32_t p = known[rnd() % known.size()];
                    bool changedElsewhere = false;
                    for (auto& [other, o] : overlay)
                        if (other != s && o.count(p))
                            changedElsewhere = true;
                    // Leaves the switch, so this step does nothing.
                    if (changedElsewhere)
                        break;  // table locks keep two writers apart
                    std::string t = "c" + std::to_string(++counter);
                    Put(pm, s, p, t);
                    overlay[s][p] = t;
                }
                break;
            case 3:
                if (!known.empty()) {
                    int32_t p = known[rnd() % known.size()];
                    ASSERT_EQ(Get(pm, s, p), visible(p)) << "page " << p;
                }
                break;
            case 4: {
                // One commit in four is set to fail at its first, second or third write. With
                // Writes at 10 and a draw of 2 the limit is 13, so a commit of only two pages
                // still succeeds.
                pm.FailWriteAt = rnd() % 4 == 0 ? pm.Writes + 1 + int(rnd() % 3) : -1;
                bool failed = ExpectDIZ([&] { pm.ApplyChanges(s); }) != 0;
                pm.FailWriteAt = -1;
                if (failed) {
                    // The model of a failed base commit: whatever was written
                    // is stored, the rest stays in the session; cancel it.
                    for (auto& [p, t] : overlay[s])
                        if (pm.Store.count(p)) {
                            std::string stored(reinterpret_cast<const char*>(pm.Store[p].data() + 40));
                            // Each text carries its own counter value, so equal text means this
                            // very commit wrote the page before it failed.
                            if (stored == t)
                                committed[p] = t;
                        }
                    pm.CancelChanges(s);
                    // Giving back an added page's number erases its image, so a page written
                    // before the failure can be gone after the cancel; the model follows Store.
                    for (auto& [p, t] : overlay[s])
                        if (!pm.Store.count(p))
                            committed.erase(p);
                } else {
                    for (auto& [p, t] : overlay[s])
                        committed[p] = t;
                    for (int32_t p : removed[s])
                        committed.erase(p);
                }
                overlay[s].clear();
                removed[s].clear();
                break;
            }
            case 5:
                pm.CancelChanges(s);
                // A changed page is still in Store and keeps its committed text; an added one was
                // given back by the cancel and is not.
                for (auto& [p, t] : overlay[s])
                    if (!pm.Store.count(p))
                        committed.erase(p);
                overlay[s].clear();
                removed[s].clear();
                break;
            }
        }
        // Read as session 0, whose uncommitted changes, if some are left, take the place of the
        // committed text.
        for (auto& [p, t] : committed)
            EXPECT_EQ(Get(pm, 0, p), overlay[0].count(p) ? overlay[0][p] : t);
        for (int32_t s = 0; s < 3; ++s)
            pm.CancelChanges(s);
    }
}

TEST(PageCacheTest, SortedListKeepsOrderAndLeastRecentUse)
{
    MemoryPageManager pm;
    std::vector<std::unique_ptr<TDIZPage>> pages;
    TDIZSortedPageList list;
    for (int32_t n : {5, 1, 9, 3}) {
        pages.push_back(std::make_unique<TDIZPage>(&pm));
        // Set before the insert, because the list takes the number as its key then.
        pages.back()->PageNo = n;
        list.Insert(pages.back().get());
    }
    EXPECT_EQ(list.SortedPages().front()->PageNo, 1);
    EXPECT_EQ(list.SortedPages().back()->PageNo, 9);
    EXPECT_EQ(list.Find(3)->PageNo, 3);
    EXPECT_EQ(list.Find(4), nullptr);
    // Gives page 5, the oldest so far, the newest stamp, so the walk below ends with it: 1, 9, 3,
    // 5.
    list.UpdateLRU(list.Find(5));
    std::vector<int32_t> order;
    for (TDIZPage* p = list.FirstByLRU(); p; p = list.NextByLRU())
        order.push_back(p->PageNo);
    EXPECT_EQ(order, (std::vector<int32_t> {1, 9, 3, 5}));
    // A second page of number 3 hides the first, for lookups and uses
    // alike, until it leaves again.
    TDIZPage* first3 = list.Find(3);
    auto second3 = std::make_unique<TDIZPage>(&pm);
    second3->PageNo = 3;
    list.Insert(second3.get());
    EXPECT_EQ(list.Find(3), second3.get());
    // The lookup for number 3 yields the newer page, so the hidden one counts as not found until
    // the newer is deleted.
    EXPECT_EQ(ExpectDIZ([&] { list.UpdateLRU(first3); }), 20167);
    list.UpdateLRU(second3.get());
    // In number order both are listed, the newer first.
    const std::vector<TDIZPage*> sorted = list.SortedPages();
    ASSERT_EQ(sorted.size(), 5u);
    EXPECT_EQ(sorted[1], second3.get());
    EXPECT_EQ(sorted[2], first3);
    EXPECT_EQ(sorted[3]->PageNo, 5);
    // Deletes by number, so it takes the newest entry and brings first3 back into view.
    list.Delete(3);
    EXPECT_EQ(list.Find(3), first3);
    list.UpdateLRU(first3);
    // A page of another list is not found through its own entry number.
    TDIZSortedPageList other;
    other.Insert(pages[0].get());
    other.Insert(pages[2].get());
    // This page was the second put into list, and other also has a second page. An entry number
    // trusted unchecked could stamp that wrong page.
    EXPECT_EQ(ExpectDIZ([&] { other.UpdateLRU(pages[1].get()); }), 20167);
    EXPECT_EQ(ExpectDIZ([&] { list.Delete(4); }), 20166);
    TDIZSortedPageList empty;
    // An empty list has its own error, distinct from the 20166 for a number missing among others.
    EXPECT_EQ(ExpectDIZ([&] { empty.Delete(1); }), 20165);
}

// A list that grew large and kept a few pages (one number twice) forgets
// every number at a clear, as it frees only the slots of those pages, and
// takes pages again afterwards.
TEST(PageCacheTest, ClearingAFewPagesOfALargeListForgetsEveryNumber)
{
    MemoryPageManager pm;
    std::vector<std::unique_ptr<TDIZPage>> pages;
    const auto page = [&](int32_t no) {
        pages.push_back(std::make_unique<TDIZPage>(&pm));
        pages.back()->PageNo = no;
        return pages.back().get();
    };
    TDIZSortedPageList list;
    for (int32_t no = 0; no < 4000; ++no)
        list.Insert(page(no * 7));
    // Number 679 a second time; it survives the deletes below because 97 is among the indices
    // kept.
    list.Insert(page(97 * 7));
    for (int32_t no = 0; no < 4000; ++no)
        if (no % 97 != 0)
            list.Delete(no * 7);
    // Indices 0, 97, up to 41 * 97 = 3977 stay, which is 42 pages, and the repeated number makes
    // 43.
    ASSERT_EQ(list.Count(), 43);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FirstByLRU(), nullptr);
    for (int32_t no = 0; no < 4000; ++no)
        ASSERT_EQ(list.Find(no * 7), nullptr) << no * 7;
    // Both numbers were in the list before, so this also shows that their earlier entries do not
    // get in the way.
    TDIZPage* again = page(700);
    list.Insert(again);
    list.Insert(page(14));
    EXPECT_EQ(list.Find(700), again);
    EXPECT_EQ(list.SortedPages().front()->PageNo, 14);
    list.Delete(700);
    EXPECT_EQ(list.Find(700), nullptr);
}

// The list's answers against the rules written plainly over one vector
// sorted by page number (a new entry goes before the entries of the same
// number): random inserts, deletes, uses, clears and least-recently-used
// walks that evict as they go, over enough pages to grow and shrink the
// hash index many times, with a few repeated numbers.
TEST(PageCacheTest, SortedListAnswersAsASortedVectorWould)
{
    struct Model {
        struct E {
            TDIZPage* Page;
            int64_t Stamp;
        };
        std::vector<E> items;
        int64_t stamp = 0, lastFound = 0;
        // The first entry whose number is not below key. Among equal numbers that is the newest,
        // since Insert places a new one in front; it equals the size when there is none.
        size_t Lower(int32_t key) const
        {
            return size_t(
                std::partition_point(items.begin(), items.end(), [&](const E& e) { return e.Page->PageNo < key; }) -
                items.begin());
        }
        TDIZPage* Find(int32_t key) const
        {
            size_t i = Lower(key);
            return i < items.size() && items[i].Page->PageNo == key ? items[i].Page : nullptr;
        }
        void Insert(TDIZPage* p) { items.insert(items.begin() + long(Lower(p->PageNo)), E {p, ++stamp}); }
        // Like Use, needs the number to be present: otherwise Lower points at a neighbour or past
        // the end. The steps below ask Find first.
        void Delete(int32_t key) { items.erase(items.begin() + long(Lower(key))); }
        void Use(TDIZPage* p) { items[Lower(p->PageNo)].Stamp = ++stamp; }
        // The smallest stamp above the one returned last, or the smallest of all when first is
        // set. With stamps 4, 7, 9 and lastFound 4 it returns 7; had that page been used meanwhile
        // and got 10, it returns 9 and then 10.
        TDIZPage* Next(bool first)
        {
            const E* best = nullptr;
            for (const E& e : items)
                if ((first || e.Stamp > lastFound) && (!best || e.Stamp < best->Stamp))
                    best = &e;
            if (!best)
                return nullptr;
            lastFound = best->Stamp;
            return best->Page;
        }
    };
    MemoryPageManager pm;
    std::vector<std::unique_ptr<TDIZPage>> pages;
    const auto page = [&](int32_t no) {
        // The pages outlive their removal from the list, so no address is used twice and comparing
        // pointers stays meaningful.
        pages.push_back(std::make_unique<TDIZPage>(&pm));
        pages.back()->PageNo = no;
        return pages.back().get();
    };
    std::mt19937 rng(20261221);
    TDIZSortedPageList list(5);
    Model model;
    const auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(list.Count(), int32_t(model.items.size()));
        std::vector<TDIZPage*> expected;
        for (const auto& e : model.items)
            expected.push_back(e.Page);
        ASSERT_EQ(list.SortedPages(), expected);
        std::vector<TDIZPage*> visited;
        list.ForEachPage([&](TDIZPage* p) { visited.push_back(p); });
        // ForEachPage goes in order of use while the model is in number order, so both are sorted
        // by address and compared only as sets.
        std::sort(visited.begin(), visited.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(visited, expected);
    };
    for (int round = 0; round < 40; ++round) {
        // Even rounds spread numbers widely, so most lookups miss; odd rounds draw from 600, so
        // that deletes and uses hit far more often.
        const int32_t range = round % 2 ? 600 : 60000;
        for (int step = 0; step < 500; ++step) {
            // Starts at -3, so negative numbers are tried as keys too.
            int32_t key = int32_t(rng() % uint32_t(range)) - 3;
            switch (rng() % 8) {
            case 0:
            case 1:
            case 2:
                // Repeated numbers stay rare, as they are unused by the cache.
                if (!model.Find(key) || rng() % 50 == 0) {
                    TDIZPage* p = page(key);
                    list.Insert(p);
                    model.Insert(p);
                }
                break;
            case 3:
            case 4:
                if (model.Find(key)) {
                    list.Delete(key);
                    model.Delete(key);
                } else {
                    ASSERT_EQ(ExpectDIZ([&] { list.Delete(key); }), model.items.empty() ? 20165 : 20166);
                }
                break;
            case 5:
                if (TDIZPage* p = model.Find(key)) {
                    list.UpdateLRU(p);
                    model.Use(p);
                } else {
                    // A page made just now is in no list, so there is nothing to update even
                    // though its number is a valid key.
                    ASSERT_EQ(ExpectDIZ([&] { list.UpdateLRU(page(key)); }), 20167);
                }
                break;
            default:
                ASSERT_EQ(list.Find(key), model.Find(key));
                break;
            }
        }
        same("after random steps");
        // A walk that deletes the page before the next one, uses some of
        // the pages it met (a used page comes again under its new stamp)
        // and stops half way, as eviction does, or runs to the end.
        TDIZPage* p = list.FirstByLRU();
        ASSERT_EQ(p, model.Next(true));
        // Fixed before the walk begins to delete. Used pages come round again, so a walk may take
        // more steps than there are pages; twice their number lets many run to the end and still
        // bounds them.
        const size_t limit = round % 4 == 0 ? model.items.size() * 2 : model.items.size() / 2;
        for (size_t n = 0; p && n < limit; ++n) {
            // Fetched before p is deleted, so the walk already stands on a page that stays.
            TDIZPage* next = list.NextByLRU();
            ASSERT_EQ(next, model.Next(false));
            // Delete works by number and takes the newest entry, so p is deleted only when it is
            // the one its number finds, not a hidden older page.
            if (rng() % 3 == 0 && model.Find(p->PageNo) == p) {
                list.Delete(p->PageNo);
                model.Delete(p->PageNo);
            } else if (rng() % 5 == 0 && next && model.Find(next->PageNo) == next) {
                // Moves the page the walk stands on to the end of the order. The walk has to go on
                // from the stamp it had when returned, not from its new place.
                list.UpdateLRU(next);
                model.Use(next);
            }
            p = next;
        }
        same("after a walk");
        if (round % 10 == 9) {
            list.Clear();
            // The model's stamps keep counting on after the clear, which is harmless because only
            // their order is compared.
            model.items.clear();
            same("after Clear");
            ASSERT_EQ(list.FirstByLRU(), nullptr);
        }
    }
}

}  // namespace
