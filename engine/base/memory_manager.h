// The engine's guarded allocator.  Every engine buffer (records, pages,
// streams, typed values, keys) comes from the one global instance,
// EngineMemoryManager, which exists between engine start-up and shut-down.
//
// Each block carries a header and a trailer around the caller's data:
//
//   offset 0        int32   data size
//   offset 4        uint8   allocation method (0 heap, 1 virtual memory,
//                           2 global memory)
//   offset 5        uint32  start mark
//   offset 9        data    <- the pointer handed to the caller
//   offset 9 + size uint32  end mark
//
// A pointer not obtained here is recognised only by its missing start mark:
// the manager reads the nine bytes before any pointer it is given, so a wild
// pointer can still fault there.  Caller data is not aligned (block + 9);
// read and write typed values in it with memcpy.
#pragma once

#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sync.h"
#include <cstdint>

#include <span>

namespace engine {

// One row of the allocation-method table: blocks whose total size (data +
// overhead) is at most MaxTotalSize are obtained with Method.
struct TDIZAllocationMethodRow {
    int64_t MaxTotalSize;
    uint8_t Method;
};

inline constexpr uint8_t AllocMethodHeap = 0;
inline constexpr uint8_t AllocMethodVirtual = 1;
inline constexpr uint8_t AllocMethodGlobal = 2;

// The table every manager uses unless one is given: every block from the
// heap.
inline constexpr TDIZAllocationMethodRow DefaultAllocationMethods[] = {{2147483647, AllocMethodHeap}};

class TDIZMemoryManager {
public:
    static constexpr int64_t HeaderSize = 9;
    static constexpr int64_t TrailerSize = 4;
    static constexpr int64_t Overhead = HeaderSize + TrailerSize;
    // The data size is recorded in 32 bits; a block never exceeds this total.
    static constexpr int64_t MaxTotalBlockSize = INT32_MAX;
    static constexpr int64_t MaxBlockSize = MaxTotalBlockSize - Overhead;

    // maxMemorySize 0: no limit.
    explicit TDIZMemoryManager(int64_t maxMemorySize = 0);
    // With an allocation-method table of its own (at least one row).
    TDIZMemoryManager(int64_t maxMemorySize, std::span<const TDIZAllocationMethodRow> methods);
    ~TDIZMemoryManager();

    TDIZMemoryManager(const TDIZMemoryManager&) = delete;
    TDIZMemoryManager& operator=(const TDIZMemoryManager&) = delete;

    // A new block of bufferSize bytes, contents undefined.
    //   size below 1            30286 "Cannot allocate %d bytes"
    //   total + size > limit    30004 "Memory limit exceeded (Limit = %d bytes)"
    //   anything else           30015 "GetMem error: %s"
    void* GetMem(int64_t bufferSize);
    // GetMem, then the data is zero-filled.
    void* AllocMem(int64_t bufferSize);

    // Frees the block and sets the variable to nullptr.
    //   bad start mark          30001 "Invalid pointer"
    //   damaged end mark        30137 "Memory overrun detected", raised after
    //                           the block is released and the variable cleared
    //   anything else (nullptr) 30138 "FreeAndNillMem error: %s"
    template <typename T> void FreeAndNillMem(T*& buffer)
    {
        void* p = const_cast<void*>(static_cast<const void*>(buffer));
        auto onFailure = rtl::ScopeExit([&] {
            if (p == nullptr)
                buffer = nullptr;
        });
        FreeAndNillBlock(p);
        onFailure.Dismiss();
        buffer = nullptr;
    }
    // Frees the block; the caller's variable keeps its value.
    void FreeMem(const void* buffer);

    // Replaces the block by one of the new size holding the common prefix of
    // the old contents; with clearTail the bytes beyond the old size are
    // zero.  Every failure is raised as 30014 "ReallocMem error: %s" (a bad
    // start mark shows 30002 "Invalid pointer" inside the message).
    //
    // When only the release of the old block fails (its end mark was
    // damaged), the variable already holds the new block with the copied
    // contents, so nothing is lost or leaked.
    template <typename T> void ReallocMem(T*& buffer, int64_t bufferSize, bool clearTail = false)
    {
        void* p = const_cast<void*>(static_cast<const void*>(buffer));
        auto update = rtl::ScopeExit([&] { buffer = static_cast<T*>(p); });
        ReallocBlock(p, bufferSize, clearTail);
    }
    template <typename T> void ReallocMemAndClearTail(T*& buffer, int64_t bufferSize)
    {
        ReallocMem(buffer, bufferSize, true);
    }

    // The data size recorded for the block; 0 for nullptr; a bad start mark
    // raises 30005 "Invalid pointer".
    int64_t GetMemoryBufferSize(const void* buffer) const;

    // The machine's available physical memory in bytes, capped by the limit
    // when one is set.  The bytes already allocated are not subtracted.
    int64_t GetFreeMemorySize();

    int64_t MaxMemorySize() const { return FMaxMemorySize; }
    int64_t TotalMemAllocated() const;

private:
    // Frees the block of data; data is nullptr once the block is released.
    void FreeAndNillBlock(void*& data);
    void ReallocBlock(void*& data, int64_t bufferSize, bool clearTail);
    uint8_t MethodFor(int64_t totalSize) const;

    int64_t FMaxMemorySize;
    int64_t FTotalMemAllocated = 0;
    int64_t FFreeSystemMemorySize = 0;
    mutable rtl::TCriticalSection MMLock;
    std::span<const TDIZAllocationMethodRow> FMethods;
};

// Copies count bytes from source to dest, also when the ranges overlap.
// count <= 0 copies nothing.
void MoveWithOverlap(const void* source, void* dest, int32_t count);

// The global instance; nullptr outside engine start-up .. shut-down.
extern TDIZMemoryManager* EngineMemoryManager;

// The global instance; 30001 "Engine memory manager is not started" outside
// start-up .. shut-down.
TDIZMemoryManager& StartedEngineMemoryManager();

// Gives block back to the global instance and clears it.  Never raises: a
// failure (an overrun, reported by the manager's own check) only clears the
// pointer, so destructors can call it.
void FreeEngineBlock(uint8_t*& block) noexcept;

// The memory module's start-up and shut-down steps (run by the engine's
// start-up sequence).
void CreateEngineMemoryManager();
void FreeEngineMemoryManager();

}  // namespace engine
