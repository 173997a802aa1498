// Ranking and the answer cards: the score (output minus the source transaction's gas, in
// destination base units), the two orders, the route card, the no-route card, the hop list and
// the amount texts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

using i128 = __int128;

i128 route_score(const RouteCandidate& c, const QuoteRequest& q);
// Stable-sort comparisons: higher score first; passed simulations first, then higher score.
void sort_score_order(std::vector<RouteCandidate>& list, const QuoteRequest& q);
void sort_sim_score_order(std::vector<RouteCandidate>& list, const QuoteRequest& q);

// Outside text as a card shows it: each bidi control (which would reorder what is read) replaced
// by a visible mark, U+FFFD.
std::string visible_text(std::string_view text);
std::vector<json> flatten_steps(const json* steps);
json sim_summary(const SimResult& s);
json refund_info();
json provider_fee_info();
std::string amount_display(u128 v, uint32_t decimals);
std::string signed_amount_text(i128 v);
std::string impact_text(double from_usd, double to_usd);

// `list` in the second order, at least one; `reference` the first candidate collected.
json route_card(const QuoteRequest& q, const std::vector<RouteCandidate>& list, const RouteCandidate* reference);
json no_route_card(const QuoteRequest& q, const std::string& reason);

}  // namespace ombrix::rhc::route
