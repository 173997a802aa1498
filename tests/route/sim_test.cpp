// Source-chain simulation against fake nodes: chain id forms, the endpoint table, the value in its
// two forms, failures, the gas price shared for 12 s per chain, and the revert reason decoder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/clock.h"
#include "rhc/route/sim.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

using routetest::World;

RouteCandidate with_tx(json tx) {
  RouteCandidate c;
  c.tx = std::move(tx);
  return c;
}

TEST(SimulateStep, ChainIdFormsAndMissingEndpoints) {
  World w;
  struct Case {
    json chain;
    std::string note;
    uint64_t chain_id;
  } cases[] = {
      {-1, "tx has no chainId", 0},   {1.5, "tx has no chainId", 0},  {true, "tx has no chainId", 0},
      {"abc", "tx has no chainId", 0}, {10, "no rpc for chain 10", 10}, {"0xa", "no rpc for chain 10", 10},
  };
  for (const auto& c : cases) {
    SimResult r = simulate_step(with_tx({{"chainId", c.chain}, {"to", routetest::kRouter}}), routetest::kSender);
    EXPECT_EQ(r.note, c.note) << c.chain;
    EXPECT_EQ(r.chain_id, c.chain_id);
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.source, "rpc");
    EXPECT_EQ(r.from, routetest::kSender);
  }
  EXPECT_EQ(w.main.journal().size() + w.test.journal().size() + w.base.journal().size(), 0u);
  EXPECT_EQ(simulate_step(with_tx(json::array()), "x").note, "tx has no chainId");
}

TEST(SimulateStep, PassesWithGasAndPriceAndShowsOnlyTheHost) {
  World w;
  w.base.result("eth_call", "0x01");
  SimResult r = simulate_step(
      with_tx({{"chainId", "0x2105"}, {"to", routetest::kRouter}, {"value", " 0X1BC16D674EC80000 "}}), routetest::kSender);
  EXPECT_TRUE(r.ran);
  EXPECT_TRUE(r.ok) << r.note;
  EXPECT_EQ(r.gas, 200000u);
  EXPECT_EQ(r.gas_price, static_cast<u128>(2000000000));
  EXPECT_EQ(r.ret, "0x01");
  EXPECT_EQ(r.rpc, "http://127.0.0.1");
  auto call = w.base.params("eth_call").at(0);
  EXPECT_EQ(call[0]["value"], "0X1BC16D674EC80000");  // trimmed, case kept
  EXPECT_EQ(call[0]["data"], "0x");
  EXPECT_EQ(call[1], "latest");
  EXPECT_EQ(w.base.params("eth_estimateGas").at(0)[0]["value"], "0x1bc16d674ec80000");
  // An unreadable value is sent to eth_call as it is and left out of the estimate; no "to" key
  // for a transaction without a target.
  (void)simulate_step(with_tx({{"chainId", 8453}, {"value", "12abc"}}), routetest::kSender);
  EXPECT_EQ(w.base.params("eth_call").at(1)[0]["value"], "12abc");
  EXPECT_FALSE(w.base.params("eth_estimateGas").at(1)[0].contains("value"));
  EXPECT_FALSE(w.base.params("eth_call").at(1)[0].contains("to"));
}

TEST(SimulateStep, RevertAndGasFailures) {
  World w;
  w.main.error("eth_call", {{"code", 3}, {"message", "execution reverted: too little received"}, {"data", "0x08c379a0"}});
  SimResult r = simulate_step(with_tx({{"chainId", 4663}, {"to", routetest::kRouter}}), routetest::kSender);
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.note, "too little received 0x08c379a0");
  EXPECT_EQ(r.gas_price, 0u);
  EXPECT_EQ(w.main.calls("eth_gasPrice"), 0u);

  w.test.result("eth_estimateGas", "0x0");
  w.test.result("eth_call", "0xbeef");
  r = simulate_step(with_tx({{"chainId", 46630}, {"to", routetest::kRouter}}), routetest::kSender);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.note, "gas estimation failed");
  EXPECT_EQ(r.ret, "0xbeef");
  EXPECT_NE(r.gas_price, 0u);
}

TEST(SimulateStep, GasPriceOncePerTwelveSecondsPerChain) {
  World w;
  core::set_test_clock_ms(5000000);
  auto sim = [](uint64_t chain) { (void)simulate_step(with_tx({{"chainId", chain}, {"to", routetest::kRouter}}), "0x1"); };
  sim(46630);
  core::advance_test_clock_ms(11999);
  sim(46630);
  EXPECT_EQ(w.test.calls("eth_gasPrice"), 1u);
  core::advance_test_clock_ms(1);
  sim(46630);
  EXPECT_EQ(w.test.calls("eth_gasPrice"), 2u);
  sim(8453);  // another chain replaces the one slot
  sim(46630);
  EXPECT_EQ(w.test.calls("eth_gasPrice"), 3u);
  w.main.result("eth_gasPrice", "0x0");
  sim(4663);  // a zero price is not kept
  sim(4663);
  EXPECT_EQ(w.main.calls("eth_gasPrice"), 2u);
  core::clear_test_clock();
}

TEST(DecodeRevert, ReasonTexts) {
  std::string msg = "Not enough!";  // 11 bytes
  std::string payload = "0x08c379a0" + std::string(62, '0') + "20" + std::string(62, '0') + "0b";
  for (unsigned char ch : msg) payload += fmt::format("{:02x}", ch);
  payload += std::string(64 - 22, '0');
  std::string len0 = "0x08c379a0" + std::string(62, '0') + "20" + std::string(64, '0') + std::string(64, '0');
  std::string len257 = "0x08c379a0" + std::string(62, '0') + "20" + std::string(61, '0') + "101" + std::string(600, '0');
  struct Case {
    std::string in, want;
  } cases[] = {
      {"execution reverted: slippage", "slippage"},
      {"\"execution reverted\"", "\"execution reverted\""},
      {"execution reverted: " + payload, msg},
      {"reverted " + len0, "reverted " + len0.substr(0, 151)},
      {std::string(500, 'x'), std::string(160, 'x')},
      {"  \"oops\"  ", "oops"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_revert(c.in), c.want) << c.in;
  EXPECT_EQ(decode_revert(len257).size(), 160u);
}

}  // namespace
}  // namespace ombrix::rhc::route
