// links: engine_storage engine_codec engine_base rtl
//
// Commit latency of the disk page manager for 1, 10 and 1,000 changed
// pages, without and with durable commits, beside the physical limit: the
// same bytes written with pwrite (and fdatasync when durable) on the same
// disk in the same run.  The counter "vs_raw" is the commit's time divided
// by the raw write's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/base/memory_manager.h"
#include "engine/storage/disk_page_manager.h"

using namespace engine;

namespace {

constexpr uint16_t kPageSize = 4096;

std::string ScratchFile(const char* name)
{
    const char* dir = std::getenv("OSTRAFIN_BENCH_DIR");
    std::string base = dir ? dir : std::filesystem::temp_directory_path().string();
    return base + "/" + name + std::to_string(::getpid());
}

// Seconds for writing `pages` pages with pwrite (+ fdatasync).
double RawWrite(int fd, int pages, bool durable)
{
    std::vector<uint8_t> page(kPageSize, 0x5A);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pages; ++i)
        if (::pwrite(fd, page.data(), kPageSize, off_t(380 + int64_t(i) * kPageSize)) != kPageSize)
            std::abort();
    if (durable)
        ::fdatasync(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Commit(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const bool durable = state.range(1) != 0;
    const std::string path = ScratchFile("commit_bench");
    if (!EngineMemoryManager)
        CreateEngineMemoryManager();
    TDIZDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, TDIZPassword{}, kPageSize, 8);
    pm.SetCacheCapacity(pages + 16);
    std::vector<int32_t> numbers;
    for (int i = 0; i < pages; ++i) {
        TDIZPage* p = pm.AddPage(0, ptTableRecord);
        numbers.push_back(p->PageNo);
        pm.PutPage(p);
    }
    pm.ApplyChanges(0);
    pm.SetDurableCommits(durable);

    const std::string rawPath = ScratchFile("commit_bench_raw");
    int raw = ::open(rawPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    double commitSeconds = 0, rawSeconds = 0;
    uint8_t counter = 0;
    for (auto _ : state) {
        ++counter;
        for (int32_t n : numbers) {
            TDIZPage* p = pm.GetPage(0, n, ptTableRecord, true);
            std::memset(p->PageData(), counter, 64);
            p->IsDirty = true;
            pm.PutPage(p);
        }
        auto start = std::chrono::steady_clock::now();
        pm.ApplyChanges(0);
        commitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        rawSeconds += RawWrite(raw, pages, durable);
        state.ResumeTiming();
    }
    state.counters["vs_raw"] = rawSeconds > 0 ? commitSeconds / rawSeconds : 0;
    state.counters["commit_us"] = benchmark::Counter(commitSeconds * 1e6 / double(state.iterations()));
    state.counters["raw_us"] = benchmark::Counter(rawSeconds * 1e6 / double(state.iterations()));
    ::close(raw);
    pm.CloseDatabase();
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
    std::filesystem::remove(rawPath);
}

}  // namespace

BENCHMARK(BM_Commit)
    ->ArgsProduct({{1, 10, 1000}, {0, 1}})
    ->ArgNames({"pages", "durable"})
    ->Unit(benchmark::kMicrosecond);
