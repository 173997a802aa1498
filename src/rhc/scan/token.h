// The token view (kinds "token" and "holders") from the cached token page or a placeholder,
// completed from the index's token list and the liquidity snapshot; and the token-row helpers the
// lists share: the USDG row test, USDG-first order, the pinned USDG row and row enrichment.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ombrix::rhc::scan {

using core::json;

json token_view(std::string_view address, std::optional<std::string_view> transfers,
                std::optional<std::string_view> holders);
// The "holders" answer: the cached page's holder list, or the loading form.
json holders_answer(std::string_view address, std::optional<std::string_view> cursor);

// A chain without the outside explorer's index (the testnet): the token as its node describes it
// (decimals, symbol, total supply), "no_index" set and no holder list; never "loading".
json node_token_view(std::string_view address);
json node_holders_answer();

bool is_usdg_row(const json& row);
// Stable: USDG rows first, the others in their order.
void usdg_first(std::vector<json>& rows);
void pin_usdg_token(std::vector<json>& rows);
void enrich_token_rows(std::vector<json>& rows);

}  // namespace ombrix::rhc::scan
