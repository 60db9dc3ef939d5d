/*
 * Keeps one 16-bit value per page in a B-tree and answers searches for room, record positions and
 * totals from it. A lookup by page number, or a step to the first or last entry, yields a key path
 * whose last item names a leaf and an entry; reads and writes then go to that leaf. One
 * leaf-by-leaf walk serves the room search, the record number conversions and the count. The room
 * search leaves a hint behind for the next one, and methods that set or lower a value clear it. A
 * root must be created or opened before entries are used.
 */
#include "engine/storage/page_indexes.h"

#include "engine/base/error_codes.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_support.h"

namespace engine {

using enum TDIZSearchCondition;

// -1 marks an index without a tree. The caller passes its own code, so the error tells which
// operation met the missing root.
void TDIZBTreePageIndex::RequireRoot(int code) const
{
    if (FRootPageNo == -1)
        RaiseDIZ(code, "Index error: invalid page number");
}

void TDIZBTreePageIndex::CreateIndex(int32_t sessionID)
{
    FRootPageNo = FTree.CreateRoot(sessionID);
}

void TDIZBTreePageIndex::DropIndex(int32_t sessionID)
{
    // Without a tree there is nothing to drop, so a second call does no harm.
    if (FRootPageNo != -1)
        FTree.Drop(sessionID, FRootPageNo);
    FRootPageNo = -1;
}

void TDIZBTreePageIndex::EmptyIndex(int32_t sessionID)
{
    RequireRoot(ec::BTreePageIndexEmptyIndexIndexError);
    // FRootPageNo is left as it is, so the index stays open on the same root.
    FTree.Empty(sessionID, FRootPageNo);
}

bool TDIZBTreePageIndex::FindPage(int32_t sessionID, int32_t pageNo, TDIZKeyPath& position)
{
    RequireRoot(ec::BTreePageIndexEmptyIndexIndexError);
    // The page number is encoded by PutI32, the form that GetI32 reads back from the leaf entries
    // elsewhere in this class.
    uint8_t key[4];
    PutI32(key, pageNo);
    return FTree.FindByCondition(sessionID, FRootPageNo, true, key, scEqual, position);
}

int32_t TDIZBTreePageIndex::GetValueAtPosition(int32_t sessionID, const TDIZKeyPath& position)
{
    if (position.Count <= 0)
        RaiseDIZ(ec::GetValueAtPositionIndexError, "Index error: invalid position");
    uint8_t ref[2];
    // Only the reference is wanted, so no buffer is given for the key; GetPageNoAtPosition does
    // the reverse.
    FTree.ReadEntry(sessionID, position, nullptr, ref);
    return GetU16(ref);
}

void TDIZBTreePageIndex::SetValueAtPosition(int32_t sessionID, const TDIZKeyPath& position, int32_t value)
{
    if (position.Count <= 0)
        RaiseDIZ(ec::SetValueAtPositionIndexError, "Index error: invalid position");
    // The new value may be lower than the old one, and then a page the hint counts as full could
    // have room again.
    FRoomHint.Valid = false;
    uint8_t ref[2];
    PutU16(ref, uint16_t(value));
    // Overwrites the reference in place. Taking an entry out when its value reaches 0 is the work
    // of SubtractFromPageValue, not of this method.
    FTree.WriteReference(sessionID, position, ref);
}

int32_t TDIZBTreePageIndex::GetPageNoAtPosition(int32_t sessionID, const TDIZKeyPath& position)
{
    if (position.Count <= 0)
        RaiseDIZ(ec::GetPageNoAtPositionIndexError, "Index error: invalid position");
    uint8_t key[4];
    FTree.ReadEntry(sessionID, position, key, nullptr);
    return GetI32(key);
}

bool TDIZBTreePageIndex::GetFirstIndexPosition(int32_t sessionID, TDIZKeyPath& position)
{
    RequireRoot(ec::GetFirstIndexPositionIndexError);
    return FTree.GetFirstPosition(sessionID, FRootPageNo, position);
}

bool TDIZBTreePageIndex::GetLastIndexPosition(int32_t sessionID, TDIZKeyPath& position)
{
    RequireRoot(ec::GetLastIndexPositionIndexError);
    return FTree.GetLastPosition(sessionID, FRootPageNo, position);
}

// The template is defined here and not in the header, so code that calls it must stand in this
// source file. The leaf is taken from the path's last item and its entries are read through a
// pointer; the tree is asked to step only between leaves.
template <class Visit>
bool TDIZBTreePageIndex::WalkEntries(int32_t sessionID, TDIZKeyPath& position, bool forward, int32_t maxLeaves,
                                     Visit&& visit, int32_t skipTo)
{
    if (position.Count <= 0)
        RaiseDIZ(forward ? ec::GetNextPositionIndexError : ec::GetPriorPositionIndexError,
                 "Index error: invalid position");
    // Both variables live outside the loop over leaves, so the order is checked across a leaf
    // boundary too. The first entry has no predecessor, hence the flag.
    bool started = false;
    int32_t prior = 0;
    for (int32_t leaves = 1;; ++leaves) {
        // A reference into the caller's path: what is written to it below is what the tree steps
        // from and what the caller gets back. It is taken anew for each leaf, as the step changes
        // the path.
        TDIZKeyPathItem& it = position.Items[size_t(position.Count - 1)];
        {
            // The inner block lets go of this leaf before the tree steps on to the next one.
            auto leaf = TDIZBTreePage::GetIndexPage(LPageManager, &FKeyRef, sessionID, it.PageNo);
            const int32_t n = leaf->EntryCount();
            // The entries are read below as a 4-byte page number with the 2-byte value right
            // behind it, so a leaf with another key size must be refused before that.
            if (!leaf->IsLeaf() || leaf->KeyPrefixSize() != 4 || it.EntryNo < 0 || it.EntryNo >= n)
                RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
            // The leaf's layout is read once for all of its entries.
            const uint8_t* entries = leaf->GetPKey(0);
            const size_t entrySize = size_t(leaf->EntrySize());
            // Just the first leaf may be shortened; entries of later leaves have not been seen
            // yet. A negative skipTo turns this off.
            if (leaves == 1 && skipTo >= 0) {
                // From the first entry not below skipTo (forward) or the
                // last not above it, found by halving, unless that lies
                // behind the position.
                int32_t lo = 0, hi = n;
                // Ends with lo on the first entry not below skipTo. With pages 3, 7, 9 and skipTo
                // 8: mid 1 holds 7, so lo becomes 2; mid 2 holds 9, so hi becomes 2. Forward
                // starts at entry 2 (page 9), backward at entry 1 (page 7).
                while (lo < hi) {
                    const int32_t mid = lo + (hi - lo) / 2;
                    if (GetI32(entries + size_t(mid) * entrySize) < skipTo)
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                const bool onIt = lo < n && GetI32(entries + size_t(lo) * entrySize) == skipTo;
                const int32_t start = forward || onIt ? lo : lo - 1;
                // The start moves only in the walk's direction, so entries behind the given
                // position are not visited.
                if (forward ? start > it.EntryNo : start < it.EntryNo)
                    it.EntryNo = start;
            }
            // (n or -1: nothing left in this leaf on the walk's side)
            for (int32_t e = it.EntryNo; forward ? e < n : e >= 0; e += forward ? 1 : -1) {
                const uint8_t* entry = entries + size_t(e) * entrySize;
                const int32_t pageNo = GetI32(entry);
                // An equal page number is refused as well, since a page may be listed once only.
                // This also stops a walk that a damaged leaf chain would lead round in a circle.
                if (started && (forward ? pageNo <= prior : pageNo >= prior))
                    RaiseDIZ(ec::RaiseIntegrityIndexIntegrityError, "Index integrity error. PageNo=%d EntryNo=%d",
                             {int64_t(it.PageNo), int64_t(e)});
                started = true;
                prior = pageNo;
                if (visit(pageNo, int32_t(GetU16(entry + 4)))) {
                    // The path is brought up to date only on a stop or at the leaf's end; during
                    // the scan e alone moves.
                    it.EntryNo = e;
                    it.EntryCount = n;
                    return true;
                }
            }
            // Parks the path on the leaf's outermost entry so that the tree's next step leaves the
            // leaf. Left at the starting entry, the step would return to an entry already visited,
            // and the order check would raise. It also replaces a start of n or -1 by a real entry
            // number.
            it.EntryNo = forward ? n - 1 : 0;
            it.EntryCount = n;
        }
        // Tested before the step, so the path stays in the last leaf looked at. The caller gets
        // the same false as at the end of the tree.
        if (maxLeaves > 0 && leaves >= maxLeaves)
            return false;
        if (!(forward ? FTree.GetNextPosition(sessionID, position) : FTree.GetPriorPosition(sessionID, position)))
            return false;
    }
}

// Tries the hinted entry itself, then the last leaf backward, then the first leaf forward. False
// means that neither of these two leaves has room; leaves between them are not looked at. pageNo
// is written only on success.
bool TDIZBTreePageIndex::FindPageWithRoom(int32_t sessionID, int32_t amount, int32_t& pageNo, TDIZKeyPath* found)
{
    TDIZKeyPath own;
    TDIZKeyPath& pos = found != nullptr ? *found : own;
    // The hint is copied and then cleared, so a search that fails or raises leaves none behind; a
    // successful one sets it again.
    const TRoomHint hint = FRoomHint;
    FRoomHint.Valid = false;
    // Pages passed as too full for 100 bytes are too full for 120 but may still take 60, so the
    // hint serves equal or larger amounts only.
    const bool fromHint =
        hint.Valid && hint.SessionID == sessionID && amount >= hint.Amount && hint.TreeChanges == FTree.Changes();
    // A leaf's walk starts at the hint's page when the leaf is the hint's
    // (reached from the root, as without a hint).
    auto skipTo = [&] { return fromHint && pos.Items[size_t(pos.Count - 1)].PageNo == hint.Leaf ? hint.Page : -1; };
    auto hasRoom = [&](int32_t page, int32_t value) {
        if (!CanAddValue(value, amount))
            return false;
        pageNo = page;
        return true;
    };
    // Called only after a successful walk, when pageNo and pos both describe the entry found. It
    // returns true so that it can end the search's return expression.
    auto keep = [&](bool inFirstLeaf) {
        FRoomHint = {
            true, inFirstLeaf, sessionID, amount, pageNo, pos.Items[size_t(pos.Count - 1)].PageNo, FTree.Changes(),
            pos};
        return true;
    };
    // The page found last usually still has room (records go to one page
    // until it is full): its entry is read where the last search left it,
    // without a descent.  The walk below would start at that entry too (a
    // walk never leaves the last or the first leaf, and the tree did not
    // change), so it finds the same page.
    if (fromHint && hint.Path.Count > 0) {
        const TDIZKeyPathItem& it = hint.Path.Items[size_t(hint.Path.Count - 1)];
        auto leaf = TDIZBTreePage::GetIndexPage(LPageManager, &FKeyRef, sessionID, it.PageNo);
        // The value is read anew because additions since the last search may have filled the page.
        // If any of these tests fails, the ordinary search below takes over.
        if (it.PageNo == hint.Leaf && leaf->IsLeaf() && leaf->KeyPrefixSize() == 4 && it.EntryNo >= 0 &&
            it.EntryNo < leaf->EntryCount() && GetI32(leaf->GetPKey(it.EntryNo)) == hint.Page &&
            CanAddValue(int32_t(GetU16(leaf->GetPReference(it.EntryNo))), amount)) {
            pos = hint.Path;
            pageNo = hint.Page;
            // Amount keeps the earlier, smaller figure. If that search was for 100 and this one
            // for 120, the passed pages still lack room for 100, so the hint remains good for
            // both.
            FRoomHint.Valid = true;  // (the rest of it stands unchanged)
            return true;
        }
    }
    // A hint in the first leaf means that the whole last leaf was already passed as full, so it is
    // skipped.
    if (!(fromHint && hint.InFirstLeaf)) {
        if (!GetLastIndexPosition(sessionID, pos))
            return false;
        const int32_t lastLeaf = pos.Items[size_t(pos.Count - 1)].PageNo;
        if (WalkEntries(sessionID, pos, false, 1, hasRoom, skipTo()))
            return keep(false);
        // The result needs no test: the index has entries, as the last position was found above.
        GetFirstIndexPosition(sessionID, pos);
        // A single leaf was looked at in full already.
        if (pos.Items[size_t(pos.Count - 1)].PageNo == lastLeaf)
            return false;
    } else if (!GetFirstIndexPosition(sessionID, pos)) {
        return false;
    }
    return WalkEntries(sessionID, pos, true, 1, hasRoom, skipTo()) && keep(true);
}

// Turns a path into the leaf it ends in, which the caller then owns. The entry number is checked
// here, so callers may use it on the leaf directly.
TDIZBTreePageIndex::PagePtr TDIZBTreePageIndex::GetEntryLeaf(int32_t sessionID, const TDIZKeyPath& position, int code)
{
    if (position.Count <= 0)
        RaiseDIZ(code, "Index error: invalid position");
    const TDIZKeyPathItem& it = position.Items[size_t(position.Count - 1)];
    auto leaf = TDIZBTreePage::GetIndexPage(LPageManager, &FKeyRef, sessionID, it.PageNo);
    if (!leaf->IsLeaf() || it.EntryNo < 0 || it.EntryNo >= leaf->EntryCount())
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    return leaf;
}

// Uses the entry at the given path if it still belongs to the page, else searches for the page,
// and inserts a new entry if the page is not listed.
void TDIZBTreePageIndex::AddToPageValue(int32_t sessionID, int32_t amount, int32_t pageNo, const TDIZKeyPath* at)
{
    RequireRoot(ec::AddToPageValueIndexError);
    if (amount <= 0)
        FRoomHint.Valid = false;  // (values only grow while a hint stands)
    // The value is read and written on the leaf taken once.
    PagePtr leaf;
    int32_t entryNo = -1;
    if (at != nullptr && at->Count > 0) {
        const TDIZKeyPathItem& it = at->Items[size_t(at->Count - 1)];
        leaf = TDIZBTreePage::GetIndexPage(LPageManager, &FKeyRef, sessionID, it.PageNo);
        entryNo = it.EntryNo;
        if (!leaf->IsLeaf() || leaf->KeyPrefixSize() != 4 || entryNo < 0 || entryNo >= leaf->EntryCount() ||
            GetI32(leaf->GetPKey(entryNo)) != pageNo)
            leaf.reset();
    }
    if (!leaf) {
        TDIZKeyPath pos;
        if (!FindPage(sessionID, pageNo, pos)) {
            // A new entry needs a value from 1 to 65535: 0 or less would list a page that holds
            // nothing, and more would not fit the two bytes.
            if (amount <= 0 || amount > 0xFFFF)
                RaiseDIZ(ec::AddToPageValueCannotAddData, "Cannot add data item to page. Page is full");
            uint8_t key[4], ref[2];
            PutI32(key, pageNo);
            PutU16(ref, uint16_t(amount));
            TDIZKeyPath path;
            FTree.InsertEntry(sessionID, FRootPageNo, key, ref, path);
            return;
        }
        leaf = GetEntryLeaf(sessionID, pos, ec::GetValueAtPositionIndexError);
        entryNo = pos.Items[size_t(pos.Count - 1)].EntryNo;
    }
    int32_t value = GetU16(leaf->GetPReference(entryNo));
    // CanAddValue is given the value before the addition, and the record index ignores the amount
    // there, so the 16-bit limit is tested separately. 65000 + 600 is refused here; cut to two
    // bytes it would be stored as 64.
    if (!CanAddValue(value, amount) || value + amount > 0xFFFF)
        RaiseDIZ(ec::AddToPageValueCannotAddData, "Cannot add data item to page. Page is full");
    uint8_t ref[2];
    PutU16(ref, uint16_t(value + amount));
    leaf->UpdateReference(entryNo, ref);
}

// A value of 300 with amount 120 and newValue -1 becomes 180. With newValue 0 or more the amount
// plays no part: 4 stores 4, and 0 deletes the entry.
void TDIZBTreePageIndex::SubtractFromPageValue(int32_t sessionID, int32_t amount, int32_t newValue, int32_t pageNo)
{
    if (FRootPageNo == -1)
        RaiseDIZ(ec::BTreePageIndexSubtractFromPageValueInvalidPageNumber, "Invalid page number");
    FRoomHint.Valid = false;  // the page may have room now
    TDIZKeyPath pos;
    if (!FindPage(sessionID, pageNo, pos))
        RaiseDIZ(ec::BTreePageIndexSubtractFromPageValueInvalidPageNumber2, "Invalid page number");
    PagePtr leaf = GetEntryLeaf(sessionID, pos, ec::GetValueAtPositionIndexError);
    const int32_t entryNo = pos.Items[size_t(pos.Count - 1)].EntryNo;
    int32_t value = GetU16(leaf->GetPReference(entryNo));
    int32_t result = newValue;
    if (newValue < 0) {
        if (value == 0)
            RaiseDIZ(ec::SubtractFromPageValueIndexError, "Index error: page is empty");
        result = value - amount;
        // 100 - 120 raises here; cast to 16 bits, -20 would be stored as 65516.
        if (result < 0)
            RaiseDIZ(ec::SubtractFromPageValueIndexError, "Index error: page is empty");
    }
    if (result != 0) {
        uint8_t v[2];
        PutU16(v, uint16_t(result));
        leaf->UpdateReference(entryNo, v);
        return;
    }
    // The leaf is released first, because the tree now works on its pages itself to remove the
    // entry.
    leaf.reset();
    uint8_t key[4], ref[2];
    PutI32(key, pageNo);
    // The entry to delete is described by its key and the value it still holds, not by the result
    // of 0.
    PutU16(ref, uint16_t(value));
    FTree.DeleteEntry(sessionID, FRootPageNo, key, ref);
}

// ---------------------------------------------------------------------------

bool TDIZBTreeRecordPageIndex::GetFirstRecordPage(int32_t sessionID, int32_t& pageNo)
{
    TDIZKeyPath pos;
    // An index without entries gives false and leaves pageNo untouched; one without a root raises
    // instead.
    if (!GetFirstIndexPosition(sessionID, pos))
        return false;
    pageNo = GetPageNoAtPosition(sessionID, pos);
    return true;
}

bool TDIZBTreeRecordPageIndex::GetLastRecordPage(int32_t sessionID, int32_t& pageNo)
{
    TDIZKeyPath pos;
    if (!GetLastIndexPosition(sessionID, pos))
        return false;
    pageNo = GetPageNoAtPosition(sessionID, pos);
    return true;
}

// Each call searches for the current page again, so the caller keeps just a page number between
// steps. The current page must still be listed: a page whose last record was deleted is gone from
// the index, so step on before deleting that record.
bool TDIZBTreeRecordPageIndex::GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& nextPageNo)
{
    TDIZKeyPath pos;
    if (!FindPage(sessionID, currentPageNo, pos))
        RaiseDIZ(ec::GetNextRecordPageInvalidPageNumber, "Invalid page number");
    if (!GetNextIndexPosition(sessionID, pos))
        return false;
    nextPageNo = GetPageNoAtPosition(sessionID, pos);
    return true;
}

bool TDIZBTreeRecordPageIndex::GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& priorPageNo)
{
    TDIZKeyPath pos;
    // As in GetNextRecordPage, a current page that is not listed raises, while false means that no
    // page lies before it.
    if (!FindPage(sessionID, currentPageNo, pos))
        RaiseDIZ(ec::GetPriorRecordPageInvalidPageNumber, "Invalid page number");
    if (!GetPriorIndexPosition(sessionID, pos))
        return false;
    priorPageNo = GetPageNoAtPosition(sessionID, pos);
    return true;
}

// Adds up page counts from the first page until the sum passes recNo0. With counts 3, 5, 4 and
// recNo0 6, the first page leaves sum 3, and 6 < 3 + 5 stops at the second page with recNoOnPage
// 3. The cost grows with the number of pages before the record.
void TDIZBTreeRecordPageIndex::GetRecordByRecNo(int32_t sessionID, int64_t recNo0, int32_t& pageNo,
                                                int32_t& recNoOnPage)
{
    TDIZKeyPath pos;
    // A negative number and an empty index both fall through to the error at the end, as does a
    // number equal to the total count.
    if (recNo0 >= 0 && GetFirstIndexPosition(sessionID, pos)) {
        int64_t sum = 0;
        auto holds = [&](int32_t page, int32_t count) {
            if (recNo0 < sum + count) {
                pageNo = page;
                recNoOnPage = int32_t(recNo0 - sum);
                return true;
            }
            sum += count;
            return false;
        };
        if (WalkEntries(sessionID, pos, true, 0, holds))
            return;
    }
    RaiseDIZ(ec::GetRecordByRecNoCannotSetRecNo, "Cannot set RecNo greater than RecordCount");
}

// The inverse of GetRecordByRecNo: with counts 3, 5, 4, record 3 on the second page gives 3 + 3 =
// 6.
void TDIZBTreeRecordPageIndex::GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t recNoOnPage, int64_t& recNo0)
{
    TDIZKeyPath pos;
    // The root is tested here first so that a missing tree raises this method's code and not that
    // of FindPage.
    if (FRootPageNo == -1 || !FindPage(sessionID, pageNo, pos))
        RaiseDIZ(ec::GetRecNoByRecordInvalidPageNumber, "Invalid page number");
    // The counts of the pages before this one.
    int64_t sum = recNoOnPage;
    // The walk visits the page itself first. Its count must not be added, since recNoOnPage
    // already stands for its share.
    bool own = true;
    WalkEntries(sessionID, pos, false, 0, [&](int32_t, int32_t count) {
        if (!own)
            sum += count;
        own = false;
        return false;
    });
    recNo0 = sum;
}

int64_t TDIZBTreeRecordPageIndex::TotalCount(int32_t sessionID)
{
    TDIZKeyPath pos;
    int64_t sum = 0;
    if (!GetFirstIndexPosition(sessionID, pos))
        return 0;
    // The visitor does not stop the walk, so every listed page is counted. The sum is 64 bits
    // wide, as many 16-bit counts can exceed 32 bits.
    WalkEntries(sessionID, pos, true, 0, [&](int32_t, int32_t count) {
        sum += count;
        return false;
    });
    return sum;
}

void TDIZBTreeRecordPageIndex::Validate(int32_t sessionID, int64_t storedRecordCount)
{
    // The count walks the whole index, so page numbers out of order raise there before the totals
    // are compared.
    int64_t sum = TotalCount(sessionID);
    if (sum != storedRecordCount)
        RaiseDIZ(ec::ValidateInvalidTableRecordPageIndex,
                 "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                 "MostUpdated.RecordCount=%d",
                 {sum, storedRecordCount});
}

int32_t TDIZBTreeBlobPageIndex::GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo)
{
    TDIZKeyPath pos;
    // An unlisted page is an ordinary answer here, and -1 cannot be mistaken for a stored value,
    // which lies between 0 and 65535. A missing tree still raises.
    if (!FindPage(sessionID, pageNo, pos))
        return -1;
    return GetValueAtPosition(sessionID, pos);
}

}  // namespace engine
