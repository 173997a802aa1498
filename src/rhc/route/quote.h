// The route quote service behind "route/api/quote": the request's checks, then the House route or
// the aggregator's quote and routes, ranked, fetched, simulated and answered as one route card.
// Also the query reader, the amount parser and the call-data builders the other stages use.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

// The first "key=value" piece of the query with exactly this key and a non-empty value, decoded
// ("+" is a blank, "%hh" a byte; every resulting byte is the character of that code point).
std::optional<std::string> query_param(std::string_view query, std::string_view key);
// A decimal text in whole-token units as base units; none for anything malformed or too large.
std::optional<u128> parse_token_amount(std::string_view text, uint32_t decimals);

// Call data, "0x" and lower-case hex.
std::string approve_data(std::string_view spender, u128 amount);
std::string allowance_data(std::string_view owner, std::string_view spender);
std::string balance_data(std::string_view holder);
std::string swap_exact_data(bool sell_wgo, u128 amount_in, u128 min_out);
void set_tx_data(RouteCandidate& c, const std::string& data);

// The driver: the answer object, or the failure text that ends the request.
std::expected<json, std::string> quote_routes(std::string_view query);
// The answer as compact JSON text; a failure is {"error","fee_bps":0,"ok":false}.
std::string route_quote_api(std::string_view query);

// The candidate made from a GET /quote answer, and from one routes entry and its only step.
RouteCandidate quote_candidate(const json& step);
RouteCandidate routes_candidate(const json& route);
// The provider's amount text (a text, trimmed, "+" and decimal digits) or 0.
u128 provider_amount(const json& v);

}  // namespace ombrix::rhc::route
