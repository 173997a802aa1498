// Reviewed routes: the transactions a route card showed, kept for 45 s (at most 64) so that the
// wallet signs only those, once, exactly as shown.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "rhc/route/types.h"

namespace ombrix::rhc::route {

struct ReviewedRoute {
  std::string execution_id;  // 64 lower-case hex digits
  std::string from, to, data, value;
  std::string question;      // the Authorize window's text, drawn from this entry
  uint64_t created = 0;      // monotonic ms
  uint64_t chain_id = 0;
};

inline constexpr uint64_t kRouteLifetimeMs = 45000;
inline constexpr size_t kReviewedRouteCap = 64;

// Adds "expires_in_ms" and registers the card's transaction (with the card's "effect" words) and
// approval (with its own); a refused registration turns "payable" or "needs_approve" false.
void attach_execution(const QuoteRequest& q, json& card);
// The new execution id, or none when the transaction or the sender cannot be executed or no
// effect words say what it does.
std::optional<std::string> register_reviewed_route(const QuoteRequest& q, const json& tx, const std::string& effect);
// The Authorize window's question for the reviewed entry, without taking it out of the queue;
// none when there is no such entry or the transaction differs from it.
std::optional<std::string> reviewed_route_question(const std::string& execution_id, const std::string& to,
                                                   const std::string& data, const std::string& value, uint64_t chain_id);
// The call in words: approve, transfer and transferFrom with their spender or recipient and
// amount (in the source token's units when the call goes to it), other known entry points by name.
std::string call_words(const QuoteRequest& q, const std::string& to, const std::string& data);
// Takes the entry out of the queue and proves the transaction to sign is the one reviewed.
std::expected<ReviewedRoute, std::string> authorize_route(const std::string& execution_id, const std::string& from,
                                                          const std::string& to, const std::string& data,
                                                          const std::string& value, uint64_t chain_id);
std::expected<void, std::string> check_quote_expiry(const ReviewedRoute& route);

size_t reviewed_route_count();

}  // namespace ombrix::rhc::route
