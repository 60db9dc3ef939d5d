// links: platform_ui engine_components engine_storage engine_expression engine_codec engine_base platform_db rtl
// Qt6::Widgets The data-aware grid over 100,000 records, driven as the view drives its model: opening shows the first
// page, scrolling asks for the rows of one page (a page down, a jump far down the table).  Each step must read one page
// through the record window, never the table.  Beside it the same over the in-memory client dataset.
#include "platform/ui/db_grid.h"

#include "platform/db/client_dataset.h"
#include "platform/ui/engine_table_test_support.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRecords = 100000;
constexpr int kPage = 30;  // rows on the screen

QApplication& App()
{
    static int argc = 1;
    static char name[] = "db_grid_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

ui::testing::EngineDatabase& Engine()
{
    static ui::testing::EngineDatabase db(kRecords);
    return db;
}

data::TClientDataSet& Client()
{
    static data::TClientDataSet ds;
    if (!ds.Active()) {
        ds.FieldDefs().Add("ArtikelNr", data::ftInteger);
        ds.FieldDefs().Add("Bezeichnung", data::ftString, 40);
        ds.FieldDefs().Add("Einheit", data::ftString, 10);
        ds.FieldDefs().Add("Preis", data::ftCurrency);
        ds.CreateDataSet();
        for (int i = 0; i < kRecords; ++i) {
            ds.Append();
            ds.FieldByName("ArtikelNr")->SetAsInteger(i + 1);
            ds.FieldByName("Bezeichnung")->SetAsString("Artikel " + std::to_string(i));
            ds.FieldByName("Einheit")->SetAsString("Stk");
            ds.FieldByName("Preis")->SetAsFloat(i * 0.25);
            ds.Post();
        }
        ds.First();
    }
    return ds;
}

data::TDataSet& DataSet(int which)
{
    App();
    if (which == 0)
        return Engine().table;
    return Client();
}

// What the view asks for one page of rows from row first.
size_t ShowPage(QAbstractItemModel& m, int first)
{
    size_t bytes = 0;
    for (int r = first; r < first + kPage && r < m.rowCount(); ++r)
        for (int c = 0; c < m.columnCount(); ++c)
            bytes += static_cast<size_t>(m.index(r, c).data().toString().size());
    return bytes;
}

void BM_GridOpen(benchmark::State& state)
{
    data::TDataSet& ds = DataSet(static_cast<int>(state.range(0)));
    data::TDataSource src;
    src.SetDataSet(&ds);
    for (auto _ : state) {
        ui::DbGrid grid;
        grid.setDataSource(&src);
        benchmark::DoNotOptimize(ShowPage(*grid.model(), 0));
    }
    state.SetLabel(state.range(0) == 0 ? "engine table" : "client dataset");
}
BENCHMARK(BM_GridOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GridPageDown(benchmark::State& state)
{
    data::TDataSet& ds = DataSet(static_cast<int>(state.range(0)));
    data::TDataSource src;
    src.SetDataSet(&ds);
    ui::DbGrid grid;
    grid.setDataSource(&src);
    int first = 0;
    for (auto _ : state) {
        first = (first + kPage) % (kRecords - kPage);
        benchmark::DoNotOptimize(ShowPage(*grid.model(), first));
    }
    state.SetLabel(state.range(0) == 0 ? "engine table" : "client dataset");
}
BENCHMARK(BM_GridPageDown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GridJump(benchmark::State& state)
{
    data::TDataSet& ds = DataSet(static_cast<int>(state.range(0)));
    data::TDataSource src;
    src.SetDataSet(&ds);
    ui::DbGrid grid;
    grid.setDataSource(&src);
    long long step = 0;
    for (auto _ : state) {
        // Far apart, so no page is at hand yet.
        const int first = static_cast<int>((++step * 48271) % (kRecords - kPage));
        benchmark::DoNotOptimize(ShowPage(*grid.model(), first));
    }
    state.SetLabel(state.range(0) == 0 ? "engine table" : "client dataset");
}
BENCHMARK(BM_GridJump)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
