// Transaction summary rows built from an RPC block's "transactions" list, and the ETH price and
// dollar texts taken from the liquidity snapshot.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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
// "$" and a dollar value: 2 decimals from $1, 4 from a cent, 6 below.
std::string dollars_text(double value);

// The kind "tx": the transaction read from the chain, or a head-snapshot row as a partial answer;
// "bad hash", "tx not found (<hash>)" when the node answered null, or the node's failure text when
// it could not be asked.
[[nodiscard]] std::expected<json, std::string> tx_view(std::string_view id);
// Completes a chain-built transaction view with a tx detail object of the block explorer (the
// first read decides the merge and "index_loading", the second gives the internal rows), then
// derives "transfers", "action" and "headline".
json merge_tx_view(json view, const std::optional<json>& entry, const std::optional<json>& later);

}  // namespace ombrix::rhc::scan
