// Amount texts, error texts and the revert mapping, Kelly sizing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "econ/amount.h"
#include "rhc/amount_text.h"
#include "econ/error.h"
#include "econ/kelly.h"
#include "rhc/abi.h"
#include "rhc/address.h"
#include "wallet/wallet_fixture.h"

using namespace ombrix;
using namespace ombrix::econ;

namespace {

// Error(string) revert data for `reason`, as hex.
std::string revert_hex(const std::string& reason, bool prefix = true) {
  // Revert data is the four-byte selector of Error(string), then a word holding 32, the offset
  // from the end of the selector to the string, then the encoded string. This order must hold for
  // the data to decode as a reason.
  rhc::Bytes b = {0x08, 0xc3, 0x79, 0xa0};
  auto head = rhc::uint_word(32);
  b.insert(b.end(), head.begin(), head.end());
  auto s = rhc::abi_bytes(reason);
  b.insert(b.end(), s.begin(), s.end());
  std::string h = rhc::hex_0x(b);
  return prefix ? h : h.substr(2);
}

}  // namespace

// An amount is read as written or refused with what is wrong with it: never a number the
// person did not write (a dropped digit, a clamped maximum, "1.+5" read as 1.05).
TEST(EconAmount, ParseTable) {
  // A row with want set must parse to exactly that many units of 10^-18, so "1,000.5" is 1000 *
  // kE18 + kE18 / 2. A row with nullopt must fail with the given text. The two rows around
  // U128_MAX differ by a single unit and pin the overflow check to the exact limit.
  struct Case { const char* text; std::optional<u128> want; const char* error = ""; } cases[] = {
      {"1,000.5", 1000 * kE18 + kE18 / 2},
      {"+12,345", 12345 * kE18},
      {"  2  ", 2 * kE18},
      {"+2", 2 * kE18},
      {".5", kE18 / 2},
      {"5.", 5 * kE18},
      {"0.000000000000000001", 1},
      {"340282366920.938463463374607431", 340282366920 * kE18 + 938463463374607431},
      {"0", std::nullopt, "enter an amount"},
      {"0.000", std::nullopt, "enter an amount"},
      {"", std::nullopt, "enter an amount"},
      {"   ", std::nullopt, "enter an amount"},
      {"-1", std::nullopt, "amount must be positive"},
      {"1.+5", std::nullopt, "bad amount"},
      {"1.-5", std::nullopt, "bad amount"},
      {"++1", std::nullopt, "bad amount"},
      {"+-1", std::nullopt, "bad amount"},
      {"+", std::nullopt, "bad amount"},
      {"-", std::nullopt, "amount must be positive"},
      {"1e3", std::nullopt, "bad amount"},
      {".", std::nullopt, "bad amount"},
      {"abc", std::nullopt, "bad amount"},
      {"1.2.3", std::nullopt, "bad amount"},
      {"1.x", std::nullopt, "bad amount"},
      {"1 000", std::nullopt, "bad amount"},
      {"0.1234567890123456789", std::nullopt, "too many decimals"},  // a 19th digit is not dropped
      {"1000000000000000000000000000000", std::nullopt, "amount too big"},  // 10^30 tokens
      {"340282366920938463463.374607431768211455", core::U128_MAX},  // the largest amount there is
      {"340282366920938463463.374607431768211456", std::nullopt, "amount too big"},
      {"340282366920938463463374607431768211456", std::nullopt, "amount too big"},
  };
  for (const auto& c : cases) {
    auto got = econ_parse_amount(c.text);
    // The ASSERT lines stop the test before a missing value or a missing error is read, since the
    // next line uses it.
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << econ_error_text(got.error());
      EXPECT_TRUE(*got == *c.want) << c.text << " gave " << core::u128_to_string(*got);
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(econ_error_text(got.error()), c.error) << c.text;
    }
  }
  // A board payment is the whole QUSD of the amount.
  EXPECT_TRUE(*econ_parse_whole_qusd("105.9") == 105 * kE18);
  EXPECT_TRUE(*econ_parse_whole_qusd("7") == 7 * kE18);
  // The fraction is cut before the zero check: "105.9" pays 105, but "0.9" leaves 0 and is refused
  // just like an empty amount.
  EXPECT_EQ(econ_error_text(econ_parse_whole_qusd("0.9").error()), "enter an amount");
  EXPECT_EQ(econ_error_text(econ_parse_whole_qusd("1.+5").error()), "bad amount");
}

// The economy reads commas by the wallet's rule: a decimal comma is refused with the dot advice,
// never read as a larger amount.
TEST(EconAmount, DecimalCommaRefused) {
  // A comma passes only as a thousands mark, as in "1,000.5" above. Here the group after it has
  // the wrong length ("1,00", "1,0000"), nothing or a lone 0 stands before it ("0,500"), or it
  // follows a dot ("1.000,5").
  for (const char* text : {"0,5", "0,001", "1,00", ",5", "1,0000", "1.000,5", "0,500"}) {
    auto got = econ_parse_amount(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(econ_error_text(got.error()), rhc::kDecimalComma) << text;
  }
}

TEST(EconAmount, FormatTruncates) {
  // Digits are cut, never rounded up: 1.999 shows as "1.99", so a balance is not shown larger than
  // it is. Below 0.01 more decimals appear, so 5 * 10^15 units read "0.005" and not "0.00", while
  // a single unit is too small and still shows "0.00".
  struct Case { u128 a; const char* text; } cases[] = {
      {0, "0.00"},
      {1, "0.00"},
      {1'000'000'000'000, "0.000001"},
      {1'000'000'000'000'000, "0.001"},
      {5'000'000'000'000'000, "0.005"},
      {10'000'000'000'000'000, "0.01"},
      {1'999'000'000'000'000'000, "1.99"},
      {1'000'000 * kE18, "1000000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_amount18(c.a), c.text) << core::u128_to_string(c.a);
  // fmt_fixed takes the number of decimals and keeps trailing zeros. 1.2345678 at six places is
  // cut to 1.234567, where rounding would give 1.234568.
  EXPECT_EQ(fmt_fixed(1'234'567'800'000'000'000, 6), "1.234567");
  EXPECT_EQ(fmt_fixed(2'000'000'000'000'000, 6), "0.002000");
}

TEST(EconError, DisplayTexts) {
  testkit::TempDataDir dir;
  // The gas error takes its faucet from the endpoint table when the text is made, so the override
  // must be alive during the checks. Only the host is shown; scheme, path and query are dropped.
  // dir is declared first so that it outlives the override using it.
  testkit::EndpointOverrides over(dir.base(), {{"faucet.46630", "https://faucet.example.org/claim?x=1"}});
  EXPECT_EQ(econ_error_text(EconError::of(EconErrorKind::NeedEth)), "need ETH for gas \u2014 faucet.example.org");
  EXPECT_EQ(econ_error_text(EconError::of(EconErrorKind::PegPaused)), "peg paused \u2014 book too thin");
  EXPECT_EQ(econ_error_text(EconError::pending("0xab")), "tx pending 0xab");
  EXPECT_EQ(econ_error_text(EconError::other("")), "");
}

TEST(EconError, RevertMapping) {
  using K = rhc::RpcErrorKind;
  // Each row gives an RPC error as the client reports it and the text a person sees. Known codes
  // are matched with their case, so "TINY" becomes "amount too small" while "tiny" passes through
  // unchanged. In the panic row, 62 zeros and "11" fill one 32-byte word, the panic code 0x11,
  // which must not be taken for an Error(string) reason.
  struct Case { K kind; std::string message; std::string want; } cases[] = {
      {K::Transport, "", "The chain node could not be reached (transport)."},
      {K::Decode, "", "The chain node answered badly: its answer could not be read (decode)."},
      {K::Rpc, "insufficient funds for gas * price + value", "need ETH for gas \u2014 faucet.test"},
      {K::Rpc, "execution reverted", "execution reverted"},
      // bare Error(string) data, with and without 0x
      {K::Rpc, revert_hex("FULL"), "board is full"},
      {K::Rpc, revert_hex("FULL", false), "board is full"},
      {K::Rpc, revert_hex("tiny"), "tiny"},
      {K::Rpc, revert_hex(""), ""},
      // the real node's shape: message, a blank, then the data member
      {K::Rpc, "execution reverted: QUSD " + revert_hex("QUSD"), "need more $QUSD"},
      {K::Rpc, "execution reverted " + revert_hex("THIN"), "peg paused \u2014 book too thin"},
      // no data: the code after "execution reverted: "
      {K::Rpc, "execution reverted: TINY", "amount too small"},
      {K::Rpc, "execution reverted: OMBRIX", "need more $OMBRIX"},
      {K::Rpc, "execution reverted: STEP", "steps 1\u201316"},
      {K::Rpc, "execution reverted: CASH", "vault cash too thin \u2014 unwind or wait"},
      {K::Rpc, "nonce too low", "nonce too low"},
      // the node's own description of a panic or a custom error is shown whole
      {K::Rpc, "execution reverted: panic: division or modulo by zero (0x12)",
       "execution reverted: panic: division or modulo by zero (0x12)"},
      {K::Rpc, "execution reverted: panic: arithmetic underflow or overflow (0x11) 0x4e487b71" + std::string(62, '0') + "11",
       "execution reverted: panic: arithmetic underflow or overflow (0x11) 0x4e487b71" + std::string(62, '0') + "11"},
      {K::Rpc, "execution reverted: custom error 0xdeadbeef", "execution reverted: custom error 0xdeadbeef"},
  };
  testkit::TempDataDir dir;
  // The insufficient funds row expects this faucet host in its text, so the override has to cover
  // the whole loop.
  testkit::EndpointOverrides over(dir.base(), {{"faucet.46630", "https://faucet.test"}});
  for (const auto& c : cases)
    EXPECT_EQ(econ_error_text(revert_to_econ_error(rhc::RpcError{c.kind, c.message})), c.want) << c.message;
}

TEST(EconError, ReasonCodes) {
  // These codes come without revert data around them. Several share one text, as SYM, NAME and
  // META do, and a reason that is not a known code, such as "Tiny", is returned as it stands.
  struct Case { const char* reason; const char* want; } cases[] = {
      {"TOP", "need more $QUSD to take #1"}, {"URL", "need a URL or @handle"},  {"SYM", "need a ticker and a name"},
      {"LTV", "over 85% LTV"},               {"LIQ", "not liquidatable"},       {"USDG", "need USDG"},
      {"POOL", "need a pool address"},       {"NAME", "need a ticker and a name"}, {"META", "need a ticker and a name"},
      {"DEBT", "no debt"},                   {"OWNER", "already listed"},       {"TITLE", "need a URL or @handle"},
      {"TOKEN", "need a token address"},     {"Tiny", "Tiny"},
  };
  for (const auto& c : cases) EXPECT_EQ(econ_error_text(reason_to_econ_error(c.reason)), c.want) << c.reason;
}

TEST(Kelly, Vectors) {
  using V = std::vector<double>;
  // The size check comes first because the loop indexes both vectors by the length of got; on a
  // mismatch ASSERT_EQ leaves the lambda only, and the test goes on. A tolerance of 0 demands the
  // exact value.
  auto near = [](const V& got, const V& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
  };
  EXPECT_TRUE(kelly_weights({}, 500).empty());
  // The outer list holds periods and the inner one the factor of each asset in that period, so the
  // answer has one weight per asset. No periods, or a period without assets, gives an empty
  // answer.
  EXPECT_TRUE(kelly_weights({{}}, 500).empty());
  EXPECT_TRUE(best_asset({}).empty());
  // One period is too little for kelly_weights, which falls back to even weights, while best_asset
  // already picks the 2.0. Rows of unequal length, as in the next pair, give even weights from
  // both, sized by the first row.
  near(kelly_weights({{1.0, 2.0}}, 500), {0.5, 0.5}, 0);
  near(best_asset({{1.0, 2.0}}), {0.0, 1.0}, 0);
  near(kelly_weights({{1.0, 2.0}, {1.0, 2.0, 3.0}}, 500), {0.5, 0.5}, 0);
  near(best_asset({{1.0, 2.0}, {1.0, 2.0, 3.0}}), {0.5, 0.5}, 0);
  // With share f in the second asset, growth is (1 + 0.3f)(1 - 0.2f), which peaks at f = 5/6,
  // about 0.8333. The expected 0.8312 is where 500 iterations arrive, so changing the step rule or
  // the count moves this number.
  near(kelly_weights({{1.0, 1.3}, {1.0, 0.8}}, 500), {0.1688, 0.8312}, 5e-5);
  // Here (1 + f)(1 - 0.5f) peaks at f = 0.5, which is also the even starting point, so zero, one
  // or 500 iterations must all leave the weights in place.
  for (uint32_t it : {0u, 1u, 500u}) near(kelly_weights({{1.0, 2.0}, {1.0, 0.5}}, it), {0.5, 0.5}, 1e-12);
  // The second asset's factors add up to 2.5 against 2.0, but multiply to 1.0, the same as the
  // first. Choosing by product would be a tie, and the next check shows that a tie goes to the
  // first asset.
  near(best_asset({{1.0, 2.0}, {1.0, 0.5}}), {0.0, 1.0}, 0);
  near(best_asset({{1.0, 1.0}, {1.0, 1.0}}), {1.0, 0.0}, 0);
}

TEST(Kelly, SimplexProjection) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  // The result must be non-negative and sum to 1. A common shift is applied and negatives are cut
  // to 0: {-1, -2} moves up by 2 to {1, 0}, and {2, 0} moves down by 1 to {1, 0}. Values that are
  // not finite give even weights, and two entries of 1.7e308, whose plain sum overflows a double,
  // must still come out as halves.
  struct Case { std::vector<double> in, want; } cases[] = {
      {{nan, inf}, {0.5, 0.5}},
      {{3.0}, {1.0}},
      {{2.0, 0.0}, {1.0, 0.0}},
      {{0.2, 0.3, 0.5}, {0.2, 0.3, 0.5}},
      {{1.7e308, 1.7e308}, {0.5, 0.5}},
      {{-1.0, -2.0}, {1.0, 0.0}},
  };
  for (auto& c : cases) {
    // simplex_project works in place, so each case projects a copy and keeps its input unchanged.
    auto v = c.in;
    simplex_project(v);
    ASSERT_EQ(v.size(), c.want.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.want[i], 1e-12) << i;
  }
  std::vector<double> empty;
  // An empty vector has no valid weights, since nothing can sum to 1, and must come back empty
  // without an element being read or a division by its size.
  simplex_project(empty);
  EXPECT_TRUE(empty.empty());
}
