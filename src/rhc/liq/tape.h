// The trade tape of the charts page: "/liq/api/tape" lists the last good snapshot's pools as flat
// pairs; "/liq/api/trades/<pool>" answers a pool's recent swaps from a 12-second per-pool cache
// that one-shot "rhc-trades" threads fill. No request waits for a fetch.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rhc/liq/common.h"

namespace ombrix::rhc::liq {

struct SwapContext {
  int base_decimals = 18, quote_decimals = 18;
  double base_price = 0, quote_price = 0;
  bool v3 = false;
  uint64_t head_ts = 0, head = 0;
  double spb = 2.0;  // seconds per block
};

std::string tape_api();
std::string trades_api(std::string_view pool_text);
// One fetch: stores the pool's tape in the cache, then clears its in-flight mark.
void fetch_trades(const std::string& pool);

std::optional<json> tape_pair(const json& row);
std::optional<json> decode_pool_swap(const json& log, const SwapContext& ctx);
std::optional<json> decode_house_swap(const json& log, const SwapContext& ctx);
double word_int_f64(std::string_view data, size_t k, int decimals);
// Estimated block time in milliseconds (0 without a head timestamp).
uint64_t trade_time_ms(const SwapContext& ctx, uint64_t block);
// Seconds per block for a span: 2.0 without a head timestamp, else 8000 / (head - from) within
// [2, 4].
double seconds_per_block(uint64_t head_ts, uint64_t head, uint64_t from);

// Whether a pool is in flight; the cache's entries.
bool trades_in_flight(const std::string& pool);
size_t trade_cache_size();

}  // namespace ombrix::rhc::liq
