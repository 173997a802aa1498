// The block explorer client against a fake explorer on port 0: the failure latch and its window
// on the settable clock, the list slots' time limits and stale answers, the keyed caches and
// in-flight sets, the statistics and the poller's pass, and connection reuse across threads.
#include <gtest/gtest.h>

#include <thread>

#include "core/clock.h"
#include "core/json.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/index/client.h"
#include "rhc/index/poller.h"
#include "rhc/index/rows.h"

using namespace ombrix;
using namespace ombrix::rhc::index;
using core::json;
using testkit::FakeHttp;
using testkit::FakeResponse;

namespace {

constexpr const char* kClosed = "http://127.0.0.1:1";

class Index : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_test_clock_ms(1'000'000'000);
    explorer.keep_alive_timeout(std::chrono::seconds(1));  // the process-wide client never closes
    ends = std::make_unique<testkit::ScanEndpoints>(data.base(), kClosed, explorer.url());
  }
  void TearDown() override {
    ends.reset();
    core::clear_test_clock();
  }
  // Lets the window pass and clears the latch with one good answer.
  void clear_latch() {
    explorer.on("GET", "/api/v2/ok", {.body = "{}"});
    core::advance_test_clock_ms(3000);
    ASSERT_TRUE(index_get("/ok"));
  }
  size_t requests(const std::string& path) { return explorer.count("GET", "/api/v2" + path); }

  testkit::TempDataDir data;
  FakeHttp explorer;
  std::unique_ptr<testkit::ScanEndpoints> ends;
};

TEST_F(Index, SuccessDecodesTheBodyAndSendsTheUserAgent) {
  explorer.on("GET", "/api/v2/stats", {.body = R"({"total_blocks":"12"})"});
  auto v = index_get("/stats?x=1");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["total_blocks"], "12");
  auto r = explorer.last("GET", "/api/v2/stats");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->query, "x=1");
  EXPECT_EQ(r->header("user-agent"), "ombrix-scan/0.1");
}

TEST_F(Index, LatchByFailureKind) {
  struct Case {
    const char* name;
    FakeResponse answer;
    std::string error;
    bool latches;
    std::string printed;
  } cases[] = {
      {"503", {.status = 503, .body = "down"}, "index offline", true, "index offline: 503\n"},
      {"429", {.status = 429, .body = "slow"}, "index offline", true, "index offline: 429\n"},
      {"404", {.status = 404, .body = "gone"}, "index offline", false, "index offline: 404\n"},
      {"html 200", {.headers = {{"Content-Type", "text/html"}}, .body = "<html>hi</html>"}, "index wait", true, ""},
  };
  for (const auto& c : cases) {
    explorer.on("GET", "/api/v2/x", c.answer);
    testing::internal::CaptureStderr();
    auto first = index_get("/x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.name;
    ASSERT_FALSE(first) << c.name;
    EXPECT_EQ(first.error(), c.error) << c.name;
    const size_t sent = requests("/x");
    core::advance_test_clock_ms(2400);
    auto second = index_get("/x");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), c.error) << c.name;
    EXPECT_EQ(requests("/x"), c.latches ? sent : sent + 1) << c.name;
    core::advance_test_clock_ms(100);  // 2.5 s after the first failure the window is over
    (void)index_get("/x");
    EXPECT_EQ(requests("/x"), c.latches ? sent + 1 : sent + 2) << c.name;
    clear_latch();
  }
}

TEST_F(Index, TransportFailurePrintsTheErrorAndItsDetailAndLatches) {
  ends.reset();  // one table at a time: the old one's end must not undo the new one
  ends = std::make_unique<testkit::ScanEndpoints>(data.base(), kClosed, kClosed);
  testing::internal::CaptureStderr();
  auto r = index_get("/stats");
  std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "index wait");
  ASSERT_TRUE(printed.starts_with("index wait: ")) << printed;
  size_t second = printed.find("\nindex wait: ");
  EXPECT_NE(second, std::string::npos) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
  // The latch is the failed explorer's: another address is asked at once.
  ends.reset();
  ends = std::make_unique<testkit::ScanEndpoints>(data.base(), kClosed, explorer.url());
  explorer.on("GET", "/api/v2/stats", {.body = "{}"});
  EXPECT_TRUE(index_get("/stats"));
  EXPECT_EQ(requests("/stats"), 1u);
  // A failure there holds that explorer back for 2.5 s, then the next call asks again.
  explorer.on("GET", "/api/v2/stats", {.status = 500});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(index_get("/stats"));
  (void)testing::internal::GetCapturedStderr();
  explorer.on("GET", "/api/v2/stats", {.body = "{}"});
  core::advance_test_clock_ms(2499);
  EXPECT_FALSE(index_get("/stats"));
  EXPECT_EQ(requests("/stats"), 2u);
  core::advance_test_clock_ms(1);
  EXPECT_TRUE(index_get("/stats"));
  // The success emptied the latch: a new failure starts a fresh window of its own.
  explorer.on("GET", "/api/v2/stats", {.status = 500});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(index_get("/stats"));
  (void)testing::internal::GetCapturedStderr();
  core::advance_test_clock_ms(2400);
  EXPECT_FALSE(index_get("/stats"));
  EXPECT_EQ(requests("/stats"), 4u);
}

TEST_F(Index, DroppedConnectionIsAWait) {
  explorer.on("GET", "/api/v2/cut", {.body = std::string(1000, ' ') + "{}", .stall_after = 10, .cut = true});
  testing::internal::CaptureStderr();
  auto r = index_get("/cut");
  std::string printed = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "index wait");
  EXPECT_TRUE(printed.starts_with("index wait: ")) << printed;
}

const std::string kPage = R"({"items":[{"height":7},{"height":"x"},{"block_number":6}],"next_page_params":{"block_number":6}})";

TEST_F(Index, SlotTimeLimitAndStaleAnswers) {
  IndexSlot slot;
  explorer.on("GET", "/api/v2/blocks", {.body = kPage});
  auto first = index_cached_list("/blocks?type=block", std::nullopt, &slot, 6, map_index_block);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rows.size(), 2u);  // the text height is rejected
  EXPECT_EQ(*first->next, (json{{"block_number", 6}}));
  core::advance_test_clock_ms(5900);
  ASSERT_TRUE(index_cached_list("/blocks?type=block", "   ", &slot, 6, map_index_block));
  EXPECT_EQ(requests("/blocks"), 1u);
  core::advance_test_clock_ms(100);
  ASSERT_TRUE(index_cached_list("/blocks?type=block", std::nullopt, &slot, 6, map_index_block));
  EXPECT_EQ(requests("/blocks"), 2u);
  // A later page bypasses the slot.
  ASSERT_TRUE(index_cached_list("/blocks?type=block", R"({"block_number":6})", &slot, 6, map_index_block));
  EXPECT_EQ(requests("/blocks"), 3u);
  EXPECT_EQ(explorer.last("GET", "/api/v2/blocks")->query, "type=block&block_number=6");
  // An hour later the explorer fails: the hour-old page is still the answer.
  explorer.on("GET", "/api/v2/blocks", {.status = 500});
  core::advance_test_clock_ms(3'600'000);
  testing::internal::CaptureStderr();
  auto stale = index_cached_list("/blocks?type=block", std::nullopt, &slot, 6, map_index_block);
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->rows.size(), 2u);
  // Without a slot, or before it was ever filled, the error passes through.
  IndexSlot empty;
  auto none = index_cached_list("/blocks?type=block", std::nullopt, &empty, 6, map_index_block);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "index offline");
  EXPECT_FALSE(peek_index_list(empty, map_index_block));
  EXPECT_EQ(peek_index_list(slot, map_index_block)->rows.size(), 2u);
}

TEST(IndexPages, RowsAndNextCursor) {
  EXPECT_TRUE(index_page_of(json::parse(R"({"items":{}})"), map_index_block).rows.empty());
  EXPECT_TRUE(index_page_of(json::array({json{{"height", 1}}}), map_index_block).rows.empty());
  EXPECT_FALSE(index_page_of(json::parse(R"({"items":[],"next_page_params":{}})"), map_index_block).next);
  EXPECT_FALSE(index_page_of(json::parse(R"({"items":[],"next_page_params":null})"), map_index_block).next);
}

TEST(IndexCaches, BoundKeysAndInflight) {
  ResultCache cache;
  for (int i = 0; i < 65; ++i) index_cache_put(cache, "k" + std::to_string(i), i);
  EXPECT_EQ(index_cache_size(cache), 65u);
  index_cache_put(cache, "k0", 0);  // a replacement also finds 65 and empties first
  EXPECT_EQ(index_cache_size(cache), 1u);
  EXPECT_EQ(index_cache_get(cache, "k0"), json(0));
  EXPECT_TRUE(index_cache_fresh(cache, "k0"));
  EXPECT_FALSE(index_cache_fresh(cache, "k1"));
  EXPECT_EQ(index_cache_key("  0xABC ", " c1 ", std::nullopt), "0xabc|c1|");
  EXPECT_EQ(index_cache_key("0xA", "X", "Y"), "0xa|X|Y");
  InflightSet set;
  EXPECT_TRUE(inflight_insert(set, "a"));
  EXPECT_FALSE(inflight_insert(set, "a"));
  clear_inflight(set, "a");
  EXPECT_TRUE(inflight_insert(set, "a"));
  write_token_cache(" 0xAB ", std::nullopt, "h", json{{"ok", true}});
  EXPECT_EQ(read_token_cache("0xab", "", "h"), (json{{"ok", true}}));
}

TEST_F(Index, CacheEntriesAgeOnTheClock) {
  ResultCache cache;
  index_cache_put(cache, "k", 1);
  core::advance_test_clock_ms(19'999);
  EXPECT_TRUE(index_cache_fresh(cache, "k"));
  core::advance_test_clock_ms(1);
  EXPECT_FALSE(index_cache_fresh(cache, "k"));
  EXPECT_EQ(index_cache_get(cache, "k"), json(1));
}

TEST_F(Index, StatisticsAreNormalisedAndKept) {
  EXPECT_FALSE(fetch_index_stats());
  EXPECT_FALSE(read_index_stats());
  clear_latch();
  explorer.on("GET", "/api/v2/stats", {.body = R"({"total_blocks":"100","total_transactions":"5000","total_addresses":7,
      "average_block_time":"2000","transactions_today":"9","gas_used_today":12,"network_utilization_percentage":42.5})"});
  auto s = fetch_index_stats();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (json{{"ok", true}, {"total_blocks", 100}, {"total_txs", 5000}, {"total_addresses", 7}, {"avg_ms", 0.0},
                      {"txs_today", 9}, {"gas_today", ""}, {"util", 42.5}}));
  EXPECT_EQ(index_stats_of(json{{"average_block_time", 2000}})["avg_ms"], 2000.0);
  EXPECT_EQ(index_stats_of(json{{"gas_used_today", "77"}})["gas_today"], "77");
  core::advance_test_clock_ms(11'000);
  ASSERT_TRUE(fetch_index_stats());
  EXPECT_EQ(requests("/stats"), 2u);  // the unscripted first call, then the good one
  explorer.on("GET", "/api/v2/stats", {.status = 502});
  core::advance_test_clock_ms(2'000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(fetch_index_stats(), s);  // the outage keeps the last good object
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(requests("/stats"), 3u);
  EXPECT_EQ(read_index_stats(), s);
}

TEST_F(Index, PollerPassFillsTheThreeListsAndStartsOnce) {
  explorer.on("GET", "/api/v2/stats", {.body = "{}"});
  explorer.on("GET", "/api/v2/transactions", {.body = R"({"items":[{"hash":"0x1"},{"hash":null}]})"});
  explorer.on("GET", "/api/v2/blocks", {.body = kPage});
  explorer.on("GET", "/api/v2/tokens", {.body = R"({"items":[{"address_hash":"0xt","symbol":"T"}]})"});
  scan_index_pass();
  EXPECT_EQ(peek_index_list(transactions_slot(), map_index_tx)->rows.size(), 1u);
  EXPECT_EQ(peek_index_list(blocks_slot(), map_index_block)->rows.size(), 2u);
  EXPECT_EQ(peek_index_list(tokens_slot(), map_index_token)->rows.at(0)["symbol"], "T");
  EXPECT_EQ(explorer.last("GET", "/api/v2/tokens")->query, "type=ERC-20");
  // Twelve seconds on, the tokens list (20 s) is still fresh; the others are fetched again.
  core::advance_test_clock_ms(12'000);
  scan_index_pass();
  EXPECT_EQ(requests("/transactions"), 2u);
  EXPECT_EQ(requests("/tokens"), 1u);
  EXPECT_EQ(requests("/stats"), 2u);
}

TEST(IndexStart, ConcurrentStartsMakeOneThread) {
  testkit::TempDataDir data;
  testkit::ScanEndpoints ends(data.base(), kClosed, kClosed);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) ts.emplace_back([] { start_scan_index(); });
  for (auto& t : ts) t.join();
  EXPECT_TRUE(scan_index_started());
}

// Eight threads share the one client: its pool keeps a connection per thread alive.
TEST_F(Index, EightThreadsReuseConnections) {
  explorer.on("GET", "/api/v2/stats", {.body = "{}"});
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 125; ++i) ok += index_get("/stats").has_value();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 1000);
  EXPECT_LE(explorer.connections(), 8u);
}

}  // namespace
