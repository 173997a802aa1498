// The trade tape: tape pairs, the swap decoders, block times, and trades_api's cache states with
// the settable clock.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/fresh_state.h"
#include "core/text.h"
#include "kit/fake_dex.h"
#include "kit/temp_dir.h"
#include "rhc/liq/snapshot.h"
#include "rhc/liq/tape.h"

using namespace ombrix;
using namespace ombrix::rhc;
using namespace ombrix::rhc::liq;
using testkit::FakeDex;

namespace {

// One whole token at 18 decimals, in raw units. It is 128 bits wide because the multiples below
// overflow 64 bits: 100 * e18 is 1e20, and a uint64_t ends near 1.8e19.
const unsigned __int128 e18 = static_cast<unsigned __int128>(1000000000000000000ull);

// Builds a log with just the hash, block number and data. The data argument is bare hex words,
// since the 0x prefix is added here; block 10 goes out as "0xa".
json swap_log(std::string data, uint64_t block = 10, std::string tx = "0xt") {
  return {{"transactionHash", tx}, {"blockNumber", fmt::format("0x{:x}", block)}, {"data", "0x" + data}};
}

}  // namespace

TEST(LiqTape, Decoders) {
  // With v3 set, the data holds one signed amount per token, seen from the pool. A negative base
  // amount has left the pool, so the trader bought: -5 base and +10 quote give a price of 10 / 5 =
  // 2.
  SwapContext v3{.base_decimals = 18, .quote_decimals = 18, .base_price = 2, .quote_price = 1, .v3 = true};
  auto r = decode_pool_swap(swap_log(FakeDex::neg_word(5 * e18) + FakeDex::word(10 * e18)), v3);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["buy"], true);
  EXPECT_EQ((*r)["base_amt"], 5.0);
  EXPECT_EQ((*r)["quote_amt"], 10.0);
  EXPECT_EQ((*r)["vol"], 10.0);
  EXPECT_EQ((*r)["px"], 2.0);

  // Without v3 the data is four unsigned words: base in, quote in, base out, quote out. Paying 10
  // quote for 4 base is a buy, and the volume of 10 must come from the quote side, as 4 base at
  // the context price of 2 would give 8.
  SwapContext v2 = v3;
  v2.v3 = false;
  r = decode_pool_swap(swap_log(FakeDex::word(0) + FakeDex::word(10 * e18) + FakeDex::word(4 * e18) + FakeDex::word(0)), v2);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["buy"], true);
  EXPECT_EQ((*r)["vol"], 10.0);
  EXPECT_EQ((*r)["base_amt"], 4.0);
  EXPECT_EQ((*r)["quote_amt"], 10.0);

  SwapContext none;
  EXPECT_FALSE(decode_pool_swap(swap_log(FakeDex::word(5) + FakeDex::word(5)), none)) << "no prices, no trade";
  // The same data was accepted above with a hash, so the refusal can come only from the missing
  // field.
  json no_hash = swap_log(FakeDex::neg_word(5 * e18) + FakeDex::word(10 * e18));
  no_hash.erase("transactionHash");
  EXPECT_FALSE(decode_pool_swap(no_hash, v3)) << "a log without a transaction hash";

  // House swaps carry a direction word, the amount in and the amount out, and need no prices from
  // the context. Direction 0 is a buy: 100 in for 50 out gives a price of 100 / 50 = 2.
  auto h = decode_house_swap(swap_log(FakeDex::word(0) + FakeDex::word(100 * e18) + FakeDex::word(50 * e18)), none);
  ASSERT_TRUE(h);
  EXPECT_EQ((*h)["buy"], true);
  EXPECT_EQ((*h)["px"], 2.0);
  EXPECT_EQ((*h)["vol"], 100.0);
  EXPECT_EQ((*h)["src"], "house");
  // In a sell the two amounts change roles: 50 base in and 100 out is still a price of 2 and a
  // volume of 100. Mixing up the sides would give 0.5 and 50.
  h = decode_house_swap(swap_log(FakeDex::word(1) + FakeDex::word(50 * e18) + FakeDex::word(100 * e18)), none);
  ASSERT_TRUE(h);
  EXPECT_EQ((*h)["buy"], false);
  EXPECT_EQ((*h)["px"], 2.0);
  EXPECT_EQ((*h)["vol"], 100.0);
  // A sell with a base amount of zero has nothing to divide by for a price, so it yields no trade.
  EXPECT_FALSE(decode_house_swap(swap_log(FakeDex::word(1) + FakeDex::word(0) + FakeDex::word(1)), none));
}

TEST(LiqTape, BlockTimes) {
  EXPECT_EQ(seconds_per_block(100, 4001, 1), 2.0);
  EXPECT_EQ(seconds_per_block(100, 2001, 1), 4.0);
  EXPECT_EQ(seconds_per_block(0, 2001, 1), 2.0);
  // Trade times are estimated back from the head: block 90 is 10 blocks behind, at 2 seconds each,
  // so 1000 - 20 = 980 seconds, returned in milliseconds.
  SwapContext c{.head_ts = 1000, .head = 100, .spb = 2.0};
  EXPECT_EQ(trade_time_ms(c, 90), 980000u);
  // A block past the head gets the head's own time, never one in the future.
  EXPECT_EQ(trade_time_ms(c, 200), 1000000u);
  EXPECT_EQ(trade_time_ms(c, 0), 800000u);
  // A million blocks at 2 seconds reach far before time zero. The result stops at 0, where an
  // unsigned subtraction would wrap to a huge time.
  c.head = 1000000;
  EXPECT_EQ(trade_time_ms(c, 0), 0u);
  c.head_ts = 0;
  EXPECT_EQ(trade_time_ms(c, 90), 0u);
}

TEST(LiqTape, PairsOfUsableRows) {
  EXPECT_FALSE(tape_pair({{"address", testkit::numbered_address(1)}, {"base", 1}}));
  EXPECT_FALSE(tape_pair({{"address", testkit::numbered_address(1).substr(0, 41)}, {"base", 1}, {"quote", 1}}));
  auto p = tape_pair({{"address", "0x00000000000000000000000000000000000000AA"},
                      {"base", {{"address", "0xB"}, {"price_usd", 3}}},
                      {"quote", {{"symbol", "USDG"}}},
                      {"pool_mid", 0},
                      {"change24", "1.5"},
                      {"buys24", -1}});
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["pool"], "0x00000000000000000000000000000000000000aa");
  EXPECT_EQ((*p)["sym"], "???");
  EXPECT_EQ((*p)["token"], "0xb");
  EXPECT_EQ((*p)["px"], 3.0);
  EXPECT_EQ((*p)["pool_mid"], 0);
  EXPECT_EQ((*p)["chg"], 1.5);
  EXPECT_EQ((*p)["buys"], 0);
  EXPECT_EQ((*p)["source"], "rhc");
}

// The 24-hour change comes as text from the pool rows: only a plain decimal number counts.
TEST(LiqTape, ChangeTextIsReadAsADecimalNumberOnly) {
  // The whole text has to parse: an exponent is fine, but a leading space or a trailing percent
  // sign makes the value 0 instead of a partial 3. Unreadable text costs only the change; the pair
  // itself is kept.
  const std::pair<const char*, double> cases[] = {
      {"-2.25", -2.25}, {"1e1", 10}, {"0x10", 0}, {"inf", 0}, {"nan", 0}, {" 3", 0}, {"3%", 0}, {"", 0}};
  for (auto [text, want] : cases) {
    auto p = tape_pair({{"address", testkit::numbered_address(1)}, {"base", json::object()}, {"quote", json::object()}, {"change24", text}});
    ASSERT_TRUE(p) << text;
    EXPECT_EQ((*p)["chg"], want) << text;
  }
}

// Two fake nodes stand behind the endpoints, and the settable clock starts at 1,000,000 ms, so a
// cached tape ages only when a test advances it. The endpoints are built in SetUp from the nodes'
// URLs and, being declared last, are destroyed before the nodes.
class LiqTrades : public ::testing::Test {
 protected:
  testkit::TempDataDir data;
  testkit::FakeRpcNode mainnet, testnet;
  std::unique_ptr<testkit::LiqEndpoints> ep;
  void SetUp() override {
    ep = std::make_unique<testkit::LiqEndpoints>(data.base(), mainnet.url(), testnet.url());
    core::hold_service("liq");
    core::set_test_clock_ms(1'000'000);
  }
  void TearDown() override {
    core::clear_test_clock();
  }
  // Waits in real time, at most 500 * 10 ms = 5 seconds, because the fetch finishes on its own
  // while the test clock stands still. Call it before counting node calls or reading a stored
  // result.
  void wait_stored(const std::string& pool) {
    for (int i = 0; i < 500 && trades_in_flight(pool); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(trades_in_flight(pool));
  }
};

TEST_F(LiqTrades, StatesOfTheCache) {
  const std::string pool = testkit::numbered_address(0x77);
  FakeDex dex(mainnet, 10000);
  dex.finish();
  // Two swaps fall in each block because of i / 2, so the 120 swaps cover blocks 5000 to 5059.
  for (int i = 0; i < 120; ++i) dex.v3_swap(pool, FakeDex::neg_word(e18), FakeDex::word(e18), 5000 + i / 2);
  json snap = {{"ok", true},
               {"pools", {{{"address", pool}, {"dex", "uniswap v3"},
                           {"base", {{"decimals", 18}, {"price_usd", 2.0}}}, {"quote", {{"decimals", 18}, {"price_usd", 1.0}}}}}}};
  // Published before the first request, because decoding a pool swap takes the decimals and prices
  // that this snapshot holds.
  publish_liq_snapshot(snap);

  struct Bad {
    std::string text;
  } bad[] = {{testkit::numbered_address(1).substr(0, 41)}, {"1x" + testkit::numbered_address(1).substr(2)}, {""}};
  for (auto& b : bad) EXPECT_EQ(json::parse(trades_api(b.text))["error"], "bad pool") << b.text;

  // Outer spaces and an upper-case prefix are normalised, so this request fills the same cache
  // entry that the plain address reads below. The first answer does not wait for the fetch; it
  // only says that loading has begun.
  json first = json::parse(trades_api("  " + std::string("0X") + testkit::numbered_address(0x77).substr(2) + " "));
  EXPECT_EQ(first["ok"], true);
  EXPECT_EQ(first["loading"], true);
  EXPECT_EQ(first["pool"], pool);
  wait_stored(pool);
  // A fetch reads the head once, so the count of eth_blockNumber calls stands for the count of
  // fetches.
  size_t fetches = mainnet.calls("eth_blockNumber");
  EXPECT_EQ(fetches, 1u);

  json tape = json::parse(trades_api(pool));
  EXPECT_EQ(tape["loading"], false);
  // The tape keeps the newest 80 of the 120 swaps, newest first. At two per block that is 40
  // blocks, from 5059 down to 5020.
  ASSERT_EQ(tape["trades"].size(), 80u);
  EXPECT_EQ(tape["trades"][0]["block"], 5059);
  EXPECT_EQ(tape["trades"][79]["block"], 5020);
  EXPECT_EQ(tape["head"], 10000);

  core::advance_test_clock_ms(5000);
  EXPECT_EQ(json::parse(trades_api(pool)), tape);
  EXPECT_EQ(mainnet.calls("eth_blockNumber"), 1u) << "fresh: no new fetch";

  // The tape is now 5 + 7 = 12 seconds old. This call returns the old trades at once and also
  // starts the second fetch, which the count below confirms.
  core::advance_test_clock_ms(7000);
  EXPECT_EQ(json::parse(trades_api(pool)), tape) << "stale: the old tape while a new fetch runs";
  wait_stored(pool);
  EXPECT_EQ(mainnet.calls("eth_blockNumber"), 2u);
}

TEST_F(LiqTrades, HeadFailuresAreCachedAndTheCacheHolds48) {
  mainnet.error("eth_blockNumber", {{"code", -1}, {"message", "down"}});
  (void)trades_api(testkit::numbered_address(1));
  wait_stored(testkit::numbered_address(1));
  EXPECT_EQ(json::parse(trades_api(testkit::numbered_address(1)))["error"], "rpc");
  // A head of zero is a readable answer but no usable block, and it is cached under its own error,
  // "head", apart from the "rpc" of a failed call.
  mainnet.result("eth_blockNumber", "0x0");
  for (int i = 2; i <= 49; ++i) {
    (void)trades_api(testkit::numbered_address(i));
    wait_stored(testkit::numbered_address(i));
  }
  // Pools 1 to 49 were each stored in turn, one more than fits, so one entry was dropped. The
  // newest, pool 49, must still be there.
  EXPECT_EQ(trade_cache_size(), 48u);
  EXPECT_EQ(json::parse(trades_api(testkit::numbered_address(49)))["error"], "head");
}
