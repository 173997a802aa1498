// The routing world: a data folder, a fake aggregator, fake nodes for chains 4663, 46630 and
// 8453 with the endpoints pointed at them (every other outside address at a closed port), and
// builders of provider answers that match a request.
#pragma once
#include <fstream>
#include <string>

#include "core/endpoints.h"
#include "core/json.h"
#include "kit/fake_aggregator.h"
#include "kit/fake_dex.h"
#include "kit/temp_dir.h"
#include "rhc/route/execution.h"
#include "rhc/route/sim.h"

namespace ombrix::routetest {

using core::json;

inline constexpr const char* kSender = "0x1111111111111111111111111111111111111111";
inline constexpr const char* kRouter = "0x2222222222222222222222222222222222222222";
inline constexpr const char* kEth = "0x0000000000000000000000000000000000000000";
inline constexpr const char* kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
inline constexpr const char* kAapl = "0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9";
inline constexpr const char* kTestOmbrix = "0x3333333333333333333333333333333333333333";
inline constexpr const char* kTestQusd = "0x4444444444444444444444444444444444444444";
inline constexpr const char* kOneEthHex = "0xde0b6b3a7640000";
// The house market's deployment book of the tests.
inline const std::string kWgo = "0x5555555555555555555555555555555555555555";
inline const std::string kQusd = "0x6666666666666666666666666666666666666666";
inline const std::string kSwap = "0x7777777777777777777777777777777777777777";
inline const std::string kOmbrix = "0x8888888888888888888888888888888888888888";

struct Token {
  std::string address;
  uint64_t chain;
  int decimals;
};

// One provider step for `from` -> `to` of `amount` base units from `sender`, with its transaction.
inline json provider_step(const Token& from, const Token& to, const std::string& amount, const std::string& out,
                          const std::string& min, const std::string& sender = kSender, const std::string& tool = "uni") {
  json tx{{"chainId", from.chain}, {"to", kRouter}, {"from", sender}, {"data", "0x12345678"}, {"value", "0x0"}};
  if (from.address == kEth) tx["value"] = "0x" + [&] {
    // amount in hex
    unsigned __int128 v = 0;
    for (char c : amount) v = v * 10 + static_cast<unsigned>(c - '0');
    std::string h;
    do {
      h.insert(h.begin(), "0123456789abcdef"[static_cast<int>(v & 15)]);
      v >>= 4;
    } while (v);
    return h;
  }();
  return json{{"id", "step-" + tool},
              {"type", "lifi"},
              {"tool", tool},
              {"toolDetails", {{"name", "Uni " + tool}}},
              {"action",
               {{"fromChainId", from.chain},
                {"toChainId", to.chain},
                {"fromToken", {{"address", from.address}, {"chainId", from.chain}, {"decimals", from.decimals}}},
                {"toToken", {{"address", to.address}, {"chainId", to.chain}, {"decimals", to.decimals}}},
                {"fromAmount", amount},
                {"fromAddress", sender},
                {"toAddress", sender}}},
              {"estimate",
               {{"toAmount", out},
                {"toAmountMin", min},
                {"approvalAddress", kRouter},
                {"toAmountUSD", "3000"},
                {"fromAmountUSD", "3001"},
                {"gasCosts", json::array({{{"amountUSD", "0.10"}}})},
                {"executionDuration", 30}}},
              {"transactionRequest", tx}};
}

// A routes entry made of one step (without its transaction, as the routes operation gives it).
inline json route_of(json step) {
  json r{{"id", "route-" + step["tool"].get<std::string>()},
         {"toAmount", step["estimate"]["toAmount"]},
         {"toAmountMin", step["estimate"]["toAmountMin"]},
         {"gasCostUSD", "0.10"},
         {"toAmountUSD", "3000"},
         {"fromAmountUSD", "3001"}};
  step.erase("transactionRequest");
  r["steps"] = json::array({step});
  return r;
}

// What a node with transfer tracing (eth_simulateV1, traceTransfers) reports: native value as
// Transfer logs of this pseudo-token, ERC-20 transfers and approvals as the tokens log them.
inline constexpr const char* kNativeAsset = "0xeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";

inline std::string word_of(unsigned __int128 v) {
  std::string h(64, '0');
  for (int i = 63; i >= 0 && v; --i, v >>= 4) h[static_cast<size_t>(i)] = "0123456789abcdef"[static_cast<int>(v & 15)];
  return h;
}
inline std::string address_word_of(const std::string& a) { return std::string(24, '0') + a.substr(2); }
inline unsigned __int128 dec(const std::string& s) {
  unsigned __int128 v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

inline json transfer_log(const std::string& asset, const std::string& from, const std::string& to, unsigned __int128 amount,
                         bool approval = false) {
  return json{{"address", asset},
              {"topics", json::array({approval ? "0x8c5be1e5ebec7d5bd14f71427d1e84f3dd0314c0f7b2291e5b200ac8c7c3b925"
                                               : "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef",
                                      "0x" + address_word_of(from), "0x" + address_word_of(to)})},
              {"data", "0x" + word_of(amount)}};
}

// The executor's bridge start event with its receiver and destination.
inline json bridge_log(const std::string& executor, const std::string& receiver, uint64_t chain, bool destination_call = false) {
  std::string d = word_of(32) + word_of(7) + word_of(320) + word_of(352) + word_of(0) + word_of(0) +
                   address_word_of(receiver) + word_of(1) + word_of(chain) + word_of(0) + word_of(destination_call ? 1 : 0) +
                   word_of(0) + word_of(0);
  // keccak256("LiFiTransferStarted((bytes32,string,string,address,address,address,uint256,uint256,bool,bool))")
  return json{{"address", executor},
              {"topics", json::array({"0xcba69f43792f9f399347222505213b55af8e0b0b54b893085c2e27ecbe1644f1"})},
              {"data", "0x" + d}};
}

inline json sim_call(json logs, const std::string& ret = "0x", bool ok = true) {
  return json{{"status", ok ? "0x1" : "0x0"}, {"returnData", ret}, {"logs", std::move(logs)}, {"gasUsed", "0x5208"}};
}
// The simulation answer of one block holding these calls.
inline json sim_answer(json calls) { return json::array({json{{"number", "0x1"}, {"calls", std::move(calls)}}}); }

// A node that runs every transaction: code at the router, a gas estimate and a gas price; its
// simulation with transfer tracing reports `route_logs` for the route call (after an approval
// and before the allowance read, when the request has three calls).
inline void healthy_node(testkit::FakeRpcNode& node, json route_logs = json::array()) {
  node.handle("eth_getCode", [](const json& p) { return json(p.at(0).get<std::string>() == kRouter ? "0x6080" : "0x"); });
  node.call_default(json("0x"));
  node.result("eth_estimateGas", "0x30d40");
  node.result("eth_gasPrice", "0x77359400");
  node.handle("eth_simulateV1", [route_logs](const json& p) {
    const json& calls = p.at(0).at("blockStateCalls").at(0).at("calls");
    json out = json::array();
    for (size_t i = 0; i < calls.size(); ++i)
      out.push_back(calls.size() == 3 && i != 1 ? sim_call(json::array(), "0x" + word_of(0)) : sim_call(route_logs));
    return sim_answer(out);
  });
}

struct World {
  testkit::TempDataDir data;
  testkit::FakeAggregator agg;
  testkit::FakeRpcNode main, test, base;
  std::unique_ptr<testkit::LiqEndpoints> endpoints;

  World() {
    endpoints = std::make_unique<testkit::LiqEndpoints>(
        data.base(), main.url(), test.url(),
        std::map<std::string, std::string>{{"lifi", agg.url()},
                                           {"rpc.8453", base.url()},
                                           {"route.executor.4663", kRouter},
                                           {"route.executor.8453", kRouter},
                                           {"token.ombrix.46630", kTestOmbrix},
                                           {"token.qusd.46630", kTestQusd}});
    healthy_node(main);
    healthy_node(test);
    healthy_node(base);
  }

  // A market.json in the data folder.
  void market(const std::string& text) {
    std::filesystem::create_directories(data.data());
    std::ofstream(data.data() / "market.json") << text;
  }
};

}  // namespace ombrix::routetest
