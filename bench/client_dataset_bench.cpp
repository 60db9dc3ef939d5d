// links: platform_db rtl
// The in-memory dataset as backups and the toolkit's record copy use it:
// appending records into a sorted dataset, locating, saving and loading.
#include "platform/db/client_dataset.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The fields must be defined before CreateDataSet builds the dataset from them. An empty order
// leaves the records unsorted.
void Define(data::TClientDataSet& ds, const char* order)
{
    ds.FieldDefs().Add("Nr", data::ftAutoInc);
    ds.FieldDefs().Add("Name", data::ftString, 40);
    ds.FieldDefs().Add("Preis", data::ftCurrency);
    ds.FieldDefs().Add("Notiz", data::ftMemo);
    ds.CreateDataSet();
    ds.SetIndexFieldNames(order);
}

// For the sizes used here 7919 shares no factor with n, so each number from 0 to n - 1 occurs
// once: with n = 1000 the names run 0, 919, 838 and so on. The product stays within int up to i =
// 271181.
void Fill(data::TClientDataSet& ds, int n)
{
    for (int i = 0; i < n; ++i) {
        ds.Append();
        // Names out of order, so that every post finds its place.
        ds.FieldByName("Name")->SetAsString("Artikel " + std::to_string((i * 7919) % n));
        ds.FieldByName("Preis")->SetAsFloat(i * 0.25);
        if (i % 4 == 0)
            ds.FieldByName("Notiz")->SetAsString("Bemerkung zu " + std::to_string(i));
        ds.Post();
    }
}

void BM_AppendSorted(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A new dataset each time, so its definition is timed along with the appends.
        data::TClientDataSet ds;
        Define(ds, "Name");
        Fill(ds, n);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendSorted)->Arg(1000)->Arg(10000);

void BM_Locate(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    data::TClientDataSet ds;
    Define(ds, "");
    Fill(ds, n);
    int i = 0;
    for (auto _ : state) {
        // Fill has produced every number below n, so each search has a record to find.
        benchmark::DoNotOptimize(ds.Locate("Name", "Artikel " + std::to_string(i++ % n), {}));
    }
}
BENCHMARK(BM_Locate)->Arg(1000)->Arg(10000);

void BM_SaveLoad(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    data::TClientDataSet ds;
    Define(ds, "");
    Fill(ds, n);
    for (auto _ : state) {
        std::string bytes = ds.SaveToBytes();
        data::TClientDataSet back;
        back.LoadFromBytes(bytes);
        benchmark::DoNotOptimize(back.RecordCount());
        // The size is known only after saving, so the total grows by one saved image per round
        // trip.
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(bytes.size()));
    }
}
BENCHMARK(BM_SaveLoad)->Arg(10000);

}  // namespace
