// links: engine_storage engine_expression engine_codec engine_base rtl
// Temporary tables: 20,000 records of 200 bytes added and read back in
// order, kept in memory, spilled to the encrypted spill file, and (as the
// yardstick of what the encryption costs) written to and read from a plain
// temporary file stream of the engine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/codec/engine_streams.h"
#include "engine/storage/temporary_engine.h"

using namespace engine;

namespace {

constexpr int32_t kRecordSize = 200;
constexpr int64_t kRecords = 20000;

void Ensure()
{
    if (!EngineMemoryManager)
        CreateEngineMemoryManager();
}

void RunRecords(benchmark::State& state, int64_t cacheLimit)
{
    Ensure();
    std::vector<uint8_t> rec(kRecordSize, 0x41), back(kRecordSize);
    for (auto _ : state) {
        TDIZTemporaryRecordManager rm(kRecordSize, 10, 1000, false, cacheLimit);
        TDIZPageItemID id;
        for (int64_t n = 0; n < kRecords; ++n) {
            std::memcpy(rec.data(), &n, 8);
            rm.AddRecord(0, rec.data(), id);
        }
        TDIZNavigationInfo nav;
        nav.RecordBuffer = back.data();
        nav.FirstPosition = true;
        nav.GetRecordMode = TDIZGetRecordMode::grmNext;
        for (rm.GetRecordBuffer(0, nav); nav.GetRecordResult == TDIZGetRecordResult::grrOK; rm.GetRecordBuffer(0, nav))
            benchmark::DoNotOptimize(back[0]);
    }
    state.SetBytesProcessed(state.iterations() * kRecords * kRecordSize * 2);
}

void BM_TemporaryRecordsInMemory(benchmark::State& state)
{
    RunRecords(state, kRecords);
}
void BM_TemporaryRecordsSpilledEncrypted(benchmark::State& state)
{
    RunRecords(state, 0);
}

void BM_PlainTemporaryFileStream(benchmark::State& state)
{
    Ensure();
    std::vector<uint8_t> rec(kRecordSize, 0x41), back(kRecordSize);
    for (auto _ : state) {
        TDIZFileStream file(CreateTempFileName(), fmCreate, true);
        for (int64_t n = 0; n < kRecords; ++n) {
            std::memcpy(rec.data(), &n, 8);
            file.Seek(n * kRecordSize, rtl::soBeginning);
            file.Write(rec.data(), kRecordSize);
        }
        for (int64_t n = 0; n < kRecords; ++n) {
            file.Seek(n * kRecordSize, rtl::soBeginning);
            file.Read(back.data(), kRecordSize);
            benchmark::DoNotOptimize(back[0]);
        }
    }
    state.SetBytesProcessed(state.iterations() * kRecords * kRecordSize * 2);
}

}  // namespace

BENCHMARK(BM_TemporaryRecordsInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemporaryRecordsSpilledEncrypted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTemporaryFileStream)->Unit(benchmark::kMillisecond);
