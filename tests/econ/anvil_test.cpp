// End to end on a real chain node: anvil (chain id 46630) behind a counting proxy, reached
// through OMBRIX_ENDPOINTS. The worker's entry econ_handle deploys the built-in market, mints and
// redeems with anvil's first dev key; a redeem the book refuses is stopped at the estimate.
#include <gtest/gtest.h>

#include <fstream>

#include "core/http.h"
#include "econ/ctx.h"
#include "econ/initcode.h"
#include "anvil_fixture.h"
#include "kit/anvil.h"
#include "kit/fake_http.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "wallet/net.h"

using namespace ombrix;
using namespace ombrix::econ;
using core::json;
using testkit::AnvilEcon;

// The steps share one chain and build on each other: every expected balance follows from the mint
// and redeem before it, so a step cannot be moved or dropped alone.
TEST_F(AnvilEcon, DeployMintRedeemAndARefusedRedeem) {
  json s = ok(req::Deploy{});
  EXPECT_EQ(s["live"], true) << s.dump();
  EXPECT_EQ(s["ombrix"], "1000000.00");
  EXPECT_EQ(s["qusd"], "0.00");
  EXPECT_EQ(s["price"], "1.0000");
  EXPECT_EQ(s["min_spread"], "0.50");
  EXPECT_EQ(s["apy"], "5.00");
  EXPECT_TRUE(s["treasury"].is_object());

  auto file = parse_market_cfg(get("market.json"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->gen, 5u);
  EXPECT_EQ(file->net, "testnet");
  // Parsing each address and formatting it again must give back the same text, which shows the
  // file holds the mixed-case checksum form and not plain lower case.
  for (const std::string* a : {&file->market, &file->ombrix, &file->qusd}) {
    auto parsed = rhc::parse_address(*a);
    ASSERT_TRUE(parsed) << *a;
    EXPECT_EQ(*a, rhc::checksum_address(*parsed));
  }
  EXPECT_EQ(s["market"], file->market);
  EXPECT_EQ(s["qusd_token"], file->qusd);

  // The block number is taken between two deploys. If it has not moved after the second, that
  // request found the market in place and mined nothing.
  const uint64_t b = block();
  EXPECT_EQ(ok(req::Deploy{})["ombrix"], "1000000.00");
  EXPECT_EQ(block(), b);

  // At price 1.0000, minting 100 takes 100 from 1000000.00 and leaves 999900.00. The 0.50 percent
  // spread keeps 0.50, so 99.50 QUSD arrives while the pool holds the full 100.00.
  s = ok(req::Mint{"100"});
  EXPECT_EQ(s["ombrix"], "999900.00");
  EXPECT_EQ(s["qusd"], "99.50");
  EXPECT_EQ(s["pool"], "100.00");
  const std::string mint_tx = s["tx"];
  // A transaction hash is 32 bytes: 64 hex digits plus the 0x make 66 characters.
  EXPECT_EQ(mint_tx.size(), 66u);
  EXPECT_EQ(s["tx_url"], "https://scan.test/tx/" + mint_tx);

  // Redeeming 50 takes the full 50 from 99.50 QUSD. The spread is charged on what comes back: 50
  // less 0.25 is 49.75, and 999900.00 plus 49.75 is 999949.75.
  s = ok(req::Redeem{"50"});
  EXPECT_EQ(s["qusd"], "49.50");
  EXPECT_EQ(s["ombrix"], "999949.75");
  EXPECT_NE(s["tx"], mint_tx);
  EXPECT_EQ(rhc::journal_load()->back().status, "confirmed");

  // Only 49.50 QUSD is left, so redeeming 1000 must fail. Nonce, journal size and raw sends are
  // noted first; the send count matters because the "latest" nonce would miss a transaction sent
  // but not yet mined.
  const uint64_t n = nonce();
  const size_t journal = rhc::journal_load()->size(), sent = sends();
  auto refused = econ_handle(*ctx, req::Redeem{"1000"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::make_pair(std::string("redeem"), std::string("need more $QUSD")));
  EXPECT_EQ(nonce(), n);
  EXPECT_EQ(rhc::journal_load()->size(), journal);
  EXPECT_EQ(sends(), sent);
}

TEST_F(AnvilEcon, NewerBookIsProbedOnceAndTakesTheRawSelector) {
  std::ifstream f(testkit::source_dir() / "contracts/newerbookfixture.hex");
  std::string hex((std::istreambuf_iterator<char>(f)), {});
  auto code = init_code_with(hex, {}, "fixture");
  ASSERT_TRUE(code);
  auto hash = rpc("eth_sendTransaction", json::array({{{"from", me}, {"data", rhc::hex_0x(*code)}}}));
  json rc;
  for (int i = 0; i < 200 && !rc.is_object(); ++i) rc = rpc("eth_getTransactionReceipt", json::array({hash}));
  ASSERT_EQ(rc.value("status", ""), "0x1");
  const std::string fixture = rc["contractAddress"];
  (void)market_cfg_load();
  // Only the market entry is replaced, so the requests below go to the fixture contract while the
  // rest of the market file stays as it was.
  ASSERT_TRUE(wallet::update_market_file([&](json& m) { m["market"] = fixture; }));

  auto first = econ_handle(*ctx, req::Mint{"1"});
  ASSERT_TRUE(first) << first.error().second;
  const std::string tx = (*first)["tx"];
  auto sent = rpc("eth_getTransactionByHash", json::array({tx}));
  // Call data starts with the four-byte function selector, so 0x and eight hex digits, ten
  // characters in all, show which function was called.
  EXPECT_EQ(sent["input"].get<std::string>().substr(0, 10), "0xa926cedb");
  EXPECT_EQ((*first)["live"], false);  // it answers no snapshot
  // The first request makes two probing eth_calls, one for each selector. The sum is kept so that
  // the redeem below can show it adds none, which means the result of the probe is remembered
  // between requests.
  const size_t probes = calls_with("e2935524") + calls_with(rhc::hex_0x(rhc::abi_selector("ombrixRate()")));
  EXPECT_EQ(probes, 2u);

  auto second = econ_handle(*ctx, req::Redeem{"2"});
  ASSERT_TRUE(second) << second.error().second;
  sent = rpc("eth_getTransactionByHash", json::array({(*second)["tx"]}));
  EXPECT_EQ(sent["input"].get<std::string>().substr(0, 10), "0x4c43373e");
  EXPECT_EQ(calls_with("e2935524") + calls_with(rhc::hex_0x(rhc::abi_selector("ombrixRate()"))), probes);
}
