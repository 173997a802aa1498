// The query reader, the amount parser, the identity rules and the request checks in their order.
#include <gtest/gtest.h>

#include "rhc/amount_text.h"

#include "rhc/route/catalog.h"
#include "rhc/route/quote.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

using routetest::World;

// Pairs split at the first "=", so "a=1=2" gives "1=2". A pair without "=" or with an empty value
// is passed over for a later one. An escape yields one character per byte, so %C3%A9 becomes two
// characters and not one é. A bad escape gives "?", a cut-off one stays as written, and "+9"
// counts as a signed hex number, 9, which is the tab.
TEST(QueryParam, DecodesAndPicksTheFirstNonEmptyExactKey) {
  struct Case {
    const char* query;
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"a=%41", "a", "A"},
      {"a=x+y", "a", "x y"},
      {"a=%zz", "a", "?"},
      {"a=b%4", "a", "b%4"},
      {"a=%C3%A9", "a", "\u00c3\u00a9"},
      {"a=&a=2", "a", "2"},
      {"a&a=3", "a", "3"},
      {"A=1", "a", std::nullopt},
      {"b=1", "a", std::nullopt},
      {"a=", "a", std::nullopt},
      {"a=%+9", "a", std::string("\t")},
      {"a=1=2", "a", "1=2"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.key), c.want) << c.query;
}

// Fraction digits beyond the token's decimals are refused, not rounded: "1.1234567" has seven, too
// many for 6 decimals, while 18 decimals pad it with eleven zeros. Values must fit 128 bits, so
// 2^128 - 1 passes and 2^128 does not; one unit at 39 decimals would be 10^39, which is also too
// large.
TEST(TokenAmount, ParsesWholeAndFractionInBaseUnits) {
  // Leading zeros do not change the value, so these two texts test length alone: 80 characters are
  // read, 81 are refused.
  const std::string zeros79(79, '0'), zeros80(80, '0');
  struct Case {
    std::string text;
    uint32_t decimals;
    std::optional<u128> want;
  } cases[] = {
      {"1.1234567", 6, std::nullopt},
      {"1.1234567", 18, static_cast<u128>(1123456700000000000ull)},
      {zeros79 + "1", 0, 1},
      {zeros80 + "1", 0, std::nullopt},
      {".5", 6, 500000},
      {"5.", 6, 5000000},
      {".", 6, std::nullopt},
      {"1.2.3", 6, std::nullopt},
      {"-1", 6, std::nullopt},
      {"1e6", 6, std::nullopt},
      {" ", 6, std::nullopt},
      {" 2 ", 6, 2000000},
      {"340282366920938463463374607431768211455", 0, core::U128_MAX},
      {"340282366920938463463374607431768211456", 0, std::nullopt},
      {"1", 39, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_token_amount(c.text, c.decimals), c.want) << c.text << "/" << c.decimals;
}

TEST(IdentityRules, AddressesNativeCoinsAndChainIds) {
  const std::string hex40 = "aB3D76f1834A1d425780943C99Ea8A608f8a93f9";
  EXPECT_TRUE(is_nonzero_address("0x" + hex40));
  // The last text has the right length and prefix, so only the check of each digit can refuse it.
  for (std::string bad : {"0X" + hex40, "0x" + hex40.substr(1), "0x" + hex40 + "a", std::string(routetest::kEth),
                          " 0x" + hex40, "0x" + hex40.substr(1) + "g"})
    EXPECT_FALSE(is_nonzero_address(bad)) << bad;
  EXPECT_TRUE(is_native_token("ETH"));
  EXPECT_TRUE(is_native_token("aVaX"));
  EXPECT_TRUE(is_native_token("0X0000000000000000000000000000000000000000"));
  EXPECT_FALSE(is_native_token("ether"));
  // Chain ids are stricter about the prefix than the native coin's zero address: "0x" opens hex,
  // "0X" is refused. Blanks around the number are dropped, and 2^64, one past the largest 64-bit
  // value, gives nothing instead of wrapping to 0.
  EXPECT_EQ(parse_chain_id("0x10"), 16u);
  EXPECT_EQ(parse_chain_id(" 4663 "), 4663u);
  EXPECT_EQ(parse_chain_id("0xa4b1"), 42161u);
  EXPECT_EQ(parse_chain_id("0x"), std::nullopt);
  EXPECT_EQ(parse_chain_id("0X10"), std::nullopt);
  EXPECT_EQ(parse_chain_id("+"), std::nullopt);
  EXPECT_EQ(parse_chain_id("18446744073709551616"), std::nullopt);
  // 128-bit hex, as the simulator reads an estimate's value after its "0x".
  EXPECT_EQ(parse_hex_u128("+fF"), 255u);
  // 32 hex digits fill 128 bits exactly. A 1 followed by 32 zeros is 2^128, the first value that
  // no longer fits.
  EXPECT_EQ(parse_hex_u128(std::string(32, 'f')), core::U128_MAX);
  for (const std::string& bad : std::vector<std::string>{"", "+", "0x1", "1g", std::string(33, 'f'), "1" + std::string(32, '0')})
    EXPECT_EQ(parse_hex_u128(bad), std::nullopt) << bad;
}

// Every check of the request fails on its own query, before any outside request, with its exact
// failure object; the first failing check decides.
TEST(QuoteRequestChecks, EachFailureInOrder) {
  World w;
  // USDG's address with only the prefix changed to "0X". It has to end in the invalid token
  // errors, not in the catalog's.
  const std::string usdg_upper_x = "0X5fc5360D0400a0Fd4f2af552ADD042D716F1d168";
  struct Case {
    std::string query;
    const char* error;
  } cases[] = {
      {"fromChain=4663", "amount"},
      {"amount=", "amount"},
      {"amount=1&toToken=0x1234567890123456789012345678901234567890", "Token is not in the current route catalog"},
      {"amount=1&fromDecimals=7", "Token precision differs from the route catalog"},
      {"amount=1&toDecimals=18", "Token precision differs from the route catalog"},
      {"amount=1&fromToken=" + usdg_upper_x + "&toToken=" + routetest::kEth + "&toDecimals=18",
       "invalid source token"},
      {"amount=1&toToken=" + usdg_upper_x, "invalid destination token"},
      {"amount=1&fromChain=46630&toChain=10", "Token is not in the current route catalog"},
      {"amount=1&toToken=" + std::string(routetest::kEth) + "&toDecimals=18", "choose different assets"},
      {"amount=1.2.3", "bad amount"},
      {"amount=0%2C5", kDecimalComma.data()},
      {"amount=1%2C0000", kDecimalComma.data()},
      {"amount=0", "amount too small"},
      {"amount=1&fromAddress=%201111111111111111111111111111111111111111", "invalid sender"},
      {"amount=1&fromAddress=" + std::string(routetest::kEth), "invalid sender"},
  };
  for (const auto& c : cases) {
    // Comparing the whole dumped text also catches an extra field, which checks of single fields
    // would let through.
    json want{{"error", c.error}, {"fee_bps", 0}, {"ok", false}};
    EXPECT_EQ(route_quote_api(c.query), want.dump()) << c.query;
  }
  // The journal covers the whole loop, so one request sent by any of the cases fails here.
  EXPECT_TRUE(w.agg.journal().empty());
}

TEST(QuoteRequestChecks, ChainDefaultsAndUnsupportedChains) {
  World w;
  // Chain 10 is not in the catalog; a catalog-less chain is refused by the catalog first. A
  // source chain written abc reads as 4663, so ETH on 4663 passes the catalog.
  auto r = json::parse(route_quote_api("amount=1&fromChain=abc&toChain=-1&fromAddress=0x0000000000000000000000000000000000000001"));
  EXPECT_EQ(r["from_chain"], 4663);
  EXPECT_EQ(r["to_chain"], 4663);
  auto quote = w.agg.http().last("GET", "/v1/quote");
  ASSERT_TRUE(quote);
  // The reply could show the corrected chains while the raw text went out, so the aggregator's
  // copy of the query is checked as well.
  EXPECT_NE(quote->query.find("fromChain=4663&toChain=4663"), std::string::npos);
}

}  // namespace
}  // namespace ombrix::rhc::route
