/*
 * Checks the engine's guarded allocator from the outside: sizes, limit, marks, reallocation,
 * allocation methods and concurrent use, then the overlapping move and the global instance's start
 * and stop. Failures are provoked through Raised, which hands the exception back so that its code
 * and full message can be compared. The allocator tests build managers of their own, so their
 * totals start at zero and do not disturb one another. Several tests damage bytes around a block
 * on purpose and therefore depend on the header and trailer layout staying as it is.
 */
#include "engine/base/memory_manager.h"

#include "engine/base/errors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using engine::EDIZException;
using engine::TDIZMemoryManager;

// Runs f, expects an EDIZException and gives it back.
EDIZException Raised(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EDIZException& e) {
        return e;
    }
    ADD_FAILURE() << "no EDIZException raised";
    // ADD_FAILURE records the failure but lets the test run on, so a value is still needed here.
    // Its code 0 makes the caller's comparison with the expected code fail as well.
    return EDIZException(0, "none");
}

TEST(MemoryManager, RefusesSizesBelowOneWithoutTouchingTheTotal)
{
    TDIZMemoryManager mm;
    struct Case {
        int64_t size;
        const char* message;
    } cases[] = {
        {0, "Cannot allocate 0 bytes - Native error: 30286"},
        {-5, "Cannot allocate -5 bytes - Native error: 30286"},
        {INT64_MIN, "Cannot allocate -9223372036854775808 bytes - Native error: 30286"},
    };
    // The negative cases also prove that the size reaches the message as a signed 64-bit number,
    // down to INT64_MIN.
    for (const Case& c : cases) {
        EDIZException e = Raised([&] { mm.GetMem(c.size); });
        EXPECT_EQ(e.NativeError, 30286);
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(Raised([&] { mm.AllocMem(c.size); }).NativeError, 30286);
    }
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, RecordsSizesAndKeepsTheRunningTotal)
{
    TDIZMemoryManager mm;
    void* one = mm.GetMem(1);
    EXPECT_EQ(mm.GetMemoryBufferSize(one), 1);
    EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
    mm.FreeAndNillMem(one);
    EXPECT_EQ(one, nullptr);

    uint8_t* a = static_cast<uint8_t*>(mm.GetMem(10));
    char* b = static_cast<char*>(mm.AllocMem(20));
    EXPECT_EQ(mm.TotalMemAllocated(), 30);  // data sizes only, no overhead
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b[i], 0);
    mm.FreeMem(a);  // the variable keeps its value
    EXPECT_NE(a, nullptr);
    mm.FreeAndNillMem(b);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, LimitGrantsExactlyUpToItAndFreesRoomAgain)
{
    TDIZMemoryManager mm(100);
    EXPECT_EQ(mm.MaxMemorySize(), 100);
    // The limit is compared with data sizes only: this block occupies 113 bytes with its overhead
    // and is still granted under a limit of 100.
    void* full = mm.GetMem(100);
    EDIZException e = Raised([&] { mm.GetMem(1); });
    EXPECT_EQ(e.NativeError, 30004);
    EXPECT_EQ(e.Message(), "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
    EXPECT_EQ(mm.TotalMemAllocated(), 100);
    mm.FreeAndNillMem(full);
    // This block must be live for the next check: with 1 byte allocated, adding INT64_MAX would
    // wrap to a negative sum that looks smaller than the limit.
    void* small = mm.GetMem(1);
    EXPECT_EQ(mm.TotalMemAllocated(), 1);
    // A request that would overflow the 64-bit total is over the limit too.
    EXPECT_EQ(Raised([&] { mm.GetMem(INT64_MAX); }).NativeError, 30004);
    mm.FreeAndNillMem(small);
    EXPECT_EQ(mm.GetFreeMemorySize(), 100);
}

TEST(MemoryManager, BlocksTooLargeForTheSizeFieldAreRefused)
{
    TDIZMemoryManager mm;
    // MaxBlockSize is 2147483647 - 13 = 2147483634. One byte more gives a total of 2147483648,
    // which no longer fits the 32-bit range; 1 << 32 would be recorded as 0 if it were cut to 32
    // bits.
    for (int64_t size : {TDIZMemoryManager::MaxBlockSize + 1, int64_t {1} << 32, INT64_MAX}) {
        EDIZException e = Raised([&] { mm.GetMem(size); });
        EXPECT_EQ(e.NativeError, 30015) << size;
        EXPECT_EQ(e.Message().rfind("GetMem error: ", 0), 0u) << e.Message();
    }
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, OverrunIsReportedAfterTheBlockIsReleased)
{
    TDIZMemoryManager mm;
    auto* p = static_cast<uint8_t*>(mm.GetMem(16));
    // The data occupies p[0] to p[15], so p[16] is the first byte of the end mark.
    p[16] = 0xAB;  // one byte past the data, into the end mark
    EDIZException e = Raised([&] { mm.FreeAndNillMem(p); });
    EXPECT_EQ(e.NativeError, 30137);
    EXPECT_EQ(e.Message(), "Memory overrun detected - Native error: 30137");
    EXPECT_EQ(p, nullptr);
    // A total of zero after the exception shows that the block was taken off the books before the
    // overrun was raised.
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, BadPointersRaiseTheCodeOfEachOperation)
{
    TDIZMemoryManager mm;
    auto* block = static_cast<uint8_t*>(mm.GetMem(32));
    // One byte past a real data pointer, so the manager reads its nine header bytes from inside
    // the same block and cannot fault. Where it looks for the start mark it finds three bytes of
    // the mark and the first data byte.
    uint8_t* wrong = block + 1;

    EDIZException freeing = Raised([&] { mm.FreeAndNillMem(wrong); });
    EXPECT_EQ(freeing.NativeError, 30001);
    EXPECT_EQ(freeing.Message(), "Invalid pointer - Native error: 30001");
    EXPECT_EQ(wrong, block + 1);

    EDIZException realloc = Raised([&] { mm.ReallocMem(wrong, 64); });
    EXPECT_EQ(realloc.NativeError, 30014);
    // Each layer appends its own code to the text it wraps, so the inner 30002 comes before the
    // outer 30014.
    EXPECT_EQ(realloc.Message(), "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
    EXPECT_EQ(wrong, block + 1);

    EXPECT_EQ(Raised([&] { mm.GetMemoryBufferSize(wrong); }).NativeError, 30005);

    void* nil = nullptr;
    EDIZException nilFree = Raised([&] { mm.FreeAndNillMem(nil); });
    EXPECT_EQ(nilFree.NativeError, 30138);
    EXPECT_EQ(nilFree.Message(), "FreeAndNillMem error: Nil pointer occured - Native error: 30138");
    EXPECT_EQ(Raised([&] { mm.ReallocMem(nil, 8); }).NativeError, 30014);

    // None of the refused calls may have changed the total; the 32 bytes of the real block are
    // still counted.
    EXPECT_EQ(mm.TotalMemAllocated(), 32);
    mm.FreeAndNillMem(block);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, ReallocKeepsTheCommonPrefixAndClearsTheTailOnRequest)
{
    TDIZMemoryManager mm;
    auto* p = static_cast<uint8_t*>(mm.GetMem(10));
    for (int i = 0; i < 10; ++i)
        p[i] = static_cast<uint8_t>(i + 1);
    mm.ReallocMem(p, 4);
    ASSERT_EQ(mm.GetMemoryBufferSize(p), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p[i], i + 1);
    EXPECT_EQ(mm.TotalMemAllocated(), 4);

    // Growing from 4 to 10 must clear bytes 4 to 9. They held 5 to 10 before the shrink, so old
    // contents showing through would be noticed.
    mm.ReallocMemAndClearTail(p, 10);
    ASSERT_EQ(mm.GetMemoryBufferSize(p), 10);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p[i], i + 1);
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(mm.TotalMemAllocated(), 10);
    mm.FreeAndNillMem(p);
}

TEST(MemoryManager, FailedReallocLosesNeitherDataNorMemory)
{
    // The new block cannot be obtained: the old one stays the caller's.
    TDIZMemoryManager limited(16);
    auto* p = static_cast<uint8_t*>(limited.GetMem(10));
    std::memset(p, 0x5A, 10);
    uint8_t* before = p;
    // Old and new block exist side by side during a reallocation: 10 + 12 = 22 exceeds the limit
    // of 16, although 12 alone would fit.
    EDIZException e = Raised([&] { limited.ReallocMem(p, 12); });
    EXPECT_EQ(e.NativeError, 30014);
    EXPECT_NE(e.Message().find("- Native error: 30004 - Native error: 30014"), std::string::npos) << e.Message();
    EXPECT_EQ(p, before);
    EXPECT_EQ(p[9], 0x5A);
    limited.FreeAndNillMem(p);
    EXPECT_EQ(limited.TotalMemAllocated(), 0);

    // The old block was overrun: it is released, the caller holds the new
    // block with the copied contents.
    TDIZMemoryManager mm;
    auto* q = static_cast<uint8_t*>(mm.GetMem(8));
    std::memcpy(q, "abcdefgh", 8);
    q[8] = 0;  // damages the end mark
    EDIZException overrun = Raised([&] { mm.ReallocMem(q, 20); });
    EXPECT_EQ(overrun.NativeError, 30014);
    EXPECT_NE(overrun.Message().find("Memory overrun detected - Native error: 30137"), std::string::npos);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(mm.GetMemoryBufferSize(q), 20);
    EXPECT_EQ(std::memcmp(q, "abcdefgh", 8), 0);
    // The 8 bytes of the damaged block are gone from the total; only the new block's 20 remain.
    EXPECT_EQ(mm.TotalMemAllocated(), 20);
    mm.FreeAndNillMem(q);
}

TEST(MemoryManager, AllocationMethodsComeFromTheMethodTable)
{
    // The manager keeps a span of the table and not a copy, so the rows must outlive it.
    static constexpr engine::TDIZAllocationMethodRow methods[] = {
        {64, engine::AllocMethodVirtual}, {1 << 20, engine::AllocMethodGlobal}, {INT32_MAX, engine::AllocMethodHeap}};
    TDIZMemoryManager mm(0, methods);
    // Rows are chosen by total size, overhead included: 51 + 13 = 64 still takes the first row, 52
    // + 13 = 65 the second. 4000 also takes the second, and 2 << 20 is beyond its 1 << 20 and
    // falls to the heap row.
    for (int64_t size : {1, 51, 52, 4000, 2 << 20}) {
        auto* p = static_cast<uint8_t*>(mm.AllocMem(size));
        p[size - 1] = 1;
        EXPECT_EQ(mm.GetMemoryBufferSize(p), size);
        mm.FreeAndNillMem(p);
    }
    EXPECT_EQ(mm.TotalMemAllocated(), 0);

    static constexpr engine::TDIZAllocationMethodRow unknown[] = {{INT32_MAX, 7}};
    TDIZMemoryManager odd(0, unknown);
    EDIZException e = Raised([&] { odd.GetMem(8); });
    EXPECT_EQ(e.NativeError, 30015);
    EXPECT_EQ(e.Message(), "GetMem error: Unknown GetMem method type: 7 - Native error: 30340 - Native error: 30015");
    EXPECT_EQ(odd.TotalMemAllocated(), 0);
}

TEST(MemoryManager, TotalStaysExactUnderConcurrentUse)
{
    TDIZMemoryManager mm;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&mm, t] {
            for (int i = 0; i < 2000; ++i) {
                // The sizes run from 1 to 50 here and from 1 to 90 in the reallocation, so no
                // request is refused for being below 1. Adding t makes the threads ask for
                // different sizes at the same step.
                void* p = mm.GetMem(1 + (i + t) % 50);
                mm.ReallocMem(p, 1 + (i * 7) % 90);
                mm.FreeAndNillMem(p);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(MemoryManager, FreeMemorySizeIsTheMachinesWithoutALimit)
{
    TDIZMemoryManager mm;
    EXPECT_GT(mm.GetFreeMemorySize(), 0);
}

TEST(MoveWithOverlap, MatchesAnOverlappingMove)
{
    // Eight bytes are moved, so offsets up to 3 either way overlap and 9 either way does not. The
    // destinations span bytes 3 to 28, inside the 32-byte array.
    for (int offset : {-9, -3, -2, -1, 0, 1, 2, 3, 9}) {
        std::array<uint8_t, 32> expected {}, actual {};
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = actual[i] = static_cast<uint8_t>(i * 3 + 1);
        std::memmove(expected.data() + 12 + offset, expected.data() + 12, 8);
        // The argument order is source first, then destination, the reverse of memmove above.
        engine::MoveWithOverlap(actual.data() + 12, actual.data() + 12 + offset, 8);
        EXPECT_EQ(actual, expected) << "offset " << offset;
    }
    std::array<uint8_t, 8> untouched {1, 2, 3, 4, 5, 6, 7, 8};
    auto copy = untouched;
    engine::MoveWithOverlap(untouched.data(), untouched.data() + 1, 0);
    engine::MoveWithOverlap(untouched.data(), untouched.data() + 1, -4);
    EXPECT_EQ(untouched, copy);
}

TEST(EngineMemoryManager, ExistsBetweenCreationAndRelease)
{
    // Released first so that the test starts from no instance, whatever ran before it.
    engine::FreeEngineMemoryManager();
    EXPECT_EQ(engine::EngineMemoryManager, nullptr);
    engine::CreateEngineMemoryManager();
    ASSERT_NE(engine::EngineMemoryManager, nullptr);
    EXPECT_EQ(engine::EngineMemoryManager->MaxMemorySize(), 0);
    engine::FreeEngineMemoryManager();
    EXPECT_EQ(engine::EngineMemoryManager, nullptr);
}

}  // namespace
