#include "engine/storage/btree.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <set>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/file_format.h"
#include "engine/storage/storage_support.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

using enum TDIZSearchCondition;
using enum TDIZKeyPathPosition;
namespace bp = btree_page;

namespace {

void PutRef(uint8_t* out, int32_t pageNo)
{
    PutI32(out, pageNo);
}

[[noreturn]] void Integrity(int code, int32_t pageNo, int32_t entryNo)
{
    RaiseDIZ(code, "Index integrity error. PageNo=%d EntryNo=%d", {int64_t(pageNo), int64_t(entryNo)});
}

// Trees need room for a few entries a page, else splits could not end.
constexpr int32_t MinEntriesPerPage = 3;

}  // namespace

void TDIZWalkGuard::Step(int32_t pageNo, int32_t entryNo)
{
    if (++FSteps < 1024)
        return;
    if (FLimit < 0)
        FLimit = (int64_t(std::max(LPageManager->GetPageCount(), 0)) + 1) * std::max<int64_t>(FPerPage, 1);
    if (FSteps > FLimit)
        RaiseDIZ(ec::StepIndexIntegrityError, "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                 {int64_t(pageNo), int64_t(entryNo)});
}

// ---------------------------------------------------------------------------
// TDIZBTreePage

namespace {

// Set once the thread's spare list is gone (a wrapper freed later, by an
// object that outlives it, goes back to the heap).
thread_local bool SparesGone = false;

// Spare page wrappers of this thread, freed when it ends.
struct SparePageWrappers {
    static constexpr size_t Max = 64;
    void* Items[Max] = {};
    size_t Count = 0;
    ~SparePageWrappers()
    {
        SparesGone = true;
        while (Count > 0)
            ::operator delete(Items[--Count]);
    }
};

SparePageWrappers* Spares()
{
    if (SparesGone)
        return nullptr;
    thread_local SparePageWrappers spares;
    return &spares;
}

}  // namespace

void* TDIZBTreePage::operator new(size_t size)
{
    SparePageWrappers* spares = Spares();
    if (spares && size == sizeof(TDIZBTreePage) && spares->Count > 0)
        return spares->Items[--spares->Count];
    return ::operator new(size);
}

void TDIZBTreePage::operator delete(void* p, size_t size) noexcept
{
    if (!p)
        return;
    SparePageWrappers* spares = Spares();
    if (spares && size == sizeof(TDIZBTreePage) && spares->Count < SparePageWrappers::Max) {
        spares->Items[spares->Count++] = p;
        return;
    }
    ::operator delete(p);
}

TDIZBTreePage::~TDIZBTreePage()
{
    if (!LPage)
        return;
    try {
        LPage->PageManager()->PutPage(LPage);
    } catch (...) {  // swallowed: a page superseded while in use; the operation that used it fails on its own
    }
}

std::unique_ptr<TDIZBTreePage> TDIZBTreePage::AddIndexPage(TDIZPageManager* pm, TDIZBTreeKeyRef* keyRef,
                                                           int32_t sessionID)
{
    TDIZPage* page = pm->AddPage(sessionID, ptTableIndex);
    auto p = std::make_unique<TDIZBTreePage>(page, keyRef);
    p->Init();
    return p;
}

std::unique_ptr<TDIZBTreePage> TDIZBTreePage::GetIndexPage(TDIZPageManager* pm, TDIZBTreeKeyRef* keyRef,
                                                           int32_t sessionID, int32_t pageNo)
{
    if (pageNo < 0)
        RaiseDIZ(ec::GetIndexPageInvalidPageNumber, "Invalid page number");
    TDIZPage* page = pm->GetPage(sessionID, pageNo, ptTableIndex, true);
    auto p = std::make_unique<TDIZBTreePage>(page, keyRef);
    // A page as stored (not yet changed by this session) must hold entries
    // of this tree's size that fit it; a damaged file must not make the
    // entry accessors reach outside the page.
    if (!page->IsDirty && (p->KeyPrefixSize() != keyRef->ShortKeySize() ||
                           int64_t(p->EntriesOffset()) + int64_t(p->EntryCount()) * p->EntrySize() > p->PageDataSize()))
        Integrity(ec::RaiseIntegrityIndexIntegrityError, pageNo, p->EntryCount());
    return p;
}

int32_t TDIZBTreePage::LeftPageNo() const
{
    return GetI32(D() + bp::LeftPageNo);
}
void TDIZBTreePage::SetLeftPageNo(int32_t v)
{
    PutI32(D() + bp::LeftPageNo, v);
}
int32_t TDIZBTreePage::RightPageNo() const
{
    return GetI32(D() + bp::RightPageNo);
}
void TDIZBTreePage::SetRightPageNo(int32_t v)
{
    PutI32(D() + bp::RightPageNo, v);
}
uint16_t TDIZBTreePage::KeyPrefixSize() const
{
    return GetU16(D() + bp::KeyPrefixSize);
}
void TDIZBTreePage::SetKeyPrefixSize(uint16_t v)
{
    PutU16(D() + bp::KeyPrefixSize, v);
}
int32_t TDIZBTreePage::EntryCount() const
{
    return GetU16(D() + bp::EntryCount);
}
void TDIZBTreePage::SetEntryCount(int32_t v)
{
    PutU16(D() + bp::EntryCount, uint16_t(v));
}
uint16_t TDIZBTreePage::PagePrefixSize() const
{
    return GetU16(D() + bp::PagePrefixSize);
}
int32_t TDIZBTreePage::ChildPageNo(int32_t position) const
{
    return GetI32(GetPReference(position));
}

void TDIZBTreePage::Init()
{
    std::memset(D(), 0, size_t(PageDataSize()));
    SetLeftPageNo(-1);
    SetRightPageNo(-1);
    MarkDirty();
}

void TDIZBTreePage::InitAsRoot()
{
    Init();
    SetIsRoot(true);
    SetIsLeaf(true);
    D()[bp::HasKeys] = 1;
    SetKeyPrefixSize(uint16_t(LKeyRef->ShortKeySize()));
}

void TDIZBTreePage::CopyFrom(const TDIZBTreePage& source, int32_t startNo, int32_t count)
{
    std::memcpy(D(), source.D(), size_t(source.EntriesOffset()));
    std::memcpy(GetPKey(0), source.GetPKey(startNo), size_t(count) * size_t(EntrySize()));
    SetEntryCount(count);
    int32_t used = EntriesOffset() + count * EntrySize();
    if (used < PageDataSize())
        std::memset(D() + used, 0, size_t(PageDataSize() - used));
    MarkDirty();
}

void TDIZBTreePage::AppendFrom(const TDIZBTreePage& source, int32_t startNo, int32_t count)
{
    std::memcpy(GetPKey(EntryCount()), source.GetPKey(startNo), size_t(count) * size_t(EntrySize()));
    SetEntryCount(EntryCount() + count);
    MarkDirty();
}

void TDIZBTreePage::InsertFrom(const TDIZBTreePage& source, int32_t startNo, int32_t count)
{
    size_t e = size_t(EntrySize());
    std::memmove(GetPKey(count), GetPKey(0), size_t(EntryCount()) * e);
    std::memcpy(GetPKey(0), source.GetPKey(startNo), size_t(count) * e);
    SetEntryCount(EntryCount() + count);
    MarkDirty();
}

void TDIZBTreePage::UpdateKey(int32_t position, const uint8_t* key)
{
    std::memcpy(GetPKey(position), key, KeyPrefixSize());
    MarkDirty();
}

void TDIZBTreePage::UpdateReference(int32_t position, const uint8_t* reference)
{
    std::memcpy(GetPReference(position), reference, size_t(ReferenceSize()));
    MarkDirty();
}

bool TDIZBTreePage::HasRoomForEntry() const
{
    return (EntryCount() + 1) * EntrySize() + PagePrefixSize() + bp::HeaderSize <= PageDataSize();
}

bool TDIZBTreePage::IsOverflowed() const
{
    return EntryCount() * EntrySize() + PagePrefixSize() + bp::HeaderSize > PageDataSize();
}

bool TDIZBTreePage::IsUnderflowed() const
{
    return EntryCount() * EntrySize() < (PageDataSize() - PagePrefixSize() - bp::HeaderSize) / 2;
}

bool TDIZBTreePage::CanMergeWith(const TDIZBTreePage& sibling) const
{
    // An empty page moves nothing: it can always go.
    if (EntryCount() == 0)
        return true;
    return (EntryCount() + sibling.EntryCount()) * EntrySize() + EntriesOffset() < sibling.PageDataSize();
}

void TDIZBTreePage::EnlargeForEntry()
{
    EnlargePageBuffer(PageSize() + EntrySize());
}

void TDIZBTreePage::InsertEntryAt(const uint8_t* key, const uint8_t* reference, int32_t position)
{
    if (!HasRoomForEntry())
        EnlargeForEntry();
    size_t e = size_t(EntrySize());
    int32_t n = EntryCount();
    std::memmove(GetPKey(position + 1), GetPKey(position), size_t(n - position) * e);
    std::memset(GetPKey(position), 0, e);
    if (key)
        std::memcpy(GetPKey(position), key, KeyPrefixSize());
    std::memcpy(GetPReference(position), reference, size_t(ReferenceSize()));
    SetEntryCount(n + 1);
    MarkDirty();
}

void TDIZBTreePage::DeleteEntryAt(int32_t position)
{
    int32_t n = EntryCount();
    if (n <= 0)
        RaiseDIZ(ec::DeleteEntryAtIndexError, "Index error: page is empty");
    size_t e = size_t(EntrySize());
    std::memmove(GetPKey(position), GetPKey(position + 1), size_t(n - position - 1) * e);
    std::memset(GetPKey(n - 1), 0, e);
    SetEntryCount(n - 1);
    MarkDirty();
}

// ---------------------------------------------------------------------------
// TDIZBTree: comparisons and searches inside a page

TDIZBTree::PagePtr TDIZBTree::Get(int32_t sessionID, int32_t pageNo) const
{
    return TDIZBTreePage::GetIndexPage(LPageManager, LKeyRef, sessionID, pageNo);
}

int TDIZBTree::CompareEntryWithReference(const TDIZBTreePage& page, int32_t sessionID, int32_t position,
                                         const uint8_t* key, const uint8_t* reference) const
{
    if (page.IsLeaf())
        return TDIZBTreeKeyRef::CompareReferences(reference, page.GetPReference(position), page.ReferenceSize());
    PagePtr child = Get(sessionID, page.ChildPageNo(position));
    std::vector<uint8_t>& firstKey = FEdgeKey;
    std::vector<uint8_t>& firstRef = FEdgeReference;
    firstKey.resize(size_t(LKeyRef->ShortKeySize()));
    firstRef.resize(LKeyRef->ReferenceSize());
    if (!GetEdgeEntry(sessionID, *child, false, firstKey.data(), firstRef.data()))
        return 1;
    int c = LKeyRef->CompareShortKeys(key, firstKey.data(), true, sessionID, reference, firstRef.data());
    if (c == 0)
        c = TDIZBTreeKeyRef::CompareReferences(reference, firstRef.data(), LKeyRef->ReferenceSize());
    return c;
}

namespace {

// The halving of the entries lo..hi of a page by compareAt (the sought
// entry against the one at a position): the position of an entry that
// compares equal (kind kppOnKey), else the one the sought entry belongs
// before (kppBeforeKey).
template <class CompareAt> int32_t Halve(int32_t lo, int32_t hi, const CompareAt& compareAt, TDIZKeyPathPosition& kind)
{
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int c = compareAt(mid);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            kind = TDIZKeyPathPosition::kppOnKey;
            return mid;
        }
    }
    kind = TDIZKeyPathPosition::kppBeforeKey;
    return lo;
}

}  // namespace

int32_t TDIZBTree::FindPosition(const TDIZBTreePage& page, TPageSearch search, int32_t sessionID, TEqualEntry equal,
                                TDIZKeyPathPosition& kind, const uint8_t* reference, const uint8_t* key) const
{
    const bool mayUseFullKeys = search == TPageSearch::AllByFullKeys;
    const int32_t low = mayUseFullKeys ? 0 : 1;
    int32_t n = page.EntryCount();
    if (n == 0) {
        kind = kppEOF;
        return 0;
    }
    // The page's layout is read once for the whole search.
    const uint8_t* entries = page.GetPKey(0);
    const size_t entrySize = size_t(page.EntrySize());
    const size_t keySize = page.KeyPrefixSize();
    const bool leaf = page.IsLeaf();
    auto compareAt = [&](int32_t at) {
        const uint8_t* entry = entries + size_t(at) * entrySize;
        return LKeyRef->CompareInSearch(key, entry, mayUseFullKeys, sessionID, leaf ? entry + keySize : nullptr);
    };
    if (reference)
        return FindEntryPosition(page, sessionID, kind, reference, key, low, compareAt,
                                 mayUseFullKeys && LKeyRef->HasCutParts(), equal == TEqualEntry::Last);
    if (equal != TEqualEntry::Any) {
        // The edge of the run of entries equal to the key by one halving:
        // entries stand in key order, so those before the run compare
        // greater, those after it lower (a run of a non-unique key can fill
        // the page).  First: the first entry not below the key; Last: the
        // entry after the last one not above it.  Whether the entry beside
        // the edge is equal is known from its comparison.
        const bool first = equal == TEqualEntry::First;
        int32_t lo = low, hi = n;
        bool edgeEqual = false;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const int c = compareAt(mid);
            if (first ? c > 0 : c >= 0) {
                lo = mid + 1;
                if (!first)
                    edgeEqual = c == 0;
            } else {
                hi = mid;
                if (first)
                    edgeEqual = c == 0;
            }
        }
        if (edgeEqual) {
            kind = kppOnKey;
            return first ? lo : lo - 1;
        }
        kind = kppBeforeKey;
        return lo;
    }
    return Halve(low, n - 1, compareAt, kind);
}

template <class CompareAt>
int32_t TDIZBTree::FindEntryPosition(const TDIZBTreePage& page, int32_t sessionID, TDIZKeyPathPosition& kind,
                                     const uint8_t* reference, const uint8_t* key, int32_t low,
                                     const CompareAt& compareAt, bool tiesByFullKeys, bool likelyAfterRun) const
{
    // The order of the search is (key, reference).  Where the short keys
    // tie (equal keys, or cut texts) it takes full keys or a child's first
    // entry to decide, which may mean reading a record.  The search halves
    // by the short keys; once it meets a tie that lies below the entry and
    // is followed by more ties, it finds the end of that run by the short
    // keys alone and decides there first: inserts of a key arriving again
    // (a new record, a later reference) belong behind the run.  Where the
    // entry most likely goes there (likelyAfterRun: an insert) the end is
    // tried before the tie itself, so that one full-key comparison places
    // it.  Only when the entry lies before the run's end does the search go
    // on by halving.
    // Ties of cut texts need not stand together (the short keys do not
    // order them as their values), so the end counts only where the entry
    // after it is known to lie above the key: the short keys decide it so,
    // or an earlier step did.
    const uint8_t* entries = page.GetPKey(0);
    const size_t entrySize = size_t(page.EntrySize());
    auto shortAt = [&](int32_t at) {
        return LKeyRef->CompareInSearch(key, entries + size_t(at) * entrySize, false, sessionID, nullptr);
    };
    int32_t lo = low, hi = page.EntryCount() - 1;
    if (page.IsLeaf() && !LKeyRef->HasCutParts()) {
        // The short keys are the whole keys: the entries stand in the order
        // of (short key, reference), and a plain halving finds the place in
        // the fewest comparisons.
        const size_t keySize = page.KeyPrefixSize();
        const int32_t referenceSize = page.ReferenceSize();
        auto entryAt = [&](int32_t at) {
            const int c = shortAt(at);
            return c != 0 ? c
                          : TDIZBTreeKeyRef::CompareReferences(reference, entries + size_t(at) * entrySize + keySize,
                                                               referenceSize);
        };
        return Halve(lo, hi, entryAt, kind);
    }
    // Called on ties of the short keys only: where no full key can decide
    // them, the reference does.  (The full keys are compared also at the
    // entry of the reference itself: a key that is not its record's is
    // not found.)
    auto exactAt = [&](int32_t at) {
        int c = tiesByFullKeys ? compareAt(at) : 0;
        return c != 0 ? c : CompareEntryWithReference(page, sessionID, at, key, reference);
    };
    bool runEndSeen = false;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        int c = shortAt(mid);
        const bool tie = c == 0;
        if (tie && !likelyAfterRun)
            c = exactAt(mid);
        if (tie && (likelyAfterRun || c > 0) && !runEndSeen && mid < hi && shortAt(mid + 1) == 0) {
            runEndSeen = true;
            int32_t end = mid + 1;
            for (int32_t a = mid + 2, b = hi; a <= b;) {
                const int32_t m = a + (b - a) / 2;
                if (shortAt(m) == 0) {
                    end = m;
                    a = m + 1;
                } else {
                    b = m - 1;
                }
            }
            const bool aboveAfterEnd = end == hi || shortAt(end + 1) < 0;
            const int ce = exactAt(end);
            if (ce == 0) {
                kind = kppOnKey;
                return end;
            }
            if (ce > 0 && aboveAfterEnd) {
                kind = kppBeforeKey;
                return end + 1;
            }
            if (ce > 0) {
                lo = end + 1;
            } else {
                // Below the end: on by halving, past the tie where it is
                // known to lie below the entry.
                if (!likelyAfterRun)
                    lo = mid + 1;
                hi = end - 1;
            }
            continue;
        }
        if (tie && likelyAfterRun)
            c = exactAt(mid);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            kind = kppOnKey;
            return mid;
        }
    }
    kind = kppBeforeKey;
    return lo;
}

bool TDIZBTree::GetEdgeEntry(int32_t sessionID, const TDIZBTreePage& page, bool last, uint8_t* key, uint8_t* reference,
                             int32_t depth) const
{
    int32_t n = page.EntryCount();
    if (n == 0)
        return false;
    if (depth >= TDIZKeyPath::MaxLevels)  // child links that lead up again
        Integrity(ec::StepIndexIntegrityError, page.PageNo(), last ? n - 1 : 0);
    int32_t at = last ? n - 1 : 0;
    if (page.IsLeaf()) {
        std::memcpy(key, page.GetPKey(at), page.KeyPrefixSize());
        if (reference)
            std::memcpy(reference, page.GetPReference(at), size_t(page.ReferenceSize()));
        return true;
    }
    PagePtr child = Get(sessionID, page.ChildPageNo(at));
    return GetEdgeEntry(sessionID, *child, last, key, reference, depth + 1);
}

// ---------------------------------------------------------------------------
// Creation, emptying, dropping

int32_t TDIZBTree::CreateRoot(int32_t sessionID)
{
    ++FChanges;
    PagePtr root = TDIZBTreePage::AddIndexPage(LPageManager, LKeyRef, sessionID);
    root->InitAsRoot();
    int32_t nodeEntry = LKeyRef->ShortKeySize() + bp::NodeReferenceSize;
    int32_t leafEntry = LKeyRef->ShortKeySize() + LKeyRef->ReferenceSize();
    int32_t room = root->PageDataSize() - bp::HeaderSize;
    if (LKeyRef->ShortKeySize() > 0xFFFF || room / std::max(nodeEntry, leafEntry) < MinEntriesPerPage)
        RaiseDIZ(ec::SetFieldDataFieldNotCurrent, "Index key is too long for the database page size");
    return root->PageNo();
}

void TDIZBTree::CollectPages(int32_t sessionID, const TDIZBTreePage& page, int32_t depth, std::vector<int32_t>& pages,
                             std::set<int32_t>& seen) const
{
    // A damaged file may lead a child link back up the tree or to a page
    // twice: each page is counted once and the descent is bounded.
    if (depth >= TDIZKeyPath::MaxLevels)
        Integrity(ec::StepIndexIntegrityError, page.PageNo(), 0);
    if (!seen.insert(page.PageNo()).second)
        return;
    if (!page.IsLeaf()) {
        for (int32_t i = 0; i < page.EntryCount(); ++i) {
            int32_t childNo = page.ChildPageNo(i);
            if (seen.count(childNo) != 0)
                continue;
            PagePtr child = Get(sessionID, childNo);
            CollectPages(sessionID, *child, depth + 1, pages, seen);
        }
    }
    pages.push_back(page.PageNo());
}

void TDIZBTree::FreeAllPages(int32_t sessionID, TDIZBTreePage& page, bool keepRootPage)
{
    std::vector<int32_t> pages;
    std::set<int32_t> seen;
    CollectPages(sessionID, page, 0, pages, seen);
    for (int32_t pageNo : pages)
        if (!(keepRootPage && pageNo == page.PageNo()))
            LPageManager->RemovePage(sessionID, pageNo);
}

void TDIZBTree::Empty(int32_t sessionID, int32_t rootPageNo)
{
    ++FChanges;
    PagePtr root = Get(sessionID, rootPageNo);
    FreeAllPages(sessionID, *root, true);
    root->InitAsRoot();
}

void TDIZBTree::Drop(int32_t sessionID, int32_t rootPageNo)
{
    ++FChanges;
    std::vector<int32_t> pages;
    {
        PagePtr root = Get(sessionID, rootPageNo);
        std::set<int32_t> seen;
        CollectPages(sessionID, *root, 0, pages, seen);
    }
    for (int32_t pageNo : pages)
        LPageManager->RemovePage(sessionID, pageNo);
}

// ---------------------------------------------------------------------------
// Insertion

void TDIZBTree::InsertEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference,
                            TDIZKeyPath& keyPath)
{
    ++FChanges;
    keyPath.Clear();
    PagePtr root = Get(sessionID, rootPageNo);
    InsertLeafEntry(sessionID, *root, key, reference, keyPath);
}

bool TDIZBTree::FindUniqueInsertPosition(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, TInsertPosition& at)
{
    // InsertLeafEntry's descent, with a reference above every record's in
    // place of the new record's (not known yet): the reference decides
    // only between entries of equal keys, and there are none unless the key
    // is refused.  An equal key's entry then stands right before the place,
    // in the leaf or at the end of a leaf to its left.
    FTopReference.assign(LKeyRef->ReferenceSize(), 0xFF);
    if (FTopReference.size() == 6)
        FTopReference[3] = 0x7F;  // a record's page number is signed (see CompareReferences)
    const uint8_t* top = FTopReference.data();
    at.Path.Clear();
    at.SessionID = sessionID;
    at.TreeChanges = FChanges;
    TDIZKeyPathPosition kind = kppUnknown;
    PagePtr page = Get(sessionID, rootPageNo);
    while (!page->IsLeaf()) {
        int32_t pos =
            FindPosition(*page, TPageSearch::FromSecondByShortKeys, sessionID, TEqualEntry::Last, kind, top, key);
        if (kind == kppBeforeKey)
            --pos;
        pos = std::max(pos, 0);
        at.Path.AddItem(page->PageNo(), pos, page->EntryCount());  // 20051 past the deepest tree
        page = Get(sessionID, page->ChildPageNo(pos));
    }
    const int32_t pos = FindPosition(*page, TPageSearch::AllByFullKeys, sessionID, TEqualEntry::Last, kind, top, key);
    at.Path.AddItem(page->PageNo(), pos, page->EntryCount());
    int32_t before = pos - 1;
    if (before < 0) {
        // The entry before the leaf's first: a step back along the tree.
        TDIZKeyPath prior = at.Path;
        page.reset();
        if (!GetPriorPosition(sessionID, prior))
            return true;  // the place is the tree's first
        const TDIZKeyPathItem& item = prior.Items[size_t(prior.Count - 1)];
        page = Get(sessionID, item.PageNo);
        before = item.EntryNo;
    }
    return LKeyRef->CompareShortKeys(key, page->GetPKey(before), true, sessionID, nullptr,
                                     page->GetPReference(before)) != 0;
}

bool TDIZBTree::InsertAtFoundPosition(int32_t sessionID, const uint8_t* key, const uint8_t* reference,
                                      const TInsertPosition& at)
{
    if (at.SessionID != sessionID || at.TreeChanges != FChanges || at.Path.Count <= 0)
        return false;
    const TDIZKeyPathItem& end = at.Path.Items[size_t(at.Path.Count - 1)];
    PagePtr leaf = Get(sessionID, end.PageNo);
    if (!leaf->IsLeaf() || leaf->EntryCount() != end.EntryCount || end.EntryNo < 0 || end.EntryNo > end.EntryCount)
        return false;
    ++FChanges;
    // The nodes above as InsertLeafEntry passes them: the separator after
    // the chosen child raised where a cut key tied it, the path kept for a
    // split.
    TDIZKeyPath keyPath;
    const bool cut = LKeyRef->HasCutParts();
    for (int32_t level = 0; level + 1 < at.Path.Count; ++level) {
        const TDIZKeyPathItem& item = at.Path.Items[size_t(level)];
        if (cut) {
            PagePtr node = Get(sessionID, item.PageNo);
            RaiseSeparatorPassedOnTie(sessionID, *node, item.EntryNo + 1, key);
        }
        keyPath.AddItem(item.PageNo, item.EntryNo, item.EntryCount);
    }
    leaf->InsertEntryAt(key, reference, end.EntryNo);
    if (leaf->IsOverflowed())
        Split(sessionID, *leaf, keyPath, end.EntryNo);
    return true;
}

void TDIZBTree::InsertLeafEntry(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                                TDIZKeyPath& keyPath)
{
    TDIZKeyPathPosition kind = kppUnknown;
    if (!page.IsLeaf()) {
        int32_t pos =
            FindPosition(page, TPageSearch::FromSecondByShortKeys, sessionID, TEqualEntry::Last, kind, reference, key);
        if (kind == kppBeforeKey)
            --pos;
        pos = std::max(pos, 0);
        RaiseSeparatorPassedOnTie(sessionID, page, pos + 1, key);
        keyPath.AddItem(page.PageNo(), pos, page.EntryCount());
        PagePtr child = Get(sessionID, page.ChildPageNo(pos));
        InsertLeafEntry(sessionID, *child, key, reference, keyPath);
        return;
    }
    int32_t pos = FindPosition(page, TPageSearch::AllByFullKeys, sessionID, TEqualEntry::Last, kind, reference, key);
    page.InsertEntryAt(key, reference, pos);
    if (page.IsOverflowed()) {
        Split(sessionID, page, keyPath, pos);
        keyPath.Clear();
    } else {
        keyPath.AddItem(page.PageNo(), pos, page.EntryCount());
    }
}

void TDIZBTree::RaiseSeparatorPassedOnTie(int32_t sessionID, TDIZBTreePage& page, int32_t position, const uint8_t* key)
{
    // A separator is a lower bound of its child, the child's first key when
    // it was made; deletes may leave it below that key.  A key the short
    // keys cannot tell from the separator (a cut text) was sent left by the
    // child's first entry, although it may lie above the separator's own
    // value.  Keys the short keys do order against the separator rely on
    // every entry to its left lying below it: raised to the child's first
    // key, which the new key lies below, the separator holds that again.
    if (!LKeyRef->HasCutParts() || position >= page.EntryCount())
        return;
    const uint8_t* separator = page.GetPKey(position);
    if (LKeyRef->CompareShortKeys(key, separator, false, sessionID, nullptr, nullptr) != 0)
        return;
    PagePtr child = Get(sessionID, page.ChildPageNo(position));
    std::vector<uint8_t>& first = FEdgeKey;
    first.resize(size_t(page.KeyPrefixSize()));
    if (GetEdgeEntry(sessionID, *child, false, first.data(), nullptr) &&
        std::memcmp(first.data(), separator, first.size()) != 0)
        page.UpdateKey(position, first.data());
}

void TDIZBTree::InsertNodeEntry(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                                TDIZKeyPath& keyPath)
{
    if (page.IsLeaf())
        RaiseDIZ(ec::InsertNodeEntryInternalIndexError, "Internal index error");
    int32_t n = page.EntryCount();
    int32_t pos = n <= 1 ? n : keyPath.Items[size_t(keyPath.ItemNo)].EntryNo + 1;
    page.InsertEntryAt(key, reference, pos);
    if (page.IsOverflowed())
        Split(sessionID, page, keyPath, pos);
    else
        page.MarkDirty();
}

int32_t TDIZBTree::SplitPoint(int32_t entryCount, int32_t insertedAt, bool leaf)
{
    // Keys that keep arriving in order (autoincrement numbers, dates, the
    // positions of one invoice) always land at one end of a page: the
    // split leaves the page they passed full instead of half empty.  A
    // node's first entry (the way to its leftmost child) stays where it
    // is, so keys arriving in falling order land just behind it there.
    // Any other insert splits in the middle.
    if (insertedAt == entryCount - 1)
        return entryCount - 1;
    if (leaf && insertedAt == 0)
        return 1;
    if (!leaf && insertedAt == 1 && entryCount > 3)
        return 2;
    return entryCount / 2;
}

void TDIZBTree::Split(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, int32_t insertedAt)
{
    const int32_t n = page.EntryCount();
    int32_t h = SplitPoint(n, insertedAt, page.IsLeaf());
    if (page.IsLeaf() && insertedAt > 0 && insertedAt < n - 1) {
        // A key of a non-unique index arriving again lands at the end of
        // its run of equal keys.  When the run fills the page up to there,
        // the split goes right behind it: the run keeps growing at the end
        // of a page that holds nothing else, which then fills up like one
        // taking ascending keys (a split in the middle would leave the
        // run's first half behind in a half-empty page for good).  Only a
        // run that fills at least half of the page is split off that way:
        // a short one (many values, each a few times) would leave a page
        // emptier than a split in the middle does.
        const size_t k = size_t(page.KeyPrefixSize());
        if (insertedAt + 1 >= n / 2 && std::memcmp(page.GetPKey(0), page.GetPKey(insertedAt), k) == 0 &&
            std::memcmp(page.GetPKey(insertedAt), page.GetPKey(insertedAt + 1), k) != 0)
            h = insertedAt + 1;
    }
    if (page.IsRoot())
        SplitRoot(sessionID, page, keyPath, h);
    else
        SplitNonRoot(sessionID, page, keyPath, h);
}

void TDIZBTree::SplitRoot(int32_t sessionID, TDIZBTreePage& root, TDIZKeyPath& keyPath, int32_t h)
{
    PagePtr a = TDIZBTreePage::AddIndexPage(LPageManager, LKeyRef, sessionID);
    PagePtr b = TDIZBTreePage::AddIndexPage(LPageManager, LKeyRef, sessionID);
    int32_t n = root.EntryCount();
    a->CopyFrom(root, 0, h);
    b->CopyFrom(root, h, n - h);
    a->SetIsRoot(false);
    b->SetIsRoot(false);
    a->SetRightPageNo(b->PageNo());
    b->SetLeftPageNo(a->PageNo());
    std::vector<uint8_t> bKey(b->GetPKey(0), b->GetPKey(0) + b->KeyPrefixSize());

    root.SetIsLeaf(false);
    root.SetEntryCount(0);
    std::memset(root.PageData() + root.EntriesOffset(), 0, size_t(root.PageDataSize() - root.EntriesOffset()));
    uint8_t ref[4];
    PutRef(ref, a->PageNo());
    InsertNodeEntry(sessionID, root, nullptr, ref, keyPath);
    PutRef(ref, b->PageNo());
    InsertNodeEntry(sessionID, root, bKey.data(), ref, keyPath);
    root.MarkDirty();
}

void TDIZBTree::SplitNonRoot(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, int32_t h)
{
    PagePtr right = TDIZBTreePage::AddIndexPage(LPageManager, LKeyRef, sessionID);
    int32_t n = page.EntryCount();
    right->CopyFrom(page, h, n - h);
    right->SetIsRoot(false);
    right->SetRightPageNo(page.RightPageNo());
    right->SetLeftPageNo(page.PageNo());
    if (right->RightPageNo() != -1) {
        PagePtr next = Get(sessionID, right->RightPageNo());
        next->SetLeftPageNo(right->PageNo());
        next->MarkDirty();
    }
    page.SetRightPageNo(right->PageNo());
    page.SetEntryCount(h);
    int32_t used = page.EntriesOffset() + h * page.EntrySize();
    std::memset(page.PageData() + used, 0, size_t(page.PageDataSize() - used));
    page.MarkDirty();
    // The separator is the new page's first entry key: on a leaf its
    // smallest key, on a node its first separator (a lower bound as well).
    std::vector<uint8_t> key(right->GetPKey(0), right->GetPKey(0) + right->KeyPrefixSize());
    uint8_t ref[4];
    PutRef(ref, right->PageNo());
    right.reset();

    keyPath.DecLevel();
    PagePtr parent = Get(sessionID, keyPath.CurrentPageNo());
    InsertNodeEntry(sessionID, *parent, key.data(), ref, keyPath);
    keyPath.IncLevel();
}

// ---------------------------------------------------------------------------
// Deletion

bool TDIZBTree::DeleteEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference)
{
    ++FChanges;
    TDIZKeyPath keyPath;
    PagePtr root = Get(sessionID, rootPageNo);
    return DeleteLeafEntry(sessionID, *root, key, reference, keyPath);
}

bool TDIZBTree::FindExactEntry(int32_t sessionID, const TDIZBTreePage& page, const uint8_t* key,
                               const uint8_t* reference, int32_t& position) const
{
    position = -1;
    if (key) {
        TDIZKeyPathPosition kind = kppUnknown;
        int32_t pos = FindPosition(page, TPageSearch::AllByFullKeys, sessionID, TEqualEntry::Any, kind, reference, key);
        if (kind != kppOnKey)
            return false;
        position = pos;
        return true;
    }
    for (int32_t i = 0; i < page.EntryCount(); ++i)
        if (TDIZBTreeKeyRef::CompareReferences(reference, page.GetPReference(i), page.ReferenceSize()) == 0) {
            position = i;
            return true;
        }
    return false;
}

bool TDIZBTree::DeleteLeafEntry(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                                TDIZKeyPath& keyPath)
{
    if (!page.IsLeaf()) {
        TDIZKeyPathPosition kind = kppUnknown;
        int32_t pos =
            FindPosition(page, TPageSearch::FromSecondByShortKeys, sessionID, TEqualEntry::Any, kind, reference, key);
        if (kind == kppBeforeKey)
            --pos;
        pos = std::max(pos, 0);
        keyPath.AddItem(page.PageNo(), pos, page.EntryCount());
        PagePtr child = Get(sessionID, page.ChildPageNo(pos));
        return DeleteLeafEntry(sessionID, *child, key, reference, keyPath);
    }
    int32_t pos = -1;
    if (!FindExactEntry(sessionID, page, key, reference, pos))
        return false;
    page.DeleteEntryAt(pos);
    if (page.IsUnderflowed())
        TryMerge(sessionID, page, keyPath);
    return true;
}

bool TDIZBTree::TryMerge(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath)
{
    if (page.IsRoot())
        return false;
    if (page.LeftPageNo() != -1 && MergeWithSibling(sessionID, page, page.LeftPageNo(), keyPath))
        return true;
    if (page.RightPageNo() != -1 && MergeWithSibling(sessionID, page, page.RightPageNo(), keyPath))
        return true;
    return false;
}

bool TDIZBTree::MergeWithSibling(int32_t sessionID, TDIZBTreePage& page, int32_t siblingNo, TDIZKeyPath& keyPath)
{
    PagePtr sibling = Get(sessionID, siblingNo);
    if (!page.CanMergeWith(*sibling))
        return false;
    if (siblingNo == page.LeftPageNo())
        MergeIntoLeft(sessionID, page, *sibling, keyPath);
    else
        MergeIntoRight(sessionID, page, *sibling, keyPath);
    LPageManager->RemovePage(sessionID, page.PageNo());
    return true;
}

void TDIZBTree::MergeIntoLeft(int32_t sessionID, TDIZBTreePage& page, TDIZBTreePage& sibling, TDIZKeyPath& keyPath)
{
    if (page.RightPageNo() != -1) {
        PagePtr next = Get(sessionID, page.RightPageNo());
        next->SetLeftPageNo(page.LeftPageNo());
        next->MarkDirty();
    }
    keyPath.DecLevel();
    PagePtr parent = Get(sessionID, keyPath.CurrentPageNo());
    if (!page.IsLeaf() && page.EntryCount() > 0) {
        std::vector<uint8_t> first(size_t(page.KeyPrefixSize()));
        if (GetEdgeEntry(sessionID, page, false, first.data(), nullptr))
            page.UpdateKey(0, first.data());
    }
    sibling.AppendFrom(page, 0, page.EntryCount());
    sibling.SetRightPageNo(page.RightPageNo());
    sibling.MarkDirty();
    DeleteNodeEntry(sessionID, *parent, keyPath, true);
}

void TDIZBTree::MergeIntoRight(int32_t sessionID, TDIZBTreePage& page, TDIZBTreePage& sibling, TDIZKeyPath& keyPath)
{
    if (page.LeftPageNo() != -1) {
        PagePtr prev = Get(sessionID, page.LeftPageNo());
        prev->SetRightPageNo(page.RightPageNo());
        prev->MarkDirty();
    }
    keyPath.DecLevel();
    PagePtr parent = Get(sessionID, keyPath.CurrentPageNo());
    if (!page.IsLeaf() && page.EntryCount() > 0 && sibling.EntryCount() > 0) {
        std::vector<uint8_t> first(size_t(sibling.KeyPrefixSize()));
        if (GetEdgeEntry(sessionID, sibling, false, first.data(), nullptr))
            sibling.UpdateKey(0, first.data());
    }
    // The lowest key that moves: the new lower bound of the sibling, where
    // the page was its parent's first child (whose separator is not kept
    // up, see DeleteNodeEntry).
    std::vector<uint8_t> moved;
    if (keyPath.Items[size_t(keyPath.ItemNo)].EntryNo == 0) {
        moved.resize(size_t(page.KeyPrefixSize()));
        if (!GetEdgeEntry(sessionID, page, false, moved.data(), nullptr))
            moved.clear();
    }
    sibling.InsertFrom(page, 0, page.EntryCount());
    sibling.SetLeftPageNo(page.LeftPageNo());
    sibling.MarkDirty();
    DeleteNodeEntry(sessionID, *parent, keyPath, false, moved.empty() ? nullptr : moved.data());
}

void TDIZBTree::DeleteNodeEntry(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, bool mergeWithLeft,
                                const uint8_t* movedFirstKey)
{
    if (page.IsLeaf())
        RaiseDIZ(ec::DeleteNodeEntryInternalIndexError, "Internal index error");
    const int32_t level = keyPath.ItemNo;
    const int32_t e = keyPath.Items[size_t(level)].EntryNo;
    if (e < 0 || e >= page.EntryCount())
        RaiseDIZ(ec::DeleteNodeEntryInternalIndexError, "Internal index error");
    if (mergeWithLeft) {
        // The child's entries went to the end of its left neighbour: when it
        // was this page's first child, the nearest ancestor separator that
        // leads here now starts at this page's second child.  A page left
        // without a second child is merged away itself and its parent does
        // the same at its level.
        if (e == 0 && page.EntryCount() >= 2) {
            int32_t l = level;
            while (l - 1 >= 0 && keyPath.Items[size_t(l - 1)].EntryNo == 0)
                --l;
            if (l - 1 >= 0) {
                const TDIZKeyPathItem& it = keyPath.Items[size_t(l - 1)];
                PagePtr ancestor = Get(sessionID, it.PageNo);
                ancestor->UpdateKey(it.EntryNo, page.GetPKey(1));
            }
        }
    } else {
        // The child's entries went to the front of its right neighbour: the
        // separator of that neighbour becomes the removed child's one.
        int32_t l = level;
        while (l >= 0 && keyPath.Items[size_t(l)].EntryNo >= keyPath.Items[size_t(l)].EntryCount - 1)
            --l;
        if (l >= 0) {
            const TDIZKeyPathItem& it = keyPath.Items[size_t(l)];
            // A node's first separator is not kept up (no search reads it):
            // the removed child's bound is then its lowest entry's key.
            const uint8_t* bound = e == 0 && movedFirstKey ? movedFirstKey : page.GetPKey(e);
            std::vector<uint8_t> key(bound, bound + page.KeyPrefixSize());
            if (l == level) {
                page.UpdateKey(it.EntryNo + 1, key.data());
            } else {
                PagePtr ancestor = Get(sessionID, it.PageNo);
                ancestor->UpdateKey(it.EntryNo + 1, key.data());
            }
        }
    }
    page.DeleteEntryAt(e);
    bool merged = false;
    if (page.IsUnderflowed())
        merged = TryMerge(sessionID, page, keyPath);
    if (!merged && page.IsRoot() && page.EntryCount() == 1)
        CollapseRoot(sessionID, page);
}

void TDIZBTree::CollapseRoot(int32_t sessionID, TDIZBTreePage& root)
{
    PagePtr child = Get(sessionID, root.ChildPageNo(0));
    root.CopyFrom(*child, 0, child->EntryCount());
    root.SetIsRoot(true);
    root.SetLeftPageNo(-1);
    root.SetRightPageNo(-1);
    root.MarkDirty();
    LPageManager->RemovePage(sessionID, child->PageNo());
}

// ---------------------------------------------------------------------------
// Searches

bool TDIZBTree::FindEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference,
                          TDIZKeyPath& position)
{
    position.Clear();
    PagePtr root = Get(sessionID, rootPageNo);
    return FindEntryIn(sessionID, *root, key, reference, position);
}

bool TDIZBTree::FindEntryIn(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, const uint8_t* reference,
                            TDIZKeyPath& position)
{
    if (page.IsLeaf()) {
        int32_t pos = -1;
        if (!FindExactEntry(sessionID, page, key, reference, pos))
            return false;
        position.AddItem(page.PageNo(), pos, page.EntryCount());
        return true;
    }
    if (key) {
        // Key and reference lead to exactly one child, as for an insert.
        TDIZKeyPathPosition kind = kppUnknown;
        int32_t pos =
            FindPosition(page, TPageSearch::FromSecondByShortKeys, sessionID, TEqualEntry::Any, kind, reference, key);
        if (kind == kppBeforeKey)
            --pos;
        pos = std::max(pos, 0);
        position.AddItem(page.PageNo(), pos, page.EntryCount());
        PagePtr child = Get(sessionID, page.ChildPageNo(pos));
        if (FindEntryIn(sessionID, *child, key, reference, position))
            return true;
        position.DeleteLastItem();
        return false;
    }
    for (int32_t i = 0; i < page.EntryCount(); ++i) {
        position.AddItem(page.PageNo(), i, page.EntryCount());
        PagePtr child = Get(sessionID, page.ChildPageNo(i));
        if (FindEntryIn(sessionID, *child, key, reference, position))
            return true;
        position.DeleteLastItem();
    }
    return false;
}

bool TDIZBTree::SeekEntry(int32_t sessionID, int32_t rootPageNo, const uint8_t* key, const uint8_t* reference,
                          TDIZKeyPath& position)
{
    position.Clear();
    PagePtr page = Get(sessionID, rootPageNo);
    for (;;) {
        TDIZKeyPathPosition kind = kppUnknown;
        if (page->IsLeaf()) {
            int32_t n = page->EntryCount();
            int32_t pos =
                FindPosition(*page, TPageSearch::AllByFullKeys, sessionID, TEqualEntry::Any, kind, reference, key);
            if (n == 0)
                return false;
            if (pos < n) {
                position.AddItem(page->PageNo(), pos, n);
                return true;
            }
            position.AddItem(page->PageNo(), n - 1, n);
            return GetNextPosition(sessionID, position);
        }
        int32_t pos =
            FindPosition(*page, TPageSearch::FromSecondByShortKeys, sessionID, TEqualEntry::Any, kind, reference, key);
        if (kind == kppBeforeKey)
            --pos;
        pos = std::max(pos, 0);
        position.AddItem(page->PageNo(), pos, page->EntryCount());
        page = Get(sessionID, page->ChildPageNo(pos));
    }
}

bool TDIZBTree::GetFirstPosition(int32_t sessionID, int32_t rootPageNo, TDIZKeyPath& position)
{
    return FindByCondition(sessionID, rootPageNo, true, nullptr, scNone, position);
}

bool TDIZBTree::GetLastPosition(int32_t sessionID, int32_t rootPageNo, TDIZKeyPath& position)
{
    return FindByCondition(sessionID, rootPageNo, false, nullptr, scNone, position);
}

bool TDIZBTree::FindByCondition(int32_t sessionID, int32_t rootPageNo, bool first, const uint8_t* key,
                                TDIZSearchCondition op, TDIZKeyPath& position)
{
    position.Clear();
    if (!key)
        op = scNone;
    PagePtr root = Get(sessionID, rootPageNo);
    return FindByConditionIn(sessionID, *root, first, key, op, position);
}

bool TDIZBTree::FindLastInLeaf(int32_t sessionID, const TDIZKeyPath& at, const uint8_t* key, TDIZSearchCondition op,
                               TDIZKeyPath& position)
{
    // Only an equality's entries stand together: the first entry after its
    // last one refuses it, and so does every later one.
    if (!key || op != scEqual || at.Count <= 0)
        return false;
    const TDIZKeyPathItem& item = at.Items[size_t(at.Count - 1)];
    PagePtr leaf = Get(sessionID, item.PageNo);
    if (!leaf || !leaf->IsLeaf() || item.EntryNo < 0 || item.EntryNo >= leaf->EntryCount())
        return false;
    TDIZKeyPath local;
    if (!FindLastByCondition(sessionID, *leaf, key, op, local) || local.Count != 1)
        return false;
    const TDIZKeyPathItem& last = local.Items[0];
    if (last.EntryNo < item.EntryNo || last.EntryNo + 1 >= leaf->EntryCount())
        return false;
    position = at;
    TDIZKeyPathItem& end = position.Items[size_t(position.Count - 1)];
    end.EntryNo = last.EntryNo;
    end.EntryCount = leaf->EntryCount();
    return true;
}

TDIZBTree::TNearSearch TDIZBTree::FindByConditionNear(int32_t sessionID, const TDIZKeyPath& near, bool first,
                                                      const uint8_t* key, TDIZSearchCondition op, TDIZKeyPath& position,
                                                      uint8_t* reference)
{
    using enum TNearSearch;
    // A lower bound holds for the entries from its edge to the tree's end,
    // an upper one for those from the tree's start to its edge: the edge is
    // the first (last) entry that holds, right after (before) one that does
    // not or at the end of the tree.
    const bool lower = op == scGreater || op == scGreaterEqual;
    const bool upper = op == scLower || op == scLowerEqual;
    if (!key || near.Count <= 0 || (first ? !lower : !upper))
        return Undecided;
    // The edge within one leaf: the entry number of the first (last)
    // entry that holds, the entry count (-1) when none does.
    auto edgeIn = [&](TDIZBTreePage& leaf) {
        TDIZKeyPath local;
        const bool found = first ? FindFirstByCondition(sessionID, leaf, key, op, local)
                                 : FindLastByCondition(sessionID, leaf, key, op, local);
        return found && local.Count == 1 ? local.Items[0].EntryNo : first ? leaf.EntryCount() : -1;
    };
    auto foundAt = [&](const TDIZKeyPath& path, const TDIZBTreePage& leaf, int32_t entryNo) {
        position = path;
        TDIZKeyPathItem& item = position.Items[size_t(position.Count - 1)];
        item.EntryNo = entryNo;
        item.EntryCount = leaf.EntryCount();
        if (reference)
            std::memcpy(reference, leaf.GetPReference(entryNo), size_t(leaf.ReferenceSize()));
        return Found;
    };
    TDIZKeyPath walk = near;
    TDIZKeyPathItem& at = walk.Items[size_t(walk.Count - 1)];
    PagePtr home = Get(sessionID, at.PageNo);
    const int32_t n = home->EntryCount();
    if (!home->IsLeaf() || n == 0 || at.EntryNo < 0 || at.EntryNo >= n)
        return Undecided;
    const int32_t edge = edgeIn(*home);
    // The entry at the leaf's end toward the bound: where the bound's edge
    // holds for it, the edge may go on into the leaf beyond.
    const int32_t nearEnd = first ? 0 : n - 1;
    if (edge >= 0 && edge < n && edge != nearEnd)
        return foundAt(walk, *home, edge);
    const bool allHold = edge == nearEnd;
    // Into the leaf beside: back toward the bound where every entry holds
    // (first: the leaf before), on toward it where none does.
    const bool back = allHold == first;
    at.EntryNo = back ? 0 : n - 1;
    at.EntryCount = n;
    // The step to the leaf beside as GetPriorPosition / GetNextPosition
    // takes it from that end, with the leaf already here and the one it
    // lands on kept (the rare answers at the leaf's own end fetch it again).
    TDIZKeyPath beside = walk;
    PagePtr there;
    if (!StepBeside(sessionID, beside, beside.Count - 1, !back, std::move(home), nullptr, &there)) {
        if (!allHold)
            return None;
        home = Get(sessionID, at.PageNo);
        return foundAt(walk, *home, nearEnd);
    }
    // StepBeside lands on a leaf with entries or raises.
    const int32_t count = there->EntryCount();
    const int32_t edgeThere = edgeIn(*there);
    const bool noneThere = first ? edgeThere == count : edgeThere == -1;
    if (allHold) {
        // No entry before (after) the leaf holds: the edge is the leaf's
        // own end; else it lies in the leaf beside where an entry there
        // does not hold.
        if (noneThere) {
            home = Get(sessionID, at.PageNo);
            return foundAt(walk, *home, nearEnd);
        }
        return edgeThere != (first ? 0 : count - 1) ? foundAt(beside, *there, edgeThere) : Undecided;
    }
    // No entry of the leaf holds: the edge is the first (last) entry that
    // holds in the leaf beyond.
    return noneThere ? Undecided : foundAt(beside, *there, edgeThere);
}

bool TDIZBTree::FindByConditionIn(int32_t sessionID, TDIZBTreePage& page, bool first, const uint8_t* key,
                                  TDIZSearchCondition op, TDIZKeyPath& position)
{
    int32_t n = page.EntryCount();
    if (n == 0)
        return false;
    if (page.IsLeaf())
        return first ? FindFirstByCondition(sessionID, page, key, op, position)
                     : FindLastByCondition(sessionID, page, key, op, position);
    int32_t f = 0, l = n - 1;
    // A forward equality looks for its last child only when the children
    // from its first on hold no entry of the key.
    bool lastLater = GetChildRange(sessionID, page, key, op, f, l, first);
    for (int32_t i = first ? f : l;; i += first ? 1 : -1) {
        if (first ? i > l : i < f) {
            if (!lastLater)
                return false;
            lastLater = false;
            TDIZKeyPathPosition k1 = kppUnknown;
            l = FindPosition(page, TPageSearch::FromSecondByShortKeys, sessionID, TEqualEntry::Last, k1, nullptr, key);
            if (i > l)
                return false;
        }
        if (i < 0 || i >= n)
            continue;
        position.AddItem(page.PageNo(), i, n);
        PagePtr child = Get(sessionID, page.ChildPageNo(i));
        if (FindByConditionIn(sessionID, *child, first, key, op, position))
            return true;
        position.DeleteLastItem();
    }
}

bool TDIZBTree::GetChildRange(int32_t sessionID, const TDIZBTreePage& page, const uint8_t* key, TDIZSearchCondition op,
                              int32_t& f, int32_t& l, bool deferEqualLast) const
{
    int32_t n = page.EntryCount();
    f = 0;
    l = n - 1;
    if (!key || op == scNone)
        return false;
    // With shortened parts, a separator equal to the key in its short form
    // may be greater or lower in full: such children are included.
    const bool shortened = LKeyRef->HasCutParts();
    TDIZKeyPathPosition k0 = kppUnknown, k1 = kppUnknown;
    auto fp = [&](TEqualEntry choice, TDIZKeyPathPosition& kind) {
        return FindPosition(page, TPageSearch::FromSecondByShortKeys, sessionID, choice, kind, nullptr, key);
    };
    switch (op) {
    case scEqual: {
        int32_t p0 = fp(TEqualEntry::First, k0);
        if (k0 == kppOnKey) {
            f = std::max(p0 - 1, 0);
            if (deferEqualLast) {
                l = f;
                return true;
            }
            l = fp(TEqualEntry::Last, k1);
        } else {
            f = p0 - 1;
            l = f;
        }
        break;
    }
    case scLower: {
        int32_t p0 = fp(TEqualEntry::First, k0);
        l = (shortened && k0 == kppOnKey) ? fp(TEqualEntry::Last, k1) : p0 - 1;
        break;
    }
    case scGreater: {
        int32_t p1 = fp(TEqualEntry::Last, k1);
        if (shortened && k1 == kppOnKey)
            f = fp(TEqualEntry::First, k0) - 1;
        else
            f = k1 == kppBeforeKey ? p1 - 1 : p1;
        break;
    }
    case scLowerEqual: {
        int32_t p1 = fp(TEqualEntry::Last, k1);
        l = k1 == kppBeforeKey ? p1 - 1 : p1;
        break;
    }
    case scGreaterEqual:
        f = fp(TEqualEntry::First, k0) - 1;
        break;
    default:
        break;
    }
    return false;
}

bool TDIZBTree::FindFirstByCondition(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, TDIZSearchCondition op,
                                     TDIZKeyPath& position)
{
    int32_t n = page.EntryCount();
    TDIZKeyPathPosition k = kppUnknown;
    auto fp = [&](TEqualEntry choice) {
        return FindPosition(page, TPageSearch::AllByFullKeys, sessionID, choice, k, nullptr, key);
    };
    int32_t pos = 0;
    bool found = false;
    switch (op) {
    case scNone:
        found = n > 0;
        break;
    case scEqual:
        pos = fp(TEqualEntry::First);
        found = k == kppOnKey;
        break;
    case scLower:
        found = fp(TEqualEntry::First) - 1 >= 0;
        break;
    case scGreater:
        pos = fp(TEqualEntry::Last);
        if (k == kppOnKey)
            ++pos;
        found = pos < n;
        break;
    case scLowerEqual: {
        int32_t t = fp(TEqualEntry::First);
        if (k == kppBeforeKey)
            --t;
        found = t >= 0;
        break;
    }
    case scGreaterEqual:
        pos = fp(TEqualEntry::First);
        found = pos < n;
        break;
    }
    if (found)
        position.AddItem(page.PageNo(), pos, n);
    return found;
}

bool TDIZBTree::FindLastByCondition(int32_t sessionID, TDIZBTreePage& page, const uint8_t* key, TDIZSearchCondition op,
                                    TDIZKeyPath& position)
{
    int32_t n = page.EntryCount();
    TDIZKeyPathPosition k = kppUnknown;
    auto fp = [&](TEqualEntry choice) {
        return FindPosition(page, TPageSearch::AllByFullKeys, sessionID, choice, k, nullptr, key);
    };
    int32_t pos = n - 1;
    bool found = false;
    switch (op) {
    case scNone:
        found = n > 0;
        break;
    case scEqual:
        pos = fp(TEqualEntry::Last);
        found = k == kppOnKey;
        break;
    case scLower:
        pos = fp(TEqualEntry::First) - 1;
        found = pos >= 0;
        break;
    case scGreater: {
        int32_t t = fp(TEqualEntry::Last);
        if (k == kppOnKey)
            ++t;
        found = t < n;
        break;
    }
    case scLowerEqual:
        pos = fp(TEqualEntry::Last);
        if (k == kppBeforeKey)
            --pos;
        found = pos >= 0;
        break;
    case scGreaterEqual:
        found = fp(TEqualEntry::Any) < n;
        break;
    }
    if (found)
        position.AddItem(page.PageNo(), pos, n);
    return found;
}

void TDIZBTree::ReadEntry(int32_t sessionID, const TDIZKeyPath& position, uint8_t* key, uint8_t* reference)
{
    if (position.Count <= 0)
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    const TDIZKeyPathItem& it = position.Items[size_t(position.Count - 1)];
    PagePtr leaf = Get(sessionID, it.PageNo);
    if (!leaf->IsLeaf() || it.EntryNo < 0 || it.EntryNo >= leaf->EntryCount())
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    if (key)
        std::memcpy(key, leaf->GetPKey(it.EntryNo), leaf->KeyPrefixSize());
    if (reference)
        std::memcpy(reference, leaf->GetPReference(it.EntryNo), size_t(leaf->ReferenceSize()));
}

void TDIZBTree::CopyLeaf(int32_t sessionID, int32_t pageNo, TLeafEntries& leaf)
{
    PagePtr page = Get(sessionID, pageNo);
    if (!page->IsLeaf())
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    leaf.PageNo = pageNo;
    leaf.Count = page->EntryCount();
    leaf.EntrySize = page->EntrySize();
    leaf.KeySize = page->KeyPrefixSize();
    leaf.ReferenceSize = page->ReferenceSize();
    const uint8_t* first = leaf.Count > 0 ? page->GetPKey(0) : nullptr;
    leaf.Bytes.assign(first, first + size_t(leaf.Count) * size_t(leaf.EntrySize));
}

void TDIZBTree::WriteReference(int32_t sessionID, const TDIZKeyPath& position, const uint8_t* reference)
{
    if (position.Count <= 0)
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    const TDIZKeyPathItem& it = position.Items[size_t(position.Count - 1)];
    PagePtr leaf = Get(sessionID, it.PageNo);
    if (!leaf->IsLeaf() || it.EntryNo < 0 || it.EntryNo >= leaf->EntryCount())
        RaiseDIZ(ec::ReadEntryInvalidIndexKey, "Invalid index key path");
    leaf->UpdateReference(it.EntryNo, reference);
}

bool TDIZBTree::InStepOrder(const uint8_t* from, const uint8_t* to, bool forward) const
{
    int c = LKeyRef->CompareShortKeys(from, to, false, -1, nullptr, nullptr);
    return forward ? c < 0 : c > 0;
}

bool TDIZBTree::Step(int32_t sessionID, TDIZKeyPath& position, int32_t level, bool forward, int32_t* childAtNew)
{
    TDIZKeyPathItem& it = position.Items[size_t(level)];
    PagePtr page = Get(sessionID, it.PageNo);
    const bool leaf = page->IsLeaf();
    const bool checkOrder = FStrictStepOrder && leaf;
    int32_t n = page->EntryCount();
    if (forward ? it.EntryNo + 1 < n : (it.EntryNo > 0 && it.EntryNo - 1 < n)) {
        const int32_t from = it.EntryNo, to = it.EntryNo + (forward ? 1 : -1);
        if (checkOrder && from >= 0 && from < n && !InStepOrder(page->GetPKey(from), page->GetPKey(to), forward))
            Integrity(ec::RaiseIntegrityIndexIntegrityError, it.PageNo, to);
        it.EntryNo = to;
        it.EntryCount = n;
        if (childAtNew)
            *childAtNew = leaf ? -1 : page->ChildPageNo(to);
        return true;
    }
    return StepBeside(sessionID, position, level, forward, std::move(page), childAtNew);
}

bool TDIZBTree::StepBeside(int32_t sessionID, TDIZKeyPath& position, int32_t level, bool forward, PagePtr page,
                           int32_t* childAtNew, PagePtr* landed)
{
    TDIZKeyPathItem& it = position.Items[size_t(level)];
    const bool leaf = page->IsLeaf();
    const bool checkOrder = FStrictStepOrder && leaf;
    const int32_t n = page->EntryCount();
    int32_t sibling = forward ? page->RightPageNo() : page->LeftPageNo();
    if (sibling == -1)
        return false;
    const int code = forward ? ec::BTreeStep : ec::BTreeStep2;
    std::vector<uint8_t> edgeKey;
    if (checkOrder && it.EntryNo >= 0 && it.EntryNo < n)
        edgeKey.assign(page->GetPKey(it.EntryNo), page->GetPKey(it.EntryNo) + page->KeyPrefixSize());
    page.reset();
    // The root has no neighbours; below it a neighbour must be the page the
    // parent leads to next.  So a walk follows the tree itself and ends,
    // whatever a damaged file holds in its links.
    int32_t expected = -1;
    if (level == 0 || !Step(sessionID, position, level - 1, forward, &expected) || expected != sibling)
        RaiseDIZ(code, "Index error: invalid page number");
    PagePtr next = Get(sessionID, sibling);
    int32_t count = next->EntryCount();
    if (count == 0 || next->IsLeaf() != leaf)
        RaiseDIZ(code, "Index error: invalid page number");
    const int32_t to = forward ? 0 : count - 1;
    if (!edgeKey.empty() && !InStepOrder(edgeKey.data(), next->GetPKey(to), forward))
        Integrity(ec::RaiseIntegrityIndexIntegrityError, sibling, to);
    it = {sibling, to, count};
    if (childAtNew)
        *childAtNew = leaf ? -1 : next->ChildPageNo(to);
    if (landed)
        *landed = std::move(next);
    return true;
}

bool TDIZBTree::GetNextPosition(int32_t sessionID, TDIZKeyPath& position)
{
    if (position.Count <= 0)
        RaiseDIZ(ec::GetNextPositionIndexError, "Index error: invalid position");
    TDIZKeyPath saved = position;
    if (Step(sessionID, position, position.Count - 1, true))
        return true;
    position = saved;
    return false;
}

bool TDIZBTree::GetPriorPosition(int32_t sessionID, TDIZKeyPath& position)
{
    if (position.Count <= 0)
        RaiseDIZ(ec::GetPriorPositionIndexError, "Index error: invalid position");
    TDIZKeyPath saved = position;
    if (Step(sessionID, position, position.Count - 1, false))
        return true;
    position = saved;
    return false;
}

// ---------------------------------------------------------------------------
// Integrity

int TDIZBTree::CompareLeafEntries(int32_t sessionID, const uint8_t* key1, const uint8_t* reference1,
                                  const uint8_t* key2, const uint8_t* reference2, bool byFullKeys) const
{
    if (byFullKeys)
        return LKeyRef->CompareEntries(key1, reference1, key2, reference2, sessionID);
    // Short keys only: a cut text they cannot decide leaves two entries in
    // either order, and so does a tie of keys that are not exact.
    int c = LKeyRef->CompareShortKeys(key1, key2, false, -1, nullptr, nullptr);
    if (c != 0 || LKeyRef->HasCutParts())
        return c == 0 ? -1 : c;
    return TDIZBTreeKeyRef::CompareReferences(reference1, reference2, LKeyRef->ReferenceSize());
}

void TDIZBTree::CheckIntegrity(int32_t sessionID, int32_t rootPageNo, bool byFullKeys)
{
    TDIZKeyPath keyPath;
    int32_t leafDepth = -1;
    int64_t leafCount = 0;
    {
        PagePtr root = Get(sessionID, rootPageNo);
        if (!root->IsRoot())
            Integrity(ec::RaiseIntegrityIndexIntegrityError, rootPageNo, 0);
        CheckPage(sessionID, *root, keyPath, 0, leafDepth, leafCount, byFullKeys);
    }
    // The leaves in order along their links, each entry after the one
    // before it.
    TDIZKeyPath first;
    if (!GetFirstPosition(sessionID, rootPageNo, first))
        return;
    std::vector<uint8_t> lastKey(size_t(LKeyRef->ShortKeySize())), lastRef(LKeyRef->ReferenceSize());
    int32_t pageNo = first.Items[size_t(first.Count - 1)].PageNo, prevNo = -1;
    // The chain holds the leaves the walk from the root met, no more.
    int64_t guard = 0;
    while (pageNo != -1) {
        if (++guard > leafCount)
            Integrity(ec::StepIndexIntegrityError, pageNo, 0);
        PagePtr leaf = Get(sessionID, pageNo);
        if (!leaf->IsLeaf() || leaf->LeftPageNo() != prevNo)
            Integrity(ec::BTreeCheckPageIndexIntegrityError4, pageNo, 0);
        if (prevNo != -1 && leaf->EntryCount() > 0 &&
            CompareLeafEntries(sessionID, lastKey.data(), lastRef.data(), leaf->GetPKey(0), leaf->GetPReference(0),
                               byFullKeys) >= 0)
            Integrity(ec::RaiseIntegrityIndexIntegrityError, pageNo, 0);
        if (leaf->EntryCount() > 0) {
            int32_t lastNo = leaf->EntryCount() - 1;
            std::memcpy(lastKey.data(), leaf->GetPKey(lastNo), lastKey.size());
            std::memcpy(lastRef.data(), leaf->GetPReference(lastNo), lastRef.size());
        }
        prevNo = pageNo;
        pageNo = leaf->RightPageNo();
    }
}

void TDIZBTree::CheckPage(int32_t sessionID, TDIZBTreePage& page, TDIZKeyPath& keyPath, int32_t depth,
                          int32_t& leafDepth, int64_t& leafCount, bool byFullKeys)
{
    const int32_t n = page.EntryCount();
    const int32_t no = page.PageNo();
    const bool exact = !LKeyRef->HasCutParts();
    if (n > page.Capacity() || (n == 0 && !page.IsRoot()) || page.KeyPrefixSize() != LKeyRef->ShortKeySize())
        Integrity(ec::RaiseIntegrityIndexIntegrityError, no, n);
    if (page.IsLeaf()) {
        if (leafDepth == -1)
            leafDepth = depth;
        else if (leafDepth != depth)
            Integrity(ec::RaiseIntegrityIndexIntegrityError, no, 0);
        ++leafCount;
        for (int32_t i = 0; i + 1 < n; ++i)
            if (CompareLeafEntries(sessionID, page.GetPKey(i), page.GetPReference(i), page.GetPKey(i + 1),
                                   page.GetPReference(i + 1), byFullKeys) >= 0)
                Integrity(ec::RaiseIntegrityIndexIntegrityError, no, i);
        return;
    }
    if (n < 1 || (page.IsRoot() && n < 2))
        Integrity(ec::RaiseIntegrityIndexIntegrityError, no, n);
    for (int32_t i = 0; i < n; ++i) {
        if (keyPath.PageExists(no))
            RaiseDIZ(ec::StepIndexIntegrityError, "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                     {int64_t(no), int64_t(i)});
        keyPath.AddItem(no, i, n);
        PagePtr child = Get(sessionID, page.ChildPageNo(i));
        if (i > 0 && child->LeftPageNo() != page.ChildPageNo(i - 1))
            RaiseDIZ(ec::BTreeCheckPageIndexIntegrityError4,
                     "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d", {int64_t(no), int64_t(i)});
        if (i < n - 1 && child->RightPageNo() != page.ChildPageNo(i + 1))
            RaiseDIZ(ec::RunStatementNoSQLStatement, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                     {int64_t(no), int64_t(i)});
        if (child->IsRoot())
            Integrity(ec::RaiseIntegrityIndexIntegrityError, no, i);
        CheckPage(sessionID, *child, keyPath, depth + 1, leafDepth, leafCount, byFullKeys);
        child.reset();
        keyPath.DeleteLastItem();
    }
    std::vector<uint8_t> edgeKey(size_t(LKeyRef->ShortKeySize())), edgeRef(LKeyRef->ReferenceSize());
    std::vector<uint8_t> nextKey(edgeKey.size()), nextRef(edgeRef.size());
    for (int32_t i = 1; i < n; ++i) {
        const uint8_t* sep = page.GetPKey(i);
        if (i >= 2 && LKeyRef->CompareShortKeys(page.GetPKey(i - 1), sep, false, -1, nullptr, nullptr) > 0)
            Integrity(ec::BTreeCheckPageIndexIntegrityError, no, i);
        PagePtr before = Get(sessionID, page.ChildPageNo(i - 1));
        if (GetEdgeEntry(sessionID, *before, true, edgeKey.data(), edgeRef.data()) &&
            LKeyRef->CompareShortKeys(edgeKey.data(), sep, false, -1, nullptr, nullptr) > 0)
            Integrity(ec::BTreeCheckPageIndexIntegrityError2, no, i);
        PagePtr after = Get(sessionID, page.ChildPageNo(i));
        if (GetEdgeEntry(sessionID, *after, false, nextKey.data(), nextRef.data())) {
            if (LKeyRef->CompareShortKeys(nextKey.data(), sep, false, -1, nullptr, nullptr) < 0)
                Integrity(ec::BTreeCheckPageIndexIntegrityError3, no, i);
            if (exact && LKeyRef->CompareShortKeys(edgeKey.data(), nextKey.data(), false, -1, nullptr, nullptr) == 0 &&
                TDIZBTreeKeyRef::CompareReferences(edgeRef.data(), nextRef.data(), LKeyRef->ReferenceSize()) >= 0)
                RaiseDIZ(ec::BTreeCheckPageIndexIntegrityError5, "Index integrity error. PageNo=%d EntryNo=%d",
                         {int64_t(no), int64_t(i)});
        }
    }
}

}  // namespace engine
