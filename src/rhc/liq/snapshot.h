// The liquidity service: the "rhc-liq" thread, the two process-wide snapshot slots (the full last
// stored snapshot and the capped copy the pages get), the cache file "liq-cache.json", the
// placeholder snapshot, the answer of "/liq/api", and the read operations other subsystems call.
// No reader waits for a pass: every read copies what a slot holds.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhc/liq/common.h"

namespace ombrix::rhc::liq {

// Starts "rhc-liq" once per session (again after a failed start): the cached snapshot, then a pass
// every 16 s; a reset of the session retires it at its next turn.
void start_rhc_liq();
// Step one of the thread: publishes an accepted cache file unless a good snapshot is stored.
void load_liq_cache();
// One pass and its publish (a failed pass publishes the "rpc wait" placeholder).
void liq_pass_once();

void publish_liq_snapshot(json snapshot);
json liq_status_snapshot(std::string_view text);
json liq_api();
std::optional<json> read_liq_snapshot();
std::optional<json> read_liq_stats();
std::optional<std::vector<json>> list_liq_tokens();
std::optional<json> find_liq_token(std::string_view address);
std::optional<std::vector<json>> find_liq_pools(std::string_view address);
std::filesystem::path liq_cache_path();

void zero_bad_eth_price(std::string_view weth, json& row, const std::vector<std::string>& keys);
bool graph_node_before(const json& a, const json& b);
json cap_liq_snapshot(const json& snapshot);
std::optional<std::vector<json>> liq_search_rows(const json& snapshot);
bool good_snapshot(const json& s);

bool liq_started();

}  // namespace ombrix::rhc::liq
