// Token amounts of the economy: unsigned 128-bit counts of 10^-18 units, read from page texts and
// shown truncated (never rounded).
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "core/u128.h"
#include "econ/error.h"

namespace ombrix::econ {

using core::u128;

// 10^18 base units: one whole token.
inline constexpr u128 kE18 = static_cast<u128>(1'000'000'000'000'000'000ULL);

inline constexpr std::string_view kEnterAmount = "enter an amount";

// Decimal text, read exactly as written or refused (never a number the person did not write):
// blanks at both ends ignored, thousands commas read by rhc::amount_without_grouping (any other
// comma is rhc::kDecimalComma), one leading "+" allowed, then digits with at most one point and
// digits only after it. Refusals, as Other with the text: "enter an amount" for an empty text or
// an amount of 0, "amount must be positive" for a leading "-", "bad amount" for any other
// character ("1.+5", "1e3"), "too many decimals" past 18 fraction digits, "amount too big" past
// the 128-bit maximum.
[[nodiscard]] std::expected<u128, EconError> econ_parse_amount(std::string_view text);

// A board payment: the whole $QUSD of the amount (the fraction is dropped, as the board's sheet
// and question show it); "enter an amount" when no whole $QUSD is left.
[[nodiscard]] std::expected<u128, EconError> econ_parse_whole_qusd(std::string_view text);

// "0.00" for 0; below 0.01 up to six decimals with trailing zeros dropped (at least "0.00");
// else two decimals.
std::string fmt_amount18(u128 a);

// a / 10^18, ".", then `digits` decimals (1 to 18), truncated: fmt_fixed(a, 6) for ETH.
std::string fmt_fixed(u128 a, int digits);

// Basis points as a percent: w / 100, ".", w mod 100 as two digits (450 is "4.50").
std::string fmt_bps(u128 w);
// An 18-decimal fraction as a percent with two decimals, truncated; x = w * 10000 saturates.
std::string fmt_pct_fraction(u128 w);

}  // namespace ombrix::econ
