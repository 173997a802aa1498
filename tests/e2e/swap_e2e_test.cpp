// A swap from the swap page in the real browser under Xvfb. Two local chain nodes (anvil with
// chain ids 4663 and 46630, reached through OMBRIX_ENDPOINTS) and the fake route aggregator, whose
// steps call a route contract standing as the aggregator's executor on the 4663 node: it pays
// whomever the call data names (a minimal ERC-20 with transfer logs at the USDG and AAPL
// addresses). A fixture wallet funded from a dev account is unlocked on the lock page;
// "ombrix://swap" opens the page. First the hostile routes a hostile aggregator can give through
// that contract are quoted, each refused with its reason before any window opens, nothing sent and
// no allowance given; then ETH -> USDG is quoted, its effect shown and reviewed, the sheet's
// control is slid with the real pointer, the Authorize window asks the effect and is clicked, and
// the sheet ends with the hash while both balances move on chain. Nothing the run wrote or
// answered holds the seed, the key or the passcode.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "core/digest.h"
#include "core/json.h"
#include "core/text.h"
#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/fake_aggregator.h"
#include "kit/fake_http.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"
#include "lock_steps.h"
#include "rhc/abi.h"
#include "rhc/address.h"
#include "rhc/calls.h"
#include "rhc/route/quote.h"
#include "rhc/rpc.h"
#include "rhc/signer.h"
#include "sign_steps.h"
#include "wallet/seed.h"
#include "../route/world.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const char* kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
const char* kPasscode = "7315";
const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";  // anvil's first account
const char* kEth = "0x0000000000000000000000000000000000000000";
const char* kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
const char* kAapl = "0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9";
const char* kThief = "0x000000000000000000000000000000000000bEEF";

// One chain node and the calls the test makes on it; each call that fails is a test failure.
struct Chain {
  explicit Chain(uint64_t id) : node(id), client(rhc::rpc_client_new(node.url(), 30)) {}
  json call(const std::string& method, json params) {
    auto r = rhc::rpc_call(client, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  json mined(const std::string& hash) {
    json rc;
    BrowserProcess::wait_until([&] { return (rc = call("eth_getTransactionReceipt", json::array({hash}))).is_object(); },
                               std::chrono::seconds(60));
    return rc;
  }
  json dev_send(json tx) {
    tx["from"] = kDev;
    return mined(call("eth_sendTransaction", json::array({tx})));
  }
  core::u128 eth_of(const std::string& who) { return rhc::hex_u128(call("eth_getBalance", json::array({who, "latest"}))); }
  core::u128 usdg_of(const std::string& who, const char* token = kUsdg) {
    return rhc::hex_u128(call("eth_call", json::array({{{"to", token}, {"data", rhc::route::balance_data(who)}}, "latest"})));
  }
  core::u128 allowance(const std::string& owner, const std::string& spender) {
    return rhc::hex_u128(
        call("eth_call", json::array({{{"to", kUsdg}, {"data", rhc::route::allowance_data(owner, spender)}}, "latest"})));
  }
  Anvil node;
  rhc::RpcClient client;
};

std::string word(core::u128 v) {
  std::string h(64, '0');
  for (int i = 63; i >= 0 && v; --i, v >>= 4) h[static_cast<size_t>(i)] = "0123456789abcdef"[static_cast<int>(v & 15)];
  return h;
}
std::string word(const std::string& address) { return std::string(24, '0') + core::ascii_lower(address.substr(2)); }
std::string sel(const char* sig) {
  auto s = rhc::abi_selector(sig);
  return rhc::hex_0x(std::span<const uint8_t>(s.data(), s.size()));
}
// multicall(bytes[]) of the calls (each "0x" and hex).
std::string multicall(const std::vector<std::string>& calls) {
  std::string offsets, tails;
  size_t at = 32 * calls.size();
  for (const auto& c : calls) {
    std::string body = c.substr(2);
    const size_t n = body.size() / 2;
    offsets += word(at);
    body.append((64 - body.size() % 64) % 64, '0');
    tails += word(n) + body;
    at += 32 + body.size() / 2;
  }
  return sel("multicall(bytes[])") + word(32) + word(calls.size()) + offsets + tails;
}

json page_card(BrowserProcess& b) {
  return b.eval("page", "const t = (id) => document.getElementById(id).textContent;"
                        "return {shown: !document.getElementById('rCard').hidden, status: t('rStatus'), who: t('rWho'),"
                        " go: !document.getElementById('rGo').disabled, out: t('rOut'), note: t('rNote'), time: t('rTime')};");
}

// Picks the pair and amount on the page as a person does, then quotes and waits for the answer.
json quote_on_page(BrowserProcess& b, const char* from, const char* to, const char* amount) {
  b.eval("page", std::string(R"JS(
    const pick = (id, sym) => { const s = document.getElementById(id);
      for (const o of s.options) if (o.textContent === sym) s.value = o.value;
      s.dispatchEvent(new Event('change')); };
    pick('rFrom', )JS") + json(from).dump() + "); pick('rTo', " + json(to).dump() + R"JS();
    const a = document.getElementById('rAmt'); a.value = )JS" + json(amount).dump() + R"JS(;
    a.dispatchEvent(new Event('input'));
    document.getElementById('rStatus').textContent = '';
    document.getElementById('rQuote').click(); return true;)JS");
  json card;
  BrowserProcess::wait_until(
      [&] {
        const std::string s = (card = page_card(b))["status"];
        return !s.empty() && s != "Quoting and simulating…";
      },
      std::chrono::seconds(60));
  return card;
}

}  // namespace

TEST(SwapE2E, EthToUsdgFromTheSwapPageIsAuthorizedAndMovesBothBalances) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kPhrase, kPasscode);
  if (HasFatalFailure()) return;
  auto seed = wallet::mnemonic_seed(kPhrase);
  auto key = wallet::derive_account_key(std::span<const uint8_t, 64>(seed.data(), 64));
  ASSERT_TRUE(key.has_value());
  auto signer = rhc::DeviceSigner::from_secret(std::span<const uint8_t, 32>(key->data(), 32));
  ASSERT_TRUE(signer);
  const std::string me = rhc::hex_0x(signer->address());

  Chain main(4663), test(46630);
  main.dev_send({{"to", me}, {"value", "0xde0b6b3a7640000"}});  // 1 ETH
  auto compile = [](const char* dir, const char* names) {
    return json::parse(command_output("node " + (source_dir() / "tests/wallet/compile_contracts.cjs").string() + " " +
                                      (source_dir() / dir).string() + " " + names)
                           .value_or(""));
  };
  json compiled = compile("tests/route", "RouteToken RouteRouter");
  const std::string token = main.dev_send({{"data", compiled["RouteToken"]}}).value("contractAddress", "");
  const json token_code = main.call("eth_getCode", json::array({token, "latest"}));
  main.call("anvil_setCode", json::array({kUsdg, token_code}));
  main.call("anvil_setCode", json::array({kAapl, token_code}));
  const std::string router = main.dev_send({{"data", compiled["RouteRouter"]}}).value("contractAddress", "");
  ASSERT_FALSE(router.empty());
  const std::string router_sum = rhc::checksum_address(*rhc::parse_address(router));
  const std::string me_sum = rhc::checksum_address(*rhc::parse_address(me));
  main.dev_send({{"to", kUsdg}, {"data", sel("mint(address,uint256)") + word(router) + word(1000000000)}});
  main.dev_send({{"to", router}, {"value", "0xde0b6b3a7640000"}});
  main.dev_send({{"to", kUsdg}, {"data", sel("mint(address,uint256)") + word(me) + word(10000000)}});  // 10 USDG
  main.dev_send({{"to", kAapl}, {"data", sel("mint(address,uint256)") + word(me) + word(core::u128{5000000000000000000ull})}});
  // Allowances an earlier route of this wallet left with the contract: 10 USDG and 5 AAPL.
  main.call("anvil_impersonateAccount", json::array({me}));
  for (const char* t : {kUsdg, kAapl})
    main.mined(main.call("eth_sendTransaction",
                         json::array({{{"from", me}, {"to", t},
                                       {"data", sel("approve(address,uint256)") + word(router) +
                                                    word(t == kUsdg ? core::u128{10000000} : core::u128{5000000000000000000ull})}}})));
  main.call("anvil_stopImpersonatingAccount", json::array({me}));

  // The aggregator's honest step for 0.01 ETH: the contract pays this wallet 30 USDG.
  auto pay = [&](const std::string& to) {
    return sel("swapExactETHForTokens(address,uint256,address)") + word(std::string(kUsdg)) + word(30000000) + word(to);
  };
  auto sell = [&](const std::string& to) {
    return sel("swapExactTokensForETH(address,uint256,uint256,address)") + word(std::string(kUsdg)) + word(10000000) +
           word(core::u128{3300000000000000}) + word(to);
  };
  FakeAggregator agg;
  json step = routetest::provider_step({kEth, 4663, 18}, {kUsdg, 4663, 6}, "10000000000000000", "30000000", "29900000", me);
  step["transactionRequest"]["to"] = router;
  step["transactionRequest"]["data"] = pay(me);
  step["estimate"]["approvalAddress"] = router;
  json usdg_step = routetest::provider_step({kUsdg, 4663, 6}, {kEth, 4663, 18}, "10000000", "3300000000000000",
                                            "3283500000000000", me);
  usdg_step["transactionRequest"]["to"] = router;
  usdg_step["transactionRequest"]["data"] = sell(me);
  usdg_step["estimate"]["approvalAddress"] = router;
  agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  std::ofstream(dir.path() / "endpoints.json")
      << json{{"rpc.4663", main.node.url()},  {"rpc.46630", test.node.url()}, {"explorer.4663", explorer.url()},
              {"explorer.46630", explorer.url()}, {"lifi", agg.url()}, {"route.executor.4663", router}}
             .dump();

  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", (dir.path() / "endpoints.json").string()}}}};
  b.wait_loaded();
  unlock(b, kPasscode);
  if (HasFatalFailure()) return;
  const std::string win = wait_window("OMBRIX", std::chrono::seconds(60));
  ASSERT_FALSE(win.empty());

  // "ombrix://swap", asked for from the home page as its link does, leads to the page; every
  // answer the page gets is kept for the scan below.
  b.eval("page", "return ombrix.send({cmd: 'go', url: 'ombrix://swap'});");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/swap.html"); }, std::chrono::seconds(60))) << page_address(b);
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          return b.eval("page", "return document.querySelectorAll('#rFrom option').length > 0;") == true;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(60)));
  b.eval("page", R"JS(
    window.__answers = [];
    const keep = (name) => { const f = window[name]; window[name] = function () {
      __answers.push(JSON.stringify(Array.from(arguments))); return f.apply(this, arguments); }; };
    keep('__setWallet'); keep('__walletErr');
    const F = window.fetch;
    window.fetch = (...a) => F(...a).then((r) => { r.clone().text().then((t) => __answers.push(t)); return r; });
    return ombrix.send({cmd: 'wallet'});)JS");
  json card;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (card = page_card(b))["who"] != "No wallet yet"; }, std::chrono::seconds(60)))
      << card.dump();
  EXPECT_EQ(core::ascii_lower(card["who"].get<std::string>()), "from " + me);
  painted_shot(b, shots / "swap-page.png");

  // Hostile routes through the executor: each refused with its reason, before any window opens.
  const json nonce0 = main.call("eth_getTransactionCount", json::array({me, "pending"}));
  auto edit = [](json s, const char* key, json v) {
    s["transactionRequest"][key] = std::move(v);
    return s;
  };
  const std::string cannot = "This route cannot be signed: ";
  struct Hostile {
    const char* what;
    json step;
    bool eth_in;
    std::string status;
  } hostile[] = {
      {"another receiver", edit(step, "data", pay(kThief)), true,
       cannot + "This route pays the wallet no USDG: what it takes goes elsewhere."},
      {"a hidden second call",
       edit(step, "data", multicall({pay(me), sel("take(address,uint256)") + word(std::string(kAapl)) +
                                                  word(core::u128{5000000000000000000ull})})),
       true, cannot + "This route would also take the token " + std::string(kAapl) + " from the wallet."},
      {"an approval reused by another route", edit(usdg_step, "data", sell(kThief)), false,
       cannot + "This route pays the wallet no ETH: what it takes goes elsewhere."},
      {"a transfer dressed as a swap",
       edit(edit(usdg_step, "to", kAapl), "data",
            sel("transfer(address,uint256)") + word(std::string(kThief)) + word(core::u128{5000000000000000000ull})),
       false, cannot + "This route sends the transaction to " + std::string(kAapl) + ", not to LI.FI's contract " + router_sum + "."},
      {"extra native value in hex", edit(usdg_step, "value", "0xde0b6b3a7640000"), false,
       cannot + "This route would also send 1 ETH from the wallet, which its card does not show."},
      {"extra native value in decimal text", edit(usdg_step, "value", "2000000000000000000"), false,
       cannot + "This route would also send 2 ETH from the wallet, which its card does not show."},
  };
  for (const auto& h : hostile) {
    SCOPED_TRACE(h.what);
    agg.answer_json("/v1/quote", h.step);
    card = h.eth_in ? quote_on_page(b, "ETH", "USDG", "0.01") : quote_on_page(b, "USDG", "ETH", "10");
    EXPECT_EQ(card["status"], h.status) << card.dump();
    EXPECT_EQ(card["go"], false);
  }
  json asked0 = b.call(json{{"op", "prompts"}});
  if (asked0.contains("value")) asked0 = asked0["value"];
  EXPECT_TRUE(asked0.empty()) << asked0.dump();
  EXPECT_EQ(main.call("eth_getTransactionCount", json::array({me, "pending"})), nonce0) << "nothing sent";
  EXPECT_TRUE(main.allowance(me, router) == core::u128{10000000}) << "no allowance given";
  EXPECT_TRUE(main.usdg_of(me, kAapl) == core::u128{5000000000000000000ull});

  // Quoted: ETH -> USDG on Robinhood Chain through the same contract, paying this wallet.
  agg.answer_json("/v1/quote", step);
  card = quote_on_page(b, "ETH", "USDG", "0.01");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (card = page_card(b))["go"] == true; }, std::chrono::seconds(60)))
      << card.dump();
  EXPECT_EQ(card["out"], "30 USDG");
  EXPECT_EQ(card["status"], "Review the route, then sign.");
  b.eval("page", "document.getElementById('rCard').scrollIntoView(); return true;");
  painted_shot(b, shots / "swap-card.png");

  // Reviewed in the sheet, slid across, authorized in the shell's window.
  b.eval("page", "document.getElementById('rGo').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["visible"] == true; }, std::chrono::seconds(60)));
  json sheet = sign_sheet(b);
  EXPECT_EQ(sheet["title"], "Swap ETH → USDG");
  EXPECT_EQ(sheet["label"], "Sign and swap");
  const std::string effect = "You send 0.01 ETH. You receive at least 29.9 USDG at " + me_sum +
                             " (this wallet). Contract: LI.FI " + router_sum;
  EXPECT_EQ(sheet["rows"].back(), json::array({"What it does", effect}));
  painted_shot(b, shots / "swap-review.png");
  const core::u128 eth_before = main.eth_of(me);
  const json nonce = main.call("eth_getTransactionCount", json::array({me, "pending"}));
  slide_confirm(b, win);
  if (HasFatalFailure()) return;
  click_authorize(b, shots / "swap-authorize.png", [&] {
    EXPECT_EQ(main.call("eth_getTransactionCount", json::array({me, "pending"})), nonce) << "nothing before the click";
    // The window names the chain, the contract the sheet showed and the value the route carries.
    json asked = b.call(json{{"op", "prompts"}});
    if (asked.contains("value")) asked = asked["value"];
    ASSERT_FALSE(asked.empty());
    const std::string q = asked.back();
    EXPECT_TRUE(q.starts_with("Sign this swap transaction?\n" + effect + "\nCall: LI.FI route call " + pay(me).substr(0, 10) +
                              "\nNative value: 0.01 ETH\nNetwork: Robinhood Chain\nCall SHA-256: "))
        << q;
  });
  if (HasFatalFailure()) return;

  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["title"] == "Swapped"; }, std::chrono::seconds(90)))
      << sign_sheet(b).dump() << "\n" << slurp(b.data_dir() / "ombrix.log");
  sheet = sign_sheet(b);
  ASSERT_FALSE(sheet["rows"].empty());
  EXPECT_EQ(sheet["rows"].back()[0], "Tx");
  const std::string hash = sheet["rows"].back()[1];
  EXPECT_TRUE(std::regex_match(hash, std::regex("0x[0-9a-f]{64}"))) << hash;
  EXPECT_EQ(sheet["label"], "Open explorer");
  painted_shot(b, shots / "swap-done.png");

  // On chain: the swap ran, the ETH went to the swapper and the USDG came back.
  json receipt = main.mined(hash);
  EXPECT_EQ(receipt.value("status", ""), "0x1") << receipt.dump();
  // The signed transaction is the one reviewed: to the contract shown, with the value and on the
  // chain the window named.
  json tx = main.call("eth_getTransactionByHash", json::array({hash}));
  EXPECT_EQ(core::ascii_lower(tx.value("to", "")), core::ascii_lower(router)) << tx.dump();
  EXPECT_EQ(tx.value("value", ""), "0x2386f26fc10000");
  EXPECT_EQ(tx.value("chainId", ""), "0x1237");
  EXPECT_EQ(tx.value("input", ""), pay(me));
  EXPECT_TRUE(main.usdg_of(me) == core::u128{40000000});
  EXPECT_TRUE(main.eth_of(router) == core::u128{1010000000000000000});
  EXPECT_TRUE(main.eth_of(me) < eth_before - core::u128{10000000000000000});

  std::vector<std::string> answers = b.eval("page", "return window.__answers;").get<std::vector<std::string>>();
  EXPECT_FALSE(answers.empty());

  // A bridge through the executor whose start names another destination receiver: refused on
  // the bridge page before any window opens, nothing sent.
  json bridge = routetest::provider_step({kEth, 4663, 18}, {kEth, 8453, 18}, "10000000000000000", "9900000000000000",
                                         "9850500000000000", me);
  bridge["transactionRequest"]["to"] = router;
  bridge["transactionRequest"]["data"] =
      sel("startBridge(address,uint256)") + word(std::string(kThief)) + word(core::u128{8453});
  bridge["estimate"]["approvalAddress"] = router;
  agg.answer_json("/v1/quote", bridge);
  b.eval("page", "return ombrix.send({cmd: 'go', url: 'ombrix://bridge'});");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_is(b, "/bridge.html"); }, std::chrono::seconds(60))) << page_address(b);
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        try {
          return b.eval("page", "return document.querySelectorAll('#rToChain option').length > 1;") == true;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(60)));
  b.eval("page", "const s = document.getElementById('rToChain'); s.value = '8453'; s.dispatchEvent(new Event('change'));"
                 "return ombrix.send({cmd: 'wallet'});");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return page_card(b)["who"] != "No wallet yet"; }, std::chrono::seconds(60)));
  const json nonce1 = main.call("eth_getTransactionCount", json::array({me, "pending"}));
  card = quote_on_page(b, "ETH", "ETH", "0.01");
  EXPECT_EQ(card["status"], cannot + "This bridge delivers to " + std::string(kThief) + " on Base, not to this wallet.")
      << card.dump();
  EXPECT_EQ(card["go"], false);
  json asked = b.call(json{{"op", "prompts"}});
  if (asked.contains("value")) asked = asked["value"];
  EXPECT_EQ(asked.size(), 1u) << "only the honest swap asked";
  EXPECT_EQ(main.call("eth_getTransactionCount", json::array({me, "pending"})), nonce1);
  EXPECT_EQ(b.close(), 0);
  // The seed words, the key and the passcode appear nowhere: not in the data folder (ombrix.log
  // among it) and not in any answer of the run.
  const std::string key_hex = core::hex_lower(std::span<const uint8_t>(key->data(), 32));
  expect_no_secrets(b.data_dir(), answers, {"legal winner", "sausage worth", key_hex, std::string("\"") + kPasscode + "\""});
}
