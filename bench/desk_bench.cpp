// desk_save and desk_snapshot on large desks: history rows from 1,000 to 10,000 with a fifth as
// many bookmarks (10,000 rows and 2,000 bookmarks at the top). Both run on the user-interface
// thread, so the figures are compared with a 16 ms frame. desk_save includes the fsync of the
// atomic replace; desk_to_file_text is the serialisation alone.
#include <benchmark/benchmark.h>

#include "core/json.h"
#include "deskstore/desk.h"
#include "deskstore/migrate.h"
#include "deskstore/snapshot.h"
#include "kit/temp_dir.h"

namespace {
using namespace ombrix;

desk::Desk big_desk(int64_t rows) {
  desk::Desk d = desk::new_desk();
  for (int64_t i = 0; i < rows; ++i) {
    std::string host = "site" + std::to_string(i % 500) + ".example.com";
    d.history.push_back({"https://" + host + "/articles/" + std::to_string(i) + "?id=" + std::to_string(i * 7),
                         "An article title of ordinary length, number " + std::to_string(i), host,
                         1700000000u + static_cast<uint64_t>(i)});
  }
  for (int64_t i = 0; i < rows / 5; ++i)
    d.bookmarks.push_back({"https://www.shop" + std::to_string(i) + ".example.org/item/" + std::to_string(i),
                           "A starred page " + std::to_string(i), 1700000000u});
  for (int i = 0; i < 2000; ++i) d.visits.push_back({"site" + std::to_string(i % 300) + ".example.com", true, 1});
  return d;
}

void BM_desk_save(benchmark::State& state) {
  testkit::TempDataDir data;
  desk::Desk d = big_desk(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(desk::desk_save(d));
}

void BM_desk_to_file_text(benchmark::State& state) {
  desk::Desk d = big_desk(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(desk::desk_to_file_text(d));
}

void BM_desk_from_text(benchmark::State& state) {
  std::string text = desk::desk_to_file_text(big_desk(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(desk::desk_from_text(text));
}

void BM_desk_migrate(benchmark::State& state) {
  desk::Desk d = big_desk(state.range(0));
  for (auto _ : state) {
    desk::Desk copy = d;
    desk::migrate_history(copy);
    desk::migrate_bookmarks(copy);
    benchmark::DoNotOptimize(copy);
  }
}

void BM_desk_snapshot(benchmark::State& state) {
  testkit::TempDataDir data;
  desk::Desk d = big_desk(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(desk::desk_snapshot(d));
}
// What a chrome push costs the UI thread: the snapshot and its compact text.
void BM_desk_snapshot_text(benchmark::State& state) {
  testkit::TempDataDir data;
  desk::Desk d = big_desk(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(core::dump_compact(desk::desk_snapshot(d)));
}
BENCHMARK(BM_desk_snapshot_text)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_desk_snapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);

#define DESK_BENCH(fn) \
  BENCHMARK(fn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
DESK_BENCH(BM_desk_save);
DESK_BENCH(BM_desk_to_file_text);
DESK_BENCH(BM_desk_from_text);
DESK_BENCH(BM_desk_migrate);

}  // namespace

BENCHMARK_MAIN();
