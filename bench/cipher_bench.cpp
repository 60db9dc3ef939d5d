// links: engine_codec engine_base rtl
// Page encryption throughput for each cipher and hash pairing: one call
// per page of 4,096 bytes (4,056 data bytes), as the page manager makes it,
// and one call over 1 MiB, which shows the cipher alone without the
// per-call key set-up.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/codec/page_crypto.h"

namespace {

using engine::TDIZCryptoAlgorithm;

std::vector<unsigned char> Data(std::size_t n)
{
    std::mt19937 rng(42);
    std::vector<unsigned char> v(n);
    for (auto& c : v)
        c = static_cast<unsigned char>(rng());
    return v;
}

void Run(benchmark::State& state, bool decrypt)
{
    const auto alg = static_cast<TDIZCryptoAlgorithm>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    auto buf = Data(size);
    state.SetLabel(engine::CryptoAlgorithmName(alg));
    for (auto _ : state) {
        bool ok = decrypt ? engine::DecryptBufferByAlgorithm(alg, buf.data(), int(size), "Kennwort")
                          : engine::EncryptBufferByAlgorithm(alg, buf.data(), int(size), "Kennwort");
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_Encrypt(benchmark::State& state)
{
    Run(state, false);
}
void BM_Decrypt(benchmark::State& state)
{
    Run(state, true);
}

void Pairings(benchmark::internal::Benchmark* b)
{
    for (int alg = 0; alg < 8; ++alg)
        for (int size : {4056, 1 << 20})
            b->Args({alg, size});
}

BENCHMARK(BM_Encrypt)->Apply(Pairings);
BENCHMARK(BM_Decrypt)->Apply(Pairings);

}  // namespace
