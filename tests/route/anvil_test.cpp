// Simulation, revert reasons and the contract check on a real node (anvil, chain 4663) with two
// contracts compiled by npm solc: one refuses with a reason, one takes native value.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "kit/anvil.h"
#include "kit/receipt.h"
#include "rhc/address.h"
#include "rhc/route/aggregator.h"
#include "rhc/route/sim.h"
#include "rhc/rpc.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

constexpr const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";  // anvil's first account

std::string selector(const char* sig) {
  auto s = abi_selector(sig);
  return hex_0x(std::span<const uint8_t>(s.data(), s.size()));
}

class AnvilRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    anvil.emplace(4663);
    node = rpc_client_new(anvil->url(), 30);
    std::string cmd = "node " + (testkit::source_dir() / "tests/wallet/compile_contracts.cjs").string() + " " +
                      (testkit::source_dir() / "tests/route").string() + " RouteReverter RouteTaker";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0);
    json compiled = json::parse(out);
    reverter = deploy(compiled["RouteReverter"]);
    taker = deploy(compiled["RouteTaker"]);
    endpoints = std::make_unique<testkit::LiqEndpoints>(data.base(), anvil->url(), "http://127.0.0.1:1");
  }
  void TearDown() override {
    endpoints.reset();
    anvil.reset();
  }
  std::string deploy(const json& bytecode) {
    auto hash = rpc_call(node, "eth_sendTransaction", json::array({{{"from", kDev}, {"data", bytecode}}}));
    EXPECT_TRUE(hash);
    json rc = testkit::await_receipt(
        [&](const json& h) { return rpc_call(node, "eth_getTransactionReceipt", json::array({h})).value_or(json()); }, *hash);
    return rc.is_object() ? rc.value("contractAddress", "") : "";
  }
  RouteCandidate candidate(const std::string& to, const std::string& data, const std::string& value) {
    RouteCandidate c;
    c.tx = json{{"chainId", "0x1237"}, {"to", to}, {"data", data}, {"value", value}, {"from", kDev}};
    return c;
  }

  testkit::TempDataDir data;
  std::optional<testkit::Anvil> anvil;
  std::unique_ptr<testkit::LiqEndpoints> endpoints;
  RpcClient node;
  std::string reverter, taker;
};

TEST_F(AnvilRoute, SimulatesRevertsAndValue) {
  SimResult no = simulate_step(candidate(reverter, selector("swap()"), "0x0"), kDev);
  EXPECT_TRUE(no.ran);
  EXPECT_FALSE(no.ok);
  EXPECT_EQ(no.note, "route says no");
  EXPECT_EQ(no.rpc, "http://127.0.0.1");

  SimResult yes = simulate_step(candidate(taker, selector("take()"), routetest::kOneEthHex), kDev);
  EXPECT_TRUE(yes.ok) << yes.note;
  EXPECT_GT(yes.gas, 21000u);
  EXPECT_GT(yes.gas_price, 0u);
  EXPECT_EQ(yes.ret, "0x0000000000000000000000000000000000000000000000000de0b6b3a7640000");

  SimResult none = simulate_step(candidate(taker, selector("take()"), "0x0"), kDev);
  EXPECT_EQ(none.note, "no value");
}

TEST_F(AnvilRoute, StepTargetMustBeAContract) {
  QuoteRequest q;
  q.from_token = routetest::kEth;
  q.to_token = routetest::kUsdg;
  q.from_amount = 1000000000000000000ull;
  q.from_address = kDev;
  RouteCandidate account = fetch_step_transaction(candidate("0x70997970c51812dc3a010c7d01b50e0d17dc79c8", selector("take()"),
                                                            routetest::kOneEthHex), q);
  EXPECT_EQ(account.sim.note, "Invalid route contract");
  EXPECT_FALSE(account.sim.ran);
  RouteCandidate contract = fetch_step_transaction(candidate(taker, selector("take()"), routetest::kOneEthHex), q);
  EXPECT_TRUE(contract.sim.ok) << contract.sim.note;
}

}  // namespace
}  // namespace ombrix::rhc::route
