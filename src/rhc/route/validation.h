// The checks every provider answer passes before it can become a candidate, be simulated or be
// shown as payable: same chains, tokens, precision, amount and wallet as the request, a sound
// minimum receipt, one signed step, and a well-formed transaction. Pure; one fixed text on failure.
#pragma once
#include <optional>
#include <string>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

using Check = std::optional<std::string>;  // none: passed

Check check_provider_route(const json& step, const QuoteRequest& q);
bool provider_token_matches(const json& token, const std::string& address, uint64_t chain, uint32_t decimals);
Check check_route_steps(const json& route, const QuoteRequest& q);
Check check_step_tx(const json& tx, const QuoteRequest& q);

}  // namespace ombrix::rhc::route
