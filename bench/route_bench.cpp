// Routing: one bridge quote's wall time against a fake aggregator answering each call after
// 200 ms and fake nodes answering after 50 ms, beside the serial sum of every request it made
// (same run; the ratio shows the parallel stages), and the worst case with every endpoint
// answering just inside its client's time-out, against the API workers' 15 s queue limit.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/clock.h"
#include "kit/fresh.h"
#include "rhc/route/quote.h"
#include "rhc/route/sim.h"
#include "../tests/route/world.h"

using namespace ombrix;
using namespace std::chrono_literals;
namespace rt = ombrix::routetest;
using core::json;

namespace {

const rt::Token kEth{rt::kEth, 4663, 18};
const rt::Token kBaseEth{rt::kEth, 8453, 18};
const std::string kQuery =
    std::string("amount=1&toChain=8453&toDecimals=18&toToken=") + rt::kEth + "&fromAddress=" + rt::kSender;

void script(rt::World& w) {
  json step = rt::provider_step(kEth, kBaseEth, "1000000000000000000", "990000000000000000", "985500000000000000");
  json other = rt::provider_step(kEth, kBaseEth, "1000000000000000000", "989000000000000000", "984500000000000000",
                                 rt::kSender, "across");
  w.agg.answer_json("/v1/quote", step);
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array({rt::route_of(other)})}});
  w.agg.answer_json("/v1/advanced/stepTransaction", other);
}

size_t node_requests(rt::World& w) { return w.main.http().journal().size() + w.base.http().journal().size(); }

void BM_QuoteParallel(benchmark::State& state) {
  rt::World w;
  script(w);
  w.agg.delay_all(200ms);
  w.main.latency(50ms);
  double wall = 0, serial = 0;
  for (auto _ : state) {
    testkit::start_fresh();  // no cached gas price
    w.agg.http().clear_journal();
    w.main.http().clear_journal();
    auto t0 = std::chrono::steady_clock::now();
    json card = json::parse(rhc::route::route_quote_api(kQuery));
    wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (card["payable"] != true) state.SkipWithError("the quote was not payable");
    serial += 200.0 * static_cast<double>(w.agg.journal().size()) + 50.0 * static_cast<double>(node_requests(w));
  }
  double n = static_cast<double>(state.iterations());
  state.counters["wall_ms"] = wall / n;
  state.counters["serial_ms"] = serial / n;
  state.counters["ratio"] = serial / wall;
}
BENCHMARK(BM_QuoteParallel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Every endpoint answers just inside its client's limit: aggregator 8.5 s (limit 9 s), nodes
// 5.5 s (6 s; the gas price's 4 s limit passes first and the price is 0).
void BM_QuoteWorstCase(benchmark::State& state) {
  rt::World w;
  script(w);
  w.agg.delay_all(8500ms);
  w.main.latency(5500ms);
  double wall = 0;
  for (auto _ : state) {
    testkit::start_fresh();  // no cached gas price
    auto t0 = std::chrono::steady_clock::now();
    (void)rhc::route::route_quote_api(kQuery);
    wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["wall_ms"] = wall / static_cast<double>(state.iterations());
  state.counters["queue_limit_ms"] = 15000;
}
BENCHMARK(BM_QuoteWorstCase)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The aggregator never answers: each request gives up at its 9 s limit.
void BM_QuoteHangingAggregator(benchmark::State& state) {
  rt::World w;
  script(w);
  w.agg.delay_all(60000ms);
  double wall = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    json card = json::parse(rhc::route::route_quote_api(kQuery));
    wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (card["error"] != "lifi routes transport") state.SkipWithError("unexpected answer");
  }
  state.counters["wall_ms"] = wall / static_cast<double>(state.iterations());
}
BENCHMARK(BM_QuoteHangingAggregator)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
