// The information pages' costs: one Statistics tick (read, format and update every row of
// the visible tab) and the adapter enumeration that builds the tree, from 2 to 64 adapters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "adapter/AdapterSession.h"
#include "adapter/AdapterTreeModel.h"
#include "adapter/EnumerateAdapters.h"
#include "adapter/NicRecord.h"
#include "info/StatisticsPage.h"
#include "resources/StringTable.h"
#include "shell/osinfo/OSInfo.h"
#include "tests/qorapkt/PktFixture.h"
#include "tests/support/ShippedProfiles.h"
#include "tests/support/TempMachine.h"

namespace {

using namespace qora;
using namespace qora::info;

// Keeps the list's two columns as the list control would: label and value text per row.
struct ListHost : IStatisticsHost {
    // Set after the page is built, since the page takes the host in its constructor; rowsChanged
    // reads through it, so it must be set before activate or any tick.
    StatisticsPage* page = nullptr;
    std::vector<std::pair<std::string, std::string>> items;
    void headerChanged() override {}
    void createList(Tab) override {}
    void showList(Tab, bool) override {}
    void rowsChanged(Tab tab) override {
        const auto& rows = page->rows(tab);
        items.resize(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A label is written only while its slot is still empty, and a value only when its
            // text differs, so repeated ticks touch just the values that changed.
            if (items[i].first.empty()) items[i].first = str(rows[i].labelId);
            if (items[i].second != rows[i].text) items[i].second = rows[i].text;
        }
    }
    void startTimer(unsigned, unsigned) override {}
    void killTimer(unsigned) override {}
    bool isCurrentPage() const override { return true; }
};

void BM_StatisticsTick(benchmark::State& state) {
    test::TempDir wire;
    ::setenv("QORA_WIRE_DIR", wire.path().c_str(), 1);
    test::TempMachine machine("default");
    NicRecord rec;
    rec.kind = NicRecord::KindAdapter;
    NicRecord::setText(rec.serviceName, test::kDefaultGigabit);
    if (!AdapterSession::Open(rec)) return state.SkipWithError("cannot open the adapter");
    ListHost host;
    StatisticsPage page(host);
    host.page = &page;
    // Range 0, 1 or 2 picks the tab, and the same number indexes StatisticsTimerId for the timer
    // that the tick fires.
    const auto tab = static_cast<Tab>(state.range(0));
    page.activate(&rec);
    page.selectTab(tab);
    std::vector<double> us;
    // Each tick is timed on its own with steady_clock, beside the framework's total, to give the
    // percentiles below.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        page.onTimer(StatisticsTimerId[static_cast<int>(tab)]);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["rows"] = static_cast<double>(page.rows(tab).size());
    // Indexes into the sorted times: with 20 iterations the median is us[10] and p90 is us[18].
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p90_us"] = us[us.size() * 9 / 10];
    AdapterSession::Close(rec);
}
BENCHMARK(BM_StatisticsTick)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_EnumerateAndBuildTree(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    test::PktMachine machine(test::generatedProfile(n));
    // Cleared before options.os is taken, and again when the row ends.
    resetOsInfo();
    EnumerateOptions options;
    options.os = osInfo();
    std::size_t items = 0;
    for (auto _ : state) {
        AdapterTreeModel tree;
        EnumerateAdapters(tree, options);
        // A fresh tree each iteration; the count is the number of children of the first top-level
        // item, reported as adapters.
        items = tree.children(tree.children(NoItem).front()).size();
    }
    state.counters["adapters"] = static_cast<double>(items);
    state.SetComplexityN(n);
    resetOsInfo();
}
// Rows for 2, 4, 8, 16, 32 and 64 adapters; Complexity fits the time against the n given to
// SetComplexityN.
BENCHMARK(BM_EnumerateAndBuildTree)->RangeMultiplier(2)->Range(2, 64)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
