// What a route's transaction does to the wallet, proved before it can be signed: the aggregator's
// known executor contract per chain, the transaction run on its chain from the wallet with
// transfer tracing (after the exact approval when the route needs one), and the wallet's effect
// read from that run (every asset that leaves and arrives, approvals, a bridge's destination
// receiver), refused unless it is what the card says; then the effect in words.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

// The name the cards and questions give the aggregator's executor contract.
inline constexpr const char* kExecutorName = "LI.FI";

// The aggregator's executor contract on the chain (the setting "route.executor.<chain>"), "" when
// the chain has none.
std::string known_executor(uint64_t chain);

// The route's target and (for a token source) its approval spender are the chain's executor.
std::optional<std::string> check_executor(const json& tx, const json* step, const QuoteRequest& q);

struct RouteEffect {
  u128 sent = 0;      // source units that leave the wallet
  u128 received = 0;  // destination units that arrive at the wallet (a swap; 0 for a bridge)
  std::string text;   // the effect in words, as the sheet and the Authorize window show it
};

// Reads an eth_simulateV1 answer (traceTransfers) of the calls [approval?, route, allowance read?]
// for the request. `min` is the card's minimum receipt; `approved` says the first call is the
// route's exact approval (then the last call reads the allowance it leaves).
std::expected<RouteEffect, std::string> read_effect(const json& result, const QuoteRequest& q, u128 min,
                                                    const std::string& executor, const json& tx, bool approved);

// Runs the route on its chain and reads its effect; `approved` as above.
std::expected<RouteEffect, std::string> prove_effect(const json& tx, const QuoteRequest& q, u128 min, bool approved);

// Amounts and the wallet's line of the effect words.
std::string effect_words(const QuoteRequest& q, u128 min, const std::string& contract_name, const std::string& contract);
// The words of the route's own exact approval.
std::string approval_words(const QuoteRequest& q, const std::string& spender, const std::string& spender_name);

// A native value as the transaction carries it and the wallet reads it (hex after "0x", else
// decimal text), none when it reads as neither.
std::optional<u128> native_value(std::string_view text);
// A readable address: checksummed when it is one, else the text itself.
std::string address_text(std::string_view text);

}  // namespace ombrix::rhc::route
