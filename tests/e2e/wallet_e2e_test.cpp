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
#include "rhc/rpc.h"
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

}  // namespace

TEST(WalletE2E, EthSentFromTheWalletPageIsAuthorizedAndLandsOnChain) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kPhrase, "2468");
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
  EXPECT_EQ(sheet["rows"].back(), json::array({"Amount", "0.5 ETH"}));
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
