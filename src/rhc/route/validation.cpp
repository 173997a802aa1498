#include "rhc/route/validation.h"

#include "core/digest.h"

#include "core/json.h"
#include "rhc/route/catalog.h"

namespace ombrix::rhc::route {

namespace {

constexpr const char* kDiffers = "Provider route differs from requested wallet, asset, amount or chain";
constexpr const char* kNoMin = "Provider route has no valid minimum receipt";

bool uint_equals(const json& v, uint64_t want) { return json_uint(v) == want; }

std::optional<u128> dec_text(const json& v) {
  if (!v.is_string()) return std::nullopt;
  return parse_dec_u128(v.get_ref<const std::string&>());
}

bool text_iequal(const json& v, const std::string& want) {
  return v.is_string() && eq_ignore_case(v.get_ref<const std::string&>(), want);
}

std::optional<u128> value_text(const std::string& s) {
  if (s.starts_with("0x")) {
    std::string_view h = std::string_view(s).substr(2);
    if (h.empty() || h.size() > 64) return std::nullopt;
    u128 v = 0;
    for (char c : h) {
      if (!core::is_hex_digit(c)) return std::nullopt;
      if (v >> 124) return std::nullopt;
      v = v * 16 + static_cast<u128>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
  }
  return parse_dec_u128(s);
}

}  // namespace

bool provider_token_matches(const json& token, const std::string& address, uint64_t chain, uint32_t decimals) {
  return token.is_object() && text_iequal(core::field(token, "address"), address) && uint_equals(core::field(token, "chainId"), chain) &&
         uint_equals(core::field(token, "decimals"), decimals);
}

Check check_provider_route(const json& step, const QuoteRequest& q) {
  const json& action = core::field(step, "action");
  if (!action.is_object() || !uint_equals(core::field(action, "fromChainId"), q.from_chain) ||
      !uint_equals(core::field(action, "toChainId"), q.to_chain))
    return kDiffers;
  if (!provider_token_matches(core::field(action, "fromToken"), q.from_token, q.from_chain, q.from_decimals) ||
      !provider_token_matches(core::field(action, "toToken"), q.to_token, q.to_chain, q.to_decimals))
    return kDiffers;
  auto amount = dec_text(core::field(action, "fromAmount"));
  if (!amount || *amount != q.from_amount) return kDiffers;
  if (!text_iequal(core::field(action, "fromAddress"), q.from_address) || !text_iequal(core::field(action, "toAddress"), q.from_address))
    return kDiffers;
  const json& est = core::field(step, "estimate");
  auto out = dec_text(core::field(est, "toAmount"));
  auto min = dec_text(core::field(est, "toAmountMin"));
  // At most the card's 0.50 % below the quoted output: a minimum rounded down from out * 0.995 lies
  // up to out / 200 rounded up below it.
  if (!out || !min || *min == 0 || *min > *out || *out - *min > *out / 200 + (*out % 200 != 0)) return kNoMin;
  return std::nullopt;
}

Check check_route_steps(const json& route, const QuoteRequest& q) {
  const json& steps = core::field(route, "steps");
  if (!steps.is_array()) return "Provider route has no steps";
  if (steps.size() != 1) return "This route needs multiple signed steps; select a single-transaction route";
  const json& step = steps[0];
  if (auto e = check_provider_route(step, q)) return e;
  const json& est = core::field(step, "estimate");
  auto same = [](const json& a, const json& b) { return a == b; };
  if (!same(core::field(route, "toAmount"), core::field(est, "toAmount")) || !same(core::field(route, "toAmountMin"), core::field(est, "toAmountMin")))
    return "Route output differs from executable step";
  return std::nullopt;
}

Check check_step_tx(const json& tx, const QuoteRequest& q) {
  const json& chain = core::field(tx, "chainId");
  std::optional<uint64_t> id;
  if (chain.is_number_integer()) id = json_uint(chain);
  else if (chain.is_string()) id = parse_chain_id(chain.get_ref<const std::string&>());
  if (!id || *id != q.from_chain) return "Transaction is on the wrong source chain";
  const json& to = core::field(tx, "to");
  if (!to.is_string() || !is_nonzero_address(to.get_ref<const std::string&>())) return "Invalid route contract";
  if (tx.contains("from") && !text_iequal(tx["from"], q.from_address)) return "Transaction sender changed";
  const json& data = core::field(tx, "data");
  bool data_ok = data.is_string();
  if (data_ok) {
    const std::string& d = data.get_ref<const std::string&>();
    data_ok = d.starts_with("0x") && d.size() >= 10 && d.size() <= 262146 && d.size() % 2 == 0;
    for (size_t i = 2; data_ok && i < d.size(); ++i) data_ok = core::is_hex_digit(d[i]);
  }
  if (!data_ok) return "Invalid calldata";
  const json& value = core::field(tx, "value");
  if (!value.is_string()) return "Missing native transaction value";
  auto v = value_text(value.get_ref<const std::string&>());
  if (!v) return "Invalid native transaction value";
  if (is_native_token(q.from_token) && *v != q.from_amount) return "Native value differs from input amount";
  return std::nullopt;
}

}  // namespace ombrix::rhc::route
