// Route execution end to end on two real chain nodes (anvil with chain ids 4663 and 46630, reached
// through OMBRIX_ENDPOINTS) and a fake node for Base. The wallet is created, passcoded, unlocked
// and funded from an anvil dev key, then driven through wallet_dispatch as the wallet worker does;
// reviewed routes are registered as the routing subsystem registers a card's transaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <expected>
#include <optional>
#include <thread>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "kit/anvil.h"
#include "kit/dev_tool.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "rhc/route/execution.h"
#include "rhc/rpc.h"
#include "rhc/send.h"
#include "wallet/dispatch.h"
#include "wallet/exec.h"
#include "../wallet/wallet_fixture.h"

using namespace ombrix;
using core::json;
using wallet::req::Exec;

namespace {

constexpr const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";  // anvil's first account
constexpr const char* kBob = "0x00000000000000000000000000000000000b0b0b";

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// One chain node and the calls the tests make on it directly.
struct Chain {
  explicit Chain(uint64_t id) : node(id), client(rhc::rpc_client_new(node.url(), 30)) {}
  json rpc(const std::string& method, json params) {
    auto r = rhc::rpc_call(client, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  // The receipt once mined (anvil mines as soon as it answers), or null after 5 s.
  json mined(const std::string& hash) {
    for (int i = 0; i < 200; ++i) {
      if (auto rc = rhc::eth_getTransactionReceipt(client, hash); rc && *rc) return **rc;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
  }
  std::string dev_send(const json& tx) {
    json t = tx;
    t["from"] = kDev;
    auto hash = rpc("eth_sendTransaction", json::array({t}));
    mined(hash);
    return hash;
  }
  uint64_t nonce(const std::string& who) { return rhc::hex_u64(rpc("eth_getTransactionCount", json::array({who, "pending"}))); }
  core::u128 balance(const std::string& who) { return rhc::hex_u128(rpc("eth_getBalance", json::array({who, "latest"}))); }
  std::string call(const std::string& to, const std::string& sig) {
    auto data = rhc::hex_0x(rhc::calldata_bytes(sig, {}));
    return rpc("eth_call", json::array({{{"to", to}, {"data", data.substr(0, 10)}}, "latest"}));
  }
  testkit::Anvil node;
  rhc::RpcClient client;
};

class RouteExec : public testkit::WalletDir {
 protected:
  void SetUp() override {
    WalletDir::SetUp();
    main.emplace(4663);
    test.emplace(46630);
    explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = R"({"items":[]})"}; });
    overrides.emplace(data.base(), endpoints());

    ctx.emplace(wallet::new_wallet_ctx());
    json created = ask(wallet::req::LoginCreate{}).value();
    me = created["address"].get<std::string>();
    for (char& c : me) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(ask(wallet::req::PasscodeSet{"1234", "1234"}));
    for (Chain* c : {&*main, &*test}) c->dev_send({{"to", me}, {"value", "0xde0b6b3a7640000"}});  // 1 ETH each

    std::string compiled = run("node " + (testkit::source_dir() / "tests/wallet/compile_contracts.cjs").string() + " " +
                               (testkit::source_dir() / "tests/exec").string() + " RouteRecorder");
    auto code = json::parse(compiled)["RouteRecorder"];
    for (Chain* c : {&*main, &*test}) {
      auto rc = c->mined(c->rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"data", code}}})));
      recorder[c == &*main ? 0 : 1] = rc.value("contractAddress", "");
    }
  }
  void TearDown() override {
    core::clear_test_clock();
    ctx.reset();
    overrides.reset();
    WalletDir::TearDown();
  }

  std::expected<json, std::string> ask(const wallet::WalletRequest& r) {
    auto v = wallet::wallet_dispatch(*ctx, r);
    if (!v) return std::unexpected(wallet::wallet_error_text(v.error()));
    answers.push_back(v->dump());
    return *v;
  }
  // Registers the reviewed route the way a route card does; its execution id.
  std::string review(uint64_t chain, const std::string& to, const std::string& data, const std::string& value) {
    rhc::route::QuoteRequest q;
    q.from_address = me;
    q.from_amount = 1;
    q.from_chain = q.to_chain = chain;
    auto id = rhc::route::register_reviewed_route(q, json{{"chainId", chain}, {"to", to}, {"data", data}, {"value", value}},
                                                  "You send a test value.");
    EXPECT_TRUE(id);
    return id.value_or("");
  }
  // Every chain entry of the run at its local node, with `changes` over them.
  std::map<std::string, std::string> endpoints(const std::map<std::string, std::string>& changes = {}) {
    std::map<std::string, std::string> m{{"rpc.4663", main->node.url()}, {"rpc.46630", test->node.url()},
                                         {"rpc.8453", base.url()},       {"explorer.4663", explorer.url()},
                                         {"explorer.46630", explorer.url()}};
    for (auto& [k, v] : changes) m[k] = v;
    return m;
  }
  // A fake node in front of the testnet node: `estimate` answers eth_estimateGas, the rest goes on.
  void forward_to_testnet(testkit::FakeRpcNode& proxy) {
    for (const char* m : {"eth_getBalance", "eth_getTransactionCount", "eth_gasPrice", "eth_sendRawTransaction",
                          "eth_getTransactionReceipt", "eth_call", "eth_blockNumber"})
      proxy.handle(m, [this, m](const json& p) { return test->rpc(m, p); });
  }
  std::filesystem::path folder(const std::string& name) {
    auto d = data.base() / name;
    std::filesystem::create_directories(d);
    return d;
  }
  Chain& chain(uint64_t id) { return id == 4663 ? *main : *test; }
  std::string spend_data(unsigned rounds) { return rhc::hex_0x(rhc::calldata_uint("spend(uint256)", rounds)); }

  std::optional<Chain> main, test;
  testkit::FakeRpcNode base;
  testkit::FakeHttp explorer;
  std::optional<testkit::EndpointOverrides> overrides;
  std::optional<wallet::WalletCtx> ctx;
  std::string me, recorder[2];
  std::vector<std::string> answers;
};

// The call reaches the contract exactly as reviewed, with the route's gas policy, on both chains.
TEST_F(RouteExec, SendsTheReviewedTransactionWithItsGasPolicy) {
  for (uint64_t id : {4663u, 46630u}) {
    SCOPED_TRACE(id);
    Chain& c = chain(id);
    const std::string target = recorder[id == 4663 ? 0 : 1];
    const std::string data = spend_data(3);
    std::string upper = target;
    for (size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    const std::string rid = review(id, target, data, "0x2a");
    uint64_t before = c.nonce(me);
    auto gas_price = rhc::hex_u128(c.rpc("eth_gasPrice", json::array()));
    auto estimate = rhc::hex_u64(c.rpc("eth_estimateGas", json::array({{{"from", me}, {"to", target}, {"data", data}, {"value", "0x2a"}}})));

    auto r = ask(Exec{rid, upper, data, "0x2a", id, 0});  // `to` in other letter case passes
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["ok"], true);
    const std::string hash = (*r)["tx"];
    EXPECT_EQ((*r)["tx_url"], "ombrix://scan?q=" + hash + "&chain=" + std::to_string(id));
    EXPECT_EQ(c.nonce(me), before + 1);

    json tx = c.rpc("eth_getTransactionByHash", json::array({hash}));
    EXPECT_EQ(tx["to"].get<std::string>(), target);
    EXPECT_EQ(tx["input"], data);
    EXPECT_EQ(tx["value"], "0x2a");
    EXPECT_EQ(rhc::hex_u64(tx["chainId"]), id);
    EXPECT_EQ(rhc::hex_u64(tx["maxPriorityFeePerGas"]), 1000000u);
    EXPECT_TRUE(rhc::hex_u128(tx["maxFeePerGas"]) == (gas_price * 3 < 1000000 ? core::u128{1000000} : gas_price * 3));
    EXPECT_EQ(rhc::hex_u64(tx["gas"]), std::max<uint64_t>(estimate * 13 / 10, 80000));

    // The contract saw the device address, the value and the call data.
    EXPECT_NE(c.call(target, "lastSender()").find(me.substr(2)), std::string::npos);
    EXPECT_TRUE(rhc::hex_u128(c.call(target, "lastValue()")) == 42);
    EXPECT_NE(c.call(target, "lastData()").find(data.substr(2)), std::string::npos);

    auto journal = rhc::journal_load();
    ASSERT_TRUE(journal);
    bool found = false;
    for (auto& t : *journal) found |= t.hash == hash && t.chain_id == id && t.status == "confirmed";
    EXPECT_TRUE(found);

    // A replay of the same id is refused and sends nothing.
    EXPECT_EQ(ask(Exec{rid, target, data, "0x2a", id, 0}).error(), "Quote missing or already used. Refresh it.");
    EXPECT_EQ(c.nonce(me), before + 1);
  }
  // The wallet's own network stayed the testnet throughout.
  EXPECT_EQ(ask(wallet::req::Refresh{}).value()["chain_id"], 46630);
}

// Value and data forms: which pass the field checks (and go out) and which are refused.
TEST_F(RouteExec, ValueAndDataForms) {
  struct Case {
    const char* what;
    std::string data, value, error;  // error "" : sent
  } cases[] = {
      {"0x0 with data", "0xabcdef12", "0x0", ""},
      {"0 with data", "0xabcdef12", "0", ""},
      {"plus sign", "0xabcdef12", "+7", ""},
      {"0x alone", "0xabcdef12", "0x", "Invalid native transaction value"},
      {"empty value with data", "0xabcdef12", "", "Invalid native transaction value"},
      {"empty value without data", "0x", "", "empty route tx"},
      {"data without 0x is no data", "abcdef12", " ", "empty route tx"},
      {"data not hex", "0xzz", "0x0", "Invalid transaction data"},
      {"odd data", "0xabc", "0x0", "Invalid transaction data"},
      {"overflow", "0x", "340282366920938463463374607431768211456", "Invalid native transaction value"},
      {"upper X is decimal", "0x", "0X10", "Invalid native transaction value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t before = test->nonce(me);
    auto r = ask(Exec{review(46630, kBob, c.data, c.value), kBob, c.data, c.value, 46630, 0});
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
      EXPECT_EQ(test->nonce(me), before + 1);
    } else {
      EXPECT_EQ(r ? std::string("sent") : r.error(), c.error);
      EXPECT_EQ(test->nonce(me), before);
    }
  }
}

// A changed field is refused, nothing is sent, and the review is used up; so is a review whose
// execution failed later (here for want of ETH).
TEST_F(RouteExec, RefusalsSendNothingAndUseTheReviewUp) {
  const Exec reviewed{"", kBob, "0xabcdef12", "0x1", 46630, 0};
  const Exec rich{"", kBob, "0xabcdef12", "0xde0b6b3a7640000", 46630, 0};  // 1 ETH: more than is left
  struct Case {
    const char* what;
    Exec review, sent;
    std::string error;
  } cases[] = {
      {"to", reviewed, Exec{"", "0x00000000000000000000000000000000000b0b0c", "0xabcdef12", "0x1", 46630, 0},
       "Transaction differs from the reviewed route."},
      {"data", reviewed, Exec{"", kBob, "0xabcdef13", "0x1", 46630, 0}, "Transaction differs from the reviewed route."},
      {"value", reviewed, Exec{"", kBob, "0xabcdef12", "0x01", 46630, 0}, "Transaction differs from the reviewed route."},
      {"chain", reviewed, Exec{"", kBob, "0xabcdef12", "0x1", 4663, 0}, "Transaction differs from the reviewed route."},
      {"failed later", rich, rich, "not enough ETH for gas"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rid = review(c.review.chain_id, c.review.to, c.review.data, c.review.value);
    Exec sent = c.sent, again = c.review;
    sent.route_id = again.route_id = rid;
    uint64_t nt = test->nonce(me), nm = main->nonce(me);
    EXPECT_EQ(ask(sent).error(), c.error);
    EXPECT_EQ(ask(again).error(), "Quote missing or already used. Refresh it.");
    EXPECT_EQ(test->nonce(me), nt);
    EXPECT_EQ(main->nonce(me), nm);
  }
}

// The reserve is the mainnet one on 4663 even though the wallet is on the testnet.
TEST_F(RouteExec, GasReservePerChain) {
  struct Case {
    uint64_t chain;
    core::u128 reserve;
  } cases[] = {{4663, 500000000000000ull}, {46630, 25000000000000ull}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    core::u128 bal = chain(c.chain).balance(me);
    auto over = core::u128_to_string(bal - c.reserve + 1);
    EXPECT_EQ(ask(Exec{review(c.chain, kBob, "0x", over), kBob, "0x", over, c.chain, 0}).error(), "not enough ETH for gas");
    // Exactly the reserve left passes the check (the node may still refuse the fee).
    auto exact = core::u128_to_string(bal - c.reserve);
    auto r = ask(Exec{review(c.chain, kBob, "0x", exact), kBob, "0x", exact, c.chain, 0});
    EXPECT_TRUE(r || r.error() != "not enough ETH for gas");
  }
}

// The 45 s count on the settable clock: at 44 s the route goes out; when the last check before
// signing finds it 45 s old, nothing is sent.
TEST_F(RouteExec, ExpiryOnTheSettableClock) {
  core::set_test_clock_ms(10'000'000);
  const std::string early = review(46630, kBob, "0x", "0x5");
  core::advance_test_clock_ms(44'000);
  uint64_t before = test->nonce(me);
  EXPECT_TRUE(ask(Exec{early, kBob, "0x", "0x5", 46630, 0}));
  EXPECT_EQ(test->nonce(me), before + 1);

  // Authorized at 44.9 s; the node calls that follow take the review past 45 s.
  const std::string late = review(46630, kBob, "0x", "0x6");
  core::advance_test_clock_ms(44'900);
  testkit::FakeRpcNode slow;
  forward_to_testnet(slow);
  slow.handle("eth_estimateGas", [](const json&) {
    core::advance_test_clock_ms(200);
    return json("0x5208");
  });
  testkit::EndpointOverrides via_slow(folder("slow"), endpoints({{"rpc.46630", slow.url()}}));
  EXPECT_EQ(ask(Exec{late, kBob, "0x", "0x6", 46630, 0}).error(), "Quote expired. Refresh and review again.");
  EXPECT_EQ(slow.calls("eth_sendRawTransaction"), 0u);
  EXPECT_EQ(test->nonce(me), before + 1);
}

// The gas limit from scripted estimates, read back from anvil: 40,000 gives the floor of 80,000,
// 100,000 gives 130,000; a failed estimate has no fallback.
TEST_F(RouteExec, GasLimitFromEstimates) {
  struct Case {
    json estimate;
    uint64_t limit;  // 0: refused
  } cases[] = {{"0x9c40", 80000}, {"0x186a0", 130000}, {nullptr, 0}};
  // One proxy for all cases: the wallet's client keeps its connections to it open.
  testkit::FakeRpcNode proxy;
  forward_to_testnet(proxy);
  testkit::EndpointOverrides via(folder("proxy"), endpoints({{"rpc.46630", proxy.url()}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    if (c.estimate.is_null()) proxy.error("eth_estimateGas", {{"code", -32000}, {"message", "execution reverted"}});
    else proxy.result("eth_estimateGas", c.estimate);
    const size_t sent = proxy.calls("eth_sendRawTransaction");
    auto r = ask(Exec{review(46630, kBob, "0xabcdef12", "0x1"), kBob, "0xabcdef12", "0x1", 46630, 0});
    if (c.limit == 0) {
      EXPECT_EQ(r ? std::string("sent") : r.error(), "execution reverted");
      EXPECT_EQ(proxy.calls("eth_sendRawTransaction"), sent);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    json tx = test->rpc("eth_getTransactionByHash", json::array({(*r)["tx"]}));
    EXPECT_EQ(rhc::hex_u64(tx["gas"]), c.limit);
  }
}

// A route on Base (a fake node) answers with an empty "tx_url".
TEST_F(RouteExec, OtherChainsHaveNoScanLink) {
  base.result("eth_getBalance", "0xde0b6b3a7640000");
  base.result("eth_getTransactionCount", "0x0");
  base.result("eth_gasPrice", "0x3b9aca00");
  base.result("eth_estimateGas", "0x5208");
  base.result("eth_sendRawTransaction", "0x" + std::string(64, 'b'));
  base.result("eth_getTransactionReceipt", json{{"status", "0x1"}, {"blockNumber", "0x1"}});
  auto r = ask(Exec{review(8453, kBob, "0x", "0x1"), kBob, "0x", "0x1", 8453, 0});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["tx"], "0x" + std::string(64, 'b'));
  EXPECT_EQ((*r)["tx_url"], "");
  EXPECT_EQ(main->nonce(me), 0u);
  EXPECT_EQ(test->nonce(me), 0u);
}

// Locked: refused before anything else, and the review stays unused.
TEST_F(RouteExec, LockedWalletIsRefused) {
  ASSERT_TRUE(ask(wallet::req::Lock{}));
  const std::string rid = review(46630, kBob, "0x", "0x1");
  EXPECT_EQ(ask(Exec{rid, kBob, "0x", "0x1", 46630, 0}).error(), "Unlock the wallet first");
  EXPECT_EQ(rhc::route::reviewed_route_count(), 1u);
  ASSERT_TRUE(ask(wallet::req::PasscodeSubmit{"1234"}));
  EXPECT_TRUE(ask(Exec{rid, kBob, "0x", "0x1", 46630, 0}));
}

}  // namespace

namespace {

std::vector<json> lines_of(const std::string& text) {
  std::vector<json> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(json::parse(text.substr(at, end - at), nullptr, false));
    at = end + 1;
  }
  return out;
}

// The session tool in one process: a wrong and a right passcode, an execution of an id no quote
// made, a line that is not JSON and one of an unknown kind, each with its own answer line.
TEST_F(RouteExec, SessionToolAnswersLineByLine) {
  ASSERT_TRUE(ask(wallet::req::Lock{}));
  const std::string input = R"({"unlock":"4321"}
{"unlock":"1234"}
{"exec":{"route_id":"feed","to":"0x00000000000000000000000000000000000b0b0b","data":"0x","value":"0x1","chain_id":46630}}
not json
{"swap":1}
)";
  auto lines = lines_of(testkit::run_dev_tool_text({"route-session"}, input));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0]["error"], "Wrong passcode");
  EXPECT_EQ(lines[1]["logged_in"], true);
  EXPECT_EQ(lines[1]["address"].get<std::string>().size(), 42u);
  EXPECT_EQ(lines[2]["error"], "Quote missing or already used. Refresh it.");
  EXPECT_EQ(lines[3]["error"], "not JSON");
  EXPECT_EQ(lines[4]["ok"], false);
  EXPECT_EQ(lines[5]["lines"], 5);
  for (auto& l : lines) EXPECT_FALSE(l.contains("seed") || l.contains("hex_key")) << l.dump();
}

}  // namespace
