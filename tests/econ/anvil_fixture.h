// anvil (chain id 46630 unless told) behind a counting proxy, reached through OMBRIX_ENDPOINTS,
// and an economy context signing with anvil's first dev key.
#pragma once
#include <gtest/gtest.h>

#include <fstream>

#include "core/http.h"
#include "econ/ctx.h"
#include "econ/initcode.h"
#include "econ_fixture.h"
#include "kit/anvil.h"
#include "kit/fake_http.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "wallet/net.h"

namespace ombrix::testkit {

using core::json;
using namespace ombrix::econ;

// Traffic from the code under test reaches the proxy, whose fallback passes each request body on
// to anvil and hands the answer back, while node talks to anvil directly. The fixture's own rpc
// calls therefore stay out of proxy.journal(), and sends() and calls_with() count only what the
// tested code asked for.
class AnvilEcon : public EconDir {
 protected:
  virtual uint64_t chain() const { return 46630; }
  void SetUp() override {
    EconDir::SetUp();
    // chain() is called here and not from a constructor, because a virtual call reaches a derived
    // fixture's override only once the whole object is built. The optional members exist for the
    // same delay.
    anvil.emplace(chain());
    upstream = anvil->url();
    proxy.fallback([this](const FakeRequest& r) {
      auto a = http.post(upstream, r.body, {{"Content-Type", "application/json"}});
      if (!a) return FakeResponse{.status = 502, .body = "{}"};
      return FakeResponse{.status = static_cast<int>(a->status), .body = a->body};
    });
    point_at(proxy.url(), {{"explorer.46630", "https://scan.test"}});
    node = rhc::rpc_client_new(upstream, 30);
    // ctx signs with the key whose address becomes me, so signed requests and the fixture's
    // eth_sendTransaction calls share one account and one nonce sequence.
    ctx.emplace(make_ctx(anvil->keys()[0]));
    me = rhc::hex_0x(ctx->device_signer.address());
  }
  void TearDown() override {
    // The order matters: ctx goes first, then the proxy stops forwarding, and only then does its
    // upstream node go away.
    ctx.reset();
    proxy.stop();
    anvil.reset();
    EconDir::TearDown();
  }
  json ok(EconRequest r) {
    auto v = econ_handle(*ctx, std::move(r));
    EXPECT_TRUE(v) << (v ? "" : v.error().first + ": " + v.error().second);
    return v ? *v : json();
  }
  json rpc(const std::string& method, json params) {
    auto r = rhc::rpc_call(node, method, params);
    EXPECT_TRUE(r) << method;
    return r ? *r : json();
  }
  // The receipt of a transaction sent from anvil's first (unlocked) account.
  json mined(const json& hash) {
    json rc;
    // A receipt is null until the transaction is mined, so the loop asks again until it gets an
    // object. It gives up after 200 tries without sleeping and returns the last answer as it was.
    for (int i = 0; i < 200 && !rc.is_object(); ++i) rc = rpc("eth_getTransactionReceipt", json::array({hash}));
    return rc;
  }
  // A contract of contracts/<name>.hex created with `words` appended; its address.
  std::string create(const std::string& name, const std::vector<rhc::Word>& words = {}) {
    std::ifstream f(source_dir() / ("contracts/" + name + ".hex"));
    std::string hex((std::istreambuf_iterator<char>(f)), {});
    auto code = init_code_with(hex, words, name);
    EXPECT_TRUE(code) << name;
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded by
    // EXPECT_TRUE and an empty address is returned.
    if (!code) return "";
    json rc = mined(rpc("eth_sendTransaction", json::array({{{"from", me}, {"data", rhc::hex_0x(*code)}}})));
    EXPECT_EQ(rc.value("status", ""), "0x1") << name;
    return rc.value("contractAddress", "");
  }
  // One eth_sendTransaction from the device's (unlocked) account.
  void send_as_device(const std::string& to, const rhc::Bytes& data) {
    json rc = mined(rpc("eth_sendTransaction", json::array({{{"from", me}, {"to", to}, {"data", rhc::hex_0x(data)}}})));
    EXPECT_EQ(rc.value("status", ""), "0x1");
  }
  void set_market(const std::function<void(json&)>& change) {
    // A failed ASSERT_TRUE returns from this helper only; the calling test runs on with the
    // failure recorded.
    ASSERT_TRUE(wallet::update_market_file(change));
  }
  uint64_t block() { return rhc::hex_u64(rpc("eth_blockNumber", json::array())); }
  // "latest" counts mined transactions only, so one that is sent but still waiting does not raise
  // this number.
  uint64_t nonce() { return rhc::hex_u64(rpc("eth_getTransactionCount", json::array({me, "latest"}))); }
  size_t sends() const {
    size_t n = 0;
    for (auto& r : proxy.journal())
      if (r.body.find("eth_sendRawTransaction") != std::string::npos) ++n;
    return n;
  }
  // The needle is matched as plain, case-sensitive text anywhere in the request body, so a
  // selector may be given with or without its 0x.
  size_t calls_with(const std::string& needle) const {
    size_t n = 0;
    for (auto& r : proxy.journal())
      if (r.body.find("eth_call") != std::string::npos && r.body.find(needle) != std::string::npos) ++n;
    return n;
  }

  std::optional<Anvil> anvil;
  std::string upstream, me;
  core::HttpClient http;
  FakeHttp proxy;
  rhc::RpcClient node;
  std::optional<EconCtx> ctx;
};


}  // namespace ombrix::testkit
