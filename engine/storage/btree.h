// B+-trees on index pages (page type 12): the page format, the page
// wrapper and the tree operations shared by record indexes and page
// indexes.
//
// Index page data (after the page header), little-endian:
//   0 IsRoot u8, 1 IsLeaf u8, 2 LeftPageNo i32, 6 RightPageNo i32 (-1: no
//   neighbour), 10 HasKeys u8, 11 HasSuffixes u8 (written 0), 12
//   KeyPrefixSize u16, 14 EntryCount u16, 16 PagePrefixSize u16 (written
//   0), entries from 18 + PagePrefixSize.
// Entry: KeyPrefixSize key bytes (a short key), then the reference: on
// leaves the key reference's ReferenceSize (6: record id, 2: page-index
// value), on nodes the child's page number (4), plus 6 suffix bytes when
// HasSuffixes is set.
//
// Invariants: leaf entries ascend by (key, reference) across the leaves of
// a level, linked both ways; a node entry's key is a lower bound of its
// child's subtree and not below the previous child's entries (entry 0 takes
// no part in descents and is all zeros on the leftmost node of a level);
// all leaves lie at one depth; the root keeps its page number for the life
// of the tree.  Only the root may be empty.
//
// Every page taken from the page manager is returned when the operation
// ends, also when an error passes.  Changed pages are marked dirty in the
// session's view; a failed operation may leave some of them changed, so the
// caller cancels the session's changes (or its statement) on error.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/storage/key_path.h"
#include "engine/storage/page_cache.h"

namespace engine {

namespace btree_page {
constexpr int IsRoot = 0;
constexpr int IsLeaf = 1;
constexpr int LeftPageNo = 2;
constexpr int RightPageNo = 6;
constexpr int HasKeys = 10;
constexpr int HasSuffixes = 11;
constexpr int KeyPrefixSize = 12;
constexpr int EntryCount = 14;
constexpr int PagePrefixSize = 16;
constexpr int HeaderSize = 18;
constexpr int SuffixPtrSize = 6;
constexpr int NodeReferenceSize = 4;
}  // namespace btree_page

// One index page taken from the page manager for the wrapper's lifetime.
class TDIZBTreePage : public TDIZPageController {
public:
    TDIZBTreePage(TDIZPage* page, TDIZBTreeKeyRef* keyRef) : TDIZPageController(page), LKeyRef(keyRef) {}
    ~TDIZBTreePage() override;
    TDIZBTreePage(const TDIZBTreePage&) = delete;
    TDIZBTreePage& operator=(const TDIZBTreePage&) = delete;
    // Every step of a tree operation takes a page and gives it back: the
    // wrappers come from a small list of this thread's spare ones instead
    // of the heap.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

    static std::unique_ptr<TDIZBTreePage> AddIndexPage(TDIZPageManager* pm, TDIZBTreeKeyRef* keyRef, int32_t sessionID);
    static std::unique_ptr<TDIZBTreePage> GetIndexPage(TDIZPageManager* pm, TDIZBTreeKeyRef* keyRef, int32_t sessionID,
                                                       int32_t pageNo);

    TDIZBTreeKeyRef* KeyRef() const { return LKeyRef; }

    bool IsRoot() const { return D()[btree_page::IsRoot] != 0; }
    void SetIsRoot(bool v) { D()[btree_page::IsRoot] = v ? 1 : 0; }
    bool IsLeaf() const { return D()[btree_page::IsLeaf] != 0; }
    void SetIsLeaf(bool v) { D()[btree_page::IsLeaf] = v ? 1 : 0; }
    int32_t LeftPageNo() const;
    void SetLeftPageNo(int32_t v);
    int32_t RightPageNo() const;
    void SetRightPageNo(int32_t v);
    bool HasSuffixes() const { return D()[btree_page::HasSuffixes] != 0; }
    uint16_t KeyPrefixSize() const;
    void SetKeyPrefixSize(uint16_t v);
    int32_t EntryCount() const;
    void SetEntryCount(int32_t v);
    uint16_t PagePrefixSize() const;

    int32_t EntriesOffset() const { return btree_page::HeaderSize + PagePrefixSize(); }
    int32_t ReferenceSize() const { return IsLeaf() ? LKeyRef->ReferenceSize() : btree_page::NodeReferenceSize; }
    int32_t EntrySize() const
    {
        return KeyPrefixSize() + ReferenceSize() + (HasSuffixes() ? btree_page::SuffixPtrSize : 0);
    }
    // Entries that fit the page.
    int32_t Capacity() const { return (PageDataSize() - EntriesOffset()) / EntrySize(); }

    void Init();
    void InitAsRoot();
    void MarkDirty() { SetIsDirty(true); }

    // Header and page prefix of source, then count of its entries from
    // startNo; the entry count becomes count.
    void CopyFrom(const TDIZBTreePage& source, int32_t startNo, int32_t count);
    void AppendFrom(const TDIZBTreePage& source, int32_t startNo, int32_t count);
    void InsertFrom(const TDIZBTreePage& source, int32_t startNo, int32_t count);

    uint8_t* GetPKey(int32_t position) const { return D() + EntriesOffset() + position * EntrySize(); }
    uint8_t* GetPReference(int32_t position) const { return GetPKey(position) + KeyPrefixSize(); }
    int32_t ChildPageNo(int32_t position) const;
    void UpdateKey(int32_t position, const uint8_t* key);
    void UpdateReference(int32_t position, const uint8_t* reference);

    bool HasRoomForEntry() const;
    bool IsOverflowed() const;
    bool IsUnderflowed() const;
    bool CanMergeWith(const TDIZBTreePage& sibling) const;
    // Room for one entry more than fits, until the page is split.
    void EnlargeForEntry();
    // key null: a zero key.
    void InsertEntryAt(const uint8_t* key, const uint8_t* reference, int32_t position);
    // 20025 "Index error: page is empty".
    void DeleteEntryAt(int32_t position);

private:
    uint8_t* D() const { return PageData(); }
    TDIZBTreeKeyRef* LKeyRef;
};

// Bounds a walk over the pages of a damaged file: more steps than the
// file can hold pages (times perPage, for a walk over entries) mean that
// its links run in a circle, 20032.  The page count is asked for only once
// a walk gets long.
class TDIZWalkGuard {
public:
    TDIZWalkGuard(TDIZPageManager* pageManager, int64_t perPage = 1) : LPageManager(pageManager), FPerPage(perPage) {}
    void Step(int32_t pageNo, int32_t entryNo = 0);

private:
    TDIZPageManager* LPageManager;
    int64_t FPerPage;
    int64_t FSteps = 0;
    int64_t FLimit = -1;
};

// The operations of one tree, started at its root.
class TDIZBTree {
public:
    TDIZBTree(TDIZPageManager* pageManager, TDIZBTreeKeyRef* keyRef) : LPageManager(pageManager), LKeyRef(keyRef) {}

    TDIZPageManager* PageManager() const { return LPageManager; }
    TDIZBTreeKeyRef* KeyRef() const { return LKeyRef; }
    // Moves with every change of the tree's entries made through this
    // object (not with a value written into a leaf entry in place).
    uint64_t Changes() const { return FChanges; }

    // A new tree: one empty root leaf.  Returns its page number.
    int32_t CreateRoot(int32_t sessionID);
    // Empties the tree (its root page stays, re-initialised) or frees all of
    // its pages.
    void Empty(int32_t sessionID, int32_t rootPageNo);
    void Drop(int32_t sessionID, int32_t rootPageNo);

    // keyPath receives the position of the new entry (left empty when the
    // insert split pages: the position is then found again by FindEntry).
    void InsertEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference,
                     TDIZKeyPath& keyPath);
    // Where InsertEntry would put an entry of key in a tree that is to hold
    // each key once (a unique index), found without changing a page: false
    // when an entry of an equal key is there already.  InsertAtFoundPosition
    // then enters the entry there without a second descent, as long as the
    // tree has not changed in between.
    struct TInsertPosition {
        TDIZKeyPath Path;  // root first; the leaf's item holds the position
        int32_t SessionID = -1;
        uint64_t TreeChanges = 0;
    };
    bool FindUniqueInsertPosition(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, TInsertPosition& at);
    // False, with nothing changed, when the tree changed since the position
    // was found (or it was found for another session): InsertEntry must
    // then do.
    bool InsertAtFoundPosition(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                               const TInsertPosition& at);
    // False (no page changed) when no entry has this key and reference.
    bool DeleteEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference);
    // Exact key and reference; key null: the reference alone.
    bool FindEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference,
                   TDIZKeyPath& position);
    // The first (first true) or last entry whose key satisfies "entry key
    // op key"; key may be null with scNone.
    bool FindByCondition(int32_t sessionID, int32_t rootPageNo, bool first, const uint8_t* key, TDIZSearchCondition op,
                         TDIZKeyPath& position);
    // The first entry not below (key, reference): where that entry stands
    // or would stand.  False when every entry is below it.
    bool SeekEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference,
                   TDIZKeyPath& position);
    bool GetFirstPosition(int32_t sessionID, int32_t rootPageNo, TDIZKeyPath& position);
    bool GetLastPosition(int32_t sessionID, int32_t rootPageNo, TDIZKeyPath& position);
    // Within the leaf of at (a leaf entry FindByCondition found for op): the
    // last entry satisfying op, when an entry after it in the same leaf does
    // not (then no later leaf holds one: what FindByCondition with first
    // false finds, without a descent).  False where the leaf cannot tell.
    bool FindLastInLeaf(int32_t sessionID, const TDIZKeyPath& at, const uint8_t* key, TDIZSearchCondition op,
                        TDIZKeyPath& position);
    // What FindByCondition finds for a bound (first: scGreater or
    // scGreaterEqual, else scLower or scLowerEqual), found from near, a
    // leaf position of the tree as it stands now (the caller knows it is
    // current), without a descent: Found (position) where the leaf of near,
    // or the one beside it, shows the edge of the entries the bound holds
    // for (an entry beside it does not hold, or the tree ends there), None
    // where the tree ends with no entry holding, Undecided where a descent
    // must find it.  reference (when given) receives the found entry's.
    enum class TNearSearch { Found, None, Undecided };
    TNearSearch FindByConditionNear(int32_t sessionID, const TDIZKeyPath& near, bool first, const uint8_t* key,
                                    TDIZSearchCondition op, TDIZKeyPath& position, uint8_t* reference = nullptr);

    // Raises the index integrity errors 20028 .. 20034, 20194.  The leaf
    // entries must ascend by (key, reference) along the whole level; with
    // byFullKeys keys whose short forms cannot decide (a cut text) are
    // compared by their records' full keys (20170 for a record that cannot
    // be read), else such neighbours pass in either order and only the
    // structure and what the short keys tell are checked.
    void CheckIntegrity(int32_t sessionID, int32_t rootPageNo, bool byFullKeys = true);

    // Key and reference of the leaf entry at a position found by the
    // operations above (20051 for a position that is no leaf entry).
    void ReadEntry(int32_t sessionID, const TDIZKeyPath& position, uint8_t* key, uint8_t* reference);
    // Overwrites the reference of that entry (page-index values).
    void WriteReference(int32_t sessionID, const TDIZKeyPath& position, const uint8_t* reference);
    // One entry on along the leaves (the deepest level that can move
    // moves, the levels below follow the sibling links); false at the end
    // of the tree, the position unchanged.
    bool GetNextPosition(int32_t sessionID, TDIZKeyPath& position);
    bool GetPriorPosition(int32_t sessionID, TDIZKeyPath& position);
    // Trees whose keys are unique and compare exactly (page indexes): each
    // step along the leaves must then lead to a greater (lower) key, else
    // 20028, so no walk over a damaged tree revisits a key.
    void SetStrictStepOrder(bool strict) { FStrictStepOrder = strict; }
    bool StrictStepOrder() const { return FStrictStepOrder; }
    // The entries of one leaf copied out (20051 "Invalid index key path"
    // for a page that is no leaf): a scan steps along them without
    // fetching the page again while the tree stays as it was.
    struct TLeafEntries {
        int32_t PageNo = -1;
        int32_t Count = 0;
        int32_t EntrySize = 0;
        int32_t KeySize = 0;
        int32_t ReferenceSize = 0;
        std::vector<uint8_t> Bytes;
        const uint8_t* Key(int32_t entryNo) const { return Bytes.data() + size_t(entryNo) * size_t(EntrySize); }
        const uint8_t* Reference(int32_t entryNo) const { return Key(entryNo) + KeySize; }
    };
    void CopyLeaf(int32_t sessionID, int32_t pageNo, TLeafEntries& leaf);

private:
    using PagePtr = std::unique_ptr<TDIZBTreePage>;
    PagePtr Get(int32_t sessionID, int32_t pageNo) const;

    int CompareEntryWithReference(const TDIZBTreePage& page, int32_t sessionID, int32_t position, const uint8_t* key,
                                  const uint8_t* reference) const;
    // What a search inside a page compares the key with: the entries from
    // the second on by their short keys, or every entry, deciding by the
    // full keys where the short ones tie.
    enum class TPageSearch { FromSecondByShortKeys, AllByFullKeys };
    // Which entry of a run of entries equal to the key a search gives.
    // With a reference the search gives the entry of key and reference, or
    // its place; Last then says that the place most likely follows every
    // entry of an equal key (an insert).
    enum class TEqualEntry { First, Last, Any };
    int32_t FindPosition(const TDIZBTreePage& page, TPageSearch search, int32_t sessionID, TEqualEntry equal,
                         TDIZKeyPathPosition& kind, const uint8_t* reference, const uint8_t* key) const;
    // FindPosition of an entry by key and reference (entries from low on);
    // tiesByFullKeys: compareAt may decide a tie of the short keys;
    // likelyAfterRun: the entry most likely goes after those of an equal
    // key (FindPosition's equal Last with a reference: an insert).
    template <class CompareAt>
    int32_t FindEntryPosition(const TDIZBTreePage& page, int32_t sessionID, TDIZKeyPathPosition& kind,
                              const uint8_t* reference, const uint8_t* key, int32_t low, const CompareAt& compareAt,
                              bool tiesByFullKeys, bool likelyAfterRun) const;

    void InsertLeafEntry(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                         TDIZKeyPath& keyPath);
    void InsertNodeEntry(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                         TDIZKeyPath& keyPath);
    // After a descent chose the child before position: see btree.cpp.
    void RaiseSeparatorPassedOnTie(int32_t sessionID, TDIZBTreePage& page, int32_t position, const uint8_t* key);
    // The number of entries the left page keeps when a page holding
    // entryCount entries (the one just inserted at insertedAt included)
    // overflows.
    static int32_t SplitPoint(int32_t entryCount, int32_t insertedAt, bool leaf);
    void Split(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, int32_t insertedAt);
    void SplitRoot(int32_t sessionID, TDIZBTreePage& root, TDIZKeyPath& keyPath, int32_t h);
    void SplitNonRoot(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, int32_t h);

    bool DeleteLeafEntry(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                         TDIZKeyPath& keyPath);
    void DeleteNodeEntry(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, bool mergeWithLeft,
                         const uint8_t* movedFirstKey = nullptr);
    bool TryMerge(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath);
    bool MergeWithSibling(int32_t sessionID, TDIZBTreePage& page, int32_t siblingNo, TDIZKeyPath& keyPath);
    void MergeIntoLeft(int32_t sessionID, TDIZBTreePage& page, TDIZBTreePage& sibling, TDIZKeyPath& keyPath);
    void MergeIntoRight(int32_t sessionID, TDIZBTreePage& page, TDIZBTreePage& sibling, TDIZKeyPath& keyPath);
    void CollapseRoot(int32_t sessionID, TDIZBTreePage& root);
    bool FindExactEntry(int32_t sessionID, const TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                        int32_t& position) const;

    bool FindEntryIn(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                     TDIZKeyPath& position);
    bool FindByConditionIn(int32_t sessionID, TDIZBTreePage& page, bool first, const uint8_t* key,
                           TDIZSearchCondition op, TDIZKeyPath& position);
    bool FindFirstByCondition(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, TDIZSearchCondition op,
                              TDIZKeyPath& position);
    bool FindLastByCondition(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, TDIZSearchCondition op,
                             TDIZKeyPath& position);
    // The children of node page that can hold entries meeting op against
    // key.  deferEqualLast: for an equality on a separator, lastChild is
    // left at firstChild and true returned (the last is to be found
    // where the first children hold no entry of the key).
    bool GetChildRange(int32_t sessionID, const TDIZBTreePage& page, const uint8_t* key, TDIZSearchCondition op,
                       int32_t& firstChild, int32_t& lastChild, bool deferEqualLast = false) const;

    // First or last leaf entry of the subtree below page; false when empty.
    bool GetEdgeEntry(int32_t sessionID, const TDIZBTreePage& page, bool last, uint8_t* key, uint8_t* reference,
                      int32_t depth = 0) const;
    // The pages of the subtree below page, children before their parent.
    void CollectPages(int32_t sessionID, const TDIZBTreePage& page, int32_t depth, std::vector<int32_t>& pages,
                      std::set<int32_t>& seen) const;
    void FreeAllPages(int32_t sessionID, TDIZBTreePage& page, bool keepRootPage);
    // childAtNew: the child page the new position of a node leads to (-1
    // on a leaf).
    bool Step(int32_t sessionID, TDIZKeyPath& position, int32_t level, bool forward, int32_t* childAtNew = nullptr);
    // Step's move from an end of the page at level (page, let go before the
    // level above moves) to the page beside it; false (nothing moved) at the
    // level's end.  landed (when given) receives the page moved to.
    bool StepBeside(int32_t sessionID, TDIZKeyPath& position, int32_t level, bool forward, PagePtr page,
                    int32_t* childAtNew, PagePtr* landed = nullptr);
    bool InStepOrder(const uint8_t* from, const uint8_t* to, bool forward) const;
    void CheckPage(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, int32_t depth, int32_t& leafDepth,
                   int64_t& leafCount, bool byFullKeys);
    // The order of two leaf entries as CheckIntegrity sees it (below 0: in
    // order).
    int CompareLeafEntries(int32_t sessionID, const uint8_t* key1, const uint8_t* reference1, const uint8_t* key2,
                           const uint8_t* reference2, bool byFullKeys) const;

    TDIZPageManager* LPageManager;
    TDIZBTreeKeyRef* LKeyRef;
    bool FStrictStepOrder = false;
    // Counts the changes made through this object (a found insert position
    // is taken only while it stands still).
    uint64_t FChanges = 0;
    // A reference above every record's: where a key's entry would go after
    // all of an equal key.
    std::vector<uint8_t> FTopReference;
    // Room for the first entry of a child that a comparison looks at,
    // kept from one to the next.
    mutable std::vector<uint8_t> FEdgeKey, FEdgeReference;
};

}  // namespace engine
