/*
 * Stores small fixed-size files as chains of disk pages and uses byte locks inside them to
 * coordinate sessions that share a database. The direct-access class maps a file position to a
 * page and offset, and the two session-level classes build on it: one gives each session a slot
 * byte, the other keeps table and record locks. A lock is the locked state of a byte, not its
 * value; the record slots are the exception, where stored bytes name the locked record. A chain
 * must be opened before positions in it can be used, because opening collects the page numbers
 * that the mapping needs.
 */
#include "engine/storage/session_files.h"

#include <algorithm>
#include <cstring>

#include "engine/base/error_codes.h"
#include "engine/storage/disk_page_manager.h"

namespace engine {

using enum TDIZLockType;

namespace {

// The header sits at the start of the first page's data area: byte 0 holds this size and bytes 1
// to 4 the file size. Position arithmetic must add it, or file data would overwrite the stored
// size.
constexpr int kFileHeaderSize = 10;

// Rows: held; columns: requested; order ltIS, ltS, ltSIRW, ltXIRW, ltRW,
// ltU, ltX.
constexpr bool kCompatible[7][7] = {
    {true, true, true, true, true, true, false},       {true, true, true, true, false, true, false},
    {true, true, true, false, true, true, false},      {true, true, false, false, false, true, false},
    {true, false, true, false, false, true, false},    {true, true, true, true, true, true, false},
    {false, false, false, false, false, false, false},
};

}  // namespace

// The table is symmetric, so swapping held and requested gives the same answer. For example, ltS
// and ltRW exclude each other, while ltSIRW and ltRW can coexist.
bool IsLockCompatible(TDIZLockType held, TDIZLockType requested)
{
    return kCompatible[int(held)][int(requested)];
}

// Lock a is at least as strong as b when it admits nothing that b refuses. ltRW passes against
// ltS, but ltS fails against ltRW because ltS admits another ltS and ltRW does not. ltIS and ltU
// have equal rows, so each counts as at least as strong as the other.
bool IsLockAtLeastAsStrong(TDIZLockType a, TDIZLockType b)
{
    for (int t = 0; t < 7; ++t)
        if (kCompatible[int(a)][t] && !kCompatible[int(b)][t])
            return false;
    return true;
}

// --- TDIZInternalDBDirectAccessFile ------------------------------------------

TDIZInternalDBDirectAccessFile::TDIZInternalDBDirectAccessFile(TDIZDiskPageManager* pageManager, uint16_t pageTypeID)
    : LPageManager(pageManager), FPageTypeID(pageTypeID)
{
}

// A start page of -1 is the closed state; the operation name serves only the error text.
void TDIZInternalDBDirectAccessFile::CheckOpen(const char* operation) const
{
    if (FStartPageNo == -1)
        RaiseDIZ(ec::InternalDBDirectAccessFileCheckOpenCannotPerformThis,
                 "Cannot perform this operation (%s) on closed internal file", {std::string(operation)});
}

// Builds the whole chain up front, and nothing here extends it later. FFilePages is not filled, so
// OpenFile has to run before Locate can resolve a position.
void TDIZInternalDBDirectAccessFile::CreateFile(int32_t size)
{
    if (FStartPageNo != -1)
        RaiseDIZ(ec::InternalDBDirectAccessFileCreateFileCannotCreateInternal,
                 "Cannot create Internal file. File already exists. StartPageNo=%d", {int64_t(FStartPageNo)});
    const int32_t dataSize = LPageManager->PageDataSize();
    // Rounds up with the header included. With 4000 data bytes per page, a size of 3990 fits one
    // page and 3991 needs two; size 0 still gets one page for the header.
    const int32_t pages = (size + kFileHeaderSize + dataSize - 1) / dataSize;
    TDIZPage* first = LPageManager->AddPage(-2, FPageTypeID);
    first->EncryptionEnabled = false;
    first->PageData()[0] = kFileHeaderSize;
    PutI32(first->PageData() + 1, size);
    first->IsDirty = true;
    // Read the number now: when there is more than one page, the loop hands the first page back
    // through PutPage.
    const int32_t start = first->PageNo;
    TDIZPage* prev = first;
    for (int32_t k = 1; k < pages; ++k) {
        TDIZPage* next = LPageManager->AddPage(-2, FPageTypeID);
        next->EncryptionEnabled = false;
        next->IsDirty = true;
        // A page is kept until its successor has a number, since the link must be in place before
        // the page is put back.
        prev->SetNextPageNo(next->PageNo);
        LPageManager->PutPage(prev);
        prev = next;
    }
    LPageManager->PutPage(prev);
    FStartPageNo = start;
    FFileSize = size;
    FStoredSize = size;
}

// Checks the page type at each step of a chain walk, so a link leading into a page of another kind
// raises an error instead of exposing or changing that page's bytes.
void TDIZInternalDBDirectAccessFile::ReadHeader(int32_t pageNo, uint8_t* header40)
{
    LPageManager->ReadPageRegion(header40, pageNo, 0, kDiskPageHeaderSize);
    uint16_t type = GetU16(header40 + page_header::PageType);
    if (type != FPageTypeID)
        RaiseDIZ(ec::ReadHeaderInvalidPageTypeFound, "Invalid PageType found: %d but expecting: %d",
                 {int64_t(type), int64_t(FPageTypeID)});
}

// Walks the chain once and records its page numbers, so that Locate can go from a position to a
// page by index.
void TDIZInternalDBDirectAccessFile::LoadPageList()
{
    FFileSize = GetSize();
    FStoredSize = FFileSize;
    const int32_t dataSize = LPageManager->PageDataSize();
    // In 64 bits: a damaged size near the 32-bit limit must not overflow.
    const int64_t expected = (int64_t(std::max(FFileSize, 0)) + 9) / dataSize + 1;
    FFilePages.clear();
    int32_t pageNo = FStartPageNo;
    // The page count derived from the size also bounds the walk, so a chain that loops back on
    // itself still ends. A negative stored size counts as 0 and yields one page.
    for (int64_t k = 0; k < expected && pageNo != -1; ++k) {
        // Without byte 0: a file lock another process holds must not get
        // in the way of the read.
        uint8_t header[kDiskPageHeaderSize] = {};
        LPageManager->ReadPageRegion(header + 1, pageNo, 1, kDiskPageHeaderSize - 1);
        uint16_t type = GetU16(header + page_header::PageType);
        if (type != FPageTypeID)
            RaiseDIZ(ec::ReadHeaderInvalidPageTypeFound, "Invalid PageType found: %d but expecting: %d",
                     {int64_t(type), int64_t(FPageTypeID)});
        FFilePages.push_back(pageNo);
        int32_t next = GetI32(header + page_header::NextPageNo);
        // A single-page file may be addressed up to the page's full capacity, whatever size its
        // header states. With 4000 data bytes and a stored size of 100, FFileSize becomes 3990
        // while FStoredSize stays 100 and keeps limiting writes.
        if (k == 0 && next == -1) {
            FFileSize = dataSize - kFileHeaderSize;
            break;
        }
        pageNo = next;
    }
}

// Passing -1 reopens the chain already set in this object, and raises an error if there is none.
void TDIZInternalDBDirectAccessFile::OpenFile(int32_t startPageNo)
{
    if (startPageNo != -1)
        FStartPageNo = startPageNo;
    CheckOpen("GetSize");
    LoadPageList();
}

// Passing -1 deletes the chain this object already refers to; if that is closed too, the loop does
// not run and no error is raised. Afterwards the object is closed.
void TDIZInternalDBDirectAccessFile::DeleteFile(int32_t startPageNo)
{
    if (startPageNo != -1)
        FStartPageNo = startPageNo;
    int32_t pageNo = FStartPageNo;
    int guard = 0;
    // The counter stops the walk after a million pages should the links form a cycle.
    while (pageNo != -1 && guard++ < 1000000) {
        uint8_t header[kDiskPageHeaderSize];
        // The header is copied out before the page is removed, because the link to the next page
        // is still needed afterwards.
        ReadHeader(pageNo, header);
        LPageManager->RemovePage(-2, pageNo);
        pageNo = GetI32(header + page_header::NextPageNo);
    }
    FStartPageNo = -1;
    FFilePages.clear();
    FFileSize = 0;
}

// Reads the size from the file header, not from FFileSize, which LoadPageList may have raised to
// the page capacity.
int32_t TDIZInternalDBDirectAccessFile::GetSize()
{
    CheckOpen("GetSize");
    uint8_t head[kFileHeaderSize];
    LPageManager->ReadPageRegion(head, FStartPageNo, kDiskPageHeaderSize, kFileHeaderSize);
    return GetI32(head + 1);
}

// Turns a file position into an index in FFilePages and an offset from the start of the page. With
// 4000 data bytes per page, position 3989 is the last byte of page 0, and 3990 becomes index 1 at
// the first byte after the page header.
void TDIZInternalDBDirectAccessFile::Locate(int32_t byteNo, int32_t& chainIndex, uint16_t& pageOffset) const
{
    if (byteNo < 0 || byteNo >= FFileSize)
        RaiseDIZ(ec::LocateSeekPositionBigger, "Seek position bigger then file size. FileSize=%d. Position=%d",
                 {int64_t(FFileSize), int64_t(byteNo)});
    const int32_t dataSize = LPageManager->PageDataSize();
    chainIndex = (byteNo + kFileHeaderSize) / dataSize;
    pageOffset = uint16_t(kDiskPageHeaderSize + (byteNo + kFileHeaderSize) % dataSize);
    // The chain can be shorter than the size promises, so a position within FFileSize may still
    // have no page.
    if (chainIndex >= int32_t(FFilePages.size()))
        RaiseDIZ(ec::LocateSeekPositionBigger, "Seek position bigger then file size. FileSize=%d. Position=%d",
                 {int64_t(FFileSize), int64_t(byteNo)});
}

// Locate finds only the first page; from there the walk follows the next-page links. A count of
// zero or less returns before the position is checked.
void TDIZInternalDBDirectAccessFile::ReadBuffer(void* buffer, int32_t count, int32_t position)
{
    CheckOpen("DirectReadBuffer");
    if (count <= 0)
        return;
    int32_t index;
    uint16_t offset;
    Locate(position, index, offset);
    int32_t pageNo = FFilePages[size_t(index)];
    int32_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (pageNo != -1 && done < count) {
        uint8_t header[kDiskPageHeaderSize];
        ReadHeader(pageNo, header);
        uint16_t n = uint16_t(std::min<int32_t>(LPageManager->PageSize() - offset, count - done));
        LPageManager->ReadPageRegion(out + done, pageNo, offset, n);
        done += n;
        pageNo = GetI32(header + page_header::NextPageNo);
        // Only the first page starts in the middle; later pages continue right behind their page
        // header.
        offset = kDiskPageHeaderSize;
    }
}

void TDIZInternalDBDirectAccessFile::WriteBuffer(const void* buffer, int32_t count, int32_t position)
{
    CheckOpen("DirectWriteBuffer");
    // Uses the stored size because FFileSize can be larger for a single-page file. The sum is made
    // in 64 bits so that it cannot wrap, and the test precedes the count check, so even an empty
    // write beyond the end raises an error.
    if (int64_t(position) + count > FStoredSize)
        RaiseDIZ(ec::WriteBufferCannotWriteAfter, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                 {int64_t(FStoredSize), int64_t(position), int64_t(count)});
    if (count <= 0)
        return;
    int32_t index;
    uint16_t offset;
    Locate(position, index, offset);
    int32_t pageNo = FFilePages[size_t(index)];
    int32_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (pageNo != -1 && done < count) {
        uint8_t header[kDiskPageHeaderSize];
        ReadHeader(pageNo, header);
        uint16_t n = uint16_t(std::min<int32_t>(LPageManager->PageSize() - offset, count - done));
        LPageManager->WritePageRegion(in + done, pageNo, offset, n);
        done += n;
        pageNo = GetI32(header + page_header::NextPageNo);
        offset = kDiskPageHeaderSize;
    }
}

// The file lock is byte 0 of the first page, inside the page header. Locate yields offsets behind
// that header, so this lock never collides with a LockByte lock.
bool TDIZInternalDBDirectAccessFile::LockFile()
{
    CheckOpen("LockFile");
    return LPageManager->LockPageByte(FStartPageNo, 0);
}

bool TDIZInternalDBDirectAccessFile::UnlockFile()
{
    CheckOpen("UnlockFile");
    return LPageManager->UnlockPageByte(FStartPageNo, 0);
}

bool TDIZInternalDBDirectAccessFile::IsFileLocked()
{
    CheckOpen("IsFileLocked");
    return LPageManager->IsPageByteLocked(FStartPageNo, 0);
}

// Locks the byte at a file position without reading or changing its value. The position must lie
// within the file, or Locate raises an error.
bool TDIZInternalDBDirectAccessFile::LockByte(int32_t byteNo)
{
    CheckOpen("LockByte");
    int32_t index;
    uint16_t offset;
    Locate(byteNo, index, offset);
    return LPageManager->LockPageByte(FFilePages[size_t(index)], offset);
}

bool TDIZInternalDBDirectAccessFile::UnlockByte(int32_t byteNo)
{
    CheckOpen("UnlockByte");
    int32_t index;
    uint16_t offset;
    Locate(byteNo, index, offset);
    return LPageManager->UnlockPageByte(FFilePages[size_t(index)], offset);
}

bool TDIZInternalDBDirectAccessFile::IsByteLocked(int32_t byteNo)
{
    CheckOpen("IsByteLocked");
    int32_t index;
    uint16_t offset;
    Locate(byteNo, index, offset);
    return LPageManager->IsPageByteLocked(FFilePages[size_t(index)], offset);
}

// Splits the range at page borders, since one region query covers a single page. The first locked
// piece ends the search, and an empty range counts as unlocked.
bool TDIZInternalDBDirectAccessFile::IsRegionLocked(int32_t byteNo, int32_t byteCount)
{
    CheckOpen("IsRegionLocked");
    if (byteCount <= 0)
        return false;
    int32_t done = 0;
    while (done < byteCount) {
        int32_t index;
        uint16_t offset;
        Locate(byteNo + done, index, offset);
        uint16_t n = uint16_t(std::min<int32_t>(LPageManager->PageSize() - offset, byteCount - done));
        if (LPageManager->IsPageRegionLocked(FFilePages[size_t(index)], offset, n))
            return true;
        done += n;
    }
    return false;
}

// --- TDIZActiveSessionsFile -----------------------------------------------------

int32_t TDIZActiveSessionsFile::CreateFile(int32_t maxSessionCount)
{
    // One byte per session. The local object is enough here: FHandle stays as it was, and the
    // caller passes the returned page number to OpenFile.
    TDIZInternalDBDirectAccessFile f(LPageManager, ptActiveSessionList);
    f.CreateFile(maxSessionCount);
    return f.StartPageNo();
}

void TDIZActiveSessionsFile::OpenFile(int32_t startPageNo)
{
    FHandle = std::make_unique<TDIZInternalDBDirectAccessFile>(LPageManager, ptActiveSessionList);
    FHandle->OpenFile(startPageNo);
    // Takes the smaller value because each can exceed the other: FileSize may be raised to the
    // page capacity, and a damaged stored size may go beyond it. Slots past either limit are not
    // used.
    FMaxSessionCount = std::min(FHandle->GetSize(), FHandle->FileSize());
}

int32_t TDIZActiveSessionsFile::StartPageNo() const
{
    if (!FHandle)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    return FHandle->StartPageNo();
}

// Dereferences FHandle inside the retry, so callers must first make sure it is set.
bool TDIZActiveSessionsFile::LockSessionsFile()
{
    return LPageManager->RetryLock(LPageManager->HeaderLockTries(), LPageManager->HeaderLockDelayMs(),
                                   [this] { return FHandle->LockFile(); });
}

// The session ID is the index of the first slot byte that could be locked, and that lock stays
// held until MultiUserDisconnect. Outside multi-user mode the ID is 0 and no lock is taken.
int32_t TDIZActiveSessionsFile::MultiUserConnect()
{
    if (!LPageManager->MultiUser())
        return 0;
    if (!FHandle)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    // Without the file lock nothing is scanned or taken: a slot taken
    // without it could not be released properly.
    if (!LockSessionsFile())
        RaiseDIZ(ec::MultiUserConnectCannotLockSessions, "Cannot lock sessions file");
    int32_t id = -1;
    for (int32_t s = 0; s < FMaxSessionCount; ++s) {
        if (FHandle->LockByte(s)) {
            id = s;
            break;
        }
    }
    // If the file lock cannot be released the connect fails as a whole, so the slot is given back
    // before the error is raised.
    if (!FHandle->UnlockFile()) {
        if (id >= 0)
            FHandle->UnlockByte(id);
        RaiseDIZ(ec::MultiUserConnectCannotLockSessions, "Cannot unlock sessions file");
    }
    if (id < 0)
        RaiseDIZ(ec::MultiUserConnectCannotConnectSession,
                 "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user "
                 "mode");
    return id;
}

void TDIZActiveSessionsFile::MultiUserDisconnect(int32_t sessionID)
{
    if (!LPageManager->MultiUser() || !FHandle)
        return;
    if (!LockSessionsFile())
        RaiseDIZ(ec::MultiUserDisconnectCannotDisconnectSession, "Cannot disconnect session");
    // Both releases are attempted before either result is examined; raising after the first
    // failure would leave the sessions file locked.
    bool released = FHandle->UnlockByte(sessionID);
    bool unlocked = FHandle->UnlockFile();
    if (!released)
        RaiseDIZ(ec::MultiUserDisconnectCannotDisconnectSession, "Cannot disconnect session");
    if (!unlocked)
        RaiseDIZ(ec::MultiUserDisconnectCannotUnlockSessions, "Cannot unlock sessions file");
}

// Takes every slot, which leaves MultiUserConnect in another process none to lock. Returns false
// if anyone is connected.
bool TDIZActiveSessionsFile::SingleUserConnect()
{
    if (!FHandle)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    // Unable to lock the file for the whole wait: like slots in use, the
    // database is then opened read-only.
    if (!LockSessionsFile())
        return false;
    bool connected = false;
    if (!FHandle->IsRegionLocked(0, FMaxSessionCount)) {
        connected = true;
        for (int32_t s = 0; s < FMaxSessionCount; ++s) {
            if (!FHandle->LockByte(s)) {
                // Slots are taken all or none: if slot 3 fails, slots 0 to 2 are released again.
                for (int32_t r = 0; r < s; ++r)
                    FHandle->UnlockByte(r);
                connected = false;
                break;
            }
        }
    }
    if (!FHandle->UnlockFile())
        RaiseDIZ(ec::SingleUserConnectCannotUnlockSessions, "Cannot unlock sessions file");
    return connected;
}

// Slots are released even when the file lock was not obtained, since keeping them would go on
// blocking other sessions. The file is unlocked only if this call locked it.
void TDIZActiveSessionsFile::SingleUserDisconnect()
{
    if (!FHandle)
        return;
    bool locked = LockSessionsFile();
    for (int32_t s = 0; s < FMaxSessionCount; ++s)
        FHandle->UnlockByte(s);
    if (locked && !FHandle->UnlockFile())
        RaiseDIZ(ec::SingleUserDisconnectCannotUnlockSessions, "Cannot unlock sessions file");
}

// Counts locked slot bytes. If the file lock is not obtained the count is still made, but sessions
// may then come or go during the scan.
int32_t TDIZActiveSessionsFile::GetDBFileConnectionsCount()
{
    if (!FHandle)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    bool locked = LockSessionsFile();
    int32_t count = 0;
    for (int32_t s = 0; s < FMaxSessionCount; ++s)
        if (FHandle->IsByteLocked(s))
            ++count;
    if (locked && !FHandle->UnlockFile())
        RaiseDIZ(ec::GetDBFileConnectionsCountCannotUnlockSessions, "Cannot unlock sessions file");
    return count;
}

// --- TDIZTableLocksFile --------------------------------------------------------

int32_t TDIZTableLocksFile::CreateFile(int32_t maxSessionCount)
{
    FMaxSessionCount = maxSessionCount;
    FHandle = std::make_unique<TDIZInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
    // Twelve bytes per session: six rows of one lock byte for ltIS to ltU, then a 6-byte record
    // slot each. With 10 sessions, bytes 0 to 59 are lock bytes and 60 to 119 slots; session 3 has
    // its ltRW byte at 43 and its slot at 78.
    FHandle->CreateFile(12 * maxSessionCount);
    return FHandle->StartPageNo();
}

void TDIZTableLocksFile::DeleteFile()
{
    if (!FHandle)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    FHandle->DeleteFile(-1);
    FHandle.reset();
}

void TDIZTableLocksFile::OpenFile(int32_t startPageNo)
{
    FHandle = std::make_unique<TDIZInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
    FHandle->OpenFile(startPageNo);
    FMaxSessionCount = FHandle->GetSize() / 12;
}

int32_t TDIZTableLocksFile::StartPageNo() const
{
    if (!FHandle)
        RaiseDIZ(ec::NilPointer, NilPointerMessage);
    return FHandle->StartPageNo();
}

// Lets each operation report a missing handle under its own error code.
TDIZInternalDBDirectAccessFile& TDIZTableLocksFile::Handle(int code) const
{
    if (!FHandle)
        RaiseDIZ(code, NilPointerMessage);
    return *FHandle;
}

// An ID outside the range would land in the next lock type's row or in the record slots, and so
// touch another session's state.
void TDIZTableLocksFile::CheckSession(int32_t sessionID) const
{
    if (sessionID < 0 || sessionID >= FMaxSessionCount)
        RaiseDIZ(ec::CheckSessionCannotSetTable,
                 "Cannot set table lock. Try to repair database or to increase number of allowed connections");
}

// Takes the byte without checking compatibility; that is the job of IsTableLockAllowed or
// ProbeTableLock. To make check and lock one step, the caller has to hold LockFile around both.
bool TDIZTableLocksFile::LockTable(int32_t sessionID, TDIZLockType lockType)
{
    auto& h = Handle(ec::LockTableNilPointer);
    CheckSession(sessionID);
    // ltX has no row; its computed position would fall into the record slots.
    if (lockType == ltX)
        return false;
    return h.LockByte(int32_t(lockType) * FMaxSessionCount + sessionID);
}

bool TDIZTableLocksFile::UnlockTable(int32_t sessionID, TDIZLockType lockType)
{
    auto& h = Handle(ec::UnlockTableNilPointer);
    CheckSession(sessionID);
    if (lockType == ltX)
        return false;
    return h.UnlockByte(int32_t(lockType) * FMaxSessionCount + sessionID);
}

// Queries the row in two parts around the session's own byte. With 10 sessions and session 3,
// these are columns 0 to 2 and 4 to 9. An ID outside the range is accepted and makes the query
// cover the whole row.
bool TDIZTableLocksFile::IsTableLockedByAnyOtherSession(int32_t sessionID, TDIZLockType lockType)
{
    auto& h = Handle(ec::IsTableLockedByAnyOtherSessionNilPointer);
    if (lockType == ltX)
        return false;
    const int32_t row = int32_t(lockType) * FMaxSessionCount;
    if (sessionID > 0 && h.IsRegionLocked(row, std::min(sessionID, FMaxSessionCount)))
        return true;
    const int32_t after = sessionID + 1;
    return after < FMaxSessionCount &&
           h.IsRegionLocked(row + std::max(after, 0), FMaxSessionCount - std::max(after, 0));
}

// Tests each lock type that is incompatible with the request for a holder other than this session,
// so a session's own locks never stand in its way. A request for ltX conflicts with every type and
// is refused by any lock found.
TDIZTableLockProbe TDIZTableLocksFile::FindConflictingLock(int32_t sessionID, TDIZLockType lockType,
                                                           bool allowXIRWAfterSIRW, bool tellReaders)
{
    bool readers = false;
    for (int o = int(ltIS); o <= int(ltX); ++o) {
        const auto other = TDIZLockType(o);
        if (IsLockCompatible(other, lockType))
            continue;
        // The table calls ltSIRW and ltXIRW incompatible; this flag waives just that pair.
        if (allowXIRWAfterSIRW && lockType == ltXIRW && other == ltSIRW)
            continue;
        if (!IsTableLockedByAnyOtherSession(sessionID, other))
            continue;
        // A conflict with ltS does not end the search when readers are to be reported, because a
        // later type such as ltXIRW may also be held and turns the answer into a plain refusal.
        if (!tellReaders || other != ltS)
            return TDIZTableLockProbe::Refused;
        readers = true;
    }
    return readers ? TDIZTableLockProbe::RefusedByReadersOnly : TDIZTableLockProbe::Free;
}

bool TDIZTableLocksFile::IsTableLockAllowed(int32_t sessionID, TDIZLockType lockType, bool allowXIRWAfterSIRW)
{
    return FindConflictingLock(sessionID, lockType, allowXIRWAfterSIRW, false) == TDIZTableLockProbe::Free;
}

TDIZTableLockProbe TDIZTableLocksFile::ProbeTableLock(int32_t sessionID, TDIZLockType lockType, bool allowXIRWAfterSIRW)
{
    return FindConflictingLock(sessionID, lockType, allowXIRWAfterSIRW, true);
}

// Mark numbers: the table's first page above bit 30, the kind at bit 29,
// the session below (fewer than 2^29 sessions fit a table-locks file).
int64_t TDIZTableLocksFile::WaitMarkNo(TDIZWaitMark mark, int32_t sessionID) const
{
    // For start page 5, kind 1 and session 3 the number is 5 * 2^30 + 2^29 + 3. Marks of one table
    // and kind are thus consecutive, and those of different tables never overlap.
    return (int64_t(StartPageNo()) << 30) | (int64_t(mark) << 29) | int64_t(sessionID);
}

bool TDIZTableLocksFile::SetWaitMark(int32_t sessionID, TDIZWaitMark mark)
{
    // The range check keeps the ID within its low bits; a negative one would overwrite the kind
    // and page bits.
    CheckSession(sessionID);
    return LPageManager->LockMarkByte(WaitMarkNo(mark, sessionID));
}

bool TDIZTableLocksFile::ClearWaitMark(int32_t sessionID, TDIZWaitMark mark)
{
    CheckSession(sessionID);
    return LPageManager->UnlockMarkByte(WaitMarkNo(mark, sessionID));
}

// Consecutive numbers let one region query cover every session's mark of this kind. With no
// sessions the region would be empty, so it is not queried.
bool TDIZTableLocksFile::IsWaitMarkedElsewhere(TDIZWaitMark mark)
{
    return FMaxSessionCount > 0 && LPageManager->IsMarkRegionLockedElsewhere(WaitMarkNo(mark, 0), FMaxSessionCount);
}

// A session has one slot and so can hold one record lock at a time. The lock byte is the session's
// ltU byte, the same one LockTable uses for ltU, and the slot is written only once that byte is
// held.
bool TDIZTableLocksFile::LockRecord(int32_t sessionID, const TDIZPageItemID& recordID)
{
    auto& h = Handle(ec::LockRecordNilPointer);
    CheckSession(sessionID);
    if (!h.LockByte(5 * FMaxSessionCount + sessionID))
        return false;
    uint8_t slot[6];
    PutI32(slot, recordID.PageNo);
    PutU16(slot + 4, recordID.PageItemNo);
    h.WriteBuffer(slot, 6, 6 * FMaxSessionCount + 6 * sessionID);
    return true;
}

// The record ID is ignored: the session's single ltU byte is released, whichever record its slot
// names. The slot keeps its old bytes, which count for nothing while the byte is unlocked.
bool TDIZTableLocksFile::UnlockRecord(int32_t sessionID, const TDIZPageItemID&)
{
    auto& h = Handle(ec::UnlockRecordNilPointer);
    CheckSession(sessionID);
    return h.UnlockByte(5 * FMaxSessionCount + sessionID);
}

bool TDIZTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t sessionID, const TDIZPageItemID& recordID)
{
    auto& h = Handle(ec::IsRecordLockedByAnyOtherSessionNilPointer);
    // One query over the ltU row settles the common case without visiting each session's slot.
    if (!IsTableLockedByAnyOtherSession(sessionID, ltU))
        return false;
    for (int32_t i = 0; i < FMaxSessionCount; ++i) {
        // The lock byte is tested before the slot is read, since a slot may still name a record
        // that was released earlier.
        if (i == sessionID || !h.IsByteLocked(5 * FMaxSessionCount + i))
            continue;
        uint8_t slot[6];
        h.ReadBuffer(slot, 6, 6 * FMaxSessionCount + 6 * i);
        if (GetI32(slot) == recordID.PageNo && GetU16(slot + 4) == recordID.PageItemNo)
            return true;
    }
    return false;
}

bool TDIZTableLocksFile::LockFile()
{
    return Handle(ec::NilPointer).LockFile();
}
bool TDIZTableLocksFile::UnlockFile()
{
    return Handle(ec::NilPointer).UnlockFile();
}
bool TDIZTableLocksFile::IsFileLocked()
{
    return Handle(ec::NilPointer).IsFileLocked();
}

}  // namespace engine
