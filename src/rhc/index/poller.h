// The "scan-index" poller: every 12 s it refreshes the explorer's statistics and the first page of
// the transactions, blocks and tokens lists, so page requests read warm slots.
#pragma once
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "rhc/index/client.h"

namespace ombrix::rhc::index {

IndexSlot& transactions_slot();
IndexSlot& blocks_slot();
IndexSlot& tokens_slot();

// Starts the poller once per session (again after a failed start); a reset of the session retires
// it at its next turn.
void start_scan_index();
// One pass of the loop body, without the sleep.
void scan_index_pass();
json index_stats_of(const json& answer);
[[nodiscard]] std::expected<json, std::string> fetch_index_stats();
std::optional<json> read_index_stats();

bool scan_index_started();

}  // namespace ombrix::rhc::index
