// links: engine_base rtl
// The typed value's hot paths: key comparison as the B-tree does it,
// conversion to text and LIKE matching.
#include "engine/base/data_types.h"
#include "engine/base/like_match.h"
#include "engine/base/memory_manager.h"
#include "engine/base/value_compare.h"
#include "engine/base/value_conversion.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace engine;
using enum TDIZBaseFieldType;

void BM_CompareIntegerKeys(benchmark::State& state)
{
    // The fixed seed gives the same key sequence in every run, so timings of two builds can be
    // compared.
    std::mt19937 random(1);
    std::vector<int32_t> keys(1024);
    // The cast turns the unsigned output of the generator into keys of both signs.
    for (int32_t& k : keys)
        k = static_cast<int32_t>(random());
    TDIZCompareValuesArgs args;
    args.DataType1 = args.DataType2 = bftSignedInt32;
    size_t i = 0;
    for (auto _ : state) {
        // Neighbours are compared in a ring: at i = 1023 the pair is keys[1023] and keys[0]. The
        // arguments hold bare pointers into the vector, so it must not be resized while the loop
        // runs.
        args.Value1 = &keys[i % keys.size()];
        args.Value2 = &keys[(i + 1) % keys.size()];
        benchmark::DoNotOptimize(CompareValuesSign(args));
        ++i;
    }
}
BENCHMARK(BM_CompareIntegerKeys);

// Customer names of the length an index keeps (20 bytes), with umlauts.
void BM_CompareTextKeys(benchmark::State& state)
{
    // Set up once outside the timed loop; the two calls after the loop undo it in reverse order.
    CreateEngineMemoryManager();
    InitWideStringRoutines();
    const std::vector<std::string> names = {"M\xC3\xBCller GmbH & Co KG", "Mueller Bau",
                                            "M\xC3\xB6ller Druck",        "Meier Elektro",
                                            "m\xC3\xBCller gmbh & co kg", "Maier"};
    TDIZCompareValuesArgs args;
    args.DataType1 = args.DataType2 = bftVarchar;
    // Arg(0) measures the case-sensitive comparison, Arg(1) the case-insensitive one.
    args.CaseInsensitive = state.range(0) != 0;
    size_t i = 0;
    for (auto _ : state) {
        args.Value1 = names[i % names.size()].c_str();
        args.Value2 = names[(i + 1) % names.size()].c_str();
        benchmark::DoNotOptimize(CompareValuesSign(args));
        ++i;
    }
    DoneWideStringRoutines();
    FreeEngineMemoryManager();
}
BENCHMARK(BM_CompareTextKeys)->Arg(0)->Arg(1);

void BM_ConvertDoubleToText(benchmark::State& state)
{
    CreateEngineMemoryManager();
    rtl::TFormatSettings german = rtl::GermanFormatSettings();
    double amount = 1234.56;
    for (auto _ : state) {
        int32_t size = 0;
        void* block = ConvertValue(&amount, -1, bftDouble, size, bftVarchar, german);
        // The caller owns the converted block. Freeing it inside the loop keeps memory use flat,
        // and the release is part of the measured time.
        EngineMemoryManager->FreeMem(block);
        amount += 0.01;
    }
    FreeEngineMemoryManager();
}
BENCHMARK(BM_ConvertDoubleToText);

// A filter typed into the table tool against an article text.
void BM_LikeMatch(benchmark::State& state)
{
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the "c" of "ck" is one.
    std::string value = "Schraube M8 x 40 verzinkt, DIN 933, 100 St\xC3\xBC"
                        "ck im Karton";
    // Arg(1) runs several wildcards with case ignored, so the upper-case umlaut has to match the
    // lower-case one; Arg(0) is a plain case-sensitive suffix test.
    std::string pattern = state.range(0) ? "%SCHRAUBE%DIN%ST\xC3\x9C"
                                           "CK%"
                                         : "%Karton";
    for (auto _ : state)
        benchmark::DoNotOptimize(MatchLikePattern(value, pattern, false, U'\\', state.range(0) != 0));
}
BENCHMARK(BM_LikeMatch)->Arg(0)->Arg(1);

}  // namespace
