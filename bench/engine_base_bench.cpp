// links: engine_base rtl
// The engine foundation's hot paths: every engine buffer goes through the
// memory manager, and the storage engine's record bitmaps answer record
// numbers through the bit array's select and rank.
#include "engine/base/bits_array.h"
#include "engine/base/memory_manager.h"
#include "engine/base/typed_value.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_GetMemFreeMem(benchmark::State& state)
{
    engine::TDIZMemoryManager mm;
    const int64_t size = state.range(0);
    for (auto _ : state) {
        void* p = mm.GetMem(size);
        benchmark::DoNotOptimize(p);
        mm.FreeAndNillMem(p);
    }
}
BENCHMARK(BM_GetMemFreeMem)->Arg(16)->Arg(4096)->Arg(102400);

void BM_MallocFree(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(4096)->Arg(102400);

// A bitmap of a million records, half of them visible.
struct Bitmap {
    engine::TDIZBitsArray bits;
    explicit Bitmap(int32_t size)
    {
        std::mt19937 random(1);
        bits.SetSize(size);
        for (int32_t i = 0; i < size; ++i)
            if (random() & 1)
                bits.SetBit(i, true);
    }
};

void BM_BitsSelect(benchmark::State& state)
{
    engine::CreateEngineMemoryManager();
    {
        Bitmap map(static_cast<int32_t>(state.range(0)));
        std::mt19937 random(2);
        const int32_t count = map.bits.NonZeroBitCount();
        for (auto _ : state)
            benchmark::DoNotOptimize(map.bits.GetBitNoByBitPosition(static_cast<int32_t>(random() % count)));
    }
    engine::FreeEngineMemoryManager();
}
BENCHMARK(BM_BitsSelect)->Arg(1 << 10)->Arg(1 << 20);

void BM_BitsRank(benchmark::State& state)
{
    engine::CreateEngineMemoryManager();
    {
        Bitmap map(static_cast<int32_t>(state.range(0)));
        std::mt19937 random(3);
        const int32_t size = map.bits.Size();
        for (auto _ : state)
            benchmark::DoNotOptimize(map.bits.GetBitPositionByBitNo(static_cast<int32_t>(random() % size)));
    }
    engine::FreeEngineMemoryManager();
}
BENCHMARK(BM_BitsRank)->Arg(1 << 10)->Arg(1 << 20);

void BM_TypedValueIntegerWrite(benchmark::State& state)
{
    engine::CreateEngineMemoryManager();
    {
        engine::TDIZVariant value;
        int32_t i = 0;
        for (auto _ : state)
            value.SetAsInteger(++i);  // reuses the buffer after the first write
        benchmark::DoNotOptimize(value.AsInteger());
    }
    engine::FreeEngineMemoryManager();
}
BENCHMARK(BM_TypedValueIntegerWrite);

}  // namespace
