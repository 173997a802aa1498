// Snapshot assembly: per-token totals and rows, the token graph, per-DEX totals, movers, stats
// and the spark history of the totals, from one pass's priced pool rows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "rhc/liq/common.h"

namespace ombrix::rhc::liq {

// The whole snapshot; every input gives one. Updates the process-wide spark history.
json liq_graph(std::vector<json> pools);
// "eth", "stable" or "meme".
const char* token_kind(std::string_view address, std::string_view symbol);
// Rows ordered by vol24_usd when the total 24 h volume is positive, else by tvl_usd, largest first.
void sort_by_activity(std::vector<json>& rows, double total_vol24);

// Tests: forget the spark history.
void reset_spark_history();

}  // namespace ombrix::rhc::liq
