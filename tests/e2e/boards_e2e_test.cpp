// The floor board in the real browser under Xvfb, on a local chain node (anvil). The fixture
// wallet's device key deploys the market, mints QUSD and opens the board through the economy
// worker before the browser starts; in the browser the board page takes a bid of 10 QUSD on a
// link (the sheet slid with the real pointer, the Authorize window clicked), and the link shows as
// #1 on the board and on the home page's floor card.
#include <gtest/gtest.h>

#include <fstream>

#include "core/endpoints.h"
#include "core/json.h"
#include "econ/ctx.h"
#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "chain_steps.h"
#include "lock_steps.h"
#include "sign_steps.h"
#include "rhc/address.h"
#include "rhc/rpc.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const char* kPhrase = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const char* kAddress = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";
const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";

// The chain as the test sets it up: the device funded, the market and the board deployed from
// the device key by the economy worker's own entry, 100 QUSD minted.
void open_board_on_chain(const std::string& rpc_url) {
  auto node = rhc::rpc_client_new(rpc_url, 30);
  auto tx = rhc::rpc_call(node, "eth_sendTransaction",
                          json::array({{{"from", kDev}, {"to", kAddress}, {"value", "0x1bc16d674ec80000"}}}));
  ASSERT_TRUE(tx);
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { auto r = rhc::rpc_call(node, "eth_getTransactionReceipt", json::array({*tx})); return r && r->is_object(); },
      std::chrono::seconds(60)));
  econ_as_fixture(kPhrase, {econ::req::Deploy{}, econ::req::Mint{"100"}, econ::req::OutbidDeploy{}});
}

}  // namespace

TEST(BoardsE2E, ABidOfTenQusdShowsAsNumberOneOnTheBoardAndTheHomeFloor) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kPhrase, "2468");
  if (HasFatalFailure()) return;
  Anvil anvil{46630};
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"rpc.46630", anvil.url()}, {"rpc.4663", anvil.url()}}.dump();
  ::setenv("OMBRIX_ENDPOINTS", endpoints.c_str(), 1);
  testkit::reload_endpoints();
  open_board_on_chain(anvil.url());
  if (HasFatalFailure()) return;

  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}}};
  b.wait_loaded();
  unlock(b, "2468");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/dedevorar.html", "!!window.__setOutbid && document.getElementById('openBox').hidden"))
      << page_address(b);
  b.eval("page", "const set = (id, v) => { const e = document.getElementById(id); e.value = v;"
                 "  e.dispatchEvent(new Event('input', {bubbles: true})); };"
                 "set('url', 'Example.com/?utm_source=x'); set('title', 'Example'); set('amt', '10');"
                 "document.getElementById('bidBtn').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["visible"] == true; }, std::chrono::seconds(60)))
      << b.eval("page", "return document.getElementById('hint').textContent;").dump();
  screenshot(b, shots / "boards-review.png");
  // The review shows the economy's reading: the board contract the bid goes to, the amount read
  // from what was typed, the network.
  const std::string board = rhc::checksum_address(
      *rhc::parse_address(json::parse(slurp(dir.path() / "ombrix" / "market.json")).value("outbid", "")));
  const json review = sign_sheet(b);
  EXPECT_EQ(review["rows"][0], json::array({"Network", "Robinhood Chain testnet (46630)"})) << review.dump();
  EXPECT_EQ(review["rows"][3], json::array({"Board", board})) << review.dump();
  EXPECT_EQ(review["rows"][4], json::array({"Amount", "10 QUSD"})) << review.dump();

  const std::string win = wait_window("OMBRIX", std::chrono::seconds(60));
  ASSERT_FALSE(win.empty());
  slide_and_authorize(b, win, shots / "boards-authorize.png");
  if (HasFatalFailure()) return;

  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["title"] == "Bid sent"; }, std::chrono::seconds(90)))
      << sign_sheet(b).dump() << "\n" << slurp(b.data_dir() / "ombrix.log");
  json first = b.eval("page", "const r = document.querySelector('#rows .rowbtn');"
                              "return r ? Array.from(r.children).map((c) => c.textContent) : [];");
  EXPECT_EQ(first, json::array({"#1", "Example", "https://example.com", "10"}));
  // The Authorize window asked for the amount as the economy reads it, and the bid the node
  // received carries exactly that amount (10 QUSD in 10^-18 units) on this chain.
  json asked = b.call(json{{"op", "prompts"}});
  if (asked.contains("value")) asked = asked["value"];
  ASSERT_EQ(asked.size(), 1u) << asked.dump();
  const std::string question = asked[0];
  EXPECT_TRUE(question.starts_with("Pay 10 QUSD to rank ")) << question;
  EXPECT_TRUE(question.ends_with("?\nContract: " + board + "\nNetwork: Robinhood Chain testnet (46630)")) << question;
  const json done = sign_sheet(b);
  ASSERT_EQ(done["rows"].back()[0], "Tx") << done.dump();
  auto rpc = rhc::rpc_client_new(anvil.url(), 30);
  auto tx = rhc::rpc_call(rpc, "eth_getTransactionByHash", json::array({done["rows"].back()[1]}));
  ASSERT_TRUE(tx && tx->is_object());
  EXPECT_EQ(tx->value("chainId", ""), "0xb626");
  EXPECT_EQ(core::ascii_lower(tx->value("to", "")), core::ascii_lower(board)) << tx->dump();
  EXPECT_NE(tx->value("input", "").find(std::string(48, '0') + "8ac7230489e80000"), std::string::npos) << tx->dump();
  EXPECT_EQ(b.eval("page", "return document.getElementById('lede').textContent;"), "Example");
  screenshot(b, shots / "boards-bid.png");

  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/home.html", "document.querySelectorAll('#floor .floor-card').length === 6"));
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        return b.eval("page", "const c = document.querySelectorAll('#floor .floor-card')[5];"
                              "return c.querySelector('.label').textContent + ' ' + c.querySelector('.title').textContent;") ==
               "#1 Example";
      },
      std::chrono::seconds(60)));
  screenshot(b, shots / "boards-home.png");
  EXPECT_EQ(b.close(), 0);
}
