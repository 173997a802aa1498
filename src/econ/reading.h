// The economy's own reading of a write before it is reviewed: the amount as the worker will send
// it (18 decimals, in whole units), the contract the write goes to as market.json names it, and the
// network. The review sheets and the Authorize prompt show this reading, so the page never parses
// an amount itself.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"
#include "econ/ctx.h"
#include "econ/error.h"
#include "econ/market_cfg.h"
#include "rhc/address.h"

namespace ombrix::econ {

// An amount of 18 decimals in whole units, all its digits kept ("1000.5", "0.000000000000000001").
std::string econ_units_text(core::u128 amount);

// The contract an operation writes to, from the configuration: "mint" and "redeem" go to the
// market, "bid" to the floor board, "listing" to the listing board, "house-seed" to the House book,
// "vault" (every vault operation) to the credit vault.
// None for another operation or a text that is not an address.
std::optional<rhc::Address> econ_write_contract(const MarketCfg& cfg, std::string_view op);

// The unit an operation's amount is counted in ("OMBRIX" to mint, else "QUSD"); empty for an
// operation that has no reading.
std::string_view econ_write_unit(std::string_view op);

// "Robinhood Chain testnet (46630)" or "Robinhood Chain mainnet (4663)".
std::string econ_network_text(uint64_t chain_id);

inline constexpr std::string_view kWholeQusdOnly = "whole $QUSD only";
inline constexpr std::string_view kReviewedContractChanged =
    "The contract changed after your review; nothing was sent. Review it again.";

// The contract `op` writes to now, as a review names it: checksummed, "" when none is set up.
std::string econ_write_contract_text(const MarketCfg& cfg, std::string_view op);

// Refuses a write whose reviewed contract (when one was reviewed) is not the one it would go to now.
std::expected<void, EconError> econ_review_holds(const MarketCfg& cfg, std::string_view op, const req::Reviewed& reviewed);

// The reading of one write: {"reading": {op, amount, unit, base_units, contract, network, chain_id}}.
// The amount rule's own error for an amount it refuses (zero is too small); "open the board" or
// "market is not on chain yet" when no contract is configured; kWholeQusdOnly for a board payment
// with a fraction; Other for an unknown operation.
[[nodiscard]] std::expected<core::json, EconError> econ_read_write(const EconCtx& ctx, std::string_view op,
                                                                   std::string_view amount);

}  // namespace ombrix::econ
