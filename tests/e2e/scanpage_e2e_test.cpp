// The Scan page in the real browser under Xvfb, with the chain's mainnet endpoint on a local node
// (anvil, chain id 4663) and the block explorer's index on a loopback fake: the Overview goes live
// on the node's head with its tiles; a transaction hash entered in the address bar is handed to the
// page (explorer.html?q=), which searches it, drops the query from its address and shows the
// transaction; the token view lists the holders the index gives; a link to a testnet transaction
// reads the testnet's node; with both nodes side by side a fresh (testnet) wallet's Scan reads the
// testnet everywhere; a balance the node cannot give is said to be unread. Every resource the page
// loaded is on the browser's own origin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
#include "kit/fake_rpc.h"
#include "kit/x_window.h"
#include "rhc/journal.h"
#include "rhc/scan/mod.h"
#include "sign_steps.h"
#include "rhc/rpc.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;
using std::chrono::seconds;

namespace {

const std::string kLocal = "ombrix://ombrix.localhost/";
const std::string kScan = kLocal + "explorer.html";
const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";    // anvil's first account
const char* kPeer = "0x70997970c51812dc3a010c7d01b50e0d17dc79c8";   // its second
const char* kToken = "0x5fbdb2315678afecb367f032d93f642f64180aa3";  // the first contract address of anvil's first account

struct Node {
  Anvil anvil{4663};
  rhc::RpcClient rpc = rhc::rpc_client_new(anvil.url(), 30);
  json call(const std::string& method, json params) {
    auto r = rhc::rpc_call(rpc, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  uint64_t head() {
    const json n = call("eth_blockNumber", json::array());
    return n.is_string() ? std::stoull(n.get<std::string>(), nullptr, 16) : 0;
  }
  // One wei from the first account to the second; its hash once mined.
  std::string send() {
    const json sent = call("eth_sendTransaction", json::array({{{"from", kDev}, {"to", kPeer}, {"value", "0x1"}}}));
    const std::string tx = sent.is_string() ? sent.get<std::string>() : "";
    EXPECT_TRUE(BrowserProcess::wait_until(
        [&] { return call("eth_getTransactionReceipt", json::array({tx})).is_object(); }, seconds(60)));
    return tx;
  }
};

std::string commas(uint64_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return s;
}

// The block explorer's index: token record, transfers and holders of kToken, empty lists elsewhere.
void script_index(FakeHttp& index) {
  const std::string base = std::string("/api/v2/tokens/") + kToken;
  index.on("GET", base, FakeResponse{.status = 200, .headers = {{"Content-Type", "application/json"}},
                                     .body = json{{"address", kToken}, {"address_hash", kToken}, {"name", "Anvil Token"},
                                                  {"symbol", "ANV"}, {"decimals", "18"}, {"type", "ERC-20"},
                                                  {"holders", "2"}, {"holders_count", "2"},
                                                  {"total_supply", "1000000000000000000000"}}.dump()});
  json holders = json::array();
  holders.push_back({{"address", {{"hash", kDev}}}, {"value", "600000000000000000000"}, {"token_id", nullptr}});
  holders.push_back({{"address", {{"hash", kPeer}}}, {"value", "400000000000000000000"}, {"token_id", nullptr}});
  index.on("GET", base + "/holders", FakeResponse{.status = 200, .headers = {{"Content-Type", "application/json"}},
                                                  .body = json{{"items", holders}, {"next_page_params", nullptr}}.dump()});
  index.fallback([](const FakeRequest&) {
    return FakeResponse{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = R"({"items":[],"next_page_params":null})"};
  });
}

struct Fixture {
  TempDir dir;
  Node node;
  FakeHttp index;
  std::unique_ptr<BrowserProcess> browser;
  Fixture() {
    script_index(index);
    const auto endpoints = dir.path() / "endpoints.json";
    std::ofstream(endpoints) << json{{"rpc.4663", node.anvil.url()}, {"explorer.4663", index.url()}}.dump();
    // A wallet on the mainnet: Scan starts there.
    std::filesystem::create_directories(dir.path() / "data" / "ombrix");
    std::ofstream(dir.path() / "data" / "ombrix" / "market.json") << json{{"net", "mainnet"}}.dump();
    browser = std::make_unique<BrowserProcess>(BrowserProcess::Options{
        .data_base = dir.path() / "data", .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}});
    browser->wait_loaded();
  }
  BrowserProcess& b() { return *browser; }
};

// What the Scan page shows: its address, live line, tiles, view text and any error panel text.
json scan_state(BrowserProcess& b) {
  try {
    return b.eval("page", R"(
      const v = document.getElementById("view");
      return {
        href: location.href,
        live: (document.getElementById("live") || {}).textContent || "",
        lit: !!document.querySelector("#livepip.live"),
        tiles: Array.from(document.querySelectorAll("#view .stile")).map((t) => [t.querySelector(".k").textContent, t.querySelector(".v").textContent]),
        view: v ? v.textContent : "",
        error: (document.querySelector("#view .errp p") || {}).textContent || "",
        q: (document.getElementById("q") || {}).value || "",
        outside: performance.getEntriesByType("resource").map((e) => e.name).filter((n) => !n.startsWith("ombrix://ombrix.localhost/"))
      };)");
  } catch (const std::exception&) {
    return json::object();
  }
}

// Waits until the page shows a transaction's view or an error panel.
bool tx_view_or_error(BrowserProcess& b) {
  return BrowserProcess::wait_until(
      [&] {
        json st = scan_state(b);
        return st.value("error", "") != "" || st.value("view", "").find("Transaction Details") != std::string::npos;
      },
      seconds(60));
}

}  // namespace

TEST(ScanPageE2E, OverviewGoesLiveOnTheNodesHead) {
  Fixture f;
  auto& b = f.b();
  ASSERT_FALSE(f.node.send().empty());

  // The Overview: "live · blk N" with N a block the node has, and its tiles.
  ASSERT_TRUE(b.load_and_wait(kScan + "#/", "document.querySelector('#livepip.live') !== null && document.querySelector('#view .stile') !== null"))
      << scan_state(b).dump();
  json s = scan_state(b);
  EXPECT_TRUE(s["live"].get<std::string>().starts_with("live  \u00b7  blk ")) << s.dump();
  EXPECT_TRUE(s["lit"].get<bool>());
  ASSERT_GE(s["tiles"].size(), 9u) << s.dump();
  EXPECT_EQ(s["tiles"][0][0], "block");
  const std::string shown = s["tiles"][0][1].get<std::string>();
  EXPECT_NE(s["live"].get<std::string>().find("blk " + shown), std::string::npos) << s.dump();
  const uint64_t head = f.node.head();
  uint64_t n = 0;
  for (char c : shown)
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<uint64_t>(c - '0');
  EXPECT_LE(n, head);
  EXPECT_EQ(s["tiles"][4][0], "block txs");
  EXPECT_EQ(s["outside"], json::array());

  // A new block shows up on the next poll.
  f.node.send();
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return scan_state(b).value("live", "").find("blk " + commas(f.node.head())) != std::string::npos; }, seconds(30)))
      << scan_state(b).dump();

  EXPECT_EQ(scan_state(b)["outside"], json::array());
  EXPECT_EQ(b.close(), 0);
}

TEST(ScanPageE2E, AHashFromTheAddressBarOpensItsTransaction) {
  Fixture f;
  auto& b = f.b();
  const std::string tx = f.node.send();
  ASSERT_FALSE(tx.empty());
  ASSERT_TRUE(b.load_and_wait(kLocal + "home.html"));

  // The hash goes into the address bar; the shell opens the Scan page with ?q=, the page searches
  // it and takes the query out of its address.
  b.eval("toolbar", "const u = document.getElementById('url'); u.value = " + json(tx).dump() +
                        "; document.getElementById('nav').requestSubmit(); return true;");
  const std::string searched = kScan + "#/search/" + tx, opened = kScan + "#/tx/" + tx;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        const std::string a = scan_state(b).value("href", "");
        return a == searched || a == opened;
      },
      seconds(60)))
      << scan_state(b).dump();
  ASSERT_TRUE(tx_view_or_error(b)) << scan_state(b).dump();
  json s = scan_state(b);
  EXPECT_EQ(s["q"], tx);
  EXPECT_EQ(s["outside"], json::array());
  ASSERT_NE(s["error"], "unknown") << "the explorer's route is not wired: " << s.dump();
  EXPECT_EQ(s["href"], opened);
  const std::string view = s["view"].get<std::string>();
  EXPECT_NE(view.find(tx), std::string::npos);
  EXPECT_NE(view.find("success"), std::string::npos);
  EXPECT_EQ(s["error"], "");
  EXPECT_EQ(b.close(), 0);
}

TEST(ScanPageE2E, TokenViewListsTheHoldersOfTheIndex) {
  Fixture f;
  auto& b = f.b();
  ASSERT_TRUE(b.load_and_wait(kScan + "#/token/" + kToken, "document.querySelector('#view .errp, #view .subtabs') !== null"))
      << scan_state(b).dump();
  json s = scan_state(b);
  ASSERT_NE(s["error"], "unknown") << "the explorer's route is not wired: " << s.dump();
  // The view asks again while the index fetch runs; the holders arrive from the index.
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        json r = b.eval("page", "return Array.from(document.querySelectorAll('#view tbody tr')).map((r) => r.textContent).join('|')");
        const std::string rows = r.is_string() ? r.get<std::string>() : "";
        return rows.find("0xf39fd6") != std::string::npos && rows.find("0x709979") != std::string::npos;
      },
      seconds(60)))
      << scan_state(b).dump();
  s = scan_state(b);
  EXPECT_NE(s["view"].get<std::string>().find("ANV"), std::string::npos);
  EXPECT_EQ(s["outside"], json::array());
  EXPECT_EQ(b.close(), 0);
}

// The wallet's link to a testnet transaction, as the address field sends it, opens the Scan view
// of that transaction read from the testnet's node (the mainnet's endpoint is closed), with the
// testnet named in the header and the view.
TEST(ScanPageE2E, ATestnetTransactionLinkReadsTheTestnetNode) {
  TempDir dir;
  Anvil testnet{46630};
  rhc::RpcClient rpc = rhc::rpc_client_new(testnet.url(), 30);
  auto sent = rhc::rpc_call(rpc, "eth_sendTransaction", json::array({{{"from", kDev}, {"to", kPeer}, {"value", "0x1"}}}));
  ASSERT_TRUE(sent && sent->is_string());
  const std::string tx = sent->get<std::string>();
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        auto r = rhc::rpc_call(rpc, "eth_getTransactionReceipt", json::array({tx}));
        return r && r->is_object();
      },
      seconds(60)));
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"rpc.46630", testnet.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path() / "data", .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}}};
  b.wait_loaded();

  b.eval("toolbar", "const u = document.getElementById('url'); u.value = " +
                        json("ombrix://scan?q=" + tx + "&chain=46630").dump() +
                        "; document.getElementById('nav').requestSubmit(); return true;");
  ASSERT_TRUE(tx_view_or_error(b)) << scan_state(b).dump();
  json s = scan_state(b);
  EXPECT_EQ(s["error"], "");
  EXPECT_EQ(s["href"], kScan + "#/tx/" + tx) << "a fresh wallet's network, the testnet, needs no chain in the hash";
  const std::string view = s["view"].get<std::string>();
  EXPECT_NE(view.find(tx), std::string::npos);
  EXPECT_NE(view.find("success"), std::string::npos);
  EXPECT_NE(view.find("Robinhood Chain Testnet \u00b7 46630"), std::string::npos) << view;
  EXPECT_EQ(b.eval("page", "return document.querySelector('header .kicker').textContent;"),
            "SCAN \u00b7 ROBINHOOD CHAIN TESTNET \u00b7 46630");
  EXPECT_EQ(s["outside"], json::array());
  EXPECT_EQ(b.close(), 0);
}

namespace {

std::string word_of(const std::string& hex_digits) { return std::string(64 - hex_digits.size(), '0') + hex_digits; }
std::string addr_word(const char* a) { return std::string(24, '0') + std::string(a).substr(2); }

// A call's hash once mined on `rpc`, its receipt in `rc`.
std::string mined(rhc::RpcClient& rpc, json tx, json* rc = nullptr) {
  auto sent = rhc::rpc_call(rpc, "eth_sendTransaction", json::array({std::move(tx)}));
  EXPECT_TRUE(sent && sent->is_string());
  const std::string hash = sent && sent->is_string() ? sent->get<std::string>() : "";
  json got;
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        auto r = rhc::rpc_call(rpc, "eth_getTransactionReceipt", json::array({hash}));
        return r && (got = *r).is_object();
      },
      seconds(60)));
  if (rc) *rc = got;
  return hash;
}

std::string hex_text(rhc::RpcClient& rpc, const std::string& method, json params) {
  auto r = rhc::rpc_call(rpc, method, std::move(params));
  return r && r->is_string() ? r->get<std::string>() : "";
}

uint64_t quantity(const std::string& hex) { return hex.empty() ? 0 : std::stoull(hex, nullptr, 16); }

// Waits until the page shows `text` in its view; false after 60 s.
bool view_shows(BrowserProcess& b, const std::string& text) {
  return BrowserProcess::wait_until([&] { return scan_state(b).value("view", "").find(text) != std::string::npos; }, seconds(60));
}

}  // namespace

// A fresh wallet is on the testnet, with a mainnet node beside it far ahead: Scan starts on the
// testnet; a testnet token payment of 2^128 + 5 base units, its hash typed in the address bar and in
// Scan's search, opens the testnet's view with the testnet's head in its confirmations and its
// transfer row with every digit; addresses typed in Scan's search and in the address bar show their
// testnet balance and nonce; the Overview and the toolbar's chain pill read the testnet's head.
TEST(ScanPageE2E, TheTestnetIsAChainOfScanBesideTheMainnet) {
  TempDir dir;
  Anvil mainnet{4663}, testnet{46630};
  rhc::RpcClient main_rpc = rhc::rpc_client_new(mainnet.url(), 30), test_rpc = rhc::rpc_client_new(testnet.url(), 30);
  ASSERT_TRUE(rhc::rpc_call(main_rpc, "anvil_mine", json::array({"0x3e8"})));  // the mainnet a thousand blocks ahead
  json compiled = json::parse(command_output("node " + (source_dir() / "tests/wallet/compile_contracts.cjs").string() + " " +
                                             (source_dir() / "tests/scan").string() + " ScanToken").value_or("{}"));
  ASSERT_TRUE(compiled.contains("ScanToken"));
  json created;
  mined(test_rpc, {{"from", kDev}, {"data", compiled["ScanToken"]}}, &created);
  const std::string token = created.value("contractAddress", "");
  ASSERT_EQ(token.size(), 42u);
  // mint(dev, 2^129), then transfer(peer, 2^128 + 5).
  mined(test_rpc, {{"from", kDev}, {"to", token}, {"data", "0x40c10f19" + addr_word(kDev) + word_of("2" + std::string(32, '0'))}});
  json rc;
  const std::string tx = mined(test_rpc, {{"from", kDev}, {"to", token},
                                          {"data", "0xa9059cbb" + addr_word(kPeer) + word_of("1" + std::string(31, '0') + "5")}}, &rc);
  const uint64_t block = quantity(rc.value("blockNumber", ""));
  const uint64_t head = quantity(hex_text(test_rpc, "eth_blockNumber", json::array()));
  ASSERT_LT(head, 100u);

  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"rpc.4663", mainnet.url()}, {"rpc.46630", testnet.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path() / "data", .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}}};
  b.wait_loaded();

  // The hash in the address bar: the testnet's transaction, with the testnet's head.
  b.eval("toolbar", "const u = document.getElementById('url'); u.value = " + json(tx).dump() +
                        "; document.getElementById('nav').requestSubmit(); return true;");
  ASSERT_TRUE(tx_view_or_error(b)) << scan_state(b).dump();
  ASSERT_TRUE(view_shows(b, "STK")) << scan_state(b).dump();
  json s = scan_state(b);
  EXPECT_EQ(s["error"], "");
  const std::string view = s["view"].get<std::string>();
  EXPECT_NE(view.find("Robinhood Chain Testnet \u00b7 46630"), std::string::npos) << view;
  EXPECT_NE(view.find(commas(head - block + 1) + " Block Confirmations"), std::string::npos) << view;
  EXPECT_NE(view.find("340,282,366,920,938,463,463,374,607,431,768.211461"), std::string::npos) << "the whole word: " << view;
  EXPECT_NE(view.find("ERC-20 Token Transfers (1)"), std::string::npos) << view;
  EXPECT_EQ(b.eval("page", "return document.querySelector('header .kicker').textContent;"),
            "SCAN \u00b7 ROBINHOOD CHAIN TESTNET \u00b7 46630");

  // The sender typed in Scan's search: its testnet balance and nonce.
  const std::string wei = hex_text(test_rpc, "eth_getBalance", json::array({kDev, "latest"}));
  const std::string balance = rhc::scan::digits_amount_text(rhc::scan::hex_word_digits(wei).value_or(""), 18, "ETH");
  const uint64_t nonce = quantity(hex_text(test_rpc, "eth_getTransactionCount", json::array({kDev, "latest"})));
  b.eval("page", "const q = document.getElementById('q'); q.value = " + json(kDev).dump() +
                     "; document.getElementById('go').requestSubmit(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        json t = scan_state(b);
        for (const auto& tile : t.value("tiles", json::array()))
          if (tile[0] == "ETH") return true;
        return false;
      },
      seconds(60)))
      << scan_state(b).dump();
  s = scan_state(b);
  json want_tiles = json::array();
  for (const auto& tile : s["tiles"])
    if (tile[0] == "ETH" || tile[0] == "nonce") want_tiles.push_back(tile);
  EXPECT_EQ(want_tiles, (json::array({{"ETH", balance}, {"nonce", std::to_string(nonce)}}))) << s.dump();
  EXPECT_NE(s["view"].get<std::string>().find("keeps no history of this chain"), std::string::npos) << s.dump();
  EXPECT_EQ(s["view"].get<std::string>().find("catching up"), std::string::npos);

  // The hash typed in Scan's search, and the address typed in the address bar: the testnet's too.
  b.eval("page", "const q = document.getElementById('q'); q.value = " + json(tx).dump() +
                     "; document.getElementById('go').requestSubmit(); return true;");
  ASSERT_TRUE(view_shows(b, commas(head - block + 1) + " Block Confirmations")) << scan_state(b).dump();
  EXPECT_EQ(scan_state(b)["href"], kScan + "#/tx/" + tx);
  b.eval("toolbar", "const u = document.getElementById('url'); u.value = " + json(kPeer).dump() +
                        "; document.getElementById('nav').requestSubmit(); return true;");
  const std::string peer_wei = hex_text(test_rpc, "eth_getBalance", json::array({kPeer, "latest"}));
  const json peer_want = {{"ETH", rhc::scan::digits_amount_text(rhc::scan::hex_word_digits(peer_wei).value_or(""), 18, "ETH")},
                          {"nonce", "0"}};
  json peer_state;
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        peer_state = scan_state(b);
        json figures = json::object();
        for (const auto& tile : peer_state.value("tiles", json::array()))
          if (tile[0] == "ETH" || tile[0] == "nonce") figures[tile[0].get<std::string>()] = tile[1];
        return peer_state.value("href", "").find(std::string("#/addr/") + kPeer) != std::string::npos && figures == peer_want;
      },
      seconds(60)))
      << peer_state.dump();

  // The Overview and the toolbar read the testnet's head, not the mainnet's thousand.
  b.eval("page", "document.querySelector('#tabs button[data-tab=head]').click(); return true;");
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return scan_state(b).value("live", "").find("blk " + commas(head)) != std::string::npos; }, seconds(30)))
      << scan_state(b).dump();
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] {
        json l = b.eval("toolbar", "return document.querySelector('#chain .label').textContent;");
        return l.is_string() && l.get<std::string>() == "RHC Testnet " + std::to_string(head);
      },
      seconds(30)))
      << b.eval("toolbar", "return document.querySelector('#chain .label').textContent;").dump();
  EXPECT_EQ(scan_state(b)["outside"], json::array());
  EXPECT_EQ(b.close(), 0);
}

// A node that cannot give an address's balance: the address view says the balance could not be
// read, offers Retry, and shows the nonce it did read; never "0 ETH".
TEST(ScanPageE2E, ABalanceTheNodeCouldNotGiveIsSaidToBeUnread) {
  TempDir dir;
  FakeRpcNode node;
  node.result("eth_blockNumber", "0x10");
  node.result("eth_getTransactionCount", "0x2");
  node.result("eth_getCode", "0x");
  node.result("eth_gasPrice", "0x7");
  node.error("eth_getBalance", {{"code", -32000}, {"message", "header not found"}});
  node.handle("eth_getBlockByNumber", [](const json& p) { return json{{"number", p.at(0)}, {"timestamp", "0x10"}, {"transactions", json::array()}}; });
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"rpc.46630", node.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path() / "data", .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}}};
  b.wait_loaded();
  ASSERT_TRUE(b.load_and_wait(kScan + "#/addr/" + kPeer, "document.querySelector('#view .stile') !== null")) << scan_state(b).dump();
  json s = scan_state(b);
  json figures = json::object();
  for (const auto& tile : s["tiles"]) figures[tile[0].get<std::string>()] = tile[1];
  EXPECT_EQ(figures.value("ETH", ""), "could not be read Retry") << s.dump();
  EXPECT_EQ(figures.value("nonce", ""), "2") << s.dump();
  EXPECT_EQ(s["view"].get<std::string>().find("0 ETH"), std::string::npos);
  EXPECT_EQ(b.eval("page", "return !!Array.from(document.querySelectorAll('.unread button')).find((x) => x.textContent === 'Retry');"), true);
  EXPECT_EQ(b.close(), 0);
}

// The wallet's Activity says what each of this device's sends did, read back from the chain: a
// deploy, a call by its method, a token payment with its amount, token and recipient.
TEST(ScanPageE2E, WalletActivitySaysWhatEachSendDid) {
  const std::string phrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  const std::string me = "0x9858effd232b4033e47d90003d41ec34ecaeda94";  // m/44'/60'/0'/0/0 of the phrase
  TempDir dir;
  private_keyring(dir.path());
  write_fixture_wallet(dir.path(), phrase, "2468");
  if (HasFatalFailure()) return;
  Anvil testnet{46630};
  rhc::RpcClient rpc = rhc::rpc_client_new(testnet.url(), 30);
  mined(rpc, {{"from", kDev}, {"to", me}, {"value", "0xde0b6b3a7640000"}});  // 1 ETH
  ASSERT_TRUE(rhc::rpc_call(rpc, "anvil_impersonateAccount", json::array({me})));
  json compiled = json::parse(command_output("node " + (source_dir() / "tests/wallet/compile_contracts.cjs").string() + " " +
                                             (source_dir() / "tests/scan").string() + " ScanToken").value_or("{}"));
  ASSERT_TRUE(compiled.contains("ScanToken"));
  json created;
  const std::string deploy = mined(rpc, {{"from", me}, {"data", compiled["ScanToken"]}}, &created);
  const std::string token = created.value("contractAddress", "");
  ASSERT_EQ(token.size(), 42u);
  const std::string mint = mined(rpc, {{"from", me}, {"to", token}, {"data", "0x40c10f19" + addr_word(me.c_str()) + word_of("4c4b40")}});
  const std::string pay = mined(rpc, {{"from", me}, {"to", token}, {"data", "0xa9059cbb" + addr_word(kPeer) + word_of("16e360")}});
  // This device's journal of them, as its sends leave it.
  for (const auto& h : {deploy, mint, pay}) ASSERT_TRUE(rhc::journal_record(h, 46630, me, "confirmed"));

  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"rpc.46630", testnet.url()}, {"explorer.46630", explorer.url()}}.dump();
  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}}};
  b.wait_loaded();
  unlock(b, "2468");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(b.load_and_wait(kLocal + "wallet.html", "document.getElementById('actList') !== null"));
  auto rows = [&] {
    json r = b.eval("page", "return Array.from(document.querySelectorAll('#actList .w-row')).map((r) => ["
                            "r.querySelector('.t').textContent, r.querySelector('.s').textContent,"
                            "(r.querySelector('.end') || {}).textContent || '']);");
    return r.is_array() ? r : json::array();
  };
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        json r = rows();
        return r.size() == 3 && r[2][0] == "Deployed a contract";
      },
      seconds(60)))
      << rows().dump();
  json r = rows();
  EXPECT_EQ(r[0][0], "Sent STK") << r.dump();
  EXPECT_NE(r[0][1].get<std::string>().find("0x7099"), std::string::npos) << "the recipient, not the token: " << r.dump();
  EXPECT_NE(r[0][2].get<std::string>().find("1.5"), std::string::npos) << r.dump();
  EXPECT_EQ(r[1][0], "Called mint") << r.dump();
  for (const auto& row : r) EXPECT_NE(row[1].get<std::string>().find("Confirmed"), std::string::npos) << row.dump();
  EXPECT_EQ(b.close(), 0);
}
