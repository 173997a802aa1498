// Pool pricing: the pick, the batch layout, symbols and decimals, the price bands and their
// propagation, and the priced rows of a small fixture of pools.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "core/text.h"
#include "kit/fake_dex.h"
#include "kit/temp_dir.h"
#include "rhc/liq/price.h"

using namespace ombrix;
using namespace ombrix::rhc;
using namespace ombrix::rhc::liq;
using testkit::FakeDex;

namespace {

// Addresses in priced rows and price table keys are in lower case, so comparisons use these forms.
// The mixed-case constants are still passed in where a test checks that case is ignored.
const std::string usdg = core::ascii_lower(kUsdg), weth = core::ascii_lower(kWeth), usde = core::ascii_lower(kUsde);

// The answers of a batch by request, from a fake node scripted through FakeDex.
std::vector<json> answers_for(testkit::FakeRpcNode& node, const std::vector<json>& reqs) {
  auto client = rpc_client_new(node.url(), 5);
  return batch_calls(client, reqs);
}

// The comparison is exact, so the address must be given in lower case. The pointer leads into rows
// and holds only while that vector is unchanged; it is null when no row matches.
const json* row_named(const std::vector<json>& rows, const std::string& address) {
  for (auto& r : rows)
    if (r["address"] == address) return &r;
  return nullptr;
}

}  // namespace

// The order is House, then pools with a hub token, then the rest, each group keeping its input
// order. Here 1 + 50 leaves 29 of the 80 places, so 21 of the other pools are cut. The House was
// added last and still comes first.
TEST(LiqPrice, PickPutsHouseThenHubsAndCapsAt80) {
  testkit::TempDir dir;
  const std::string house = testkit::numbered_address(0xfeed);
  testkit::LiqEndpoints ep(dir.path(), "http://127.0.0.1:1", "http://127.0.0.1:1", {{"house_address", house}});
  std::vector<PoolRow> pools;
  for (int i = 0; i < 50; ++i) pools.push_back({testkit::numbered_address(1000 + i), testkit::numbered_address(1), testkit::numbered_address(2), 3000, "uniswap v2"});
  // Half of these carry WETH in mixed case and half carry USDG in lower case; both must be
  // recognised as hubs.
  for (int i = 0; i < 50; ++i) pools.push_back({testkit::numbered_address(2000 + i), testkit::numbered_address(3), i % 2 ? usdg : std::string(kWeth), 3000, "uniswap v2"});
  pools.push_back({core::ascii_lower(house), testkit::numbered_address(5), testkit::numbered_address(6), 3000, "uniswap v4 house"});
  auto picked = pick_pools(pools);
  ASSERT_EQ(picked.size(), 80u);
  EXPECT_EQ(picked[0].address, house);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(picked[1 + i].address, testkit::numbered_address(2000 + i));
  for (int i = 0; i < 29; ++i) EXPECT_EQ(picked[51 + i].address, testkit::numbered_address(1000 + i));
  EXPECT_TRUE(pick_pools({}).empty());
  // Only House rows: one other pool is still read.
  std::vector<PoolRow> houses(85, pools.back());
  houses.push_back(pools[0]);
  // The cap does not cut House rows: all 85 stay, and one more pool is let in above them, which
  // makes 86.
  EXPECT_EQ(pick_pools(houses).size(), 86u);
}

// The number is taken from the last 40 digits of the first 64-digit word and returned as a double.
// Anything that is not a hex string with digits gives no value, so a missing answer is not
// mistaken for zero.
TEST(LiqPrice, HexU160AndSymbols) {
  struct U160 {
    json in;
    std::optional<double> want;
  } u160[] = {
      {"0x10", 16.0},
      {"0x", std::nullopt},
      {"", std::nullopt},
      {1, std::nullopt},
      {"0xzz", std::nullopt},
      // non-zero digits in the first 24 of the word are ignored; later words too
      {"0x" + std::string(24, 'f') + std::string(39, '0') + "1" + std::string(6 * 64, 'f'), 1.0},
      {"0x1" + std::string(32, '0'), std::ldexp(1.0, 128)},
  };
  for (auto& c : u160) EXPECT_EQ(hex_u160_f64(c.in), c.want) << c.in.dump();

  std::string bytes32 = "0x" + std::string("55534443") + std::string(56, '0');  // "USDC" padded
  // A symbol may come as a bytes32 padded with zeros or as an ABI string. Spaces and bytes outside
  // ASCII are dropped, so "MY TOKEN" becomes "MYTOKEN". Text that fits neither form gives an empty
  // string, not an error.
  struct Sym {
    json in;
    std::string want;
  } syms[] = {
      {bytes32, "USDC"},
      {FakeDex::abi_string("MY TOKEN"), "MYTOKEN"},
      {FakeDex::abi_string("caf\xc3\xa9"), "caf"},
      {"0x" + FakeDex::word(32) + FakeDex::word(64) + std::string(128, '4'), ""},  // length 64 is refused
      {"0x123", ""},
      {nullptr, ""},
      {"0x" + std::string(40, '4'), ""},  // 20 bytes: neither form
  };
  for (auto& c : syms) EXPECT_EQ(symbol_text(c.in), c.want) << c.in.dump();
  // A known token shows its fixed symbol whatever its contract claims. With no symbol, the first 6
  // and last 4 characters of the address stand in.
  EXPECT_EQ(display_symbol(kUsdg, "FAKE"), "USDG");
  EXPECT_EQ(display_symbol(testkit::numbered_address(0xabcdef), ""), "0x0000\u2026cdef");
}

TEST(LiqPrice, BandsAndPropagation) {
  // Prices outside a token's band are not stored. WETH accepts 50 but neither 49.99 nor 100000; an
  // ordinary token accepts 99999999 but not 100000000. NaN and negative prices are refused as
  // well.
  struct Band {
    std::string address;
    double price;
    bool stored;
  } bands[] = {
      {weth, 50, true},          {weth, 49.99, false},          {std::string(kWeth), 100000, false},
      {std::string(kZeroAddress), 20, false}, {testkit::numbered_address(7), 99999999, true}, {testkit::numbered_address(7), 100000000, false},
      {testkit::numbered_address(7), NAN, false},     {testkit::numbered_address(7), -1, false},
  };
  for (auto& b : bands) {
    PriceTable t;
    set_token_price(t, b.address, b.price);
    EXPECT_EQ(t.contains(core::ascii_lower(b.address)), b.stored) << b.address << " " << b.price;
  }
  PriceTable t{{testkit::numbered_address(1), 2.0}, {testkit::numbered_address(2), 5.0}};
  // The 4.0 is the amount of the second token per one of the first, so a first token at 2.0 puts
  // the second at 2 / 4 = 0.5. Without the last argument set, the known 5.0 stays.
  propagate_price(t, testkit::numbered_address(1), testkit::numbered_address(2), 4.0, false);
  EXPECT_EQ(t[testkit::numbered_address(2)], 5.0);
  propagate_price(t, testkit::numbered_address(1), testkit::numbered_address(2), 4.0, true);
  EXPECT_EQ(t[testkit::numbered_address(2)], 0.5);
  // A stable side replaces its partner's price either way.
  PriceTable s{{testkit::numbered_address(3), 9.0}};
  // One unit of the token buys 2 USDG at a fixed 1.0, so the old 9.0 gives way to 2.0 even though
  // the flag is false.
  propagate_price(s, testkit::numbered_address(3), kUsdg, 2.0, false);
  EXPECT_EQ(s[testkit::numbered_address(3)], 2.0);
  EXPECT_EQ(s[usdg], 1.0);
  // The stable is the first token this time, so the ratio is inverted: 1 / 4 = 0.25.
  propagate_price(s, kUsde, testkit::numbered_address(3), 4.0, false);
  EXPECT_EQ(s[testkit::numbered_address(3)], 0.25);
}

// Prices spread outward from USDG: WETH through the v3 pool, MEME through WETH, and ODD through
// MEME, so ODD needs three steps. The tokens also cover a failing symbol call and decimals of 0
// and 19.
TEST(LiqPrice, PricesASmallFixture) {
  testkit::FakeRpcNode node;
  FakeDex dex(node, 1000);
  const std::string meme = testkit::numbered_address(0x51), dud = testkit::numbered_address(0x52), odd = testkit::numbered_address(0x53);
  // The contract's own symbol is ignored for WETH; the row below must still say "WETH".
  dex.token(std::string(kWeth), "WHATEVER", 18);
  dex.token(std::string(kUsdg), "USDG", 6);
  dex.token(meme, "MEME", 9);
  dex.token(odd, "ODD", 19);  // decimals 19 read as 18
  node.call_error(dud, "0x95d89b41", "execution reverted");
  node.call(dud, "0x313ce567", "0x" + FakeDex::word(0));  // decimals 0 read as 18
  const std::string v3 = "0x52e65b17fb6e5ba00ed806f37afcd2daa50271ca", v2 = testkit::numbered_address(0x61), v2b = testkit::numbered_address(0x62),
                    v2c = testkit::numbered_address(0x63), thin = testkit::numbered_address(0x64);
  // WETH/USDG v3 at 3000 USDG per WETH, 100 WETH and 300,000 USDG deep.
  dex.v3_pool(v3, weth, usdg, 500, 100, 300000, 3000, 1);
  // MEME/WETH v2: 1,000,000 MEME against 10 WETH: 0.03 USD per MEME.
  dex.v2_pair(v2, meme, weth, 1000000, 10, 1);
  // dud/USDG v2: 50 dud against 100 USDG: 2 USD.
  dex.v2_pair(v2b, dud, usdg, 50, 100, 1);
  // odd/MEME v2: the pool holds 10 * 10^19 raw odd, read at 18 decimals as 100 odd against 1000
  // MEME: 0.3 USD each.
  dex.v2_pair(v2c, odd, meme, 10, 1000, 1);
  // An empty USDG pair gives no price.
  dex.v2_pair(thin, testkit::numbered_address(0x54), usdg, 0, 5, 1);
  dex.finish();

  std::vector<PoolRow> pools;
  for (auto& p : {PoolRow{v3, weth, usdg, 500, "uniswap v3"}, PoolRow{v2, meme, weth, 3000, "uniswap v2"},
                  PoolRow{v2b, dud, usdg, 3000, "uniswap v2"}, PoolRow{v2c, odd, meme, 0, "uniswap v2"},
                  PoolRow{thin, testkit::numbered_address(0x54), usdg, 3000, "uniswap v2"}})
    pools.push_back(p);
  auto picked = pick_pools(pools);
  auto reqs = price_requests(picked);
  // 6 tokens x 2, 5 pools x 2, one slot0.
  ASSERT_EQ(reqs.size(), 12u + 10u + 1u);
  // Ids count from 1 in request order.
  for (size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(reqs[i]["id"], i + 1);
  // Only the v3 pool needs a slot0 call, and it comes after all token and reserve requests.
  EXPECT_EQ(reqs.back()["params"][0]["data"], "0x3850c7bd");
  auto rows = priced_rows(picked, answers_for(node, reqs));
  ASSERT_EQ(rows.size(), 5u);

  const json* r = row_named(rows, v3);
  ASSERT_TRUE(r);
  EXPECT_NEAR((*r)["base"]["price_usd"].get<double>(), 3000, 1e-6);
  EXPECT_EQ((*r)["base"]["symbol"], "WETH");
  EXPECT_EQ((*r)["name"], "WETH / USDG 0.05%");
  // 100 WETH at 3000 plus 300,000 USDG makes 600,000.
  EXPECT_NEAR((*r)["reserve_usd"].get<double>(), 600000, 1e-3);
  EXPECT_EQ((*r)["mid_ok"], true);
  EXPECT_EQ(rows[0]["address"], v3) << "largest reserve first";

  r = row_named(rows, v2);
  EXPECT_NEAR((*r)["base"]["price_usd"].get<double>(), 0.03, 1e-9);
  EXPECT_EQ((*r)["base"]["decimals"], 9);
  r = row_named(rows, v2b);
  EXPECT_NEAR((*r)["base"]["price_usd"].get<double>(), 2.0, 1e-9);
  // The symbol call reverted, so the shortened address is shown. The failure costs the row neither
  // its price nor its place.
  EXPECT_EQ((*r)["base"]["symbol"], dud.substr(0, 6) + "\u2026" + dud.substr(38));
  EXPECT_EQ((*r)["base"]["decimals"], 18);
  r = row_named(rows, v2c);
  // The MEME side is worth 1000 x 0.03 = 30 USD, spread over 100 odd.
  EXPECT_NEAR((*r)["base"]["price_usd"].get<double>(), 0.3, 1e-9);
  EXPECT_EQ((*r)["base"]["decimals"], 18);
  // A fee of 0 is shown as an empty text, and the name then ends after the symbols with no
  // percentage.
  EXPECT_EQ((*r)["fee"], "");
  EXPECT_EQ((*r)["name"], "ODD / MEME");
  r = row_named(rows, thin);
  // With nothing on the token's side there is no ratio to price from. The row is still listed,
  // with price 0 and no pool_mid key.
  EXPECT_EQ((*r)["base"]["price_usd"], 0.0);
  EXPECT_EQ((*r)["mid_ok"], false);
  EXPECT_FALSE(r->contains("pool_mid"));
}

// The pool holds 0.005 WETH against 10 USDG, a ratio of 2000 USD. That is too thin to set the
// final WETH price, which is reported as 0.
TEST(LiqPrice, WethWithoutACandidateStaysUnpriced) {
  testkit::FakeRpcNode node;
  FakeDex dex(node, 1000);
  dex.token(std::string(kWeth), "WETH", 18);
  dex.token(std::string(kUsdg), "USDG", 6);
  const std::string meme = testkit::numbered_address(0x71);
  dex.token(meme, "M", 18);
  // 10 USDG or less and no valid mid.
  dex.v2_pair(testkit::numbered_address(0x81), weth, usdg, 0.005, 10, 1);
  dex.v2_pair(testkit::numbered_address(0x82), meme, weth, 100, 1, 1);
  dex.finish();
  std::vector<PoolRow> pools = {{testkit::numbered_address(0x81), weth, usdg, 3000, "uniswap v2"}, {testkit::numbered_address(0x82), meme, weth, 3000, "uniswap v2"}};
  auto picked = pick_pools(pools);
  auto rows = priced_rows(picked, answers_for(node, price_requests(picked)));
  for (auto& r : rows) {
    // WETH is the base of one pool and the quote of the other, so both sides of each row are
    // checked.
    if (r["base"]["address"] == weth) {
      EXPECT_EQ(r["base"]["price_usd"], 0.0);
    }
    if (r["quote"]["address"] == weth) {
      EXPECT_EQ(r["quote"]["price_usd"], 0.0);
    }
  }
  // MEME got its price through WETH during the passes (2000 USD / WETH from the tiny pool, /100).
  const json* m = row_named(rows, testkit::numbered_address(0x82));
  EXPECT_NEAR((*m)["base"]["price_usd"].get<double>(), 20.0, 1e-9);
  // Only the MEME side counts: 100 x 20 = 2000. The 1 WETH adds nothing because its price is 0; at
  // 2000 the sum would be 4000.
  EXPECT_NEAR((*m)["reserve_usd"].get<double>(), 2000.0, 1e-6);
}

// The House goes first even with a reserve of 0. A NaN reserve compares false both ways, so it
// ranks neither before nor after the other row.
TEST(LiqPrice, RowOrderHouseFirstThenReserve) {
  json house = {{"dex", "uniswap v4 house"}, {"reserve_usd", 0.0}};
  json big = {{"dex", "uniswap v3"}, {"reserve_usd", 10.0}};
  json nan = {{"dex", "uniswap v3"}, {"reserve_usd", NAN}};
  EXPECT_TRUE(pool_row_before(house, big));
  EXPECT_FALSE(pool_row_before(big, house));
  EXPECT_FALSE(pool_row_before(nan, big));
  EXPECT_FALSE(pool_row_before(big, nan));
  // Fees are in millionths, so 3000 / 10000 = 0.30 percent, printed with two decimals.
  EXPECT_EQ(fee_text(3000), "0.30%");
  EXPECT_EQ(fee_text(100), "0.01%");
}
