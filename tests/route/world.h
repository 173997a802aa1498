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

// A node that runs every transaction: code at the router, a gas estimate and a gas price.
inline void healthy_node(testkit::FakeRpcNode& node) {
  node.handle("eth_getCode", [](const json& p) { return json(p.at(0).get<std::string>() == kRouter ? "0x6080" : "0x"); });
  node.call_default(json("0x"));
  node.result("eth_estimateGas", "0x30d40");
  node.result("eth_gasPrice", "0x77359400");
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
