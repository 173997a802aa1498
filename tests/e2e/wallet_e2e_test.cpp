// The device wallet in the real browser under Xvfb. On a local chain node (anvil, reached through
// OMBRIX_ENDPOINTS): a fixture wallet funded from a dev account is unlocked on the lock page, the
// wallet page is opened from the rail, ETH is sent through the page's send sheet (held with the
// real pointer, authorized in the Authorize window with a real click) and the sheet goes from
// review to wait to done while the balance moves on chain and on the page. On the testnet faucet
// site (its host pointed at a loopback server) the page gets the device address as a read-only
// provider and in its address field.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>

#include "core/digest.h"
#include "core/json.h"
#include "core/text.h"
#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"
#include "chain_steps.h"
#include "lock_steps.h"
#include "sign_steps.h"
#include "rhc/abi.h"
#include "rhc/address.h"
#include "rhc/rpc.h"
#include "rhc/amount_text.h"
#include "wallet/send.h"
#include "wallet/seed.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const char* kPhrase = kChainPhrase;
const char* kAddress = kChainAddress;
const char* kTo = "0x00000000000000000000000000000000000be5e7";

double page_eth(BrowserProcess& b) {
  auto t = b.eval("page", "const a = document.querySelector('#tokList .w-row[data-id=eth] .end .a');"
                          "return a ? a.textContent : '';").get<std::string>();
  t.erase(std::remove(t.begin(), t.end(), ','), t.end());
  return t.empty() ? -1 : std::stod(t);
}

void write_endpoints(const std::filesystem::path& file, const json& entries) { std::ofstream(file) << entries.dump(); }

// The creation code of the wallet tests' token and registry contracts, compiled with solc.
json test_contracts() {
  const std::string cmd = "node " + (source_dir() / "tests/wallet/compile_contracts.cjs").string();
  std::string out;
  if (FILE* f = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    ::pclose(f);
  }
  auto v = core::parse_lenient(out);
  return v && v->is_object() ? *v : json();
}

// A contract created by anvil's first account from `code`; its address ("" when none).
std::string deploy(Node& node, const std::string& code) {
  const json tx = node.call("eth_sendTransaction", json::array({{{"from", kChainDev}, {"data", code}}}));
  json rc;
  BrowserProcess::wait_until([&] { return (rc = node.call("eth_getTransactionReceipt", json::array({tx}))).is_object(); },
                             std::chrono::seconds(60));
  return rc.is_object() && rc.value("status", "") == "0x1" ? rc.value("contractAddress", "") : "";
}

// A call from anvil's first account, waited for until mined.
void dev_call(Node& node, const std::string& to, const rhc::Bytes& data) {
  const json tx = node.call("eth_sendTransaction",
                            json::array({{{"from", kChainDev}, {"to", to}, {"data", rhc::hex_0x(data)}}}));
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] { return node.call("eth_getTransactionReceipt", json::array({tx})).is_object(); }, std::chrono::seconds(60)));
}

std::string lower(std::string s) { return core::ascii_lower(s); }

// The 32-byte word of an address in call data.
std::string word_of(const std::string& address) { return std::string(24, '0') + lower(address).substr(2); }

// The data folder's keyring and fixture wallet (passcode 2468); the folder for screenshots.
std::filesystem::path fixture_folder(TempDir& dir) {
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kPhrase, "2468");
  return shots;
}

}  // namespace

TEST(WalletE2E, EthSentFromTheWalletPageIsAuthorizedAndLandsOnChain) {
  TempDir dir;
  const auto shots = fixture_folder(dir);
  if (HasFatalFailure()) return;

  Node node;
  auto call = [&](const std::string& method, json params) { return node.call(method, std::move(params)); };
  auto eth_of = [&](const char* who) { return node.eth_of(who); };
  ASSERT_TRUE(node.fund());
  ASSERT_DOUBLE_EQ(eth_of(kAddress), 2.0);

  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  write_endpoints(dir.path() / "endpoints.json", {{"rpc.46630", node.anvil.url()}, {"explorer.46630", explorer.url()}});
  // The C locale, as on many a minimal system: the page still formats its amounts.
  BrowserProcess b{{.data_base = dir.path(),
                    .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()}, {"LC_ALL", "C.UTF-8"},
                            {"LANGUAGE", ""}}}};
  b.wait_loaded();
  EXPECT_EQ(b.eval("page", "return Intl.getCanonicalLocales(navigator.language).length;"), 1) << "a valid language tag";
  unlock(b, "2468");
  if (HasFatalFailure()) return;

  // The wallet from the rail, with the funded balance on it.
  const std::string win = wait_window("OMBRIX", std::chrono::seconds(60));
  ASSERT_FALSE(win.empty());
  auto [rx, ry] = centre_of(b, "sidebar", "button.item[data-id=wallet]");
  click_at(win, rx, ry);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/wallet.html"); }, std::chrono::seconds(60)))
      << page_address(b);
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_eth(b) == 2.0; }, std::chrono::seconds(60)))
      << b.eval("page", "return [location.href, document.getElementById('tokList').innerText, document.getElementById('statusLine').innerText];").dump();

  // The send sheet, filled and reviewed.
  b.eval("page", "document.getElementById('actSend').click();"
                 "const set = (id, v) => { const e = document.getElementById(id); e.value = v;"
                 "  e.dispatchEvent(new Event('input', {bubbles: true})); };"
                 "set('sdTo', " + json(kTo).dump() + "); set('sdAmt', '0.5');"
                 "document.getElementById('sdReview').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["visible"] == true; }, std::chrono::seconds(60)));
  json sheet = sign_sheet(b);
  EXPECT_EQ(sheet["title"], "Send ETH");
  EXPECT_EQ(sheet["label"], "Sign and send");
  EXPECT_EQ(sheet["waiting"], false);
  ASSERT_GE(sheet["rows"].size(), 2u) << sheet.dump();
  EXPECT_EQ(sheet["rows"][sheet["rows"].size() - 2], json::array({"Amount", "0.5 ETH"})) << sheet.dump();
  EXPECT_TRUE(std::regex_match(sheet["rows"].back().dump(), std::regex(R"(\["Network fee","up to 0\.[0-9]+ ETH"\])")))
      << sheet.dump();
  screenshot(b, shots / "wallet-review.png");

  // Slid across with the real pointer: the sheet waits and the shell asks in its own window.
  slide_confirm(b, win);
  if (HasFatalFailure()) return;
  click_authorize(b, shots / "wallet-authorize.png",
                  [&] { EXPECT_DOUBLE_EQ(eth_of(kTo), 0.0) << "nothing is sent before the person authorizes"; });
  if (HasFatalFailure()) return;

  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["title"] == "Sent"; }, std::chrono::seconds(60)))
      << sign_sheet(b).dump();
  sheet = sign_sheet(b);
  EXPECT_EQ(sheet["error"], "");
  ASSERT_FALSE(sheet["rows"].empty());
  EXPECT_EQ(sheet["rows"].back()[0], "Tx");
  const std::string hash = sheet["rows"].back()[1];
  EXPECT_TRUE(std::regex_match(hash, std::regex("0x[0-9a-f]{64}"))) << hash;
  json receipt = call("eth_getTransactionReceipt", json::array({hash}));
  EXPECT_EQ(receipt.value("status", ""), "0x1") << receipt.dump();
  EXPECT_DOUBLE_EQ(eth_of(kTo), 0.5);
  const double left = eth_of(kAddress);
  EXPECT_LT(left, 1.5);
  EXPECT_GT(left, 1.49);
  screenshot(b, shots / "wallet-sent.png");
  // The page follows the chain (at four digits; its refresh after the send shows the new balance).
  b.eval("page", "document.getElementById('total').click(); return true;");
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return page_eth(b) == std::round(left * 1e4) / 1e4; }, std::chrono::seconds(60)))
      << page_eth(b) << " on the page, " << left << " on chain";
  EXPECT_EQ(b.close(), 0);

  // Nothing the browser wrote during the run holds the seed words or the private key: the log,
  // the journal, the desk and every other file of the data folder.
  auto seed = wallet::mnemonic_seed(kPhrase);
  auto key = wallet::derive_account_key(std::span<const uint8_t, 64>(seed.data(), 64));
  ASSERT_TRUE(key.has_value());
  const std::string key_hex = core::hex_lower(std::span<const uint8_t>(key->data(), 32));
  expect_no_secrets(b.data_dir(), {}, {"abandon abandon", key_hex});
}

// Each send from the wallet page, and a payment from the pay page, is signed with exactly what its
// sheet and its Authorize window showed: the transaction the node received is decoded (recipient,
// value or token amount, chain) and held against both. A decimal comma is refused before any
// window, a name whose registry answer moves while the window is open is not sent, and a locked
// wallet signs nothing.
TEST(WalletE2E, WhatTheSheetAndTheAuthorizeWindowShowIsWhatIsSigned) {
  TempDir dir;
  const auto shots = fixture_folder(dir);
  if (HasFatalFailure()) return;

  Node node;
  ASSERT_TRUE(node.fund());
  const json code = test_contracts();
  ASSERT_TRUE(code.contains("TestToken") && code.contains("TestRegistry")) << code.dump();
  const std::string token = deploy(node, code["TestToken"]);
  const std::string registry = deploy(node, code["TestRegistry"]);
  ASSERT_FALSE(token.empty() || registry.empty());
  // 5000 TUSD (6 decimals) to the device wallet, which the wallet sends as USDG.
  dev_call(node, token, rhc::calldata_address_uint("transfer(address,uint256)", *rhc::parse_address(kAddress), 5000000000));
  if (HasFatalFailure()) return;

  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  // The mainnet's endpoints are loopback too: after a switch nothing leaves the machine.
  write_endpoints(dir.path() / "endpoints.json", {{"rpc.46630", node.anvil.url()},
                                                  {"explorer.46630", explorer.url()},
                                                  {"rpc.4663", node.anvil.url()},
                                                  {"explorer.4663", explorer.url()},
                                                  {"qns.registry.46630", registry}});
  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()}}}};
  b.wait_loaded();
  unlock(b, "2468");
  if (HasFatalFailure()) return;
  // The market file the wallet reads on every request, changed in place.
  auto change_market = [&](const std::function<void(json&)>& change) {
    const auto file = b.data_dir() / "market.json";
    auto m = core::parse_lenient(slurp(file));
    json market = m && m->is_object() ? *m : json::object();
    change(market);
    std::ofstream(file.string() + ".tmp") << market.dump(2);
    std::filesystem::rename(file.string() + ".tmp", file);
  };
  // The token as this net's USDG, and as QUSD (18 decimals to the wallet), for the pay page.
  change_market([&](json& m) { m["usdg"] = token; m["qusd"] = token; });
  const std::string win = wait_window("OMBRIX", std::chrono::seconds(60));
  ASSERT_FALSE(win.empty());
  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/wallet.html", "document.getElementById('actSend')"));
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_eth(b) == 2.0; }, std::chrono::seconds(60)));

  auto nonce = [&] { return node.call("eth_getTransactionCount", json::array({kAddress, "latest"})); };
  auto prompts = [&] {
    json r = b.call(json{{"op", "prompts"}});
    return r.contains("value") ? r["value"] : r;
  };
  const std::string alice = "0x00000000000000000000000000000000000A11cE";
  const std::string to = rhc::checksum_address(*rhc::parse_address(kTo));
  const std::string tail = "?\nNetwork: Robinhood Chain testnet (46630)\nThis authorizes a transaction from your device wallet.";
  struct Case {
    const char* what;
    const char* asset;
    std::string recipient, amount;
    std::string prompt;   // the Authorize question; "" when no window may open
    std::string tx_to;    // the transaction's recipient (the token for a token send)
    std::string value;    // its value
    std::string input;    // its call data
    std::string error;    // what the page shows when nothing is sent
    std::string sheet_amount;  // the sheet's Amount row
    bool move_name = false;    // the registry moves the name while the window is open
    bool switch_net = false;   // the wallet's network becomes the mainnet while the window is open
  } cases[] = {
      {"ETH to an address", "eth", kTo, "0.5", "Send 0.5 ETH to " + to + tail, kTo, "0x6f05b59d3b20000", "0x", "",
       "0.5 ETH"},
      {"a token to a name, with a thousands comma", "usdg", "alice.hood", "1,000.5",
       "Send 1000.5 USDG to " + alice + " (alice.hood)" + tail, token, "0x0",
       "0xa9059cbb" + word_of(alice) + std::string(56, '0') + "3ba26b20", "", "1000.5 USDG"},
      {"a decimal comma", "eth", kTo, "0,5", "", "", "", "", std::string(rhc::kDecimalComma), ""},
      {"a name that moves before signing", "eth", "alice.hood", "0.1",
       "Send 0.1 ETH to " + alice + " (alice.hood)" + tail, "", "", "", std::string(wallet::kNameMoved), "0.1 ETH", true},
      // A switch that lands between the question and the worker (as one queued behind a slow
      // refresh would): the send reviewed on the testnet is signed on no chain.
      {"a network switch between the question and the signature", "eth", kTo, "0.2", "Send 0.2 ETH to " + to + tail,
       "", "", "", std::string(wallet::kNetworkChanged), "0.2 ETH", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json sent_before = nonce();
    const size_t asked_before = prompts().size();
    b.eval("page", "for (const el of document.querySelectorAll('.ombrix-signsheet-second')) if (!el.hidden) el.click();"
                   "document.getElementById('actSend').click(); return true;");
    const std::string choice = "#sdChoices .w-choice[data-id=" + std::string(c.asset) + "]";
    ASSERT_TRUE(BrowserProcess::wait_until(
        [&] { return b.eval("page", "return !!document.querySelector('" + choice + "');") == true; }, std::chrono::seconds(60)))
        << b.eval("page", "return document.getElementById('sdChoices').innerHTML;").dump();
    b.eval("page", "document.querySelector('" + choice + "').click();"
                   "const set = (id, v) => { const e = document.getElementById(id); e.value = v;"
                   "  e.dispatchEvent(new Event('input', {bubbles: true})); };"
                   "set('sdTo', " + json(c.recipient).dump() + "); set('sdAmt', " + json(c.amount).dump() + ");"
                   "return true;");
    // A name is reviewed once its lookup has answered.
    if (c.recipient.find(".hood") != std::string::npos) {
      ASSERT_TRUE(BrowserProcess::wait_until(
          [&] { return b.eval("page", "return document.getElementById('sdHint').textContent;").get<std::string>().find("\u2192") != std::string::npos; },
          std::chrono::seconds(60)));
    }
    b.eval("page", "document.getElementById('sdReview').click(); return true;");
    if (c.prompt.empty()) {
      // The wallet's reading of the send refuses it: no sheet, no window, nothing signed.
      auto err = [&] { return b.eval("page", "return document.getElementById('sdErr').textContent;"); };
      ASSERT_TRUE(BrowserProcess::wait_until([&] { return err() == c.error; }, std::chrono::seconds(60))) << err().dump();
      EXPECT_EQ(sign_sheet(b)["visible"], false);
      EXPECT_EQ(prompts().size(), asked_before) << "no Authorize window for what cannot be signed";
      EXPECT_EQ(nonce(), sent_before);
      continue;
    }
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["visible"] == true; }, std::chrono::seconds(60)));
    json sheet = sign_sheet(b);
    ASSERT_GE(sheet["rows"].size(), 2u) << sheet.dump();
    EXPECT_EQ(sheet["rows"][sheet["rows"].size() - 2], json::array({"Amount", c.sheet_amount})) << sheet.dump();
    // The fee the signature may spend, as the wallet reads it from the node before the window.
    const std::string fee_row = sheet["rows"].back().dump();
    EXPECT_TRUE(std::regex_match(fee_row, std::regex(R"(\["Network fee","up to 0\.[0-9]+ ETH"\])"))) << fee_row;
    if (c.recipient.find(".hood") != std::string::npos) {
      EXPECT_EQ(sheet["rows"][3], json::array({"Resolves", alice})) << sheet.dump();
    }
    hold_confirm(b);
    if (HasFatalFailure()) return;
    click_authorize(b, shots / "wallet-signed-authorize.png", [&] {
      json asked = prompts();
      ASSERT_EQ(asked.size(), asked_before + 1);
      EXPECT_EQ(asked.back(), c.prompt);
      if (c.move_name) dev_call(node, registry, rhc::calldata_address("point(address)", *rhc::parse_address(kTo)));
      if (c.switch_net) change_market([](json& m) { m["net"] = "mainnet"; });
    });
    if (HasFatalFailure()) return;
    // The window goes before the next send may ask for one.
    ASSERT_TRUE(wait_window_gone("ombrix - authorize", std::chrono::seconds(60)));
    if (!c.error.empty()) {
      ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["title"] == "Not sent"; }, std::chrono::seconds(60)))
          << sign_sheet(b).dump();
      EXPECT_EQ(sign_sheet(b)["error"], c.error);
      EXPECT_EQ(nonce(), sent_before) << "the payment was signed after all";
      if (c.switch_net) change_market([](json& m) { m["net"] = "testnet"; });
      continue;
    }
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["title"] == "Sent"; }, std::chrono::seconds(60)))
        << sign_sheet(b).dump();
    const std::string hash = sign_sheet(b)["rows"].back()[1];
    json tx = node.call("eth_getTransactionByHash", json::array({hash}));
    EXPECT_EQ(lower(tx.value("to", "")), lower(c.tx_to)) << tx.dump();
    EXPECT_EQ(tx.value("value", ""), c.value);
    EXPECT_EQ(tx.value("input", ""), c.input);
    EXPECT_EQ(tx.value("chainId", ""), "0xb626");
    EXPECT_EQ(lower(tx.value("from", "")), lower(kAddress));
  }

  // The pay page: its sheet and window show the wallet's reading, and the transfer carries it.
  {
    const size_t asked_before = prompts().size();
    ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/pay.html?to=" + to + "&amt=0.000000001",
                                "document.getElementById('payBtn') && !document.getElementById('payBtn').disabled"));
    b.eval("page", "document.getElementById('payBtn').click(); return true;");
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["visible"] == true; }, std::chrono::seconds(60)));
    EXPECT_EQ(sign_sheet(b)["rows"].back(), json::array({"Amount", "0.000000001 QUSD"}));
    hold_confirm(b);
    if (HasFatalFailure()) return;
    click_authorize(b, shots / "wallet-signed-pay.png", [&] {
      json asked = prompts();
      ASSERT_EQ(asked.size(), asked_before + 1);
      EXPECT_EQ(asked.back(), "Send 0.000000001 QUSD to " + to + tail);
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["title"] == "Paid"; }, std::chrono::seconds(60)))
        << sign_sheet(b).dump();
    const std::string hash = sign_sheet(b)["rows"].back()[1];
    json tx = node.call("eth_getTransactionByHash", json::array({hash}));
    EXPECT_EQ(lower(tx.value("to", "")), lower(token)) << tx.dump();
    EXPECT_EQ(tx.value("value", ""), "0x0");
    EXPECT_EQ(tx.value("input", ""), "0xa9059cbb" + word_of(to) + std::string(56, '0') + "3b9aca00");  // 10^9
    EXPECT_EQ(tx.value("chainId", ""), "0xb626");
    ASSERT_TRUE(wait_window_gone("ombrix - authorize", std::chrono::seconds(60)));
  }

  // Locked: a send from a page is refused by the gate, with no window and nothing signed.
  const json sent_before = nonce();
  const size_t asked_before = prompts().size();
  b.eval("page", "ombrix.send({cmd: 'lock-session'}); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/lock.html"); }, std::chrono::seconds(60)));
  b.call(json{{"op", "serve"},
              {"path", "/pay.html"},
              {"body", "<!doctype html><meta charset=utf-8><title>pay test</title><script src=\"/ipc.js\"></script>"
                       "<script>window.__errs = []; window.__walletErr = (m) => window.__errs.push(m);</script>"
                       "<body>pay test</body>"}});
  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/pay.html", "window.ombrix && ombrix.send"));
  b.eval("page", "ombrix.send({cmd: 'wallet-send', asset: 'eth', to: " + json(to).dump() + ", amt: '0.5'}); return true;");
  EXPECT_TRUE(BrowserProcess::wait_until(
      [&] { return b.eval("page", "return window.__errs.join('|');") == "Unlock the wallet first."; }, std::chrono::seconds(60)))
      << b.eval("page", "return window.__errs;").dump();
  EXPECT_EQ(prompts().size(), asked_before);
  EXPECT_EQ(nonce(), sent_before);
  EXPECT_EQ(b.close(), 0);
}

TEST(WalletE2E, TheFaucetSiteGetsTheDeviceAddressAsAReadOnlyProvider) {
  TempDir dir;
  private_keyring(dir.path());
  write_fixture_wallet(dir.path(), kPhrase, "2468");
  if (HasFatalFailure()) return;

  // The faucet site and, at the same origin, its chain node.
  FakeHttp site;
  site.on("GET", "/", FakeResponse{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                   .body = "<!doctype html><title>faucet</title><form>"
                                           "<input id=to placeholder='Your wallet address'>"
                                           "<input id=pw type=password name=address></form>"});
  site.fallback([](const FakeRequest& r) {
    auto req = core::parse_lenient(r.body);
    json id = req && req->is_object() ? req->value("id", json(1)) : json(1);
    return FakeResponse{.body = json{{"jsonrpc", "2.0"}, {"id", id}, {"result", "0x2a"}}.dump()};
  });
  write_endpoints(dir.path() / "endpoints.json", {{"faucet.46630", site.url()}, {"rpc.46630", site.url() + "/rpc"},
                                                  {"explorer.46630", site.url() + "/explorer"}});
  // Under the C locale pages still get a valid language tag.
  BrowserProcess b{{.data_base = dir.path(),
                    .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()}, {"LC_ALL", "C.UTF-8"}, {"LANGUAGE", ""}}}};
  b.wait_loaded();
  EXPECT_EQ(b.eval("page", "return (1234.5).toLocaleString(navigator.language);"), "1,234.5");
  ASSERT_TRUE(b.load_and_wait(site.url() + "/", "window.ethereum && window.ethereum.selectedAddress"))
      << page_address(b);
  json v = b.eval("page", R"JS(
    const eth = window.ethereum;
    const refused = await eth.request({method: 'eth_sendTransaction', params: [{}]}).then(() => null, (e) => [e.code, e.message]);
    return {accounts: await eth.request({method: 'eth_requestAccounts'}), chain: await eth.request({method: 'eth_chainId'}),
            block: await eth.request({method: 'eth_blockNumber'}), refused,
            field: document.getElementById('to').value, password: document.getElementById('pw').value,
            ombrix: eth.isOmbrix};)JS");
  EXPECT_EQ(v["accounts"], json::array({kAddress}));
  EXPECT_EQ(v["chain"], "0xb626");
  EXPECT_EQ(v["block"], "0x2a") << "reads go to the testnet node";
  EXPECT_EQ(v["refused"], json::array({4001, "Sign in ombrix Wallet, not the faucet page."}));
  EXPECT_EQ(v["field"], kAddress);
  EXPECT_EQ(v["password"], "");
  EXPECT_EQ(v["ombrix"], true);
  bool forwarded = false;
  for (auto& r : site.journal())
    if (r.method == "POST" && r.path == "/rpc" && r.body.find("\"eth_blockNumber\"") != std::string::npos &&
        r.header("origin") == site.url())
      forwarded = true;
  EXPECT_TRUE(forwarded) << "the site's own read went to the node from the page";

  EXPECT_EQ(b.close(), 0);
}

// Two sends queued by a built-in page on an unlocked wallet, then the page view goes to an outside
// page while the first one's dialog is open: that dialog closes, the second send never gets one,
// and nothing leaves the device wallet.
TEST(WalletE2E, PromptsOfAPageThatWentAwayAreDroppedAndNothingIsSent) {
  TempDir dir;
  private_keyring(dir.path());
  write_fixture_wallet(dir.path(), kPhrase, "2468");
  if (HasFatalFailure()) return;
  Node node;
  ASSERT_TRUE(node.fund());

  FakeHttp outside;
  outside.on("GET", "/", FakeResponse{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                      .body = "<!doctype html><title>outside</title><p>an outside page"});
  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  write_endpoints(dir.path() / "endpoints.json", {{"rpc.46630", node.anvil.url()}, {"explorer.46630", explorer.url()}});
  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()}}}};
  b.wait_loaded();
  unlock(b, "2468");
  if (HasFatalFailure()) return;

  // A page at the pay page's address, which may send.
  b.call(json{{"op", "serve"},
              {"path", "/pay.html"},
              {"body", "<!doctype html><meta charset=utf-8><title>pay test</title><script src=\"/ipc.js\"></script>"
                       "<body>pay test</body>"}});
  ASSERT_TRUE(b.load_and_wait("ombrix://ombrix.localhost/pay.html", "window.ombrix && ombrix.send"));
  const std::string send = "ombrix.send({cmd: 'wallet-send', asset: 'eth', to: " + json(kTo).dump() + ", amt: '0.5'});";
  b.eval("page", send + send + "return true;");
  const std::string dialog = wait_window("ombrix - authorize", std::chrono::seconds(60));
  ASSERT_FALSE(dialog.empty()) << slurp(b.data_dir() / "ombrix.log");

  b.call(json{{"op", "load"}, {"view", "page"}, {"url", outside.url() + "/"}});
  EXPECT_TRUE(wait_window_gone("ombrix - authorize", std::chrono::seconds(60))) << "the dialog stayed over the outside page";
  // Both sends are dropped, each with its line; once the second is, nothing else can ask.
  auto dropped = [&] {
    const std::string log = slurp(b.data_dir() / "ombrix.log");
    size_t n = 0;
    for (size_t at = 0; (at = log.find("WalletSend from the page view dropped", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_TRUE(BrowserProcess::wait_until([&] { return dropped() == 2; }, std::chrono::seconds(60)))
      << slurp(b.data_dir() / "ombrix.log");
  EXPECT_NE(slurp(b.data_dir() / "ombrix.log").find("authorize: the dialog closed, the document that asked is gone"),
            std::string::npos);
  EXPECT_TRUE(wait_window_gone("ombrix - authorize", std::chrono::seconds(60))) << "a second dialog appeared";
  EXPECT_EQ(b.eval("page", "return location.href;"), outside.url() + "/");
  EXPECT_EQ(node.call("eth_getTransactionCount", json::array({kAddress, "pending"})), "0x0") << "a send left the wallet";
  EXPECT_EQ(node.eth_of(kTo), 0.0);
  EXPECT_EQ(b.close(), 0);
}
