// The full economy status with the credit vault live and the House seeded on a v4 pool, against anvil behind
// a counting proxy: the time of one econ_status_with_treasury and the RPC requests it makes
// (counter "rpc"), beside the desk page's 8 s poll.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "core/endpoints.h"
#include "core/http.h"
#include "econ/ctx.h"
#include "econ/house.h"
#include "econ/initcode.h"
#include "econ/status.h"
#include "kit/anvil.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "kit/receipt.h"
#include "kit/v4.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/liq/house.h"
#include "rhc/send.h"
#include "wallet/net.h"

using namespace ombrix;
using core::json;

namespace {

// Builds a complete economy on a local anvil chain, then times one status call and counts its RPC
// requests. The endpoints file sends both chain ids to a proxy that forwards each POST to anvil
// and journals it, while the set-up's own helper calls go straight to anvil. The set-up order
// matters: v4 contracts, token and vault deployment, the three extra contracts, the market file,
// the vault supply and last the House bootstrap. The context made here signs with one of anvil's
// keys, which must decode to 32 bytes, and its callback hands out a copy of the shared signer on
// each call.
econ::EconCtx ctx_for(const std::string& key_hex) {
  auto k = *rhc::parse_hex_bytes(key_hex);
  std::array<uint8_t, 32> a{};
  std::copy(k.begin(), k.end(), a.begin());
  auto s = std::make_shared<rhc::DeviceSigner>(*rhc::DeviceSigner::from_secret(a));
  return econ::econ_context_init(
      [s]() -> std::expected<std::optional<rhc::DeviceSigner>, std::string> { return std::optional(*s); });
}

// Deploys a contract from its hex file with words as constructor arguments and returns its
// address, or an empty string if no receipt object comes back. The transaction has no "to", which
// makes it a creation, and the node signs it for the from account.
std::string create(const rhc::RpcClient& node, const std::string& from, const std::string& name,
                   const std::vector<rhc::Word>& words) {
  std::ifstream f(testkit::source_dir() / ("contracts/" + name + ".hex"));
  std::string hex((std::istreambuf_iterator<char>(f)), {});
  auto code = econ::init_code_with(hex, words, name);
  auto hash = rhc::rpc_call(node, "eth_sendTransaction", json::array({{{"from", from}, {"data", rhc::hex_0x(*code)}}}));
  json rc = testkit::await_receipt(
      [&](const json& h) { return rhc::rpc_call(node, "eth_getTransactionReceipt", json::array({h})).value_or(json()); },
      *hash);
  return rc.is_object() ? rc.value("contractAddress", "") : "";
}

void BM_PositionsStatusAnvil(benchmark::State& state) {
  testkit::TempDataDir dir;
  testkit::Anvil anvil(46630);
  core::HttpClient http;
  testkit::FakeHttp proxy;
  const std::string upstream = anvil.url();
  // Body and status pass through unchanged, so callers see anvil's own answers; if anvil can't be
  // reached they get a 502.
  proxy.fallback([&](const testkit::FakeRequest& r) {
    auto a = http.post(upstream, r.body, {{"Content-Type", "application/json"}});
    if (!a) return testkit::FakeResponse{.status = 502, .body = "{}"};
    return testkit::FakeResponse{.status = static_cast<int>(a->status), .body = a->body};
  });
  auto f = dir.base() / "endpoints.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // endpoints are reloaded.
  std::ofstream(f) << json{{"rpc.46630", proxy.url()}, {"rpc.4663", proxy.url()}}.dump();
  ::setenv("OMBRIX_ENDPOINTS", f.c_str(), 1);
  testkit::reload_endpoints();
  rhc::set_wallet_unlocked(true);
  auto ctx = ctx_for(anvil.keys()[0]);
  const std::string me = rhc::hex_0x(ctx.device_signer.address());
  auto node = rhc::rpc_client_new(upstream, 30);
  testkit::place_v4(upstream, {std::string(rhc::liq::kPoolManager), core::endpoint("econ.posm"),
                               std::string(econ::kPermit2)});
  bool ready = econ::econ_handle(ctx, econ::req::Deploy{}) && econ::econ_handle(ctx, econ::req::Mint{"200"}) &&
               econ::econ_handle(ctx, econ::req::LoopDeploy{});
  // Loaded after the deployments because the constructors below need the token addresses. Each
  // contract also needs the one before it: wgo takes go, and the pair config takes wgo.
  const auto cfg = econ::market_cfg_load();
  const std::string go = create(node, me, "stakedo", {rhc::address_word(*rhc::parse_address(cfg.ombrix))});
  const std::string wgo = create(node, me, "wrappedstakedo", {rhc::address_word(*rhc::parse_address(go))});
  const std::string pair = create(node, me, "housepairconfig",
                                  {rhc::address_word(*rhc::parse_address(wgo)),
                                   rhc::address_word(*rhc::parse_address(cfg.qusd))});
  ready = ready && wallet::update_market_file([&](json& m) {
            m["pair_config"] = pair;
            m["go"] = go;
            m["wgo"] = wgo;
          });
  // The bootstrap seeds all the QUSD the device holds, so the vault is supplied first.
  ready = ready && econ::econ_handle(ctx, econ::req::LoopOp{"supply", "100", ""}) &&
          econ::econ_handle(ctx, econ::req::HouseBootstrap{});
  // This untimed status proves that vault and House are both live; otherwise the run is reported
  // as an error instead of timing a partial economy.
  json s = econ::econ_status_with_treasury(ctx);
  if (!ready || s["loop"]["live"] != true || s["house"]["live"] != true) {
    state.SkipWithError("set-up failed");
    return;
  }
  size_t requests = 0;
  for (auto _ : state) {
    // The journal also holds the set-up's requests, so the count is a difference: 300 entries
    // before and 320 after mean 20 requests. The last iteration's count is reported.
    const size_t before = proxy.journal().size();
    benchmark::DoNotOptimize(econ::econ_status_with_treasury(ctx));
    requests = proxy.journal().size() - before;
  }
  state.counters["rpc"] = static_cast<double>(requests);
  // A constant for comparison with the measured time, not a measurement.
  state.counters["poll_ms"] = 8000;
  rhc::set_wallet_unlocked(false);
}
BENCHMARK(BM_PositionsStatusAnvil)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
