// The wallet's recent token transfers: up to 12 rows from the explorer's REST API, or on the
// mainnet, when that fails, from the system's own explorer API. Never fails: any failure gives
// an empty list.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ombrix::wallet {

inline constexpr size_t kHistoryRows = 12;

// The `from`/`to` of a transfer: a text as it is, or an object's `hash` member (a non-empty text,
// else empty), or without `hash` its `address_hash` member the same way; anything else is "".
std::string explorer_ref_text(const core::json* value);

// `address` is the lower-case "0x" address; `explorer` the explorer's base URL.
core::json transfer_history(const std::string& address, const std::string& explorer, bool testnet);
// The same rows, and whether an explorer answered: false when the REST API failed and the system
// explorer (mainnet only) gave no row either.
struct TransferHistory {
  core::json rows = core::json::array();
  bool reached = false;
};
TransferHistory transfer_history_of(const std::string& address, const std::string& explorer, bool testnet);

// The device's own sends on `chain_id` from the transaction journal, newest first, at most 12:
// rows of the transfer shape with `dir` and `kind` "out", the journal's `status` ("pending",
// "confirmed" or "reverted"), `pending` true while it has no receipt, the built-in explorer's
// link to the transaction on its chain, and empty amount, symbol, peer and time (the journal
// keeps none of them). A journal that cannot be read gives no row.
core::json journal_activity(const std::string& address, uint64_t chain_id);
// The activity list: the journal's sends that no explorer row names yet (by hash, ASCII case
// ignored), then the explorer's rows.
core::json merge_activity(const core::json& journal_rows, const core::json& transfers);
// The sentence shown beside the activity when no explorer answered.
inline constexpr const char* kExplorerDown =
    "The explorer is not answering, so only the sends made on this device are listed.";

// The system explorer's in-process API (kind, query) -> JSON text, wired by the shell once the
// explorer runs. Until then the second source answers as an unavailable one does.
using ScanApi = std::function<std::string(std::string_view kind, std::string_view query)>;
void set_scan_api(ScanApi api);

}  // namespace ombrix::wallet
