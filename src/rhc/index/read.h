// Readers of the block explorer's loosely typed records, and the amount text of its decimal
// base-unit amounts. Pure: no state, no input or output, no failure; a reader that cannot read
// gives its default.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "rhc/liq/common.h"

namespace ombrix::rhc::index {

using core::json;

// The USDG token of the chain, compared ignoring ASCII case.
inline constexpr std::string_view kUsdgAddress = liq::kUsdg;
bool is_usdg_address(std::string_view text);

// An unsigned decimal text: one optional "+", digits only, fitting 64 bits.
std::optional<uint64_t> decimal_u64(std::string_view text);

// Unsigned integers, truncated floats (saturating) and unsigned decimal texts; nothing otherwise.
std::optional<uint64_t> index_u64(const json& value);
// Unix seconds from an integer, a decimal text or an RFC 3339 date-time; 0 when unknown.
uint64_t index_time(const json* value);
// A number's JSON text, a copy of a text, "0" otherwise.
std::string index_num_text(const json* value);
// A text, or an object's text "hash"; "" otherwise.
std::string index_ref_text(const json* value);
// "1234567" -> "1,234,567".
std::string group_thousands(std::string_view digits);
// A base-unit amount text (decimal digits of a uint256, one optional "+") as whole units, exactly:
// grouped integer, every fraction digit up to the last non-zero one, then " " and the unit when it
// is not empty. Any other text comes back as written (at most 80 characters), never as zero.
std::string units_text(std::string_view raw, unsigned decimals, std::string_view unit);

using core::field;
using core::member;
// The member when it is a text, else `fallback`.
std::string text_or(const json& obj, std::string_view key, std::string_view fallback = "");
// The member when it is a JSON non-negative integer.
std::optional<uint64_t> plain_u64(const json& obj, std::string_view key);

}  // namespace ombrix::rhc::index
