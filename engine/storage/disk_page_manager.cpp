#include "engine/storage/disk_page_manager.h"
#include "engine/base/error_codes.h"
#include "platform/rtl/scope_guard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <unistd.h>

namespace engine {

using enum TDIZAccessMode;
using enum TDIZShareMode;

namespace {

constexpr const char* kLocked = "Database is locked";
// The pages the first allocation after a commit takes (when the file has
// them free), and the most one allocation change takes ahead of need.
constexpr int32_t kFirstReservedPages = 8;
constexpr int32_t kMaxReservedPages = 1024;

}  // namespace

// --- HeaderWriteScope -------------------------------------------------------

TDIZDiskPageManager::HeaderWriteScope::HeaderWriteScope(TDIZDiskPageManager* pm, int lockErrorCode) : FPM(pm)
{
    if (!pm->RetryLock(pm->FHeaderLockTries, pm->FHeaderLockDelayMs, [pm] { return pm->LockDBHeader(); }))
        RaiseDIZ(lockErrorCode, kLocked);
    if (pm->FLockDBHeaderCount == 1) {
        FOutermost = true;
        pm->FOutermostScopeOpen = true;
    }
}

TDIZDiskPageManager::HeaderWriteScope::~HeaderWriteScope()
{
    if (!FDone && FPM->FLockDBHeaderCount == 1) {
        // The header the change did not write is read back.
        FPM->FHeaderWriteDeferred = false;
        try {
            FPM->RollbackChange();
        } catch (...) {  // swallowed: the journal stays valid; the next header lock rolls the change back
            // Until then no page is read.
            FPM->FRecoveryPending = true;
            ++FPM->FFreeSpaceEpoch;
        }
    }
    if (FOutermost) {
        FPM->FOutermostScopeOpen = false;
        FPM->FGrownUnsynced = FPM->FHeaderWriteWaits = false;
    }
    try {
        FPM->UnlockDBHeader();
    } catch (...) {  // swallowed: a failed unlock on the way out must not hide the caller's error
    }
}

void TDIZDiskPageManager::HeaderWriteScope::Commit()
{
    if (FPM->FLockDBHeaderCount == 1) {
        // The map pages the change kept in memory reach the file before
        // the change is finished.
        if (FPM->FDatabaseFreeSpaceManager)
            FPM->FDatabaseFreeSpaceManager->WriteBackMapPages();
        if (FPM->FHeaderWriteDeferred)
            FPM->WriteDBHeader();
        FPM->WriteHeaderAfterGrowth();
        FPM->FinishChange();
    }
    FDone = true;
}

// --- construction -----------------------------------------------------------

TDIZDiskPageManager::TDIZDiskPageManager(WaitServices* waits) : FWaits(waits), FDatabaseFile(waits)
{
    FPageHeaderSize = kDiskPageHeaderSize;
}

TDIZDiskPageManager::~TDIZDiskPageManager()
{
    try {
        CloseDatabase();
    } catch (...) {  // swallowed: a destructor must not raise
    }
}

void TDIZDiskPageManager::CheckOpened(int code) const
{
    if (!FDatabaseFile.IsOpened())
        RaiseDIZ(code, "Error - database file is not opened.");
}

int64_t TDIZDiskPageManager::PageOffset(int32_t pageNo) const
{
    if (pageNo < 0)
        RaiseDIZ(ec::PageOffsetInvalidPageNo, "Invalid PageNo = %d", {int64_t(pageNo)});
    return FOffsetToFirstPage + int64_t(pageNo) * FPageSize;
}

// --- header area ------------------------------------------------------------

void TDIZDiskPageManager::ReadDBHeader()
{
    CheckOpened(ec::ReadDBHeaderCannotPerformThis);
    // A header write waiting for the change's end holds what the file
    // will: the header in memory stays.
    if (FHeaderWriteDeferred && FLockDBHeaderCount > 0)
        return;
    FHeaderWriteDeferred = false;
    if (FHeaderOnDiskKnown && FLockDBHeaderCount > 0) {
        FDBHeader = ReadRecord<TDIZDBHeader>(FHeaderOnDisk);
        return;
    }
    uint8_t buf[kDBHeaderSize] = {};
    FHeaderOnDiskKnown = false;
    FDatabaseFile.ReadBuffer(buf, kDBHeaderSize, FOffsetToDBHeader, ec::ReadDBHeaderCannotReadFile);
    FDBHeader = ReadRecord<TDIZDBHeader>(buf);
    RememberHeaderOnDisk(buf);
}

void TDIZDiskPageManager::RememberHeaderOnDisk(const uint8_t* buf)
{
    if (FLockDBHeaderCount > 0) {
        std::memcpy(FHeaderOnDisk, buf, kDBHeaderSize);
        FHeaderOnDiskKnown = true;
    }
}

void TDIZDiskPageManager::WriteDBHeaderWithChange()
{
    if (FOutermostScopeOpen && FLockDBHeaderCount > 0 && !FReadOnly) {
        FHeaderWriteDeferred = true;
        return;
    }
    WriteDBHeader();
}

void TDIZDiskPageManager::WriteDBHeader()
{
    CheckOpened(ec::WriteDBHeaderCannotPerformThis);
    uint8_t buf[kDBHeaderSize];
    WriteRecord(FDBHeader, buf);
    FHeaderWriteDeferred = false;
    if (FGrownUnsynced) {
        // Written once the grown file and its maps are synced.
        FHeaderWriteWaits = true;
        return;
    }
    // A write that fails part way leaves the bytes on disk unknown.
    auto unknown = rtl::ScopeExit([this] { FHeaderOnDiskKnown = false; });
    FileWrite(buf, kDBHeaderSize, FOffsetToDBHeader, ec::EnsureJournalStartedCannotWriteJournal);
    unknown.Dismiss();
    RememberHeaderOnDisk(buf);
}

void TDIZDiskPageManager::WriteHeaderAfterGrowth()
{
    if (!FGrownUnsynced)
        return;
    FDatabaseFile.FlushFileBuffers();
    FGrownUnsynced = false;
    if (FHeaderWriteWaits) {
        FHeaderWriteWaits = false;
        WriteDBHeader();
    }
}

void TDIZDiskPageManager::ReadCryptoHeader()
{
    CheckOpened(ec::ReadCryptoHeaderCannotPerformThis);
    uint8_t buf[kCryptoHeaderSize] = {};
    FDatabaseFile.ReadBuffer(buf, kCryptoHeaderSize, FOffsetToCryptoHeader, ec::ReadCryptoHeaderCannotReadFile);
    FCryptoHeader = ReadRecord<TDIZCryptoHeader>(buf);
}

void TDIZDiskPageManager::WriteCryptoHeader()
{
    CheckOpened(ec::WriteCryptoHeaderCannotPerformThis);
    uint8_t buf[kCryptoHeaderSize];
    WriteRecord(FCryptoHeader, buf);
    FileWrite(buf, kCryptoHeaderSize, FOffsetToCryptoHeader, ec::CreateAndOpenDatabaseCannotEncryptPassword);
}

void TDIZDiskPageManager::ReadLockedBytes()
{
    CheckOpened(ec::ReadLockedBytesCannotPerformThis);
    uint8_t buf[2] = {};
    FDatabaseFile.ReadBuffer(buf, 2, FOffsetToLockedBytes, ec::ReadLockedBytesCannotReadFile);
    FLockedBytes.LockedByteSize = GetI16(buf);
}

void TDIZDiskPageManager::WriteLockedBytes()
{
    CheckOpened(ec::WriteLockedBytesCannotPerformThis);
    uint8_t buf[kLockedBytesSize];
    WriteRecord(FLockedBytes, buf);
    FileWrite(buf, kLockedBytesSize, FOffsetToLockedBytes, ec::WriteLockedBytesCannotWriteJournal);
}

// --- locks ------------------------------------------------------------------

bool TDIZDiskPageManager::LockFreeSpaceManager()
{
    return FDatabaseFile.LockByte(FOffsetToLockedBytes + kFSMByteOffset, 1);
}
bool TDIZDiskPageManager::UnlockFreeSpaceManager()
{
    return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kFSMByteOffset, 1);
}
bool TDIZDiskPageManager::LockTables()
{
    return FDatabaseFile.LockByte(FOffsetToLockedBytes + kTablesByteOffset, 1);
}
bool TDIZDiskPageManager::UnlockTables()
{
    return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kTablesByteOffset, 1);
}

bool TDIZDiskPageManager::LockDBHeader()
{
    if (FLockDBHeaderCount > 0) {
        ++FLockDBHeaderCount;
        return true;
    }
    if (!FDatabaseFile.LockByte(FOffsetToLockedBytes + kDBHeaderByteOffset, 1))
        return false;
    // Others may have written the header while the lock was free.
    FHeaderOnDiskKnown = false;
    FLockDBHeaderCount = 1;
    ++FFreeSpaceEpoch;
    // Holding the header lock, a valid journal can only be a dead writer's.
    if (!FReadOnly) {
        try {
            RecoverHotJournal();
        } catch (...) {  // not a guard: UnlockByte may raise
            FLockDBHeaderCount = 0;
            FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kDBHeaderByteOffset, 1);
            throw;
        }
    }
    return true;
}

bool TDIZDiskPageManager::UnlockDBHeader()
{
    if (FLockDBHeaderCount <= 0)
        return false;
    if (--FLockDBHeaderCount > 0)
        return true;
    FHeaderOnDiskKnown = false;
    return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kDBHeaderByteOffset, 1);
}

bool TDIZDiskPageManager::LockLastObjectID()
{
    return FDatabaseFile.LockByte(FOffsetToLastObjectID, 1);
}
bool TDIZDiskPageManager::UnlockLastObjectID()
{
    return FDatabaseFile.UnlockByte(FOffsetToLastObjectID, 1);
}

bool TDIZDiskPageManager::LockPageByte(int32_t pageNo, uint16_t offset)
{
    return FDatabaseFile.LockByte(PageOffset(pageNo) + offset, 1);
}
bool TDIZDiskPageManager::UnlockPageByte(int32_t pageNo, uint16_t offset)
{
    return FDatabaseFile.UnlockByte(PageOffset(pageNo) + offset, 1);
}
bool TDIZDiskPageManager::IsPageByteLocked(int32_t pageNo, uint16_t offset)
{
    return FDatabaseFile.IsByteLocked(PageOffset(pageNo) + offset);
}
bool TDIZDiskPageManager::IsPageRegionLocked(int32_t pageNo, uint16_t offset, uint16_t count)
{
    return FDatabaseFile.IsRegionLocked(PageOffset(pageNo) + offset, count);
}

bool TDIZDiskPageManager::LockMarkByte(int64_t markNo)
{
    return FDatabaseFile.LockByte(kMarkBytesOffset + markNo, 1);
}
bool TDIZDiskPageManager::UnlockMarkByte(int64_t markNo)
{
    return FDatabaseFile.UnlockByte(kMarkBytesOffset + markNo, 1);
}
bool TDIZDiskPageManager::IsMarkRegionLockedElsewhere(int64_t firstMarkNo, int32_t count)
{
    return FDatabaseFile.IsRegionLockedElsewhere(kMarkBytesOffset + firstMarkNo, count);
}

bool TDIZDiskPageManager::RetryLock(int32_t tryCount, uint32_t delayMs, const std::function<bool()>& lock)
{
    for (int32_t i = 0; i < tryCount; ++i) {
        if (lock())
            return true;
        Waits()->SleepMs(delayMs);
    }
    return false;
}

// --- page regions -----------------------------------------------------------

void TDIZDiskPageManager::ReadPageRegion(void* buffer, int32_t pageNo, uint16_t offset, uint16_t count)
{
    if (int(offset) + int(count) > FPageSize)
        RaiseDIZ(ec::ReadPageRegionError, "Error - invalid page offset = %d, page size = %d",
                 {int64_t(offset) + count, int64_t(FPageSize)});
    FDatabaseFile.ReadBuffer(buffer, count, PageOffset(pageNo) + offset, ec::ReadPageRegionCannotReadFile);
}

void TDIZDiskPageManager::WritePageRegion(const void* buffer, int32_t pageNo, uint16_t offset, uint16_t count)
{
    if (int(offset) + int(count) > FPageSize)
        RaiseDIZ(ec::WritePageRegionError, "Error - invalid page offset = %d, page size = %d",
                 {int64_t(offset) + count, int64_t(FPageSize)});
    FUnsyncedChange = false;
    FileWrite(buffer, count, PageOffset(pageNo) + offset, ec::WritePageRegionCannotWriteJournal);
}

int32_t TDIZDiskPageManager::InternalReadPageState(int32_t pageNo)
{
    if (!FMultiUser)
        return 0;
    uint8_t buf[4];
    // A read that ends short (a page beyond the file) leaves the position
    // short of the four bytes: no size query needed for every state.
    int64_t pos = PageOffset(pageNo) + page_header::State;
    if (!FDatabaseFile.ReadBuffer(buf, 4, pos) || FDatabaseFile.GetPosition() != pos + 4)
        return kRemovedPageState;
    return GetI32(buf);
}

void TDIZDiskPageManager::InternalWritePageState(int32_t pageNo, int32_t pageState)
{
    uint8_t buf[4];
    PutI32(buf, pageState);
    FUnsyncedChange = false;
    FileWrite(buf, 4, PageOffset(pageNo) + page_header::State, ec::InternalWritePageStateCannotWriteJournal);
}

void TDIZDiskPageManager::WriteEmptyPage(int32_t pageNo)
{
    TDIZPage page(this);
    page.PageNo = pageNo;
    page.AllocPageBuffer();
    std::memcpy(page.PageHeader(), "DIZ1", 4);
    page.SetPageType(ptEmpty);
    page.SetState(0);
    page.SetNextPageNo(-1);
    PutI32(page.PageHeader() + page_header::ObjectID, -1);
    InternalWritePage(&page);
}

// --- the journal ------------------------------------------------------------

void TDIZDiskPageManager::EnsureJournalStarted()
{
    if (!FJournal)
        FJournal = std::make_unique<TDIZCommitJournal>(JournalPath());
    if (FJournal->Active())
        return;
    uint64_t nonce = (uint64_t(Waits()->RandomBelow(0xFFFFFFFFu)) << 32) ^ Waits()->RandomBelow(0xFFFFFFFFu) ^
                     uint64_t(FDBHeader.State);
    // An unsynced allocation's journal carries the database header's
    // before-image in its very first write: whichever of its seals a power
    // loss keeps, a journal played back then restores the header with the
    // size (nothing cuts the file below the pages a header counts).
    std::optional<TDIZCommitJournal::Image> header;
    if (FUnsyncedChange) {
        header.emplace(TDIZCommitJournal::Image {FOffsetToDBHeader, std::vector<uint8_t>(kDBHeaderSize, 0)});
        ReadBeforeImage(header->Data.data(), FOffsetToDBHeader, kDBHeaderSize);
    }
    int rc = FJournal->Begin(FDatabaseFile.GetSize(), nonce, FUnsyncedChange, header ? &*header : nullptr);
    if (rc != 0)
        RaiseDIZ(ec::EnsureJournalStartedCannotWriteJournal,
                 "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s",
                 {FJournal->Path(), int64_t(rc), rtl::LockedFile::ErrorText(rc)});
}

void TDIZDiskPageManager::ReadBeforeImage(uint8_t* out, int64_t pos, int64_t count)
{
    if (FHeaderOnDiskKnown && pos == FOffsetToDBHeader && count == kDBHeaderSize)
        std::memcpy(out, FHeaderOnDisk, kDBHeaderSize);
    else
        FDatabaseFile.ReadBuffer(out, count, pos, ec::ReadDBHeaderCannotReadFile);
}

void TDIZDiskPageManager::JournalRegion(int64_t position, int64_t count)
{
    EnsureJournalStarted();
    const int64_t original = FJournal->OriginalSize();
    if (position >= original)
        return;  // beyond the old end: undone by restoring the size
    const int64_t end = std::min(position + count, original);
    if (FJournal->Covers(position, end - position))
        return;
    std::vector<uint8_t> before(size_t(end - position), 0);
    ReadBeforeImage(before.data(), position, end - position);
    int rc = FJournal->Append(position, before.data(), end - position);
    if (rc != 0)
        RaiseDIZ(ec::EnsureJournalStartedCannotWriteJournal,
                 "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s",
                 {FJournal->Path(), int64_t(rc), rtl::LockedFile::ErrorText(rc)});
}

void TDIZDiskPageManager::JournalRegions(const std::vector<std::pair<int64_t, int64_t>>& regions)
{
    EnsureJournalStarted();
    const int64_t original = FJournal->OriginalSize();
    std::vector<std::pair<int64_t, int64_t>> wanted;
    std::set<int64_t> taken;
    for (auto [position, count] : regions) {
        if (position >= original)
            continue;
        const int64_t end = std::min(position + count, original);
        if (FJournal->Covers(position, end - position) || !taken.insert(position).second)
            continue;
        wanted.emplace_back(position, end - position);
    }
    if (wanted.empty())
        return;
    // The before-images are read in file order straight into the journal's
    // records, regions that follow one another with one read; the journal
    // keeps them in the callers' order.
    int rc = FJournal->AppendRegions(wanted, [&](uint8_t* const* data) {
        std::vector<size_t> order(wanted.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return wanted[a].first < wanted[b].first; });
        // The header's bytes this hold read or wrote need no read.
        if (FHeaderOnDiskKnown && !order.empty() && wanted[order[0]].first == FOffsetToDBHeader &&
            wanted[order[0]].second == kDBHeaderSize) {
            std::memcpy(data[order[0]], FHeaderOnDisk, kDBHeaderSize);
            order.erase(order.begin());
        }
        std::vector<struct iovec> pieces;
        for (size_t first = 0; first < order.size();) {
            pieces.clear();
            int64_t next = wanted[order[first]].first;
            size_t end = first;
            while (end < order.size() && wanted[order[end]].first == next && pieces.size() < IOV_MAX) {
                pieces.push_back({data[order[end]], size_t(wanted[order[end]].second)});
                next += wanted[order[end]].second;
                ++end;
            }
            int64_t done = 0;
            if (!FDatabaseFile.ReadBuffers(pieces.data(), int(pieces.size()), wanted[order[first]].first, &done)) {
                // Region by region again, for the error of the one that fails.
                for (size_t i = first; i < end; ++i)
                    FDatabaseFile.ReadBuffer(data[order[i]], wanted[order[i]].second, wanted[order[i]].first,
                                             ec::ReadDBHeaderCannotReadFile);
            }
            first = end;
        }
    });
    if (rc != 0)
        RaiseDIZ(ec::EnsureJournalStartedCannotWriteJournal,
                 "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s",
                 {FJournal->Path(), int64_t(rc), rtl::LockedFile::ErrorText(rc)});
}

void TDIZDiskPageManager::JournalAhead(const std::vector<std::pair<int64_t, int64_t>>& regions)
{
    if (FLockDBHeaderCount > 0 && !FReadOnly)
        JournalRegions(regions);
}

void TDIZDiskPageManager::AddReleaseRegions(const std::vector<int32_t>& pageNumbers,
                                            std::vector<std::pair<int64_t, int64_t>>& regions)
{
    if (pageNumbers.empty())
        return;
    regions.emplace_back(FOffsetToDBHeader, kDBHeaderSize);
    std::set<int32_t> mapPages;
    for (int32_t pageNo : pageNumbers) {
        const auto [pfs, eam] = FDatabaseFreeSpaceManager->MapPagesOf(pageNo);
        mapPages.insert(pfs);
        mapPages.insert(eam);
    }
    for (int32_t mapPage : mapPages)
        if (mapPage < FDBHeader.TotalPageCount)
            regions.emplace_back(PageOffset(mapPage), FPageSize);
}

void TDIZDiskPageManager::FileWrite(const void* buffer, int64_t count, int64_t position, int errorCode)
{
    if (FLockDBHeaderCount > 0 && !FReadOnly) {
        JournalRegion(position, count);
        SealJournal();
    }
    FDatabaseFile.WriteBuffer(buffer, count, position, errorCode);
}

void TDIZDiskPageManager::SealJournal()
{
    int rc = FJournal->Seal(FDurable && !FUnsyncedChange);
    if (rc != 0)
        RaiseDIZ(ec::EnsureJournalStartedCannotWriteJournal,
                 "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s",
                 {FJournal->Path(), int64_t(rc), rtl::LockedFile::ErrorText(rc)});
}

void TDIZDiskPageManager::RaiseDamagedJournal(const std::string& damage)
{
    RaiseDIZ(ec::RecoverHotJournalJournalDamaged,
             "The journal file '%s' of database file '%s' is damaged (%s); it is kept as it is and nothing was "
             "written to the database. The database needs a repair.",
             {JournalPath(), FDatabaseFile.FileName(), damage});
}

void TDIZDiskPageManager::FinishChange()
{
    if (FJournal && FJournal->Active()) {
        // An allocation that stayed unsynced needs no sync at its end
        // either: the next durable change's syncs take its writes along.
        const bool durable = FDurable && !FUnsyncedChange;
        if (durable)
            FDatabaseFile.FlushFileBuffers();
        int rc = FJournal->Invalidate(durable);
        if (rc != 0)
            RaiseDIZ(ec::EnsureJournalStartedCannotWriteJournal,
                     "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s",
                     {FJournal->Path(), int64_t(rc), rtl::LockedFile::ErrorText(rc)});
    }
    if (FShrinkPending) {
        // The file is cut only now that nothing can roll the change back:
        // until then the cut-off pages still hold what a rollback needs.
        FShrinkPending = false;
        const int64_t wanted = FOffsetToFirstPage + int64_t(FDBHeader.TotalPageCount) * FPageSize;
        if (FDatabaseFile.GetSize() > wanted)
            FDatabaseFile.SetSize(wanted);
    }
}

void TDIZDiskPageManager::ApplyJournalImages(int64_t originalSize, const std::vector<TDIZCommitJournal::Image>& images)
{
    ++FFreeSpaceEpoch;
    FHeaderOnDiskKnown = FHeaderWriteDeferred = false;
    // The oldest image of a region is written last and wins.
    for (auto it = images.rbegin(); it != images.rend(); ++it)
        FDatabaseFile.WriteBuffer(it->Data.data(), int64_t(it->Data.size()), it->Offset,
                                  ec::EnsureJournalStartedCannotWriteJournal);
    if (FDatabaseFile.GetSize() != originalSize)
        FDatabaseFile.SetSize(originalSize);
    FDatabaseFile.FlushFileBuffers();
    int rc = FJournal->Invalidate(true);
    if (rc != 0)
        RaiseDIZ(ec::EnsureJournalStartedCannotWriteJournal,
                 "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s",
                 {FJournal->Path(), int64_t(rc), rtl::LockedFile::ErrorText(rc)});
}

void TDIZDiskPageManager::RollbackChange()
{
    ++FFreeSpaceEpoch;
    FShrinkPending = false;
    if (!FJournal || !FJournal->Active())
        return;
    int64_t original = 0;
    std::vector<TDIZCommitJournal::Image> images;
    std::string damage;
    switch (FJournal->ReadHot(&original, &images, &damage)) {
    case TDIZCommitJournal::HotState::Valid:
        ApplyJournalImages(original, images);
        break;
    case TDIZCommitJournal::HotState::None:
    case TDIZCommitJournal::HotState::Torn:
        FJournal->Invalidate(FDurable);
        break;
    case TDIZCommitJournal::HotState::Damaged:
        RaiseDamagedJournal(damage);
    }
    ReadDBHeader();
}

bool TDIZDiskPageManager::RecoverHotJournal()
{
    if (!FJournal)
        FJournal = std::make_unique<TDIZCommitJournal>(JournalPath());
    int64_t original = 0;
    std::vector<TDIZCommitJournal::Image> images;
    std::string damage;
    switch (FJournal->ReadHot(&original, &images, &damage)) {
    case TDIZCommitJournal::HotState::None:
        return false;
    case TDIZCommitJournal::HotState::Torn: {
        // An allocation's unsynced journal that a power loss tore: what
        // reached the disk of the maps stands; the journal is let go.
        int rc = FJournal->Invalidate(FDurable);
        if (rc != 0)
            RaiseDIZ(ec::EnsureJournalStartedCannotWriteJournal,
                     "Cannot write journal file: '%s' ErrorCode:%d. ErrorMessage: %s",
                     {FJournal->Path(), int64_t(rc), rtl::LockedFile::ErrorText(rc)});
        ++FFreeSpaceEpoch;
        return false;
    }
    case TDIZCommitJournal::HotState::Damaged:
        RaiseDamagedJournal(damage);
    case TDIZCommitJournal::HotState::Valid:
        break;
    }
    ApplyJournalImages(original, images);
    FRecoveredAtOpen = true;
    FRecoveryPending = false;
    // Pages read while the file held the half-done change must not be
    // served any more.
    for (TDIZPage* page : FSharedPages.SortedPages())
        DropSharedPage(page->PageNo);
    return true;
}

void TDIZDiskPageManager::RecoverDeadWritersChange()
{
    if (!MultiUser() || FReadOnly || FLockDBHeaderCount > 0 || !FDatabaseFile.IsOpened())
        return;
    // A finished change leaves the journal's header cleared (or there is
    // no journal).
    if (!FJournal)
        FJournal = std::make_unique<TDIZCommitJournal>(JournalPath());
    auto journalHolds = [this] { return FJournal->Holds(); };
    if (!journalHolds())
        return;
    // A live writer holds the header lock for its whole change and empties
    // the journal before it lets the lock go.  So the change is a dead
    // writer's only when the journal still holds it after the lock was
    // seen free; taking the lock on any other sight of a journal would
    // take it from the writers between two of their changes.
    if (FDatabaseFile.IsByteLocked(FOffsetToLockedBytes + kDBHeaderByteOffset) || !journalHolds())
        return;
    if (LockDBHeader())
        UnlockDBHeader();
}

// --- database life ----------------------------------------------------------

bool TDIZDiskPageManager::IsFileReadOnly(const std::string& fileName, bool& multiUser)
{
    if (::access(fileName.c_str(), W_OK) != 0) {
        multiUser = false;
        return true;
    }
    // A read-write probe that denies reading to others fails while another
    // single-user process has the file; the second one then opens it
    // read-only.  Closing the probe keeps every lock of the process.
    rtl::LockedFile probe;
    int rc = probe.Open(fileName, rtl::LockedFile::Access::ReadWrite,
                        multiUser ? rtl::LockedFile::Share::DenyNone : rtl::LockedFile::Share::DenyRead,
                        rtl::LockedFile::Disposition::OpenExisting);
    return rc != 0;
}

void TDIZDiskPageManager::CreateAndOpenDatabase(const std::string& databaseFileName, const TDIZPassword& password,
                                                uint16_t pageSize, uint16_t extentPageCount)
{
    if (FDatabaseFile.IsOpened())
        RaiseDIZ(ec::CreateAndOpenDatabaseError, "Error - database file %s is in use.", {FDatabaseFile.FileName()});
    ValidatePageGeometry(pageSize, extentPageCount);
    FPageSize = pageSize;
    FPageHeaderSize = kDiskPageHeaderSize;
    FPageDataSize = uint16_t(pageSize - kDiskPageHeaderSize);
    SizeCacheToMemory();
    FPassword = password;
    FDatabaseFile.CreateAndOpenFile(databaseFileName);
    FReadOnly = false;
    FExclusive = false;
    FLockDBHeaderCount = 0;
    FOffsetToDBHeader = 0;
    FOffsetToCryptoHeader = kDBHeaderSize;
    FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
    FOffsetToLastObjectID = FOffsetToLockedBytes + kLockedBytesSize;
    FOffsetToFirstPage = FOffsetToLastObjectID + kObjectIDSize;
    // A journal left by an older file of this name must never be applied
    // to the new one; nobody else has the file open (the create is
    // exclusive), so nobody else uses the journal either.
    FJournal.reset();
    rtl::LockedFile::DeletePath(JournalPath());

    FDBHeader = NewDBHeader();
    FCryptoHeader = NewCryptoHeader();
    FLockedBytes = NewLockedBytes();
    FDBHeader.Encrypted = password.Password.empty() ? 0 : 0xFF;
    FDBHeader.PageSize = pageSize;
    FDBHeader.PageCountInExtent = extentPageCount;
    if (FDBHeader.Encrypted) {
        FCryptoHeader.CryptoAlgorithm = uint8_t(password.CryptoAlgorithm);
        for (uint8_t& b : FCryptoHeader.ControlBlock)
            b = uint8_t(Waits()->RandomBelow(255));
        FCryptoHeader.ControlBlockCRC = CalculateCRC32(0, FCryptoHeader.ControlBlock, 256);
        if (!EncryptPageData(password.CryptoAlgorithm, FCryptoHeader.ControlBlock, 256, password.Password))
            RaiseDIZ(ec::CreateAndOpenDatabaseCannotEncryptPassword,
                     "Cannot encrypt the password check block of database file '%s'", {databaseFileName});
    }
    WriteDBHeader();
    WriteCryptoHeader();
    WriteLockedBytes();
    InitObjectID();
    FDatabaseFreeSpaceManager = std::make_unique<TDIZDatabaseFreeSpaceManager>(this);
}

void TDIZDiskPageManager::OpenDatabase(const std::string& databaseFileName, const TDIZPassword& password,
                                       bool& readOnly, bool& repairNeeded, bool exclusive, bool& multiUser)
{
    if (FDatabaseFile.IsOpened())
        RaiseDIZ(ec::CreateAndOpenDatabaseError, "Error - database file %s is in use.", {FDatabaseFile.FileName()});
    FPassword = password;
    FRecoveredAtOpen = false;
    if (!readOnly && ::access(databaseFileName.c_str(), F_OK) == 0)
        readOnly = IsFileReadOnly(databaseFileName, multiUser);
    FMultiUser = multiUser;
    FExclusive = exclusive;
    TDIZAccessMode access = amReadWrite;
    TDIZShareMode share = smShareDenyNone;
    if (readOnly) {
        access = amReadOnly;
        multiUser = false;
        FMultiUser = false;
    } else if (exclusive) {
        share = smExclusive;
        FMultiUser = false;
    }
    FReadOnly = readOnly;
    FDatabaseFile.OpenFile(databaseFileName, access, share);
    FLockDBHeaderCount = 0;
    FJournal.reset();
    auto closeOnFailure = rtl::ScopeExit([this] {
        try {
            FDatabaseFile.CloseFile();
        } catch (...) {  // swallowed: the open's own error is the one raised
        }
    });
    {
        // The database's place is found before the header lock is taken,
        // so the lock is the one every other process uses (at H + 360).
        int64_t h = 0;
        if (!FDatabaseFile.FindSignature(h))
            h = 0;
        FOffsetToDBHeader = h;
        FOffsetToCryptoHeader = h + kDBHeaderSize;
        FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
        if (!RetryLock(FHeaderLockTries, FHeaderLockDelayMs, [this] { return LockDBHeader(); }))
            RaiseDIZ(ec::OpenDatabaseKLocked, kLocked);
        // The length with the header: under the header lock no other
        // process grows or cuts the file.
        int64_t fileSize = 0;
        try {
            ReadDBHeader();
            fileSize = FDatabaseFile.GetSize();
            if (FReadOnly) {
                // A reader cannot roll a dead writer's change back; it
                // reports the database as needing repair instead.
                TDIZCommitJournal journal(JournalPath());
                int64_t original;
                std::vector<TDIZCommitJournal::Image> images;
                std::string damage;
                switch (journal.ReadHot(&original, &images, &damage)) {
                case TDIZCommitJournal::HotState::None:
                case TDIZCommitJournal::HotState::Torn:
                    break;
                case TDIZCommitJournal::HotState::Valid:
                    FRecoveredAtOpen = true;
                    break;
                case TDIZCommitJournal::HotState::Damaged:
                    RaiseDamagedJournal(damage);
                }
            }
        } catch (...) {  // not a guard: UnlockDBHeader may raise
            UnlockDBHeader();
            throw;
        }
        UnlockDBHeader();
        repairNeeded = FDBHeader.WriteChangesState != 2 || FDBHeader.Version < kOldestCurrentVersion ||
                       (FReadOnly && FRecoveredAtOpen);
        if (std::memcmp(FDBHeader.Signature, kDatabaseSignature, 16) != 0)
            RaiseDIZ(ec::OpenDatabaseInvalidFileFormat, "Invalid file format. Found signature: '%s', expected: '%s'",
                     {std::string(FDBHeader.Signature, 16), std::string(kDatabaseSignature)});
        ValidateDBHeader(FDBHeader);
        FPageSize = FDBHeader.PageSize;
        FPageHeaderSize = kDiskPageHeaderSize;
        FPageDataSize = uint16_t(FPageSize - kDiskPageHeaderSize);
        SizeCacheToMemory();
        FOffsetToCryptoHeader = FOffsetToDBHeader + FDBHeader.HeaderSize;
        FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
        ReadCryptoHeader();
        // The size is checked first: a damaged crypto header is a format
        // error, not a wrong password.
        if (FCryptoHeader.CryptoHeaderSize + FOffsetToCryptoHeader != FOffsetToLockedBytes)
            RaiseDIZ(ec::CreateDatabaseInvalidDatabaseFormat, "Invalid database format");
        if (FDBHeader.Encrypted) {
            FPassword.CryptoAlgorithm = TDIZCryptoAlgorithm(FCryptoHeader.CryptoAlgorithm);
            uint8_t block[256];
            std::memcpy(block, FCryptoHeader.ControlBlock, 256);
            if (!DecryptPageData(FPassword.CryptoAlgorithm, block, 256, FPassword.Password) ||
                CalculateCRC32(0, block, 256) != FCryptoHeader.ControlBlockCRC)
                RaiseDIZ(ec::OpenDatabaseCannotOpenDatabase, "Cannot open database - incorrect password");
            std::memcpy(FCryptoHeader.ControlBlock, block, 256);
        }
        ReadLockedBytes();
        if (FLockedBytes.LockedByteSize < kDBHeaderByteOffset + 1 || FLockedBytes.LockedByteSize > 4096)
            RaiseDIZ(ec::CreateDatabaseInvalidDatabaseFormat, "Invalid database format");
        FOffsetToLastObjectID = FOffsetToLockedBytes + FLockedBytes.LockedByteSize;
        FOffsetToFirstPage = FOffsetToLastObjectID + kObjectIDSize;
        // The file grows before its header counts the new pages and its
        // header gives pages up before the file is cut, so a file never
        // holds fewer pages than its header counts; a shorter one lost
        // pages, and every page number the maps would hand out from its
        // header (and every page walk) could run far beyond it.  A reader
        // beside a dead writer's journal sees the header in the middle of
        // that change and leaves the judgement to the repair.
        const int64_t pagesInFile = std::max<int64_t>(fileSize - FOffsetToFirstPage, 0) / FPageSize;
        if (FDBHeader.TotalPageCount > pagesInFile && !(FReadOnly && FRecoveredAtOpen))
            RaiseDIZ(ec::OpenDatabasePagesBeyondFile,
                     "Database file '%s' is damaged: its header counts %d pages of %d bytes, but the file holds only "
                     "%d. Nothing was read or written.",
                     {databaseFileName, int64_t(FDBHeader.TotalPageCount), int64_t(FPageSize), pagesInFile});
        FDatabaseFreeSpaceManager = std::make_unique<TDIZDatabaseFreeSpaceManager>(this);
    }
    closeOnFailure.Dismiss();
}

void TDIZDiskPageManager::CloseDatabase()
{
    const std::vector<int32_t> reserved = TakeReserve();
    if (!reserved.empty() && FDatabaseFile.IsOpened() && !FReadOnly) {
        try {
            HeaderWriteScope scope(this, ec::InternalRemovePageScope);
            FreeReservedPages(reserved);
            scope.Commit();
        } catch (...) {  // swallowed: pages not given back are only unused space
        }
    }
    FPendingRelease.clear();
    if (FDatabaseFile.IsOpened()) {
        try {
            FDatabaseFile.CloseFile();
        } catch (...) {  // swallowed: the journal and the managers are let go all the same
        }
    }
    if (FJournal)
        FJournal->Close();
    FJournal.reset();
    FLockDBHeaderCount = 0;
    FDatabaseFreeSpaceManager.reset();
}

void TDIZDiskPageManager::ExtendFile(int32_t pageCount)
{
    if (pageCount < 1)
        return;
    if (FLockDBHeaderCount > 0 && !FReadOnly) {
        // The journal's header (with the size to restore) is on disk
        // before the file grows.  In an unsynced allocation it is not; the
        // header that counts the new pages is then written only after a
        // sync of the file with its new size and map pages (see
        // WriteDBHeader), so whatever a power loss keeps, the header never
        // counts pages the file or the maps lack.
        EnsureJournalStarted();
        SealJournal();
        if (FUnsyncedChange)
            FGrownUnsynced = true;
    }
    // From the page count, not the current size: a file that is short or
    // long for any reason never shifts the page grid.
    FDatabaseFile.SetSize(FOffsetToFirstPage + (int64_t(FDBHeader.TotalPageCount) + pageCount) * FPageSize);
    FDBHeader.TotalPageCount += pageCount;
}

void TDIZDiskPageManager::TruncateFile(int32_t pageCount)
{
    if (pageCount < 1 || pageCount > FDBHeader.TotalPageCount)
        return;
    FDBHeader.TotalPageCount -= pageCount;
    if (FLockDBHeaderCount > 0 && !FReadOnly)
        FShrinkPending = true;
    else
        FDatabaseFile.SetSize(FOffsetToFirstPage + int64_t(FDBHeader.TotalPageCount) * FPageSize);
    WriteDBHeader();
}

void TDIZDiskPageManager::TruncateDatabase()
{
    HeaderWriteScope scope(this, ec::TruncateDatabaseScope);
    ReadDBHeader();
    int32_t unused = FDBHeader.TotalPageCount - 1 - FDBHeader.LastUsedPageNo;
    if (unused > 0)
        TruncateFile(unused);
    scope.Commit();
}

int32_t TDIZDiskPageManager::GetNextObjectID(int32_t, int32_t)
{
    CheckOpened(ec::GetNextObjectIDCannotPerformThis);
    if (!RetryLock(FHeaderLockTries, FHeaderLockDelayMs, [this] { return LockLastObjectID(); }))
        RaiseDIZ(ec::GetNextObjectIDCannotGetNextObjectID, "Cannot get NextObjectID. File area is Locked.");
    struct Unlock {
        TDIZDiskPageManager* pm;
        ~Unlock() { pm->UnlockLastObjectID(); }
    } unlock {this};
    uint8_t buf[4] = {};
    FDatabaseFile.ReadBuffer(buf, 4, FOffsetToLastObjectID, ec::GetNextObjectIDCannotReadFile);
    int32_t value = GetI32(buf) + 1;
    if (FDatabaseFile.AccessMode() == amReadWrite && !FReadOnly) {
        PutI32(buf, value);
        FDatabaseFile.WriteBuffer(buf, 4, FOffsetToLastObjectID, ec::LoadMostUpdatedInvalidMostUpdated);
    } else {
        // Nothing can be stored: ids above the stored counter, and above
        // every id this process handed out before, so no two are equal.
        value += int32_t(Waits()->RandomBelow(10000));
        value = std::max(value, FReadOnlyObjectID + 1);
        FReadOnlyObjectID = value;
    }
    return value;
}

void TDIZDiskPageManager::InitObjectID(int32_t, int32_t)
{
    if (!RetryLock(FHeaderLockTries, FHeaderLockDelayMs, [this] { return LockLastObjectID(); }))
        return;
    if (FDatabaseFile.AccessMode() == amReadWrite && !FReadOnly) {
        uint8_t buf[4] = {};
        try {
            FDatabaseFile.WriteBuffer(buf, 4, FOffsetToLastObjectID, ec::InitObjectIDCannotWriteAfter);
        } catch (...) {  // not a guard: the unlock may raise
            UnlockLastObjectID();
            throw;
        }
    }
    UnlockLastObjectID();
}

// --- page manager -----------------------------------------------------------

int32_t TDIZDiskPageManager::GetPageCount()
{
    if (!RetryLock(FHeaderLockTries, FHeaderLockDelayMs, [this] { return LockDBHeader(); }))
        RaiseDIZ(ec::GetPageCountKLocked, kLocked);
    try {
        // While a grown file waits for its sync, the header in memory counts
        // the new pages and the one in the file does not yet.
        if (!FGrownUnsynced && !FHeaderWriteWaits)
            ReadDBHeader();
    } catch (...) {  // not a guard: UnlockDBHeader may raise
        UnlockDBHeader();
        throw;
    }
    UnlockDBHeader();
    return FDBHeader.TotalPageCount;
}

int32_t TDIZDiskPageManager::GetUsedPagesEnd()
{
    HeaderWriteScope scope(this, ec::GetUsedPagesEndKLocked);
    const int32_t end = FDatabaseFreeSpaceManager->UsedPagesEnd();
    scope.Commit();
    return end;
}

bool TDIZDiskPageManager::IsPageUpToDate(int32_t sessionID, TDIZPage* page)
{
    if (!FMultiUser)
        return true;
    int32_t workState = -1, workTable = -1;
    if (!FTablePagesCacheManager.GetWorkTableState(sessionID, workState, &workTable))
        return false;
    int32_t pageTable = -1, pageState = -1;
    if (!page->GetTableState(sessionID, pageTable, pageState))
        return false;
    return pageTable == workTable && pageState == workState;
}

void TDIZDiskPageManager::SetPageTableState(int32_t sessionID, TDIZPage* page)
{
    if (!FMultiUser)
        return;
    int32_t workState = -1, workTable = -1;
    if (FTablePagesCacheManager.GetWorkTableState(sessionID, workState, &workTable))
        page->SetTableState(sessionID, workTable, workState);
}

void TDIZDiskPageManager::SynchronizePage(TDIZPage* page)
{
    if (!FMultiUser)
        return;
    int32_t stored = InternalReadPageState(page->PageNo);
    if (stored == kRemovedPageState || stored == page->State()) {
        page->SetState(stored);
        return;
    }
    if (!InternalReadPage(page))
        RaiseDIZ(ec::SynchronizePageErrorReadingDatabase, "Error reading database file page. Page No: %d, type %d",
                 {int64_t(page->PageNo), int64_t(page->PageType())});
}

TDIZPage* TDIZDiskPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed)
{
    if (FDatabaseFreeSpaceManager)
        FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
    if (pageNo < 0)
        RaiseDIZ(ec::PageOffsetInvalidPageNo, "Invalid PageNo = %d", {int64_t(pageNo)});
    return TDIZPageManager::GetPage(sessionID, pageNo, pageType, synchronizeAllowed);
}

void TDIZDiskPageManager::RemovePage(int32_t sessionID, int32_t pageNo)
{
    if (FDatabaseFreeSpaceManager)
        FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
    TDIZPageManager::RemovePage(sessionID, pageNo);
}

void TDIZDiskPageManager::TakeReservedPages(int32_t count, bool mayGrow)
{
    // One hold, one change: a failure rolls every allocation of the batch
    // back when the scope ends without Commit.  The first page may grow
    // the file in any case: it is needed now.
    std::vector<int32_t> taken;
    taken.reserve(size_t(count));
    HeaderWriteScope scope(this, ec::TruncateDatabaseScope);
    // An unsynced allocation (see FUnsyncedChange): pages the file has
    // free cost no sync, growing the file one.  A batch that may grow the
    // file grows it once for all the pages it still needs.
    FUnsyncedChange = FDurable;
    auto endUnsynced = rtl::ScopeExit([this] {
        FUnsyncedChange = FGrownUnsynced = false;
        FDatabaseFreeSpaceManager->SetGrowAtLeast(0);
    });
    while (int32_t(taken.size()) < count) {
        const int32_t pageNo = FDatabaseFreeSpaceManager->GetFreePage();
        if (pageNo < 0)
            break;
        taken.push_back(pageNo);
    }
    if (taken.empty() || (mayGrow && int32_t(taken.size()) < count)) {
        if (mayGrow)
            FDatabaseFreeSpaceManager->SetGrowAtLeast(count - int32_t(taken.size()));
        taken.push_back(FDatabaseFreeSpaceManager->GetPage(-1));
        while (int32_t(taken.size()) < count) {
            const int32_t pageNo =
                mayGrow ? FDatabaseFreeSpaceManager->GetPage(-1) : FDatabaseFreeSpaceManager->GetFreePage();
            if (pageNo < 0)
                break;
            taken.push_back(pageNo);
        }
    }
    scope.Commit();
    ++FAllocationChanges;
    // Handed out from the back, in the order they were taken.
    FReservedPages.assign(taken.rbegin(), taken.rend());
}

std::vector<int32_t> TDIZDiskPageManager::TakeReserve()
{
    std::vector<int32_t> reserved = std::move(FReservedPages);
    FReservedPages.clear();
    FAddsSinceCommit = 0;
    return reserved;
}

void TDIZDiskPageManager::FreeReservedPages(const std::vector<int32_t>& pages)
{
    for (int32_t pageNo : pages)
        FDatabaseFreeSpaceManager->FreePage(pageNo);
}

void TDIZDiskPageManager::InternalAddPage(TDIZPage* page)
{
    CheckOpened(ec::ReadDBHeaderCannotPerformThis);
    // The first allocation between two commits takes up to a few more
    // pages that the file has free (never growing it for them, so a small
    // change leaves the file as single allocations would); a transaction
    // that keeps adding pages takes batches of twice what it added so far,
    // so the number of allocation changes grows with the logarithm of its
    // pages.  What is not handed out goes back inside the commit's own
    // change, which costs no sync of its own.  Only what this transaction
    // did counts, so the same steps take the same pages whichever process
    // makes them.
    if (FReservedPages.empty() && !FReadOnly && FLockDBHeaderCount == 0) {
        if (FAddsSinceCommit == 0)
            TakeReservedPages(kFirstReservedPages, false);
        else
            TakeReservedPages(std::min(2 * FAddsSinceCommit, kMaxReservedPages), true);
    }
    if (!FReservedPages.empty()) {
        page->PageNo = FReservedPages.back();
        FReservedPages.pop_back();
    } else {
        if (FLockDBHeaderCount == 0)
            ++FAllocationChanges;
        page->PageNo = FDatabaseFreeSpaceManager->GetPage(-1);
    }
    ++FAddsSinceCommit;
    page->AllocPageBuffer();
}

std::vector<TDIZPage*> TDIZDiskPageManager::AddPages(int32_t sessionID, uint16_t pageType, int32_t count)
{
    std::vector<TDIZPage*> pages;
    if (count <= 0)
        return pages;
    CheckOpened(ec::ReadDBHeaderCannotPerformThis);
    bool outermost = false;
    try {
        // Each allocation's own hold nests inside this one, so the maps and
        // the header go through one journal, finished once at the end.
        HeaderWriteScope scope(this, ec::TruncateDatabaseScope);
        outermost = FLockDBHeaderCount == 1;
        // Alone, the call is an allocation: unsynced unless it grows the
        // file (see FUnsyncedChange).
        if (outermost)
            FUnsyncedChange = FDurable;
        auto endUnsynced = rtl::ScopeExit([this, outermost] {
            if (outermost)
                FUnsyncedChange = FGrownUnsynced = false;
        });
        AppendAddedPages(sessionID, pageType, count, pages);
        scope.Commit();
        if (outermost)
            ++FAllocationChanges;
    } catch (...) {  // not a guard: giving the pages back may raise
        // Ending the outermost hold without Commit rolled the file back to
        // before the first allocation, which gave the numbers back; inside
        // an outer change they are released within it.
        DiscardAddedPages(sessionID, pages, !outermost);
        throw;
    }
    return pages;
}

void TDIZDiskPageManager::InternalRemovePage(int32_t pageNo)
{
    CheckOpened(ec::ReadDBHeaderCannotPerformThis);
    // The removed mark and the release in the maps are one change.
    HeaderWriteScope scope(this, ec::InternalRemovePageScope);
    InternalWritePageState(pageNo, kRemovedPageState);
    FDatabaseFreeSpaceManager->FreePage(pageNo);
    scope.Commit();
}

void TDIZDiskPageManager::RecoverBeforeRead()
{
    if (FRecoveryPending && !FReadOnly && FLockDBHeaderCount == 0) {
        // Taking the header lock rolls the failed change back first.
        if (!RetryLock(FHeaderLockTries, FHeaderLockDelayMs, [this] { return LockDBHeader(); }))
            RaiseDIZ(ec::OpenDatabaseKLocked, kLocked);
        UnlockDBHeader();
    }
}

void TDIZDiskPageManager::DecodeReadPage(TDIZPage* page)
{
    if (Encrypted() && page->EncryptionEnabled && !FDatabaseFreeSpaceManager->IsSystemPage(page->PageNo)) {
        auto algorithm = TDIZCryptoAlgorithm(page->PageHeader()[page_header::CipherType]);
        bool ok = DecryptPageData(algorithm, page->PageData(), page->PageDataSize(), FPassword.Password);
        if (!ok || (!FIgnoreCRCErrors && CalculateCRC32(0, page->PageData(), page->PageDataSize()) !=
                                             GetU32(page->PageHeader() + page_header::CRC32)))
            RaiseDIZ(ec::InternalReadPageDecryptPageError, "Decrypt page error. Check CRC failed. PageNo: %d",
                     {int64_t(page->PageNo)});
    }
    page->Reloaded = true;
}

bool TDIZDiskPageManager::InternalReadPage(TDIZPage* page)
{
    RecoverBeforeRead();
    if (!page->PageBufferPtr())
        page->AllocPageBufferForRead();
    const struct iovec piece = {page->PageBufferPtr(), FPageSize};
    int64_t done = 0;
    if (!FDatabaseFile.ReadBuffers(&piece, 1, PageOffset(page->PageNo), &done)) {
        page->SetState(kRemovedPageState);
        return false;
    }
    // What lies beyond the end of the file reads as zeros (no page type).
    if (done < FPageSize)
        std::memset(page->PageBufferPtr() + done, 0, size_t(FPageSize - done));
    DecodeReadPage(page);
    return true;
}

size_t TDIZDiskPageManager::InternalReadPages(TDIZPage* const* pages, size_t count)
{
    if (count == 1)
        return InternalReadPage(pages[0]) ? 1 : 0;
    RecoverBeforeRead();
    std::vector<struct iovec> pieces(count);
    for (size_t i = 0; i < count; ++i) {
        if (!pages[i]->PageBufferPtr())
            pages[i]->AllocPageBufferForRead();
        pieces[i] = {pages[i]->PageBufferPtr(), FPageSize};
    }
    // A run that reaches beyond the end of the file has its pages before
    // the end read.
    int64_t done = 0;
    if (!FDatabaseFile.ReadBuffers(pieces.data(), int(count), PageOffset(pages[0]->PageNo), &done))
        return 0;
    const size_t whole = std::min(count, size_t(done / FPageSize));
    for (size_t i = 0; i < whole; ++i)
        DecodeReadPage(pages[i]);
    return whole;
}

void TDIZDiskPageManager::InternalWritePage(TDIZPage* page)
{
    InternalWritePages(&page, 1);
}

void TDIZDiskPageManager::InternalWritePages(TDIZPage* const* pages, size_t count)
{
    CheckOpened(ec::WriteDBHeaderCannotPerformThis);
    // A page whose stored state is that of a removed page (a damaged file)
    // has no next state: the write is refused with a code, before any page
    // of the run is written.
    for (size_t i = 0; i < count; ++i)
        if (pages[i]->State() == kRemovedPageState)
            RaiseDIZ(ec::InternalWritePageCannotWriteDatabase,
                     "Cannot write database page %d: its header marks it as removed. Probably database is "
                     "corrupted and needs repair.",
                     {int64_t(pages[i]->PageNo)});
    std::vector<int32_t> oldStates(count);
    for (size_t i = 0; i < count; ++i) {
        oldStates[i] = pages[i]->State();
        // Only the maps' pages may be written by an unsynced allocation.
        if (FUnsyncedChange && !FDatabaseFreeSpaceManager->IsSystemPage(pages[i]->PageNo))
            FUnsyncedChange = false;
    }
    auto keepStates = rtl::ScopeExit([&] {
        for (size_t i = 0; i < count; ++i)
            pages[i]->SetState(oldStates[i]);
    });
    std::vector<struct iovec> pieces(count);
    // Encrypted pages are written from encrypted copies; the cached pages
    // never leave plain text, and a failed encryption writes nothing.
    std::vector<std::vector<uint8_t>> images;
    images.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        TDIZPage* page = pages[i];
        page->SetState(NextPageState(oldStates[i]));
        if (Encrypted() && page->EncryptionEnabled && !FDatabaseFreeSpaceManager->IsSystemPage(page->PageNo)) {
            page->PageHeader()[page_header::CipherType] = uint8_t(FPassword.CryptoAlgorithm);
            PutU32(page->PageHeader() + page_header::CRC32, CalculateCRC32(0, page->PageData(), page->PageDataSize()));
            std::vector<uint8_t>& image = images.emplace_back(page->PageBufferPtr(), page->PageBufferPtr() + FPageSize);
            if (!EncryptPageData(FPassword.CryptoAlgorithm, image.data() + FPageHeaderSize, FPageDataSize,
                                 FPassword.Password))
                RaiseDIZ(ec::InternalWritePageCannotEncryptDatabase, "Cannot encrypt database page. PageNo: %d",
                         {int64_t(page->PageNo)});
            pieces[i] = {image.data(), FPageSize};
        } else {
            pieces[i] = {page->PageBufferPtr(), FPageSize};
        }
    }
    const int64_t position = PageOffset(pages[0]->PageNo);
    if (count == 1) {
        FileWrite(pieces[0].iov_base, FPageSize, position, ec::InternalWritePageCannotEncryptDatabase);
    } else {
        if (FLockDBHeaderCount > 0 && !FReadOnly) {
            std::vector<std::pair<int64_t, int64_t>> regions;
            for (size_t i = 0; i < count; ++i)
                regions.emplace_back(PageOffset(pages[i]->PageNo), FPageSize);
            JournalRegions(regions);
            SealJournal();
        }
        FDatabaseFile.WriteBuffers(pieces.data(), int(count), position, ec::InternalWritePageCannotEncryptDatabase);
    }
    keepStates.Dismiss();
}

void TDIZDiskPageManager::ReleasePendingPages()
{
    try {
        // One change for all of them; kept for the next try when it fails
        // (a page not given back is only unused space).
        HeaderWriteScope scope(this, ec::InternalRemovePageScope);
        std::vector<std::pair<int64_t, int64_t>> regions;
        for (int32_t pageNo : FPendingRelease)
            regions.emplace_back(PageOffset(pageNo) + page_header::State, 4);
        AddReleaseRegions(FPendingRelease, regions);
        JournalAhead(regions);
        for (auto it = FPendingRelease.rbegin(); it != FPendingRelease.rend(); ++it)
            InternalRemovePage(*it);
        scope.Commit();
        FPendingRelease.clear();
    } catch (...) {  // swallowed: kept for the next try; a page not given back is only unused space
    }
}

void TDIZDiskPageManager::ApplyChanges(int32_t sessionID)
{
    if (!FPendingRelease.empty())
        ReleasePendingPages();
    if (!HasChanges(sessionID))
        return;
    CheckOpened(ec::WriteDBHeaderCannotPerformThis);
    ValidateCommit(sessionID);
    SessionPageInfo* entry = FindSession(sessionID);
    FWrittenByCommit.clear();
    FAddedByCommit = entry->AddedPageNumbers;
    // Pages taken ahead and not handed out go back to the maps within the
    // commit's own change.
    const std::vector<int32_t> reserved = TakeReserve();
    std::exception_ptr failure;
    bool gotLock = false;
    {
        // Once the caller's checks passed, a failure ends the transaction:
        // none of it may be committed later in part.
        std::optional<HeaderWriteScope> scope;
        try {
            scope.emplace(this, ec::ApplyChanges);
            ReadDBHeader();
            if (!FReadOnly) {
                // Every before-image the commit is known to need goes into
                // the journal at once (one sync when durable).
                std::vector<std::pair<int64_t, int64_t>> regions;
                regions.emplace_back(FOffsetToDBHeader, kDBHeaderSize);
                // A removal writes nothing of its page but the state.
                for (int32_t pageNo : entry->RemovedPageNumbers)
                    regions.emplace_back(PageOffset(pageNo) + page_header::State, 4);
                for (TDIZPage* page : entry->DirtyPages.SortedPages())
                    regions.emplace_back(PageOffset(page->PageNo), FPageSize);
                // The map pages the releases write, so that they need no
                // seal of their own.
                std::vector<int32_t> released = entry->RemovedPageNumbers;
                released.insert(released.end(), reserved.begin(), reserved.end());
                AddReleaseRegions(released, regions);
                JournalRegions(regions);
            }
            FDBHeader.WriteChangesState = 1;
            WriteDBHeader();
            TDIZPageManager::ApplyChanges(sessionID);
            if (!FReadOnly)
                FreeReservedPages(reserved);
            // The commit counter wraps after 2^31 commits, as a counter.
            FDBHeader.State = int32_t(uint32_t(FDBHeader.State) + 1u);
            FDBHeader.WriteChangesState = 2;
            WriteDBHeader();
            scope->Commit();
        } catch (...) {  // held until the pending pages are given back
            failure = std::current_exception();
            gotLock = scope.has_value();
        }
    }
    if (!failure)
        return;
    {
        // The file is back as it was before the commit: drop the pages it
        // wrote from the cache and end the transaction, so no half of it
        // can be committed later.
        for (int32_t pageNo : FWrittenByCommit)
            DropSharedPage(pageNo);
        FWrittenByCommit.clear();
        entry->AddedPageNumbers.clear();
        entry->RemovedPageNumbers.clear();
        TDIZPageManager::CancelChanges(sessionID);  // frees the unwritten pages
        // The pages the transaction allocated go back to the maps, now or,
        // while the disk keeps failing, at a later commit or rollback.
        FPendingRelease.insert(FPendingRelease.end(), FAddedByCommit.begin(), FAddedByCommit.end());
        FPendingRelease.insert(FPendingRelease.end(), reserved.begin(), reserved.end());
        if (gotLock)
            ReleasePendingPages();
        try {
            ReadDBHeader();
        } catch (...) {  // swallowed: the commit's own error is the one raised
        }
    }
    std::rethrow_exception(failure);
}

void TDIZDiskPageManager::CancelChanges(int32_t sessionID)
{
    const std::vector<int32_t> reserved = TakeReserve();
    if (!FPendingRelease.empty())
        ReleasePendingPages();
    SessionPageInfo* entry = FindSession(sessionID);
    const std::vector<int32_t> added = entry ? entry->AddedPageNumbers : std::vector<int32_t> {};
    if ((added.empty() && reserved.empty()) || FReadOnly || !FDatabaseFile.IsOpened()) {
        TDIZPageManager::CancelChanges(sessionID);
        return;
    }
    // Every page of the transaction and of the reserve goes back to the
    // maps in one change.  When it fails, the change is rolled back as a
    // whole: every number is then still to be given back.
    auto restore = rtl::ScopeExit([&] {
        if (SessionPageInfo* e = FindSession(sessionID))
            e->AddedPageNumbers = added;
        FPendingRelease.insert(FPendingRelease.end(), reserved.begin(), reserved.end());
    });
    HeaderWriteScope scope(this, ec::InternalRemovePageScope);
    std::vector<std::pair<int64_t, int64_t>> regions;
    for (int32_t pageNo : added)
        regions.emplace_back(PageOffset(pageNo) + page_header::State, 4);
    std::vector<int32_t> released = added;
    released.insert(released.end(), reserved.begin(), reserved.end());
    AddReleaseRegions(released, regions);
    JournalAhead(regions);
    FreeReservedPages(reserved);
    TDIZPageManager::CancelChanges(sessionID);
    scope.Commit();
    restore.Dismiss();
}

}  // namespace engine
