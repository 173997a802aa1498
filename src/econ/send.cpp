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
  auto guard = rhc::begin_send();
  if (!guard) return std::unexpected(wallet_failure(guard.error()));
  const std::string from = rhc::hex_0x(ctx.device_signer.address());

  auto balance = rhc::eth_getBalance(ctx.client, from);
  if (!balance) return std::unexpected(revert_to_econ_error(balance.error()));
  if (*balance == 0) return std::unexpected(EconError::of(EconErrorKind::NeedEth));

  rhc::SendRequest req{.chain_id = ctx.chain_id, .to = to, .value = 0, .data = data};
  rhc::SendSettings settings{.fallback_estimate = to ? kCallGasFallback : kCreateGasFallback,
                             .receipt_attempts = kReceiptTries,
                             .receipt_interval_ms = kReceiptIntervalMs,
                             .refuse_reverting_estimate = true};
  auto out = rhc::send_sequence(*guard, ctx.client, ctx.device_signer, req, settings);
  if (!out) {
    const rhc::SendFailure& f = out.error();
    return std::unexpected(f.node ? revert_to_econ_error(*f.node) : wallet_failure(f.error));
  }
  ctx.last_tx = out->hash;
  if (out->status == "reverted") return std::unexpected(EconError::other("tx reverted"));
  return out->hash;  // confirmed, or still pending: sent, and the journal keeps it pending
}

}  // namespace ombrix::econ
