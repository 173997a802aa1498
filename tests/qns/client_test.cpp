// The `.hood` registry client against the fake node: the failure mapping of every node shape, the
// send path's checks, fees and gas, the registry settings file and the status cache.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/endpoints.h"
#include "econ/econ_fixture.h"
#include "kit/fake_rpc.h"
#include "qxmail/qns.h"
#include "qxmail/qns_status.h"
#include "rhc/abi.h"
#include "rhc/rlp.h"
#include "rhc/send.h"
#include "wallet/signer.h"

using namespace ombrix;
using namespace ombrix::qxmail;
using core::json;

namespace {

constexpr const char* kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
constexpr const char* kHash = "0x" "2222222222222222222222222222222222222222222222222222222222222222";
constexpr const char* kRegistry = "0x00000000000000000000000000000000000000ab";

std::string revert_data(const std::string& reason) {
  rhc::Bytes b = {0x08, 0xc3, 0x79, 0xa0};
  auto head = rhc::uint_word(32);
  b.insert(b.end(), head.begin(), head.end());
  auto s = rhc::abi_bytes(reason);
  b.insert(b.end(), s.begin(), s.end());
  return rhc::hex_0x(b);
}

rhc::RpcError node_error(std::string text) { return rhc::RpcError{rhc::RpcErrorKind::Rpc, std::move(text)}; }

}  // namespace

TEST(QnsMapRpcError, NodeShapes) {
  struct Case {
    const char* name;
    rhc::RpcError e;
    MailErrorKind want;
    std::string payload = {};
  };
  const std::vector<Case> cases = {
      {"anvil's message", node_error("execution reverted: TAKEN"), MailErrorKind::NameTaken},
      {"message then Error(string) data", node_error("execution reverted " + revert_data("TAKEN")), MailErrorKind::NameTaken},
      {"bare Error(string) data", node_error(revert_data("PRIMARY")), MailErrorKind::AlreadyNamed, "primary"},
      {"label refused", node_error("execution reverted: NAME"), MailErrorKind::BadName},
      {"not the owner", node_error("execution reverted: OWNER"), MailErrorKind::NeedName},
      {"tld not the registry's", node_error("execution reverted: TLD"), MailErrorKind::Rpc},
      {"another reason", node_error("execution reverted: ADDR"), MailErrorKind::Rpc},
      {"no funds", node_error("insufficient funds for gas * price + value"), MailErrorKind::NeedGas},
      {"other reason with no funds", node_error("execution reverted: ADDR insufficient funds"), MailErrorKind::NeedGas},
      {"reason only inside a longer text", node_error("oops: execution reverted: TAKEN"), MailErrorKind::Rpc},
      {"transport", rhc::RpcError{rhc::RpcErrorKind::Transport, ""}, MailErrorKind::Rpc},
      {"decode", rhc::RpcError{rhc::RpcErrorKind::Decode, ""}, MailErrorKind::Rpc},
  };
  for (const auto& c : cases) {
    MailError m = qns_map_rpc_error(c.e);
    EXPECT_EQ(m.kind, c.want) << c.name;
    EXPECT_EQ(m.payload, c.payload) << c.name;
  }
}

TEST(QnsReceiptError, RevertReasons) {
  struct Case {
    std::string reason;
    MailErrorKind want;
  };
  for (const auto& c : std::vector<Case>{{"TAKEN", MailErrorKind::NameTaken},
                                         {revert_data("TAKEN"), MailErrorKind::NameTaken},
                                         {"PRIMARY", MailErrorKind::AlreadyNamed},
                                         {"execution reverted: NAME", MailErrorKind::BadName},
                                         {"OWNER", MailErrorKind::Rpc},  // only the estimate maps OWNER
                                         {"", MailErrorKind::Rpc}})
    EXPECT_EQ(qns_receipt_error(c.reason).kind, c.want) << c.reason;
  EXPECT_EQ(mail_error_text(qns_receipt_error("TAKEN")), "that .hood is taken");
}

TEST(QnsSettings, FileReadingRules) {
  auto reg = *rhc::parse_address("0x5FbDB2315678afecb367f032d93F642f64180aa3");
  struct Case {
    const char* name;
    std::string text;
    bool found;
  };
  const std::vector<Case> cases = {
      {"as written", qns_settings_text(reg, "0xabc"), true},
      {"ens false", R"({"ens":false,"testnet":"0x5FbDB2315678afecb367f032d93F642f64180aa3"})", false},
      {"ens missing", R"({"testnet":"0x5FbDB2315678afecb367f032d93F642f64180aa3"})", false},
      {"ens as text", R"({"ens":"true","testnet":"0x5FbDB2315678afecb367f032d93F642f64180aa3"})", false},
      {"testnet a number", R"({"ens":true,"testnet":12})", false},
      {"testnet not an address", R"({"ens":true,"testnet":"0x1234"})", false},
      {"an array", R"([true])", false},
      {"not JSON", "qns", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qns_settings_parse(c.text).has_value(), c.found) << c.name;
  EXPECT_EQ(qns_settings_text(reg, "0xabc"),
            R"({"chain_id":46630,"ens":true,"qns":true,"service":"QNS","testnet":"0x5FbDB2315678afecb367f032d93F642f64180aa3","tld":".hood","tx":"0xabc"})");
}

TEST(QnsCalldata, LabelAndNameForms) {
  Key32 key{};
  key[0] = 0xaa;
  auto label_of = [](const rhc::Bytes& d, size_t offset) { return *rhc::abi_string_at(std::span(d).subspan(4), offset); };
  EXPECT_EQ(label_of(qns_register_calldata("alice.hood", key), 0x40), "alice");
  EXPECT_EQ(label_of(qns_register_calldata(".hood", key), 0x40), "");
  EXPECT_EQ(label_of(qns_register_calldata("hood", key), 0x40), "hood");
  EXPECT_EQ(label_of(qns_resolve_calldata("Alice.HOOD "), 0x20), "Alice.HOOD ");
  auto node = rhc::Word{};
  node[31] = 1;
  EXPECT_EQ(qns_set_addr_calldata(node, *rhc::parse_address(kRegistry)).size(), 68u);
}

// A private data folder with a device key, the wallet unlocked, and the chain at the fake node
// with a registry that has code.
class FakeNodeQns : public testkit::EconDir {
 protected:
  void SetUp() override {
    EconDir::SetUp();
    ASSERT_TRUE(wallet::save_device_key(testkit::signer_of_hex(kKey), std::nullopt));
    rhc::set_wallet_unlocked(true);
    node.result("eth_getBalance", "0x5af3107a4000");  // 100,000,000,000,000
    node.result("eth_getTransactionCount", "0x3");
    node.result("eth_gasPrice", "0x3b9aca00");
    node.result("eth_estimateGas", "0x5208");
    node.result("eth_sendRawTransaction", kHash);
    node.result("eth_getTransactionReceipt", json{{"status", "0x1"}, {"contractAddress", kRegistry}});
    node.result("eth_getCode", "0x6001");
    point_at(node.url(), {{"qns.registry.46630", kRegistry}, {"explorer.46630", "https://scan.test/"}});
    qns_status_forget();
  }
  void TearDown() override {
    core::clear_test_clock();
    EconDir::TearDown();
  }
  std::vector<rhc::RlpItem> sent_fields() {
    auto p = node.params("eth_sendRawTransaction");
    EXPECT_EQ(p.size(), 1u);
    if (p.empty()) return {};
    auto raw = *rhc::parse_hex_bytes(p[0][0].get<std::string>());
    auto item = rhc::rlp_decode(std::span<const uint8_t>(raw).subspan(1));
    return item ? item->items : std::vector<rhc::RlpItem>{};
  }
  static core::u128 num(const rhc::RlpItem& i) {
    core::u128 v = 0;
    for (uint8_t b : i.bytes) v = (v << 8) | b;
    return v;
  }
  // A folder for a second endpoints file, so that the fixture's own stays as it is.
  std::filesystem::path side_dir() {
    auto d = data.base() / "side";
    std::filesystem::create_directories(d);
    return d;
  }
  std::string register_text() {
    auto r = qns_register("alice.hood", Key32{});
    return r ? "ok " + *r : mail_error_text(r.error());
  }
  testkit::FakeRpcNode node;
};

TEST_F(FakeNodeQns, BalanceFloor) {
  node.result("eth_getBalance", "0x5af3107a3fff");  // 99,999,999,999,999
  EXPECT_EQ(qns_register("alice", Key32{}).error().kind, MailErrorKind::NeedGas);
  EXPECT_EQ(node.calls("eth_getTransactionCount"), 0u);
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
  node.error("eth_getBalance", {{"code", -32000}, {"message", "busy"}});
  EXPECT_EQ(qns_register("alice", Key32{}).error().kind, MailErrorKind::NeedGas);
  node.result("eth_getBalance", "0x5af3107a4000");
  EXPECT_EQ(register_text(), std::string("ok ") + kHash);
}

TEST_F(FakeNodeQns, FeesAndGas) {
  struct Case {
    const char* name;
    std::function<void(testkit::FakeRpcNode&)> script;
    bool deploy;
    core::u128 cap;
    uint64_t gas;
  };
  const std::vector<Case> cases = {
      {"price known", [](auto&) {}, false, 3'000'000'000, 0x5208 * 13 / 10},
      {"price fails", [](auto& n) { n.error("eth_gasPrice", {{"code", -32000}, {"message", "no"}}); }, false,
       300'000'000, 0x5208 * 13 / 10},
      {"price 100 wei", [](auto& n) { n.result("eth_gasPrice", "0x64"); }, false, 1'000'000, 0x5208 * 13 / 10},
      {"estimate fails without a revert",
       [](auto& n) { n.error("eth_estimateGas", {{"code", -32000}, {"message", "header not found"}}); }, false,
       3'000'000'000, 325'000},
      {"deployment estimate fails without a revert",
       [](auto& n) {
         n.error("eth_estimateGas", {{"code", -32000}, {"message", "header not found"}});
         n.result("eth_getCode", "0x");
       },
       true, 3'000'000'000, 2'600'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node.clear_journal();
    node.result("eth_gasPrice", "0x3b9aca00");
    node.result("eth_estimateGas", "0x5208");
    node.result("eth_getCode", "0x6001");
    std::filesystem::remove(rhc::journal_path());
    c.script(node);
    if (c.deploy) {
      testkit::EndpointOverrides none(side_dir(), {{"rpc.46630", node.url()}, {"qns.registry.46630", ""}});
      auto r = qns_deploy();
      ASSERT_TRUE(r) << mail_error_text(r.error());
      EXPECT_EQ((*r)["tx"], kHash);
    } else {
      ASSERT_EQ(register_text(), std::string("ok ") + kHash);
    }
    auto f = sent_fields();
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(num(f[0]), 46630u);
    EXPECT_EQ(num(f[2]), 1'000'000u);
    EXPECT_EQ(num(f[3]), c.cap);
    EXPECT_EQ(num(f[4]), c.gas);
    EXPECT_EQ(f[5].bytes.empty(), c.deploy);
  }
}

TEST_F(FakeNodeQns, RefusalsSendNothing) {
  struct Case {
    const char* name;
    std::function<void(testkit::FakeRpcNode&)> script;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"estimate reverts TAKEN", [](auto& n) { n.error("eth_estimateGas", {{"code", 3}, {"message", "execution reverted: TAKEN"}}); },
       "that .hood is taken"},
      {"estimate reverts with data",
       [](auto& n) { n.error("eth_estimateGas", {{"code", 3}, {"message", "execution reverted"}, {"data", revert_data("NAME")}}); },
       "bad .hood name"},
      {"estimate reverts for an unknown reason",
       [](auto& n) { n.error("eth_estimateGas", {{"code", 3}, {"message", "execution reverted: ZZZ"}}); }, "rpc quiet"},
      {"estimate reverts without a reason", [](auto& n) { n.error("eth_estimateGas", {{"code", 3}, {"message", "execution reverted"}}); },
       "rpc quiet"},
      {"no funds for the estimate",
       [](auto& n) { n.error("eth_estimateGas", {{"code", -32000}, {"message", "insufficient funds for transfer"}}); },
       mail_error_text(MailError(MailErrorKind::NeedGas))},
      {"nonce fails", [](auto& n) { n.error("eth_getTransactionCount", {{"code", -32000}, {"message", "no"}}); }, "rpc quiet"},
      {"registry without code", [](auto& n) { n.result("eth_getCode", "0x00"); }, "rpc quiet"},
  };
  for (const auto& c : cases) {
    node.result("eth_estimateGas", "0x5208");
    node.result("eth_getTransactionCount", "0x3");
    node.result("eth_getCode", "0x6001");
    node.clear_journal();
    c.script(node);
    EXPECT_EQ(register_text(), c.want) << c.name;
    EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u) << c.name;
  }
  node.result("eth_getCode", "0x6001");
  rhc::set_wallet_unlocked(false);
  EXPECT_EQ(register_text(), "crypto");
}

TEST_F(FakeNodeQns, MinedFailures) {
  core::set_test_clock_ms(1'000'000);
  struct Case {
    json receipt;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{{"status", "0x0"}, {"revertReason", "TAKEN"}}, "that .hood is taken"},
      {{{"status", "0x0"}, {"revertReason", revert_data("TAKEN")}}, "that .hood is taken"},
      {{{"status", "0x0"}, {"revertReason", "OWNER"}}, "rpc quiet"},
      {{{"revertReason", "NAME"}}, "bad .hood name"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(rhc::journal_path());
    node.result("eth_getTransactionReceipt", c.receipt);
    EXPECT_EQ(register_text(), c.want) << c.receipt.dump();
  }
  // No receipt after 80 polls: rpc, and the journal keeps the send pending.
  std::filesystem::remove(rhc::journal_path());
  node.result("eth_getTransactionReceipt", nullptr);
  const uint64_t before = core::unix_millis();
  const size_t polls = node.calls("eth_getTransactionReceipt");
  EXPECT_EQ(register_text(), "rpc quiet");
  EXPECT_EQ(node.calls("eth_getTransactionReceipt") - polls, 80u);
  EXPECT_EQ(core::unix_millis() - before, 80u * 400u);
  auto j = rhc::journal_load();
  ASSERT_TRUE(j && !j->empty());
  EXPECT_EQ(j->back().status, "pending");
}

// One registry for every lookup and write: the one this device deployed, else the setting.
TEST_F(FakeNodeQns, RegistryAddressSource) {
  auto other = *rhc::parse_address("0x00000000000000000000000000000000000000cd");
  qns_save_settings(other, "0x1");
  EXPECT_EQ(qns_registry_address(), other);
  {
    testkit::EndpointOverrides none(side_dir(), {{"rpc.46630", node.url()}, {"qns.registry.46630", ""}});
    EXPECT_EQ(qns_registry_address(), other);
  }
  std::filesystem::remove(qns_settings_path());
  EXPECT_EQ(qns_registry_address(), rhc::parse_address(kRegistry));
  qns_save_settings(other, "0x1");
  testkit::EndpointOverrides none(side_dir(), {{"rpc.46630", node.url()}, {"qns.registry.46630", ""}});
  EXPECT_EQ(qns_registry_address(), other);
  std::ifstream in(qns_settings_path());
  std::string line, more;
  std::getline(in, line);
  EXPECT_EQ(line, qns_settings_text(other, "0x1"));
  EXPECT_FALSE(std::getline(in, more));
}

TEST_F(FakeNodeQns, DeployWithAKnownRegistry) {
  auto r = qns_deploy();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["already"], true);
  EXPECT_EQ((*r)["ok"], true);
  node.result("eth_getCode", "0x");
  EXPECT_EQ(qns_deploy().error().kind, MailErrorKind::Rpc);
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
}

TEST_F(FakeNodeQns, BuiltStatus) {
  const std::string me = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
  rhc::Bytes hood_owner(32, 0);
  const rhc::Address registry = *rhc::parse_address(kRegistry);
  std::copy(registry.bytes.begin(), registry.bytes.end(), hood_owner.begin() + 12);
  node.call(kRegistry, rhc::hex_0x(qns_owner_calldata(qns_root_node())), rhc::hex_0x(rhc::Bytes(32, 0)));
  node.call(kRegistry, rhc::hex_0x(qns_owner_calldata(qns_hood_node())), rhc::hex_0x(hood_owner));
  rhc::Bytes name = rhc::abi_bytes(std::string_view("Alice.HOOD"));
  rhc::Bytes answer(31, 0);
  answer.push_back(0x20);
  answer.insert(answer.end(), name.begin(), name.end());
  node.call(kRegistry, rhc::hex_0x(qns_reverse_calldata(*rhc::parse_address(me))), rhc::hex_0x(answer));
  json s = qns_build_status(me);
  EXPECT_EQ(s["live"], true);
  EXPECT_EQ(s["need_deploy"], false);
  EXPECT_EQ(s["root"], "0x0000000000000000000000000000000000000000");
  EXPECT_EQ(s["tld_owner"], rhc::checksum_address(*rhc::parse_address(kRegistry)));
  EXPECT_EQ(s["tld_locked"], true);
  EXPECT_EQ(s["primary"], "alice.hood");
  EXPECT_EQ(s["label"], "alice");
  EXPECT_EQ(s["need_eth"], false);
  EXPECT_FALSE(s.contains("loading"));

  node.clear_journal();
  json short_addr = qns_build_status(me.substr(2));
  EXPECT_EQ(short_addr["need_eth"], true);
  EXPECT_EQ(node.calls("eth_getBalance"), 0u);

  node.result("eth_getCode", "0x00");
  json dead = qns_build_status(me);
  EXPECT_EQ(dead["live"], false);
  EXPECT_EQ(dead["need_deploy"], true);
  EXPECT_EQ(dead["registry"], rhc::checksum_address(*rhc::parse_address(kRegistry)));
  EXPECT_EQ(dead["root"], "");
  EXPECT_EQ(dead["primary"], "");
}

TEST_F(FakeNodeQns, StatusCache) {
  core::set_test_clock_ms(5'000'000);
  const std::string me = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
  json first = qns_status(me);
  EXPECT_EQ(first["loading"], true);
  EXPECT_EQ(first["address"], me);
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["live"], false);

  std::vector<std::thread> callers;
  for (int i = 0; i < 100; ++i) callers.emplace_back([&] { (void)qns_status(me); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(qns_status_threads_started(), 1);

  // The worker's first pass fills the cache; the same address in capitals is served from it.
  json built;
  for (int i = 0; i < 2000; ++i) {
    built = qns_status("0x2C7536E3605D9C16A7A3D7B1898E529396A65C23");
    if (!built.contains("loading")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(built.contains("loading"));
  EXPECT_EQ(built["live"], true);
  // Another address gets the loading answer until a later pass builds it.
  json other = qns_status("0x00000000000000000000000000000000000000ee");
  EXPECT_EQ(other["loading"], true);
  EXPECT_EQ(qns_status_threads_started(), 1);
}

// A write of this device is served from the cache at once: the name page, which paints a status
// without "loading" as final, never shows the chain as it was before the write.
TEST_F(FakeNodeQns, AWriteOfThisDeviceReplacesTheCachedStatusAtOnce) {
  const std::string me = "0x2c7536e3605d9c16a7a3d7b1898e529396a65c23";
  node.result("eth_getCode", "0x");
  EXPECT_EQ(qns_status_refresh(me)["live"], false);
  EXPECT_EQ(qns_status(me)["live"], false);
  node.result("eth_getCode", "0x6001");  // the registry is there now
  auto deployed = qns_deploy();
  ASSERT_TRUE(deployed);
  EXPECT_EQ((*deployed)["already"], true);
  json after = qns_status(me);
  EXPECT_FALSE(after.contains("loading"));
  EXPECT_EQ(after["live"], true);
}
