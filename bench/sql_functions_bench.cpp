// links: engine_expression engine_codec engine_base rtl
// The built-in functions' costs: decimal rounding, date masks both ways,
// set functions over 100,000 values (with and without DISTINCT), and a
// parsed expression of string and math functions evaluated repeatedly.
#include "engine/base/engine_modules.h"
#include "engine/base/typed_value.h"
#include "engine/expression/aggregate_functions.h"
#include "engine/expression/date_format.h"
#include "engine/expression/decimal_rounding.h"
#include "engine/expression/expression.h"
#include "engine/expression/expression_startup.h"
#include "engine/expression/sql_lexer.h"
#include "platform/rtl/dateutils.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace engine;

struct Engine {
    Engine()
    {
        RegisterExpressionEngine();
        EngineStartup();
    }
    ~Engine() { EngineShutdown(); }
};

// The static is built on the first call and lives until the program exits, so repeated benchmark
// runs share one startup. The rounding and date mask benchmarks do not call this.
Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

void BM_DecimalRound(benchmark::State& state)
{
    // Steps of 0.01 from 0.005 keep the value at or near a tie for two decimals, where half-even
    // takes 0.005 to 0.00 and 0.015 to 0.02. The repeated addition lets binary error drift in.
    double x = 0.005;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecimalRoundDouble(x, 2, TDecimalRoundingMode::drHalfEven));
        x += 0.01;
    }
}
BENCHMARK(BM_DecimalRound);

void BM_DateMaskToString(benchmark::State& state)
{
    TDateFormater mask("DD.MM.YYYY HH24:NN:SS");
    rtl::TDateTime dt = rtl::EncodeDate(2024, 3, 7) + 0.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mask.ToString(dt));
        // A day and 8.64 seconds per step, so date and time parts both change: noon on 7 March is
        // followed by 12:00:08 on 8 March.
        dt += 1.0001;
    }
}
BENCHMARK(BM_DateMaskToString);

void BM_DateMaskToDate(benchmark::State& state)
{
    TDateFormater mask("DD.MM.YYYY HH24:NN:SS");
    for (auto _ : state)
        benchmark::DoNotOptimize(mask.ToDate("07.03.2024 14:05:09"));
}
BENCHMARK(BM_DateMaskToDate);

// SUM over 100,000 integers; the argument picks DISTINCT (1) or not (0).
void BM_SumOfIntegers(benchmark::State& state)
{
    TheEngine();
    // Filled before the timed loop and owning the values, which the accumulator receives as raw
    // pointers.
    std::vector<std::unique_ptr<TDIZVariant>> values;
    for (int i = 0; i < 100000; ++i) {
        values.push_back(std::make_unique<TDIZVariant>(TDIZBaseFieldType::bftSignedInt32));
        // Each value from 0 to 4999 occurs 20 times, so the plain sum is 249,950,000 and the
        // DISTINCT sum 12,497,500.
        values.back()->SetAsInteger(i % 5000);
    }
    TDIZAggregateAccumulator sum(TDIZDataOperator::doSUM, state.range(0) != 0);
    TDIZVariant result;
    for (auto _ : state) {
        // The accumulator is reused across iterations, so each pass has to start it afresh.
        sum.Init();
        for (const auto& v : values)
            sum.Accumulate(v.get());
        sum.GetValue(result);
        benchmark::DoNotOptimize(result.AsInt64());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_SumOfIntegers)->Arg(0)->Arg(1);

void BM_FunctionExpression(benchmark::State& state)
{
    TheEngine();
    TDIZLexer lexer("UPPER(TRIM('  Rechnung  ')) || SUBSTRING('Nr. 2024-001', 5, 8) || ROUND(19.99 * 1.19, 2)", nullptr,
                    false);
    // The lexer must have read the command before the parser takes its tokens. Both steps stay
    // outside the loop, so only evaluation is timed.
    lexer.GetNextCommand();
    TDIZExpression e;
    e.ParseForValueExpression(nullptr, &lexer);
    // The three parts come to RECHNUNG, 2024-001 and 23.79 (19.99 * 1.19 = 23.7881), computed from
    // literals without a cursor.
    for (auto _ : state)
        benchmark::DoNotOptimize(e.GetValue(true));
}
BENCHMARK(BM_FunctionExpression);

}  // namespace
