// The explorer's views on a real node (anvil, chain 4663) beside a fake block explorer: a token
// compiled by npm solc with its code also placed at the USDG address, a USDG transfer, an
// approval, a contract creation and a reverting call; the views read through the local web host
// and compared with what ethers reads; the wallet's activity from the address view while the
// wallet's REST explorer is down.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "core/fresh_state.h"
#include "host/links.h"
#include "host/routes.h"
#include "host_kit.h"
#include "kit/anvil.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/receipt.h"
#include "kit/temp_dir.h"
#include "platform/headless/headless.h"
#include "rhc/address.h"
#include "rhc/index/fetch.h"
#include "rhc/liq/snapshot.h"
#include "rhc/rpc.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"
#include "shell/startup.h"
#include "shell/workers.h"
#include "wallet/history.h"

using namespace ombrix;
using core::json;
namespace hl = ombrix::platform::headless;

namespace {

constexpr const char* kToken = "scan-anvil-token";
constexpr const char* kDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";  // anvil's first account
constexpr const char* kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
const std::string kPeer = "0x" + std::string(38, '0') + "77";

std::string run(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(p ? ::pclose(p) : -1, 0) << cmd;
  return out;
}

std::string selector(const char* sig) {
  auto s = rhc::abi_selector(sig);
  return rhc::hex_0x(std::span<const uint8_t>(s.data(), s.size()));
}
std::string word(const std::string& address) { return std::string(24, '0') + address.substr(2); }
std::string word(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return std::string(64 - std::strlen(buf), '0') + buf;
}

json get(const std::string& path) {
  auto [status, body] = scantest::host_get(path, kToken);
  EXPECT_EQ(status, 200) << path;
  return body;
}

// Repeats the request, as the Scan page does, until `done` holds of the answer.
json poll(const std::string& path, const std::function<bool(const json&)>& done) {
  json v;
  for (int i = 0; i < 400; ++i) {
    v = get(path);
    if (done(v)) return v;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ADD_FAILURE() << "never ready: " << path << " " << v.dump();
  return v;
}

class ScanChain : public ::testing::Test {
 protected:
  void SetUp() override {
    core::hold_service("liq");
    explorer.keep_alive_timeout(std::chrono::seconds(1));
    node = rhc::rpc_client_new(anvil.url(), 30);
    hl::reset();
    host::set_shell_links({.request_trusted = [](const host::ApiRequest& r) { return r.header("x-ombrix-client") == kToken; }});
    host::set_api_handlers(shell::api_handlers());
    platform::set_scheme_handler(host::api_entry);

    json compiled = json::parse(run("node " + (testkit::source_dir() / "tests/wallet/compile_contracts.cjs").string() +
                                    " " + (testkit::source_dir() / "tests/scan").string() + " ScanToken"));
    create = send({{"from", kDev}, {"data", compiled["ScanToken"]}});
    token = receipt(create).value("contractAddress", "");
    ASSERT_EQ(token.size(), 42u);
    json code = call("eth_getCode", {token, "latest"});
    ASSERT_TRUE(call("anvil_setCode", {kUsdg, code}).is_null());
    send({{"from", kDev}, {"to", kUsdg}, {"data", selector("mint(address,uint256)") + word(kDev) + word(100'000'000)}});
    transfer = send({{"from", kDev}, {"to", kUsdg}, {"data", selector("transfer(address,uint256)") + word(kPeer) + word(1'500'000)}});
    approval = send({{"from", kDev}, {"to", kUsdg}, {"data", selector("approve(address,uint256)") + word(kPeer) + word(5)}});
    revert = send({{"from", kDev}, {"to", token}, {"data", selector("explode()")}, {"gas", "0x30000"}});
    ASSERT_EQ(receipt(revert)["status"], "0x0");
  }
  void TearDown() override {
    host::set_api_handlers({});
    host::set_shell_links({});
    wallet::set_scan_api({});
  }
  json call(const std::string& method, json params) {
    auto r = rhc::rpc_call(node, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  std::string send(json tx) {
    json h = call("eth_sendTransaction", json::array({tx}));
    EXPECT_TRUE(h.is_string()) << tx.dump();
    return h.is_string() ? h.get<std::string>() : "";
  }
  // The receipt once the node has mined the transaction.
  json receipt(const std::string& h) {
    return testkit::await_receipt([&](const json& x) { return call("eth_getTransactionReceipt", {x}); }, h);
  }
  void serve(const std::string& path, const json& v) { explorer.on("GET", "/api/v2" + path, {.body = v.dump()}); }

  testkit::TempDataDir data;
  testkit::Anvil anvil{4663};
  testkit::FakeHttp explorer;
  testkit::ScanEndpoints ends{data.base(), anvil.url(), explorer.url()};
  rhc::RpcClient node = rhc::rpc_client_new("http://127.0.0.1:1", 1);
  std::string create, token, transfer, approval, revert;
};

TEST_F(ScanChain, TransactionViewsGainTheIndexData) {
  serve("/transactions/" + transfer, {{"hash", transfer}, {"status", "ok"}});
  serve("/transactions/" + transfer + "/internal-transactions",
        {{"items", {{{"transaction_hash", transfer}, {"from", kDev}, {"to", kUsdg}, {"value", "0"}, {"type", "call"}}}}});
  const std::string explode_id = selector("explode()").substr(2);
  serve("/transactions/" + revert, {{"hash", revert}, {"status", "error"}, {"revert_reason", "boom"},
                                    {"decoded_input", {{"method_call", "explode()"}, {"method_id", explode_id}}}});

  std::string shouted = transfer.substr(2);
  for (auto& c : shouted) c = char(std::toupper(static_cast<unsigned char>(c)));
  json first = get("/scan/api/tx/" + shouted);
  EXPECT_EQ(first["index_loading"], true);
  EXPECT_EQ(first["status"], 1);
  EXPECT_EQ(first["hash"], transfer);
  EXPECT_EQ(first["action"], "Transfer 1.5 USDG");
  EXPECT_EQ(first["headline"], "1.5 USDG");
  EXPECT_EQ(first["method"], "transfer");
  EXPECT_EQ(first["decoded"]["name"], "transfer");
  EXPECT_EQ(first["transfers"].size(), 1u);
  EXPECT_EQ(first["transfers"][0]["usdg"], true);
  json later = poll("/scan/api/tx/" + shouted, [](const json& v) { return v["index_loading"] == false; });
  ASSERT_EQ(later["internal"].size(), 1u);
  EXPECT_EQ(later["internal"][0]["to_label"], "USDG");
  EXPECT_EQ(explorer.count("GET", "/api/v2/transactions/" + transfer), 1u);

  json failed = get("/scan/api/tx/" + revert);
  EXPECT_EQ(failed["status"], 0);
  EXPECT_EQ(failed["method"], selector("explode()"));
  failed = poll("/scan/api/tx/" + revert, [](const json& v) { return v["index_loading"] == false; });
  EXPECT_EQ(failed["revert"], "boom");
  EXPECT_EQ(failed["method"], "explode");

  json created = get("/scan/api/tx/" + create);
  EXPECT_EQ(created["to"], nullptr);
  EXPECT_EQ(created["contract"], token);
  EXPECT_EQ(created["action"], "Contract creation");
  json approved = get("/scan/api/tx/" + approval);
  EXPECT_EQ(approved["logs"][0]["event"], "Approval");
  EXPECT_EQ(approved["method"], "approve");
}

TEST_F(ScanChain, AddressViewsMatchTheNode) {
  json seen = json::parse(run("node " + (testkit::source_dir() / "tests/scan/read_chain.cjs").string() + " " +
                              anvil.url() + " " + kDev + " " + kUsdg));
  json dev = get(std::string("/scan/api/addr/") + kDev);
  EXPECT_EQ(dev["eth"], rhc::scan::amount_text(*core::u128_from_string(seen["wei"].get<std::string>()), 18, "ETH"));
  EXPECT_EQ(dev["nonce"], seen["nonce"]);
  EXPECT_EQ(dev["code_bytes"], seen["code_bytes"]);
  EXPECT_EQ(dev["usdg"], rhc::scan::amount_text(*core::u128_from_string(seen["usdg"].get<std::string>()), 6, "USDG"));
  EXPECT_EQ(dev["usdg"], "98.5 USDG");
  ASSERT_EQ(dev["tokens"].size(), 1u);  // the single USDG row while the index has nothing
  EXPECT_EQ(dev["tokens"][0]["amount"], "98.5 USDG");
  EXPECT_EQ(dev["tokens"][0]["usd"], "$98.50");

  const std::string source = "// SPDX-License-Identifier: MIT\ncontract ScanToken {\n\t\"<script>\" \\u00e9 \xc3\xa9\n}\n";
  serve("/smart-contracts/" + token, {{"source_code", source}, {"name", "ScanToken"}, {"compiler_version", "v0.8.x"}});
  json contract = poll("/scan/api/addr/" + token, [](const json& v) { return v.contains("source_code"); });
  EXPECT_EQ(contract["source_code"], source);
  EXPECT_EQ(contract["contract"], true);
  EXPECT_EQ(contract["name"], "ScanToken");
  EXPECT_EQ(contract["verified"], true);
  json seen_token = json::parse(run("node " + (testkit::source_dir() / "tests/scan/read_chain.cjs").string() + " " +
                                    anvil.url() + " " + token + " " + kUsdg));
  EXPECT_EQ(contract["code_bytes"], seen_token["code_bytes"]);
}

TEST_F(ScanChain, WalletActivityFromTheAddressViewWhenTheRestExplorerFails) {
  (void)shell::wallet_device_backend();  // wires the explorer as the activity's second source
  serve(std::string("/addresses/") + kDev + "/token-transfers",
        {{"items",
          {{{"transaction_hash", transfer}, {"from", {{"hash", kDev}}}, {"to", {{"hash", kPeer}}},
            {"token", {{"address_hash", kUsdg}, {"symbol", "USDG"}, {"decimals", "6"}}},
            {"total", {{"value", "1500000"}, {"decimals", "6"}}}}}}});
  json rows;
  for (int i = 0; i < 400 && rows.empty(); ++i) {
    rows = wallet::transfer_history(kDev, "http://127.0.0.1:1", false);
    if (rows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["tx"], transfer);
  EXPECT_EQ(rows[0]["dir"], "out");
  EXPECT_EQ(rows[0]["peer"], kPeer);
  EXPECT_EQ(rows[0]["amount"], "1.5 USDG");
  EXPECT_EQ(rows[0]["symbol"], "USDG");
  EXPECT_EQ(rows[0]["url"], "http://127.0.0.1:1/tx/" + transfer);
}

}  // namespace
