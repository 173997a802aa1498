// The local trenches API: a request's view and query turned into one JSON answer from the
// trenches cache (or, for one trader, straight from the partner), with the desk view also
// carrying the partner feed's latest alerts and two figures of the liquidity snapshot.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dwex/desk_feed.h"
#include "dwex/normalise.h"
#include "dwex/trenches.h"

namespace ombrix::dwex {

// "limit" as a decimal (optionally led by "+"), capped at the default; 0 becomes 1.
uint64_t query_limit(std::string_view query, uint64_t fallback);
Rows take_rows(const Rows& rows, uint64_t n);
// The window ("1h", "24h", "7d", "30d", "all") and the stock flag of a query.
std::string query_window(std::string_view query);
bool query_stocks(std::string_view query);
// The view text: trimmed of white space, trailing "/" removed.
std::string query_view(std::string_view tail);
// Whether a view text is one the API answers.
bool accepted_view(std::string_view view);

// The desk view of a snapshot with the partner feed and the liquidity snapshot given.
json desk_answer(const TrenchesSnapshot& s, const DeskFeed& feed, const json& liq);

// The answer for a path tail and a query string (without "?"). Never fails.
std::string trenches_api(std::string_view view, std::string_view query);

}  // namespace ombrix::dwex
