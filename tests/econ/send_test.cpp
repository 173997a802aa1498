// The sending path, contract creation, the helpers and the status against the fake node: every
// way a node can fail, and what is broadcast and journalled in each case.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "econ/amount.h"
#include "econ/book.h"
#include "econ/calls.h"
#include "econ/deploy.h"
#include "econ/exec.h"
#include "econ/reading.h"
#include "econ/send.h"
#include "econ/status.h"
#include "econ_fixture.h"
#include "kit/fake_rpc.h"
#include "rhc/abi.h"
#include "rhc/amount_text.h"
#include "rhc/journal.h"
#include "rhc/rlp.h"

using namespace ombrix;
using namespace ombrix::econ;
using core::json;

namespace {

// The key the context signs with. The tests take the sender's address from ctx->device_signer.
constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// The fake node returns this for a broadcast whatever was signed, so the tests that expect it back
// show that the sender reports the node's hash.
constexpr const char* kHash = "0x" "1111111111111111111111111111111111111111111111111111111111111111";
const rhc::Address kTo = *rhc::parse_address("0x00000000000000000000000000000000000000cc");

// Builds the standard Error(string) revert: its four-byte selector, an offset word of 32 that
// points past itself to the text, then the text's length and padded bytes.
std::string revert_data(const std::string& reason) {
  rhc::Bytes b = {0x08, 0xc3, 0x79, 0xa0};
  auto head = rhc::uint_word(32);
  b.insert(b.end(), head.begin(), head.end());
  auto s = rhc::abi_bytes(reason);
  b.insert(b.end(), s.begin(), s.end());
  return rhc::hex_0x(b);
}

// Snapshot answer bytes of `words` words, word n holding n + 1 (addresses in words 8 and 9).
std::string snapshot_hex(size_t bytes) {
  // Whole words are appended until the length is reached and the surplus is then cut off. So 383
  // gives twelve words with the last byte missing, and 352 gives exactly eleven.
  rhc::Bytes b;
  for (size_t n = 0; b.size() < bytes; ++n) {
    auto w = rhc::uint_word(static_cast<u128>(n + 1) * 1'000'000'000'000'000'000ULL);
    b.insert(b.end(), w.begin(), w.end());
  }
  b.resize(bytes);
  return rhc::hex_0x(b);
}

// SetUp scripts a node on which a send succeeds: nonce 7, a price of 1 gwei, an estimate of 21,000
// gas and a receipt with status 0x1. A test changes the answers it is about, either on this node
// or on one of its own put into ctx->client. In the second case release_client() has to run before
// that node goes out of scope.
class FakeNodeSend : public testkit::EconDir {
 protected:
  void SetUp() override {
    EconDir::SetUp();
    // One wei is enough, because the balance check before a send refuses zero and does not compare
    // the balance with the cost.
    node.result("eth_getBalance", "0x1");
    node.result("eth_getTransactionCount", "0x7");
    node.result("eth_gasPrice", "0x3b9aca00");
    node.result("eth_estimateGas", "0x5208");
    node.result("eth_sendRawTransaction", kHash);
    node.result("eth_getTransactionReceipt", json{{"status", "0x1"}});
    node.result("eth_getCode", "0x6001");
    point_at(node.url());
    ctx.emplace(make_ctx(kKey));
  }
  void TearDown() override {
    // Clears the clock here and not in the test that sets it, so a failed assertion there cannot
    // leave a frozen clock to the tests that follow.
    core::clear_test_clock();
    ctx.reset();
    EconDir::TearDown();
  }
  // The fields of the one signed transaction that was broadcast.
  std::vector<rhc::RlpItem> sent_fields() {
    // EXPECT is used because an ASSERT needs a function returning void. On failure the list comes
    // back empty, so callers check its size before they index it.
    auto p = node.params("eth_sendRawTransaction");
    EXPECT_EQ(p.size(), 1u);
    if (p.empty()) return {};
    auto raw = *rhc::parse_hex_bytes(p[0][0].get<std::string>());
    // Skips the type byte in front of a typed transaction. What remains is the RLP list in
    // EIP-1559 order: chain id, nonce, priority fee, maximum fee, gas, recipient, value, data.
    auto item = rhc::rlp_decode(std::span<const uint8_t>(raw).subspan(1));
    return item ? item->items : std::vector<rhc::RlpItem>{};
  }
  // Reads big-endian bytes. RLP writes zero as an empty string, for which the loop does not run
  // and the result is 0. More than 16 bytes would push the top ones out.
  static u128 num(const rhc::RlpItem& i) {
    u128 v = 0;
    for (uint8_t b : i.bytes) v = (v << 8) | b;
    return v;
  }
  // Back to the fixture's node, closing the kept connections to a case's own node before it stops.
  void release_client() { ctx->client = rhc::rpc_client_new(node.url(), 5); }
  // Looks at the newest record. An empty result means that the journal could not be loaded or
  // holds nothing.
  std::string journal_status() {
    auto j = rhc::journal_load();
    return j && !j->empty() ? j->back().status : "";
  }
  // Folds both outcomes of a send into one string, "ok " and the hash or the error text, so that a
  // table can compare them. Passing no recipient makes the send a contract creation.
  std::string send_text(const std::optional<rhc::Address>& to = kTo) {
    auto r = econ_send_tx(*ctx, to, rhc::Bytes{1, 2, 3});
    return r ? "ok " + *r : econ_error_text(r.error());
  }
  testkit::FakeRpcNode node;
  std::optional<EconCtx> ctx;
};

}  // namespace

TEST_F(FakeNodeSend, FailuresBeforeAnyBroadcast) {
  // Each script breaks one answer of a healthy node and want is the text the user would see.
  // Revert reasons have to be found in three places: encoded data used as the message, a data
  // field beside the message, and the plain message alone.
  struct Case {
    const char* name;
    std::function<void(testkit::FakeRpcNode&)> script;
    std::string want;
  } cases[] = {
      {"balance 0", [](auto& n) { n.result("eth_getBalance", "0x0"); }, "need ETH for gas \u2014 faucet.test"},
      {"balance read fails", [](auto& n) { n.error("eth_getBalance", {{"code", -32000}, {"message", "boom"}}); },
       "boom"},
      {"non-JSON answer", [](auto& n) { n.raw(testkit::FakeResponse{.body = "<html>"}); },
       "The chain node answered badly: its answer could not be read (decode)."},
      {"nonce fails", [](auto& n) { n.error("eth_getTransactionCount", {{"code", 1}, {"message", "no nonce"}}); },
       "no nonce"},
      {"estimate reverts with bare data",
       [](auto& n) { n.error("eth_estimateGas", {{"code", 3}, {"message", revert_data("QUSD")}}); },
       "need more $QUSD"},
      {"estimate reverts, real-node shape",
       [](auto& n) {
         // Here the reason appears twice, in the message and encoded in data. The outcome must be
         // the one translated text.
         n.error("eth_estimateGas",
                 {{"code", 3}, {"message", "execution reverted: THIN"}, {"data", revert_data("THIN")}});
       },
       "peg paused \u2014 book too thin"},
      {"estimate reverts without data",
       [](auto& n) { n.error("eth_estimateGas", {{"code", 3}, {"message", "execution reverted: OMBRIX"}}); },
       "need more $OMBRIX"},
      {"broadcast refused for funds",
       [](auto& n) {
         // The balance of 1 wei passed the first check, so a lack of funds shows only at the
         // broadcast. It has to give the same advice as a zero balance.
         n.error("eth_sendRawTransaction", {{"code", -32000}, {"message", "insufficient funds for gas * price"}});
       },
       "need ETH for gas \u2014 faucet.test"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new node for each case, so that neither scripted answers nor call counts carry over from
    // the one before.
    testkit::FakeRpcNode n;
    n.result("eth_getBalance", "0x1");
    n.result("eth_getTransactionCount", "0x7");
    n.result("eth_gasPrice", "0x1");
    n.result("eth_estimateGas", "0x5208");
    n.result("eth_sendRawTransaction", kHash);
    n.result("eth_getTransactionReceipt", json{{"status", "0x1"}});
    // Runs after the healthy answers, because the later script for a method replaces the earlier
    // one.
    c.script(n);
    ctx->client = rhc::rpc_client_new(n.url(), 5);
    EXPECT_EQ(send_text(), c.want);
    EXPECT_EQ(n.calls("eth_getTransactionReceipt"), 0u);
    // Nothing is journalled, not even when the broadcast itself was refused. A record left here
    // would hold up later sends as pending.
    EXPECT_TRUE(rhc::journal_load()->empty());
    release_client();
  }
}

TEST_F(FakeNodeSend, LockedWalletAndRefusedConnectionMakeNoSend) {
  // The lock is checked before the first request: the node's journal stays empty, so not even the
  // balance is read.
  rhc::set_wallet_unlocked(false);
  EXPECT_EQ(send_text(), "Unlock the wallet first");
  EXPECT_TRUE(node.journal().empty());
  rhc::set_wallet_unlocked(true);
  // With the server stopped there is no answer at all, and the text says transport, where an
  // unreadable answer says decode.
  node.http().stop();
  EXPECT_EQ(send_text(), "The chain node could not be reached (transport).");
}

TEST_F(FakeNodeSend, FeePolicyAndFallbacks) {
  // Gas price 0 still pays the 1,000,000 wei floor; an estimate the node cannot make falls back.
  node.result("eth_gasPrice", "0x0");
  // A node without the method is not the same as a call that reverts. A revert stops the send, as
  // the cases above show, while this error leads to a default gas limit.
  node.error("eth_estimateGas", {{"code", -32601}, {"message", "method not found"}});
  EXPECT_EQ(send_text(std::nullopt), std::string("ok ") + kHash);
  auto f = sent_fields();
  ASSERT_GE(f.size(), 8u);
  EXPECT_TRUE(num(f[0]) == 46630);
  // The nonce is the transaction count the node reported, 0x7.
  EXPECT_TRUE(num(f[1]) == 7);
  EXPECT_TRUE(num(f[2]) == 1'000'000);
  EXPECT_TRUE(num(f[3]) == 1'000'000);
  EXPECT_TRUE(num(f[4]) == 5'200'000);  // 4,000,000 x 13 / 10 for a creation
  // An empty recipient is what marks a transaction as a contract creation. Twenty zero bytes would
  // instead be a transfer to the zero address.
  EXPECT_TRUE(f[5].bytes.empty());
  EXPECT_TRUE(num(f[6]) == 0);
  EXPECT_EQ(ctx->last_tx, kHash);
  EXPECT_EQ(journal_status(), "confirmed");
}

TEST_F(FakeNodeSend, EstimateTimesThirteenTenthsAndThreeTimesThePrice) {
  // 0x64 is 100 wei, and three times that is 300. 0x2710 is 10,000 gas, and 10,000 * 13 / 10 =
  // 13,000.
  node.result("eth_gasPrice", "0x64");
  node.result("eth_estimateGas", "0x2710");
  EXPECT_EQ(send_text(), std::string("ok ") + kHash);
  auto f = sent_fields();
  ASSERT_GE(f.size(), 6u);
  EXPECT_TRUE(num(f[3]) == 1'000'000);  // 300 wei raised to the floor
  EXPECT_TRUE(num(f[4]) == 13'000);
  EXPECT_EQ(rhc::hex_0x(f[5].bytes), rhc::hex_0x(kTo));
}

TEST_F(FakeNodeSend, ReceiptOutcomes) {
  // A receipt counts as success only with the text "0x1". With no status, or with the number 1,
  // the caller still gets "tx reverted", but the journal stays pending, since the chain's verdict
  // was not readable. kHash in want stands in the table for whatever hash the case uses.
  struct Case { json receipt; std::string want, journal; } cases[] = {
      {{{"status", "0x0"}}, "tx reverted", "reverted"},
      {json::object(), "tx reverted", "pending"},
      {{{"status", 1}}, "tx reverted", "pending"},
      {{{"status", "0x1"}}, std::string("ok ") + kHash, "confirmed"},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.receipt.dump());
    // A fresh hash for each case keeps the journal records apart. One digit is appended to 63
    // zeros, so the counter has to stay below 10 for the hash to keep 64 digits.
    std::string hash = "0x" + std::string(63, '0') + std::to_string(++i);
    node.result("eth_sendRawTransaction", hash);
    node.result("eth_getTransactionReceipt", c.receipt);
    std::string got = send_text();
    EXPECT_EQ(got, c.want == "ok " + std::string(kHash) ? "ok " + hash : c.want);
    EXPECT_EQ(journal_status(), c.journal);
    // The last transaction is remembered even when it reverted, so that it can still be looked up.
    EXPECT_EQ(ctx->last_tx, hash);
    // A receipt without a status leaves the record pending; settle it for the next case.
    if (c.journal == "pending") { ASSERT_TRUE(rhc::journal_record(hash, 46630, rhc::hex_0x(ctx->device_signer.address()), "confirmed")); }
  }
}

TEST_F(FakeNodeSend, EightyNullReceiptsCountAsSentAndHoldTheNextSend) {
  // With the test clock set, the waits between polls move this clock and not real time, so the
  // half minute of polling costs the test next to nothing.
  core::set_test_clock_ms(1'000'000);
  node.result("eth_getTransactionReceipt", nullptr);
  EXPECT_EQ(send_text(), std::string("ok ") + kHash);
  // Eighty polls with 400 ms after each, the last included, come to 32,000 ms. A transaction
  // without a receipt by then is reported as sent, because it may still be mined, and its record
  // stays pending.
  EXPECT_EQ(node.calls("eth_getTransactionReceipt"), 80u);
  EXPECT_EQ(core::mono_millis(), 1'000'000u + 80 * 400);
  EXPECT_EQ(journal_status(), "pending");
  // The next send is refused by the pending check (asked of the chain endpoint, which still has
  // no receipt).
  EXPECT_EQ(send_text(), std::string("Transaction ") + kHash +
                             " is still pending. Check its receipt before sending again.");
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 1u);
}

TEST_F(FakeNodeSend, CreationReceiptChecks) {
  // Each receipt says the transaction succeeded, so what is tested is the address alone. A value
  // that is not text is treated like a missing one, while text too short for an address gets its
  // own error.
  struct Case { json receipt; std::string want; } cases[] = {
      {{{"status", "0x1"}}, "no contractAddress"},
      {{{"status", "0x1"}, {"contractAddress", 5}}, "no contractAddress"},
      {{{"status", "0x1"}, {"contractAddress", "0x12"}}, "bad ca"},
      {{{"status", "0x1"}, {"contractAddress", "0x00000000000000000000000000000000000000Ab"}}, "ok"},
  };
  int i = 0;
  for (auto& c : cases) {
    // Another hash for each creation, so the cases leave separate journal records.
    node.result("eth_sendRawTransaction", "0x" + std::string(63, 'a') + std::to_string(++i));
    node.result("eth_getTransactionReceipt", c.receipt);
    auto r = econ_create(*ctx, rhc::Bytes{0x60}, "deploy reverted");
    EXPECT_EQ(r ? "ok" : econ_error_text(r.error()), c.want) << c.receipt.dump();
  }
}

TEST_F(FakeNodeSend, CodeChecksAndReads) {
  // The two checks lean opposite ways when the node fails: econ_deployed_at still gives the
  // address, while econ_has_code says no. A single zero byte counts as no code. An empty or
  // unreadable address is not deployed, whatever the node answers.
  struct Case { std::function<void(testkit::FakeRpcNode&)> script; std::string text; bool deployed, has_code; } cases[] = {
      {[](auto& n) { n.result("eth_getCode", "0x"); }, "0x00000000000000000000000000000000000000aa", false, false},
      {[](auto& n) { n.result("eth_getCode", "0x00"); }, "0x00000000000000000000000000000000000000aa", false, false},
      {[](auto& n) { n.result("eth_getCode", "0x6080"); }, " 0x00000000000000000000000000000000000000AA ", true, true},
      {[](auto& n) { n.error("eth_getCode", {{"code", 1}, {"message", "down"}}); },
       "0x00000000000000000000000000000000000000aa", true, false},
      {[](auto& n) { n.result("eth_getCode", "0x6080"); }, "", false, true},
      {[](auto& n) { n.result("eth_getCode", "0x6080"); }, "not an address", false, true},
  };
  for (auto& c : cases) {
    testkit::FakeRpcNode n;
    c.script(n);
    ctx->client = rhc::rpc_client_new(n.url(), 5);
    EXPECT_EQ(econ_deployed_at(*ctx, c.text).has_value(), c.deployed) << c.text;
    // This asks about kTo and not about the case's text, so has_code depends on the node's script
    // alone and can be true in the rows with a bad address.
    EXPECT_EQ(econ_has_code(ctx->client, kTo), c.has_code) << c.text;
    release_client();
  }
}

TEST_F(FakeNodeSend, AllowanceApprovesTheChargeAloneAndKeepsOneThatCoversIt) {
  const std::string token = "0x00000000000000000000000000000000000000dd";
  ctx->cfg.qusd = token;
  const auto me = ctx->device_signer.address();
  const std::string bal = rhc::hex_0x(rhc::calldata_address("balanceOf(address)", me));
  const std::string allow = rhc::hex_0x(rhc::calldata_address_address("allowance(address,address)", me, kTo));
  node.call(token, bal, rhc::hex_0x(rhc::uint_word(100)));
  // One unit less than the charge of 50, so an approval has to be sent.
  node.call(token, allow, rhc::hex_0x(rhc::uint_word(49)));
  ASSERT_TRUE(econ_ensure_allowance(*ctx, kTo, 50));
  auto f = sent_fields();
  ASSERT_GE(f.size(), 8u);
  // The approval is for the whole charge, 50. It is neither the missing 1 nor an unlimited amount,
  // so the spender is left with no more than this charge.
  EXPECT_EQ(rhc::hex_0x(f[7].bytes), rhc::hex_0x(rhc::calldata_address_uint("approve(address,uint256)", kTo, 50)));
  // A standing allowance that covers the charge is used as it is.
  node.call(token, allow, rhc::hex_0x(rhc::uint_word(50)));
  ASSERT_TRUE(econ_ensure_allowance(*ctx, kTo, 50));
  // Still one broadcast, the first approval. An allowance equal to the charge is enough, so the
  // second call sent nothing.
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 1u);
  // The balance is 100, so a charge of 101 is refused for lack of tokens.
  auto short_of = econ_ensure_allowance(*ctx, kTo, 101);
  ASSERT_FALSE(short_of);
  EXPECT_EQ(econ_error_text(short_of.error()), "need more $QUSD");
}

TEST_F(FakeNodeSend, MarketStatusForms) {
  const std::string market = "0x00000000000000000000000000000000000000ee";
  const std::string snap = rhc::hex_0x(rhc::calldata_address("snapshot(address)", ctx->device_signer.address()));
  // An empty market_text stands for a market that is not deployed. The snapshot cases answer under
  // the exact market address and calldata, and check receives the finished status object. The
  // balance of exactly 0.002 ETH sits on the limit and must count as enough.
  struct Case {
    std::string name;
    std::function<void(testkit::FakeRpcNode&)> script;
    std::string market_text;
    std::function<void(const json&)> check;
  } cases[] = {
      {"no market, no ETH", [](auto& n) { n.result("eth_getBalance", "0x0"); }, "",
       [](const json& s) {
         EXPECT_EQ(s["live"], false);
         EXPECT_EQ(s["need_deploy"], true);
         EXPECT_EQ(s["need_eth"], true);
         EXPECT_EQ(s["status"], "send testnet ETH, then deploy");
         EXPECT_EQ(s["eth"], "0.000000");
       }},
      {"no market, 0.01 ETH", [](auto& n) { n.result("eth_getBalance", "0x2386f26fc10000"); }, "",
       [](const json& s) {
         EXPECT_EQ(s["need_eth"], false);
         EXPECT_EQ(s["status"], "ready");
         EXPECT_EQ(s["eth"], "0.010000");
       }},
      {"exactly 0.002 ETH", [](auto& n) { n.result("eth_getBalance", "0x71afd498d0000"); }, "",
       [](const json& s) { EXPECT_EQ(s["need_eth"], false); }},
      {"snapshot a byte short", [&](auto& n) { n.call(market, snap, snapshot_hex(383)); }, market,
       [](const json& s) {
         // The same text appears in status and error, and live is false: a snapshot cut short
         // gives no figures at all.
         EXPECT_EQ(s["status"], "snapshot decode");
         EXPECT_EQ(s["error"], "snapshot decode");
         EXPECT_EQ(s["live"], false);
       }},
      {"snapshot of 11 words", [&](auto& n) { n.call(market, snap, snapshot_hex(352)); }, market,
       [](const json& s) { EXPECT_EQ(s["status"], "snapshot decode"); }},
      {"snapshot not hex", [&](auto& n) { n.call(market, snap, "0xzz"); }, market,
       [](const json& s) { EXPECT_EQ(s["status"], "call"); }},
      {"snapshot reverts", [&](auto& n) { n.call_error(market, snap, "execution reverted: TINY"); }, market,
       [](const json& s) { EXPECT_EQ(s["status"], "amount too small"); }},
      {"live at exactly 384 bytes", [&](auto& n) { n.call(market, snap, snapshot_hex(384)); }, market,
       [&](const json& s) {
         // Twelve words are 384 bytes. Word n holds n + 1, so the first four figures read 1 to 4.
         // The spread comes from the last word, 12, shown as a percentage: 12 * 100 = 1200.00.
         EXPECT_EQ(s["live"], true);
         EXPECT_EQ(s["ombrix"], "1.00");
         EXPECT_EQ(s["qusd"], "2.00");
         EXPECT_EQ(s["price"], "3.0000");
         EXPECT_EQ(s["index"], "4.000000");
         EXPECT_EQ(s["min_spread"], "1200.00");
         EXPECT_EQ(s["explorer"], "https://explorer.testnet.chain.robinhood.com/address/" + market);
         EXPECT_EQ(s["tx"], "");
         EXPECT_EQ(s["tx_url"], "");
         EXPECT_EQ(s.size(), 27u + 3);  // the market part and loop, house, book
       }},
      {"words above 128 bits", [&](auto& n) { n.call(market, snap, "0x" + std::string(768, 'f')); }, market,
       [](const json& s) {
         // An amount too wide for 128 bits stops at the largest u128 and does not wrap: 2^128 - 1
         // divided by 10^18, cut to two decimals. The address below takes the low twenty bytes of
         // its word.
         EXPECT_EQ(s["ombrix"], "340282366920938463463.37");
         EXPECT_EQ(s["qusd_token"], "0xFFfFfFffFFfffFFfFFfFFFFFffFFFffffFfFFFfF");
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeRpcNode n;
    n.result("eth_getBalance", "0x1");
    n.result("eth_getCode", "0x6080");
    // After the defaults, so that a case can replace the balance or add its snapshot.
    c.script(n);
    ctx->client = rhc::rpc_client_new(n.url(), 5);
    ctx->cfg.market = c.market_text;
    json s = econ_refresh(*ctx);
    c.check(s);
    EXPECT_TRUE(s["loop"].is_object());
    EXPECT_TRUE(s["house"].is_object());
    EXPECT_TRUE(s["book"].is_object());
    release_client();
  }
}

TEST_F(FakeNodeSend, ANodeThatHoldsEveryCallHoldsTheStatusOneBudgetLong) {
  testkit::FakeRpcNode n;
  over.reset();
  // The whole status gets 1,500 ms, well below the client's own timeout of 5 seconds.
  point_at(n.url(), {{"limit.view_ms", "1500"}});
  // Holds an answer for 3 seconds. A status that waited out even a single call would pass the
  // 2,800 ms limit below, and one that spent the budget anew on each call would do so on the
  // second.
  auto hold = [](const json&) -> json {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return "0x1";
  };
  for (const char* m : {"eth_getBalance", "eth_getCode", "eth_call", "eth_getTransactionCount", "eth_blockNumber"})
    n.handle(m, hold);
  ctx->client = rhc::rpc_client_new(n.url(), 5);
  ctx->cfg.market = "0x00000000000000000000000000000000000000ee";
  const auto t0 = std::chrono::steady_clock::now();
  json s = econ_refresh(*ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2800));
  EXPECT_EQ(s["live"], false);
  EXPECT_NE(s["error"], "");
  release_client();
}

TEST_F(FakeNodeSend, BookGenerationProbeIsCached) {
  const std::string rate = rhc::hex_0x(rhc::abi_selector("ombrixRate()"));
  // The probe is scripted by its bare four-byte selector, so the calldata must match this text
  // exactly.
  const std::string probe = "0xe2935524";
  // One market address each: the answer is kept per market.
  struct Case { std::string market, rate_answer, probe_answer; bool newer, cached; } cases[] = {
      {"0x00000000000000000000000000000000000000e1", rhc::hex_0x(rhc::uint_word(1)), rhc::hex_0x(rhc::uint_word(1)),
       false, true},
      {"0x00000000000000000000000000000000000000e2", rhc::hex_0x(rhc::uint_word(0)), rhc::hex_0x(rhc::uint_word(1)),
       true, true},
      {"0x00000000000000000000000000000000000000e3", "0x", "0x00", false, false},
  };
  for (auto& c : cases) {
    const std::string& market = c.market;
    testkit::FakeRpcNode n;
    n.result("eth_getCode", "0x6080");
    n.call(market, rate, c.rate_answer);
    n.call(market, probe, c.probe_answer);
    ctx->client = rhc::rpc_client_new(n.url(), 5);
    ctx->cfg.market = market;
    EXPECT_EQ(book_is_newer(*ctx), c.newer);
    // The count is taken between two identical questions. If the first answer was cached, the
    // second adds no eth_call.
    size_t calls = n.calls("eth_call");
    EXPECT_EQ(book_is_newer(*ctx), c.newer);
    EXPECT_EQ(n.calls("eth_call") == calls, c.cached);
    release_client();
  }
}

TEST_F(FakeNodeSend, ExecutorAnswers) {
  // Refusals come in a fixed order. A zero amount, nineteen decimals where eighteen fit, and a
  // number that overflows 128 bits once scaled by 10^18 each have their own text. A bid without a
  // link is refused before the missing board is noticed.
  struct Case { EconRequest r; std::string want; } cases[] = {
      {req::Seed{"1", "2"}, "Burn $OMBRIX to mint $QUSD. No USDG seed."},
      {req::Mint{"0"}, "enter an amount"},
      {req::Mint{"abc"}, "bad amount"},
      {req::Mint{"1.+5"}, "bad amount"},
      {req::Mint{"1.0000000000000000001"}, "too many decimals"},
      {req::Mint{"1000000000000000000000000000000"}, "amount too big"},
      {req::Redeem{""}, "enter an amount"},
      {req::OutbidBid{"a", "b", "1"}, "open the board"},
      {req::OutbidBid{"", "b", "10"}, "need a URL or @handle"},
      {req::Pulse{}, "market is not on chain yet"},  // its deploy steps only note their failures
  };
  ctx->cfg.market = "0x00000000000000000000000000000000000000ee";
  for (auto& c : cases) {
    auto v = econ_execute(*ctx, c.r);
    ASSERT_FALSE(v);
    EXPECT_EQ(econ_error_text(v.error()), c.want);
  }
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
  std::string names;
  // Walks through each alternative of the request variant, so a request type that is added or
  // moved changes the list of names and has to be entered in the expected text.
  for (size_t i = 0; i < std::variant_size_v<EconRequest>; ++i) {
    // Turns the run-time index into a type: the fold runs over all alternatives and assigns a
    // default-constructed one where the index matches.
    EconRequest r = [&]<size_t... I>(std::index_sequence<I...>) {
      EconRequest out;
      ((i == I ? (out = std::variant_alternative_t<I, EconRequest>{}, 0) : 0), ...);
      return out;
    }(std::make_index_sequence<std::variant_size_v<EconRequest>>{});
    names += std::string(econ_op_name(r)) + " ";
  }
  // Names in the variant's order, with a trailing blank from the loop. Repeated names are
  // intended, since several requests belong to one operation.
  EXPECT_EQ(names,
            "snap mint redeem deploy cutover seed outbid outbid deploy quzlist quzlist deploy loop loop loop house house "
            "house pulse pulse house pulse read ");
}

// A reviewed write goes only to the contract its review named: market.json is read again for each
// request, and a write whose contract moved (or appeared) since is refused before anything is sent.
TEST_F(FakeNodeSend, AReviewedWriteGoesOnlyToTheContractItsReviewNamed) {
  const std::string now = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", before = "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359";
  // The same address as now but in lower case. The comparison has to be by address, or a different
  // spelling alone would refuse a valid write.
  ctx->cfg.market = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
  ctx->cfg.outbid = ctx->cfg.market;
  ctx->cfg.quzlist = ctx->cfg.market;
  ctx->cfg.house = ctx->cfg.market;
  // The first value names another contract than the configured one, the second says that there was
  // none at review time. Both have to be refused.
  for (const req::Reviewed& reviewed : {req::Reviewed(before), req::Reviewed("")}) {
    for (EconRequest r : {EconRequest(req::Mint{"1", reviewed}), EconRequest(req::Redeem{"1", reviewed}),
                          EconRequest(req::OutbidBid{"https://a.test/", "", "10", reviewed}),
                          EconRequest(req::QuzListPay{now, "", "T", "T", "10", "", reviewed}),
                          EconRequest(req::HouseSeed{"1", "1", reviewed})}) {
      auto v = econ_execute(*ctx, r);
      ASSERT_FALSE(v) << econ_op_name(r);
      EXPECT_EQ(econ_error_text(v.error()), kReviewedContractChanged) << econ_op_name(r);
    }
  }
  // The contract reviewed is the one it would go to: the write goes on to its own checks.
  auto v = econ_execute(*ctx, req::Mint{"0", now});
  ASSERT_FALSE(v);
  EXPECT_EQ(econ_error_text(v.error()), "enter an amount");
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
}

// The reading a review sheet shows: the worker's own amount, the contract it would write to and
// its network; what it would refuse is refused here with the same text, and nothing is sent.
TEST_F(FakeNodeSend, ReadingOfAWriteBeforeItsReview) {
  const std::string market = "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", board = "0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359";
  // The inputs are op, amt and the two configured contracts, followed by the expected reading or
  // its error. In " 1,000.5 " the comma groups thousands, while in "0,5" it would be a decimal
  // comma and is refused. A bid needs only the board and a mint only the market. A bid is cut to
  // whole QUSD, but a listing with a fraction is refused.
  struct Case {
    std::string op, amt, cfg_market, cfg_board;
    std::string amount, unit, base, contract, error;
  } cases[] = {
      {"mint", " 1,000.5 ", market, board, "1000.5", "OMBRIX", "1000500000000000000000",
       "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", ""},
      {"redeem", ".000000000000000001", market, "", "0.000000000000000001", "QUSD", "1",
       "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", ""},
      {"bid", "12", "", board, "12", "QUSD", "12000000000000000000", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359", ""},
      {"mint", "0,5", market, board, "", "", "", "", std::string(rhc::kDecimalComma)},
      {"mint", "0", market, board, "", "", "", "", "enter an amount"},
      {"redeem", "", market, board, "", "", "", "", "enter an amount"},
      {"mint", "1.+5", market, board, "", "", "", "", "bad amount"},
      {"mint", "1", "", board, "", "", "", "", "market is not on chain yet"},
      {"bid", "12", market, "", "", "", "", "", "open the board"},
      // A bid pays the whole QUSD of its amount; less than one is no amount.
      {"bid", "105.9", "", board, "105", "QUSD", "105000000000000000000", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359", ""},
      {"bid", "0.7", market, board, "", "", "", "", "enter an amount"},
      {"listing", "10.7", market, board, "", "", "", "", std::string(kWholeQusdOnly)},
      {"swap", "1", market, board, "", "", "", "", "nothing to read for this operation"},
  };
  for (const auto& c : cases) {
    // The contracts are set anew for each case, because an empty one stands for a contract that is
    // not on chain.
    ctx->cfg.market = c.cfg_market;
    ctx->cfg.outbid = c.cfg_board;
    auto v = econ_execute(*ctx, req::Read{c.op, c.amt});
    if (!c.error.empty()) {
      ASSERT_FALSE(v) << c.op << " " << c.amt;
      EXPECT_EQ(econ_error_text(v.error()), c.error);
      // A refused reading has no value, so the checks on its fields have to be skipped.
      continue;
    }
    ASSERT_TRUE(v) << c.op << " " << c.amt << " " << econ_error_text(v.error());
    const json& r = (*v)["reading"];
    EXPECT_EQ(r["op"], c.op);
    EXPECT_EQ(r["amount"], c.amount) << c.amt;
    EXPECT_EQ(r["unit"], c.unit);
    EXPECT_EQ(r["base_units"], c.base);
    // The contract comes back in checksum spelling although the settings hold it in lower case.
    // This is the form a reviewed write hands back for comparison.
    EXPECT_EQ(r["contract"], c.contract);
    EXPECT_EQ(r["network"], "Robinhood Chain testnet (46630)");
    EXPECT_EQ(r["chain_id"], 46630);
  }
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
}
