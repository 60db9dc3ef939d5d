// links: rtl
// Throughput of the runtime's streams, string lists and INI files.
#include "platform/rtl/inifile.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string TempPath(const char* stem)
{
    return (std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(::getpid()))).string();
}

// Small writes into a memory stream (the engine's record and key buffers).
void BM_MemoryStreamWrite(benchmark::State& state)
{
    std::vector<uint8_t> chunk(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        rtl::TMemoryStream s;
        for (int i = 0; i < 1000; ++i)
            s.WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
        benchmark::DoNotOptimize(s.Memory());
    }
    state.SetBytesProcessed(state.iterations() * 1000 * state.range(0));
}
BENCHMARK(BM_MemoryStreamWrite)->Arg(16)->Arg(4096);

// Sequential reads of a 4 MB file in chunks of the given size.
void BM_FileStreamRead(benchmark::State& state)
{
    const std::string path = TempPath("rtl_bench_file_");
    {
        rtl::TFileStream out(path, rtl::fmCreate);
        std::vector<uint8_t> block(1 << 20, 1);
        for (int i = 0; i < 4; ++i)
            out.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        rtl::TFileStream in(path, rtl::fmOpenRead | rtl::fmShareDenyWrite);
        while (in.Read(buffer.data(), static_cast<int64_t>(buffer.size())) > 0) {}
    }
    state.SetBytesProcessed(state.iterations() * (4 << 20));
    std::remove(path.c_str());
}
BENCHMARK(BM_FileStreamRead)->Arg(4096)->Arg(102400);

std::string NameValueText(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "Key" + std::to_string(i) + "=Value number " + std::to_string(i) + "\r\n";
    return text;
}

// Values[] lookups in an unsorted name=value list (collation compare per line).
void BM_StringListValues(benchmark::State& state)
{
    rtl::TStringList list;
    list.SetText(NameValueText(static_cast<int>(state.range(0))));
    const std::string last = "key" + std::to_string(state.range(0) - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.Values(last));
}
BENCHMARK(BM_StringListValues)->Arg(50)->Arg(1000);

// Building a sorted list without duplicates.
void BM_StringListSortedAdd(benchmark::State& state)
{
    for (auto _ : state) {
        rtl::TStringList list;
        list.SetSorted(true);
        for (int i = 0; i < state.range(0); ++i)
            list.Add("Kunde " + std::to_string((i * 7919) % state.range(0)));
    }
}
BENCHMARK(BM_StringListSortedAdd)->Arg(1000);

// One ReadString through the write-through INI file (stat check per call).
void BM_IniReadString(benchmark::State& state)
{
    const std::string path = TempPath("rtl_bench_ini_");
    {
        rtl::TMemIniFile ini(path);
        for (int i = 0; i < state.range(0); ++i)
            ini.WriteString("Section" + std::to_string(i % 10), "Key" + std::to_string(i), "v");
        ini.UpdateFile();
    }
    rtl::TIniFile ini(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.ReadString("Section9", "Key" + std::to_string(state.range(0) - 1), ""));
    std::remove(path.c_str());
}
BENCHMARK(BM_IniReadString)->Arg(100)->Arg(1000);

}  // namespace
