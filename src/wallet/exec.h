// Route execution: the wallet sends the source transaction of a swap or bridge route only when it
// matches, field by field, a route the user reviewed within the last 45 s, on that route's chain.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/u128.h"
#include "rhc/address.h"
#include "wallet/ctx.h"
#include "wallet/session.h"

namespace ombrix::wallet {

// The gas kept back on the route's chain: small on the testnet, larger everywhere else.
core::u128 route_gas_reserve(uint64_t chain_id);

// The route's value text: "0x" and hex digits when longer than 2 characters and starting "0x",
// else decimal digits; one leading "+" allowed in both. Nothing for anything else.
std::optional<core::u128> parse_route_value(std::string_view text);

// The route's call data: the hex after the first "0x" of the trimmed text; no "0x" (or nothing
// after it) is no data; a text that is not hex is "Invalid transaction data".
std::expected<rhc::Bytes, WalletError> parse_route_data(std::string_view text);

// Authorizes, checks and sends the route's transaction; the snapshot with "tx", "tx_url" and "ok"
// on success. The wallet's own network is never changed.
[[nodiscard]] std::expected<core::json, WalletError> execute_route(WalletCtx& ctx, const std::string& route_id,
                                                                   const std::string& to, const std::string& data,
                                                                   const std::string& value, uint64_t chain_id);

}  // namespace ombrix::wallet
