// The "scan-head" poller and its head snapshot (the latest block with the eleven before it, its
// transactions, gas figures and heat, the index and liquidity statistics), the gas view, the list
// answers built from index pages, and the block view read straight from the chain.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "rhc/index/client.h"

namespace ombrix::rhc::scan {

using core::json;

// Starts the index poller, then "scan-head" once per session (a poll every 4 s; again after a failed
// start); a reset of the session retires it at its next turn.
void start_scan_head();
json poll_scan_head();
json block_row(const json& block, bool full);
void store_scan_head(json snapshot);
std::optional<json> read_scan_head();
json head_answer();
// The snapshot's "gas" object, or {"error":"rpc wait","loading":true,"ok":false}.
json gas_answer();
json index_list_answer(std::string_view key, const std::expected<index::IndexPage, std::string>& page);

json gas_view(json snapshot);
json gas_history_rows(const json& rows);

[[nodiscard]] std::expected<json, std::string> block_view(std::string_view id, uint64_t page);

// The head number of an eth_blockNumber answer: a text "0x" and hex digits fitting 64 bits.
std::optional<uint64_t> head_quantity(const json& v);


}  // namespace ombrix::rhc::scan
