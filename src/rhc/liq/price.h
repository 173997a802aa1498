// Pool pricing: up to 80 pools (the House first) read in one batched eth_call pass, dollar prices
// carried out from the two stables, and one LiqPool row per picked pool, House first and then by
// dollar reserve.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rhc/liq/crawl.h"

namespace ombrix::rhc::liq {

using PriceTable = std::unordered_map<std::string, double>;

std::vector<json> price_pools(const RpcClient& c, const std::vector<PoolRow>& pools);

// The pools price_pools reads, in pick order: House rows, then hub rows, then the rest, 80 at most.
std::vector<PoolRow> pick_pools(const std::vector<PoolRow>& pools);
// The batch price_pools sends for the picked pools (ids 1, 2, ...).
std::vector<json> price_requests(const std::vector<PoolRow>& picked);
// The rows for the picked pools and the answers by position (before the House row is refreshed).
std::vector<json> priced_rows(const std::vector<PoolRow>& picked, const std::vector<json>& answers);

// The low 160 bits of the first 32-byte word of a hex text, as a double.
std::optional<double> hex_u160_f64(const json& v);
// The symbol text of a symbol() answer (ABI string or bytes32), printable ASCII only.
std::string symbol_text(const json& answer);
void set_token_price(PriceTable& prices, std::string_view address, double price);
void propagate_price(PriceTable& prices, std::string_view token0, std::string_view token1, double p, bool overwrite);
std::string display_symbol(std::string_view address, std::string_view symbol);
bool pool_row_before(const json& a, const json& b);
// "0.30%" for 3000; "" for 0.
std::string fee_text(uint32_t fee);

}  // namespace ombrix::rhc::liq
