// The route aggregator's HTTP API: the best quote (GET /v1/quote), the alternative routes (POST
// /v1/advanced/routes) and a step's transaction (POST /v1/advanced/stepTransaction), which is
// checked against the request, its target proved to be a contract, and simulated.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

std::expected<json, std::string> aggregator_quote(uint64_t from_chain, uint64_t to_chain, const std::string& from_token,
                                                  const std::string& to_token, const std::string& amount,
                                                  const std::string& sender);
std::expected<std::vector<json>, std::string> aggregator_routes(uint64_t from_chain, uint64_t to_chain,
                                                                const std::string& from_token, const std::string& to_token,
                                                                const std::string& amount, const std::string& sender,
                                                                const std::string& order);
std::expected<std::vector<json>, std::string> cheapest_routes_job(const QuoteRequest& q, const std::string& amount);
// An empty list at once, without a request, unless `fastest` is set.
std::expected<std::vector<json>, std::string> fastest_routes_job(const QuoteRequest& q, const std::string& amount,
                                                                 bool fastest);
RouteCandidate fetch_step_transaction(RouteCandidate c, const QuoteRequest& q);

// The routes request body (keys in ascending order when written).
json routes_body(uint64_t from_chain, uint64_t to_chain, const std::string& from_token, const std::string& to_token,
                 const std::string& amount, const std::string& sender, const std::string& order);

}  // namespace ombrix::rhc::route
