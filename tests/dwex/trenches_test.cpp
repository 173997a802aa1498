// The trenches build and cache against the fake partner, on the settable clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kit/fresh.h"
#include "world.h"

namespace ombrix::dwextest {
namespace {

using testkit::FakePartner;

const char* kPaths[] = {"/status", "/overview", "/tape", "/closed", "/traders", "/tokens", "/flow", "/radar"};

void script_all(World& w) {
  w.partner.trenches("/status", FakePartner::json(R"({"ok": true, "wallets": 4, "trades": 9, "last_block": 7})"));
  w.partner.trenches("/overview", FakePartner::json(R"({"volume": 1234567, "win_rate": 0.5})"));
  w.partner.trenches("/tape", FakePartner::json(R"({"fills": [{"token": "0x1", "tx": "0xaa"}, {"token": "0x2"}]})"));
  w.partner.trenches("/closed", FakePartner::json(R"({"trades": [{"token": "0x1"}]})"));
  w.partner.trenches("/traders", FakePartner::json(R"({"traders": [{"handle": "ann"}]})"));
  w.partner.trenches("/tokens", FakePartner::json(R"({"tokens": [{"token": "0xAB"}]})"));
  w.partner.trenches("/flow", FakePartner::json(R"({"flow": [{"token": "0x1"}]})"));
  w.partner.trenches("/radar", FakePartner::json(R"({"pools": [{"token": "0x3"}]})"));
}

size_t status_requests(const World& w) { return w.partner.count("/api/status"); }

TEST(TrenchesBuild, FetchesEightEndpointsWithTheWindowAndNormalises) {
  World w;
  script_all(w);
  rhc::liq::publish_liq_snapshot(liq_with(json::parse(R"([{"address": "0xab", "price_usd": 0.5}])")));
  auto s = dwex::build_trenches_snapshot("7d", true);
  for (const char* p : kPaths) EXPECT_EQ(w.partner.count(std::string("/api") + p, "window=7d&stocks=true"), 1u) << p;
  for (const auto& r : w.partner.journal()) {
    EXPECT_EQ(r.header("user-agent"), "ombrix/1.1");
    EXPECT_EQ(r.header("authorization"), "");
  }
  EXPECT_EQ(s.window, "7d");
  EXPECT_TRUE(s.stocks);
  EXPECT_EQ(s.status["wallets"], 4);
  EXPECT_EQ(s.overview["volume"], 1234567);
  EXPECT_EQ(s.tape.size(), 2u);
  EXPECT_EQ(s.tokens.at(0)["mark"], 0.5);  // from the liquidity snapshot
  EXPECT_EQ(s.radar.at(0)["token"], "0x3");
}

TEST(TrenchesBuild, AFailedFetchEmptiesOnlyItsOwnField) {
  World w;
  script_all(w);
  w.partner.trenches("/status", FakePartner::html());
  w.partner.trenches("/overview", FakePartner::html());
  w.partner.trenches("/tape", FakePartner::error500(R"({"fills": [{"token": "0x9"}]})"));
  w.partner.trenches("/radar", FakePartner::html());
  auto s = dwex::build_trenches_snapshot("24h", false);
  EXPECT_EQ(s.status, json({{"ok", false}}));
  EXPECT_TRUE(s.overview.is_null());
  ASSERT_EQ(s.tape.size(), 1u);  // a 500 with a JSON body is an answer like any other
  EXPECT_EQ(s.tape[0]["token"], "0x9");
  EXPECT_TRUE(s.radar.empty());
  EXPECT_EQ(s.traders.size(), 1u);
}

TEST(TrenchesBuild, RequestsRunInParallel) {
  World w;
  script_all(w);
  for (const char* p : kPaths) {
    testkit::FakeResponse slow = FakePartner::json(R"({"fills": []})");
    slow.head_delay = std::chrono::milliseconds(400);
    w.partner.trenches(p, slow);
  }
  auto t0 = std::chrono::steady_clock::now();
  (void)dwex::build_trenches_snapshot("24h", false);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));  // not 8 x 400 ms
}

TEST(TrenchesCache, FreshForEightWholeSeconds) {
  World w;
  script_all(w);
  auto first = dwex::trenches_cached("24h", false);
  EXPECT_EQ(status_requests(w), 1u);
  core::advance_test_clock_ms(7900);
  auto again = dwex::trenches_cached("24h", false);
  EXPECT_EQ(status_requests(w), 1u);
  EXPECT_EQ(again.fetched_at, first.fetched_at);
  core::advance_test_clock_ms(100);
  (void)dwex::trenches_cached("24h", false);
  EXPECT_EQ(status_requests(w), 2u);
}

TEST(TrenchesCache, StockFilterIsItsOwnEntry) {
  World w;
  script_all(w);
  (void)dwex::trenches_cached("24h", false);
  (void)dwex::trenches_cached("24h", true);
  (void)dwex::trenches_cached("24h", true);
  EXPECT_EQ(w.partner.count("/api/status", "window=24h&stocks=false"), 1u);
  EXPECT_EQ(w.partner.count("/api/status", "window=24h&stocks=true"), 1u);
  EXPECT_EQ(dwex::trenches_cache_size(), 2u);
}

TEST(TrenchesCache, PartnerDownIsCachedToo) {
  World w;  // nothing scripted: every answer is a 404 that is not JSON
  auto s = dwex::trenches_cached("24h", false);
  EXPECT_EQ(s.status, json({{"ok", false}}));
  EXPECT_TRUE(s.overview.is_null());
  for (auto* l : {&s.tape, &s.closed, &s.traders, &s.tokens, &s.flow, &s.radar}) EXPECT_TRUE(l->empty());
  size_t n = w.partner.requests();
  EXPECT_EQ(n, 8u);
  core::advance_test_clock_ms(3000);
  (void)dwex::trenches_cached("24h", false);
  EXPECT_EQ(w.partner.requests(), n);
}

TEST(TrenchesCache, ANinthEntryPrunesThoseThirtySecondsOld) {
  World w;
  const char* windows[] = {"1h", "24h", "7d", "30d", "all"};
  // Four entries at t, four at t + 20 s: eight entries are never pruned, however old.
  for (int i = 0; i < 4; ++i) (void)dwex::trenches_cached(windows[i], false);
  core::advance_test_clock_ms(20'000);
  for (int i = 0; i < 4; ++i) (void)dwex::trenches_cached(windows[i], true);
  core::advance_test_clock_ms(60'000);
  (void)dwex::trenches_cached("24h", true);  // a rebuild of a present key: still eight
  EXPECT_EQ(dwex::trenches_cache_size(), 8u);
  core::advance_test_clock_ms(10'000);
  // The ninth key: entries 30 s old or older go; the 10 s old rebuild and the new one stay.
  (void)dwex::trenches_cached("all", false);
  EXPECT_EQ(dwex::trenches_cache_size(), 2u);
  size_t before = w.partner.requests();
  (void)dwex::trenches_cached("all", false);
  EXPECT_EQ(w.partner.requests(), before);
}

TEST(TrenchesCache, PrunesOnlyEntriesAtLeastThirtySecondsOld) {
  World w;
  const char* windows[] = {"1h", "24h", "7d", "30d", "all"};
  for (int i = 0; i < 4; ++i) (void)dwex::trenches_cached(windows[i], false);
  core::advance_test_clock_ms(29'999);
  for (int i = 0; i < 4; ++i) (void)dwex::trenches_cached(windows[i], true);
  (void)dwex::trenches_cached("all", false);  // ninth, the oldest 29.999 s: nothing goes
  EXPECT_EQ(dwex::trenches_cache_size(), 9u);
  core::advance_test_clock_ms(1);
  (void)dwex::trenches_cached("all", true);  // tenth: the first four are 30 s old now
  EXPECT_EQ(dwex::trenches_cache_size(), 6u);
}

TEST(TrenchesPoller, ManyConcurrentStartsStartOneThreadThatRebuildsEveryEightSeconds) {
  World w;
  script_all(w);
  testkit::start_fresh({"liq", "desk-feed"});  // the trenches poller may start
  int before = dwex::trenches_threads_started();
  std::vector<std::jthread> callers;
  for (int i = 0; i < 16; ++i) callers.emplace_back([] {
    for (int j = 0; j < 50; ++j) dwex::spawn_trenches();
  });
  callers.clear();
  EXPECT_EQ(dwex::trenches_threads_started(), before + 1);
  auto wait_for = [&](size_t n) {
    for (int i = 0; i < 500 && status_requests(w) < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return status_requests(w);
  };
  ASSERT_EQ(wait_for(1), 1u);
  EXPECT_EQ(w.partner.count("/api/status", "window=24h&stocks=false"), 1u);
  for (int i = 0; i < 500 && dwex::trenches_cache_size() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The clock moved on in half-second steps: the next pass comes at 8 s, not before.
  uint64_t moved = 0;
  while (status_requests(w) < 2 && moved < 12'000) {
    core::advance_test_clock_ms(500);
    moved += 500;
    for (int i = 0; i < 10 && status_requests(w) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(wait_for(2), 2u);
  EXPECT_GE(moved, 8000u);
  EXPECT_LE(moved, 9000u);
}

}  // namespace
}  // namespace ombrix::dwextest
