// Amount texts: what the user types for a send, and the exact whole-unit text the wallet shows.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/u128.h"

namespace ombrix::wallet {

// The amount in the token's smallest unit. Blanks at the ends are ignored and commas read by
// rhc::amount_without_grouping (thousands only); errors are the user-facing texts "enter an
// amount", "amount must be positive", "bad amount", "too many decimals", "amount too big" and
// rhc::kDecimalComma. A zero amount is returned as 0 (the caller decides).
[[nodiscard]] std::expected<core::u128, std::string> parse_amount(std::string_view text, unsigned decimals);

// Whole units with every fraction digit and no rounding: trailing zeros of the fraction dropped,
// no point for a whole amount, no grouping. Exact for every decimals count (a token may declare
// up to 255).
std::string format_units(core::u128 amount, unsigned decimals);

}  // namespace ombrix::wallet
