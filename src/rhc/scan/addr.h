// The address view (kind "addr"): balances, nonce and code read live from the chain in one batch,
// completed from the cached index facts, tabs and contract data, with dollar values of the
// token rows from the liquidity snapshot.
#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ombrix::rhc::scan {

using core::json;

[[nodiscard]] std::expected<json, std::string> addr_view(std::string_view a, std::optional<std::string_view> tab,
                                                         std::optional<std::string_view> cursor);
json merge_addr_index(json view, const std::string& address, std::optional<std::string_view> tab,
                      std::optional<std::string_view> cursor);
void copy_addr_tab(const json& entry, json& view, const char* section, const char* items, const char* next);
// The number at the start of an amount text ("1,234.5 USDG" -> 1234.5); 0 when there is none.
double parse_amount_text(std::string_view text);
// A cursor the index would take for a block-number page is dropped (see the address view).
std::optional<std::string_view> filter_addr_cursor(std::optional<std::string_view> cursor);

}  // namespace ombrix::rhc::scan
