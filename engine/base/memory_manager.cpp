/*
 * Hands out memory blocks framed by a header in front of the caller's data and an end mark behind
 * it, and keeps a running total of the bytes requested, optionally held under a limit. GetMem
 * reserves the bytes in the total, obtains the block and writes the frame; freeing checks the
 * frame, takes the bytes off the total and returns the block by the method its header records.
 * Reallocation is built from these two. The total is changed under MMLock, while the blocks
 * themselves are handled outside it. The engine shares one manager through a global pointer, which
 * must be created before the first use.
 */
#include "engine/base/memory_manager.h"

#include "engine/base/errors.h"
#include "platform/rtl/checked.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysinfo.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace engine {

TDIZMemoryManager* EngineMemoryManager = nullptr;

TDIZMemoryManager& StartedEngineMemoryManager()
{
    if (EngineMemoryManager == nullptr)
        throw EDIZException(ec::StartedEngineMemoryManagerEngineMemoryManager, "Engine memory manager is not started");
    return *EngineMemoryManager;
}

// Meant for clean-up paths: a null block is skipped, since the manager treats freeing null as an
// error. The pointer is null on return in every case, also when the manager is not running.
void FreeEngineBlock(uint8_t*& block) noexcept
{
    if (!block)
        return;
    try {
        StartedEngineMemoryManager().FreeAndNillMem(block);
    } catch (...) {  // swallowed: this release must not raise; a damaged block is given up
        block = nullptr;
    }
}

namespace {

constexpr uint32_t StartMark = 0x5A494D31u;  // "1MIZ"
constexpr uint32_t EndMark = 0x4D5A4932u;  // "2IZM"
constexpr uint32_t ClearedMark = 0;

// Header layout: 4 bytes of size, 1 byte of method, then the start mark. The mark begins at the
// odd offset 5, which is why it is read and written with memcpy rather than through a uint32_t
// pointer.
constexpr int64_t SizeOffset = 0;
constexpr int64_t MethodOffset = 4;
constexpr int64_t StartMarkOffset = 5;

uint8_t* BlockOf(const void* data)
{
    return static_cast<uint8_t*>(const_cast<void*>(data)) - TDIZMemoryManager::HeaderSize;
}

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteU32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// Reads the bytes in front of the pointer, so the caller must have ruled out null first.
bool HasStartMark(const void* data)
{
    return ReadU32(BlockOf(data) + StartMarkOffset) == StartMark;
}

// The size the caller asked for, without header and end mark. The end mark is found through it.
int64_t RecordedSize(const void* data)
{
    int32_t size;
    std::memcpy(&size, BlockOf(data) + SizeOffset, sizeof size);
    return size;
}

// Reports failure only by exception, never by null. The exception lands in GetMem, which gives the
// reserved bytes back.
void* ObtainBlock(uint8_t method, int64_t totalSize)
{
    switch (method) {
    case AllocMethodHeap:
    case AllocMethodGlobal: {
        void* p = std::malloc(static_cast<size_t>(totalSize));
        if (p == nullptr)
            throw rtl::EOutOfMemory("Out of memory");
        return p;
    }
    case AllocMethodVirtual: {
        void* p =
            mmap(nullptr, static_cast<size_t>(totalSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw rtl::EOutOfMemory("Out of memory");
        return p;
    }
    default:
        throw EDIZException(ec::ObtainBlockUnknownGetMemMethod, "Unknown GetMem method type: %d",
                            {static_cast<int>(method)});
    }
}

// Method and size must be those the block was obtained with: munmap needs the full length
// including the overhead, while free ignores it.
void ReleaseBlock(uint8_t method, uint8_t* block, int64_t totalSize)
{
    switch (method) {
    case AllocMethodHeap:
    case AllocMethodGlobal:
        std::free(block);
        break;
    case AllocMethodVirtual:
        munmap(block, static_cast<size_t>(totalSize));
        break;
    default:
        // A method byte the manager never writes: nothing can be released.
        break;
    }
}

}  // namespace

TDIZMemoryManager::TDIZMemoryManager(int64_t maxMemorySize) : TDIZMemoryManager(maxMemorySize, DefaultAllocationMethods)
{
}

// The manager keeps a view of the table, not a copy, so the table must outlive it. An empty table
// is replaced by the default one, which lets MethodFor fall back to the last row.
TDIZMemoryManager::TDIZMemoryManager(int64_t maxMemorySize, std::span<const TDIZAllocationMethodRow> methods)
    : FMaxMemorySize(maxMemorySize),
      FMethods(methods.empty() ? std::span<const TDIZAllocationMethodRow>(DefaultAllocationMethods) : methods)
{
}

// Blocks still outstanding are not touched.
TDIZMemoryManager::~TDIZMemoryManager() = default;

// Takes the first row that is large enough, so the rows must be sorted by ascending MaxTotalSize.
// With rows for 100 and 1000, a total of 101 gets the second row, and so does 5000, as the last
// row also serves larger blocks.
uint8_t TDIZMemoryManager::MethodFor(int64_t totalSize) const
{
    for (const TDIZAllocationMethodRow& row : FMethods)
        if (row.MaxTotalSize >= totalSize)
            return row.Method;
    return FMethods.back().Method;
}

// Counts requested bytes without the overhead, including those of a GetMem that is still under
// way.
int64_t TDIZMemoryManager::TotalMemAllocated() const
{
    std::lock_guard<rtl::TCriticalSection> lock(MMLock);
    return FTotalMemAllocated;
}

void* TDIZMemoryManager::GetMem(int64_t bufferSize)
{
    // A negative size would be recorded as a block the caller then overruns.
    if (bufferSize < 1)
        throw EDIZException(ec::GetMemCannotAllocateBytes, "Cannot allocate %d bytes",
                            {static_cast<long long>(bufferSize)});

    {
        // The limit test and the reservation of the bytes are one step, so
        // two threads cannot both pass the limit with the last free bytes.
        std::lock_guard<rtl::TCriticalSection> lock(MMLock);
        // With a limit of 100 and 90 bytes in use, a request for 20 gives 110 and is refused with
        // the total still at 90. A sum that overflows 64 bits counts as over the limit. A limit of
        // 0 or less switches the test off.
        int64_t newTotal;
        if (FMaxMemorySize > 0 &&
            (__builtin_add_overflow(FTotalMemAllocated, bufferSize, &newTotal) || newTotal > FMaxMemorySize))
            throw EDIZException(ec::GetMemMemoryLimitExceeded, "Memory limit exceeded (Limit = %d bytes)",
                                {static_cast<long long>(FMaxMemorySize)});
        FTotalMemAllocated += bufferSize;
    }

    // From here on the bytes are reserved, so every failure has to pass through the handler below,
    // which returns them. The limit error is thrown before this point because it has reserved
    // nothing.
    try {
        int64_t totalSize = rtl::CheckedAdd(bufferSize, Overhead);
        // The header records the size in 32 bits: a larger block would be
        // recorded truncated and its end mark looked for in the wrong place.
        if (totalSize > MaxTotalBlockSize)
            throw rtl::EOutOfMemory("Cannot allocate " + std::to_string(bufferSize) + " bytes in one block (at most " +
                                    std::to_string(MaxBlockSize) + ")");
        uint8_t method = MethodFor(totalSize);
        auto* block = static_cast<uint8_t*>(ObtainBlock(method, totalSize));
        int32_t size32 = static_cast<int32_t>(bufferSize);
        std::memcpy(block + SizeOffset, &size32, sizeof size32);
        block[MethodOffset] = method;
        WriteU32(block + StartMarkOffset, StartMark);
        WriteU32(block + HeaderSize + bufferSize, EndMark);
        return block + HeaderSize;
    } catch (const std::exception& e) {
        {
            std::lock_guard<rtl::TCriticalSection> lock(MMLock);
            FTotalMemAllocated -= bufferSize;
        }
        throw EDIZException(ec::GetMemError, "GetMem error: %s", {std::string(e.what())});
    }
}

// GetMem has already refused sizes below 1, so the cast for the fill cannot turn a negative size
// into a huge one.
void* TDIZMemoryManager::AllocMem(int64_t bufferSize)
{
    void* p = GetMem(bufferSize);
    std::memset(p, 0, static_cast<size_t>(bufferSize));
    return p;
}

void TDIZMemoryManager::FreeAndNillBlock(void*& data)
{
    try {
        if (data == nullptr)
            throw rtl::Exception(std::string(NilPointerMessage));
        if (!HasStartMark(data))
            throw EDIZException(ec::StartedEngineMemoryManagerEngineMemoryManager, "Invalid pointer");
        uint8_t* block = BlockOf(data);
        // Size and end mark are read before anything is changed, and the error for a damaged end
        // mark waits until the block is released. The total stays right and the pointer is null
        // even when an overrun is reported.
        int64_t size = RecordedSize(data);
        bool overrun = ReadU32(block + HeaderSize + size) != EndMark;
        {
            std::lock_guard<rtl::TCriticalSection> lock(MMLock);
            FTotalMemAllocated -= size;
        }
        // Clear the marks so that a second free of the same pointer is
        // recognised while the memory still holds them.
        WriteU32(block + StartMarkOffset, ClearedMark);
        // A damaged end mark is left alone.
        if (!overrun)
            WriteU32(block + HeaderSize + size, ClearedMark);
        ReleaseBlock(block[MethodOffset], block, size + Overhead);
        data = nullptr;
        if (overrun)
            throw EDIZException(ec::FreeAndNillBlockMemoryOverrunDetected, "Memory overrun detected");
    } catch (const EDIZException&) {
        // Errors that already carry an engine code pass unchanged; others, such as the one for a
        // null pointer, are wrapped below.
        throw;
    } catch (const std::exception& e) {
        throw EDIZException(ec::FreeAndNillBlockFreeAndNillMemError, "FreeAndNillMem error: %s",
                            {std::string(e.what())});
    }
}

// Only the local copy of the pointer is set to null; the caller's own pointer keeps the old
// address and must not be used again.
void TDIZMemoryManager::FreeMem(const void* buffer)
{
    FreeAndNillMem(buffer);
}

// Always moves to a new block, even when shrinking. Both blocks count toward the limit meanwhile:
// growing from 100 to 200 bytes needs room for 200 more, not 100. If GetMem fails, the old block
// and the caller's pointer are unchanged.
void TDIZMemoryManager::ReallocBlock(void*& data, int64_t bufferSize, bool clearTail)
{
    try {
        if (data == nullptr)
            throw EDIZException(ec::ReallocBlockString, std::string(NilPointerMessage));
        if (!HasStartMark(data))
            throw EDIZException(ec::ReallocBlockString, "Invalid pointer");
        int64_t oldSize = RecordedSize(data);
        void* fresh = GetMem(bufferSize);
        std::memcpy(fresh, data, static_cast<size_t>(std::min(oldSize, bufferSize)));
        // Only the added bytes are cleared: from 10 to 16 bytes, those at 10 to 15.
        if (clearTail && oldSize < bufferSize)
            std::memset(static_cast<uint8_t*>(fresh) + oldSize, 0, static_cast<size_t>(bufferSize - oldSize));
        void* old = data;
        // Also when the old block cannot be released, the caller keeps the
        // new one with its contents.
        auto keepFresh = rtl::ScopeExit([&] { data = fresh; });
        FreeAndNillBlock(old);
    } catch (const std::exception& e) {
        throw EDIZException(ec::ReallocBlockReallocMemError, "ReallocMem error: %s", {std::string(e.what())});
    }
}

int64_t TDIZMemoryManager::GetMemoryBufferSize(const void* buffer) const
{
    if (buffer == nullptr)
        return 0;
    if (!HasStartMark(buffer))
        throw EDIZException(ec::GetMemoryBufferSizeInvalidPointer, "Invalid pointer");
    return RecordedSize(buffer);
}

int64_t TDIZMemoryManager::GetFreeMemorySize()
{
    uint64_t free = rtl::GetFreePhysicalMemory();
    // Clamped because the system reports an unsigned size, which could turn negative in the signed
    // result.
    int64_t available = free > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(free);
    FFreeSystemMemorySize = available;
    // The result is the smaller of the limit and the free physical memory; the system figure is
    // kept in FFreeSystemMemorySize either way.
    if (FMaxMemorySize > 0 && FMaxMemorySize < available)
        return FMaxMemorySize;
    return available;
}

// The result matches memmove for any overlap, and a count of 0 or less does nothing. Distances of
// 1 to 3 bytes go byte by byte, in the direction that reads each source byte before it is
// overwritten: moving "abcd" up by one has to start with "d", or "a" would spread over the rest.
void MoveWithOverlap(const void* source, void* dest, int32_t count)
{
    if (count <= 0)
        return;
    auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    auto distance = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s));
    if (distance >= 1 && distance <= 3) {
        for (int32_t i = count - 1; i >= 0; --i)
            d[i] = s[i];
    } else if (distance >= -3 && distance <= -1) {
        for (int32_t i = 0; i < count; ++i)
            d[i] = s[i];
    } else {
        std::memmove(d, s, static_cast<size_t>(count));
    }
}

// A second call keeps the running manager and its total.
void CreateEngineMemoryManager()
{
    if (EngineMemoryManager == nullptr)
        EngineMemoryManager = new TDIZMemoryManager();
}

// Resetting the pointer makes later use fail with the "not started" error and lets the manager be
// created again. Free the blocks first: without a manager, FreeEngineBlock merely forgets them.
void FreeEngineMemoryManager()
{
    delete EngineMemoryManager;
    EngineMemoryManager = nullptr;
}

}  // namespace engine
