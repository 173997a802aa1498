// The wallet snapshot against a fake chain node: its shapes, rows, the credit vault text, totals
// and how failures fold into it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/endpoints.h"
#include "core/json.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "rhc/signer.h"
#include "core/text.h"
#include "wallet/ctx.h"
#include "wallet/history.h"
#include "wallet/signer.h"
#include "wallet/snapshot.h"
#include "wallet_fixture.h"

using namespace ombrix;
using core::json;
using core::u128;

namespace {

// Made-up addresses that differ in the last byte. The fake node compares them as text, so their
// case has to match what the wallet sends.
constexpr const char* kQusd = "0x00000000000000000000000000000000000000a1";
constexpr const char* kOmbrix = "0x00000000000000000000000000000000000000a2";
constexpr const char* kUsdg = "0x00000000000000000000000000000000000000a3";
constexpr const char* kLoop = "0x00000000000000000000000000000000000000a4";

// Builds one 32-byte word as an eth_call returns it: the "0x" is dropped and zeros fill up to 64
// digits, so 7 becomes 63 zeros and a 7. A u128 has at most 32 digits, so the padding cannot go
// negative.
std::string word_hex(u128 v) {
  std::string h = core::u128_to_hex(v).substr(2);
  return std::string(64 - h.size(), '0') + h;
}

// Stands a fake node and a fake explorer in for both chains and points the endpoints at them. A
// test sets balances and vault_answer, writes its market through ctx_for, takes a snapshot and
// checks the JSON. Both members are read when a call arrives, so they can be changed between two
// snapshots.
class Snapshot : public testkit::WalletDir {
 protected:
  void SetUp() override {
    WalletDir::SetUp();
    explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = R"({"items":[]})"}; });
    // Comes after the base class's SetUp because it uses the data folder. Both chains lead to the
    // same fakes, so no test reaches a real network, whichever net it picks.
    overrides.emplace(data.base(), std::map<std::string, std::string>{{"rpc.4663", node.url()},
                                                                      {"rpc.46630", node.url()},
                                                                      {"explorer.4663", explorer.url()},
                                                                      {"explorer.46630", explorer.url()}});
    // This is 10^18 wei, one ETH.
    node.result("eth_getBalance", "0xde0b6b3a7640000");
    node.result("eth_getTransactionCount", "0x7");
    // The answer depends on the contract address alone; the call data is not looked at. An address
    // without an entry gets a zero word, a valid balance of nothing.
    node.handle("eth_call", [this](const json& p) -> json {
      std::string to = p.at(0).value("to", "");
      if (to == kLoop) return vault_answer;
      if (auto it = balances.find(to); it != balances.end()) return it->second;
      return "0x" + word_hex(0);
    });
  }
  void TearDown() override {
    // The overrides were built on the data folder, so they end before the base class takes that
    // down.
    overrides.reset();
    WalletDir::TearDown();
  }
  wallet::WalletCtx ctx_for(const json& market) {
    // The file has to be written first, since the context is made from the market found on disk.
    put("market.json", market.dump());
    return wallet::new_wallet_ctx();
  }
  // The vault's 20 words with the given values.
  static std::string vault(std::map<int, u128> words, size_t nwords = 20) {
    std::string s = "0x";
    // Indexes missing from the map become zero words. Fewer than 20 words give an answer that is
    // too short, which the decode tests need.
    for (size_t i = 0; i < nwords; ++i) s += word_hex(words.count(static_cast<int>(i)) ? words[static_cast<int>(i)] : 0);
    return s;
  }
  // The phrase stored with the key is what makes has_seed true in the snapshot.
  void make_wallet() { ASSERT_TRUE(wallet::save_device_key(rhc::random_signer(), std::string("a phrase"))); }

  testkit::FakeRpcNode node;
  testkit::FakeHttp explorer;
  std::optional<testkit::EndpointOverrides> overrides;
  // Held as JSON and not as numbers, so that a test can also supply a malformed answer.
  std::map<std::string, json> balances;
  // An empty return value until a test sets a vault.
  json vault_answer = "0x";
};

// One whole unit of a token with 18 decimals.
const u128 E18 = u128{1000000000000000000ull};

}  // namespace

TEST_F(Snapshot, NoWalletMakesNoCalls) {
  auto ctx = ctx_for(json::object());
  json s = wallet::wallet_snapshot(ctx);
  EXPECT_EQ(s["ok"], true);
  EXPECT_EQ(s["live"], false);
  EXPECT_EQ(s["need_eth"], true);
  EXPECT_EQ(s["total_usd"], "0");
  EXPECT_EQ(s["assets"], json::array());
  EXPECT_EQ(s["activity"], json::array());
  // These two members are left out altogether, not set to empty, when there is no wallet.
  EXPECT_FALSE(s.contains("tx_status"));
  EXPECT_FALSE(s.contains("loop_error"));
  // Pins the number of members, so adding or dropping one shows up here.
  EXPECT_EQ(s.size(), 37u);
  EXPECT_EQ(node.http().journal().size(), 0u);
  EXPECT_EQ(explorer.journal().size(), 0u);
}

TEST_F(Snapshot, TestnetRowsAndVaultText) {
  make_wallet();
  balances[kQusd] = "0x" + word_hex(5 * E18);
  // USDG has 6 decimals, so this is 2.5.
  balances[kUsdg] = "0x" + word_hex(2500000);
  balances[kOmbrix] = "0x" + word_hex(7 * E18);
  // Word 0 is the cash, word 5 the yearly rate in hundredths of a percent (450 is 4.50%) and word
  // 9 the amount supplied. The room in the hint comes out as 40, the cash, and not as the 90 of
  // word 19.
  vault_answer = vault({{0, 40 * E18}, {5, 450}, {9, 100 * E18}, {19, 90 * E18}});
  auto ctx = ctx_for({{"qusd", kQusd}, {"ombrix", kOmbrix}, {"usdg", kUsdg}, {"loop", kLoop}});
  json s = wallet::wallet_snapshot(ctx);
  EXPECT_EQ(s["ok"], true);
  EXPECT_EQ(s["error"], "");
  EXPECT_EQ(s["nonce"], 7);
  EXPECT_EQ(s["eth"], "1");
  EXPECT_EQ(s["need_eth"], false);
  EXPECT_EQ(s["has_seed"], true);
  EXPECT_EQ(s["tx_status"], "none");
  EXPECT_EQ(s["qusd_supplied"], "100");
  EXPECT_EQ(s["loop_cash"], "40");
  // The 7 OMBRIX and the 1 ETH have rows of their own but add nothing to the dollar total.
  EXPECT_EQ(s["total_usd"], "107.50");  // 5 + 100 - 0 QUSD and 2.5 USDG
  std::vector<std::string> ids;
  for (auto& r : s["assets"]) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"qusd", "qusd-loop", "usdg", "ombrix", "eth"}));
  EXPECT_EQ(s["assets"][1]["hint"], "Corvex | supplied 4.50% APY | withdraw needs cash | room 40");
  EXPECT_EQ(s["assets"][1]["locked"], true);
  EXPECT_EQ(s["assets"][1]["spendable"], false);
  EXPECT_EQ(s["assets"][2]["hint"], "Robinhood dollar (test)");
  EXPECT_EQ(s["assets"][2]["amount"], "2.5");
  EXPECT_EQ(s["assets"][2]["decimals"], 6);
  // No WETH call on the testnet.
  for (auto& p : node.params("eth_call")) EXPECT_NE(p.at(0).value("to", ""), "0x0Bd7D308f8E1639FAb988df18A8011f41EAcAD73");
}

TEST_F(Snapshot, ANodeThatHoldsEveryCallHoldsTheSnapshotOneBudgetLong) {
  // Balance, nonce, three tokens and the vault, one after another: each held call used to cost a
  // whole client timeout, so the wallet worker (and every job behind it) waited for minutes.
  make_wallet();
  // Starts from the values in force so that the other endpoints and limits stay as they are, then
  // shortens the time budget to 1.5 seconds.
  auto values = core::all_endpoints();
  values["limit.view_ms"] = "1500";
  values["rpc.46630"] = values["rpc.4663"] = node.url();
  values["explorer.46630"] = values["explorer.4663"] = explorer.url();
  // The first set of overrides ends before the second begins, so the two never overlap.
  overrides.reset();
  overrides.emplace(data.base(), values);
  auto hold = [](const json&) -> json {
    // Longer than the budget and longer than the bound checked below: waiting out a single call
    // would fail the test, and six in a row would take 18 seconds.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return "0x0";
  };
  for (const char* m : {"eth_getBalance", "eth_getTransactionCount", "eth_call"}) node.handle(m, hold);
  auto ctx = ctx_for({{"qusd", kQusd}, {"ombrix", kOmbrix}, {"usdg", kUsdg}, {"loop", kLoop}});
  // The steady clock measures real time, which the sleeping node uses up.
  const auto t0 = std::chrono::steady_clock::now();
  json s = wallet::wallet_snapshot(ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2800));
  EXPECT_NE(s["error"], "") << "a cut snapshot says so";
}

TEST_F(Snapshot, VaultTexts) {
  struct Case {
    std::map<int, u128> words;
    size_t nwords;
    const char* hint;
  };
  // Debt in word 11 takes over the hint. Otherwise collateral (word 10), supply and rate appear
  // when they are not zero, and 7 is written as 0.07%. The room is named when it is above zero and
  // below the supply: 0.25 of 0.5 is shown, 100 of 100 is not. An answer of 19 words is an error.
  const Case cases[] = {
      {{{11, 3 * E18}}, 20, "Corvex | 3 debt | prefer unwind"},
      {{{9, 100 * E18}, {0, 100 * E18}, {19, 100 * E18}}, 20, "Corvex | supplied | withdraw needs cash"},
      {{{9, 100 * E18}}, 20, "Corvex | supplied | withdraw needs cash"},
      {{{10, 2 * E18}, {5, 525}}, 20, "Corvex | 2 O collat | 5.25% APY | withdraw needs cash"},
      {{{10, 2 * E18}, {5, 7}, {9, E18 / 2}, {0, E18 / 4}, {19, E18}}, 20,
       "Corvex | 2 O collat | supplied 0.07% APY | withdraw needs cash | room 0.25"},
      {{{9, 1}}, 19, "Corvex error | vault snapshot decode"},
  };
  make_wallet();
  for (const auto& c : cases) {
    vault_answer = vault(c.words, c.nwords);
    auto ctx = ctx_for({{"loop", kLoop}});
    json s = wallet::wallet_snapshot(ctx);
    // Stays empty if the vault has no row, so a missing row fails the comparison as well.
    std::string hint;
    for (auto& r : s["assets"])
      if (r["id"] == "qusd-loop") hint = r["hint"];
    EXPECT_EQ(hint, c.hint);
  }
  // 639 bytes, odd digits, a failed call.
  const std::pair<json, const char*> bad[] = {{vault({}, 20).substr(0, 2 + 639 * 2), "vault snapshot decode"},
                                              {"0x123", "Corvex decode"},
                                              {"none", "vault snapshot decode"}};
  // 639 bytes are one short of the 20 * 32 = 640 that a vault answer needs. An odd number of
  // digits fails earlier, while the hex is read, and so has a text of its own.
  for (auto& [answer, text] : bad) {
    vault_answer = answer;
    auto ctx = ctx_for({{"loop", kLoop}});
    json s = wallet::wallet_snapshot(ctx);
    EXPECT_EQ(s["loop_error"], text);
    // A vault failure marks the whole snapshot as failed, yet the vault's row stays, with a zero
    // amount and the reason in its hint.
    EXPECT_EQ(s["error"], text);
    EXPECT_EQ(s["ok"], false);
    json row;
    for (auto& r : s["assets"])
      if (r["id"] == "qusd-loop") row = r;
    EXPECT_EQ(row["amount"], "0");
    EXPECT_EQ(row["hint"], std::string("Corvex error | ") + text);
  }
  // A word above 128 bits saturates.
  vault_answer = "0x" + std::string(9 * 64, '0') + std::string(64, 'f') + std::string(10 * 64, '0');
  // The answer just set has nine zero words, then one of all ones, then ten more zero words, so
  // the oversized number is word 9, the supply.
  auto ctx = ctx_for({{"loop", kLoop}});
  json s = wallet::wallet_snapshot(ctx);
  EXPECT_EQ(s["assets"][0]["raw"], core::u128_to_string(core::U128_MAX));
}

TEST_F(Snapshot, MainnetWethAndErrors) {
  make_wallet();
  // The key is spelled in mixed case because the lookup compares exact text, and this is how the
  // wallet sends the address.
  balances["0x0Bd7D308f8E1639FAb988df18A8011f41EAcAD73"] = "0x" + word_hex(3 * E18 / 2);
  auto ctx = ctx_for({{"net", "mainnet"}});
  json s = wallet::wallet_snapshot(ctx);
  EXPECT_EQ(s["net"], "mainnet");
  EXPECT_EQ(s["weth"], "1.5");
  EXPECT_EQ(s["need_eth"], false);  // 1 ETH is above 0.002
  EXPECT_EQ(s["assets"].back()["id"], "weth");
  EXPECT_EQ(s["assets"][0]["id"], "usdg");
  EXPECT_EQ(s["assets"][0]["hint"], "Robinhood dollar");
  // The first failing balance call names the error; the others leave it.
  node.error("eth_getBalance", {{"code", -32000}, {"message", "node says no"}});
  // Three digits cannot be decoded as a balance, so two calls now fail, and the message of the ETH
  // call, the earlier one, has to win.
  balances["0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168"] = "0xabc";
  s = wallet::wallet_snapshot(ctx);
  EXPECT_EQ(s["error"], "node says no");
  EXPECT_EQ(s["ok"], false);
  EXPECT_EQ(s["live"], false);
  // A balance that could not be read is shown as zero, which is why ok and error must be looked at
  // too.
  EXPECT_EQ(s["eth"], "0");
  // With the ETH call working again, the broken USDG answer is the first failure left and its text
  // comes through.
  node.result("eth_getBalance", "0x0");
  s = wallet::wallet_snapshot(ctx);
  EXPECT_EQ(s["error"], "rpc");
  // Debt above everything: no dollars.
  EXPECT_EQ(wallet::total_usd_text(E18, 0, 5 * E18, 0), "0.00");
  // 1234567 units at 6 decimals are 1.234567, written with two places.
  EXPECT_EQ(wallet::total_usd_text(0, 0, 0, 1234567), "1.23");
}

TEST_F(Snapshot, UnreadableJournal) {
  make_wallet();
  // A journal that does not parse must not read as one without transactions: the status becomes
  // "unknown" and a message is given, while ok stays true because the balances were read.
  put("transactions.json", "{not json");
  auto ctx = ctx_for(json::object());
  json s = wallet::wallet_snapshot(ctx);
  EXPECT_EQ(s["tx_status"], "unknown");
  EXPECT_EQ(s["ok"], true);
  EXPECT_NE(s["error"], "");
}

// The activity: the journal's sends of this wallet on this chain (newest first, with their
// statuses) that the explorer does not list yet, then the explorer's transfers; with the explorer
// down, the journal's rows and a sentence instead of nothing.
TEST_F(Snapshot, ActivityMergesTheJournalsSendsWithTheExplorersTransfers) {
  make_wallet();
  auto ctx = ctx_for(json::object());  // the testnet
  // The key is random, so a first snapshot is taken just to learn the address that the journal
  // entries must carry.
  const std::string me = core::ascii_lower(wallet::wallet_snapshot(ctx)["address"].get<std::string>());
  auto h = [](char c) { return "0x" + std::string(64, c); };
  const std::string other = "0x00000000000000000000000000000000000000b0";
  // Oldest first. Entry 4 is on the other chain and entry 5 was sent from another address, so
  // neither may appear in the activity.
  put("transactions.json", json::array({{{"hash", h('1')}, {"chain_id", 46630}, {"from", me}, {"status", "confirmed"}},
                                        {{"hash", h('2')}, {"chain_id", 46630}, {"from", me}, {"status", "reverted"}},
                                        {{"hash", h('4')}, {"chain_id", 4663}, {"from", me}, {"status", "confirmed"}},
                                        {{"hash", h('5')}, {"chain_id", 46630}, {"from", other}, {"status", "pending"}},
                                        {{"hash", h('3')}, {"chain_id", 46630}, {"from", me}, {"status", "pending"}}})
                                   .dump());
  // The explorer lists the confirmed send (by its hash) and a transfer received.
  const json items = json::array(
      {{{"transaction_hash", h('1')}, {"from", me}, {"to", other}, {"total", {{"value", "5"}}},
        {"token", {{"symbol", "USDG"}, {"decimals", 0}}}},
       {{"transaction_hash", h('6')}, {"from", other}, {"to", me}, {"total", {{"value", "7"}}},
        {"token", {{"symbol", "USDG"}, {"decimals", 0}}}}});
  explorer.fallback([items](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = json{{"items", items}}.dump()}; });

  auto hashes = [](const json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["tx"]);
    return out;
  };
  json s = wallet::wallet_snapshot(ctx);
  // The journal's unlisted sends come first, newest on top. Send 1 appears once, as the explorer's
  // row, although the journal has it too.
  EXPECT_EQ(hashes(s["activity"]), (std::vector<std::string>{h('3'), h('2'), h('1'), h('6')}));
  EXPECT_EQ(s["activity_note"], "");
  // Refers into s, so it must not be used once s is assigned again further down.
  const json& pending = s["activity"][0];
  EXPECT_EQ(pending["status"], "pending");
  EXPECT_EQ(pending["pending"], true);
  EXPECT_EQ(pending["dir"], "out");
  EXPECT_EQ(pending["url"], "ombrix://scan?q=" + h('3') + "&chain=46630");
  EXPECT_EQ(s["activity"][1]["status"], "reverted");
  EXPECT_EQ(s["activity"][1]["pending"], false);
  EXPECT_EQ(s["activity"][2]["amount"], "5");  // the explorer's row of a listed send

  // The explorer is down: the journal's rows stay, with the sentence beside them.
  explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.status = 502, .body = "down"}; });
  s = wallet::wallet_snapshot(ctx);
  // Send 1 now comes from the journal, as no explorer row replaces it; transfer 6 was known to the
  // explorer alone and is gone.
  EXPECT_EQ(hashes(s["activity"]), (std::vector<std::string>{h('3'), h('2'), h('1')}));
  EXPECT_EQ(s["activity_note"], wallet::kExplorerDown);
  // A failing explorer costs the received transfers and adds a note, but it does not make the
  // snapshot a failed one.
  EXPECT_EQ(s["ok"], true);
}
