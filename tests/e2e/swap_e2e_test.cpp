// A swap from the swap page in the real browser under Xvfb. Two local chain nodes (anvil with
// chain ids 4663 and 46630, reached through OMBRIX_ENDPOINTS) and the fake route aggregator, whose
// step calls a small swapper contract on the 4663 node that keeps the ETH and pays USDG (the
// minimal ERC-20's code at the USDG address). A fixture wallet funded from a dev account is
// unlocked on the lock page; "ombrix://swap" opens the page, ETH -> USDG is quoted and reviewed,
// the sheet's control is slid with the real pointer, the Authorize window is clicked, and the sheet
// ends with the hash while both balances move on chain. Nothing the run wrote or answered holds
// the seed, the key or the passcode.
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
  core::u128 usdg_of(const std::string& who) {
    return rhc::hex_u128(call("eth_call", json::array({{{"to", kUsdg}, {"data", rhc::route::balance_data(who)}}, "latest"})));
  }
  Anvil node;
  rhc::RpcClient client;
};

json page_card(BrowserProcess& b) {
  return b.eval("page", "const t = (id) => document.getElementById(id).textContent;"
                        "return {shown: !document.getElementById('rCard').hidden, status: t('rStatus'), who: t('rWho'),"
                        " go: !document.getElementById('rGo').disabled, out: t('rOut'), note: t('rNote'), time: t('rTime')};");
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
  json compiled = json::parse(command_output("node " + (source_dir() / "tests/wallet/compile_contracts.cjs").string() + " " +
                                  (source_dir() / "tests/exec").string() + " MiniToken RouteSwapper").value_or(""));
  const std::string token = main.dev_send({{"data", compiled["MiniToken"]}}).value("contractAddress", "");
  main.call("anvil_setCode", json::array({kUsdg, main.call("eth_getCode", json::array({token, "latest"}))}));
  const std::string swapper = main.dev_send({{"data", compiled["RouteSwapper"]}}).value("contractAddress", "");
  ASSERT_FALSE(swapper.empty());

  // The aggregator's step for 0.01 ETH: the swapper, paying 30 USDG.
  FakeAggregator agg;
  json step = routetest::provider_step({kEth, 4663, 18}, {kUsdg, 4663, 6}, "10000000000000000", "30000000", "29900000", me);
  step["transactionRequest"]["to"] = swapper;
  step["transactionRequest"]["data"] = rhc::hex_0x(rhc::calldata_uint("swap(uint256)", 30000000));
  step["estimate"]["approvalAddress"] = swapper;
  agg.answer_json("/v1/quote", step);
  agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
  FakeHttp explorer;
  explorer.fallback([](const FakeRequest&) { return FakeResponse{.body = R"({"items":[]})"}; });
  std::ofstream(dir.path() / "endpoints.json")
      << json{{"rpc.4663", main.node.url()},  {"rpc.46630", test.node.url()}, {"explorer.4663", explorer.url()},
              {"explorer.46630", explorer.url()}, {"lifi", agg.url()}}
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

  // Quoted: ETH -> USDG on Robinhood Chain, the page's defaults.
  b.eval("page", "document.getElementById('rQuote').click(); return true;");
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
  EXPECT_EQ(sheet["rows"].back(), json::array({"Contract", swapper}));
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
    EXPECT_TRUE(q.starts_with("Sign a contract transaction?\nChain: 4663\nTo: " + rhc::checksum_address(*rhc::parse_address(swapper)) +
                              "\nNative value (wei, hex): 0x2386f26fc10000 (0.01 ETH)\n"))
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
  EXPECT_EQ(core::ascii_lower(tx.value("to", "")), core::ascii_lower(swapper)) << tx.dump();
  EXPECT_EQ(tx.value("value", ""), "0x2386f26fc10000");
  EXPECT_EQ(tx.value("chainId", ""), "0x1237");
  EXPECT_EQ(tx.value("input", ""), rhc::hex_0x(rhc::calldata_uint("swap(uint256)", 30000000)));
  EXPECT_TRUE(main.usdg_of(me) == core::u128{30000000});
  EXPECT_TRUE(main.eth_of(swapper) == core::u128{10000000000000000});
  EXPECT_TRUE(main.eth_of(me) < eth_before - core::u128{10000000000000000});

  std::vector<std::string> answers = b.eval("page", "return window.__answers;").get<std::vector<std::string>>();
  EXPECT_FALSE(answers.empty());
  EXPECT_EQ(b.close(), 0);
  // The seed words, the key and the passcode appear nowhere: not in the data folder (ombrix.log
  // among it) and not in any answer of the run.
  const std::string key_hex = core::hex_lower(std::span<const uint8_t>(key->data(), 32));
  expect_no_secrets(b.data_dir(), answers, {"legal winner", "sausage worth", key_hex, std::string("\"") + kPasscode + "\""});
}
