// The trenches desk at partner lists of 1,000 and 10,000 rows: normalising all six lists of one
// build (the status, overview and liquidity price index included), and writing the desk view of
// such a snapshot (cut to its 230 rows) as the API's compact text. Both run on the API worker or
// the poller thread; a build waits for up to 8 s of partner requests, so the figures are compared
// with that.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/json.h"
#include "dwex/normalise.h"
#include "dwex/views.h"

namespace {
using namespace ombrix;
using core::json;

struct Answers {
  json tape, closed, traders, tokens, flow, radar, liq;
};

Answers partner_answers(int64_t n) {
  Answers a;
  json fills = json::array(), trades = json::array(), traders = json::array(), tokens = json::array(),
       flow = json::array(), pools = json::array(), liq = json::array();
  for (int64_t i = 0; i < n; ++i) {
    std::string token = fmt::format("0x{:040x}", i % 997);
    fills.push_back({{"id", i}, {"ts", 1700000000 + i}, {"token", " " + token + " "}, {"symbol", "TK"}, {"side", "buy"},
                     {"handle", fmt::format("trader{}", i % 300)}, {"tx", fmt::format("0x{:064x}", i)}, {"usd", 12.5 * i},
                     {"amount", 1000}, {"price", 0.0001}, {"wallet", token}, {"is_stock", i % 2}});
    trades.push_back({{"token", token}, {"handle", "h"}, {"pnl_usd", 3.5}, {"opened_ts", i}, {"closed_ts", i + 60}});
    traders.push_back({{"handle", fmt::format("trader{}", i)}, {"address", token}, {"volume", 1e5}, {"net_pnl", -20}});
    tokens.push_back({{"token", token}, {"symbol", "TK"}, {"name", "Token"}, {"buyers", 40}, {"liquidity", 5e4}});
    flow.push_back({{"token", token}, {"lead", "ann"}, {"followers", 3}});
    pools.push_back({{"token", token}, {"symbol", "TK"}, {"fresh", true}, {"first_ts", i}});
  }
  for (int i = 0; i < 500; ++i) liq.push_back({{"address", fmt::format("0x{:040X}", i)}, {"price_usd", 0.5 + i}});
  a.tape = {{"fills", fills}};
  a.closed = {{"trades", trades}};
  a.traders = {{"traders", traders}};
  a.tokens = {{"tokens", tokens}};
  a.flow = {{"flow", flow}};
  a.radar = {{"pools", pools}};
  a.liq = {{"ok", true}, {"tokens", liq}};
  return a;
}

const dwex::LinkBases kBases{"https://trenches.test", "https://scan.test", "https://chart.test", "https://fam.test"};

dwex::TrenchesSnapshot normalise_all(const Answers& a) {
  dwex::TrenchesSnapshot s;
  s.window = "24h";
  s.status = dwex::normalise_status(json{{"ok", true}, {"wallets", 5}});
  s.overview = dwex::normalise_overview(json{{"volume", 1}});
  auto index = dwex::build_liq_price_index(a.liq);
  s.tape = dwex::normalise_tape(dwex::trenches_rows(a.tape), kBases);
  s.closed = dwex::normalise_closed(dwex::trenches_rows(a.closed), kBases);
  s.traders = dwex::normalise_traders(dwex::trenches_rows(a.traders), kBases);
  s.tokens = dwex::normalise_tokens(dwex::trenches_rows(a.tokens), index, kBases);
  s.flow = dwex::normalise_flow(dwex::trenches_rows(a.flow), kBases);
  s.radar = dwex::normalise_radar(dwex::trenches_rows(a.radar), kBases);
  return s;
}

void BM_trenches_normalise(benchmark::State& state) {
  Answers a = partner_answers(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(normalise_all(a));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 6);
}

void BM_trenches_desk_view(benchmark::State& state) {
  dwex::TrenchesSnapshot s = normalise_all(partner_answers(state.range(0)));
  dwex::DeskInputs in;
  json alerts = json::array();
  for (int i = 0; i < 150; ++i)
    alerts.push_back({{"token", "TK"}, {"tokenAddress", fmt::format("0x{:040x}", i)}, {"chain", "robinhood"}, {"ts", i}});
  in.alerts_all = json{{"alerts", alerts}};
  dwex::DeskFeed feed = dwex::desk_feed_from(in);
  json liq = {{"ok", true}, {"pools", json::array()}};
  for (auto _ : state) benchmark::DoNotOptimize(core::dump_compact(dwex::desk_answer(s, feed, liq)));
}

}  // namespace

BENCHMARK(BM_trenches_normalise)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_trenches_desk_view)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
