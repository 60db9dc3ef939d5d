#include "engine/storage/memory_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/memory_manager.h"
#include "engine/codec/engine_streams.h"
#include "platform/rtl/checked.h"

namespace engine {

namespace {

TDIZMemoryManager& Memory()
{
    if (EngineMemoryManager == nullptr)
        RaiseDIZ(30001, "Engine memory manager is not started");
    return *EngineMemoryManager;
}

void FreeBlock(uint8_t*& block) noexcept
{
    if (!block)
        return;
    try {
        Memory().FreeAndNillMem(block);
    } catch (...) {
        block = nullptr;
    }
}

template <typename T>
void WriteValue(rtl::TStream& stream, T value, int32_t code)
{
    WriteStreamBuffer(&value, sizeof value, stream, code);
}

template <typename T>
T ReadValue(rtl::TStream& stream, int32_t code)
{
    T value{};
    ReadStreamBuffer(&value, sizeof value, stream, code);
    return value;
}

}  // namespace

// --- TDIZMemoryDatabaseData ------------------------------------------------------

TDIZMemoryDatabaseData::TDIZMemoryDatabaseData() : TDIZDatabaseData(kMemoryDatabaseName) {}

int32_t TDIZMemoryDatabaseData::GetNewObjectId()
{
    std::lock_guard guard(FCSect);
    FLastObjectID = rtl::CheckedAdd(FLastObjectID, int32_t(1));
    return FLastObjectID;
}

// --- TDIZMemoryPageManager ---------------------------------------------------------

TDIZMemoryPageManager::TDIZMemoryPageManager()
{
    FPageSize = kPageSize;
    FPageHeaderSize = 0;
    FPageDataSize = kPageSize;
}

TDIZMemoryPageManager::~TDIZMemoryPageManager() { FreeStore(); }

void TDIZMemoryPageManager::FreeStore()
{
    for (uint8_t*& p : FDataPtrs)
        FreeBlock(p);
    FDataPtrs.clear();
    FAllocatedPageMap.SetSize(0);
}

bool TDIZMemoryPageManager::IsPageAllocated(int32_t pageNo) const
{
    return pageNo >= 0 && pageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(pageNo);
}

void TDIZMemoryPageManager::GrowDataPtrs(int32_t pageNo)
{
    if (size_t(pageNo) < FDataPtrs.size())
        return;
    size_t wanted = std::max(size_t(pageNo) + 1, FDataPtrs.size() + size_t(FAllocateBy));
    FDataPtrs.reserve(wanted);
    while (FDataPtrs.size() < wanted)
        FDataPtrs.push_back(static_cast<uint8_t*>(Memory().AllocMem(kPageSize)));
}

void TDIZMemoryPageManager::InternalAddPage(TDIZPage* page)
{
    int32_t pageNo = -1;
    if (!FAllocatedPageMap.FindBit(false, pageNo)) {
        pageNo = rtl::CheckedAdd(FLastAllocatedPageNo, int32_t(1));
        if (pageNo >= FAllocatedPageMap.Size()) {
            int32_t size = rtl::CheckedAdd(FAllocatedPageMap.Size(), FAllocateBy);
            FAllocatedPageMap.SetSize(std::max(size, pageNo + 1));
        }
    }
    if (FAllocatedPageMap.GetBit(pageNo))
        RaiseDIZ(20037, "Page allocation not released");
    GrowDataPtrs(pageNo);
    page->AllocPageBuffer();
    std::memcpy(page->PageBufferPtr(), FDataPtrs[size_t(pageNo)], kPageSize);
    FAllocatedPageMap.SetBit(pageNo, true);
    FAllocatedPageCount = FAllocatedPageMap.Size();
    FLastAllocatedPageNo = std::max(FLastAllocatedPageNo, pageNo);
    ++FPageCount;
    page->PageNo = pageNo;
}

void TDIZMemoryPageManager::InternalRemovePage(int32_t pageNo)
{
    if (!IsPageAllocated(pageNo))
        return;
    FAllocatedPageMap.SetBit(pageNo, false);
    --FPageCount;
}

bool TDIZMemoryPageManager::InternalReadPage(TDIZPage* page)
{
    if (!IsPageAllocated(page->PageNo))
        RaiseDIZ(10392, "Page allocation not released");
    if (!page->PageBufferPtr() || !page->OwnBuffer)
        page->AllocPageBuffer();
    std::memcpy(page->PageBufferPtr(), FDataPtrs[size_t(page->PageNo)], kPageSize);
    return true;
}

void TDIZMemoryPageManager::InternalWritePage(TDIZPage* page)
{
    if (!IsPageAllocated(page->PageNo))
        RaiseDIZ(10393, "Page allocation not released");
    std::memcpy(FDataPtrs[size_t(page->PageNo)], page->PageBufferPtr(), kPageSize);
}

void TDIZMemoryPageManager::SaveToStream(rtl::TStream& stream) const
{
    WriteValue<int32_t>(stream, FAllocatedPageCount, 10362);
    WriteValue<int32_t>(stream, FLastAllocatedPageNo, 10363);
    WriteValue<int32_t>(stream, FAllocateBy, 10364);
    WriteValue<uint16_t>(stream, FPageSize, 10365);
    WriteValue<uint16_t>(stream, FPageHeaderSize, 10366);
    WriteValue<int32_t>(stream, FPageCount, 10367);
    FAllocatedPageMap.SaveToStream(stream);
    static const uint8_t zero[kPageSize] = {};
    for (int32_t i = 0; i < FAllocatedPageCount; ++i) {
        const uint8_t* p = size_t(i) < FDataPtrs.size() ? FDataPtrs[size_t(i)] : zero;
        WriteStreamBuffer(p, kPageSize, stream, 10368);
    }
}

void TDIZMemoryPageManager::LoadFromStream(rtl::TStream& stream)
{
    CheckNoUncommittedPages();
    auto allocated = ReadValue<int32_t>(stream, 10369);
    auto last = ReadValue<int32_t>(stream, 10370);
    auto allocateBy = ReadValue<int32_t>(stream, 10371);
    auto pageSize = ReadValue<uint16_t>(stream, 10372);
    auto headerSize = ReadValue<uint16_t>(stream, 10373);
    auto pageCount = ReadValue<int32_t>(stream, 10374);
    // Everything that sizes memory is checked against the stream first.
    int64_t rest = stream.Size() - stream.Position();
    if (allocated < 0 || last < -1 || last >= std::max(allocated, 1) || allocateBy < 1 || pageSize != kPageSize ||
        headerSize != 0 || pageCount < 0 || pageCount > allocated || int64_t(allocated) * kPageSize > rest)
        RaiseDIZ(10375, "Invalid page store in stream");
    TDIZBitsArray map;
    map.LoadFromStream(stream);
    if (map.Size() != allocated || map.NonZeroBitCount() != pageCount)
        RaiseDIZ(10375, "Invalid page store in stream");
    std::vector<uint8_t*> pages;
    try {
        for (int32_t i = 0; i < allocated; ++i) {
            pages.push_back(static_cast<uint8_t*>(Memory().AllocMem(kPageSize)));
            ReadStreamBuffer(pages.back(), kPageSize, stream, 10375);
        }
    } catch (...) {
        for (uint8_t*& p : pages)
            FreeBlock(p);
        throw;
    }
    FreeStore();
    // Cached copies belong to the store that was replaced.
    for (int32_t i = 0; i < FSharedPages.Count(); ++i)
        delete FSharedPages.Item(i);
    FSharedPages.Clear();
    FDataPtrs = std::move(pages);
    FAllocatedPageMap.SetSize(allocated);
    for (int32_t i = 0; i < allocated; ++i)
        FAllocatedPageMap.SetBit(i, map.GetBit(i));
    FAllocatedPageCount = allocated;
    FLastAllocatedPageNo = last;
    FAllocateBy = allocateBy;
    FPageCount = pageCount;
}

// --- TDIZMemoryRecordManager -------------------------------------------------------

TDIZMemoryRecordManager::TDIZMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy)
    : FAllocRecordsBy(std::max(allocRecordsBy, 1))
{
    if (recordBufferSize <= 0)
        RaiseDIZ(10011, "Invalid record size = %d", {int64_t(recordBufferSize)});
    FRecordBufferSize = recordBufferSize;
    for (int b = 0; b < 256; ++b) {
        int zeros = 0;
        for (int bit = 0; bit < 8; ++bit)
            zeros += ((b >> bit) & 1) == 0;
        FBitsTable[b] = uint8_t(zeros);
    }
}

TDIZMemoryRecordManager::~TDIZMemoryRecordManager() { Empty(-2); }

uint8_t* TDIZMemoryRecordManager::Slot(int32_t slot) const
{
    return FBlocks[size_t(slot / FAllocRecordsBy)] + size_t(slot % FAllocRecordsBy) * size_t(FRecordBufferSize);
}

void TDIZMemoryRecordManager::SetDeleted(int32_t slot, bool deleted)
{
    uint8_t mask = uint8_t(1u << (slot % 8));
    if (deleted)
        FDeleteFlags[size_t(slot) / 8] |= mask;
    else
        FDeleteFlags[size_t(slot) / 8] &= uint8_t(~mask);
}

bool TDIZMemoryRecordManager::IsLive(int32_t slot) const
{
    return FRecordCount > 0 && slot >= FFirstRecordID && slot <= FLastRecordID && !IsDeleted(slot);
}

const uint8_t* TDIZMemoryRecordManager::StoredRecord(int32_t slot) const
{
    return IsLive(slot) ? Slot(slot) : nullptr;
}

void TDIZMemoryRecordManager::Grow()
{
    int32_t grown = rtl::CheckedAdd(FAllocatedRecordCount, FAllocRecordsBy);
    auto* block = static_cast<uint8_t*>(Memory().AllocMem(int64_t(FAllocRecordsBy) * FRecordBufferSize));
    try {
        FBlocks.push_back(block);
        // Slots not handed out yet count as deleted, so that counting the
        // live slots never needs to know where the last one is.
        FDeleteFlags.resize(size_t(TDIZBitsArray::ByteCount(grown)), 0xFF);
        for (int32_t s = FAllocatedRecordCount; s < grown; ++s)
            SetDeleted(s, true);
    } catch (...) {
        if (!FBlocks.empty() && FBlocks.back() == block)
            FBlocks.pop_back();
        FreeBlock(block);
        throw;
    }
    FAllocatedRecordCount = grown;
}

void TDIZMemoryRecordManager::Empty(int32_t)
{
    for (uint8_t*& b : FBlocks)
        FreeBlock(b);
    FBlocks.clear();
    FDeleteFlags.clear();
    FAllocatedRecordCount = 0;
    FRecordCount = 0;
    FFirstRecordID = 0;
    FLastRecordID = 0;
}

bool TDIZMemoryRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer, TDIZPageItemID& recordID)
{
    try {
        int32_t slot = FRecordCount > 0 ? rtl::CheckedAdd(FLastRecordID, int32_t(1)) : 0;
        while (slot >= FAllocatedRecordCount)
            Grow();
        std::memcpy(Slot(slot), recordBuffer, size_t(FRecordBufferSize));
        SetDeleted(slot, false);
        if (FRecordCount == 0) {
            FFirstRecordID = slot;
            FLastRecordID = slot;
        } else {
            FFirstRecordID = std::min(FFirstRecordID, slot);
            FLastRecordID = std::max(FLastRecordID, slot);
        }
        ++FRecordCount;
        ++FTableState;
        recordID = {slot, 0};
        return true;
    } catch (...) {
        return false;
    }
}

bool TDIZMemoryRecordManager::UpdateRecord(int32_t, const uint8_t* recordBuffer, const TDIZPageItemID& recordID)
{
    if (!IsLive(recordID.PageNo))
        return false;
    std::memcpy(Slot(recordID.PageNo), recordBuffer, size_t(FRecordBufferSize));
    ++FTableState;
    return true;
}

bool TDIZMemoryRecordManager::DeleteRecord(int32_t, TDIZPageItemID& recordID)
{
    recordID.PageItemNo = 0;
    int32_t slot = recordID.PageNo;
    if (!IsLive(slot))
        return false;
    SetDeleted(slot, true);
    --FRecordCount;
    if (FRecordCount > 0) {
        if (slot == FFirstRecordID) {
            while (IsDeleted(FFirstRecordID))
                ++FFirstRecordID;
        }
        if (slot == FLastRecordID) {
            while (IsDeleted(FLastRecordID))
                --FLastRecordID;
            recordID.PageNo = FLastRecordID;
        }
    } else {
        FFirstRecordID = 0;
        FLastRecordID = 0;
    }
    FNoRecordsDeleted = false;
    ++FTableState;
    return true;
}

void TDIZMemoryRecordManager::GetRecordBuffer(int32_t, TDIZNavigationInfo& nav)
{
    using enum TDIZGetRecordMode;
    using enum TDIZGetRecordResult;
    int32_t slot = nav.RecordID.PageNo;
    TDIZGetRecordResult result = grrOK;
    if (FRecordCount == 0) {
        result = grrEOF;
    } else if (nav.FirstPosition) {
        if (nav.GetRecordMode == grmNext)
            slot = FFirstRecordID;
        else
            result = nav.GetRecordMode == grmPrior ? grrBOF : grrError;
    } else if (nav.LastPosition) {
        if (nav.GetRecordMode == grmPrior)
            slot = FLastRecordID;
        else
            result = nav.GetRecordMode == grmNext ? grrEOF : grrError;
    } else if (nav.GetRecordMode == grmCurrent) {
        if (!IsLive(slot))
            result = grrError;
    } else if (nav.GetRecordMode == grmNext) {
        // From a slot before the first live one (a stale position) the
        // next record is the first.
        slot = slot < FFirstRecordID ? FFirstRecordID : slot + 1;
        while (slot <= FLastRecordID && IsDeleted(slot))
            ++slot;
        if (slot > FLastRecordID)
            result = grrEOF;
    } else {
        slot = slot > FLastRecordID ? FLastRecordID : slot - 1;
        while (slot >= FFirstRecordID && IsDeleted(slot))
            --slot;
        if (slot < FFirstRecordID)
            result = grrBOF;
    }
    nav.GetRecordResult = result;
    if (result != grrOK)
        return;
    nav.RecordID.PageNo = slot;
    nav.FirstPosition = false;
    nav.LastPosition = false;
    if (nav.RecordBuffer) {
        try {
            std::memcpy(nav.RecordBuffer, Slot(slot), size_t(FRecordBufferSize));
        } catch (...) {
            RaiseDIZ(10019, "Error retrieving record");
        }
    }
}

int TDIZMemoryRecordManager::CompareRecordID(const TDIZPageItemID& recordID1, const TDIZPageItemID& recordID2) const
{
    return recordID1.PageNo > recordID2.PageNo ? 1 : recordID1.PageNo < recordID2.PageNo ? -1 : 0;
}

int64_t TDIZMemoryRecordManager::GetApproximateRecNo(int32_t, const TDIZPageItemID& recordID)
{
    int32_t slot = recordID.PageNo;
    if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID)
        return -1;
    if (FRecordCount == 1 || FLastRecordID == FFirstRecordID)
        return 1;
    double share = double(slot - FFirstRecordID) / double(FLastRecordID - FFirstRecordID);
    return int64_t(std::llround(share * double(FRecordCount - 1))) + 1;
}

bool TDIZMemoryRecordManager::ReadRecord(int32_t, const TDIZPageItemID& recordID, uint8_t* memRecordBuffer)
{
    if (!IsLive(recordID.PageNo))
        return false;
    std::memcpy(memRecordBuffer, Slot(recordID.PageNo), size_t(FRecordBufferSize));
    return true;
}

int32_t TDIZMemoryRecordManager::GetRecordIDByRecNo(int64_t recNo) const
{
    if (recNo < 1 || recNo > FRecordCount)
        return -1;
    if (FNoRecordsDeleted)
        return int32_t(recNo - 1) + FFirstRecordID;
    int64_t total = 0;
    size_t byte = 0;
    for (; byte < FDeleteFlags.size(); ++byte) {
        int64_t next = total + FBitsTable[FDeleteFlags[byte]];
        if (next >= recNo)
            break;
        total = next;
    }
    for (int bit = 0; bit < 8; ++bit) {
        if (((FDeleteFlags[byte] >> bit) & 1) == 0 && ++total == recNo)
            return int32_t(byte * 8) + bit;
    }
    return -1;  // not reached: the live slots add up to the record count
}

int64_t TDIZMemoryRecordManager::GetRecNoByRecordID(int32_t slot) const
{
    if (slot < 0 || slot >= FAllocatedRecordCount)
        return -1;
    if (FNoRecordsDeleted)
        return int64_t(slot - FFirstRecordID) + 1;
    int64_t total = 0;
    size_t byte = size_t(slot) / 8;
    for (size_t b = 0; b < byte; ++b)
        total += FBitsTable[FDeleteFlags[b]];
    for (int bit = 0; bit <= slot % 8; ++bit)
        total += ((FDeleteFlags[byte] >> bit) & 1) == 0;
    return total;
}

}  // namespace engine
