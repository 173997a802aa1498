// Transaction summary rows built from an RPC block's "transactions" list, and the ETH price and
// dollar texts taken from the liquidity snapshot.
#pragma once
#include <cstdint>
#include <optional>

#include "core/json.h"
#include "core/u128.h"

namespace ombrix::rhc::scan {

using core::json;

json block_tx_rows(const json& block, uint64_t block_number, uint64_t skip, uint64_t take);
std::optional<json> rpc_tx_row(const json& entry, uint64_t block_number, uint64_t timestamp);

// WETH's dollar price when it is a number in [50, 100000).
std::optional<double> eth_usd_price();
// "$" and the dollar value of a wei amount (2, 4 or 6 decimals); null without a price or value.
json usd_text(core::u128 amount, std::optional<double> price);

}  // namespace ombrix::rhc::scan
