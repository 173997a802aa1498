#include "wallet/exec.h"

#include "core/digest.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/route/effect.h"
#include "rhc/route/execution.h"
#include "rhc/send.h"
#include "wallet/send.h"
#include "wallet/snapshot.h"

namespace ombrix::wallet {

using core::u128;

u128 route_gas_reserve(uint64_t chain_id) { return chain_id == 46630 ? kGasReserveTestnet : kGasReserveMainnet; }

// The route's review reads the value the same way (one reading for what is checked and signed).
std::optional<u128> parse_route_value(std::string_view text) { return rhc::route::native_value(text); }

std::expected<rhc::Bytes, WalletError> parse_route_data(std::string_view text) {
  std::string_view t = core::trim_space(text);
  auto at = t.find("0x");
  if (at == std::string_view::npos) return rhc::Bytes{};
  std::string_view hex = t.substr(at + 2);
  if (!core::all_hex_digits(hex) || hex.size() % 2 != 0) return std::unexpected(WalletError::text("Invalid transaction data"));
  auto bytes = rhc::parse_hex_bytes(hex);
  if (!bytes) return std::unexpected(WalletError::text("Invalid transaction data"));
  return *bytes;
}

std::expected<core::json, WalletError> execute_route(WalletCtx& ctx, const std::string& route_id, const std::string& to,
                                                     const std::string& data, const std::string& value,
                                                     uint64_t chain_id) {
  auto guard = rhc::begin_send();
  if (!guard) return std::unexpected(guard.error());
  const std::string from = rhc::hex_0x(ctx.signer.address());

  // From here on the review is used up: any later failure needs a new one.
  auto route = rhc::route::authorize_route(route_id, from, to, data, value, chain_id);
  if (!route) return std::unexpected(WalletError::text(route.error()));

  const std::string url = core::chain_rpc(chain_id);
  if (url.empty()) return std::unexpected(WalletError::text("unsupported chain"));
  auto dest = rhc::parse_address(to);
  if (!dest) return std::unexpected(WalletError::text("bad to"));
  auto call_data = parse_route_data(data);
  if (!call_data) return std::unexpected(call_data.error());
  if (call_data->empty() && core::trim_space(value).empty()) return std::unexpected(WalletError::text("empty route tx"));
  auto amount = parse_route_value(value);
  if (!amount) return std::unexpected(WalletError::text("Invalid native transaction value"));

  auto client = rhc::rpc_client_new(url, kWalletRpcTimeoutSecs);
  auto balance = rhc::eth_getBalance(client, from);
  if (!balance) return std::unexpected(WalletError::text(rhc::rpc_error_sentence(balance.error())));
  const u128 reserve = route_gas_reserve(chain_id);
  const u128 need = *amount > core::U128_MAX - reserve ? core::U128_MAX : *amount + reserve;
  if (*balance < need) return std::unexpected(WalletError::text("not enough ETH for gas"));

  const rhc::route::ReviewedRoute reviewed = *route;
  rhc::SendRequest req{.chain_id = chain_id, .to = *dest, .value = *amount, .data = *call_data};
  rhc::SendSettings settings{.fallback_estimate = std::nullopt,
                             .min_gas_limit = 80000,
                             .receipt_attempts = kReceiptAttempts,
                             .receipt_interval_ms = kReceiptIntervalMs,
                             .rpc_error_texts = true,
                             .before_sign = [&]() -> std::expected<void, WalletError> {
                               auto ok = rhc::route::check_quote_expiry(reviewed);
                               if (!ok) return std::unexpected(WalletError::text(ok.error()));
                               return {};
                             }};
  auto out = rhc::send_transaction(*guard, client, ctx.signer, req, settings);
  if (!out) return std::unexpected(out.error());
  if (out->receipt) {
    const core::json& rc = *out->receipt;
    if (!(rc.is_object() && rc.contains("status") && rc["status"] == "0x1")) return std::unexpected(WalletError::text("tx reverted"));
  }

  ctx.tx = out->hash;
  ctx.tx_chain_id = chain_id;
  core::json snap = wallet_snapshot(ctx);
  snap["tx"] = out->hash;
  snap["tx_url"] = chain_id == 4663 || chain_id == 46630 ? scan_tx_link(out->hash, chain_id) : std::string();
  snap["ok"] = true;
  return snap;
}

}  // namespace ombrix::wallet
