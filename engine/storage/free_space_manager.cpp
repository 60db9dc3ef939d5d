#include "engine/storage/free_space_manager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/base/error_codes.h"
#include "engine/storage/disk_page_manager.h"
#include "platform/rtl/scope_guard.h"

namespace engine {

namespace {

// Index of the first of the count bytes that is not value; count when all are.
int32_t FirstByteOtherThan(const uint8_t* data, int32_t count, uint8_t value)
{
    const uint64_t all = 0x0101010101010101ull * value;
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        uint64_t word;
        std::memcpy(&word, data + k, 8);
        if (word != all)
            break;
    }
    while (k < count && data[k] == value)
        ++k;
    return k;
}

// Index of the last of the first count bytes that is not value; -1 when all are.
int32_t LastByteOtherThan(const uint8_t* data, int32_t count, uint8_t value)
{
    const uint64_t all = 0x0101010101010101ull * value;
    int32_t k = count;
    for (; k >= 8; k -= 8) {
        uint64_t word;
        std::memcpy(&word, data + k - 8, 8);
        if (word != all)
            break;
    }
    while (k > 0 && data[k - 1] == value)
        --k;
    return k - 1;
}

}  // namespace

TDIZDatabaseFreeSpaceManager::TDIZDatabaseFreeSpaceManager(TDIZDiskPageManager* pageManager) : LPageManager(pageManager)
{
    const TDIZDBHeader& h = *pageManager->DBHeader();
    FPageCountInExtent = h.PageCountInExtent;
    FLastUsedPageNo = h.LastUsedPageNo;
    FTotalPageCount = h.TotalPageCount;
    const int32_t dataSize = pageManager->PageDataSize();
    FPFSPage_PagesAddressed = dataSize * 8;
    FEAMPage_ExtentsAddressed = dataSize * 4;
    FEAMPage_PagesAddressed = FEAMPage_ExtentsAddressed * FPageCountInExtent;
    // The header was validated at open; these can no longer be zero.
    if (FPFSPage_PagesAddressed <= 0 || FEAMPage_PagesAddressed <= 0)
        RaiseDIZ(ec::CreateDatabaseInvalidDatabaseFormat, "Invalid database format");
}

int32_t TDIZDatabaseFreeSpaceManager::AddPagesStep() const
{
    if (FTotalPageCount == 0)
        return 6;
    return std::max(FTotalPageCount / 10, FPageCountInExtent);
}

bool TDIZDatabaseFreeSpaceManager::IsSystemPage(int32_t p) const
{
    // Every page fetch asks, mostly for a page near the one asked for
    // last: the divisions are saved for the run of ordinary pages between
    // the map pages around it.
    const uint64_t run = FOrdinaryRun.load(std::memory_order_relaxed);
    if (int64_t(p) > int64_t(int32_t(run >> 32)) && int64_t(p) < int64_t(int32_t(uint32_t(run))))
        return false;
    const int32_t P = FPFSPage_PagesAddressed, E = FEAMPage_PagesAddressed;
    if (p % P == 0 || p % E == 0)
        return true;
    if (p >= 1 && (p - 1) % P == 0 && (p - 1) % E == 0)
        return true;
    // The nearest map pages: below, a multiple of P or E (one further
    // where it is both, the EAM page then follows the PFS page); above, the
    // next multiple of either.
    const int32_t below = std::max(p / P * P, p / E * E);
    const int32_t low = below % P == 0 && below % E == 0 ? below + 1 : below;
    const int64_t above = std::min((int64_t(p) / P + 1) * P, (int64_t(p) / E + 1) * E);
    const int32_t high = int32_t(std::min<int64_t>(above, INT32_MAX));
    FOrdinaryRun.store(uint64_t(uint32_t(low)) << 32 | uint32_t(high), std::memory_order_relaxed);
    return false;
}

int32_t TDIZDatabaseFreeSpaceManager::EAMPageNo(int32_t j) const
{
    int32_t p = j * FEAMPage_PagesAddressed;
    return p % FPFSPage_PagesAddressed == 0 ? p + 1 : p;
}

void TDIZDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t pageNo) const
{
    if (pageNo >= 0 && IsSystemPage(pageNo))
        RaiseDIZ(ec::CheckPageNoForSystemPagesCannotDeletePFS, "Cannot delete PFS or EAM page. PageNo=%d",
                 {int64_t(pageNo)});
}

void TDIZDatabaseFreeSpaceManager::ReloadFromHeader()
{
    // Within one hold of the header lock the header in memory is the one
    // in the file: every change of it is written from there.
    const uint64_t epoch = LPageManager->FreeSpaceEpoch();
    if (!CopiesUsable() || FHeaderEpoch != epoch) {
        FHeaderEpoch = 0;
        LPageManager->ReadDBHeader();
        ValidateDBHeader(*LPageManager->DBHeader());
        if (CopiesUsable())
            FHeaderEpoch = epoch;
    }
    FLastUsedPageNo = LPageManager->DBHeader()->LastUsedPageNo;
    FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
}

void TDIZDatabaseFreeSpaceManager::SaveToHeader()
{
    TDIZDBHeader* h = LPageManager->DBHeader();
    if (h->LastUsedPageNo == FLastUsedPageNo && h->TotalPageCount == FTotalPageCount)
        return;
    h->LastUsedPageNo = FLastUsedPageNo;
    h->TotalPageCount = FTotalPageCount;
    // Once for the change, as its map pages.
    LPageManager->WriteDBHeaderWithChange();
}

bool TDIZDatabaseFreeSpaceManager::CopiesUsable() const
{
    // Only the holder of the header lock may trust what it read: between
    // two holds another process may have changed any map page.
    return LPageManager->LockDBHeaderCount() > 0;
}

TDIZPage* TDIZDatabaseFreeSpaceManager::ReadMapPage(int32_t pageNo, uint16_t pageType, int code)
{
    MapCopy& copy = FMapCopies[pageNo];
    if (!copy.Page) {
        copy.Page = std::make_unique<TDIZPage>(LPageManager);
        copy.Page->PageNo = pageNo;
        copy.Page->SessionID = -2;
        copy.Page->EncryptionEnabled = false;
    }
    TDIZPage* page = copy.Page.get();
    const uint64_t epoch = LPageManager->FreeSpaceEpoch();
    if (!CopiesUsable() || copy.Epoch != epoch) {
        copy.Epoch = 0;
        copy.Dirty = false;
        ++FMapPageReads;
        if (!LPageManager->InternalReadPage(page))
            RaiseDIZ(ec::SynchronizePageErrorReadingDatabase, "Error reading database file page. Page No: %d, type %d",
                     {int64_t(pageNo), int64_t(pageType)});
        if (CopiesUsable())
            copy.Epoch = epoch;
    }
    CheckPageType(pageType, page->PageType(), code);
    return page;
}

void TDIZDatabaseFreeSpaceManager::WriteMapPage(TDIZPage* page)
{
    if (CopiesUsable() && LPageManager->InOutermostWriteScope()) {
        MapCopy& copy = FMapCopies[page->PageNo];
        if (copy.Epoch == LPageManager->FreeSpaceEpoch() && copy.Page.get() == page) {
            copy.Dirty = true;
            return;
        }
    }
    try {
        LPageManager->InternalWritePage(page);
    } catch (...) {  // not a guard: operator[] may allocate; the copy was changed for a write that did not happen
        FMapCopies[page->PageNo].Epoch = 0;
        throw;
    }
}

void TDIZDatabaseFreeSpaceManager::WriteNewMapPage(int32_t pageNo, uint16_t pageType)
{
    MapCopy& copy = FMapCopies[pageNo];
    copy.Epoch = 0;
    if (!copy.Page) {
        copy.Page = std::make_unique<TDIZPage>(LPageManager);
        copy.Page->PageNo = pageNo;
        copy.Page->SessionID = -2;
        copy.Page->EncryptionEnabled = false;
    }
    TDIZPage* page = copy.Page.get();
    if (page->PageBufferPtr()) {
        page->ClearPageBuffer();
        page->InitHeader();
    } else {
        page->AllocPageBuffer();
    }
    page->SetPageType(pageType);
    page->PageData()[0] = 1;
    WriteMapPage(page);
    if (CopiesUsable())
        copy.Epoch = LPageManager->FreeSpaceEpoch();
}

void TDIZDatabaseFreeSpaceManager::WriteBackMapPages()
{
    if (FLostMapWrites) {
        FLostMapWrites = false;
        DropMapCopies();
        RaiseDIZ(ec::InternalWritePageCannotWriteDatabase,
                 "Cannot write the space map pages of database file '%s'; the change is rolled back.",
                 {LPageManager->DatabaseFile().FileName()});
    }
    const uint64_t epoch = LPageManager->FreeSpaceEpoch();
    for (auto& [pageNo, copy] : FMapCopies) {
        if (!copy.Dirty)
            continue;
        copy.Dirty = false;
        if (copy.Epoch != epoch || !copy.Page)
            continue;
        try {
            LPageManager->InternalWritePage(copy.Page.get());
        } catch (...) {  // not a guard: the copies no longer say what the file holds
            DropMapCopies();
            throw;
        }
    }
}

void TDIZDatabaseFreeSpaceManager::DropMapCopiesAfterFailure()
{
    // What the operations before the failure changed reaches the file, as
    // it would have with every write made at once; when it cannot, the
    // change must not be finished.
    try {
        WriteBackMapPages();
    } catch (...) {  // held: the failed operation's own error is raised; the flag fails the change's end
        FLostMapWrites = true;
    }
    DropMapCopies();
}

void TDIZDatabaseFreeSpaceManager::DropMapCopies()
{
    for (auto& [pageNo, copy] : FMapCopies) {
        copy.Epoch = 0;
        copy.Dirty = false;
    }
    FHeaderEpoch = 0;
}

void TDIZDatabaseFreeSpaceManager::DropMapCopiesFrom(int32_t firstPageNo)
{
    FMapCopies.erase(FMapCopies.lower_bound(firstPageNo), FMapCopies.end());
}

void TDIZDatabaseFreeSpaceManager::SetPFSBit(int32_t pageNo, bool used)
{
    if (pageNo < 0 || pageNo >= FTotalPageCount)
        RaiseDIZ(ec::DatabaseFreeSpaceManagerSetPFSBitPage3, "Page: %d cannot be addressed. TotalPageCount=%d",
                 {int64_t(pageNo), int64_t(FTotalPageCount)});
    const int32_t base = pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
    TDIZPage* page = ReadMapPage(base, ptPFS, ec::SetPFSBitErrorReadingDatabase);
    const int32_t bit = pageNo - base;
    uint8_t& byte = page->PageData()[bit / 8];
    const uint8_t mask = uint8_t(1u << (bit % 8));
    const bool isSet = (byte & mask) != 0;
    if (used && isSet)
        RaiseDIZ(ec::DatabaseFreeSpaceManagerSetPFSBitPage, "Page: %d already used", {int64_t(pageNo)});
    if (!used && !isSet)
        RaiseDIZ(ec::DatabaseFreeSpaceManagerSetPFSBitPage2, "Page: %d already free", {int64_t(pageNo)});
    byte = used ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
    WriteMapPage(page);
}

bool TDIZDatabaseFreeSpaceManager::MarkedUsedInPFS(int32_t pageNo)
{
    const int32_t base = pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
    if (pageNo >= FTotalPageCount)
        return false;
    const int32_t bit = pageNo - base;
    return (ReadMapPage(base, ptPFS, ec::DatabaseFreeSpaceManagerSetPFSBitPage3)->PageData()[bit / 8] &
            (1u << (bit % 8))) != 0;
}

bool TDIZDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t pageNo)
{
    const int32_t base = pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
    if (base > FLastUsedPageNo)
        return false;
    TDIZPage* page = ReadMapPage(base, ptPFS, ec::DatabaseFreeSpaceManagerSetPFSBitPage3);
    const int32_t bit = pageNo - base;
    return (page->PageData()[bit / 8] & (1u << (bit % 8))) != 0;
}

void TDIZDatabaseFreeSpaceManager::UpdateEAM(int32_t pageNo)
{
    if (pageNo < 0 || pageNo >= FTotalPageCount)
        RaiseDIZ(ec::UpdateEAMPage, "Page: %d cannot be addressed. TotalPageCount=%d",
                 {int64_t(pageNo), int64_t(FTotalPageCount)});
    const int32_t extent = pageNo / FPageCountInExtent;
    const int32_t j = extent / FEAMPage_ExtentsAddressed;
    TDIZPage* page = ReadMapPage(EAMPageNo(j), ptEAM, ec::UpdateEAMErrorReadingDatabase);
    // The extent's pages in order, as GetPageUsageFromPFS sees them (a PFS
    // page above the last used page counts as all free, unread), until
    // both a used and a free page were met.
    int32_t used = 0, free = 0;
    const int32_t first = extent * FPageCountInExtent;
    int32_t pfsBase = -1;
    const uint8_t* bits = nullptr;
    for (int32_t p = first; p < first + FPageCountInExtent && (used == 0 || free == 0); ++p) {
        const int32_t base = p / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
        if (base != pfsBase) {
            pfsBase = base;
            bits = base > FLastUsedPageNo
                       ? nullptr
                       : ReadMapPage(base, ptPFS, ec::DatabaseFreeSpaceManagerSetPFSBitPage3)->PageData();
        }
        const int32_t bit = p - base;
        if (bits && (bits[bit / 8] & (1u << (bit % 8))))
            ++used;
        else
            ++free;
    }
    uint8_t value = 0;
    if (used > 0 && free == 0)
        value = 3;
    else if (used + free > 0)
        value = 1;
    const int32_t inPage = extent % FEAMPage_ExtentsAddressed;
    uint8_t& byte = page->PageData()[inPage / 4];
    const int shift = 2 * (inPage % 4);
    const uint8_t updated = uint8_t((byte & ~(3u << shift)) | (value << shift));
    if (updated == byte)
        return;
    byte = updated;
    WriteMapPage(page);
}

void TDIZDatabaseFreeSpaceManager::MarkPage(int32_t pageNo, bool used)
{
    SetPFSBit(pageNo, used);
    UpdateEAM(pageNo);
}

int32_t TDIZDatabaseFreeSpaceManager::LastEAMIndexFor(int32_t totalPageCount) const
{
    const int32_t p = std::max(totalPageCount - 1, 0);
    return p / FPageCountInExtent / FEAMPage_ExtentsAddressed;
}

int32_t TDIZDatabaseFreeSpaceManager::SearchEAM(int32_t j)
{
    const uint8_t* data = ReadMapPage(EAMPageNo(j), ptEAM, ec::SearchEAMErrorReadingDatabase)->PageData();
    const int32_t dataSize = LPageManager->PageDataSize();
    int32_t candidate = -1;
    const int32_t k = FirstByteOtherThan(data, dataSize, 0xFF);
    if (k < dataSize) {
        // Only the first byte that is not all full is looked at.
        for (int slot = 0; slot < 4; ++slot) {
            if (((data[k] >> (2 * slot)) & 2) == 0) {
                candidate = j * FEAMPage_ExtentsAddressed + k * 4 + slot;
                break;
            }
        }
    }
    if (candidate < 0)
        return -1;
    const int32_t firstPage = candidate * FPageCountInExtent;
    const int32_t lastPage = firstPage + FPageCountInExtent - 1;
    int32_t pfs[2] = {firstPage / FPFSPage_PagesAddressed, lastPage / FPFSPage_PagesAddressed};
    int32_t found = -1;
    for (int n = 0; n < 2; ++n) {
        if (n == 1 && pfs[1] == pfs[0])
            break;
        const int32_t pfsPage = PFSPageNo(pfs[n]);
        if (pfsPage >= FTotalPageCount)
            continue;
        const uint8_t* bits = ReadMapPage(pfsPage, ptPFS, ec::SearchEAMErrorReadingDatabase)->PageData();
        const int32_t byte = FirstByteOtherThan(bits, dataSize, 0xFF);
        if (byte < dataSize)
            found = pfsPage + byte * 8 + std::countr_one(bits[byte]);
    }
    return found >= 0 && found < FTotalPageCount ? found : -1;
}

std::pair<int32_t, int32_t> TDIZDatabaseFreeSpaceManager::MapPagesOf(int32_t pageNo) const
{
    const int32_t extent = pageNo / FPageCountInExtent;
    return {pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed, EAMPageNo(extent / FEAMPage_ExtentsAddressed)};
}

void TDIZDatabaseFreeSpaceManager::JournalAheadFor(int32_t pageNo)
{
    std::vector<std::pair<int64_t, int64_t>> regions {{LPageManager->OffsetToDBHeader(), int64_t(kDBHeaderSize)}};
    const auto [pfs, eam] = MapPagesOf(pageNo);
    for (int32_t mapPage : {pfs, eam})
        if (mapPage < FTotalPageCount)
            regions.emplace_back(LPageManager->PageOffset(mapPage), LPageManager->PageSize());
    LPageManager->JournalAhead(regions);
}

int32_t TDIZDatabaseFreeSpaceManager::FindFreePage()
{
    if (FLastUsedPageNo == -1)
        return -1;
    const int32_t last = LastEAMIndexFor(FTotalPageCount);
    int32_t page = SearchEAM(last);
    for (int32_t j = 0; page < 0 && j < last; ++j)
        page = SearchEAM(j);
    return page;
}

int32_t TDIZDatabaseFreeSpaceManager::AllocatePageAtEnd()
{
    const bool wasEmpty = FLastUsedPageNo == -1;
    const int32_t oldLastPFS = wasEmpty ? -1 : (FTotalPageCount - 1) / FPFSPage_PagesAddressed;
    const int32_t oldLastEAM = wasEmpty ? -1 : LastEAMIndexFor(FTotalPageCount);
    // A power loss may have kept an allocation's map bytes but not its
    // header (an unsynced allocation): pages past the last used page can
    // then be marked used already.  They are passed over.
    int32_t n = FLastUsedPageNo + 1;
    while (IsSystemPage(n) || MarkedUsedInPFS(n))
        ++n;
    JournalAheadFor(n);
    int32_t step = std::max(AddPagesStep(), FGrowAtLeast);
    if (n >= FTotalPageCount + step)
        step = n - FTotalPageCount + 1;
    while (IsSystemPage(FTotalPageCount + step - 1))
        ++step;
    const int32_t oldTotal = FTotalPageCount;
    LPageManager->ExtendFile(step);
    FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
    if (!wasEmpty)
        ForgetMarksFrom(oldTotal);
    const int32_t newLastPFS = (FTotalPageCount - 1) / FPFSPage_PagesAddressed;
    const int32_t newLastEAM = LastEAMIndexFor(FTotalPageCount);
    for (int32_t i = oldLastPFS + 1; i <= newLastPFS; ++i)
        WriteNewMapPage(PFSPageNo(i), ptPFS);
    for (int32_t j = oldLastEAM + 1; j <= newLastEAM; ++j)
        WriteNewMapPage(EAMPageNo(j), ptEAM);
    FLastUsedPageNo = n;
    while (IsSystemPage(FLastUsedPageNo))
        ++FLastUsedPageNo;
    for (int32_t j = oldLastEAM + 1; j <= newLastEAM; ++j)
        SetPFSBit(EAMPageNo(j), true);
    for (int32_t i = oldLastPFS + 1; i <= newLastPFS; ++i)
        UpdateEAM(PFSPageNo(i));
    MarkPage(FLastUsedPageNo, true);
    return FLastUsedPageNo;
}

void TDIZDatabaseFreeSpaceManager::ForgetMarksFrom(int32_t oldTotal)
{
    const int32_t dataSize = LPageManager->PageDataSize();
    // The PFS bits of the new pages in the PFS page that held the old end.
    const int32_t base = oldTotal / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
    if (base < oldTotal) {
        TDIZPage* page = ReadMapPage(base, ptPFS, ec::SetPFSBitErrorReadingDatabase);
        uint8_t* bits = page->PageData();
        const int32_t end = std::min(base + FPFSPage_PagesAddressed, FTotalPageCount);
        bool changed = false;
        for (int32_t p = oldTotal; p < end; ++p) {
            const int32_t bit = p - base;
            const uint8_t mask = uint8_t(1u << (bit % 8));
            if (bits[bit / 8] & mask) {
                bits[bit / 8] = uint8_t(bits[bit / 8] & ~mask);
                changed = true;
            }
        }
        if (changed)
            WriteMapPage(page);
    }
    // The EAM marks of the extents that lie wholly past the old end, in the
    // EAM page that held the old end.
    const int32_t firstExtent = (oldTotal + FPageCountInExtent - 1) / FPageCountInExtent;
    const int32_t j = firstExtent / FEAMPage_ExtentsAddressed;
    if (EAMPageNo(j) < oldTotal) {
        TDIZPage* page = ReadMapPage(EAMPageNo(j), ptEAM, ec::UpdateEAMErrorReadingDatabase);
        uint8_t* marks = page->PageData();
        const int32_t endExtent = std::min((j + 1) * FEAMPage_ExtentsAddressed,
                                           (FTotalPageCount + FPageCountInExtent - 1) / FPageCountInExtent);
        bool changed = false;
        for (int32_t e = firstExtent; e < endExtent; ++e) {
            const int32_t inPage = e % FEAMPage_ExtentsAddressed;
            const uint8_t mask = uint8_t(3u << (2 * (inPage % 4)));
            if (inPage / 4 < dataSize && (marks[inPage / 4] & mask)) {
                marks[inPage / 4] = uint8_t(marks[inPage / 4] & ~mask);
                changed = true;
            }
        }
        if (changed)
            WriteMapPage(page);
    }
}

int32_t TDIZDatabaseFreeSpaceManager::FindLastUsedPage()
{
    if (FLastUsedPageNo == -1)
        return -1;
    for (int32_t i = (FTotalPageCount - 1) / FPFSPage_PagesAddressed; i >= 0; --i) {
        const int32_t base = PFSPageNo(i);
        const uint8_t* bits = ReadMapPage(base, ptPFS, ec::FindLastUsedPageErrorReadingDatabase)->PageData();
        for (int32_t k = LastByteOtherThan(bits, LPageManager->PageDataSize(), 0); k >= 0;
             k = LastByteOtherThan(bits, k, 0)) {
            for (int b = 7; b >= 0; --b) {
                // A bit past the file's pages is a mark a power loss kept
                // of an allocation whose header it lost: no page in use.
                const int32_t p = base + k * 8 + b;
                if ((bits[k] & (1u << b)) && !IsSystemPage(p) && p < FTotalPageCount)
                    return p;
            }
        }
    }
    return -1;
}

int32_t TDIZDatabaseFreeSpaceManager::UsedPagesEnd()
{
    auto dropOnFailure = rtl::ScopeExit([this] { DropMapCopiesAfterFailure(); });
    ReloadFromHeader();
    const int32_t end = FindLastUsedPage() + 1;
    dropOnFailure.Dismiss();
    return end;
}

int32_t TDIZDatabaseFreeSpaceManager::GetPage(int32_t)
{
    return TakePage(true);
}

int32_t TDIZDatabaseFreeSpaceManager::GetFreePage()
{
    return TakePage(false);
}

int32_t TDIZDatabaseFreeSpaceManager::TakePage(bool mayGrow)
{
    TDIZDiskPageManager::HeaderWriteScope scope(LPageManager, ec::TruncateDatabaseScope);
    int32_t result = -1;
    try {
        ReloadFromHeader();
        result = FindFreePage();
        if (result >= 0) {
            JournalAheadFor(result);
            MarkPage(result, true);
        } else if (mayGrow) {
            result = AllocatePageAtEnd();
        } else {
            scope.Commit();
            return -1;
        }
        if (result > FLastUsedPageNo)
            FLastUsedPageNo = result;
    } catch (...) {  // not a guard: SaveToHeader may raise on the normal way out
        DropMapCopiesAfterFailure();
        try {
            SaveToHeader();
        } catch (...) {  // swallowed: the allocation's own error is the one raised
        }
        throw;
    }
    SaveToHeader();
    scope.Commit();
    return result;
}

void TDIZDatabaseFreeSpaceManager::FreePage(int32_t pageNo)
{
    TDIZDiskPageManager::HeaderWriteScope scope(LPageManager, ec::InternalRemovePageScope);
    try {
        ReloadFromHeader();
        JournalAheadFor(pageNo);
        MarkPage(pageNo, false);
        FLastUsedPageNo = FindLastUsedPage();
        const int32_t freeTail = FTotalPageCount - FLastUsedPageNo - 1;
        const int32_t step = DelPagesStep();
        if (freeTail >= step) {
            LPageManager->TruncateFile(freeTail / step * step);
            FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
            DropMapCopiesFrom(FTotalPageCount);
        }
    } catch (...) {  // not a guard: SaveToHeader may raise on the normal way out
        DropMapCopiesAfterFailure();
        try {
            SaveToHeader();
        } catch (...) {  // swallowed: the release's own error is the one raised
        }
        throw;
    }
    SaveToHeader();
    scope.Commit();
}

}  // namespace engine
