/*
 * Builds the JSON parameters of each typed call, hands them to rpc_call and turns the result into
 * a number, a text or JSON. Numbers pass through one digit loop that gives up on bad input, and
 * the public readers turn that into 0, so a caller can't tell a real zero from an unreadable
 * answer. eth_call and eth_estimateGas share the call object but treat the value and the block tag
 * differently.
 */
#include "rhc/calls.h"

#include <fmt/format.h>

#include "core/digest.h"
#include "core/text.h"
#include "rhc/address.h"

namespace ombrix::rhc {

namespace {

std::string_view strip_prefixes(std::string_view s) {
  while (s.size() >= 2 && s[0] == '0' && s[1] == 'x') s.remove_prefix(2);
  return s;
}

// One optional "+", then hex digits; nothing when empty, on a bad character, or above `max`.
template <class T>
std::optional<T> read_hex(std::string_view s, unsigned bits) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v = 0;
  for (char c : s) {
    int d = core::hex_digit_value(c);
    if (d < 0) return std::nullopt;
    // The top four bits must be clear before another digit is shifted in. At 64 bits, a 1 and
    // fifteen zeros still fit; a seventeenth digit is refused. Leading zeros leave v at 0 and
    // never trip this.
    if (v >> (bits - 4)) return std::nullopt;  // the next shift would overflow
    v = static_cast<T>(v << 4 | static_cast<T>(d));
  }
  return v;
}

// "to" is left out rather than sent as null when there is no target, as in a contract creation.
json call_object(const CallArgs& c) {
  json o = {{"from", c.from}, {"data", c.data}};
  if (c.to) o["to"] = *c.to;
  return o;
}

json latest() { return "latest"; }

std::string text_or_0x(const json& v) { return v.is_string() ? v.get<std::string>() : "0x"; }

}  // namespace

uint64_t hex_u64(const json& v) {
  if (!v.is_string()) return 0;
  return read_hex<uint64_t>(strip_prefixes(v.get_ref<const std::string&>()), 64).value_or(0);
}

u128 hex_u128(const json& v) {
  if (!v.is_string()) return 0;
  return read_hex<u128>(strip_prefixes(v.get_ref<const std::string&>()), 128).value_or(0);
}

u128 hex_u128_tail(const json& v) {
  if (!v.is_string()) return 0;
  std::string_view s = strip_prefixes(v.get_ref<const std::string&>());
  // Keeps the right end, so a 64-digit ABI word yields its low half. hex_u128 would return 0 for
  // the same word if its high half were not zero.
  if (s.size() > 32) s = s.substr(s.size() - 32);
  return read_hex<u128>(s, 128).value_or(0);
}

std::string gwei_text(const json& v) {
  if (!v.is_string()) return "\u2014";
  // One gwei is 1e9 wei, so 1500000000 wei shows as "1.50 GWEI" and 25 gwei as "25.0 GWEI". The
  // format is chosen before rounding: 9.996 shows as "10.00 GWEI". An unreadable text counts as 0
  // and shows "0.00 GWEI".
  double x = static_cast<double>(hex_u128(v)) / 1e9;
  return x < 10 ? fmt::format("{:.2f} GWEI", x) : fmt::format("{:.1f} GWEI", x);
}

std::expected<u128, RpcError> eth_getBalance(const RpcClient& c, const std::string& address) {
  auto r = rpc_call(c, "eth_getBalance", json::array({address, latest()}));
  if (!r) return std::unexpected(r.error());
  return hex_u128(*r);
}

std::expected<std::optional<json>, RpcError> eth_getTransactionReceipt(const RpcClient& c, const std::string& hash) {
  auto r = rpc_call(c, "eth_getTransactionReceipt", json::array({hash}));
  if (!r) return std::unexpected(r.error());
  // A null result is a successful call, for example for a transaction not yet mined, so it must
  // stay distinct from an error.
  if (r->is_null()) return std::optional<json>{};
  return std::optional<json>{std::move(*r)};
}

std::expected<std::string, RpcError> eth_sendRawTransaction(const RpcClient& c, const std::string& raw_hex) {
  auto r = rpc_call(c, "eth_sendRawTransaction", json::array({raw_hex}));
  if (!r) return std::unexpected(r.error());
  if (!r->is_string()) return std::unexpected(RpcError{RpcErrorKind::Decode, {}});
  return r->get<std::string>();
}

std::expected<u128, RpcError> eth_gasPrice(const RpcClient& c) {
  auto r = rpc_call(c, "eth_gasPrice", json::array());
  if (!r) return std::unexpected(r.error());
  return hex_u128(*r);
}

std::expected<std::string, RpcError> eth_call(const RpcClient& c, const CallArgs& call,
                                              const std::optional<std::string>& value) {
  json o = call_object(call);
  if (value) {
    std::string v(core::trim_space(*value));
    // The text is sent without conversion, so it must already be a quantity the node accepts.
    // Other spellings of zero, such as "0x00", are sent too.
    if (!v.empty() && v != "0" && v != "0x" && v != "0x0") o["value"] = v;
  }
  json params = json::array({o, latest()});
  if (call.state_override) params.push_back(*call.state_override);
  auto r = rpc_call(c, "eth_call", params);
  if (!r) return std::unexpected(r.error());
  return text_or_0x(*r);
}

std::expected<uint64_t, RpcError> eth_estimateGas(const RpcClient& c, const CallArgs& call, u128 value) {
  json o = call_object(call);
  if (value) o["value"] = core::u128_to_hex(value);
  json params = json::array({o});
  // Parameters go by position: the override is the third, so the block tag has to fill the second
  // place.
  if (call.state_override) {
    params.push_back(latest());
    params.push_back(*call.state_override);
  }
  auto r = rpc_call(c, "eth_estimateGas", params);
  if (!r) return std::unexpected(r.error());
  return hex_u64(*r);
}

std::expected<std::string, RpcError> eth_getCode(const RpcClient& c, const std::string& address) {
  auto r = rpc_call(c, "eth_getCode", json::array({address, latest()}));
  if (!r) return std::unexpected(r.error());
  return text_or_0x(*r);
}

std::expected<uint64_t, RpcError> eth_getTransactionCount(const RpcClient& c, const std::string& address) {
  // "pending" also counts the sender's transactions still waiting in the node's pool, which makes
  // the result the next nonce to use.
  auto r = rpc_call(c, "eth_getTransactionCount", json::array({address, "pending"}));
  if (!r) return std::unexpected(r.error());
  return hex_u64(*r);
}

}  // namespace ombrix::rhc
