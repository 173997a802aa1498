/*
 * Holds the wallet's amount reader and its formatter to tables of exact results, then to each
 * other. A table row gives the input, the token's decimals and the text that must come out, so
 * accepted amounts and refusals go through the same string comparison. The last test has no
 * expected texts: it formats an amount, reads that text with the same decimals and must get the
 * amount back.
 */
#include <gtest/gtest.h>

#include "rhc/amount_text.h"
#include "wallet/amount.h"

using namespace ombrix;
using core::u128;

TEST(ParseAmount, Table) {
  // The result is compared with this pointer as a C string, so the constant has to end in a null
  // character.
  const char* kComma = rhc::kDecimalComma.data();
  struct Case {
    const char* text;
    unsigned decimals;
    const char* want;  // decimal digits of the amount, or the error text
  };
  // The size rows stand on both sides of 2^128 - 1, about 3.4 x 10^38: "1" with 38 decimals is
  // 10^38 and fits, with 39 it is 10^39 and is refused. "0" fits even with 255 decimals, since
  // zero scaled up stays zero.
  const Case cases[] = {
      {"1", 18, "1000000000000000000"},
      {" 1.5 ", 6, "1500000"},
      {"1,000.25", 6, "1000250000"},
      {"12,345,678", 0, "12345678"},
      {"1,000,000.000001", 6, "1000000000001"},
      {" 999,999 ", 0, "999999"},
      // A comma anywhere but between thousands is refused, never dropped: "0,5" is not 5.
      {"0,5", 18, kComma},
      {"0,001", 18, kComma},
      {"0,500", 18, kComma},
      {"1,00", 18, kComma},
      {",5", 18, kComma},
      {"1,0000", 18, kComma},
      {"1,000,5", 18, kComma},
      {"1234,567", 18, kComma},
      {"1.000,5", 18, kComma},
      {"1,000.5,0", 18, kComma},
      {",1,,", 0, kComma},
      {"1,,000", 0, kComma},
      {"1,000,", 0, kComma},
      {"-1,000", 18, "amount must be positive"},
      {".5", 6, "500000"},
      {"5.", 6, "5000000"},
      {".", 6, "0"},
      {"0", 18, "0"},
      {"0.000", 6, "0"},
      {"0.000001", 6, "1"},
      {"0.0000001", 6, "too many decimals"},
      {"1.1234567", 6, "too many decimals"},
      {"7", 0, "7"},
      {"7.0", 0, "too many decimals"},
      {"", 18, "enter an amount"},
      {"  ", 18, "enter an amount"},
      {",", 18, kComma},
      {"-1", 18, "amount must be positive"},
      {"+1", 18, "bad amount"},
      {"1e5", 18, "bad amount"},
      {"1.2.3", 18, "bad amount"},
      {"1 000", 18, "bad amount"},
      {"0x10", 18, "bad amount"},
      {"١", 18, "bad amount"},
      {"340282366920938463463374607431768211455", 0, "340282366920938463463374607431768211455"},
      {"340282366920938463463374607431768211456", 0, "amount too big"},
      {"340282366920938463464", 18, "amount too big"},
      {"340282366920938463463.374607431768211455", 18, "340282366920938463463374607431768211455"},
      {"340282366920938463463.374607431768211456", 18, "amount too big"},
      {"0.1", 255, "amount too big"},
      {"0", 255, "0"},
      {"1", 39, "amount too big"},
      {"1", 38, "100000000000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    auto r = wallet::parse_amount(c.text, c.decimals);
    std::string got = r ? core::u128_to_string(*r) : r.error();
    EXPECT_EQ(got, c.want) << "'" << c.text << "' with " << c.decimals;
  }
}

TEST(FormatUnits, Table) {
  struct Case {
    u128 amount;
    unsigned decimals;
    const char* want;
  };
  // Zeros at the end of the fraction go, and the point goes with them when nothing is left. An
  // amount shorter than its decimals is padded in front: 120 with 40 decimals gives 37 zeros, then
  // 12.
  const Case cases[] = {
      {15, 1, "1.5"},
      {1, 6, "0.000001"},
      {120, 2, "1.2"},
      {0, 18, "0"},
      {0, 0, "0"},
      {12345, 0, "12345"},
      {1000000, 6, "1"},
      {1500000000000000000ull, 18, "1.5"},
      {core::U128_MAX, 18, "340282366920938463463.374607431768211455"},
      {core::U128_MAX, 38, "3.40282366920938463463374607431768211455"},
      {core::U128_MAX, 0, "340282366920938463463374607431768211455"},
      {1, 38, "0.00000000000000000000000000000000000001"},
      {1, 39, "0.000000000000000000000000000000000000001"},
      {120, 40, "0.000000000000000000000000000000000000012"},
      {core::U128_MAX, 39, "0.340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(wallet::format_units(c.amount, c.decimals), c.want) << c.want;
}

TEST(FormatUnits, ParseOfTheTextGivesTheAmountBack) {
  for (unsigned d : {0u, 1u, 6u, 18u, 24u, 38u}) {
    // The third amount is multiplied in 128 bits and passes 64 bits, at about 1.2 x 10^23.
    for (u128 v : {u128{0}, u128{1}, u128{999}, u128{123456789012345678ull} * 1000003, core::U128_MAX}) {
      auto r = wallet::parse_amount(wallet::format_units(v, d), d);
      // Stops the test on a refusal, because the next line reads the value.
      ASSERT_TRUE(r) << d;
      EXPECT_TRUE(*r == v) << d;
    }
  }
}
