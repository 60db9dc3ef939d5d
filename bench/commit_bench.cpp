// links: engine_storage engine_codec engine_base rtl
//
// Commit latency of the disk page manager for 1, 10 and 1,000 changed
// pages, without and with durable commits, beside the physical limit: the
// same bytes written with pwrite (and fdatasync when durable) on the same
// disk in the same run.  The counter "vs_raw" is the commit's time divided
// by the raw write's.
//
// BM_AddAndRemovePages: the free-space side of a transaction.  A session
// adds N pages (each gets its number from the maps at once) and commits,
// then removes them again and commits (the maps give them back inside the
// commit), in a single-user and a multi-user file with 64 pages per extent.
// Counters: add_us (the N AddPage calls and their commit), remove_us (the
// RemovePage calls and their commit).  With batch:1 the N pages come from
// one AddPages call (one hold of the header lock, one journal), as a large
// BLOB value's pages do.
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
    pm.CreateAndOpenDatabase(path, TDIZPassword {}, kPageSize, 8);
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

void BM_AddAndRemovePages(benchmark::State& state)
{
    const int pages = int(state.range(0));
    const bool multiUser = state.range(1) != 0;
    const bool batch = state.range(2) != 0;
    const std::string path = ScratchFile("alloc_bench");
    if (!EngineMemoryManager)
        CreateEngineMemoryManager();
    TDIZDiskPageManager pm;
    pm.CreateAndOpenDatabase(path, TDIZPassword {}, kPageSize, 64);
    pm.SetMultiUser(multiUser);
    pm.SetCacheCapacity(pages + 16);
    // Some pages that stay, so that the file is not empty between rounds.
    for (int i = 0; i < 100; ++i)
        pm.PutPage(pm.AddPage(0, ptTableRecord));
    pm.ApplyChanges(0);
    std::vector<int32_t> numbers(static_cast<size_t>(pages));
    double addSeconds = 0, removeSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (batch) {
            std::vector<TDIZPage*> added = pm.AddPages(0, ptTableRecord, pages);
            for (int i = 0; i < pages; ++i) {
                numbers[size_t(i)] = added[size_t(i)]->PageNo;
                pm.PutPage(added[size_t(i)]);
            }
        } else {
            for (int i = 0; i < pages; ++i) {
                TDIZPage* p = pm.AddPage(0, ptTableRecord);
                numbers[size_t(i)] = p->PageNo;
                pm.PutPage(p);
            }
        }
        pm.ApplyChanges(0);
        auto middle = std::chrono::steady_clock::now();
        for (int32_t n : numbers)
            pm.RemovePage(0, n);
        pm.ApplyChanges(0);
        auto end = std::chrono::steady_clock::now();
        addSeconds += std::chrono::duration<double>(middle - start).count();
        removeSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["add_us"] = benchmark::Counter(addSeconds * 1e6 / double(state.iterations()));
    state.counters["remove_us"] = benchmark::Counter(removeSeconds * 1e6 / double(state.iterations()));
    pm.CloseDatabase();
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-journal");
}

}  // namespace

BENCHMARK(BM_AddAndRemovePages)
    ->ArgsProduct({{1, 256, 2000}, {0, 1}, {0, 1}})
    ->ArgNames({"pages", "multiuser", "batch"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Commit)
    ->ArgsProduct({{1, 10, 1000}, {0, 1}})
    ->ArgNames({"pages", "durable"})
    ->Unit(benchmark::kMicrosecond);
