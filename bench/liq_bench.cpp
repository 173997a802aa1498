// Liquidity: pricing 80 pools from their batch answers, assembling and capping an 80-row snapshot
// and writing it, liq_api reads beside a publisher (median and p99 per read), find_liq_token
// beside a whole-snapshot copy and search, and whole passes against a fake node at 0, 20 and
// 100 ms of latency (pass time and HTTP request count).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "core/text.h"
#include "kit/fake_dex.h"
#include "kit/fresh.h"
#include "kit/temp_dir.h"
#include "rhc/liq/graph.h"
#include "rhc/liq/price.h"
#include "rhc/liq/snapshot.h"

using namespace ombrix;
using namespace ombrix::rhc::liq;
using testkit::FakeDex;

namespace {

// Times the liquidity code at growing scope: pricing and graph building on made-up rows, reads of
// a snapshot published in this process, and whole passes over a fake chain. Fixture80 feeds the
// first group by turning 80 pools into price requests and canned answers, while big_snapshot skips
// pricing and builds ready rows for the read benchmarks. The read and pass benchmarks share
// process-wide state, so each calls start_fresh for "liq" before it publishes or runs a pass, and
// start_fresh again at its end.
const auto addr = testkit::numbered_address;

// 80 pools: the first against USDG, the rest chained through the tokens before them.
struct Fixture80 {
  std::vector<PoolRow> picked;
  std::vector<json> answers;
  Fixture80() {
    std::vector<PoolRow> pools;
    const std::string usdg = core::ascii_lower(kUsdg);
    // Every third pool quotes USDG. The others quote token i / 2, which was already the base of an
    // earlier pool: pool 7 pairs token 0x107 with 0x103.
    for (int i = 0; i < 80; ++i)
      pools.push_back({addr(0x9000 + i), addr(0x100 + i), i % 3 ? addr(0x100 + i / 2) : usdg, 3000,
                       i % 2 ? "uniswap v3" : "uniswap v2"});
    // The requests come from the picked list, not from pools, and each gets one answer in the same
    // order, so answers and requests correspond by position.
    picked = pick_pools(pools);
    auto reqs = price_requests(picked);
    for (auto& r : reqs) {
      std::string data = r["params"][0]["data"];
      // The comparisons take the whole call data, so they match calls without arguments only. 2^96
      // is a square-root price of 1 in Uniswap v3's fixed point, and every other call gets 1000 *
      // 10^18. Both values exceed 64 bits, hence the 128-bit type.
      if (data == "0x313ce567") answers.push_back("0x" + FakeDex::word(18));
      else if (data == "0x95d89b41") answers.push_back(FakeDex::abi_string("TOK"));
      else if (data == "0x3850c7bd") answers.push_back("0x" + FakeDex::word(static_cast<unsigned __int128>(1) << 96));
      else answers.push_back("0x" + FakeDex::word(static_cast<unsigned __int128>(1000) * 1000000000000000000ull));
    }
  }
};

void BM_PricePools80(benchmark::State& state) {
  Fixture80 f;
  for (auto _ : state) benchmark::DoNotOptimize(priced_rows(f.picked, f.answers));
}
BENCHMARK(BM_PricePools80)->Unit(benchmark::kMicrosecond);

std::vector<json> rows80() {
  Fixture80 f;
  auto rows = priced_rows(f.picked, f.answers);
  return rows;
}

void BM_LiqGraph80CapAndWrite(benchmark::State& state) {
  auto rows = rows80();
  testkit::TempDir dir;
  size_t bytes = 0;
  for (auto _ : state) {
    json s = liq_graph(rows);
    json capped = cap_liq_snapshot(s);
    std::string text = core::dump_compact(s);
    bytes = text.size();
    benchmark::DoNotOptimize(capped);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LiqGraph80CapAndWrite)->Unit(benchmark::kMicrosecond);

// With 200 pools, pool 150 has reserve 1150, base 0x196 and quote 0x14b. Quotes reach only half as
// far as bases, so tokens from 0x164 up occur once, as a base.
json big_snapshot(int pools) {
  std::vector<json> rows;
  for (int i = 0; i < pools; ++i)
    rows.push_back({{"address", addr(0x9000 + i)},
                    {"dex", "uniswap v3"},
                    {"reserve_usd", 1000.0 + i},
                    {"base", {{"address", addr(0x100 + i)}, {"symbol", "T"}, {"price_usd", 1.0}}},
                    {"quote", {{"address", addr(0x100 + i / 2)}, {"symbol", "Q"}, {"price_usd", 1.0}}}});
  return liq_graph(rows);
}

// Per-read latency of liq_api with four readers and one publisher replacing the snapshot.
void BM_LiqApiBesidePublisher(benchmark::State& state) {
  testkit::TempDataDir data;
  testkit::start_fresh({"liq"});
  json s = big_snapshot(200);
  // Published once before any thread starts, so even the first read has a snapshot to find.
  publish_liq_snapshot(s);
  std::atomic<bool> stop{false};
  std::thread publisher([&] {
    while (!stop) publish_liq_snapshot(s);
  });
  std::vector<double> all;
  std::mutex m;
  for (auto _ : state) {
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
      readers.emplace_back([&] {
        // Each reader collects its own times and takes the lock once, after its 200 reads, so
        // waiting for the mutex is in no sample.
        std::vector<double> mine;
        for (int i = 0; i < 200; ++i) {
          auto t0 = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(liq_api());
          mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        std::lock_guard lk(m);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    for (auto& t : readers) t.join();
  }
  // The publisher uses s and stop by reference and must be joined before they go out of scope;
  // joining here also keeps it from publishing during the final start_fresh.
  stop = true;
  publisher.join();
  std::sort(all.begin(), all.end());
  // Five iterations of 4 readers with 200 reads give 4000 samples, so the median is element 2000
  // and the p99 element 3960.
  state.counters["median_us"] = all[all.size() / 2];
  state.counters["p99_us"] = all[all.size() * 99 / 100];
  testkit::start_fresh();
}
BENCHMARK(BM_LiqApiBesidePublisher)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FindLiqToken200(benchmark::State& state) {
  testkit::TempDataDir data;
  testkit::start_fresh({"liq"});
  publish_liq_snapshot(big_snapshot(200));
  const std::string want = addr(0x100 + 150);
  for (auto _ : state) benchmark::DoNotOptimize(find_liq_token(want));
  testkit::start_fresh();
}
BENCHMARK(BM_FindLiqToken200)->Unit(benchmark::kMicrosecond);

// What a reader would do without the search under the lock: copy the whole snapshot, then search.
void BM_CopySnapshotThenSearch200(benchmark::State& state) {
  testkit::TempDataDir data;
  testkit::start_fresh({"liq"});
  publish_liq_snapshot(big_snapshot(200));
  const std::string want = addr(0x100 + 150);
  for (auto _ : state) {
    auto s = read_liq_snapshot();
    std::optional<json> hit;
    for (auto& t : (*s)["tokens"])
      if (t["address"] == want) {
        // The matching token is copied out as well, so the timing covers two copies and the
        // search.
        hit = t;
        break;
      }
    benchmark::DoNotOptimize(hit);
  }
  testkit::start_fresh();
}
BENCHMARK(BM_CopySnapshotThenSearch200)->Unit(benchmark::kMicrosecond);

// One first pass against a fake node with 30 pools, at the given latency per HTTP answer.
void BM_PassAgainstFakes(benchmark::State& state) {
  testkit::TempDataDir data;
  testkit::FakeRpcNode mainnet, testnet;
  testkit::LiqEndpoints ep(data.base(), mainnet.url(), testnet.url());
  FakeDex dex(mainnet, 100000, 2);
  const std::string weth = core::ascii_lower(kWeth), usdg = core::ascii_lower(kUsdg);
  dex.token(weth, "WETH", 18);
  dex.token(usdg, "USDG", 6);
  dex.v3_pool("0x52e65b17fb6e5ba00ed806f37afcd2daa50271ca", weth, usdg, 100, 500, 1500000, 3000, 1);
  for (int i = 0; i < 29; ++i) {
    dex.token(addr(0x1000 + i), "T", 18);
    dex.v2_pair(addr(0x2000 + i), addr(0x1000 + i), i % 2 ? weth : usdg, 1000, 10, 1);
  }
  dex.finish();
  mainnet.latency(std::chrono::milliseconds(state.range(0)));
  size_t requests = 0;
  for (auto _ : state) {
    // Folder, journal and in-process state are cleared before every pass, so each is a first pass
    // and the count covers that pass alone. The clearing is inside the timed loop.
    std::filesystem::remove_all(data.data());
    mainnet.http().clear_journal();
    testkit::start_fresh({"liq"});
    liq_pass_once();
    requests = mainnet.http().journal().size();
  }
  state.counters["http_requests"] = static_cast<double>(requests);
  testkit::start_fresh();
}
// Real time, because a pass spends its latency waiting, which costs hardly any CPU time.
BENCHMARK(BM_PassAgainstFakes)->Arg(0)->Arg(20)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
