// What the end-to-end cases that sign on a local chain node share: the node with a funded fixture
// wallet, beside the page steps of sign_steps.h.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "econ/ctx.h"
#include "kit/anvil.h"
#include "kit/browser_driver.h"
#include "kit/temp_dir.h"
#include "rhc/rpc.h"
#include "rhc/send.h"
#include "sign_steps.h"
#include "wallet/seed.h"

namespace ombrix::testkit {

inline const char* kChainPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline const char* kChainAddress = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";  // m/44'/60'/0'/0/0 of the phrase
inline const char* kChainDev = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";      // anvil's first account

inline double wei_to_eth(const json& hex) { return static_cast<double>(std::stoull(hex.get<std::string>(), nullptr, 16)) / 1e18; }

// The local chain node and calls to it; each call that fails is a test failure.
struct Node {
  Anvil anvil{46630};
  rhc::RpcClient rpc = rhc::rpc_client_new(anvil.url(), 30);
  json call(const std::string& method, json params) {
    auto r = rhc::rpc_call(rpc, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  double eth_of(const char* who) { return wei_to_eth(call("eth_getBalance", json::array({who, "latest"}))); }
  // Two ETH from a dev account to the fixture wallet; true once mined.
  bool fund() {
    const json tx = call("eth_sendTransaction",
                         json::array({{{"from", kChainDev}, {"to", kChainAddress}, {"value", "0x1bc16d674ec80000"}}}));
    return BrowserProcess::wait_until([&] { return call("eth_getTransactionReceipt", json::array({tx})).is_object(); },
                                      std::chrono::seconds(60));
  }
  // A contract of contracts/<name>.hex with address arguments appended, created by the dev account;
  // its address ("" when it was not created).
  std::string create(const std::string& name, const std::vector<std::string>& addresses = {}) {
    std::string data = slurp(source_dir() / "contracts" / (name + ".hex"));
    data.erase(std::remove_if(data.begin(), data.end(), [](unsigned char c) { return std::isspace(c); }), data.end());
    for (std::string a : addresses) {
      std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
      data += std::string(24, '0') + a.substr(2);
    }
    const json tx = call("eth_sendTransaction", json::array({{{"from", kChainDev}, {"data", "0x" + data}}}));
    json rc;
    BrowserProcess::wait_until([&] { return (rc = call("eth_getTransactionReceipt", json::array({tx}))).is_object(); },
                               std::chrono::seconds(60));
    return rc.is_object() && rc.value("status", "") == "0x1" ? rc.value("contractAddress", "") : "";
  }
};

// Runs economy operations through the economy worker's own entry, signed with the device key of
// `phrase` (m/44'/60'/0'/0/0), on the chain the endpoints table names; each that fails is a fatal
// test failure. The wallet counts as unlocked only while they run.
inline void econ_as_fixture(const std::string& phrase, std::initializer_list<econ::EconRequest> ops) {
  auto seed = wallet::mnemonic_seed(phrase);
  auto key = wallet::derive_account_key(std::span<const uint8_t, 64>(seed.data(), 64));
  ASSERT_TRUE(key);
  std::array<uint8_t, 32> k{};
  std::copy(key->data(), key->data() + 32, k.begin());
  auto signer = std::make_shared<rhc::DeviceSigner>(*rhc::DeviceSigner::from_secret(k));
  rhc::set_wallet_unlocked(true);
  auto ctx = econ::econ_context_init(
      [signer]() -> std::expected<std::optional<rhc::DeviceSigner>, std::string> { return std::optional(*signer); });
  for (const econ::EconRequest& r : ops) {
    auto v = econ::econ_handle(ctx, r);
    if (!v) rhc::set_wallet_unlocked(false);
    ASSERT_TRUE(v) << econ::econ_op_name(r) << ": " << v.error().first << ": " << v.error().second;
  }
  rhc::set_wallet_unlocked(false);
}

}  // namespace ombrix::testkit
