// The Scan page in the real browser under Xvfb, with the chain's mainnet endpoint on a local node
// (anvil, chain id 4663) and the block explorer's index on a loopback fake: the Overview goes live
// on the node's head with its tiles; a transaction hash entered in the address bar is handed to the
// page (explorer.html?q=), which searches it, drops the query from its address and shows the
// transaction; the token view lists the holders the index gives; a link to a testnet transaction
// reads the testnet's node. Every resource the page loaded is on the browser's own origin.
#include <gtest/gtest.h>

#include <fstream>

#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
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
  EXPECT_EQ(s["href"], kScan + "#/tx/" + tx + "?chain=46630");
  const std::string view = s["view"].get<std::string>();
  EXPECT_NE(view.find(tx), std::string::npos);
  EXPECT_NE(view.find("success"), std::string::npos);
  EXPECT_NE(view.find("Robinhood Chain Testnet \u00b7 46630"), std::string::npos) << view;
  EXPECT_EQ(b.eval("page", "return document.querySelector('header .kicker').textContent;"),
            "SCAN \u00b7 ROBINHOOD CHAIN TESTNET \u00b7 46630");
  EXPECT_EQ(s["outside"], json::array());
  EXPECT_EQ(b.close(), 0);
}
