// A board status read against anvil: the floor board holding 64 rows and the listing board holding
// 96 (the most each status reads), one status object per iteration. The figure to report is the
// median time per request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/endpoints.h"
#include "econ/boards.h"
#include "econ/calls.h"
#include "econ/ctx.h"
#include "kit/anvil.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/abi.h"
#include "rhc/rpc.h"
#include "rhc/send.h"

using namespace ombrix;
using core::json;

namespace {

struct Chain {
  testkit::TempDataDir dir;
  testkit::Anvil anvil{46630};
  rhc::RpcClient node = rhc::rpc_client_new(anvil.url(), 30);
  std::optional<econ::EconCtx> ctx;
  std::string me;

  Chain() {
    auto f = dir.base() / "endpoints.json";
    std::ofstream(f) << json{{"rpc.46630", anvil.url()}, {"rpc.4663", anvil.url()}}.dump();
    ::setenv("OMBRIX_ENDPOINTS", f.c_str(), 1);
    testkit::reload_endpoints();
    rhc::set_wallet_unlocked(true);
    auto k = *rhc::parse_hex_bytes(anvil.keys()[0]);
    std::array<uint8_t, 32> a{};
    std::copy(k.begin(), k.end(), a.begin());
    auto s = std::make_shared<rhc::DeviceSigner>(*rhc::DeviceSigner::from_secret(a));
    ctx.emplace(econ::econ_context_init(
        [s]() -> std::expected<std::optional<rhc::DeviceSigner>, std::string> { return std::optional(*s); }));
    me = rhc::hex_0x(ctx->device_signer.address());
  }
  bool ok(econ::EconRequest r) {
    auto v = econ::econ_handle(*ctx, std::move(r));
    return v && (*v).value("live", false);
  }
  // One status read per iteration; the median of the iterations' times as the counter median_ms.
  static void measure(benchmark::State& state, const std::function<json()>& read) {
    std::vector<double> ms;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(read());
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
  }
  bool send(const rhc::Address& to, const rhc::Bytes& data) {
    json tx = {{"from", me}, {"to", rhc::hex_0x(to)}, {"data", rhc::hex_0x(data)}};
    return rhc::rpc_call(node, "eth_sendTransaction", json::array({tx})).has_value();
  }
};

void BM_FloorStatus64Rows(benchmark::State& state) {
  Chain c;
  if (!c.ok(econ::req::Deploy{}) || !econ::econ_handle(*c.ctx, econ::req::Mint{"1000"}) ||
      !c.ok(econ::req::OutbidDeploy{})) {
    state.SkipWithError("setup failed");
    return;
  }
  auto board = *econ::outbid_address(*c.ctx);
  c.send(*econ::econ_qusd_token(*c.ctx), rhc::calldata_address_uint("approve(address,uint256)", board, core::U128_MAX));
  for (int i = 0; i < 64; ++i)
    c.send(board, rhc::calldata_string_string_uint("bid(string,string,uint256)", "https://s" + std::to_string(i) + ".example",
                                                   "Site " + std::to_string(i), 10 * econ::kQusd));
  if (econ::outbid_board_json(*c.ctx)["listings"].size() != 64) {
    state.SkipWithError("the board does not hold 64 rows");
    return;
  }
  Chain::measure(state, [&] { return econ::outbid_board_json(*c.ctx); });
}
BENCHMARK(BM_FloorStatus64Rows)->Unit(benchmark::kMillisecond)->Iterations(31);

void BM_ListingStatus96Rows(benchmark::State& state) {
  Chain c;
  if (!c.ok(econ::req::Deploy{}) || !econ::econ_handle(*c.ctx, econ::req::Mint{"5000"}) ||
      !c.ok(econ::req::QuzListDeploy{})) {
    state.SkipWithError("setup failed");
    return;
  }
  auto board = *econ::quzlist_address(*c.ctx);
  auto pool = *rhc::parse_address(c.ctx->cfg.market);
  c.send(*econ::econ_qusd_token(*c.ctx), rhc::calldata_address_uint("approve(address,uint256)", board, core::U128_MAX));
  for (int i = 0; i < 96; ++i) {
    rhc::Address token{};
    token.bytes[0] = 0x70;
    token.bytes[19] = static_cast<uint8_t>(i + 1);
    (void)rhc::rpc_call(c.node, "anvil_setCode", json::array({rhc::hex_0x(token), "0x6080"}));
    c.send(board, rhc::calldata_listing("list(address,address,string,string,string,uint256)", token, pool,
                                        "T" + std::to_string(i), "Token " + std::to_string(i),
                                        R"({"b":"a token","w":"https://t.example"})", 50 * econ::kQusd));
  }
  if (econ::quzlist_board_json(*c.ctx)["listings"].size() != 96) {
    state.SkipWithError("the board does not hold 96 rows");
    return;
  }
  Chain::measure(state, [&] { return econ::quzlist_board_json(*c.ctx); });
}
BENCHMARK(BM_ListingStatus96Rows)->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace

BENCHMARK_MAIN();
