// Page indexes of a table's stores: B-trees keyed by page number whose
// 2-byte leaf reference holds one unsigned 16-bit value per page.  The
// record-page index counts the records on each record page (and so gives
// the table its physical order and record numbers); the BLOB-page index
// counts the bytes allocated on each BLOB page.  A page is listed exactly
// while its value is not 0.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/btree.h"
#include "engine/storage/key_path.h"

namespace engine {

class TDIZBTreePageIndex {
public:
    explicit TDIZBTreePageIndex(TDIZPageManager* pageManager) : LPageManager(pageManager), FTree(pageManager, &FKeyRef)
    {
        FTree.SetStrictStepOrder(true);
    }
    virtual ~TDIZBTreePageIndex() = default;
    TDIZBTreePageIndex(const TDIZBTreePageIndex&) = delete;
    TDIZBTreePageIndex& operator=(const TDIZBTreePageIndex&) = delete;

    int32_t RootPageNo() const { return FRootPageNo; }
    TDIZPageManager* PageManager() const { return LPageManager; }
    TDIZBTree& Tree() { return FTree; }

    void CreateIndex(int32_t sessionID);
    void DropIndex(int32_t sessionID);
    void EmptyIndex(int32_t sessionID);
    void OpenIndex(int32_t rootPageNo)
    {
        FRootPageNo = rootPageNo;
        FRoomHint.Valid = false;
    }
    // The index's pages changed without this object (a rollback gave them
    // back their images, another process committed): the next search for
    // room walks from the last leaf's end again.
    void ForgetRoomHint() { FRoomHint.Valid = false; }

    // Whether amount may be added to a page holding value.
    virtual bool CanAddValue(int32_t value, int32_t amount) const = 0;

    // The entry of the page (20117 without a tree).
    bool FindPage(int32_t sessionID, int32_t pageNo, TDIZKeyPath& position);
    int32_t GetValueAtPosition(int32_t sessionID, const TDIZKeyPath& position);
    void SetValueAtPosition(int32_t sessionID, const TDIZKeyPath& position, int32_t value);
    int32_t GetPageNoAtPosition(int32_t sessionID, const TDIZKeyPath& position);
    bool GetFirstIndexPosition(int32_t sessionID, TDIZKeyPath& position);
    bool GetLastIndexPosition(int32_t sessionID, TDIZKeyPath& position);
    // One entry on; the page numbers must rise (fall) along the way, else
    // the index is damaged (20028), so no walk over it can run in a circle.
    bool GetNextIndexPosition(int32_t sessionID, TDIZKeyPath& position)
    {
        return FTree.GetNextPosition(sessionID, position);
    }
    bool GetPriorIndexPosition(int32_t sessionID, TDIZKeyPath& position)
    {
        return FTree.GetPriorPosition(sessionID, position);
    }

    // A page that can take amount more: the entries of the last leaf from
    // its end, then those of the first leaf from its start.  Each leaf is
    // read once and its entries looked at in place; a search goes on from
    // where the last one found room (the pages it passed cannot have
    // gained room since, see FRoomHint).
    // found (when given) is left on the page's entry.
    bool FindPageWithRoom(int32_t sessionID, int32_t amount, int32_t& pageNo, TDIZKeyPath* found = nullptr);
    // Lists an unlisted page with amount; else 20106 when CanAddValue
    // refuses.  at: where FindPageWithRoom found the page, with no change
    // of the index since; the entry there is taken when it still is the
    // page's, else the page is searched for.
    void AddToPageValue(int32_t sessionID, int32_t amount, int32_t pageNo, const TDIZKeyPath* at = nullptr);
    // newValue < 0: value - amount (20112 on a value already 0), else
    // newValue.  0 takes the page out of the index.
    void SubtractFromPageValue(int32_t sessionID, int32_t amount, int32_t newValue, int32_t pageNo);

protected:
    using PagePtr = std::unique_ptr<TDIZBTreePage>;
    // The leaf holding the entry at position (code for a path without
    // items, 20051 for one that is no leaf entry of this index).
    PagePtr GetEntryLeaf(int32_t sessionID, const TDIZKeyPath& position, int code);
    void RequireRoot(int code) const;
    // Visits the entries from position on (forward) or back, one leaf page
    // at a time: visit(pageNo, value) answers true to stop there, and the
    // result is true with position on that entry.  Leaves are crossed by
    // the tree's own steps; the page numbers must rise (fall) along the
    // way, else 20028.  maxLeaves > 0 ends the walk after that many
    // leaves.  skipTo >= 0: in the first leaf the walk starts at the entry
    // of that page instead (or the nearest one on the walk's side of it).
    template <class Visit>
    bool WalkEntries(int32_t sessionID, TDIZKeyPath& position, bool forward, int32_t maxLeaves, Visit&& visit,
                     int32_t skipTo = -1);

    TDIZPageManager* LPageManager;
    TDIZPageKeyRef FKeyRef;
    TDIZBTree FTree;
    int32_t FRootPageNo = -1;
    // Where the last search for room ended: at Page, its entry in the leaf
    // Leaf, with the pages after it in the last leaf passed as full (or,
    // InFirstLeaf, the whole last leaf and the pages before it in the first
    // leaf).  Values only grow while the entries stay (records and BLOB
    // bytes added), so those pages still lack room for an amount no
    // smaller, as long as the tree's entries did not change, no value was
    // taken down or set and the pages were not changed behind this object
    // (ForgetRoomHint); the next search of the session starts there.
    struct TRoomHint {
        bool Valid = false;
        bool InFirstLeaf = false;
        int32_t SessionID = -1;
        int32_t Amount = 0;
        int32_t Page = -1;
        int32_t Leaf = -1;
        uint64_t TreeChanges = 0;
        // The path to Page's entry as that search left it.
        TDIZKeyPath Path;
    };
    TRoomHint FRoomHint;
};

// Record numbers here count from 0 (recNo0); the record manager's count
// from 1.
class TDIZBTreeRecordPageIndex : public TDIZBTreePageIndex {
public:
    using TDIZBTreePageIndex::TDIZBTreePageIndex;

    int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
    void SetMaxRecordsOnPage(int32_t v) { FMaxRecordsOnPage = v; }
    bool CanAddValue(int32_t value, int32_t) const override { return value < FMaxRecordsOnPage; }

    bool FindPageForNewRecord(int32_t sessionID, int32_t& pageNo, TDIZKeyPath* found = nullptr)
    {
        return FindPageWithRoom(sessionID, 1, pageNo, found);
    }
    void AddRecord(int32_t sessionID, int32_t pageNo, int32_t addCount, const TDIZKeyPath* at = nullptr)
    {
        AddToPageValue(sessionID, addCount, pageNo, at);
    }
    void DeleteRecord(int32_t sessionID, int32_t pageNo, int32_t newItemCount)
    {
        SubtractFromPageValue(sessionID, 1, newItemCount, pageNo);
    }
    bool GetFirstRecordPage(int32_t sessionID, int32_t& pageNo);
    bool GetLastRecordPage(int32_t sessionID, int32_t& pageNo);
    bool GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& nextPageNo);
    bool GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& priorPageNo);
    // 20113 "Cannot set RecNo greater than RecordCount" beyond the last
    // record (and for a negative number).
    void GetRecordByRecNo(int32_t sessionID, int64_t recNo0, int32_t& pageNo, int32_t& recNoOnPage);
    void GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t recNoOnPage, int64_t& recNo0);
    // 20292 when the page counts do not add up to storedRecordCount.
    void Validate(int32_t sessionID, int64_t storedRecordCount);
    int64_t TotalCount(int32_t sessionID);

private:
    int32_t FMaxRecordsOnPage = 0;
};

class TDIZBTreeBlobPageIndex : public TDIZBTreePageIndex {
public:
    using TDIZBTreePageIndex::TDIZBTreePageIndex;

    bool CanAddValue(int32_t value, int32_t amount) const override
    {
        return int64_t(value) + amount < int64_t(LPageManager->PageDataSize()) - 2;
    }
    bool FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo)
    {
        return FindPageWithRoom(sessionID, blobSize, pageNo);
    }
    void AddBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) { AddToPageValue(sessionID, blobSize, pageNo); }
    void DeleteBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo)
    {
        SubtractFromPageValue(sessionID, blobSize, -1, pageNo);
    }
    // -1 when the page is not listed.
    int32_t GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo);
};

}  // namespace engine
