// "wallet-exec" through the shell on the headless backend: the route card comes from the scheme
// responder's "route/api/quote" (a fake aggregator whose step calls a recording contract on anvil,
// chain id 4663), a main-frame document at /swap.html sends the card's fields, the Authorize
// dialog is answered by the test, the wallet worker sends the route, and the reply reaches that
// document only. The signed transactions are read back and decoded with ethers.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json.h"
#include "core/text.h"
#include "host/links.h"
#include "host/routes.h"
#include "host/worker.h"
#include "kit/anvil.h"
#include "kit/fake_aggregator.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/x_window.h"
#include "platform/headless/headless.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "rhc/send.h"
#include "rhc/route/execution.h"
#include "rhc/route/quote.h"
#include "rhc/route/sim.h"
#include "rhc/rpc.h"
#include "shell/confirm.h"
#include "shell/loop.h"
#include "shell/startup.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "shell/workers.h"
#include "wallet/dispatch.h"
#include "../route/world.h"
#include "../wallet/wallet_fixture.h"

using namespace ombrix;
using core::json;
using platform::ViewId;
namespace hl = ombrix::platform::headless;

namespace {

constexpr const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
const std::string kSwap = "ombrix://ombrix.localhost/swap.html";
const std::string kTok = "0123abcd-0000-4000-8000-00000000aaaa";
constexpr const char* kClient = "exec-host-test-client";
constexpr const char* kEth = "0x0000000000000000000000000000000000000000";
constexpr const char* kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
constexpr const char* kSetRoute = "9fe70df8";  // setRoute(address,uint256,address,uint256)

// The JSON object that follows `marker` in a script.
json object_after(const std::string& script, const std::string& marker) {
  size_t at = script.find(marker);
  if (at == std::string::npos) return nullptr;
  size_t start = script.find('{', at), depth = 0;
  bool in_text = false;
  for (size_t i = start; i < script.size(); ++i) {
    char c = script[i];
    if (in_text) {
      if (c == '\\') ++i;
      else if (c == '"') in_text = false;
    } else if (c == '"') {
      in_text = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return json::parse(script.substr(start, i - start + 1), nullptr, false);
    }
  }
  return nullptr;
}

class HostExec : public testkit::WalletDir {
 protected:
  void SetUp() override {
    WalletDir::SetUp();
    anvil.emplace(4663);
    node = rhc::rpc_client_new(anvil->url(), 30);
    // The wallet worker's client keeps its connection to the testnet node open: a short idle
    // limit lets the node stop at once when the test ends.
    testnet.http().keep_alive_timeout(std::chrono::seconds(1));
    explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = R"({"items":[]})"}; });
    overrides.emplace(data.base(), std::map<std::string, std::string>{{"rpc.4663", anvil->url()},
                                                                      {"rpc.46630", testnet.url()},
                                                                      {"explorer.4663", explorer.url()},
                                                                      {"explorer.46630", explorer.url()},
                                                                      {"lifi", agg.url()}});
    agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});

    // A wallet with a passcode, unlocked, holding 1 ETH on the mainnet node.
    auto ctx = wallet::new_wallet_ctx();
    auto created = wallet::wallet_dispatch(ctx, wallet::req::LoginCreate{});
    ASSERT_TRUE(created);
    me = (*created)["address"].get<std::string>();
    for (char& c : me) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(wallet::wallet_dispatch(ctx, wallet::req::PasscodeSet{"1234", "1234"}));
    mined(rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"to", me}, {"value", "0xde0b6b3a7640000"}}})));

    // The route target that records its calls, and the minimal ERC-20's runtime code at USDG.
    json compiled = json::parse(testkit::command_output("node " + (testkit::source_dir() / "tests/wallet/compile_contracts.cjs").string() +
                                    " " + (testkit::source_dir() / "tests/exec").string() + " RouteRecorder MiniToken").value_or(""));
    target = deploy(compiled["RouteRecorder"]);
    ASSERT_FALSE(target.empty());
    std::string token = deploy(compiled["MiniToken"]);
    rpc("anvil_setCode", json::array({kUsdg, rpc("eth_getCode", json::array({token, "latest"}))}));
    // The recorder stands as the aggregator's executor and pays like a swap: 1000 USDG and 1 ETH
    // to pay with.
    mined(rpc("eth_sendTransaction",
              json::array({{{"from", kDev}, {"to", kUsdg}, {"data", "0x40c10f19" + word(target) + word(1000000000)}}})));
    mined(rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"to", target}, {"value", "0xde0b6b3a7640000"}}})));
    overrides.reset();
    overrides.emplace(data.base(), std::map<std::string, std::string>{{"rpc.4663", anvil->url()},
                                                                      {"rpc.46630", testnet.url()},
                                                                      {"explorer.4663", explorer.url()},
                                                                      {"explorer.46630", explorer.url()},
                                                                      {"lifi", agg.url()},
                                                                      {"route.executor.4663", target}});

    hl::reset();
    for (int i = 0; i < platform::kViewCount; ++i) {
      platform::ViewSpec spec;
      spec.id = ViewId(i);
      spec.start_url = shell::start_url(ViewId(i));
      ASSERT_TRUE(platform::create_view(spec));
    }
    shell::loop_state() = shell::LoopState{};
    auto proxy = shell::make_loop_proxy();
    shell::init_loop(proxy, shell::start_url(ViewId::Page),
                     shell::start_workers(proxy, shell::econ_missing_backend(), shell::wallet_device_backend()));
    platform::set_callbacks(shell::loop_callbacks());
    shell::set_wallet_probes(shell::device_wallet_probes());
    shell::set_authorize_window([this](const std::string& p) {
      prompts.push_back(p);
      return true;
    });
    hl::finish_load(ViewId::Page, kSwap);
    hl::pump();

    // The local API behind the scheme, with the router's handlers of the running shell.
    host::set_api_handlers(shell::api_handlers());
    host::set_shell_links({.request_trusted = [](const host::ApiRequest& r) { return r.header("x-ombrix-client") == kClient; }});
    platform::set_scheme_handler(host::api_entry);
  }
  void TearDown() override {
    platform::set_scheme_handler(nullptr);
    host::set_shell_links({});
    host::set_api_handlers({});
    shell::set_authorize_window(nullptr);
    shell::reset_wallet_probes();
    shell::loop_state() = shell::LoopState{};  // drops the queues: the wallet worker ends
    overrides.reset();
    WalletDir::TearDown();
  }

  json rpc(const std::string& method, json params) {
    auto r = rhc::rpc_call(node, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  json mined(const std::string& hash) {
    for (int i = 0; i < 200; ++i) {
      json rc = rpc("eth_getTransactionReceipt", json::array({hash}));
      if (rc.is_object()) return rc;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
  }
  std::string deploy(const json& code) {
    return mined(rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"data", code}}}))).value("contractAddress", "");
  }
  // ethers' reading of the node (tests/exec/chain_read.cjs).
  json ethers(const std::string& args) {
    std::string out = testkit::command_output("node " + (testkit::source_dir() / "tests/exec/chain_read.cjs").string() + " " + args).value_or("");
    return json::parse(out, nullptr, false);
  }
  // The card of route/api/quote, asked through the scheme as a page asks for it.
  json quote(const std::string& query) {
    platform::SchemeRequest r;
    r.method = "GET";
    r.uri = "/route/api/quote?" + query;
    r.headers = {{"X-Ombrix-Client", kClient}};
    auto ex = hl::send_request(std::move(r));
    EXPECT_TRUE(ex->wait(30000));
    EXPECT_TRUE(ex->response);
    if (!ex->response) return nullptr;
    EXPECT_EQ(ex->response->status, 200);
    return json::parse(ex->response->body, nullptr, false);
  }
  // The aggregator's one step for `amount` of `from` into `to`, its transaction calling the
  // recorder (also the approval address) with `data`.
  void script_step(const routetest::Token& from, const routetest::Token& to, const std::string& amount,
                   const std::string& out, const std::string& min, const std::string& data) {
    json step = routetest::provider_step(from, to, amount, out, min, me);
    step["transactionRequest"]["to"] = target;
    step["transactionRequest"]["data"] = data;
    step["estimate"]["approvalAddress"] = target;
    agg.answer_json("/v1/quote", step);
  }
  // The recorder's swap: it takes `take_amount` of `take` from the caller and pays `pay_amount` of
  // `pay` (the zero address: ETH).
  void route_pays(const std::string& take, core::u128 take_amount, const std::string& pay, core::u128 pay_amount) {
    mined(rpc("eth_sendTransaction",
              json::array({{{"from", kDev},
                            {"to", target},
                            {"data", "0x" + std::string(kSetRoute) + word(take) + word(take_amount) + word(pay) +
                                         word(pay_amount)}}})));
  }
  static std::string word(const std::string& address) { return std::string(24, '0') + core::ascii_lower(address.substr(2)); }
  static std::string word(core::u128 v) {
    std::string h(64, '0');
    for (int i = 63; i >= 0 && v; --i, v >>= 4) h[static_cast<size_t>(i)] = "0123456789abcdef"[static_cast<int>(v & 15)];
    return h;
  }
  // A getter of the recorder, by its selector.
  std::string recorded(const std::string& getter) {
    return rpc("eth_call", json::array({{{"to", target}, {"data", getter}}, "latest"}));
  }
  size_t page_scripts() { return hl::record().views[int(ViewId::Page)].scripts.size(); }
  // "wallet-exec" with the fields of a card's transaction (or its approval) and that id.
  std::string exec_message(const json& tx, const std::string& id) {
    return json{{"cmd", "wallet-exec"}, {"route_id", id},   {"to", tx["to"]},   {"data", tx["data"]},
                {"value", tx["value"]}, {"chain_id", 4663}, {"gas", 21000}, {"document", kTok}}
        .dump();
  }
  // Sends the message from the swap page; the wallet's answer to that document (null when it
  // was refused; then `error` holds the refusal's script).
  json exec_from_swap(const std::string& message, std::string* error = nullptr) {
    size_t from = page_scripts();
    hl::post_message(ViewId::Page, kSwap, message);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      hl::pump();
      auto& s = hl::record().views[int(ViewId::Page)].scripts;
      for (size_t i = from; i < s.size(); ++i) {
        if (s[i].find(kTok) == std::string::npos) continue;
        if (s[i].find("__setWallet") != std::string::npos) return object_after(s[i], "__setWallet(");
        if (s[i].find("__walletErr") != std::string::npos) {
          if (error) *error = s[i];
          return nullptr;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (error) *error = "no answer";
    return nullptr;
  }

  std::optional<testkit::Anvil> anvil;
  rhc::RpcClient node;
  testkit::FakeRpcNode testnet;
  testkit::FakeHttp explorer;
  std::optional<testkit::EndpointOverrides> overrides;
  testkit::FakeAggregator agg;
  std::string me, target;
  std::vector<std::string> prompts;
};

const routetest::Token kEthT{kEth, 4663, 18};
const routetest::Token kUsdgT{kUsdg, 4663, 6};

TEST_F(HostExec, SwapPageExecutesTheQuotedRouteOnceAndTheReplyReachesIt) {
  const std::string data = "0xabcdef1200";
  route_pays(kEth, 0, kUsdg, 30000000);
  script_step(kEthT, kUsdgT, "10000000000000000", "30000000", "29900000", data);  // 0.01 ETH for 30 USDG
  json card = quote(std::string("amount=0.01&fromToken=") + kEth + "&toToken=" + kUsdg + "&fromAddress=" + me);
  ASSERT_EQ(card["payable"], true) << card.dump();
  ASSERT_TRUE(card["execution_id"].is_string()) << card.dump();
  const json tx = card["tx"];
  EXPECT_EQ(tx["value"], "0x2386f26fc10000");

  const auto gas_price = rhc::hex_u128(rpc("eth_gasPrice", json::array()));
  const auto estimate = rhc::hex_u64(
      rpc("eth_estimateGas", json::array({{{"from", me}, {"to", target}, {"data", data}, {"value", tx["value"]}}})));
  json answer = exec_from_swap(exec_message(tx, card["execution_id"]));
  ASSERT_TRUE(answer.is_object());
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("\nYou send 0.01 ETH. You receive at least 29.9 USDG at "), std::string::npos) << prompts[0];
  EXPECT_EQ(answer["ok"], true);
  const std::string hash = answer["tx"];
  EXPECT_EQ(answer["tx_url"], "ombrix://scan?q=" + hash + "&chain=4663");

  // What anvil received, decoded by ethers.
  json sent = ethers("tx " + anvil->url() + " " + hash);
  ASSERT_TRUE(sent.is_object());
  EXPECT_EQ(core::ascii_lower(sent["to"].get<std::string>()), target);
  EXPECT_EQ(sent["data"], data);
  EXPECT_EQ(sent["value"], "10000000000000000");
  EXPECT_EQ(sent["chainId"], "4663");
  EXPECT_EQ(core::ascii_lower(sent["from"].get<std::string>()), me);
  EXPECT_EQ(sent["maxPriorityFeePerGas"], "1000000");
  const core::u128 max_fee = gas_price * 3 < 1000000 ? core::u128{1000000} : gas_price * 3;
  EXPECT_EQ(sent["maxFeePerGas"], core::u128_to_string(max_fee));
  EXPECT_EQ(sent["gasLimit"], std::to_string(std::max<uint64_t>(estimate * 13 / 10, 80000)));
  auto journal = rhc::journal_load();
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->size(), 1u);
  EXPECT_EQ((*journal)[0].hash, hash);
  // The contract recorded the device address, the value and the call data.
  EXPECT_NE(recorded("0x256fec88").find(me.substr(2)), std::string::npos);
  EXPECT_TRUE(rhc::hex_u128(recorded("0x43183834")) == core::u128{10000000000000000});
  EXPECT_NE(recorded("0x006e75ec").find(data.substr(2)), std::string::npos);

  // The replay asks nothing (its review is used up), is refused and sends nothing.
  const auto nonce = rpc("eth_getTransactionCount", json::array({me, "pending"}));
  std::string refused;
  EXPECT_TRUE(exec_from_swap(exec_message(tx, card["execution_id"]), &refused).is_null());
  EXPECT_NE(refused.find("Quote missing or already used. Refresh it."), std::string::npos) << refused;
  EXPECT_EQ(rpc("eth_getTransactionCount", json::array({me, "pending"})), nonce);
  EXPECT_EQ(prompts.size(), 1u);

  // A fresh review sent from a page without the route right is dropped before any dialog.
  json fresh = quote(std::string("amount=0.01&fromToken=") + kEth + "&toToken=" + kUsdg + "&fromAddress=" + me);
  ASSERT_EQ(fresh["payable"], true) << fresh.dump();
  hl::finish_load(ViewId::Page, "ombrix://ombrix.localhost/wallet.html");
  hl::pump();
  hl::post_message(ViewId::Page, "ombrix://ombrix.localhost/wallet.html", exec_message(fresh["tx"], fresh["execution_id"]));
  hl::pump();
  EXPECT_EQ(prompts.size(), 1u);
  EXPECT_TRUE(rhc::route::reviewed_route_question(fresh["execution_id"], fresh["tx"]["to"], fresh["tx"]["data"],
                                                  fresh["tx"]["value"], 4663));
}

// An ERC-20 source short of allowance: the card asks for an approval of exactly the amount; once
// that is executed a new quote is payable and executes.
TEST_F(HostExec, ApprovalThenTheSwapFromAnErc20Source) {
  const std::string mint = "0x40c10f19" + std::string(24, '0') + me.substr(2) +
                           rhc::route::approve_data(kEth, 50000000).substr(74);  // mint(me, 50 USDG)
  mined(rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"to", kUsdg}, {"data", mint}}})));
  const std::string data = "0x5eed0001";
  route_pays(kUsdg, 5000000, kEth, 1500000000000000);
  script_step(kUsdgT, kEthT, "5000000", "1500000000000000", "1495000000000000", data);  // 5 USDG for ETH
  const std::string query = std::string("amount=5&fromToken=") + kUsdg + "&toToken=" + kEth + "&fromAddress=" + me;

  json card = quote(query);
  ASSERT_EQ(card["needs_approve"], true) << card.dump();
  EXPECT_EQ(card["payable"], false);
  EXPECT_FALSE(card.contains("execution_id"));
  const json approve = card["approve"];
  EXPECT_EQ(core::ascii_lower(approve["spender"].get<std::string>()), target);
  EXPECT_EQ(approve["to"], kUsdg);
  json approved = exec_from_swap(exec_message(approve, approve["execution_id"]));
  ASSERT_TRUE(approved.is_object());
  EXPECT_EQ(approved["ok"], true);
  mined(approved["tx"]);
  json allowance = ethers(std::string("allowance ") + anvil->url() + " " + kUsdg + " " + me + " " + target);
  EXPECT_EQ(allowance["allowance"], "5000000") << allowance.dump();

  json again = quote(query);
  ASSERT_EQ(again["payable"], true) << again.dump();
  EXPECT_NE(again.value("needs_approve", false), true);
  json done = exec_from_swap(exec_message(again["tx"], again["execution_id"]));
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done["ok"], true);
  mined(done["tx"]);
  EXPECT_NE(recorded("0x006e75ec").find(data.substr(2)), std::string::npos);
  EXPECT_EQ(prompts.size(), 2u);
}

}  // namespace
