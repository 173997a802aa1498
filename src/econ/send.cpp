#include "econ/send.h"

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "rhc/calls.h"
#include "rhc/journal.h"
#include "rhc/send.h"

namespace ombrix::econ {

namespace {

EconError wallet_failure(const rhc::WalletError& e) { return EconError::other(rhc::wallet_error_text(e)); }

// A node error that says the call itself reverts (as opposed to a node that cannot estimate).
bool estimate_reverts(const rhc::RpcError& e) {
  if (e.kind != rhc::RpcErrorKind::Rpc) return false;
  std::string t = rhc::rpc_error_text(e);
  return node_revert_reason(t).has_value() || t.find("revert") != std::string::npos;
}

}  // namespace

void econ_pause_ms(uint32_t ms) {
  if (core::test_clock_active()) core::advance_test_clock_ms(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::expected<core::json, EconError> econ_wait_receipt(EconCtx& ctx, const std::string& hash) {
  for (uint32_t i = 0; i < kReceiptTries; ++i) {
    auto r = rhc::eth_getTransactionReceipt(ctx.client, hash);
    if (r && *r) return std::move(**r);
    econ_pause_ms(kReceiptIntervalMs);
  }
  return std::unexpected(EconError::pending(hash));
}

std::expected<std::string, EconError> econ_send_tx(EconCtx& ctx, const std::optional<rhc::Address>& to,
                                                   const rhc::Bytes& data) {
  if (!rhc::wallet_unlocked()) return std::unexpected(EconError::other("Unlock the wallet first"));
  auto guard = rhc::begin_send();
  if (!guard) return std::unexpected(wallet_failure(guard.error()));
  const std::string from = rhc::hex_0x(ctx.device_signer.address());

  auto balance = rhc::eth_getBalance(ctx.client, from);
  if (!balance) return std::unexpected(revert_to_econ_error(balance.error()));
  if (*balance == 0) return std::unexpected(EconError::of(EconErrorKind::NeedEth));

  if (auto ok = rhc::ensure_no_pending(from, ctx.chain_id); !ok) return std::unexpected(wallet_failure(ok.error()));

  auto nonce = rhc::eth_getTransactionCount(ctx.client, from);
  if (!nonce) return std::unexpected(revert_to_econ_error(nonce.error()));

  auto price = rhc::eth_gasPrice(ctx.client);
  const core::u128 cap = rhc::fee_cap(price ? std::optional<core::u128>(*price) : std::nullopt);

  rhc::CallArgs call{from, to ? std::optional<std::string>(rhc::hex_0x(*to)) : std::nullopt, rhc::hex_0x(data), {}};
  uint64_t estimate = to ? kCallGasFallback : kCreateGasFallback;
  if (auto est = rhc::eth_estimateGas(ctx.client, call, 0)) estimate = *est;
  else if (estimate_reverts(est.error())) return std::unexpected(revert_to_econ_error(est.error()));

  rhc::Eip1559Request tx;
  tx.chain_id = ctx.chain_id;
  tx.nonce = *nonce;
  tx.max_priority_fee_per_gas = rhc::kTipWei;
  tx.max_fee_per_gas = cap;
  tx.gas_limit = rhc::gas_limit_for(estimate, 0);
  tx.to = to;
  tx.value = 0;
  tx.data = data;
  auto raw = rhc::sign_eip1559(ctx.device_signer, tx);
  if (!raw) return std::unexpected(wallet_failure(raw.error()));

  auto hash = rhc::eth_sendRawTransaction(ctx.client, rhc::hex_0x(*raw));
  if (!hash) return std::unexpected(revert_to_econ_error(hash.error()));

  if (auto j = rhc::journal_record(*hash, ctx.chain_id, from, "pending"); !j)
    return std::unexpected(wallet_failure(j.error()));
  ctx.last_tx = *hash;

  auto receipt = econ_wait_receipt(ctx, *hash);
  if (!receipt) return *hash;  // still pending: sent, and the journal keeps it pending
  if (auto j = rhc::journal_record(*hash, ctx.chain_id, from, rhc::receipt_status(*receipt)); !j)
    return std::unexpected(wallet_failure(j.error()));
  auto st = receipt->find("status");
  if (st == receipt->end() || !st->is_string() || st->get<std::string>() != "0x1")
    return std::unexpected(EconError::other("tx reverted"));
  return *hash;
}

}  // namespace ombrix::econ
