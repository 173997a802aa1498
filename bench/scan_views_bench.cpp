// The explorer's views: one transaction view with 100 and 1,000 receipt logs and as many index
// logs (the view against a fake node, and the merge alone, to show how it grows); the "tokens"
// kind finishing 48 rows from a 60-row index list; a 50-row block page beside a 200-pool
// liquidity snapshot; and the worst case of one transaction view against a node that never
// answers.
#include <benchmark/benchmark.h>

#include "core/clock.h"
#include "core/json.h"
#include "kit/fake_rpc.h"
#include "kit/fresh.h"
#include "kit/temp_dir.h"
#include "rhc/index/client.h"
#include "rhc/index/fetch.h"
#include "rhc/index/poller.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/tx.h"

using namespace ombrix;
using namespace ombrix::rhc;
using core::json;

namespace {

// The fixtures below build JSON by formula, so that the node's answers, the index entries and the
// liquidity snapshot agree on hashes, log numbers and token addresses. Two of the benchmarks go
// through one shared node: they set its log count or publish a snapshot first, then time the view
// calls. The merge works on JSON in memory alone, and the token list is fed through a published
// snapshot and a filled slot. Setup stands before each timed loop, so it isn't measured.
const std::string kTransfer = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
const std::string kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";

// Sixteen digits after 48 zeros make one 32-byte word, and the 17th byte of buf holds the
// terminator. There is no "0x", so callers can chain words after a prefix.
std::string hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return std::string(48, '0') + buf;
}
// Dropping 24 of the 64 digits leaves the 40 of an address: i = 1 gives 7920, which ends in 1ef0.
// The same i gives the same address in blocks, pools and token lists, which is what lets them
// match.
std::string addr(uint64_t i) { return "0x" + hex64(i * 7919 + 1).substr(24); }
std::string hash(uint64_t i) { return "0x" + hex64(i + 0x1000); }
// Unpadded, as JSON-RPC quantities are: 16 becomes "0x10" and 0 becomes "0x0".
std::string qty(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Log 10 carries logIndex "0xa" here but the plain number 10 in index_logs; both hold the same
// data word, 1,500,010.
json receipt_logs(size_t n) {
  json logs = json::array();
  for (size_t i = 0; i < n; ++i)
    logs.push_back({{"address", kUsdg}, {"topics", {kTransfer, "0x" + hex64(i + 1), "0x" + hex64(i + 2)}},
                    {"data", "0x" + hex64(1'500'000 + i)}, {"logIndex", qty(i)}, {"blockNumber", "0x10"}});
  return logs;
}
// Index logs in reverse order, so every row's partner is found by number, not by position.
json index_logs(size_t n) {
  json logs = json::array();
  // The test compares before it decrements, so i runs from n - 1 down to 0, and n = 0 gives an
  // empty array instead of wrapping round.
  for (size_t i = n; i-- > 0;)
    logs.push_back({{"index", i}, {"amount", "1.5 USDG"}, {"data", "0x" + hex64(1'500'000 + i)},
                    {"decoded", {{"name", "Transfer"}, {"params", json::array()}}}});
  return logs;
}

// Each pool pairs a token of its own with the one WETH entry, so 200 pools come with 201 tokens,
// priced from 1.0 upwards.
json liq_snapshot(size_t pools) {
  json tokens = json::array(), rows = json::array();
  tokens.push_back({{"address", "0x0bd7d308f8e1639fab988df18a8011f41eacad73"}, {"symbol", "WETH"}, {"price_usd", 3000.0}});
  for (size_t i = 0; i < pools; ++i) {
    tokens.push_back({{"address", addr(i)}, {"symbol", "T" + std::to_string(i)}, {"price_usd", 1.0 + double(i)}});
    rows.push_back({{"name", "T/WETH"}, {"base", {{"address", addr(i)}}},
                    {"quote", {{"address", "0x0bd7d308f8e1639fab988df18a8011f41eacad73"}}}, {"reserve_usd", 1000.0}});
  }
  return {{"ok", true}, {"ts", 1}, {"tokens", tokens}, {"pools", rows}, {"stats", json::object()}};
}

// One node for the process: the explorer's RPC client is made once, for the first endpoint it sees.
struct Node {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  // Members are initialised in declaration order, so this must stay below data and node, whose
  // values it takes.
  testkit::ScanEndpoints ends{data.base(), node.url(), "http://127.0.0.1:1"};
  size_t logs = 0;
  Node() {
    testkit::start_fresh({"liq"});
    node.handle("eth_getTransactionByHash", [](const json& p) {
      return json{{"hash", p.at(0)}, {"from", addr(1)}, {"to", kUsdg}, {"value", "0x0"},
                  {"input", "0xa9059cbb" + hex64(7) + hex64(1'500'000)}, {"gas", "0x30000"}, {"gasPrice", "0x3b9aca00"},
                  {"type", "0x2"}, {"blockNumber", "0x10"}, {"nonce", "0x1"}};
    });
    // The log count is read through this at each request, so a benchmark can change it between
    // runs; the Node must therefore stay at one address.
    node.handle("eth_getTransactionReceipt", [this](const json&) {
      return json{{"status", "0x1"}, {"gasUsed", "0x20000"}, {"logs", receipt_logs(logs)}};
    });
    node.handle("eth_getBlockByNumber", [](const json& p) {
      json txs = json::array();
      for (uint64_t i = 0; i < 50; ++i)
        txs.push_back({{"hash", hash(i)}, {"from", addr(i)}, {"to", addr(i + 1)}, {"value", "0xde0b6b3a7640000"},
                       {"input", "0xa9059cbb"}, {"nonce", qty(i)}, {"transactionIndex", qty(i)}, {"gas", "0x5208"},
                       {"gasPrice", "0x3b9aca00"}});
      return json{{"number", p.at(0)}, {"hash", hash(99)}, {"timestamp", "0x65000000"}, {"gasUsed", "0x1e8480"},
                  {"gasLimit", "0x1c9c380"}, {"baseFeePerGas", "0x5f5e100"}, {"transactions", txs}};
    });
    node.result("eth_blockNumber", "0x20");
    node.call_default(json("0x"));
    // The same head as the node's 0x20, which puts the transaction's block, 0x10, 16 blocks below
    // it.
    scan::store_scan_head({{"block", 32}});
  }
};
Node& shared_node() {
  // Made on the first call and never deleted, so the node and the handlers' pointer to it last
  // until the process ends.
  static Node* n = new Node;
  return *n;
}

void BM_TxView(benchmark::State& state) {
  Node& n = shared_node();
  const size_t count = size_t(state.range(0));
  n.logs = count;
  // Each size gets its own hash and so its own cache entry: 100 gives one ending in 1064, 1000 one
  // ending in 13e8.
  const std::string h = hash(count);
  index::index_cache_put(index::tx_cache(), h,
                         {{"ok", true}, {"tx", {{"hash", h}}}, {"logs", index_logs(count)}, {"internal", json::array()}});
  bool ok = true;
  // After one failure the && stops calling the view, and the run is then reported as an error, not
  // as a fast time.
  for (auto _ : state) ok = ok && scan::tx_view(h).has_value();
  if (!ok) state.SkipWithError("a view failed");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TxView)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TxMerge(benchmark::State& state) {
  const size_t count = size_t(state.range(0));
  json rows = json::array();
  for (size_t i = 0; i < count; ++i)
    rows.push_back({{"index", i}, {"address", kUsdg}, {"event", "Transfer"}, {"amount", "1500000"}, {"data", "0x"}});
  json view = {{"to", kUsdg}, {"value_wei", "0x0"}, {"method", "transfer"}, {"decoded", nullptr}, {"logs", rows},
               {"log_count", count}, {"l1", nullptr}, {"l1_fee", nullptr}, {"l1_gas", nullptr}, {"l1_gas_price", nullptr}};
  const std::optional<json> detail = json{{"ok", true}, {"tx", {{"hash", "0x1"}}}, {"logs", index_logs(count)},
                                          {"internal", json::array()}};
  // The rows count upwards while the index logs count downwards, and the one detail object serves
  // as both index arguments.
  for (auto _ : state) benchmark::DoNotOptimize(scan::merge_tx_view(view, detail, detail));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TxMerge)->Arg(100)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_TokensKind48(benchmark::State& state) {
  testkit::start_fresh({"liq"});
  liq::publish_liq_snapshot(liq_snapshot(200));
  json items = json::array();
  // These 60 addresses are also the first 60 pool tokens of the snapshot, so each item has a price
  // there.
  for (uint64_t i = 0; i < 60; ++i)
    items.push_back({{"address_hash", addr(i)}, {"symbol", "T" + std::to_string(i)}, {"decimals", "18"},
                     {"holders_count", std::to_string(i + 1)}, {"total_supply", "1000000000000000000000"}});
  index::tokens_slot().put({{"items", items}});
  size_t rows = 0;
  for (auto _ : state) {
    std::string text = scan::scan_api("tokens", "");
    benchmark::DoNotOptimize(text);
    // Parsing the answer to count its rows is inside the loop, so its cost is part of the reported
    // time.
    rows = json::parse(text)["tokens"].size();
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_TokensKind48)->Unit(benchmark::kMicrosecond);

void BM_BlockPage50With200Pools(benchmark::State& state) {
  // Called first because a Node built here runs start_fresh, which has to come before the snapshot
  // is published.
  shared_node();
  liq::publish_liq_snapshot(liq_snapshot(200));
  size_t rows = 0;
  for (auto _ : state) {
    auto v = scan::block_view("16", 1);
    // A failed view leaves the count as it was, so a rows counter of 0 means that none succeeded.
    if (v) rows = (*v)["txs"].size();
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_BlockPage50With200Pools)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
