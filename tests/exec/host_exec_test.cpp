// "wallet-exec" through the shell on the headless backend: a main-frame document at /swap.html
// sends the card's fields, the Authorize dialog is answered by the test, the wallet worker sends
// the route on a real chain node (anvil, chain id 4663), and the reply reaches that document only.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/json.h"
#include "kit/anvil.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "platform/headless/headless.h"
#include "rhc/journal.h"
#include "rhc/send.h"
#include "rhc/route/execution.h"
#include "rhc/rpc.h"
#include "shell/confirm.h"
#include "shell/loop.h"
#include "shell/views.h"
#include "shell/wallet_link.h"
#include "shell/workers.h"
#include "wallet/dispatch.h"
#include "../wallet/wallet_fixture.h"

using namespace ombrix;
using core::json;
using platform::ViewId;
namespace hl = ombrix::platform::headless;

namespace {

constexpr const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
const std::string kSwap = "ombrix://ombrix.localhost/swap.html";
const std::string kTok = "0123abcd-0000-4000-8000-00000000aaaa";
constexpr const char* kTarget = "0x00000000000000000000000000000000000c0c0c";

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
    explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = R"({"items":[]})"}; });
    overrides.emplace(data.base(), std::map<std::string, std::string>{{"rpc.4663", anvil->url()},
                                                                      {"rpc.46630", testnet.url()},
                                                                      {"explorer.4663", explorer.url()},
                                                                      {"explorer.46630", explorer.url()}});
    rhc::route::reset_reviewed_routes_for_tests();
    rhc::forget_unrecorded_for_tests();

    // A wallet with a passcode, unlocked, holding 1 ETH on the mainnet node.
    auto ctx = wallet::new_wallet_ctx();
    auto created = wallet::wallet_dispatch(ctx, wallet::req::LoginCreate{});
    ASSERT_TRUE(created);
    me = (*created)["address"].get<std::string>();
    for (char& c : me) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(wallet::wallet_dispatch(ctx, wallet::req::PasscodeSet{"1234", "1234"}));
    rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"to", me}, {"value", "0xde0b6b3a7640000"}}}));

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
  }
  void TearDown() override {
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
  // Pumps the loop until a page script for this document contains `needle` (60 s at most); that
  // script.
  std::string await_page_script(const std::string& needle, size_t from) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      hl::pump();
      auto& s = hl::record().views[int(ViewId::Page)].scripts;
      for (size_t i = from; i < s.size(); ++i)
        if (s[i].find(needle) != std::string::npos && s[i].find(kTok) != std::string::npos) return s[i];
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
  size_t page_scripts() { return hl::record().views[int(ViewId::Page)].scripts.size(); }
  std::string exec_message(const std::string& id, const std::string& data, const std::string& value) {
    return json{{"cmd", "wallet-exec"}, {"route_id", id},   {"to", kTarget}, {"data", data},
                {"value", value},       {"chain_id", 4663}, {"gas", 21000}, {"document", kTok}}
        .dump();
  }

  std::optional<testkit::Anvil> anvil;
  rhc::RpcClient node;
  testkit::FakeRpcNode testnet;
  testkit::FakeHttp explorer;
  std::optional<testkit::EndpointOverrides> overrides;
  std::string me;
  std::vector<std::string> prompts;
};

TEST_F(HostExec, SwapPageExecutesTheReviewedRouteOnceAndTheReplyReachesIt) {
  rhc::route::QuoteRequest q;
  q.from_address = me;
  q.from_amount = 7;
  const std::string data = "0xabcdef1200";
  auto id = rhc::route::register_reviewed_route(q, json{{"chainId", 4663}, {"to", kTarget}, {"data", data}, {"value", "0x7"}});
  ASSERT_TRUE(id);

  size_t from = page_scripts();
  hl::post_message(ViewId::Page, kSwap, exec_message(*id, data, "0x7"));
  std::string reply = await_page_script("__setWallet", from);
  ASSERT_FALSE(reply.empty());
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_NE(prompts[0].find("Chain: 4663"), std::string::npos) << prompts[0];
  json answer = object_after(reply, "__setWallet(");
  ASSERT_TRUE(answer.is_object()) << reply;
  EXPECT_EQ(answer["ok"], true);
  const std::string hash = answer["tx"];
  EXPECT_EQ(answer["tx_url"], "ombrix://scan?q=" + hash);

  json tx = rpc("eth_getTransactionByHash", json::array({hash}));
  EXPECT_EQ(tx["to"], kTarget);
  EXPECT_EQ(tx["input"], data);
  EXPECT_EQ(tx["value"], "0x7");
  EXPECT_EQ(tx["chainId"], "0x1237");
  EXPECT_EQ(tx["maxPriorityFeePerGas"], "0xf4240");
  EXPECT_EQ(tx["gas"], "0x13880");  // the 80,000 floor over a plain call's estimate
  auto journal = rhc::journal_load();
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->size(), 1u);
  EXPECT_EQ((*journal)[0].hash, hash);

  // The replay is refused and sends nothing.
  const auto nonce = rpc("eth_getTransactionCount", json::array({me, "pending"}));
  from = page_scripts();
  hl::post_message(ViewId::Page, kSwap, exec_message(*id, data, "0x7"));
  std::string refused = await_page_script("__walletErr", from);
  EXPECT_NE(refused.find("Quote missing or already used. Refresh it."), std::string::npos) << refused;
  EXPECT_EQ(rpc("eth_getTransactionCount", json::array({me, "pending"})), nonce);

  // The same command from a page without the route right is dropped before any dialog.
  from = page_scripts();
  hl::finish_load(ViewId::Page, "ombrix://ombrix.localhost/wallet.html");
  hl::pump();
  hl::post_message(ViewId::Page, "ombrix://ombrix.localhost/wallet.html", exec_message(*id, data, "0x7"));
  hl::pump();
  EXPECT_EQ(prompts.size(), 2u);
}

}  // namespace
