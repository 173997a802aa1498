// Simulation, revert reasons, the contract check and the route's effect on the wallet on a real
// node (anvil, chain 4663) with contracts compiled by npm solc: one refuses with a reason, one
// takes native value, and a route contract at the executor's place that pays whomever its call
// data names, with two tokens.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "kit/anvil.h"
#include "kit/receipt.h"
#include "rhc/address.h"
#include "rhc/route/aggregator.h"
#include "rhc/route/catalog.h"
#include "rhc/route/effect.h"
#include "rhc/route/sim.h"
#include "rhc/rpc.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

constexpr const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";  // anvil's first account
constexpr const char* kEthAddress = "0x0000000000000000000000000000000000000000";

// The result carries the 0x prefix, so it has to come first in call data; the words appended after
// it are bare hex.
std::string selector(const char* sig) {
  auto s = abi_selector(sig);
  return hex_0x(std::span<const uint8_t>(s.data(), s.size()));
}

// Every test gets its own node, contracts and settings, so balances and allowances made by one
// test cannot reach another. The members depend on each other in order: node, client, contracts,
// then the endpoints that need the router's address.
class AnvilRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    anvil.emplace(4663);
    node = rpc_client_new(anvil->url(), 30);
    std::string cmd = "node " + (testkit::source_dir() / "tests/wallet/compile_contracts.cjs").string() + " " +
                      (testkit::source_dir() / "tests/route").string() + " RouteReverter RouteTaker RouteToken RouteRouter";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    // The output is read to its end before pclose, since the JSON may be longer than one buffer
    // and is parsed as a whole.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // A failed compile stops here, before its output is parsed. A fatal failure in SetUp also
    // keeps the test body from running.
    ASSERT_EQ(::pclose(p), 0);
    json compiled = json::parse(out);
    reverter = deploy(compiled["RouteReverter"]);
    taker = deploy(compiled["RouteTaker"]);
    // Both tokens come from the same bytecode and differ only in address, so anything that tells
    // them apart must go by address.
    usdg = deploy(compiled["RouteToken"]);
    aapl = deploy(compiled["RouteToken"]);
    router = deploy(compiled["RouteRouter"]);
    // The executor setting names the router deployed just above, so the endpoints can only be
    // built after it. The target check and the effect proof then treat this contract as the
    // executor.
    endpoints = std::make_unique<testkit::LiqEndpoints>(data.base(), anvil->url(), "http://127.0.0.1:1",
                                                        std::map<std::string, std::string>{{"route.executor.4663", router}});
  }
  void TearDown() override {
    // The endpoints were built on the node's URL, so they go before the node does.
    endpoints.reset();
    anvil.reset();
  }
  std::string deploy(const json& bytecode) {
    // A transaction with no "to" creates a contract. The node signs for kDev itself, as anvil
    // keeps its first accounts unlocked.
    auto hash = rpc_call(node, "eth_sendTransaction", json::array({{{"from", kDev}, {"data", bytecode}}}));
    EXPECT_TRUE(hash);
    // A failed receipt call is handed on as null JSON. The address is known only from the receipt,
    // so deploy waits for it and gives an empty string if no receipt object comes.
    json rc = testkit::await_receipt(
        [&](const json& h) { return rpc_call(node, "eth_getTransactionReceipt", json::array({h})).value_or(json()); }, *hash);
    return rc.is_object() ? rc.value("contractAddress", "") : "";
  }
  void send(const std::string& to, const std::string& data, const std::string& value = "0x0") {
    auto hash = rpc_call(node, "eth_sendTransaction", json::array({{{"from", kDev}, {"to", to}, {"data", data}, {"value", value}}}));
    ASSERT_TRUE(hash);
    json rc = testkit::await_receipt(
        [&](const json& h) { return rpc_call(node, "eth_getTransactionReceipt", json::array({h})).value_or(json()); }, *hash);
    // Being mined is not enough: a reverted transaction has a receipt too, with status 0x0. The
    // call data is printed to tell which setup step failed.
    ASSERT_EQ(rc.value("status", ""), "0x1") << data;
  }
  std::string view_allowance(const std::string& token, const std::string& spender) {
    // Each address is widened to a 32-byte word: 24 zero digits and its 40 digits without 0x. The
    // owner is always kDev; a failed call gives an empty string, which no expected allowance
    // equals.
    auto r = rpc_call(node, "eth_call",
                      json::array({json{{"to", token}, {"data", selector("allowance(address,address)") + std::string(24, '0') +
                                                                    std::string(kDev + 2) + std::string(24, '0') + spender.substr(2)}},
                                   "latest"}));
    return r && r->is_string() ? r->get<std::string>() : "";
  }
  RouteCandidate candidate(const std::string& to, const std::string& data, const std::string& value) {
    RouteCandidate c;
    // 0x1237 is 4663, the chain the node was started with.
    c.tx = json{{"chainId", "0x1237"}, {"to", to}, {"data", data}, {"value", value}, {"from", kDev}};
    return c;
  }

  // Declared before the endpoints, which are built on its path, so it is destroyed after them.
  testkit::TempDataDir data;
  std::optional<testkit::Anvil> anvil;
  std::unique_ptr<testkit::LiqEndpoints> endpoints;
  RpcClient node;
  std::string reverter, taker, usdg, aapl, router;
};

std::string word(u128 v) {
  std::string h(64, '0');
  // Fills hex digits from the right and stops once v is used up, so word(32) is 62 zeros and "20",
  // and word(0) is all zeros. A u128 has at most 32 digits and cannot overrun the 64.
  for (int i = 63; i >= 0 && v; --i, v >>= 4) h[static_cast<size_t>(i)] = "0123456789abcdef"[static_cast<int>(v & 15)];
  return h;
}
std::string word(const std::string& address) { return std::string(24, '0') + address.substr(2); }
u128 dec(const char* s) { return *parse_dec_u128(s); }

// multicall(bytes[]) of the calls (each "0x" and hex).
std::string multicall(const std::vector<std::string>& calls) {
  // The first word says that the array starts 32 bytes in, the second is its length. The offsets
  // that follow count from just after the length word, which is why the first call lies at 32 *
  // calls.size().
  std::string head = word(32) + word(calls.size()), offsets, tails;
  size_t at = 32 * calls.size();
  for (const auto& c : calls) {
    std::string body = c.substr(2);
    // The length is taken before the padding, so the contract sees the call's real size.
    size_t n = body.size() / 2;
    offsets += word(at);
    // Pads to whole 32-byte words; the outer remainder adds nothing when the body already fits. A
    // call of 4 + 96 = 100 bytes is 200 digits, gets 56 zeros and becomes 128 bytes. As the first
    // of two calls it sits at offset 64, so the next one starts at 64 + 32 + 128 = 224.
    body.append((64 - body.size() % 64) % 64, '0');
    tails += word(n) + body;
    at += 32 + body.size() / 2;
  }
  return selector("multicall(bytes[])") + head.substr(0, 64) + head.substr(64) + offsets + tails;
}

TEST_F(AnvilRoute, SimulatesRevertsAndValue) {
  SimResult no = simulate_step(candidate(reverter, selector("swap()"), "0x0"), kDev);
  // ran and ok are separate: the node did execute the call, and the contract refused it. The note
  // is the contract's own revert reason.
  EXPECT_TRUE(no.ran);
  EXPECT_FALSE(no.ok);
  EXPECT_EQ(no.note, "route says no");
  EXPECT_EQ(no.rpc, "http://127.0.0.1");

  SimResult yes = simulate_step(candidate(taker, selector("take()"), routetest::kOneEthHex), kDev);
  EXPECT_TRUE(yes.ok) << yes.note;
  // 21000 is the base cost of a plain transfer, so a contract call has to use more. The returned
  // word is 10^18, one ether in wei.
  EXPECT_GT(yes.gas, 21000u);
  EXPECT_GT(yes.gas_price, 0u);
  EXPECT_EQ(yes.ret, "0x0000000000000000000000000000000000000000000000000de0b6b3a7640000");

  SimResult none = simulate_step(candidate(taker, selector("take()"), "0x0"), kDev);
  EXPECT_EQ(none.note, "no value");
}

TEST_F(AnvilRoute, StepTargetMustBeTheExecutor) {
  QuoteRequest q;
  q.from_token = routetest::kEth;
  q.to_token = routetest::kUsdg;
  q.from_amount = 1000000000000000000ull;
  q.from_address = kDev;
  // One target is a plain account, the other a contract that would accept this very call. Both
  // must be refused by address before any simulation, so ran stays false.
  for (const std::string& other : {std::string("0x70997970c51812dc3a010c7d01b50e0d17dc79c8"), taker}) {
    RouteCandidate c = fetch_step_transaction(candidate(other, selector("take()"), routetest::kOneEthHex), q);
    EXPECT_EQ(c.sim.note, "This route sends the transaction to " + address_text(other) + ", not to LI.FI's contract " +
                              address_text(router));
    EXPECT_FALSE(c.sim.ran);
  }
  // The executor itself is run (this call data is none of its entry points).
  RouteCandidate contract = fetch_step_transaction(candidate(router, selector("take()"), routetest::kOneEthHex), q);
  EXPECT_TRUE(contract.sim.ran);
  EXPECT_FALSE(contract.sim.ok);
}

// Each route proved or refused by its effect as the node runs it from the wallet: nothing is
// mined by the proof, and no allowance is left by it.
TEST_F(AnvilRoute, TheEffectIsProvedOnTheNode) {
  const std::string thief = "0x000000000000000000000000000000000000beef";
  // The wallet needs tokens to sell or lose, and the router needs 1000 USDG and 1 ETH to pay out.
  // Without these balances the honest routes would revert.
  send(usdg, selector("mint(address,uint256)") + word(std::string(kDev)) + word(100000000));      // 100 USDG
  send(aapl, selector("mint(address,uint256)") + word(std::string(kDev)) + word(dec("5000000000000000000")));
  send(usdg, selector("mint(address,uint256)") + word(router) + word(1000000000));
  send(router, "0x", "0xde0b6b3a7640000");
  // Approvals an earlier route left: 10 USDG and 5 AAPL to the route contract.
  send(usdg, selector("approve(address,uint256)") + word(router) + word(10000000));
  // This allowance is what gives the hidden take() call below something to spend.
  send(aapl, selector("approve(address,uint256)") + word(router) + word(dec("5000000000000000000")));

  QuoteRequest eth_usdg;
  eth_usdg.from_token = kEthAddress;
  eth_usdg.to_token = usdg;
  eth_usdg.from_symbol = "ETH";
  eth_usdg.to_symbol = "USDG";
  eth_usdg.from_amount = dec("10000000000000000");
  eth_usdg.from_address = kDev;
  // Copied from the opposite direction, so both tokens, symbols, decimals and the amount must be
  // replaced. 10000000 is 10 USDG at 6 decimals, exactly the allowance left above.
  QuoteRequest usdg_eth = eth_usdg;
  usdg_eth.from_token = usdg;
  usdg_eth.to_token = kEthAddress;
  usdg_eth.from_symbol = "USDG";
  usdg_eth.to_symbol = "ETH";
  usdg_eth.from_decimals = 6;
  usdg_eth.to_decimals = 18;
  usdg_eth.from_amount = 10000000;
  QuoteRequest bridge = eth_usdg;
  bridge.to_chain = 8453;
  bridge.to_token = kEthAddress;
  bridge.to_symbol = "ETH";
  bridge.to_decimals = 18;
  bridge.kind = "bridge";

  const std::string me(kDev);
  // The route pays 30 USDG. The minimum used in the table, 29850000, is 0.5% below that; the other
  // minimums stand in the same relation to 0.0033 and 0.01 ETH.
  const std::string pay_me = selector("swapExactETHForTokens(address,uint256,address)") + word(usdg) + word(30000000) + word(me);
  const std::string pay_thief =
      selector("swapExactETHForTokens(address,uint256,address)") + word(usdg) + word(30000000) + word(thief);
  // Only the USDG taken varies; the ETH paid is fixed at 0.0033. Selling 5 instead of 10 therefore
  // still meets the minimum and leaves the allowance as the only thing wrong.
  auto sell = [&](u128 in, const std::string& to) {
    return selector("swapExactTokensForETH(address,uint256,uint256,address)") + word(usdg) + word(in) +
           word(dec("3300000000000000")) + word(to);
  };
  // The first call pays the wallet in full, so a check of the received amount alone would pass
  // this route.
  const std::string hidden = multicall({pay_me, selector("take(address,uint256)") + word(aapl) + word(dec("5000000000000000000"))});
  // 10^16 wei, or 0.01 ETH: the from_amount of eth_usdg and bridge. These routes send no native
  // value beyond what is being sold.
  const std::string tenth = "0x2386f26fc10000";
  struct Case {
    const char* what;
    QuoteRequest q;
    std::string data, value;
    u128 min;
    // Passed on as the last argument of prove_effect. The same 10 USDG sale must pass with either
    // value, while a sale of 5 with true is refused, since 5 of the approved 10 would remain.
    bool approved;
    std::string error;  // empty: proved
  } cases[] = {
      {"honest ETH -> USDG", eth_usdg, pay_me, tenth, 29850000, false, ""},
      {"another receiver", eth_usdg, pay_thief, tenth, 29850000, false,
       "This route pays the wallet no USDG: what it takes goes elsewhere"},
      {"a hidden second call", eth_usdg, hidden, tenth, 29850000, false,
       "This route would also take the token " + address_text(aapl) + " from the wallet"},
      {"an approval reused by another route", usdg_eth, sell(10000000, thief), "0x0", dec("3283500000000000"), false,
       "This route pays the wallet no ETH: what it takes goes elsewhere"},
      {"honest USDG -> ETH on the allowance there", usdg_eth, sell(10000000, me), "0x0", dec("3283500000000000"), false, ""},
      {"honest USDG -> ETH after the exact approval", usdg_eth, sell(10000000, me), "0x0", dec("3283500000000000"), true, ""},
      {"extra native value in hex", usdg_eth, sell(10000000, me), "0xde0b6b3a7640000", dec("3283500000000000"), false,
       "This route would also send 1 ETH from the wallet, which its card does not show"},
      {"extra native value in decimal text", usdg_eth, sell(10000000, me), "2000000000000000000", dec("3283500000000000"), false,
       "This route would also send 2 ETH from the wallet, which its card does not show"},
      {"an approval that outlives the route", usdg_eth, sell(5000000, me), "0x0", dec("3283500000000000"), true,
       "The approval would outlive this route: " + address_text(router) + " could still spend 5 USDG"},
      {"a bridge to the wallet", bridge, selector("startBridge(address,uint256)") + word(me) + word(8453), tenth,
       dec("9950000000000000"), false, ""},
      {"a bridge to another receiver", bridge, selector("startBridge(address,uint256)") + word(thief) + word(8453), tenth,
       dec("9950000000000000"), false,
       "This bridge delivers to " + address_text(thief) + " on Base, not to this wallet"},
  };
  // Taken before the proofs and compared after them: an unchanged block number shows that none of
  // them mined anything.
  auto head = rpc_call(node, "eth_blockNumber", json::array());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The value goes in as each case writes it, so 0x hex and decimal text must both be read as
    // amounts.
    json tx{{"to", router}, {"data", c.data}, {"value", c.value}, {"chainId", 4663}};
    auto r = prove_effect(tx, c.q, c.min, c.approved);
    EXPECT_EQ(r ? std::string() : r.error(), c.error);
  }
  EXPECT_EQ(rpc_call(node, "eth_blockNumber", json::array()), head);
  // The selling cases used this allowance only within their proofs; on the chain it must still be
  // 10 USDG.
  auto left = view_allowance(usdg, router);
  EXPECT_EQ(left, "0x" + word(10000000));  // only what the earlier route left
}

}  // namespace
}  // namespace ombrix::rhc::route
