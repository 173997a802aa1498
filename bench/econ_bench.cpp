// The economy status the pages poll every 8 s: one econ_status_with_treasury against anvil with
// the market deployed, and against a fake node answering after 1 ms (its RPC count is reported);
// and one treasury pass at its largest book (6 assets, 48 windows).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/endpoints.h"
#include "econ/ctx.h"
#include "econ/status.h"
#include "econ/treasury.h"
#include "kit/anvil.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/abi.h"
#include "rhc/liq/snapshot.h"
#include "rhc/send.h"

using namespace ombrix;
using core::json;

namespace {

void use_endpoint(const testkit::TempDataDir& dir, const std::string& url) {
  auto f = dir.base() / "endpoints.json";
  std::ofstream(f) << json{{"rpc.46630", url}, {"rpc.4663", url}}.dump();
  ::setenv("OMBRIX_ENDPOINTS", f.c_str(), 1);
  testkit::reload_endpoints();
}

econ::EconCtx ctx_for(const std::string& key_hex) {
  auto k = *rhc::parse_hex_bytes(key_hex);
  std::array<uint8_t, 32> a{};
  std::copy(k.begin(), k.end(), a.begin());
  auto s = std::make_shared<rhc::DeviceSigner>(*rhc::DeviceSigner::from_secret(a));
  return econ::econ_context_init(
      [s]() -> std::expected<std::optional<rhc::DeviceSigner>, std::string> { return std::optional(*s); });
}

void BM_StatusAnvil(benchmark::State& state) {
  testkit::TempDataDir dir;
  testkit::Anvil anvil(46630);
  use_endpoint(dir, anvil.url());
  rhc::set_wallet_unlocked(true);
  auto ctx = ctx_for(anvil.keys()[0]);
  auto deployed = econ::econ_handle(ctx, econ::req::Deploy{});
  if (!deployed || (*deployed)["live"] != true) {
    state.SkipWithError("deploy failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(econ::econ_status_with_treasury(ctx));
}
BENCHMARK(BM_StatusAnvil)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_StatusFakeNode1ms(benchmark::State& state) {
  testkit::TempDataDir dir;
  testkit::FakeRpcNode node;
  node.latency(std::chrono::milliseconds(1));
  node.result("eth_getBalance", "0x2386f26fc10000");
  node.result("eth_getCode", "0x6080");
  rhc::Bytes snap;
  for (int i = 0; i < 12; ++i) {
    auto w = rhc::uint_word(1'000'000'000'000'000'000ULL);
    snap.insert(snap.end(), w.begin(), w.end());
  }
  node.call_default(rhc::hex_0x(snap));
  use_endpoint(dir, node.url());
  std::filesystem::create_directories(dir.data());
  std::ofstream(dir.data() / "market.json")
      << json{{"gen", 5}, {"net", "testnet"}, {"market", "0x00000000000000000000000000000000000000ee"}}.dump();
  auto ctx = ctx_for("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
  if (econ::econ_refresh(ctx)["live"] != true) {
    state.SkipWithError("the fake market is not live");
    return;
  }
  node.clear_journal();
  size_t runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(econ::econ_status_with_treasury(ctx));
    ++runs;
  }
  state.counters["rpc_per_status"] = static_cast<double>(node.journal().size()) / static_cast<double>(runs);
}
BENCHMARK(BM_StatusFakeNode1ms)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TreasuryPass6x48(benchmark::State& state) {
  econ::TreasuryBook book;
  book.assets.push_back({"usdg", "0x5fc5360d0400a0fd4f2af552add042d716f1d168", "USDG", 1.0});
  for (int i = 1; i < 6; ++i)
    book.assets.push_back({"t" + std::to_string(i), "0x" + std::string(39, '0') + std::to_string(i), "T", 1.0 + i});
  for (int w = 0; w < 48; ++w) {
    econ::Window x{1.0};
    for (int i = 1; i < 6; ++i) x.push_back(1.0 + 0.01 * ((w * 7 + i * 3) % 11 - 5));
    book.xs.push_back(x);
  }
  json tokens = json::array();
  for (int i = 1; i < 6; ++i)
    tokens.push_back({{"address", book.assets[i].address}, {"symbol", "T"}, {"price_usd", 1.0 + i}, {"tvl_usd", 100 - i}});
  json snap{{"ok", true}, {"tokens", tokens}};
  int flip = 0;
  for (auto _ : state) {
    econ::TreasuryBook b = book;
    snap["tokens"][0]["price_usd"] = 2.0 + 0.01 * (++flip % 2);
    benchmark::DoNotOptimize(econ::treasury_step(b, snap));
  }
}
BENCHMARK(BM_TreasuryPass6x48)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
