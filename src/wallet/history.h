// The wallet's recent token transfers: up to 12 rows from the explorer's REST API, or on the
// mainnet, when that fails, from the system's own explorer API. Never fails: any failure gives
// an empty list.
#pragma once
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

// The system explorer's in-process API (kind, query) -> JSON text, wired by the shell once the
// explorer runs. Until then the second source answers as an unavailable one does.
using ScanApi = std::function<std::string(std::string_view kind, std::string_view query)>;
void set_scan_api(ScanApi api);

}  // namespace ombrix::wallet
