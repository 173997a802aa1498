// A small chain and explorer for the explorer views: a fake node that answers transactions,
// receipts and blocks from maps, a fake block explorer, fresh caches, head snapshot and liquidity
// snapshot, and the settable clock.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/digest.h"
#include "core/fresh_state.h"
#include "core/json.h"
#include "core/keccak.h"
#include "core/text.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/index/client.h"
#include "rhc/index/fetch.h"
#include "rhc/index/poller.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/head.h"

namespace ombrix::scantest {

using core::json;

// An event's topic and a call's selector, from their signatures.
inline std::string topic_of(std::string_view sig) { return "0x" + core::hex_lower(core::keccak256(sig)); }
inline std::string selector_of(std::string_view sig) { return topic_of(sig).substr(0, 10); }

inline constexpr const char* kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
inline constexpr const char* kWeth = "0x0bd7d308f8e1639fab988df18a8011f41eacad73";

inline std::string hash_of(int n) {
  std::string d = std::to_string(n);
  return "0x" + std::string(64 - d.size(), 'c') + d;
}
inline std::string addr_of(int n) {
  std::string d = std::to_string(n);
  return "0x" + std::string(40 - d.size(), '0') + d;
}

inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

inline void empty_slot(rhc::index::IndexSlot& s) {
  std::lock_guard lk(s.mu);
  s.fetched_ms.reset();
  s.value = nullptr;
}

// A liquidity snapshot with WETH at $3000 and the given extra token rows and pools.
inline json liq_fixture(json tokens = json::array(), json pools = json::array()) {
  json all = json::array({{{"address", kWeth}, {"symbol", "WETH"}, {"price_usd", 3000.0}}});
  for (auto& t : tokens) all.push_back(t);
  return json{{"ok", true}, {"ts", 1}, {"tokens", all}, {"pools", pools}, {"stats", json::object()}};
}

struct ViewWorld {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  testkit::FakeHttp explorer;
  testkit::ScanEndpoints ends{data.base(), node.url(), explorer.url()};
  std::map<std::string, json> txs, receipts;
  std::map<std::string, json> blocks;  // by the number text the node is asked for

  ViewWorld() {
    core::hold_service("liq");
    for (auto* s : {&rhc::index::transactions_slot(), &rhc::index::blocks_slot(), &rhc::index::tokens_slot()})
      empty_slot(*s);
    core::set_test_clock_ms(3'000'000'000);
    node.http().keep_alive_timeout(std::chrono::seconds(1));
    explorer.keep_alive_timeout(std::chrono::seconds(1));
    node.handle("eth_getTransactionByHash", [this](const json& p) { return find(txs, p.at(0)); });
    node.handle("eth_getTransactionReceipt", [this](const json& p) { return find(receipts, p.at(0)); });
    node.handle("eth_getBlockByNumber", [this](const json& p) { return find(blocks, p.at(0)); });
    node.result("eth_blockNumber", "0x64");
    node.call_default(json("0x"));  // token metadata calls: no answer
  }
  ~ViewWorld() { core::clear_test_clock(); }
  static json find(const std::map<std::string, json>& m, const json& key) {
    if (!key.is_string()) return nullptr;
    auto it = m.find(key.get<std::string>());
    return it == m.end() ? json(nullptr) : it->second;
  }
  void serve(const std::string& path, const json& v) { explorer.on("GET", "/api/v2" + path, {.body = v.dump()}); }
  // Requests other than the index poller's own lists.
  size_t explorer_requests() const {
    size_t n = 0;
    for (const auto& r : explorer.journal())
      if (r.path != "/api/v2/stats" && r.path != "/api/v2/transactions" && r.path != "/api/v2/blocks" &&
          r.path != "/api/v2/tokens")
        ++n;
    return n;
  }
};

}  // namespace ombrix::scantest
