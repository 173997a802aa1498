// Four API workers' worth of threads sending 500 mixed explorer requests each, while the fake
// block explorer fails or stalls one request in ten and the node drops one answer in ten: every
// answer is a JSON object with "ok" or a list, whatever arrived when. (Also the program the
// thread-sanitizer build runs for races between the views, the fetch threads and the pollers.)
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "rhc/scan/mod.h"
#include "view_kit.h"

using namespace ombrix;
using namespace ombrix::scantest;

namespace {

TEST(ScanSoak, MixedRequestsWithInjectedFailures) {
  ViewWorld w;
  core::clear_test_clock();  // the pollers and the latch run on real time here
  std::atomic<uint64_t> seq{0};
  auto flaky = [&](json good) {
    return [&seq, good](const json&) { return (seq.fetch_add(1) % 10 == 3) ? json(nullptr) : good; };
  };
  for (int i = 0; i < 4; ++i) {
    w.txs[hash_of(i)] = {{"hash", hash_of(i)}, {"from", addr_of(1)}, {"to", kUsdg}, {"value", "0x0"},
                         {"input", "0xa9059cbb" + std::string(64, '0') + std::string(63, '0') + "5"},
                         {"gas", "0x5208"}, {"blockNumber", "0x62"}};
    w.receipts[hash_of(i)] = {{"status", "0x1"}, {"gasUsed", "0x5208"}, {"logs", json::array()}};
  }
  w.node.handle("eth_getBalance", flaky("0x10"));
  w.node.handle("eth_getTransactionCount", flaky("0x1"));
  w.node.handle("eth_getCode", flaky("0x"));
  w.node.handle("eth_gasPrice", flaky("0x3b9aca00"));
  w.node.handle("eth_getBlockByHash", flaky(nullptr));
  w.node.latency(std::chrono::milliseconds(1));
  std::mt19937 rng(7);
  std::mutex rng_mu;
  w.explorer.fallback([&](const testkit::FakeRequest& r) {
    int roll;
    {
      std::lock_guard lk(rng_mu);
      roll = int(rng() % 20);
    }
    if (roll == 0) return testkit::FakeResponse{.status = 503, .body = "busy"};
    if (roll == 1) return testkit::FakeResponse{.body = "{}", .head_delay = std::chrono::milliseconds(300)};
    if (r.path.find("/transactions/") != std::string::npos && r.path.find("/logs") == std::string::npos)
      return testkit::FakeResponse{.body = json{{"hash", "0x1"}, {"items", json::array()}}.dump()};
    return testkit::FakeResponse{.body = R"({"items":[],"next_page_params":null})"};
  });
  rhc::liq::publish_liq_snapshot(liq_fixture({{{"address", addr_of(5)}, {"symbol", "ETHX"}, {"price_usd", 2.0}}}));

  const std::vector<std::pair<std::string, std::string>> requests = {
      {"tx/" + hash_of(0), ""}, {"tx/" + hash_of(1).substr(2), ""}, {"tx/" + hash_of(9), ""},
      {"addr/" + addr_of(1), ""}, {"addr/usdg", "tab=xfers&cursor=%7B%22p%22%3A2%7D"}, {"token/" + addr_of(5), ""},
      {"holders/" + addr_of(5), ""}, {"txs", ""}, {"blocks", ""}, {"tokens", ""}, {"tokens", "cursor=%7B%22p%22%3A2%7D"},
      {"search", "q=" + hash_of(7)}, {"search", "q=eth"}, {"search", "q=" + addr_of(5)}, {"suggest", "q=eth"},
      {"head", ""}, {"gas", ""}, {"block/98", ""}, {"addr/0x12", ""},
  };
  const char* lists[] = {"transactions", "blocks", "tokens", "items", "holders"};
  std::atomic<int> bad{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const auto& [path, query] = requests[(size_t(i) * 7 + size_t(t)) % requests.size()];
        auto body = core::parse_lenient(rhc::scan::scan_api(path, query));
        bool good = body && body->is_object() && (body->contains("ok") || std::any_of(std::begin(lists), std::end(lists),
                                                                                        [&](const char* k) { return body->contains(k); }));
        if (!good) {
          ADD_FAILURE() << path << " " << query;
          ++bad;
        }
      }
    });
  for (auto& th : workers) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
