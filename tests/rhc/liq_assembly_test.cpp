// Volume windows and swap decoding, the token graph and snapshot assembly, and the snapshot
// store's publishing, capping, ETH price sanity and readers.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/fresh_state.h"
#include "core/text.h"
#include "kit/fake_dex.h"
#include "kit/fresh.h"
#include "kit/temp_dir.h"
#include "rhc/liq/graph.h"
#include "rhc/liq/snapshot.h"
#include "rhc/liq/swaps.h"

using namespace ombrix;
using namespace ombrix::rhc;
using namespace ombrix::rhc::liq;
using testkit::FakeDex;

namespace {

// Builds a pool row with fixed prices and decimals, so tests vary only the pair, the reserve and
// the dex. The pool address is just both token addresses joined: unique per pair but not a real
// address, so tests that look up logs by pool replace it.
json pool(const std::string& a, const std::string& b, double reserve, std::string dex = "uniswap v3") {
  return {{"address", a + b},
          {"dex", dex},
          {"reserve_usd", reserve},
          {"vol24_usd", 0.0},
          {"base", {{"address", a}, {"symbol", "A"}, {"price_usd", 1.0}, {"decimals", 18}}},
          {"quote", {{"address", b}, {"symbol", "B"}, {"price_usd", 2.0}, {"decimals", 6}}}};
}

}  // namespace

// The block time comes from two timestamps taken 8000 blocks apart, and the window is the span
// divided by it, held between 2000 and 120000. At 2.0 s, 86400 s gives 43200 blocks, while 3600 s
// gives 1800 and is raised to 2000. At 0.1 s, 86400 s would be 864000 blocks and is cut to 120000,
// but 3600 s gives 36000 and stands.
TEST(LiqVolume, WindowsFromTheBlockTime) {
  struct Case {
    double block_secs;
    uint64_t w24, w6, w1;
  } cases[] = {{2.0, 43200, 10800, 2000}, {0.1, 120000, 120000, 36000}, {0.01, 120000, 120000, 120000}};
  const uint64_t head = 1000000;
  for (auto& c : cases) {
    uint64_t t1 = 2000000000, t0 = t1 - static_cast<uint64_t>(c.block_secs * 8000);
    EXPECT_EQ(window_blocks(head, t0, t1, 86400), c.w24) << c.block_secs;
    EXPECT_EQ(window_blocks(head, t0, t1, 21600), c.w6) << c.block_secs;
    EXPECT_EQ(window_blocks(head, t0, t1, 3600), c.w1) << c.block_secs;
  }
  // No block time can be derived when the head is too low for the sample or when both timestamps
  // are equal, which would mean dividing by zero. Both cases fall back to 40000 blocks.
  EXPECT_EQ(window_blocks(1, 0, 10, 3600), 40000u);
  EXPECT_EQ(window_blocks(head, 10, 10, 3600), 40000u);
}

TEST(LiqVolume, LaterPassesReadTheTwentyFourHourSpanInWindows) {
  testkit::FakeRpcNode node;
  FakeDex dex(node, 100000, 2);
  dex.finish();
  auto client = rpc_client_new(node.url(), 5);
  std::vector<json> rows = {pool(testkit::numbered_address(1), testkit::numbered_address(2), 10), pool(testkit::numbered_address(3), testkit::numbered_address(4), 5, "uniswap v2")};
  // The node's recorded log queries are looked up by pool address, so the joined addresses from
  // pool() are replaced with ones of normal length.
  rows[0]["address"] = testkit::numbered_address(0x10);
  rows[1]["address"] = testkit::numbered_address(0x11);
  // The flag is process-wide and marks that a first pass has already run. Setting it by hand makes
  // the result independent of which tests ran before.
  volume_started_flag() = true;
  auto span = volume_stage(client, 100000, rows);
  // Blocks are 2 s apart here, so 24 hours is 43200 blocks and the span starts at 100000 - 43200 =
  // 56800.
  EXPECT_EQ(span.from, 100000u - 43200);
  EXPECT_EQ(span.head_ts - span.from_ts, 86400u);
  // Both ends of a log range are inclusive, so each window starts one past the previous end: 56800
  // + 20000 = 76800, then 76801. A shared edge block would count its swaps twice. The last window
  // is cut at the head.
  std::vector<std::pair<uint64_t, uint64_t>> want = {{56800, 76800}, {76801, 96801}, {96802, 100000}};
  EXPECT_EQ(node.log_ranges(testkit::numbered_address(0x10)), want);
  EXPECT_EQ(node.log_ranges(testkit::numbered_address(0x11)), want);
  // The first pass of a process reads 20,000 blocks.
  volume_started_flag() = false;
  // Forgets the queries of the pass above; otherwise its three ranges would be compared along with
  // the single one expected now.
  node.clear_journal();
  span = volume_stage(client, 100000, rows);
  EXPECT_EQ(span.from, 80000u);
  EXPECT_EQ(node.log_ranges(testkit::numbered_address(0x10)), (std::vector<std::pair<uint64_t, uint64_t>>{{80000, 100000}}));
}

// Feeds hand-made swap logs through add_swap_volume and checks the dollars, the time windows and
// the direction. A swap in which the base token leaves the pool counts as a buy.
TEST(LiqVolume, SwapLogsAddDollarsAndCounts) {
  std::vector<json> rows = {
      {{"address", testkit::numbered_address(1)}, {"dex", "uniswap v3"},
       {"base", {{"decimals", 18}, {"price_usd", 3000.0}}}, {"quote", {{"decimals", 6}, {"price_usd", 1.0}}},
       {"vol24_usd", 0.0}, {"vol6_usd", 0.0}, {"vol1_usd", 0.0}, {"txns24", 0}, {"buys24", 0}, {"sells24", 0}},
      {{"address", testkit::numbered_address(2)}, {"dex", "uniswap v2"},
       {"base", {{"decimals", 18}, {"price_usd", 0.0}}}, {"quote", {{"decimals", 6}, {"price_usd", 1.0}}}},
      {{"address", testkit::numbered_address(3)}, {"dex", "uniswap v2"}, {"base", {{"price_usd", 0}}}, {"quote", {{"price_usd", 0}}}},
  };
  // The book holds a pointer to rows, so rows must outlive it and results appear directly in the
  // rows. position maps a pool address to its row index, and start6 and start1 are the first
  // blocks of the 6 h and 1 h windows.
  SwapBook book;
  book.rows = &rows;
  book.position = {{testkit::numbered_address(1), 0}, {testkit::numbered_address(2), 1}, {testkit::numbered_address(3), 2}};
  book.start6 = 100;
  book.start1 = 200;
  const unsigned __int128 e18 = static_cast<unsigned __int128>(1000000000000000000ull);
  auto log = [](const std::string& a, std::string data, uint64_t block) {
    return json{{"address", a}, {"data", "0x" + data}, {"blockNumber", fmt::format("0x{:x}", block)}};
  };
  // v3: amount0 = -2e18 at block 150 (in the 6 h window only): 6000 USD, a buy.
  add_swap_volume(book, log(testkit::numbered_address(1), FakeDex::neg_word(2 * e18) + FakeDex::word(6000000000ull), 150));
  // 2e18 units at 18 decimals are 2 tokens, times 3000 is 6000 USD. Block 150 is at or past start6
  // (100) but before start1 (200), so the 1 h volume stays zero.
  EXPECT_EQ(rows[0]["vol24_usd"], 6000.0);
  EXPECT_EQ(rows[0]["vol6_usd"], 6000.0);
  EXPECT_EQ(rows[0]["vol1_usd"], 0.0);
  EXPECT_EQ(rows[0]["buys24"], 1);
  EXPECT_EQ(rows[0]["txns24"], 1);
  // v2: amount1In 1000e6 and amount0Out > 0: 1000 USD, a buy; keys created when missing.
  add_swap_volume(book, log(testkit::numbered_address(2), FakeDex::word(0) + FakeDex::word(1000000000) + FakeDex::word(5) + FakeDex::word(0), 300));
  // The base price is zero here, so the value must come from the quote side: 1000000000 units at 6
  // decimals are 1000 tokens at 1 USD. Block 300 is past start1, so the 1 h volume gets it too.
  EXPECT_EQ(rows[1]["vol24_usd"], 1000.0);
  EXPECT_EQ(rows[1]["vol1_usd"], 1000.0);
  EXPECT_EQ(rows[1]["buys24"], 1);
  // A pool without prices, an unknown address, short data: nothing.
  add_swap_volume(book, log(testkit::numbered_address(3), FakeDex::word(5) + FakeDex::word(5) + FakeDex::word(0) + FakeDex::word(0), 300));
  add_swap_volume(book, log(testkit::numbered_address(9), FakeDex::word(5), 300));
  add_swap_volume(book, log(testkit::numbered_address(1), "12", 300));
  // A skipped log must leave no trace: the unpriced row does not even gain a counter key, and row
  // 0 still has only its first swap.
  EXPECT_FALSE(rows[2].contains("txns24"));
  EXPECT_EQ(rows[0]["txns24"], 1);
}

// Address and symbol both decide, ignoring case, and the eth rules win over the stable ones: kUsdg
// with the symbol ETH is eth, while kUsde with a meaningless symbol is stable. Symbols are not
// matched by substring, so sUSD stays meme, and a known address cut short by one character no
// longer matches.
TEST(LiqGraph, TokenKinds) {
  struct Case {
    std::string address, symbol;
    const char* kind;
  } cases[] = {
      {"0X0BD7D308F8E1639FAB988DF18A8011F41EACAD73", "ANY", "eth"},
      {testkit::numbered_address(1), "weth.e", "eth"},
      {testkit::numbered_address(1), "usdc.e", "stable"},
      {testkit::numbered_address(1), "US", "meme"},
      {testkit::numbered_address(1), "Eurc", "stable"},
      {testkit::numbered_address(1), "sUSD", "meme"},
      {std::string(kUsdg), "ETH", "eth"},
      {std::string(kUsde), "X", "stable"},
      {std::string(kZeroAddress), "", "eth"},
      {std::string(kWeth).substr(0, 41), "X", "meme"},
  };
  for (auto& c : cases) EXPECT_STREQ(token_kind(c.address, c.symbol), c.kind) << c.address << " " << c.symbol;
}

TEST(LiqGraph, TokensEdgesDexesAndStats) {
  // The spark history lives across calls and tests, so it has to be cleared before points are
  // counted.
  reset_spark_history();
  const std::string a = testkit::numbered_address(1), b = testkit::numbered_address(2), c = testkit::numbered_address(3);
  // Small graph with awkward rows: b is shared by two pools, the third pool pairs a with itself
  // under two spellings, and the last row is a plain number.
  std::vector<json> pools = {pool(a, b, 10), pool(b, c, 5), pool(core::ascii_lower(a), a, 1, "uniswap v2"), 7};
  pools[1]["base"]["price_usd"] = 0.0;  // b takes the first non-zero price met: 2.0 from pool 0's quote
  pools[1]["change24"] = "x";
  pools[1]["buys24"] = 3.0;             // fractional counts count 0
  pools[1]["sells24"] = 2;
  pools[1]["txns24"] = 99;
  pools[1].erase("dex");
  json s = liq_graph(pools);
  EXPECT_EQ(s["ok"], true);
  // The plain number still counts as a pool here. TVL is 10 + 5 + 1 = 16. The transaction count is
  // rebuilt from buys and sells, 0 + 2, so the 99 stored in the row is ignored.
  EXPECT_EQ(s["stats"]["pools"], 4);
  EXPECT_EQ(s["stats"]["tokens"], 3);
  EXPECT_EQ(s["stats"]["tvl_usd"], 16.0);
  EXPECT_EQ(s["stats"]["txns24"], 2);
  EXPECT_EQ(s["stats"]["tape"], "tvl");
  std::map<std::string, json> tok;
  for (auto& t : s["tokens"]) tok[t["address"]] = t;
  EXPECT_EQ(tok[a]["degree"], 3) << "a self-pair counts twice";
  // a gets the full reserve of each pool side it stands on: 10 from the first pool and 1 twice
  // from the self-pair. b gets 10 + 5 = 15, so token sums can exceed the pool total of 16.
  EXPECT_EQ(tok[a]["tvl_usd"], 12.0);
  EXPECT_EQ(tok[b]["degree"], 2);
  EXPECT_EQ(tok[b]["tvl_usd"], 15.0);
  EXPECT_EQ(tok[b]["price_usd"], 2.0);
  EXPECT_EQ(s["tokens"][0]["address"], b) << "largest tvl first";
  EXPECT_EQ(s["graph"]["nodes"].size(), 3u);
  EXPECT_EQ(s["graph"]["edges"].size(), 3u) << "the non-object row makes no edge";
  std::map<std::string, json> dex;
  for (auto& d : s["dexes"]) dex[d["id"]] = d;
  EXPECT_EQ(dex["dex"]["pools"], 2) << "a missing dex and a non-object row group as \"dex\"";
  EXPECT_EQ(dex["uniswap v3"]["pools"], 1);
  EXPECT_EQ(s["spark"].size(), 1u);
  // Same totals: no new spark point; a 1.0 change adds one.
  EXPECT_EQ(liq_graph(pools)["spark"].size(), 1u);
  pools[0]["reserve_usd"] = 11.0;
  EXPECT_EQ(liq_graph(pools)["spark"].size(), 2u);
}

// Forty passes with totals 0, 10, up to 390 each differ enough to add a point. The oldest four
// fall out, so the history starts at i = 4 with 40 and ends at i = 39 with 390.
TEST(LiqGraph, SparkKeepsThirtySix) {
  reset_spark_history();
  json last;
  for (int i = 0; i < 40; ++i) last = liq_graph({pool(testkit::numbered_address(1), testkit::numbered_address(2), 10.0 * i)});
  EXPECT_EQ(last["spark"].size(), 36u);
  EXPECT_EQ(last["spark"][0]["tvl_usd"], 40.0);
  EXPECT_EQ(last["spark"][35]["tvl_usd"], 390.0);
}

// A price is believed from 50 up to but not including 100000; outside that range all the listed
// keys are set to 0, even ones the row did not have. A missing key is skipped, so a row with only
// price_usd is judged by it. The id is consulted only when there is no address: a row whose
// address is the number 5 is left alone despite its matching id.
TEST(LiqSnapshot, EthPriceSanity) {
  const std::string weth = core::ascii_lower(kWeth);
  struct Case {
    json row;
    std::vector<std::string> keys;
    json want;
  } cases[] = {
      {{{"address", weth}, {"price_usd", 49.99}}, {"price_usd"}, {{"address", weth}, {"price_usd", 0.0}}},
      {{{"address", weth}, {"price_usd", 100000}}, {"price_usd"}, {{"address", weth}, {"price_usd", 0.0}}},
      {{{"address", weth}, {"price_usd", 50}}, {"price_usd"}, {{"address", weth}, {"price_usd", 50}}},
      {{{"address", std::string(kWeth)}, {"price_usd", 99999.99}}, {"price_usd"},
       {{"address", std::string(kWeth)}, {"price_usd", 99999.99}}},
      {{{"id", weth}, {"price_usd", 3000}}, {"price", "price_usd"}, {{"id", weth}, {"price_usd", 3000}}},
      {{{"id", weth}, {"price", 10}}, {"price", "price_usd"}, {{"id", weth}, {"price", 0.0}, {"price_usd", 0.0}}},
      {{{"address", 5}, {"id", weth}, {"price", 10}}, {"price"}, {{"address", 5}, {"id", weth}, {"price", 10}}},
      {{{"address", testkit::numbered_address(1)}, {"price_usd", 1}}, {"price_usd"}, {{"address", testkit::numbered_address(1)}, {"price_usd", 1}}},
  };
  for (auto& c : cases) {
    // Works on a copy because the function edits the row in place and the failure message should
    // show the input.
    json r = c.row;
    zero_bad_eth_price(weth, r, c.keys);
    EXPECT_EQ(r, c.want) << c.row.dump();
  }
}

TEST(LiqSnapshot, CappingKeepsHubsThenTheLargest) {
  json nodes = json::array(), edges = json::array();
  for (int i = 0; i < 100; ++i)
    nodes.push_back({{"id", testkit::numbered_address(i)}, {"tvl", i == 50 ? 97.0 : static_cast<double>(i)}, {"hub", i == 3 || i == 5 || i == 7}});
  // The edges form a chain: edge i joins node i to node i + 1 and has reserve i. An edge therefore
  // survives only if two neighbouring nodes are both kept.
  for (int i = 0; i < 99; ++i) edges.push_back({{"from", testkit::numbered_address(i)}, {"to", core::ascii_lower(testkit::numbered_address(i + 1))}, {"reserve", i}});
  json s = {{"ok", true}, {"graph", {{"nodes", nodes}, {"edges", edges}, {"extra", 1}}},
            {"tokens", json(std::vector<int>(50, 1))}, {"pools", json(std::vector<int>(41, 2))}};
  json c = cap_liq_snapshot(s);
  EXPECT_EQ(c["capped"], true);
  EXPECT_EQ(c["tokens"].size(), 32u);
  EXPECT_EQ(c["pools"].size(), 40u);
  EXPECT_FALSE(c["graph"].contains("extra"));
  auto& n = c["graph"]["nodes"];
  // The limit is 48 nodes. The three hubs come first, largest TVL first, although theirs are among
  // the smallest; the 45 places left go to the other nodes by TVL.
  ASSERT_EQ(n.size(), 48u);
  EXPECT_EQ(n[0]["id"], testkit::numbered_address(7));
  EXPECT_EQ(n[1]["id"], testkit::numbered_address(5));
  EXPECT_EQ(n[2]["id"], testkit::numbered_address(3));
  EXPECT_EQ(n[3]["id"], testkit::numbered_address(99));
  EXPECT_EQ(n[4]["id"], testkit::numbered_address(98));
  EXPECT_EQ(n[5]["id"], testkit::numbered_address(50)) << "equal tvl keeps snapshot order: 50 (97.0) before 97";
  EXPECT_EQ(n[6]["id"], testkit::numbered_address(97));
  // Kept non-hubs: 99..53 without 50's duplicate place; every kept edge joins two kept nodes.
  std::set<std::string> kept;
  for (auto& x : n) kept.insert(x["id"]);
  auto& e = c["graph"]["edges"];
  EXPECT_LE(e.size(), 72u);
  // Starts above any reserve in the data, so the first edge passes and each later one must not
  // exceed the one before it.
  double last = 1e9;
  for (auto& x : e) {
    EXPECT_TRUE(kept.contains(x["from"]) && kept.contains(x["to"]));
    EXPECT_LE(x["reserve"].get<double>(), last);
    last = x["reserve"].get<double>();
  }
  // Edge 98 joins nodes 98 and 99, both kept, and has the largest reserve of the chain, so it must
  // lead the list.
  EXPECT_EQ(e[0]["from"], testkit::numbered_address(98));
}

class LiqStore : public ::testing::Test {
 protected:
  testkit::TempDataDir data;
  void SetUp() override { core::hold_service("liq"); }
  static json good(double weth_price = 3000) {
    // Runs made-up pools through the real liq_graph, so the snapshot has the shape that the
    // publisher and the cache loader expect.
    json s = liq_graph({pool(core::ascii_lower(kWeth), testkit::numbered_address(2), 10), pool(testkit::numbered_address(3), testkit::numbered_address(2), 5)});
    s["tokens"][0]["price_usd"] = weth_price;
    return s;
  }
};

// Follows the store through its states: a loading placeholder, a failed pass before any data, a
// good snapshot, and a failed pass after it. Failed passes must change neither what liq_api and
// read_liq_snapshot return nor the cache file, so old data stays visible while the node is
// unavailable.
TEST_F(LiqStore, PlaceholderUntilAGoodPublishAndAFailedPassChangesNothing) {
  json first = liq_api();
  EXPECT_EQ(first, liq_status_snapshot("loading"));
  EXPECT_EQ(first["loading"], true);
  EXPECT_EQ(first["chain_id"], 4663);
  publish_liq_snapshot(liq_status_snapshot("rpc wait"));
  EXPECT_EQ(liq_api()["error"], "loading");
  // The two readers differ before the first good publish: liq_api hands out the placeholder, while
  // read_liq_snapshot reports that there is nothing.
  EXPECT_EQ(read_liq_snapshot(), std::nullopt);

  publish_liq_snapshot(good(20));
  auto stored = read_liq_snapshot();
  ASSERT_TRUE(stored);
  for (auto& t : (*stored)["tokens"])
    if (t["address"] == core::ascii_lower(kWeth)) { EXPECT_EQ(t["price_usd"], 0.0) << "ETH price sanity"; }
  std::string cache = testkit::slurp(liq_cache_path());
  // The cache file holds the full snapshot after the price check, not the capped form that liq_api
  // serves, so a restart loses no tokens or pools.
  EXPECT_EQ(cache, core::dump_compact(*stored));
  json api = liq_api();
  EXPECT_EQ(api["capped"], true);

  publish_liq_snapshot(liq_status_snapshot("rpc wait"));
  EXPECT_EQ(liq_api(), api);
  EXPECT_EQ(read_liq_snapshot(), stored);
  EXPECT_EQ(testkit::slurp(liq_cache_path()), cache);
}

TEST_F(LiqStore, CacheFileAcceptance) {
  json other = good();
  // Differs from the accepted case in the source field alone, so a refusal can only come from that
  // field.
  other["source"] = "rhc-liq";
  struct Case {
    const char* name;
    std::string text;
    bool published;
    bool set_aside;
  } cases[] = {
      {"rhc-rpc good", core::dump_compact(good()), true, false},
      {"other source", core::dump_compact(other), false, false},
      {"not good", core::dump_compact(liq_status_snapshot("empty")), false, false},
      {"not JSON", "{\"ok\":tr", false, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must begin with nothing published; otherwise the snapshot from an earlier case
    // would still be served and a refused file would look accepted.
    testkit::start_fresh({"liq"});
    // Also removes set-aside files left by earlier cases, since they are counted below.
    std::filesystem::remove_all(data.data());
    (void)core::write_atomic(liq_cache_path(), c.text);
    load_liq_cache();
    EXPECT_EQ(liq_api()["ok"] == true, c.published);
    if (c.published) {
      EXPECT_EQ(liq_api()["capped"], true);
    }
    // The next good publish rewrites the file; an unparsable one is kept aside first.
    publish_liq_snapshot(good());
    // Valid JSON that was refused is simply overwritten by the publish. Only text that does not
    // parse is kept under another name, so that its content is not lost.
    size_t aside = 0;
    for (auto& f : std::filesystem::directory_iterator(data.data()))
      if (f.path().filename().string().starts_with("liq-cache.json.bad-")) ++aside;
    EXPECT_EQ(aside, c.set_aside ? 1u : 0u);
  }
}

TEST_F(LiqStore, Readers) {
  json s = good();
  json tokens = json::array();
  for (int i = 0; i < 50; ++i) tokens.push_back({{"address", testkit::numbered_address(100 + i)}, {"symbol", fmt::format("T{}", i)}, {"kind", "meme"}});
  // An address with letters is needed to show that lookups ignore case: it is stored in lower case
  // and asked for in upper case below, and the pool added next does the reverse.
  tokens[7]["address"] = "0x00000000000000000000000000000000000000ab";
  s["tokens"] = tokens;
  // The quote is a number instead of an object; the pool must still be found through its base.
  s["pools"].push_back({{"base", {{"address", "0x00000000000000000000000000000000000000AB"}}}, {"quote", 1}});
  s.erase("stats");
  publish_liq_snapshot(s);
  auto rows = list_liq_tokens();
  ASSERT_TRUE(rows);
  // The list stops at 32 of the 50 tokens. Fields that a token lacks are filled in: the name from
  // its symbol, the source with a fixed text, and an unknown price with null instead of 0.
  ASSERT_EQ(rows->size(), 32u);
  EXPECT_EQ((*rows)[3]["name"], "T3");
  EXPECT_EQ((*rows)[3]["supply"], "");
  EXPECT_EQ((*rows)[3]["source"], "rhc-liq");
  EXPECT_EQ((*rows)[3]["price_usd"], nullptr);
  auto t = find_liq_token("0x00000000000000000000000000000000000000AB");
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)["symbol"], "T7");
  auto p = find_liq_pools("0x00000000000000000000000000000000000000ab");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size(), 1u);
  EXPECT_EQ(find_liq_pools(testkit::numbered_address(77777)), std::nullopt) << "none, not an empty list";
  // A good snapshot is published, yet the answer is empty, so callers must handle missing stats
  // separately from missing data.
  EXPECT_EQ(read_liq_stats(), std::nullopt) << "a good snapshot without stats";
}

// Runs one publisher against four reading threads, so that a race or a half-replaced snapshot has
// a chance to show. Odd readers look up a token and even ones list them, while all call liq_api
// and the stats reader.
TEST_F(LiqStore, PublisherBesideFourReaders) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&, r] {
      while (!stop) {
        json a = liq_api();
        EXPECT_TRUE(a.is_object());
        if (r % 2) (void)find_liq_token(core::ascii_lower(kWeth));
        else (void)list_liq_tokens();
        (void)read_liq_stats();
        ++reads;
      }
    });
  // Every third pass is a failed one, mixed in to show that it does not disturb the readers. The
  // wait after this loop matters because sixty publishes may finish before the readers have done
  // much; stop is set only after 200 reads.
  for (int i = 0; i < 60; ++i) publish_liq_snapshot(i % 3 ? good(3000 + i) : liq_status_snapshot("rpc wait"));
  while (reads < 200) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  // The last pass is i = 59, and 59 % 3 is 2, so it published good(3059). That value must be the
  // one left standing.
  EXPECT_EQ(read_liq_snapshot()->at("tokens")[0]["price_usd"], 3059);
}
