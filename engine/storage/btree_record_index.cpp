/*
 * Keeps a B-tree index over a table's records: a record buffer becomes a short key, the record's
 * id becomes a six-byte reference, and the tree stores the pair. Reading goes the other way, from
 * a tree position to the entry, its record id and then the record manager's buffer. CreateIndex or
 * OpenIndex must run first, since they set up the key layout and the root page that the other
 * methods work from. The methods share one key reference, whose compare settings and left-hand
 * record change from search to search. CanInsertRecord also leaves a found position for the
 * InsertRecord that follows.
 */
#include "engine/storage/btree_record_index.h"

#include <cmath>
#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/storage/field_manager.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

using enum TDIZGetRecordMode;
using enum TDIZGetRecordResult;
using enum TDIZSearchCondition;

namespace {

// Restores the key reference's compare settings when a search ends.
class CompareSettings {
public:
    // A field count outside 1 to PartCount means the whole key: with three parts, 2 compares two
    // of them, while 0 and 4 both compare three. Partial comparison is switched on only if a
    // buffer comes with it.
    CompareSettings(TDIZRecordKeyRef& key, int32_t fieldCount, const uint8_t* partialBuffer, bool partial) : FKey(key)
    {
        FKey.SetCompareFieldCount(fieldCount > 0 && fieldCount <= key.PartCount() ? fieldCount : key.PartCount());
        if (partial && partialBuffer)
            FKey.SetPartialCompare(partialBuffer, true);
    }
    // The settings go back to the full key, not to the values found by the constructor. Two of
    // these objects on one key reference must therefore not overlap, or the inner one's end would
    // undo the outer one's settings.
    ~CompareSettings()
    {
        FKey.SetCompareFieldCount(FKey.PartCount());
        FKey.SetPartialCompare(nullptr, false);
    }

private:
    TDIZRecordKeyRef& FKey;
};

}  // namespace

// Bytes 0 to 3 hold the page number and bytes 4 and 5 the item number, so page 7, item 3 puts 7 in
// the first four bytes and 3 in the last two. IdOf reads the same layout; change both together.
std::array<uint8_t, 6> TDIZBTreeRecordIndex::Ref(const TDIZPageItemID& id)
{
    std::array<uint8_t, 6> r {};
    PutI32(r.data(), id.PageNo);
    PutU16(r.data() + 4, id.PageItemNo);
    return r;
}

// Reads six bytes from the pointer, so callers check the reference size or use a six-byte buffer
// first.
TDIZPageItemID TDIZBTreeRecordIndex::IdOf(const uint8_t* reference)
{
    return {GetI32(reference), GetU16(reference + 4)};
}

// A root of -1 marks an index without a tree, as after DropIndex. Each caller passes its own code
// so that the error tells which operation was tried.
void TDIZBTreeRecordIndex::RequireRoot(int code) const
{
    if (FIndexDef.RootPageNo() == -1)
        RaiseDIZ(code, "Invalid page number");
}

// Making a key has a second effect: the record it came from becomes the left side of later
// full-key comparisons. A search by this key should follow before another key is made through
// FKeyRef.
TDIZKeyBuffer TDIZBTreeRecordIndex::MakeKey(const uint8_t* recordBuffer)
{
    TDIZKeyBuffer key = FKeyRef.AllocShortKeyBuffer();
    FKeyRef.MakeShortKeyFromRecordBuffer(recordBuffer, key.data());
    return key;
}

// Creates an empty tree and, if asked, fills it from the table. The caller may pass FIndexDef
// itself, as RebuildTemporaryIndex does; the assignment is then skipped.
void TDIZBTreeRecordIndex::CreateIndex(int32_t sessionID, TDIZIndexDef& indexDef, bool fill)
{
    if (&indexDef != &FIndexDef)
        FIndexDef.Assign(indexDef);
    // The key layout has to stand before any key is made, because the fill below sizes and builds
    // its keys from it.
    FKeyRef.Assign(FIndexDef, *LTable.FieldManager, LTable.Records);
    int32_t root = FTree.CreateRoot(sessionID);
    FIndexDef.SetRootPageNo(root);
    // The caller's definition gets the root page too, since it may be a separate object from which
    // the index is opened later.
    indexDef.SetRootPageNo(root);
    if (!fill || !LTable.RecordManager)
        return;
    // One buffer serves the whole fill: InsertRecord makes its key from it before the next read
    // overwrites it. The navigation starts before the first record, and each call leaves in nav
    // the place from which the next one goes on.
    std::vector<uint8_t> buf(size_t(LTable.FieldManager->MemoryRecordBufferSize()), 0);
    TDIZNavigationInfo nav;
    nav.RecordBuffer = buf.data();
    nav.FirstPosition = true;
    nav.GetRecordMode = grmNext;
    for (LTable.RecordManager->GetRecordBuffer(sessionID, nav); nav.GetRecordResult == grrOK;
         LTable.RecordManager->GetRecordBuffer(sessionID, nav))
        InsertRecord(sessionID, nav.RecordID, buf.data());
}

// Attaches to a tree that already exists. No page is read here; later calls reach the tree through
// the root page number in the definition.
void TDIZBTreeRecordIndex::OpenIndex(const TDIZIndexDef& indexDef)
{
    if (&indexDef != &FIndexDef)
        FIndexDef.Assign(indexDef);
    FKeyRef.Assign(FIndexDef, *LTable.FieldManager, LTable.Records);
}

// The root number is cleared after the drop, so that later calls stop in RequireRoot instead of
// following a page number that is no longer the index's.
void TDIZBTreeRecordIndex::DropIndex(int32_t sessionID)
{
    RequireRoot(ec::DropIndexIndexError);
    FTree.Drop(sessionID, FIndexDef.RootPageNo());
    FIndexDef.SetRootPageNo(-1);
}

// Frees the tree's pages only if its structure passes the check, because a damaged tree could lead
// to pages that belong to something else. The index loses its root either way; the result tells
// whether the pages were freed, and is false too if there was no root.
bool TDIZBTreeRecordIndex::DropIndexIfSound(int32_t sessionID)
{
    bool sound = false;
    if (FIndexDef.RootPageNo() != -1) {
        try {
            // Which pages are the tree's rests on its structure alone: the
            // records of a damaged table need not be read for it.
            FTree.CheckIntegrity(sessionID, FIndexDef.RootPageNo(), false);
            // Reached only if the check did not raise. The drop itself stands outside the try
            // block, so an error in it goes to the caller and is not taken for a damaged tree.
            sound = true;
        } catch (const EDIZException&) {
        }
        if (sound)
            FTree.Drop(sessionID, FIndexDef.RootPageNo());
    }
    FIndexDef.SetRootPageNo(-1);
    return sound;
}

// The root page number in the definition stays as it is, so inserts can go on at once without a
// new CreateIndex.
void TDIZBTreeRecordIndex::EmptyIndex(int32_t sessionID)
{
    RequireRoot(ec::BTreeRecordIndexEmptyIndexIndexError);
    FTree.Empty(sessionID, FIndexDef.RootPageNo());
}

// An index without a root raises in DropIndex before anything is built. The new tree may get
// another root page, which CreateIndex stores in FIndexDef.
void TDIZBTreeRecordIndex::RebuildTemporaryIndex(int32_t sessionID)
{
    DropIndex(sessionID);
    CreateIndex(sessionID, FIndexDef, true);
}

// The path's last item names the leaf and entry to report. For a path of Count 0 the index is held
// at 0, so the first item is reported instead of reading before the array.
void TDIZBTreeRecordIndex::RaiseIntegrity(const TDIZKeyPath& path)
{
    const TDIZKeyPathItem& leaf = path.Items[size_t(std::max(path.Count - 1, 0))];
    RaiseDIZ(ec::RaiseIntegrityIndexIntegrityError, "Index integrity error. PageNo=%d EntryNo=%d",
             {int64_t(leaf.PageNo), int64_t(leaf.EntryNo)});
}

// Tells whether an entry's key is the one its record would give, with the cheapest test first: the
// record's bytes against the key, then a freshly made key byte by byte, then a comparison by the
// key's own rules.
bool TDIZBTreeRecordIndex::IsRecordsKey(int32_t sessionID, const uint8_t* record, const uint8_t* key, size_t keyBytes)
{
    const size_t keySize = size_t(FKeyRef.ShortKeySize());
    if (keyBytes == keySize && FKeyRef.ShortKeyHasRecordBytes(record, key))
        return true;
    // Equal bytes are equal keys; others are compared.
    TDIZKeyBuffer& made = FCheckMade;
    made.assign(keySize, 0);
    // This makes the given record the left side of later full-key comparisons, so a caller that
    // still needs its own left record must compare before calling here, as Deliver does.
    FKeyRef.MakeShortKeyFromRecordBuffer(record, made.data());
    if (keyBytes == keySize && std::memcmp(made.data(), key, keySize) == 0)
        return true;
    // The stored key is padded with zeros or cut to the key size, so the comparison below reads
    // neither past the entry nor stale bytes of an earlier call. The buffers are members that keep
    // their storage between calls.
    TDIZKeyBuffer& stored = FCheckStored;
    stored.assign(keySize, 0);
    std::memcpy(stored.data(), key, std::min(keySize, keyBytes));
    // With false only the short keys are compared and no record is read: cut texts that the short
    // keys cannot decide count as equal here.
    return FKeyRef.CompareShortKeys(made.data(), stored.data(), false, sessionID, nullptr, nullptr) == 0;
}

// Turns a tree position into the caller's record: it reads the entry, checks its place and its
// key, loads the record and keeps the position last. An entry that fails a check or whose record
// cannot be read is therefore not remembered in the cache as the current place.
void TDIZBTreeRecordIndex::Deliver(int32_t sessionID, TDIZNavigationInfo& nav, const TDIZKeyPath& path,
                                   TDIZIndexPositionCache* cache, int32_t tableState, const TDIZEntryBound* after)
{
    // Every step delivers through here: the key buffers are the index's
    // own, cleared as fresh ones would be.
    TDIZKeyBuffer& stored = FDeliverStored;
    stored.assign(size_t(FKeyRef.ShortKeySize()), 0);
    uint8_t ref[6];
    FTree.ReadEntry(sessionID, path, stored.data(), ref);
    if (after) {
        // The key was made last from the record it came from: that record
        // is the left side of full-key comparisons.
        int c = FKeyRef.CompareShortKeys(after->Key, stored.data(), true, sessionID, after->Reference, ref);
        // Entries with equal keys are ordered by reference, so the reference settles a tie. Going
        // forward from key K with reference (5,2), an entry K with (5,3) gives c below 0 and
        // passes; meeting (5,2) again gives 0 and raises.
        if (c == 0)
            c = TDIZBTreeKeyRef::CompareReferences(after->Reference, ref, 6);
        if (after->Forward ? c >= 0 : c <= 0)
            RaiseIntegrity(path);
    }
    nav.RecordID = IdOf(ref);
    // With both end flags cleared, the next GetRecordBuffer call steps from this record instead of
    // starting at an end.
    nav.FirstPosition = false;
    nav.LastPosition = false;
    nav.GetRecordResult = grrOK;
    if (nav.RecordBuffer && LTable.RecordManager) {
        // The record manager must fetch exactly the record in nav.RecordID, not the one beside it,
        // so the mode is grmCurrent for this one call. The caller's direction is put back
        // afterwards, also if the read fails.
        TDIZGetRecordMode mode = nav.GetRecordMode;
        nav.GetRecordMode = grmCurrent;
        LTable.RecordManager->GetRecordBuffer(sessionID, nav);
        nav.GetRecordMode = mode;
        if (nav.GetRecordResult != grrOK) {
            nav.GetRecordResult = grrError;
            return;
        }
        // The next step finds this position again by the record's key: an
        // entry whose key is not its record's (a damaged page, or a
        // reference to another entry's record) would send it elsewhere.
        if (!IsRecordsKey(sessionID, nav.RecordBuffer, stored.data(), stored.size()))
            RaiseIntegrity(path);
    }
    if (cache)
        KeepPosition(*cache, IndexID(), tableState, nav.RecordID, path);
}

// Steps once through the index in nav's direction. The start is an end of the index, the cached
// position, or a search by the record's key and id, in that order of preference; Deliver then
// hands out the entry the step reached.
void TDIZBTreeRecordIndex::GetRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav, TDIZIndexPositionCache* cache,
                                           int32_t tableState)
{
    if (nav.GetRecordMode == grmCurrent)
        RaiseDIZ(ec::GetRecordBufferInvalidGetRecord, "Invalid 'get record' mode for index: grmCurrent");
    RequireRoot(ec::GetRecordBufferIndexError);
    const int32_t root = FIndexDef.RootPageNo();
    TDIZKeyPath path;
    // found means that the starting place is known, moved that the step reached an entry, and
    // searched that the start came from a key search. Found without moved is how the end of the
    // index is told from a failure.
    bool found = false, moved = false, searched = false;
    TDIZKeyBuffer searchKey;
    std::array<uint8_t, 6> searchRef {};
    if (nav.FirstPosition || nav.LastPosition) {
        // Before the first entry only a step forward finds one, after the
        // last only a step back: a further step past an end answers that
        // end again instead of the entry beside it.
        if (nav.FirstPosition == (nav.GetRecordMode == grmNext))
            found = moved = nav.FirstPosition ? FTree.GetFirstPosition(sessionID, root, path)
                                              : FTree.GetLastPosition(sessionID, root, path);
        else
            found = true;
    } else {
        // The kept position counts only for this index, this table state and this very record. If
        // one of them differs, its entry numbers may point elsewhere, and the search by key below
        // takes over.
        if (cache && KeptPositionStands(*cache, IndexID(), tableState) && cache->RecordID == nav.RecordID) {
            // The position delivered last: a step from it moves on along
            // the tree.
            path = *cache->Position;
            found = true;
        } else if (nav.RecordBuffer) {
            // Found again by the record's key and id.  The step must then
            // lead past that key and id, so that keys out of order in a
            // damaged file end the walk instead of sending it round.
            searchKey = MakeKey(nav.RecordBuffer);
            searchRef = Ref(nav.RecordID);
            found = FTree.FindEntry(sessionID, root, searchKey.data(), searchRef.data(), path);
            searched = found;
        }
        if (found)
            moved = nav.GetRecordMode == grmNext ? FTree.GetNextPosition(sessionID, path)
                                                 : FTree.GetPriorPosition(sessionID, path);
    }
    // The current record has no known place: neither the cache nor a key search led to it. No step
    // can be taken, and nav's position fields stay as they were.
    if (!found) {
        nav.GetRecordResult = grrError;
        return;
    }
    if (moved) {
        // The bound is passed on only after a search. On the other ways searchKey is still empty
        // and would be no key to compare with.
        const TDIZEntryBound after {searchKey.data(), searchRef.data(), nav.GetRecordMode == grmNext};
        Deliver(sessionID, nav, path, cache, tableState, searched ? &after : nullptr);
        return;
    }
    // There is no entry beyond. After a step forward the result is grrEOF with LastPosition set:
    // another step forward answers grrEOF again, while a step back starts with the last entry.
    bool next = nav.GetRecordMode == grmNext;
    nav.GetRecordResult = next ? grrEOF : grrBOF;
    nav.FirstPosition = !next;
    nav.LastPosition = next;
}

// Reads a run of records from the cached position into a caller's array, one slot of stride bytes
// each. False means that nothing was tried because the cache or the tree does not allow a batch;
// true means that the walk ran, even if taken is 0. The cache is moved to the last record taken,
// so that a later call can go on from there.
bool TDIZBTreeRecordIndex::ReadOnward(int32_t sessionID, const TDIZPageItemID& from, bool forward,
                                      TDIZIndexPositionCache& cache, int32_t tableState, uint8_t* records,
                                      size_t stride, size_t max, const TDIZIndexRecordVisitor& take, size_t& taken,
                                      const bool* stop, bool withFrom)
{
    taken = 0;
    if (!KeptPositionStands(cache, IndexID(), tableState) || !(cache.RecordID == from) || FTree.StrictStepOrder() ||
        !LTable.RecordManager || !records)
        return false;
    RequireRoot(ec::GetRecordBufferIndexError);
    TDIZKeyPath walk = *cache.Position;
    // This refers to the leaf item inside walk, so when the tree steps walk to another leaf, the
    // page and entry seen through it change too.
    TDIZKeyPathItem& at = walk.Items[size_t(walk.Count - 1)];
    TDIZPageItemID lastID = from;
    int32_t lastEntry = at.EntryNo;
    // Where the walk stood at the last record kept: on the leaf walked
    // (keptOnLeaf) or on one before, whose path kept holds.
    TDIZKeyPath& kept = *cache.Position;
    bool keptOnLeaf = true;
    // Nothing taken leaves the cache's record as it was. Otherwise the record id and the path are
    // set together, since GetRecordBuffer uses a kept path only with its matching id.
    auto finish = [&] {
        if (taken == 0)
            return;
        if (keptOnLeaf) {
            kept = walk;
            kept.Items[size_t(kept.Count - 1)].EntryNo = lastEntry;
        }
        cache.RecordID = lastID;
    };
    // However the walk ends (a record gone, the batch full, an error), the
    // cache keeps the place of the last record taken.
    auto finishOnExit = rtl::ScopeExit(finish);
    // Declared outside the loop so that the record page stays in hand from one record to the next,
    // instead of being fetched anew for neighbours on one page.
    TDIZPageGuard recordPage;
    const int32_t step = forward ? 1 : -1;
    // The first entry read: the one after the cached position (or that
    // one itself), then the one each step to another leaf leads to.
    int32_t first = withFrom ? at.EntryNo : at.EntryNo + step;
    while (taken < max) {
        auto leaf = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, at.PageNo);
        const int32_t n = leaf->EntryCount();
        // The position is checked before its entries are addressed by pointer, and the reference
        // size because IdOf reads six bytes.
        if (!leaf->IsLeaf() || at.EntryNo < 0 || at.EntryNo >= n || leaf->ReferenceSize() != 6)
            RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
        // The leaf's layout, read once for its entries.
        const size_t keyBytes = leaf->KeyPrefixSize();
        // Entry e starts at e times entrySize, and its reference follows the key. With 50-byte
        // entries and 44 key bytes, entry 3 starts at byte 150 and its reference at byte 194.
        const size_t entrySize = size_t(leaf->EntrySize());
        const uint8_t* entries = leaf->GetPKey(0);
        for (int32_t e = first; e >= 0 && e < n && taken < max; e += step) {
            const uint8_t* key = entries + size_t(e) * entrySize;
            const TDIZPageItemID id = IdOf(key + keyBytes);
            uint8_t* into = records + taken * stride;
            if (!LTable.RecordManager->ReadRecordKeepingPage(sessionID, id, into, recordPage))
                return true;
            // The key made from the record must be the entry's (as a
            // step checks it).
            if (!IsRecordsKey(sessionID, into, key, keyBytes)) {
                // The walk is set on the bad entry first so that the error names it. The cache
                // still gets the last good entry, because finish uses lastEntry and not this one.
                at.EntryNo = e;
                RaiseIntegrity(walk);
            }
            // A record the visitor refuses is not counted although its bytes are already in the
            // slot. The position and id move on only below, so the refused record is the first one
            // the next batch meets.
            if (!take(into, id))
                return true;
            at.EntryNo = e;
            at.EntryCount = n;
            lastEntry = e;
            lastID = id;
            keptOnLeaf = true;
            ++taken;
            // Looked at after the record is counted, so a stop raised while it was being taken
            // still keeps that record in the batch.
            if (stop && *stop)
                return true;
        }
        if (taken >= max)
            break;
        // The leaf's end: on to the next leaf as a step goes.
        at.EntryNo = forward ? n - 1 : 0;
        // The leaf is let go before the tree steps on and fetches pages itself.
        leaf.reset();
        // Once walk leaves this leaf, its path no longer describes the last record taken, so the
        // path is saved now. keptOnLeaf then stops finish from overwriting it if the next leaf
        // yields no record.
        if (keptOnLeaf) {
            kept = walk;
            kept.Items[size_t(kept.Count - 1)].EntryNo = lastEntry;
            keptOnLeaf = false;
        }
        if (!(forward ? FTree.GetNextPosition(sessionID, walk) : FTree.GetPriorPosition(sessionID, walk)))
            break;
        // The tree's step already stands on the new leaf's first entry, or on its last when going
        // back, so reading starts at that entry and not one beyond it.
        first = at.EntryNo;
    }
    return true;
}

// Finds the neighbour of a record that is no longer in the index. Forward it is the first entry at
// or after the old key and reference, backward the last one before them. nav.RecordBuffer must
// still hold the old values, because the key is made from it.
void TDIZBTreeRecordIndex::GetClosestRecordBuffer(int32_t sessionID, TDIZNavigationInfo& nav,
                                                  TDIZIndexPositionCache* cache, int32_t tableState)
{
    RequireRoot(ec::GetClosestRecordBufferIndexError);
    bool next = nav.GetRecordMode == grmNext;
    TDIZKeyBuffer key = MakeKey(nav.RecordBuffer);
    TDIZKeyPath path;
    // Entries of equal keys stand in the order of their references: the
    // place the vanished (key, reference) pair had decides, so that no
    // record with the same key is passed over.
    const auto reference = Ref(nav.RecordID);
    const int32_t root = FIndexDef.RootPageNo();
    bool found = FTree.SeekEntry(sessionID, root, key.data(), reference.data(), path);
    // The seek answers the first entry not below the pair, so the entry before it is the one
    // wanted. If the seek finds nothing, the whole index lies below the pair and its last entry is
    // the nearest.
    if (!next)
        found = found ? FTree.GetPriorPosition(sessionID, path) : FTree.GetLastPosition(sessionID, root, path);
    if (found) {
        // A search over keys out of order may answer an entry on the wrong
        // side of the key.
        TDIZKeyBuffer at = FKeyRef.AllocShortKeyBuffer();
        uint8_t ref[6];
        FTree.ReadEntry(sessionID, path, at.data(), ref);
        int c = FKeyRef.CompareShortKeys(key.data(), at.data(), true, sessionID, nullptr, ref);
        // Only an entry strictly on the wrong side raises. An equal key is allowed in both
        // directions, since the references decided the place among equals.
        if (next ? c > 0 : c < 0)
            RaiseIntegrity(path);
        Deliver(sessionID, nav, path, cache, tableState);
        return;
    }
    nav.GetRecordResult = next ? grrEOF : grrBOF;
    nav.FirstPosition = !next;
    nav.LastPosition = next;
}

// The buffer must hold the values the entry was made from; with changed indexed values the search
// looks in another place. Without a buffer no key can be made, and the answer is false.
bool TDIZBTreeRecordIndex::GetIndexPosition(int32_t sessionID, const TDIZPageItemID& recordID,
                                            const uint8_t* recordBuffer, TDIZKeyPath& position)
{
    RequireRoot(ec::GetIndexPositionIndexError);
    if (!recordBuffer)
        return false;
    TDIZKeyBuffer key = MakeKey(recordBuffer);
    auto ref = Ref(recordID);
    return FTree.FindEntry(sessionID, FIndexDef.RootPageNo(), key.data(), ref.data(), position);
}

// Visits the entries in index order until the visitor answers false. The path handed over is the
// loop's own and changes with the next entry, so a visitor that needs it later must copy it.
void TDIZBTreeRecordIndex::ForEachEntry(
    int32_t sessionID, const std::function<bool(const TDIZKeyPath& position, const TDIZPageItemID& recordID)>& visit)
{
    RequireRoot(ec::GetIndexPositionIndexError);
    TDIZKeyPath path;
    if (!FTree.GetFirstPosition(sessionID, FIndexDef.RootPageNo(), path))
        return;
    // Each leaf is fetched once and read entry by entry; the tree's step
    // leads from its last entry to the next leaf.
    TDIZKeyPathItem& leaf = path.Items[size_t(path.Count - 1)];
    do {
        auto page = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, leaf.PageNo);
        if (!page->IsLeaf())
            RaiseIntegrity(path);
        const int32_t n = page->EntryCount();
        for (int32_t i = std::max(leaf.EntryNo, 0); i < n; ++i) {
            // The path is kept on the entry visited. After the loop it therefore stands on the
            // leaf's last entry, which is what makes the tree's step below lead to the next leaf.
            leaf.EntryNo = i;
            leaf.EntryCount = n;
            if (!visit(path, IdOf(page->GetPReference(i))))
                return;
        }
    } while (FTree.GetNextPosition(sessionID, path));
}

int TDIZBTreeRecordIndex::CompareRecordPositionsInIndex(const TDIZKeyPath* p1, const TDIZKeyPath* p2)
{
    if (!p1)
        RaiseDIZ(ec::BTreeRecordIndexCompareRecordPositionsInIndexNilPointer, NilPointerMessage);
    if (!p2)
        RaiseDIZ(ec::BTreeRecordIndexCompareRecordPositionsInIndexNilPointer2, NilPointerMessage);
    return p1->Compare(*p2);
}

// Counts from 1 by adding the sizes of the leaves to the left. Entry number 4 in a leaf with
// leaves of 7 and 9 entries before it gives 5 + 7 + 9 = 21. The cost grows with the number of
// leaves before the record; -1 means that it is not in the index.
int64_t TDIZBTreeRecordIndex::GetRecNoByRecordID(int32_t sessionID, const TDIZPageItemID& recordID,
                                                 const uint8_t* recordBuffer)
{
    TDIZKeyPath path;
    if (!GetIndexPosition(sessionID, recordID, recordBuffer, path))
        return -1;
    const TDIZKeyPathItem& leaf = path.Items[size_t(path.Count - 1)];
    int64_t recNo = int64_t(leaf.EntryNo) + 1;
    auto page = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, leaf.PageNo);
    int32_t left = page->LeftPageNo();
    TDIZWalkGuard guard(LTable.PageManager);
    while (left != -1) {
        guard.Step(left);
        page.reset();
        page = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, left);
        if (!page->IsLeaf())
            RaiseDIZ(ec::BTreeCheckPageIndexIntegrityError4,
                     "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", {int64_t(left), int64_t(0)});
        recNo += page->EntryCount();
        left = page->LeftPageNo();
    }
    return recNo;
}

// The reverse of GetRecNoByRecordID, walking the leaves from the left. An empty index raises its
// own error before the number is looked at.
TDIZPageItemID TDIZBTreeRecordIndex::GetRecordIDByRecNo(int32_t sessionID, int64_t recNo1)
{
    RequireRoot(ec::GetRecordIDByRecNoIndexError);
    TDIZKeyPath first;
    if (!FTree.GetFirstPosition(sessionID, FIndexDef.RootPageNo(), first))
        RaiseDIZ(ec::GetRecordIDByRecNoCannotRetrieveRecord, "Cannot retrieve record from empty index");
    if (recNo1 < 1)
        RaiseDIZ(ec::GetRecordIDByRecNoCannotSetRecNo, "Cannot set RecNo greater than RecordCount");
    int32_t no = first.Items[size_t(first.Count - 1)].PageNo;
    int64_t before = 0;
    TDIZWalkGuard guard(LTable.PageManager);
    while (no != -1) {
        guard.Step(no);
        auto page = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, no);
        if (!page->IsLeaf())
            RaiseDIZ(ec::BTreeCheckPageIndexIntegrityError4,
                     "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", {int64_t(no), int64_t(0)});
        // With leaves of 9 and 7 entries and number 12, the first leaf falls short. In the second,
        // 9 + 7 reaches 12, and the entry is 12 - 9 - 1 = 2, counted from 0.
        if (before + page->EntryCount() >= recNo1)
            return IdOf(page->GetPReference(int32_t(recNo1 - before - 1)));
        before += page->EntryCount();
        no = page->RightPageNo();
    }
    RaiseDIZ(ec::GetRecordIDByRecNoCannotSetRecNo, "Cannot set RecNo greater than RecordCount");
}

// Follows only the entry numbers down from the root and ignores the page numbers in the position.
// False means that the numbers do not fit the tree. A position from an earlier table state may
// still fit and name another record, so the caller has to know that it is current.
bool TDIZBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t sessionID, const TDIZKeyPath& position,
                                                      TDIZPageItemID& recordID)
{
    RequireRoot(ec::GetRecordIDByRecNoIndexError);
    int32_t no = FIndexDef.RootPageNo();
    for (int32_t level = 0; level < position.Count; ++level) {
        auto page = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, no);
        int32_t e = position.Items[size_t(level)].EntryNo;
        if (e < 0 || e >= page->EntryCount())
            return false;
        bool last = level == position.Count - 1;
        if (page->IsLeaf() != last)
            return false;  // a position of a tree of another depth
        if (last) {
            recordID = IdOf(page->GetPReference(e));
            return true;
        }
        no = page->ChildPageNo(e);
    }
    // Reached for a position without levels, for which the loop never runs.
    return false;
}

// Leaves one visible record for each distinct value of the first distinctFieldCount columns. Since
// equal values are neighbours in the index, comparing with the last record kept is enough: visible
// values A, A, B, B leave the first A and the first B.
void TDIZBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t sessionID, TDIZIndexVisibility* bitmap,
                                                       int32_t distinctFieldCount)
{
    if (!bitmap)
        RaiseDIZ(ec::ApplyDistinctToRecordBitmapPointerNil, "Pointer is nil");
    RequireRoot(ec::GetRecordIDByRecNoIndexError);
    CompareSettings settings(FKeyRef, distinctFieldCount, nullptr, false);
    FKeyRef.ClearLeftRecord();  // both sides are keys of the tree, read by record id
    TDIZKeyPath path;
    if (!FTree.GetFirstPosition(sessionID, FIndexDef.RootPageNo(), path))
        return;
    TDIZKeyBuffer key = FKeyRef.AllocShortKeyBuffer(), kept = FKeyRef.AllocShortKeyBuffer();
    uint8_t ref[6], keptRef[6];
    bool haveKept = false;
    TDIZWalkGuard guard(LTable.PageManager, GetMaxEntriesPerPage());
    do {
        guard.Step(path.Items[size_t(path.Count - 1)].PageNo, path.Items[size_t(path.Count - 1)].EntryNo);
        FTree.ReadEntry(sessionID, path, key.data(), ref);
        TDIZPageItemID id = IdOf(ref);
        // A hidden record must not become the one others are compared with, or its visible equals
        // would be hidden and the value lost. In this loop continue still runs the step in the
        // while condition.
        if (!bitmap->IsRecordVisible(IndexID(), path, id))
            continue;
        if (haveKept && FKeyRef.CompareShortKeys(key.data(), kept.data(), true, sessionID, ref, keptRef) == 0) {
            bitmap->HideRecord(IndexID(), path, id);
            continue;
        }
        // Key and reference are kept as a pair: where the short keys cannot decide, the comparison
        // reads the record through its reference.
        kept = key;
        std::memcpy(keptRef, ref, 6);
        haveKept = true;
    } while (FTree.GetNextPosition(sessionID, path));
}

// Finds the first or last entry that meets a scan condition. If near is given, nearby must be
// given too: the tree first looks around that position, and only an undecided answer leads to a
// descent from the root.
bool TDIZBTreeRecordIndex::FindByScanCondition(int32_t sessionID, const TDIZScanSearchCondition& condition, bool first,
                                               bool partialCompare, TDIZKeyPath& position, TDIZKeyBuffer* madeKey,
                                               const TDIZKeyPath* near, TDIZBTree::TNearSearch* nearby,
                                               uint8_t* reference)
{
    if (!condition.KeyRecordBuffer)
        RaiseDIZ(ec::FindByScanConditionPointerNil, "Pointer is nil");
    TDIZKeyBuffer& key = madeKey ? *madeKey : FSearchKey;
    key.assign(size_t(FKeyRef.ShortKeySize()), 0);
    FKeyRef.MakeShortKeyFromRecordBuffer(condition.KeyRecordBuffer, key.data());
    // The key is made whole and then compared by as many fields as the condition names. The
    // settings have to last through both searches below and are reset on return.
    CompareSettings settings(FKeyRef, condition.KeyFieldCount, condition.KeyRecordBuffer, partialCompare);
    if (near) {
        using enum TDIZBTree::TNearSearch;
        *nearby =
            FTree.FindByConditionNear(sessionID, *near, first, key.data(), condition.Condition, position, reference);
        if (*nearby != Undecided)
            return *nearby == Found;
    }
    return FTree.FindByCondition(sessionID, FIndexDef.RootPageNo(), first, key.data(), condition.Condition, position);
}

TDIZBTreeRecordIndex::TLeafStep TDIZBTreeRecordIndex::StepInLeaf(bool goForward, TDIZPageItemID& recordID,
                                                                 TDIZBTreeSearchInfo& info, int32_t tableState)
{
    // FindRecord's step where nothing but the entry number changes: the
    // scan goes on in the state it started in, its end is known, and the
    // next entry stands in the leaf copied in that state (no record is kept
    // for cut keys).
    RequireRoot(ec::GetRecordIDByRecNoIndexError);
    // Whatever could make the copied leaf or the entry numbers stale, or needs more than the
    // leaf's bytes, leaves the step to the full path in FindRecord. Nothing in info has changed up
    // to that point.
    if (!info.IsStarted || info.TableState != tableState || info.EndPending || info.LeafState != tableState ||
        info.ScanPosition.Count <= 0 || FTree.StrictStepOrder() || FKeyRef.HasCutParts())
        return TLeafStep::Undecided;
    TDIZKeyPathItem& at = info.ScanPosition.Items[size_t(info.ScanPosition.Count - 1)];
    const TDIZBTree::TLeafEntries& leaf = info.Leaf;
    const int32_t next = at.EntryNo + (goForward ? 1 : -1);
    if (leaf.PageNo != at.PageNo || next < 0 || next >= leaf.Count || at.EntryNo >= leaf.Count)
        return TLeafStep::Undecided;
    const int32_t keySize = FKeyRef.ShortKeySize();
    if (int32_t(info.LastKey.size()) != keySize || leaf.KeySize < keySize || info.LastReference.size() != 6 ||
        leaf.ReferenceSize < 6)
        return TLeafStep::Undecided;
    // The position moves before the end is tested, as in FindRecord's full path. After Ended it
    // therefore stands one entry outside the range.
    at.EntryNo = next;
    at.EntryCount = leaf.Count;
    if (info.HasEnd) {
        // An end in this leaf is passed by its entry number alone (the
        // paths to one leaf agree above it).
        const TDIZKeyPath& endPath = info.ScanEndPosition;
        const TDIZKeyPathItem& e = endPath.Items[size_t(std::max(endPath.Count - 1, 0))];
        const int c = endPath.Count == info.ScanPosition.Count && e.PageNo == at.PageNo
                          ? (next < e.EntryNo   ? -1
                             : next > e.EntryNo ? 1
                                                : 0)
                          : info.ScanPosition.Compare(endPath);
        if ((goForward && c > 0) || (!goForward && c < 0))
            return TLeafStep::Ended;
    }
    std::memcpy(info.LastKey.data(), leaf.Key(next), size_t(keySize));
    std::memcpy(info.LastReference.data(), leaf.Reference(next), 6);
    recordID = IdOf(info.LastReference.data());
    // A record kept here would belong to the entry before, and FindRecord would use its values to
    // find this one again.
    info.LastRecord.clear();
    info.ScanForward = goForward;
    return TLeafStep::Stepped;
}

// One step of a scan whose state lives in info. The quick step within a leaf is tried first;
// otherwise the scan is repositioned if the table changed, given a start and an end if it is new,
// moved by one entry and checked against the end. Then the entry's key and reference are saved,
// from which a later call can find the place again.
bool TDIZBTreeRecordIndex::FindRecord(int32_t sessionID, bool restart, bool goForward,
                                      const TDIZScanSearchCondition* start, const TDIZScanSearchCondition* end,
                                      const uint8_t* recordBuffer, TDIZPageItemID& recordID, TDIZBTreeSearchInfo* info,
                                      int32_t tableState)
{
    if (!info)
        RaiseDIZ(ec::FindByScanConditionPointerNil, "Pointer is nil");
    if (restart && info->IsStarted)
        RaiseDIZ(ec::FindRecordIndexError, "Index error: invalid params");
    RequireRoot(ec::GetRecordIDByRecNoIndexError);
    if (!restart)
        switch (StepInLeaf(goForward, recordID, *info, tableState)) {
        case TLeafStep::Stepped:
            return true;
        case TLeafStep::Ended:
            return false;
        case TLeafStep::Undecided:
            break;
        }
    const int32_t root = FIndexDef.RootPageNo();
    // Set when the position already stands on the entry to deliver, so that the step below does
    // not pass over it.
    bool skipStep = false;

    // Finds the entry at the far side of the range. Without an end condition the start condition
    // serves for both sides, its other edge being the end. Without a start condition the scan has
    // no end and runs to the end of the index.
    auto findEnd = [&]() -> bool {
        info->HasEnd = false;
        info->EndPending = false;
        if (!start)
            return true;
        const TDIZScanSearchCondition& c = end ? *end : *start;
        // An equality walked forward from its first entry usually ends in
        // the same leaf: its last entry is found there.
        if (!end && goForward && info->IsStarted && !start->PartialCompare && c.Condition == scEqual &&
            c.KeyRecordBuffer) {
            // The start's key serves where no record of it is kept for cut
            // parts (it was made from the same condition).
            TDIZKeyBuffer made;
            const bool sameKey = !FKeyRef.HasCutParts() && info->StartKey.size() == size_t(FKeyRef.ShortKeySize());
            if (!sameKey)
                made = MakeKey(c.KeyRecordBuffer);
            const uint8_t* key = sameKey ? info->StartKey.data() : made.data();
            CompareSettings settings(FKeyRef, c.KeyFieldCount, c.KeyRecordBuffer, false);
            if (FTree.FindLastInLeaf(sessionID, info->ScanPosition, key, c.Condition, info->ScanEndPosition)) {
                info->HasEnd = true;
                return true;
            }
        }
        // The end is the opposite edge from where the scan starts: the last match going forward,
        // the first match going back.
        if (!FindByScanCondition(sessionID, c, !goForward, start->PartialCompare, info->ScanEndPosition))
            return false;
        info->HasEnd = true;
        return true;
    };

    if (info->IsStarted && info->TableState != tableState) {
        // The table changed since the last call: entry numbers no longer
        // hold, so the scan is positioned again by the last entry's key and
        // record id, and its end is found again.
        // The last record's values decide ties of cut prefixes.
        if (info->LastRecord.empty())
            FKeyRef.ClearLeftRecord();
        else
            FKeyRef.SetLeftRecord(info->LastRecord.data());
        const TDIZKeyBuffer& lastKey = info->LastKey;
        TDIZKeyPath p;
        bool there = FTree.SeekEntry(sessionID, root, lastKey.data(), info->LastReference.data(), p);
        bool same = false;
        if (there) {
            TDIZKeyBuffer k = FKeyRef.AllocShortKeyBuffer();
            uint8_t r[6];
            FTree.ReadEntry(sessionID, p, k.data(), r);
            same = std::memcmp(r, info->LastReference.data(), 6) == 0;
        }
        // If the last entry is still there, the usual step goes on from it. If it is gone, the
        // seek answered the entry after its place: going forward that one is next, going back it
        // is the one before. In both cases the step is already done.
        if (same) {
            info->ScanPosition = p;
        } else if (goForward) {
            if (!there)
                return false;
            info->ScanPosition = p;
            skipStep = true;
        } else {
            if (there) {
                if (!FTree.GetPriorPosition(sessionID, p))
                    return false;
            } else if (!FTree.GetLastPosition(sessionID, root, p)) {
                return false;
            }
            info->ScanPosition = p;
            skipStep = true;
        }
        // Done after the scan position is set, because findEnd may look for the end in the leaf
        // where the scan now stands.
        if (!findEnd())
            return false;
        info->TableState = tableState;
    }

    // A forward restart in the state its range's edges were found in.
    const bool known = restart && goForward && start && info->KnownState == tableState && info->KnownStart.Count > 0 &&
                       info->KnownEnd.Count > 0;
    if (restart || !info->IsStarted) {
        if (known) {
            info->ScanPosition = info->KnownStart;
        } else if (start) {
            if (!FindByScanCondition(sessionID, *start, goForward, start->PartialCompare, info->ScanPosition,
                                     &info->StartKey))
                return false;
            // A scan begun without restart goes on from the caller's current record, which must be
            // in the index. A record ahead of the range's first match is replaced by that match,
            // delivered without a step; otherwise the scan steps on from the record itself.
            if (!restart) {
                TDIZKeyPath current;
                if (!GetIndexPosition(sessionID, recordID, recordBuffer, current))
                    return false;
                int c = current.Compare(info->ScanPosition);
                if ((goForward && c < 0) || (!goForward && c > 0))
                    skipStep = true;  // the range starts after the current record
                else
                    info->ScanPosition = current;
            }
        } else if (restart) {
            bool any = goForward ? FTree.GetFirstPosition(sessionID, root, info->ScanPosition)
                                 : FTree.GetLastPosition(sessionID, root, info->ScanPosition);
            if (!any)
                return false;
        } else if (!GetIndexPosition(sessionID, recordID, recordBuffer, info->ScanPosition)) {
            return false;
        }
    }
    // A scan that starts at its start condition's first entry, with no
    // other bound, delivers it without the end (Locate needs no more).
    const bool deferEnd = restart && start && !end;
    const bool starting = !info->IsStarted;
    if (starting) {
        if (known) {
            info->ScanEndPosition = info->KnownEnd;
            info->HasEnd = true;
            info->EndPending = false;
        } else if (deferEnd) {
            // The end is left open and EndPending set; the next call that gets past StepInLeaf
            // finds the end before it steps.
            info->HasEnd = false;
            info->EndPending = true;
        } else if (!findEnd()) {
            return false;
        }
    } else if (info->EndPending && !findEnd()) {
        return false;
    }
    if (!restart && !skipStep) {
        // Within the leaf copied for this table state the step reads no
        // page; to another leaf it follows the tree.
        TDIZKeyPathItem& at = info->ScanPosition.Items[size_t(info->ScanPosition.Count - 1)];
        const TDIZBTree::TLeafEntries& leaf = info->Leaf;
        const bool inLeaf = info->LeafState == tableState && leaf.PageNo == at.PageNo && !FTree.StrictStepOrder() &&
                            (goForward ? at.EntryNo + 1 < leaf.Count : at.EntryNo > 0 && at.EntryNo - 1 < leaf.Count);
        if (inLeaf) {
            at.EntryNo += goForward ? 1 : -1;
            at.EntryCount = leaf.Count;
        } else if (!(goForward ? FTree.GetNextPosition(sessionID, info->ScanPosition)
                               : FTree.GetPriorPosition(sessionID, info->ScanPosition))) {
            return false;
        }
    }
    if (info->HasEnd) {
        int c = info->ScanPosition.Compare(info->ScanEndPosition);
        if ((goForward && c > 0) || (!goForward && c < 0))
            return false;
    }
    const TDIZKeyPathItem& at = info->ScanPosition.Items[size_t(info->ScanPosition.Count - 1)];
    // The copy is renewed if the table state or the leaf changed. It lets StepInLeaf serve the
    // following calls without reading a page.
    if (info->LeafState != tableState || info->Leaf.PageNo != at.PageNo) {
        FTree.CopyLeaf(sessionID, at.PageNo, info->Leaf);
        info->LeafState = tableState;
    }
    if (at.EntryNo < 0 || at.EntryNo >= info->Leaf.Count)
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    info->LastKey.assign(size_t(FKeyRef.ShortKeySize()), 0);
    info->LastReference.assign(6, 0);
    std::memcpy(info->LastKey.data(), info->Leaf.Key(at.EntryNo),
                size_t(std::min<int32_t>(info->Leaf.KeySize, FKeyRef.ShortKeySize())));
    std::memcpy(info->LastReference.data(), info->Leaf.Reference(at.EntryNo),
                size_t(std::min(info->Leaf.ReferenceSize, 6)));
    recordID = IdOf(info->LastReference.data());
    info->LastRecord.clear();
    // Cut keys may not tell two entries apart, so the whole record is kept for finding the place
    // again after a change, when the record itself may be gone. If it cannot be read, the copy
    // stays empty and the left record is cleared at that point.
    if (FKeyRef.HasCutParts() && LTable.Records) {
        info->LastRecord.assign(size_t(std::max(LTable.FieldManager->MemoryRecordBufferSize(), 1)), 0);
        if (!LTable.Records->ReadRecord(sessionID, recordID, info->LastRecord.data()))
            info->LastRecord.clear();
    }
    info->ScanForward = goForward;
    // Set only once an entry is delivered, so a first call that finds nothing leaves the scan
    // unstarted.
    info->IsStarted = true;
    info->TableState = tableState;
    return true;
}

bool TDIZBTreeRecordIndex::FindEdgeRecord(int32_t sessionID, const TDIZScanSearchCondition& condition, bool first,
                                          TDIZPageItemID& recordID, TDIZKeyPath& position, const TDIZKeyPath* near)
{
    RequireRoot(ec::GetRecordIDByRecNoIndexError);
    TDIZBTree::TNearSearch nearby = TDIZBTree::TNearSearch::Undecided;
    uint8_t ref[6];
    // The search nearby writes the reference into this six-byte array, so with another reference
    // size the hint is dropped and the search starts at the root.
    if (FKeyRef.ReferenceSize() != sizeof ref)
        near = nullptr;
    if (!FindByScanCondition(sessionID, condition, first, condition.PartialCompare, position, nullptr, near, &nearby,
                             ref) ||
        position.Count <= 0)
        return false;
    // Only the search nearby fills in the reference. After a descent from the root it still has to
    // be read from the entry.
    if (nearby != TDIZBTree::TNearSearch::Found)
        FTree.ReadEntry(sessionID, position, nullptr, ref);
    recordID = IdOf(ref);
    return true;
}

// Counts exactly, from the two edge entries and the sizes of the leaves between them, without
// reading the entries in between.
int64_t TDIZBTreeRecordIndex::CountRange(int32_t sessionID, const TDIZScanSearchCondition& start,
                                         const TDIZScanSearchCondition* end)
{
    RequireRoot(ec::GetRecordIDByRecNoIndexError);
    // The range's first and last entries, found as FindRecord finds them.
    TDIZKeyPath first, last;
    if (!FindByScanCondition(sessionID, start, true, start.PartialCompare, first) ||
        !FindByScanCondition(sessionID, end ? *end : start, false, start.PartialCompare, last) ||
        first.Compare(last) > 0)
        return 0;
    const TDIZKeyPathItem& from = first.Items[size_t(first.Count - 1)];
    const TDIZKeyPathItem& to = last.Items[size_t(last.Count - 1)];
    if (from.PageNo == to.PageNo)
        return int64_t(to.EntryNo) - from.EntryNo + 1;
    int64_t count = 0;
    int32_t no = -1;
    {
        auto page = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, from.PageNo);
        count = int64_t(page->EntryCount()) - from.EntryNo;
        no = page->RightPageNo();
    }
    TDIZWalkGuard guard(LTable.PageManager);
    while (no != to.PageNo) {
        // The right links ended before the leaf of the last entry, although the first entry stands
        // before it: the leaf chain and the tree disagree.
        if (no == -1)
            RaiseIntegrity(last);
        guard.Step(no);
        auto page = TDIZBTreePage::GetIndexPage(LTable.PageManager, &FKeyRef, sessionID, no);
        if (!page->IsLeaf())
            RaiseIntegrity(last);
        count += page->EntryCount();
        no = page->RightPageNo();
    }
    // Both edges count. From entry 6 of a 9-entry leaf, over a full leaf of 9, to entry 2 of the
    // last leaf gives 3 + 9 + 3 = 15.
    return count + to.EntryNo + 1;
}

int TDIZBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* b1, const uint8_t* b2, int32_t indexFieldCount)
{
    // Whole values, by the first indexFieldCount columns (all for 0), as a
    // search's compare settings would take them; the settings stay as they
    // are.
    const int32_t parts = FKeyRef.PartCount();
    return FKeyRef.CompareRecordBuffers(b1, b2,
                                        indexFieldCount > 0 && indexFieldCount <= parts ? indexFieldCount : parts);
}

// Stricter than CompareRecordBuffersByIndex: texts that the index's rules find equal but that
// differ in their bytes give false here. InsertRecord uses it to tell whether a kept insert
// position still fits the record.
bool TDIZBTreeRecordIndex::SameValueBytesByIndex(const uint8_t* b1, const uint8_t* b2, int32_t indexFieldCount) const
{
    const int32_t parts = FKeyRef.PartCount();
    const int32_t count = indexFieldCount > 0 && indexFieldCount <= parts ? indexFieldCount : parts;
    for (int32_t i = 0; i < count; ++i) {
        const TDIZKeyPart& p = FKeyRef.Part(i);
        const bool null1 = IsFieldNull(b1, p.FieldNo);
        if (null1 != IsFieldNull(b2, p.FieldNo))
            return false;
        // Two nulls are the same value whatever bytes lie in the field, so those bytes are not
        // compared.
        if (null1)
            continue;
        const uint8_t* v1 = b1 + p.OffsetInRecordBuffer;
        const uint8_t* v2 = b2 + p.OffsetInRecordBuffer;
        const size_t size = size_t(p.FullSize - 1);
        // Numbers as one word each (asked at every step, a call of memcmp
        // would cost more than the bytes).
        if (!SameBytes(v1, v2, size))
            return false;
    }
    return true;
}

// Sorts bounds by the first condition alone: -1 for a lower bound, 1 for an upper one, and 0 for
// others such as an equality.
int TDIZBTreeRecordIndex::CompareConditions(const TDIZScanSearchCondition& c1, const TDIZScanSearchCondition&)
{
    if (c1.Condition == scGreater || c1.Condition == scGreaterEqual)
        return -1;
    if (c1.Condition == scLower || c1.Condition == scLowerEqual)
        return 1;
    return 0;
}

// Estimates a range's size from where its edges lie in the tree, without walking the leaves. The
// two conditions may come in either order: with "below 20" and "above 5", CompareConditions
// answers 1 and the second becomes the lower bound. first and last are filled only if both are
// given.
int64_t TDIZBTreeRecordIndex::GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                                        const TDIZScanSearchCondition& range1,
                                                        const TDIZScanSearchCondition& range2, TDIZKeyPath* first,
                                                        TDIZKeyPath* last)
{
    RequireRoot(ec::GetApproxRangeRecordCountIndexError);
    const TDIZScanSearchCondition& lower = CompareConditions(range1, range2) < 0 ? range1 : range2;
    const TDIZScanSearchCondition& upper = &lower == &range1 ? range2 : range1;
    TDIZKeyPath p1, p2;
    {
        TDIZKeyBuffer k = MakeKey(lower.KeyRecordBuffer);
        // Both edges are searched under the lower condition's field count, and without partial
        // comparison.
        CompareSettings settings(FKeyRef, lower.KeyFieldCount, nullptr, false);
        if (!FTree.FindByCondition(sessionID, FIndexDef.RootPageNo(), true, k.data(), lower.Condition, p1))
            return 0;
        // An equality usually ends in the leaf of its first entry: its last
        // entry is found there, without a second descent.
        const bool oneKey = &lower == &upper && lower.Condition == scEqual;
        if (!oneKey || !FTree.FindLastInLeaf(sessionID, p1, k.data(), scEqual, p2)) {
            TDIZKeyBuffer k2 = MakeKey(upper.KeyRecordBuffer);
            if (!FTree.FindByCondition(sessionID, FIndexDef.RootPageNo(), false, k2.data(), upper.Condition, p2))
                return 0;
        }
    }
    if (first && last) {
        *first = p1;
        *last = p2;
    }
    // From the first match up to and including the last one: a range of
    // one record counts 1, not 0 (which means "nothing found").
    double share = p2.GetApproxRecNoInPercents() - p1.GetApproxRecNoInPercents();
    int64_t n = int64_t(std::llround(share * double(tableRecordCount))) + 1;
    // The shares are fractions: 0.25 of 200 records gives 50 + 1 = 51. If the edges cross, say by
    // -0.1, the sum is -20 + 1 and is raised to 0; a range over everything is held to the table's
    // count.
    return std::clamp<int64_t>(n, 0, tableRecordCount);
}

// Tells whether a unique or primary index has room for the record's key, and keeps the position
// found, so that the InsertRecord that follows can do without a second descent.
bool TDIZBTreeRecordIndex::CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer)
{
    if (!FIndexDef.Unique() && !FIndexDef.Primary())
        return true;
    RequireRoot(ec::CanInsertRecordIndexError);
    // Cleared before the search, so that neither a refusal nor an error leaves an older position
    // behind for the next insert.
    FInsertAtKept = false;
    FInsertKey = MakeKey(recordBuffer);
    if (!FTree.FindUniqueInsertPosition(sessionID, FIndexDef.RootPageNo(), FInsertKey.data(), FInsertAt))
        return false;
    // With cut parts, different records can make the same short key. A copy of the record lets
    // InsertRecord check the whole values; an empty copy means that the key alone is enough.
    if (FKeyRef.HasCutParts())
        FInsertRecord.assign(recordBuffer, recordBuffer + LTable.FieldManager->MemoryRecordBufferSize());
    else
        FInsertRecord.clear();
    FInsertAtKept = true;
    return true;
}

// Unchanged key values must be let through without a search, because it would meet the record's
// own entry and take it for a duplicate.
bool TDIZBTreeRecordIndex::CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer,
                                           const uint8_t* newRecordBuffer)
{
    if (CompareRecordBuffersByIndex(oldRecordBuffer, newRecordBuffer, FKeyRef.PartCount()) == 0)
        return true;
    return CanInsertRecord(sessionID, newRecordBuffer);
}

// Uses the position CanInsertRecord found if it was for the same key and values, and otherwise
// descends from the root. The second way is also taken if the tree declines the kept position.
void TDIZBTreeRecordIndex::InsertRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer)
{
    RequireRoot(ec::InsertRecordIndexError);
    TDIZKeyBuffer key = MakeKey(recordBuffer);
    auto ref = Ref(recordID);
    const bool kept = FInsertAtKept;
    // The position serves one insert at most, since the tree it was found in changes with it.
    FInsertAtKept = false;
    if (kept && key == FInsertKey &&
        (FInsertRecord.empty() || SameValueBytesByIndex(FInsertRecord.data(), recordBuffer, 0)) &&
        FTree.InsertAtFoundPosition(sessionID, key.data(), ref.data(), FInsertAt))
        return;
    TDIZKeyPath path;
    FTree.InsertEntry(sessionID, FIndexDef.RootPageNo(), key.data(), ref.data(), path);
}

// An entry is found by key and reference together, so the buffer must hold the values it was
// inserted with. With other values the entry is missed and the error is raised.
void TDIZBTreeRecordIndex::DeleteRecord(int32_t sessionID, const TDIZPageItemID& recordID, const uint8_t* recordBuffer)
{
    RequireRoot(ec::InsertRecordIndexError);
    TDIZKeyBuffer key = MakeKey(recordBuffer);
    auto ref = Ref(recordID);
    if (!FTree.DeleteEntry(sessionID, FIndexDef.RootPageNo(), key.data(), ref.data()))
        RaiseDIZ(ec::DeleteRecordIndexError, "Index error: cannot delete entry. Entry not found");
}

// For the length of the delete the key reference holds the stored bytes under the record's id.
// They are cleared on every way out, so that an error in the delete does not leave FKeyRef with a
// pointer the caller may soon free.
void TDIZBTreeRecordIndex::DeleteStoredRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                              const uint8_t* storedRecord)
{
    FKeyRef.SetStoredRecord(recordID, storedRecord);
    auto clear = rtl::ScopeExit([this] { FKeyRef.ClearStoredRecord(); });
    DeleteRecord(sessionID, recordID, storedRecord);
}

// Takes two calls around the storing of the record: with true before it, to remove the old entry
// while the stored values still match it, and with false after it, to insert the new one. Changing
// Name from "A" to "B" deletes A in the first call and inserts B in the second. If the indexed
// values compare equal, both calls do nothing.
void TDIZBTreeRecordIndex::UpdateRecord(int32_t sessionID, const TDIZPageItemID& recordID,
                                        const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer,
                                        bool beforeNewRecordIsStored)
{
    if (CompareRecordBuffersByIndex(oldRecordBuffer, newRecordBuffer, FKeyRef.PartCount()) == 0)
        return;
    if (beforeNewRecordIsStored) {
        RequireRoot(ec::InsertRecordIndexError);
        TDIZKeyBuffer key = MakeKey(oldRecordBuffer);
        auto ref = Ref(recordID);
        if (!FTree.DeleteEntry(sessionID, FIndexDef.RootPageNo(), key.data(), ref.data()))
            RaiseDIZ(ec::UpdateRecordIndexError, "Index error: cannot delete entry. Entry not found");
    } else {
        InsertRecord(sessionID, recordID, newRecordBuffer);
    }
}

// Whole-number division: 480 data bytes and 44-byte keys give 480 / 48 = 10.
// ApplyDistinctToRecordBitmap hands the figure to its walk guard.
int32_t TDIZBTreeRecordIndex::GetMaxEntriesPerPage() const
{
    return LTable.PageManager->PageDataSize() / (FKeyRef.ShortKeySize() + 4);
}

}  // namespace engine
