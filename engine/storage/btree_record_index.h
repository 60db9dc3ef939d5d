// The indexes of a table: the abstract index and its B-tree form, whose
// leaf entries hold a record's short key and its 6-byte identifier.
//
// Record numbers in index order count from 1 (recNo1).  Positions are key
// paths; a position is only meaningful for the table state it was found
// in, so positions cached across calls (the cursor's cache, a scan's
// position) carry the state and are found again by key and record id when
// the table changed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/containers.h"
#include "engine/base/metadata.h"
#include "engine/expression/scan_conditions.h"
#include "engine/storage/btree.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/key_path.h"
#include "engine/storage/record_pages.h"

namespace engine {

// What ApplyDistinctToRecordBitmap needs of a record bitmap.
class TDIZIndexVisibility {
public:
    virtual ~TDIZIndexVisibility() = default;
    virtual bool IsRecordVisible(int32_t indexID, const TDIZKeyPath& position, const TDIZPageItemID& recordID) = 0;
    virtual void HideRecord(int32_t indexID, const TDIZKeyPath& position, const TDIZPageItemID& recordID) = 0;
};

// The state of one range scan.
struct TDIZBTreeSearchInfo {
    bool ScanForward = true;
    bool IsStarted = false;
    bool HasEnd = false;
    // The end is found with the second entry: the first entry of a range
    // bounded by its start condition alone lies within it.
    bool EndPending = false;
    TDIZKeyPath ScanEndPosition;
    TDIZKeyPath ScanPosition;
    // The entry last returned and the table state it was found in: a scan
    // continued after a change of the table is positioned again by them.
    int32_t TableState = -1;
    std::vector<uint8_t> LastKey;
    std::vector<uint8_t> LastReference;
    // Its record's values, kept when the index cuts string values: ties of
    // cut prefixes are settled by them, also after the record is gone.
    std::vector<uint8_t> LastRecord;
    // The leaf of the position, copied in table state LeafState: steps
    // within it read no page.
    TDIZBTree::TLeafEntries Leaf;
    int32_t LeafState = -1;
    // The range's first and last entries as found beforehand in table
    // state KnownState, by the same comparisons (a range estimate's
    // descents): a scan restarted forward in that state starts and ends
    // there without searching the tree again.
    int32_t KnownState = -1;
    TDIZKeyPath KnownStart, KnownEnd;
    // The key the scan's start condition was searched by (empty before
    // that search, a short key after it).
    TDIZKeyBuffer StartKey;

    // Ready for a new scan as a new info is, but the leaf copied (it holds
    // while its table state does) and the room of the buffers stay.
    void StartAgain()
    {
        TDIZBTree::TLeafEntries leaf = std::move(Leaf);
        const int32_t leafState = LeafState;
        std::vector<uint8_t> key = std::move(LastKey), reference = std::move(LastReference),
                             record = std::move(LastRecord), startKey = std::move(StartKey);
        *this = TDIZBTreeSearchInfo();
        StartKey = std::move(startKey);
        StartKey.clear();
        Leaf = std::move(leaf);
        LeafState = leafState;
        LastKey = std::move(key);
        LastReference = std::move(reference);
        LastRecord = std::move(record);
        LastKey.clear();
        LastReference.clear();
        LastRecord.clear();
    }
};

// The table an index belongs to: field layout, records and pages.
struct TDIZIndexTable {
    TDIZPageManager* PageManager = nullptr;
    const TDIZBaseFieldManager* FieldManager = nullptr;
    TDIZBaseRecordManager* RecordManager = nullptr;
    TDIZRecordSource* Records = nullptr;  // full keys
};

class TDIZIndex {
public:
    virtual ~TDIZIndex() = default;
    const TDIZIndexDef& IndexDef() const { return FIndexDef; }
    TDIZIndexDef& IndexDef() { return FIndexDef; }
    int32_t IndexID() const { return FIndexDef.ObjectID(); }

    virtual void CreateIndex(int32_t sessionID, TDIZIndexDef& indexDef, bool fill) = 0;
    virtual void OpenIndex(const TDIZIndexDef& indexDef) = 0;
    virtual void DropIndex(int32_t sessionID) = 0;
    virtual void EmptyIndex(int32_t sessionID) = 0;
    virtual void InsertRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer) = 0;
    virtual void DeleteRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer) = 0;
    virtual void UpdateRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* oldRecordBuffer,
                              const uint8_t* newRecordBuffer, bool beforeNewRecordIsStored) = 0;
    virtual bool CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) = 0;
    virtual bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer) = 0;

protected:
    TDIZIndexDef FIndexDef;
};

// Whether a cursor's kept index position still stands for the index in
// the table state given; callers test the record and the view they need
// besides.
inline bool KeptPositionStands(const TDIZIndexPositionCache& cache, int32_t indexID, int32_t tableState)
{
    return cache.Position && cache.Position->Count > 0 && cache.IndexID == indexID && cache.TableState == tableState;
}

// Keeps path as the cursor's index position at recordID in the table state
// given, where the cursor keeps positions at all (false where not).
inline bool KeepPosition(TDIZIndexPositionCache& cache, int32_t indexID, int32_t tableState,
                         const TDIZPageItemID& recordID, const TDIZKeyPath& path)
{
    if (!cache.Position)
        return false;
    cache.IndexID = indexID;
    cache.TableState = tableState;
    cache.RecordID = recordID;
    *cache.Position = path;
    return true;
}

class TDIZBTreeRecordIndex : public TDIZIndex {
public:
    explicit TDIZBTreeRecordIndex(const TDIZIndexTable& table) : LTable(table), FTree(table.PageManager, &FKeyRef) {}

    TDIZRecordKeyRef& KeyRef() { return FKeyRef; }
    TDIZBTree& Tree() { return FTree; }

    // A new root; with fill every record of the table is entered, in
    // physical order.  The root page number goes into indexDef too.
    void CreateIndex(int32_t sessionID, TDIZIndexDef& indexDef, bool fill) override;
    void OpenIndex(const TDIZIndexDef& indexDef) override;
    void DropIndex(int32_t sessionID) override;
    // For a repair: the tree's pages are freed only when it passes its
    // integrity check (a damaged child link could lead into another tree,
    // whose pages must not be freed); a damaged tree's pages are left as
    // they are.  Either way the index has no tree afterwards.  Answers
    // whether the pages were freed.
    bool DropIndexIfSound(int32_t sessionID);
    void EmptyIndex(int32_t sessionID) override;
    void RebuildTemporaryIndex(int32_t sessionID);

    // grmNext / grmPrior in index order from nav.RecordID (or the first or
    // last record); the cache is used only for the same index, record and
    // table state.  grmCurrent raises 20053.
    void GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache, int32_t tableState);
    // Sees a record read on along the index (its memory buffer, which it may
    // change beyond the record's own bytes, and its id): true keeps it,
    // false ends the walk without it.
    using TDIZIndexRecordVisitor = std::function<bool(uint8_t* record, const TDIZPageItemID& recordID)>;
    // Reads on from the position cached for the record from (cache as
    // GetRecordBuffer uses it; false, nothing read, when it holds no
    // position for it) in index order, as single steps would: the record of
    // each further entry goes into records + taken * stride and is offered
    // to take, up to max records.  Each leaf is fetched once, each record
    // page once for a run of records on it; an entry whose key is not its
    // record's raises 20028 as a step does, a record that cannot be read
    // ends the walk.  The cache ends at the last record kept.  With stop,
    // the walk also ends after a record take kept when it has set *stop.
    // With withFrom the walk starts at the cached entry itself: from's own
    // record is the first one read (a range's first entry, found by a
    // search, comes with the records after it).
    bool ReadOnward(int32_t sessionID, const TDIZPageItemID& from, bool forward, TDIZIndexPositionCache& cache,
                    int32_t tableState, uint8_t* records, size_t stride, size_t max, const TDIZIndexRecordVisitor& take,
                    size_t& taken, const bool* stop = nullptr, bool withFrom = false);
    // The record after (grmNext) or before the key of nav.RecordBuffer.
    void GetClosestRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache,
                                int32_t tableState);
    bool GetIndexPosition(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer,
                          TDIZKeyPath& position);
    static int CompareRecordPositionsInIndex(const TDIZKeyPath* position1, const TDIZKeyPath* position2);
    // Calls visit with the position and record of each entry in index
    // order, until it answers false.
    void ForEachEntry(int32_t sessionID,
                      const std::function<bool(const TDIZKeyPath& position, const TDIZPageItemID& recordID)>& visit);
    // -1 when the record is not in the index.
    int64_t GetRecNoByRecordID(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer);
    // 20074 on an empty index, 20075 beyond the last entry or below 1.
    TDIZPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo1);
    // The record at a position given by entry numbers alone; false when an
    // entry number lies outside its page (a position of another tree
    // shape).
    bool GetRecordIDByIndexPosition(int32_t sessionID, const TDIZKeyPath& position, TDIZPageItemID& recordID);
    void ApplyDistinctToRecordBitmap(int32_t sessionID, TDIZIndexVisibility* bitmap, int32_t distinctFieldCount);

    // FindRecord's step of a started scan to the next entry of the leaf it
    // copied, where that is all the step does: the entry's record, or the
    // end passed (FindRecord's false); Undecided (nothing changed) where
    // FindRecord must decide.
    enum class TLeafStep { Stepped, Ended, Undecided };
    TLeafStep StepInLeaf(bool goForward, TDIZPageItemID& recordID, TDIZBTreeSearchInfo& info, int32_t tableState);
    // The next record of a range scan (see TDIZBTreeSearchInfo).
    bool FindRecord(int32_t sessionID, bool restart, bool goForward, const TDIZScanSearchCondition* start,
                    const TDIZScanSearchCondition* end, const uint8_t* recordBuffer, TDIZPageItemID& recordID,
                    TDIZBTreeSearchInfo* info, int32_t tableState);
    // The record of the first entry a forward range scan over start alone
    // would deliver (one descent, no leaf copied); false when there is none.
    bool FindFirstRecord(int32_t sessionID, const TDIZScanSearchCondition& start, TDIZPageItemID& recordID)
    {
        TDIZKeyPath position;
        return FindEdgeRecord(sessionID, start, true, recordID, position);
    }
    // The first (first true) or last entry the condition holds for, as a
    // scan from it finds it: its record and its position.  With near, a
    // leaf position of the tree as it stands now (a cursor's kept place),
    // the search starts there where that leaf or the one beside it shows
    // the entry (TDIZBTree::FindByConditionNear), else descends.
    bool FindEdgeRecord(int32_t sessionID, const TDIZScanSearchCondition& condition, bool first,
                        TDIZPageItemID& recordID, TDIZKeyPath& position, const TDIZKeyPath* near = nullptr);
    // The number of entries a forward range scan from start to end (or
    // over start alone) would deliver, counted from the leaves without
    // reading an entry or a record.
    int64_t CountRange(int32_t sessionID, const TDIZScanSearchCondition& start, const TDIZScanSearchCondition* end);
    int CompareRecordBuffersByIndex(const uint8_t* buffer1, const uint8_t* buffer2, int32_t indexFieldCount);
    // Whether two records hold the same null flags and the same bytes in
    // the first indexFieldCount columns of the index (all for 0, as above):
    // such records compare equal by them whatever the compare settings.
    // Other bytes say nothing (a text's bytes behind its end may differ).
    bool SameValueBytesByIndex(const uint8_t* buffer1, const uint8_t* buffer2, int32_t indexFieldCount) const;
    static int CompareConditions(const TDIZScanSearchCondition& condition1, const TDIZScanSearchCondition& condition2);
    // first and last (when given) receive the range's first and last
    // entries where the range is not empty.
    int64_t GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                      const TDIZScanSearchCondition& range1, const TDIZScanSearchCondition& range2,
                                      TDIZKeyPath* first = nullptr, TDIZKeyPath* last = nullptr);

    // A unique index keeps the place its check found for the record: the
    // InsertRecord of the same record that follows (the tree unchanged)
    // enters it there without searching again.
    bool CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) override;
    bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer) override;
    void InsertRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer) override;
    // Drops the place CanInsertRecord kept (a post that ends without its
    // insert).
    void ForgetInsertPosition() { FInsertAtKept = false; }
    // 20027 "Index error: cannot delete entry. Entry not found".
    void DeleteRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer) override;
    // The same for a record whose stored values the caller just read into
    // storedRecord: where the tree needs the record's full key to find its
    // entry, it is made from them.
    void DeleteStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* storedRecord);
    // Phase one (before the new record is stored) removes the old key's
    // entry (20250 when missing), phase two enters the new key; nothing
    // when the key did not change.
    void UpdateRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* oldRecordBuffer,
                      const uint8_t* newRecordBuffer, bool beforeNewRecordIsStored) override;
    int32_t GetMaxEntriesPerPage() const;
    int32_t RootPageNo() const { return FIndexDef.RootPageNo(); }

private:
    void RequireRoot(int code) const;
    TDIZKeyBuffer MakeKey(const uint8_t* recordBuffer);
    static std::array<uint8_t, 6> Ref(const TDIZPageItemID& id);
    static TDIZPageItemID IdOf(const uint8_t* reference);
    [[noreturn]] static void RaiseIntegrity(const TDIZKeyPath& path);
    // A key and record id the delivered entry must lie after (Forward) or
    // before.
    struct TDIZEntryBound {
        const uint8_t* Key;
        const uint8_t* Reference;
        bool Forward;
    };
    // Reads the entry at path and its record into nav; 20028 when the
    // entry lies on the wrong side of after or its key is not its record's.
    void Deliver(int32_t sessionID, TDIZNavigationInfo& nav, const TDIZKeyPath& path, TDIZIndexPositionCache* cache,
                 int32_t tableState, const TDIZEntryBound* after = nullptr);
    // Whether an entry's key (keyBytes of it, as its page holds it) is the
    // key made from its record: equal bytes are, others are compared.
    bool IsRecordsKey(int32_t sessionID, const uint8_t* record, const uint8_t* key, size_t keyBytes);
    // madeKey: where the key made from the condition is left.  With near
    // (and nearby), the search starts from that place as
    // TDIZBTree::FindByConditionNear does and descends only where nearby
    // comes back Undecided; reference receives the entry's where it is
    // Found.
    bool FindByScanCondition(int32_t sessionID, const TDIZScanSearchCondition& condition, bool first,
                             bool partialCompare, TDIZKeyPath& position, TDIZKeyBuffer* madeKey = nullptr,
                             const TDIZKeyPath* near = nullptr, TDIZBTree::TNearSearch* nearby = nullptr,
                             uint8_t* reference = nullptr);

    TDIZIndexTable LTable;
    TDIZRecordKeyRef FKeyRef;
    TDIZBTree FTree;
    // Deliver's buffer of the entry's key, kept between steps.
    TDIZKeyBuffer FDeliverStored;
    // IsRecordsKey's buffers (the key made from the record, the entry's
    // key at full size).
    TDIZKeyBuffer FCheckMade, FCheckStored;
    // The key a search by condition makes where its caller keeps none.
    TDIZKeyBuffer FSearchKey;
    // The place CanInsertRecord found, for the key it made (and, where the
    // key is cut, the record it made it from).
    bool FInsertAtKept = false;
    TDIZBTree::TInsertPosition FInsertAt;
    TDIZKeyBuffer FInsertKey;
    std::vector<uint8_t> FInsertRecord;
};

}  // namespace engine
