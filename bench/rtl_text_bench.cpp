// links: rtl
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

#include <benchmark/benchmark.h>

namespace {

// Times single text calls of the runtime: comparing, upper-casing, formatting and parsing. The
// calls that depend on separators share these German settings, which are built once before main
// and only read. Results go to DoNotOptimize so the compiler cannot drop the calls.
const rtl::TFormatSettings kDe = rtl::GermanFormatSettings();

// The two texts differ only in case, including the UTF-8 bytes of ü and Ü, so the comparison
// cannot stop early at a difference.
void BM_AnsiCompareText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::AnsiCompareText("M\xC3\xBCller GmbH & Co. KG", "M\xC3\x9CLLER gmbh & co. kg"));
}
BENCHMARK(BM_AnsiCompareText);

void BM_CompareTextAscii(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::CompareText("Mueller GmbH & Co. KG", "MUELLER gmbh & co. kg"));
}
BENCHMARK(BM_CompareTextAscii);

void BM_AnsiUpperCase(benchmark::State& state)
{
    // The literal is split after \x9F because the following "e" is a hex digit and would be read
    // as part of the escape.
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::AnsiUpperCase("Stra\xC3\x9F"
                                                    "e der Einheit 17, M\xC3\xBCnchen"));
}
BENCHMARK(BM_AnsiUpperCase);

void BM_FormatFloatMoney(benchmark::State& state)
{
    double v = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FormatFloat("#,##0.00", v, kDe));
        // Moves the last shown decimal, so passes do not format one constant value.
        v += 0.01;
    }
}
BENCHMARK(BM_FormatFloatMoney);

void BM_FloatToStr(benchmark::State& state)
{
    double v = 1.0 / 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtl::FloatToStr(v, kDe));
        v *= 1.0001;
    }
}
BENCHMARK(BM_FloatToStr);

void BM_FormatMessage(benchmark::State& state)
{
    // The argument list, with its std::string, is built again on each pass and is part of the
    // time.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rtl::Format("%s - Native error: %.5d", {std::string("Memory limit exceeded"), 30004}, kDe));
}
BENCHMARK(BM_FormatMessage);

void BM_StrToFloat(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rtl::StrToFloat("1234,5678", kDe));
}
BENCHMARK(BM_StrToFloat);

}  // namespace
