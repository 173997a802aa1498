// The partner token feed: its display texts, the choice of trending rows from the leaderboard, the
// alert tallies, the liquidity tokens or the two built-in rows, the alert feed, and the requests a
// refresh sends to the fake partner with and without an API key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

#include "core/text.h"
#include "kit/fresh.h"
#include "world.h"

namespace ombrix::dwextest {
namespace {

using dwex::DeskFeed;
using dwex::DeskInputs;
using testkit::FakePartner;

TEST(DeskTexts, CompactNumber) {
  struct {
    double x;
    const char* text;
  } cases[] = {{999999.95, "1000.0K"}, {-2.5e6, "-2.5M"}, {0.00012, "0.0001"}, {1234, "1.2K"}, {12.5, "12.50"},
               {0.5, "0.5000"}, {3.2e9, "3.2B"}, {1, "1.00"}, {0, "0.0000"}, {-0.5, "-0.5000"}, {0.25, "0.2500"},
               {0.00025, "0.0003"}, {NAN, "—"}, {INFINITY, "—"}, {-INFINITY, "—"}};
  for (auto& c : cases) EXPECT_EQ(dwex::compact_number(c.x), c.text) << c.x;
  // A huge value keeps every digit and its unit.
  std::string huge = dwex::compact_number(1e69);
  EXPECT_EQ(huge.size(), 64u) << huge;
  EXPECT_EQ(huge.substr(0, 2), "10");
  EXPECT_EQ(huge.substr(huge.size() - 3), ".0B");
}

TEST(DeskTexts, ChangeAndValueTexts) {
  struct {
    const char* value;
    const char* change;
    const char* value_text;
  } cases[] = {
      {"3.14159", "+3.1%", "3.14"},     {"-0.04", "-0.0%", "-0.0400"},  {"\"2.5\"", "+2.5%", "2.50"},
      {"\"n/a\"", "—", "n/a"},           {"\" 2.5\"", "—", " 2.5"},       {"\"inf\"", "—", "—"},
      {"\"1e3\"", "+1000.0%", "1.0K"},  {"true", "—", "—"},              {"null", "—", "—"},
      {"\"0x10\"", "—", "0x10"},        {"\"-.5\"", "-0.5%", "-0.5000"}, {"\"NaN\"", "—", "—"},
  };
  for (auto& c : cases) {
    json v = json::parse(c.value);
    EXPECT_EQ(dwex::change_text(&v), c.change) << c.value;
    EXPECT_EQ(dwex::value_text(&v), c.value_text) << c.value;
  }
  EXPECT_EQ(dwex::change_text(nullptr), "—");
  EXPECT_EQ(dwex::value_text(nullptr), "—");
  json huge = 1e69;
  std::string change = dwex::change_text(&huge);
  EXPECT_EQ(change.substr(0, 3), "+10");
  EXPECT_EQ(change.substr(change.size() - 3), ".0%");
  EXPECT_EQ(change.size(), 74u) << change;
}

TEST(DeskTexts, ChainLabelAndRank) {
  struct {
    const char* chain;
    std::optional<uint64_t> id;
    const char* label;
    int rank;
  } cases[] = {{"base", 4663, "robinhood", 0},    {" Ethereum ", std::nullopt, "eth", 1},
               {"", std::nullopt, "unknown", 2},  {"  ", 1, "unknown", 2},
               {"Robinhood", std::nullopt, "robinhood", 0}, {"RH", std::nullopt, "robinhood", 0},
               {"Robinhood Chain", std::nullopt, "robinhood", 0}, {"BSC", std::nullopt, "bsc", 1},
               {"Solana", std::nullopt, "solana", 2}, {"base", 8453, "base", 1}};
  for (auto& c : cases) {
    EXPECT_EQ(dwex::chain_label(c.chain, c.id), c.label) << c.chain;
    EXPECT_EQ(dwex::chain_rank(dwex::chain_label(c.chain, c.id)), c.rank) << c.chain;
  }
  EXPECT_EQ(dwex::chain_rank("Robinhood"), 2);  // exact comparison
}

json alert(const std::string& token, const std::string& address, const std::string& chain, json usd, uint64_t ts,
           const std::string& id = "") {
  json a = {{"token", token}, {"tokenAddress", address}, {"chain", chain}, {"usdValue", usd}, {"ts", ts},
            {"trader", "ann"}, {"type", "buy"}};
  if (!id.empty()) a["id"] = id;
  return a;
}
json alerts(json list) { return {{"alerts", std::move(list)}}; }

DeskFeed from(DeskInputs in) {
  if (in.liq.is_null()) in.liq = rhc::liq::liq_status_snapshot("loading");
  return dwex::desk_feed_from(in);
}

TEST(DeskFeedFrom, NothingAnsweredAndLiquidityLoadingGivesTheTwoBuiltInRows) {
  World w;
  DeskFeed f = from({});
  ASSERT_EQ(f.trending.size(), 2u);
  EXPECT_EQ(f.trending[0].symbol, "USDG");
  EXPECT_EQ(f.trending[0].price_usd, "1.00");
  EXPECT_EQ(f.trending[0].rank, 1u);
  EXPECT_EQ(f.trending[1].name, "Wrapped ETH");
  EXPECT_EQ(f.trending[1].rank, 2u);
  EXPECT_EQ(f.trending[1].url, "https://dwex.app/token/0x0Bd7D308f8E1639FAb988df18A8011f41EAcAD73");
  EXPECT_TRUE(f.feed.empty());
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.source, "dwex.app");
}

TEST(DeskFeedFrom, LeaderboardOnlyWithAKey) {
  World w;
  json items = json::array();
  for (int i = 0; i < 40; ++i)
    items.push_back({{"address", fmt::format("0x{:040x}", i)},
                     {"symbol", fmt::format("T{}", i)},
                     {"chain", i % 3 == 0 ? "robinhood" : "base"},
                     {"rank", 40 - i},
                     {"priceUsd", 2},
                     {"dwexBuyers", i}});
  DeskFeed f = from({.trending = json{{"tokens", items}}, .keyed = true});
  ASSERT_EQ(f.trending.size(), 28u);
  EXPECT_EQ(f.source, "dwex.app");
  for (size_t i = 0; i < 28; ++i) EXPECT_EQ(f.trending[i].rank, i + 1);
  // 14 Robinhood-chain rows first (partner rank ascending), then base.
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(f.trending[i].chain, "robinhood") << i;
  EXPECT_EQ(f.trending[0].symbol, "T39");
  EXPECT_EQ(f.trending[14].chain, "base");
  EXPECT_EQ(f.trending[0].price_usd, "2.00");
  EXPECT_EQ(f.trending[0].vol24, "39.00");  // no volume: the buyer count
  EXPECT_EQ(f.trending[0].hits, 39u);

  DeskFeed unkeyed = from({.trending = json{{"tokens", items}}, .keyed = false});
  EXPECT_EQ(unkeyed.trending[0].symbol, "USDG");
}

TEST(DeskFeedFrom, LeaderboardItemRules) {
  World w;
  std::string long_name;
  for (int i = 0; i < 59; ++i) long_name += "n";
  long_name = "é" + long_name;  // 60 characters, the first two bytes long
  json items = json::parse(R"([
      {"token": {"address": 5}, "address": "0xdead"},
      {"token": {"address": "0xaaaa", "symbol": "IN"}, "symbol": "OUT", "networkId": 4663, "network": "eth",
       "priceUsd": "n/a", "change24h": 3.14159},
      {"token": "plain", "address": "0xbbbb", "chain": "BSC"},
      {"address": ""}
  ])");
  items.push_back({{"address", "0xcccc"}, {"name", long_name}, {"chain", "eth"}});
  DeskFeed f = from({.trending = items, .keyed = true});
  ASSERT_EQ(f.trending.size(), 3u);
  EXPECT_EQ(f.trending[0].address, "0xaaaa");
  EXPECT_EQ(f.trending[0].symbol, "IN");
  EXPECT_EQ(f.trending[0].name, "IN");
  EXPECT_EQ(f.trending[0].chain, "robinhood");
  EXPECT_EQ(f.trending[0].price_usd, "n/a");
  EXPECT_EQ(f.trending[0].change24, "+3.1%");
  EXPECT_EQ(f.trending[1].chain, "bsc");
  EXPECT_EQ(f.trending[1].symbol, "—");
  EXPECT_EQ(f.trending[2].name, core::first_chars(long_name, 48));
  EXPECT_EQ(f.trending[2].name.size(), 49u);  // 48 characters, the first of two bytes
}

TEST(DeskFeedFrom, AlertTalliesWhenThereIsNoLeaderboard) {
  World w;
  json a1 = alerts(json::array({alert("PEPE", "0xAAAA", "robinhood", 100, 1, "x1"),
                                alert("PEPE", "0xaaaa", "robinhood", "50", 2, "x2"),
                                alert("DOGE", " 0xBbBb ", "base", 1, 3), alert("DOGE", "0xbbbb", "base", 1, 4),
                                json{{"tokenAddress", "0xcccc"}, {"chain", "rh"}}}));
  json a2 = alerts(json::array({alert("PEPE", "0xaaaa", "robinhood", 100, 5, "x1"),  // seen id: dropped
                                alert("NEW", "0xdddd", "eth", 7, 6)}));
  DeskFeed f = from({.alerts_robinhood = a1, .alerts_all = a2,
                     .liq = liq_with(json::parse(R"([{"address": "0xCCCC", "symbol": "CAT", "price_usd": 2,
                                                     "mcap_usd": 5000, "vol24_usd": 9}])"))});
  EXPECT_EQ(f.source, "dwex.app");
  ASSERT_EQ(f.trending.size(), 4u);
  // Robinhood rows first (most alerts first), then base and eth.
  EXPECT_EQ(f.trending[0].symbol, "PEPE");
  EXPECT_EQ(f.trending[0].hits, 2u);
  EXPECT_EQ(f.trending[0].change24, "2 live");
  EXPECT_EQ(f.trending[0].vol24, "150.00");
  EXPECT_EQ(f.trending[0].address, "0xaaaa");
  EXPECT_EQ(f.trending[1].symbol, "CAT");  // no token text, named from the liquidity index
  EXPECT_EQ(f.trending[1].price_usd, "2.00");
  EXPECT_EQ(f.trending[1].mcap, "5.0K");
  EXPECT_EQ(f.trending[1].vol24, "9.00");
  EXPECT_EQ(f.trending[2].symbol, "DOGE");
  EXPECT_EQ(f.trending[2].address, "0xBbBb");  // the first alert's letter case, one tally
  EXPECT_EQ(f.trending[2].hits, 2u);
  EXPECT_EQ(f.trending[3].symbol, "NEW");
  // The feed: merged alerts with a token text, Robinhood first, newest first.
  ASSERT_EQ(f.feed.size(), 5u);
  EXPECT_EQ(f.feed[0].usd, "50.00");
  EXPECT_EQ(f.feed[1].usd, "100.00");
  EXPECT_EQ(f.feed[2].token, "NEW");
  EXPECT_EQ(f.feed[2].chain, "eth");
  EXPECT_EQ(f.feed[2].href, "https://dwex.app/token/0xdddd");
  EXPECT_EQ(f.feed[4].href, "https://dwex.app/token/ 0xBbBb ");
}

TEST(DeskFeedFrom, FeedRowFields) {
  World w;
  json list = json::parse(R"([
      {"token": "A", "usdValue": 1234},
      {"token": "B", "usdValue": "12.5", "trader": "", "type": ""},
      {"token": "C", "usdValue": "n/a", "chainId": 4663, "chain": "base"},
      {"token": "D", "usdValue": true, "tokenAddress": ""},
      {"token": "", "usdValue": 1},
      {"usdValue": 1}, 7
  ])");
  DeskFeed f = from({.alerts_all = alerts(list)});
  ASSERT_EQ(f.feed.size(), 4u);
  EXPECT_EQ(f.feed[0].token, "C");  // chain id 4663: Robinhood class
  EXPECT_EQ(f.feed[0].chain, "robinhood");
  EXPECT_EQ(f.feed[0].usd, "n/a");
  EXPECT_EQ(f.feed[1].usd, "1.2K");
  EXPECT_EQ(f.feed[1].who, "anon");
  EXPECT_EQ(f.feed[1].verb, "live");
  EXPECT_EQ(f.feed[1].chain, "unknown");
  EXPECT_EQ(f.feed[1].href, "https://dwex.app");
  EXPECT_EQ(f.feed[2].usd, "12.50");
  EXPECT_EQ(f.feed[2].who, "");
  EXPECT_EQ(f.feed[2].verb, "");
  EXPECT_EQ(f.feed[3].usd, "—");
}

TEST(DeskFeedFrom, AHundredAndFiftyAlertsPublishThirtyTwo) {
  World w;
  json a1 = json::array(), a2 = json::array();
  for (int i = 0; i < 100; ++i)
    a1.push_back(alert("T", fmt::format("0x{:04x}", i), i % 2 ? "base" : "robinhood", 1, 1000 + i, fmt::format("a{}", i)));
  for (int i = 0; i < 50; ++i)
    a2.push_back(alert("U", fmt::format("0x{:04x}", 500 + i), "robinhood", 1, 2000 + i, fmt::format("b{}", i)));
  DeskFeed f = from({.alerts_robinhood = alerts(a1), .alerts_all = alerts(a2)});
  ASSERT_EQ(f.feed.size(), 32u);
  for (const auto& r : f.feed) EXPECT_EQ(r.chain, "robinhood");
  EXPECT_EQ(f.feed[0].href, "https://dwex.app/token/0x0225");  // the newest
  EXPECT_EQ(f.feed[1].href, "https://dwex.app/token/0x0224");
  EXPECT_EQ(f.trending.size(), 28u);
}

TEST(DeskFeedFrom, AlertsWithoutIdAreAlwaysKept) {
  World w;
  json a1 = alerts(json::array({alert("A", "0x1", "robinhood", 1, 1, "same"), alert("B", "0x2", "robinhood", 1, 2)}));
  json a2 = alerts(json::array({alert("A", "0x1", "robinhood", 1, 3, "same"), alert("B", "0x2", "robinhood", 1, 4),
                                alert("B", "0x2", "robinhood", 1, 5)}));
  DeskFeed f = from({.alerts_robinhood = a1, .alerts_all = a2});
  EXPECT_EQ(f.feed.size(), 4u);
}

TEST(DeskFeedFrom, LiquidityTokensWhenThereAreNoAlerts) {
  World w;
  json tokens = json::parse(R"([
      {"address": "0x5FC5360D0400A0FD4F2AF552ADD042D716F1D168", "symbol": "USDG", "price_usd": 1, "vol24_usd": 1e9},
      {"address": "0x0bd7d308f8e1639fab988df18a8011f41eacad73", "symbol": "WETH", "price_usd": 3000, "vol24_usd": 1e9},
      {"address": "0xAAA", "symbol": "LOW", "price_usd": 0.5, "vol24_usd": 10},
      {"address": "0xbbb", "symbol": "HIGH", "price_usd": 2, "mcap_usd": 2e6, "vol24_usd": 5000},
      {"address": "nope", "symbol": "BAD", "vol24_usd": 1e12},
      {"address": "0xccc", "vol24_usd": 10}
  ])");
  DeskFeed f = from({.liq = liq_with(tokens)});
  EXPECT_EQ(f.source, "rhc-liq");
  EXPECT_TRUE(f.ok);
  ASSERT_EQ(f.trending.size(), 3u);
  EXPECT_EQ(f.trending[0].symbol, "HIGH");
  EXPECT_EQ(f.trending[0].mcap, "2.0M");
  EXPECT_EQ(f.trending[0].rank, 1u);
  EXPECT_EQ(f.trending[1].symbol, "LOW");  // equal volume: index order
  EXPECT_EQ(f.trending[1].address, "0xaaa");
  EXPECT_EQ(f.trending[2].symbol, "—");
  EXPECT_EQ(f.trending[2].price_usd, "—");
  EXPECT_EQ(f.trending[2].change24, "—");
}

TEST(DeskFeedApi, DefaultSnapshotBeforeTheFirstRefresh) {
  World w;
  testkit::TempDir cells;
  ::setenv("OMBRIX_QUZFLIX_DIR", (cells.path() / "none").c_str(), 1);
  std::string text = dwex::dwex_desk_api();
  ::unsetenv("OMBRIX_QUZFLIX_DIR");
  auto v = core::parse_strict_ordered(text);
  ASSERT_TRUE(v) << text;
  EXPECT_EQ((*v)["ok"], false);
  EXPECT_EQ((*v)["source"], "idle");
  ASSERT_EQ((*v)["trending"].size(), 2u);
  EXPECT_EQ((*v)["trending"][0]["symbol"], "USDG");
  std::vector<std::string> keys;
  for (auto& [k, _] : v->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "source", "chain", "rpc", "explorer", "family", "trending", "feed",
                                            "quzflix"}));
  keys.clear();
  for (auto& [k, _] : (*v)["trending"][0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"symbol", "name", "chain", "address", "price_usd", "mcap", "vol24",
                                            "change24", "url", "rank", "hits"}));
  EXPECT_NE(text.find(R"("quzflix":{"name":"Quzflix","ticker":"QFLX","cells":0,"note":"local show paused)"),
            std::string::npos);
  EXPECT_EQ(text.find(": "), std::string::npos);  // compact
}

TEST(DeskFeedApi, PublishedSnapshotIsServed) {
  World w;
  DeskFeed f = from({.alerts_all = alerts(json::array({alert("A", "0x1", "robinhood", 1, 1)}))});
  dwex::publish_desk_feed(f);
  std::string text = dwex::dwex_desk_api();
  EXPECT_NE(text.find(R"("feed":[{"who":"ann","verb":"buy","token":"A","usd":"1.00","chain":"robinhood",)"),
            std::string::npos)
      << text;
}

// ---- a whole refresh against the fake partner

struct KeyEnv {
  explicit KeyEnv(const char* key) {
    if (key) ::setenv("DWEX_API_KEY", key, 1);
    else ::unsetenv("DWEX_API_KEY");
  }
  ~KeyEnv() { ::unsetenv("DWEX_API_KEY"); }
};

TEST(DeskRefresh, RequestsWithAndWithoutAKey) {
  struct {
    const char* key;
    size_t requests;
    const char* authorization;
  } cases[] = {{nullptr, 2, ""},
               {"  \t ", 2, ""},
               {" k3y ", 3, "Bearer k3y"},
               {"k\x01y", 3, ""}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(unset)");
    World w;
    KeyEnv env(c.key);
    (void)dwex::build_desk_feed();
    auto j = w.partner.journal();
    ASSERT_EQ(j.size(), c.requests);
    EXPECT_EQ(j[0].target, "/v2/alerts?limit=100&chain=robinhood");
    EXPECT_EQ(j[1].target, "/v2/alerts?limit=50");
    if (c.requests == 3) {
      EXPECT_EQ(j[2].target, "/v2/leaderboard/tokens/trending?limit=40");
    }
    for (auto& r : j) {
      EXPECT_EQ(r.header("authorization"), c.authorization);
      EXPECT_EQ(r.header("user-agent"), "ombrix/0.1");
    }
  }
}

TEST(DeskRefresh, ErrorStatusWithJsonCountsAndHtmlDoesNot) {
  World w;
  KeyEnv env("k");
  w.partner.feed("/v2/alerts?limit=100&chain=robinhood",
                 FakePartner::error500(R"({"alerts": [{"token": "A", "tokenAddress": "0x1", "chain": "robinhood"}]})"));
  w.partner.feed("/v2/alerts?limit=50", FakePartner::html());
  w.partner.feed("/v2/leaderboard/tokens/trending", FakePartner::json(R"({"items": [{"address": "0x9", "symbol": "Z"}]})"));
  DeskFeed f = dwex::build_desk_feed();
  ASSERT_EQ(f.trending.size(), 1u);
  EXPECT_EQ(f.trending[0].symbol, "Z");
  ASSERT_EQ(f.feed.size(), 1u);
  EXPECT_EQ(f.feed[0].token, "A");
}

TEST(DeskRefresh, PollerPublishesAndStartsOnce) {
  World w;
  w.partner.feed("/v2/alerts", FakePartner::json(R"({"alerts": [{"token": "A", "tokenAddress": "0x1"}]})"));
  testkit::start_fresh({"liq", "trenches"});  // the desk poller may start
  int before = dwex::desk_threads_started();
  for (int i = 0; i < 20; ++i) (void)dwex::current_desk_feed();
  EXPECT_EQ(dwex::desk_threads_started(), before + 1);
  for (int i = 0; i < 500 && dwex::current_desk_feed().source == "idle"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  DeskFeed f = dwex::current_desk_feed();
  EXPECT_EQ(f.source, "dwex.app");
  EXPECT_EQ(f.trending.at(0).symbol, "A");
}

}  // namespace
}  // namespace ombrix::dwextest
