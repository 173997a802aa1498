// End to end on a real chain node: anvil (chain id 46630, reached through OMBRIX_ENDPOINTS) with
// an ERC-20 and a name registry compiled by the npm solc package at test time. The wallet is driven
// through wallet_dispatch on one context, as the shell's wallet worker drives it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <expected>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "kit/anvil.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/receipt.h"
#include "rhc/abi.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "rhc/rpc.h"
#include "rhc/send.h"
#include "wallet/amount.h"
#include "wallet/dispatch.h"
#include "wallet/send.h"
#include "wallet/snapshot.h"
#include "wallet_fixture.h"

extern char** environ;

using namespace ombrix;
using core::json;
namespace fs = std::filesystem;

namespace {

// A child process with its standard output on a pipe; stopped by its pid.
struct Child {
  pid_t pid = -1;
  int out = -1;
  ~Child() { stop(); }
  void start(const std::vector<std::string>& argv) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    out = fds[0];
  }
  std::string read_all() {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  int wait() {
    int st = 0;
    ::waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (out >= 0) ::close(out);
    out = -1;
  }
};

// The wallet as the shell's wallet worker drives it: one context made when the worker starts (its
// first snapshot), then every request through wallet_dispatch on that context.
class Worker {
 public:
  json start() {
    ctx_.emplace(wallet::new_wallet_ctx());
    return wallet::wallet_snapshot(*ctx_);
  }
  // A send without a chain stands for one the shell reviewed on the network market.json names now.
  std::expected<json, std::string> ask(wallet::WalletRequest r) {
    if (auto* s = std::get_if<wallet::req::Send>(&r); s && s->chain_id == 0) s->chain_id = wallet::load_wallet_market().chain_id;
    auto v = wallet::wallet_dispatch(*ctx_, r);
    std::expected<json, std::string> reply =
        v ? std::expected<json, std::string>(std::move(*v)) : std::unexpected(wallet::wallet_error_text(v.error()));
    all_.push_back(reply ? reply->dump() : reply.error());
    return reply;
  }
  json ok(const wallet::WalletRequest& r) {
    auto reply = ask(r);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : json();
  }
  std::string err(const wallet::WalletRequest& r) {
    auto reply = ask(r);
    EXPECT_FALSE(reply) << reply->dump();
    return reply ? std::string() : reply.error();
  }
  std::vector<std::string> all_;  // every reply's text, for the secret scan

 private:
  std::optional<wallet::WalletCtx> ctx_;
};

constexpr const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";  // anvil's first account

class AnvilWallet : public testkit::WalletDir {
 protected:
  void SetUp() override {
    WalletDir::SetUp();
    anvil.emplace(46630);
    rpc_url = anvil->url();
    node = rhc::rpc_client_new(rpc_url, 30);

    Child solc;
    solc.start({"/usr/bin/env", "node", (testkit::source_dir() / "tests/wallet/compile_contracts.cjs").string()});
    auto compiled = json::parse(solc.read_all());
    ASSERT_EQ(solc.wait(), 0);
    token = deploy(compiled["TestToken"]);
    registry = deploy(compiled["TestRegistry"]);

    explorer.fallback([](const testkit::FakeRequest&) { return testkit::FakeResponse{.body = R"({"items":[]})"}; });
    auto endpoints = data.base() / "endpoints.json";
    std::ofstream(endpoints) << json{{"rpc.46630", rpc_url}, {"explorer.46630", explorer.url()},
                                     {"qns.registry.46630", registry}}.dump();
    ::setenv("OMBRIX_ENDPOINTS", endpoints.c_str(), 1);
    testkit::reload_endpoints();
    put("market.json", json{{"usdg", token}}.dump());
    wallet::set_name_registry([r = registry] { return rhc::parse_address(r); });
  }
  void TearDown() override {
    wallet::set_name_registry(nullptr);
    ::unsetenv("OMBRIX_ENDPOINTS");
    testkit::reload_endpoints();
    anvil.reset();
    WalletDir::TearDown();
  }

  json rpc(const std::string& method, json params) {
    auto r = rhc::rpc_call(node, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  // The receipt once the node has mined the transaction (anvil mines right after it answers).
  json mined(const std::string& hash) {
    json rc = testkit::await_receipt([&](const json& h) { return rpc("eth_getTransactionReceipt", json::array({h})); }, hash);
    EXPECT_EQ(rc.value("status", ""), "0x1") << rc.dump();
    return rc;
  }
  std::string deploy(const json& bytecode) {
    auto hash = rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"data", bytecode}}}));
    return mined(hash).value("contractAddress", "");
  }
  std::string dev_send(const std::string& to, const std::string& value, const std::string& data = "0x") {
    auto hash = rpc("eth_sendTransaction", json::array({{{"from", kDev}, {"to", to}, {"value", value}, {"data", data}}}));
    mined(hash);
    return hash;
  }
  core::u128 balance(const std::string& who) { return rhc::hex_u128(rpc("eth_getBalance", json::array({who, "latest"}))); }
  core::u128 token_balance(const std::string& who) {
    auto data = rhc::hex_0x(rhc::calldata_address("balanceOf(address)", *rhc::parse_address(who)));
    return rhc::hex_u128(rpc("eth_call", json::array({{{"to", token}, {"data", data}}, "latest"})));
  }
  uint64_t nonce(const std::string& who) {
    return rhc::hex_u64(rpc("eth_getTransactionCount", json::array({who, "pending"})));
  }

  std::optional<testkit::Anvil> anvil;
  std::string rpc_url, token, registry;
  rhc::RpcClient node;
  testkit::FakeHttp explorer;
};

}  // namespace

TEST_F(AnvilWallet, CreateUnlockFundSendAndNoSecretLeaks) {
  core::init_logging();
  using namespace wallet::req;
  Worker w;
  EXPECT_EQ(w.start()["has_key"], false);

  EXPECT_EQ(w.ok(LoginStatus{})["has_key"], false);
  json created = w.ok(LoginCreate{});
  ASSERT_EQ(created["created"], true);
  const std::string phrase = created["seed"];
  const std::string address = created["address"];
  const std::string me = core::ascii_lower(address);
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11);
  EXPECT_EQ(created["needs_pin"], true);
  EXPECT_EQ(created["chain_id"], 46630);

  json pinned = w.ok(PasscodeSet{"1234", "1234"});
  EXPECT_EQ(pinned["logged_in"], true);
  EXPECT_EQ(pinned["has_pin"], true);
  EXPECT_EQ(w.ok(Lock{})["logged_in"], false);
  EXPECT_EQ(w.err(Send{"eth", "0x000000000000000000000000000000000000dEaD", "0.1"}), "Unlock the wallet first");
  EXPECT_EQ(w.err(PasscodeSubmit{"4321"}), "Wrong passcode");
  EXPECT_EQ(w.ok(PasscodeSubmit{"1234"})["logged_in"], true);

  // Funding from anvil's first account: 1 ETH and 500 TUSD.
  dev_send(me, "0xde0b6b3a7640000");
  dev_send(token, "0x0", rhc::hex_0x(rhc::calldata_address_uint("transfer(address,uint256)", *rhc::parse_address(me), 500000000)));
  json funded = w.ok(Refresh{});
  EXPECT_EQ(funded["eth"], "1");
  EXPECT_EQ(funded["eth_wei"], "1000000000000000000");
  EXPECT_EQ(funded["usdg"], "500");
  EXPECT_EQ(funded["total_usd"], "500.00");
  EXPECT_EQ(funded["tx_status"], "none");

  // ETH to an address, TUSD (as USDG) to a name.
  const std::string bob = "0x00000000000000000000000000000000000b0b0b";
  json after_eth = w.ok(Send{" ETH ", bob, "0.25"});
  const std::string eth_tx = after_eth["tx"];
  EXPECT_EQ(after_eth["tx_status"], "confirmed");
  EXPECT_EQ(after_eth["tx_chain_id"], 46630);
  EXPECT_EQ(after_eth["tx_url"], "ombrix://scan?q=" + eth_tx + "&chain=46630");
  EXPECT_TRUE(balance(bob) == core::u128{250000000000000000ull});
  // The review of the same send shows the fee its signature would allow: the gas limit the send
  // was signed with times the fee cap of the node's price now (no block is mined in between).
  json review = w.ok(Resolve{bob, "eth", "0.25"});
  json sent_tx = rpc("eth_getTransactionByHash", json::array({eth_tx}));
  const core::u128 allowed = rhc::hex_u128(sent_tx["gas"]) * rhc::fee_cap(rhc::hex_u128(rpc("eth_gasPrice", json::array())));
  EXPECT_EQ(review["fee"], wallet::format_units(allowed, 18) + " ETH") << sent_tx.dump();
  json after_token = w.ok(Send{"usdg", "@@Alice", "12.5", "0x00000000000000000000000000000000000A11cE"});
  EXPECT_EQ(after_token["tx_status"], "confirmed");
  EXPECT_TRUE(token_balance("0x00000000000000000000000000000000000a11ce") == core::u128{12500000});
  EXPECT_TRUE(token_balance(me) == core::u128{487500000});
  EXPECT_EQ(w.ok(Resolve{"@@Alice"})["resolved"], "0x00000000000000000000000000000000000A11cE");

  // The snapshot's rows and totals.
  EXPECT_EQ(after_token["usdg"], "487.5");
  EXPECT_EQ(after_token["usdg_raw"], "487500000");
  EXPECT_EQ(after_token["total_usd"], "487.50");
  EXPECT_EQ(after_token["nonce"], 2);
  EXPECT_EQ(after_token["ok"], true);
  std::vector<std::string> ids;
  for (auto& row : after_token["assets"]) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"usdg", "eth"}));
  EXPECT_EQ(after_token["assets"][0]["raw"], "487500000");
  EXPECT_EQ(after_token["assets"][0]["token"], token);
  auto wei = core::u128_from_string(after_token["eth_wei"].get<std::string>());
  ASSERT_TRUE(wei);
  EXPECT_TRUE(*wei == balance(me));
  EXPECT_TRUE(*wei < core::u128{750000000000000000ull});  // gas was paid

  // The journal holds both sends as confirmed.
  auto journal = rhc::journal_load();
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->size(), 2u);
  for (auto& t : *journal) {
    EXPECT_EQ(t.status, "confirmed");
    EXPECT_EQ(t.chain_id, 46630u);
    EXPECT_EQ(core::ascii_lower(t.from), me);
  }
  EXPECT_EQ(journal->front().hash, eth_tx);

  // Bad sends get their texts and send nothing.
  const uint64_t sent = nonce(me);
  struct Bad {
    Send send;
    const char* text;
  };
  const Bad bads[] = {
      {{"eth", bob, "5"}, "not enough ETH for gas"},
      {{"eth", "0x12 34", "0.1"}, "paste a 0x address or a .hood name"},
      {{"eth", "bob.hood", "0.1", bob}, "bob.hood is not on QNS"},
      {{"eth", "alice.hood", "0.1", bob}, "The name now points elsewhere. Review again."},
      {{"eth", bob, "0,5"}, "use a dot for decimals (0.5); a comma may only separate thousands, as in 1,000.5"},
      {{"eth", bob, "1e3"}, "bad amount"},
      {{"eth", bob, ""}, "enter an amount"},
      {{"eth", bob, "0"}, "enter an amount"},
      {{"eth", bob, "-1"}, "amount must be positive"},
      {{"usdg", bob, "1.1234567"}, "too many decimals"},
      {{"doge", bob, "1"}, "pick OMBRIX, QUSD, USDG, or ETH"},
      {{"eth", address, "0.1"}, "that is this device"},
      {{"ombrix", bob, "1"}, "no $OMBRIX on this net \u2014 deploy the market"},
  };
  for (const auto& b : bads) {
    EXPECT_EQ(w.err(b.send), b.text) << b.send.asset << " " << b.send.to << " " << b.send.amt;
  }
  w.ok(Lock{});
  EXPECT_EQ(w.err(Send{"eth", bob, "0.1"}), "Unlock the wallet first");
  EXPECT_EQ(nonce(me), sent);

  // A token send above the token balance is refused before anything is signed (it would only
  // revert and spend gas); its review says so too.
  w.ok(PasscodeSubmit{"1234"});
  EXPECT_EQ(w.err(Send{"usdg", bob, "1000"}), "not enough USDG");
  EXPECT_EQ(w.err(Resolve{bob, "usdg", "1000"}), "not enough USDG");
  EXPECT_EQ(nonce(me), sent);
  auto j = rhc::journal_load();
  ASSERT_TRUE(j && j->size() == 2u);

  // Export and reveal give the secrets (by design); nothing else may ever carry them.
  const std::string hex_key = w.ok(ExportKey{})["hex_key"];
  EXPECT_EQ(w.ok(RevealSeed{})["seed"], phrase);
  ASSERT_EQ(hex_key.size(), 66u);
  std::vector<std::string> secrets = {phrase, hex_key.substr(2)};
  {
    // Any three consecutive words of the phrase count as a leak.
    std::istringstream in(phrase);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
    for (size_t i = 0; i + 3 <= words.size(); ++i) secrets.push_back(words[i] + " " + words[i + 1] + " " + words[i + 2]);
  }
  std::vector<std::pair<std::string, std::string>> outputs;
  for (size_t i = 0; i < w.all_.size(); ++i) {
    // The creation, export and reveal replies are the three that carry a secret to its owner.
    const std::string& t = w.all_[i];
    if (t.find("\"created\":true") != std::string::npos || t.find("\"hex_key\"") != std::string::npos ||
        (t.find("\"seed\"") != std::string::npos && t.find("\"assets\"") == std::string::npos))
      continue;
    outputs.emplace_back("reply " + std::to_string(i), t);
  }
  for (auto& e : fs::recursive_directory_iterator(data.base()))
    if (e.is_regular_file()) outputs.emplace_back(e.path().string(), testkit::slurp(e.path()));
  for (auto& req : explorer.journal()) outputs.emplace_back("explorer request", req.target + req.body);
  for (auto& [name, text] : outputs) {
    for (auto& s : secrets) {
      EXPECT_EQ(text.find(s), std::string::npos) << "secret in " << name;
      EXPECT_EQ(core::ascii_lower(text).find(core::ascii_lower(s)), std::string::npos) << "secret in " << name;
    }
  }
  EXPECT_GT(outputs.size(), 20u);
}
