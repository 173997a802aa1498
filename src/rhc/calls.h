// The eight Ethereum JSON-RPC methods the system uses, typed, and the readers of hex quantities in
// JSON answers. Amounts are 128-bit wei; counts, gas and block numbers 64-bit. Every call passes
// the RpcError of rpc_call through unchanged; result conversions never fail (an unreadable
// quantity is 0), except eth_sendRawTransaction, whose non-text result is Decode.
#pragma once
#include <optional>
#include <string>

#include "core/u128.h"
#include "rhc/rpc.h"

namespace ombrix::rhc {

using core::u128;

// Hex quantities: every leading lower-case "0x" removed, then one optional "+" and hex digits
// (leading zeros allowed). Anything else, an empty rest, or a value too large for the width is 0.
uint64_t hex_u64(const json& v);
u128 hex_u128(const json& v);
// The low 128 bits of a longer word: at most the last 32 digits are read (no saturation).
u128 hex_u128_tail(const json& v);
// Wei shown in gwei: two decimals below 10, else one, then " GWEI"; "—" for a non-text value.
std::string gwei_text(const json& v);

std::expected<u128, RpcError> eth_getBalance(const RpcClient& c, const std::string& address);
// None when the node has no receipt (a null result).
std::expected<std::optional<json>, RpcError> eth_getTransactionReceipt(const RpcClient& c, const std::string& hash);
std::expected<std::string, RpcError> eth_sendRawTransaction(const RpcClient& c, const std::string& raw_hex);
std::expected<u128, RpcError> eth_gasPrice(const RpcClient& c);

struct CallArgs {
  std::string from;
  std::optional<std::string> to;
  std::string data;                   // sent unchanged
  std::optional<json> state_override; // third parameter, handed through unchanged
};

// `value` is trimmed and left out when empty, "0", "0x" or "0x0"; the result is "0x" when it is
// not a text.
[[nodiscard]] std::expected<std::string, RpcError> eth_call(const RpcClient& c, const CallArgs& call,
                                              const std::optional<std::string>& value = std::nullopt);
// `value` is left out when 0, else "0x" and lower-case hex. Without an override the params are
// [call] alone (no block tag).
std::expected<uint64_t, RpcError> eth_estimateGas(const RpcClient& c, const CallArgs& call, u128 value);
std::expected<std::string, RpcError> eth_getCode(const RpcClient& c, const std::string& address);
// At the "pending" block.
std::expected<uint64_t, RpcError> eth_getTransactionCount(const RpcClient& c, const std::string& address);

}  // namespace ombrix::rhc
