// The explorer: decoding 1,000 receipt logs with amount texts and ERC-20 call data, the list
// answer built from a recorded 50-item "/transactions" page per request, and one head poll
// against a fake node (four POSTs) and with its batch refused (eleven single calls instead).
// bench/scan_compare.sh runs the decoding on ethers beside these figures.
//
//   scan_bench --dump-logs FILE   writes the 1,000 logs and the call data the benchmarks decode
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

#include "core/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "kit/fake_rpc.h"
#include "kit/fresh.h"
#include "kit/temp_dir.h"
#include "rhc/index/client.h"
#include "rhc/index/rows.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/decode.h"
#include "rhc/scan/head.h"

using namespace ombrix;
using namespace ombrix::rhc;
using core::json;

namespace {

// Times the explorer's decoding, its list answer and its head poll on generated data, so no
// outside service is needed. The small text builders at the top make the words and addresses from
// which logs, call data, page items and fake blocks are put together. The head benchmarks share
// one fake node and drive a test clock, which head_poll sets before its loop and clears after it.
// With --dump-logs, main writes the same logs and call data to a file instead of running
// benchmarks, so another program can decode identical input.
const std::string kTransfer = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
const std::string kApproval = "0x8c5be1e5ebec7d5bd14f71427d1e84f3dd0314c0f7b2291e5b200ac8c7c3b925";
const std::string kUsdg = "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
const std::string kToken = "0x1111111111111111111111111111111111111111";

// Gives a 32-byte word as 64 hex digits without 0x: 48 zeros and the 16 digits of v. The buffer's
// 17th byte holds the terminating zero.
std::string hex64(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return std::string(48, '0') + buf;
}
// An address padded to a full 32-byte topic: 24 zeros, then the last 40 digits of the word. The +
// 1 keeps party(0) from being the zero address, and party(1) ends in 1ef0, which is 7920.
std::string party(uint64_t i) { return "0x" + std::string(24, '0') + hex64(i * 7919 + 1).substr(24); }

// Fungible transfers of USDG and of an 18-decimal token, approvals, and logs of other events.
json receipt_logs() {
  json logs = json::array();
  for (uint64_t i = 0; i < 1000; ++i) {
    json l = {{"transactionHash", "0x" + hex64(i) + hex64(i).substr(16) + hex64(i).substr(32)},
              {"blockNumber", "0x1b4"}, {"logIndex", "0x" + hex64(i).substr(60)}};
    // The remainder gives four equal groups of 250 logs. In the last group the first topic is
    // built from i, so it matches neither event hash.
    switch (i % 4) {
      case 0: l["address"] = kUsdg; l["topics"] = {kTransfer, party(i), party(i + 1)}; break;
      case 1: l["address"] = kToken; l["topics"] = {kTransfer, party(i), party(i + 1)}; break;
      case 2: l["address"] = kToken; l["topics"] = {kApproval, party(i), party(i + 2)}; break;
      default: l["address"] = kToken; l["topics"] = {"0x" + hex64(i) + hex64(i) .substr(16) + hex64(i).substr(32)}; break;
    }
    // Amounts grow with i and stay far below the 64-bit limit. Log 0 carries 1500000 units, which
    // is 1.5 USDG at 6 decimals.
    l["data"] = "0x" + hex64(1'500'000 + i * 12345678901ull);
    logs.push_back(std::move(l));
  }
  return logs;
}

// The 4-byte selector and two 32-byte words, 68 bytes in all. party is already padded to a word,
// so only its 0x has to go.
std::string transfer_calldata() { return "0xa9059cbb" + party(3).substr(2) + hex64(1'234'567'890); }

// The key is lower case, and only kToken is listed: the USDG logs find no entry in this map.
scan::MetaMap metadata() { return {{core::ascii_lower(kToken), scan::TokenMeta{18, "TKN"}}}; }

void BM_DecodeLogs1000(benchmark::State& state) {
  const json logs = receipt_logs();
  const auto meta = metadata();
  for (auto _ : state)
    for (const auto& l : logs) benchmark::DoNotOptimize(scan::decode_logs(l, meta));
  // Counts logs, not passes over the array, so the rate reads as logs per second.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DecodeLogs1000);

void BM_DecodeCalldataTransfer(benchmark::State& state) {
  const std::string input = transfer_calldata();
  for (auto _ : state) benchmark::DoNotOptimize(scan::decode_calldata(input, kUsdg));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeCalldataTransfer);

// One "/transactions" item in the shape the explorer answers with.
json recorded_item(uint64_t i) {
  // The sender is 0x plus the last 40 digits of party, without the topic's padding. The later raw
  // string needs its J delimiter because the method text contains a parenthesis followed by a
  // quote, which would end a plain one.
  return json::parse(R"({"hash":"0x)" + hex64(i) + hex64(i) + R"(","from":{"hash":")" + party(i) .substr(0, 2) + party(i).substr(26) +
                     R"(","is_contract":false,"is_verified":false,"name":null},"to":{"hash":")" + kToken +
                     R"J(","is_contract":true,"name":"Token"},"value":"1500000000000000000","status":"ok","result":"success",
    "block_number":4321,"timestamp":"2024-05-01T12:00:00.000000Z","fee":{"type":"actual","value":"21000000000000"},
    "nonce":9,"position":3,"gas_limit":"65000","gas_used":"52000","gas_price":"1000000","type":2,
    "method":"transfer","decoded_input":{"method_call":"transfer(address to, uint256 amount)","method_id":"a9059cbb",
    "parameters":[{"name":"to","type":"address","value":"0x2222222222222222222222222222222222222222"},
                  {"name":"amount","type":"uint256","value":"1000000"}]},
    "revert_reason":null,"arbitrum":{"gas_used_for_l1":"1200","l1_block_number":19000000},"token_transfers":null})J");
}

void BM_TransactionsPagePeekMapWrite(benchmark::State& state) {
  json page = {{"items", json::array()}, {"next_page_params", {{"block_number", 4321}, {"index", 3}, {"items_count", 50}}}};
  for (uint64_t i = 0; i < 50; ++i) page["items"].push_back(recorded_item(i));
  index::IndexSlot slot;
  // The page is stored once before the loop, so the timing covers reading, mapping and writing it,
  // with no fetch, and the pointer used below has a page behind it.
  slot.put(page);
  for (auto _ : state) {
    auto p = index::peek_index_list(slot, index::map_index_tx);
    benchmark::DoNotOptimize(core::dump_compact(scan::index_list_answer("transactions", *p)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransactionsPagePeekMapWrite);

// A fake node of a chain at block 500 whose blocks carry 8 transaction hashes each.
struct Node {
  testkit::TempDataDir data;
  testkit::FakeRpcNode node;
  // Declared last because it is built from the data folder and the node's address, which must
  // exist first.
  testkit::ScanEndpoints ends{data.base(), node.url(), "http://127.0.0.1:1"};
  Node() {
    testkit::start_fresh({"liq"});
    node.result("eth_blockNumber", "0x1f4");
    node.result("eth_gasPrice", "0x3b9aca00");
    // The answer repeats the requested block number, so any block can be asked for. Gas used is
    // 2,000,000 of 30,000,000, about 6.7 percent.
    node.handle("eth_getBlockByNumber", [](const json& p) {
      json txs = json::array();
      for (int i = 0; i < 8; ++i) txs.push_back("0x" + hex64(i) + hex64(i) + hex64(i) + hex64(i).substr(0, 16));
      return json{{"number", p.at(0)}, {"hash", "0x" + hex64(1) + hex64(2) + hex64(3) + hex64(4).substr(0, 16)},
                  {"timestamp", "0x65000000"}, {"gasUsed", "0x1e8480"}, {"gasLimit", "0x1c9c380"},
                  {"baseFeePerGas", "0x5f5e100"}, {"l1BlockNumber", "0x1234"}, {"miner", "0x" + std::string(40, '0')},
                  {"transactions", txs}};
    });
  }
};

// One node for the process: the explorer's RPC client is made once, for the first endpoint it sees.
void head_poll(benchmark::State& state, bool refuse_batch) {
  static Node* n = new Node;
  // Set on every call because the node outlives the benchmark: without this, the mode of the
  // previous one would stay in force. The journal is cleared for the same reason, to count only
  // this run's posts.
  n->node.batch_mode(refuse_batch ? testkit::FakeRpcNode::Batch::NotArray : testkit::FakeRpcNode::Batch::Normal);
  n->node.http().clear_journal();
  core::set_test_clock_ms(1'000'000'000);
  bool ok = true;
  for (auto _ : state) {
    core::advance_test_clock_ms(2000);  // past the snapshot's freshness
    // After a failed poll the && stops further polling, and the run is then marked as an error.
    ok = ok && scan::poll_scan_head()["ok"] == true;
  }
  core::clear_test_clock();
  if (!ok) state.SkipWithError("a poll failed");
  state.SetItemsProcessed(state.iterations());
  // Posts divided by iterations, so 4000 posts in 1000 iterations show as 4; the lower bound of 1
  // avoids a division by zero.
  state.counters["posts_per_poll"] =
      double(n->node.http().journal().size()) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
void BM_HeadPoll(benchmark::State& state) { head_poll(state, false); }
void BM_HeadPollBatchFallback(benchmark::State& state) { head_poll(state, true); }
BENCHMARK(BM_HeadPoll)->UseRealTime();
BENCHMARK(BM_HeadPollBatchFallback)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments, and only when exactly one file name
  // follows the flag.
  if (argc == 3 && std::strcmp(argv[1], "--dump-logs") == 0) {
    // Unlike metadata(), the written table also lists USDG with its 6 decimals, so a reader of the
    // file can format those amounts from the table alone.
    json out = {{"logs", receipt_logs()}, {"calldata", transfer_calldata()},
                {"meta", {{core::ascii_lower(kToken), {{"decimals", 18}, {"symbol", "TKN"}}},
                          {core::ascii_lower(kUsdg), {{"decimals", 6}, {"symbol", "USDG"}}}}}};
    std::ofstream(argv[2]) << out.dump();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
