/*
 * Takes a transaction from request to receipt, with one send at a time in the process and no new
 * send while the sender's newest one on that chain lacks a receipt. begin_send hands out the lock
 * as a guard; send_sequence requires it and runs the pending check, nonce, fees, estimate,
 * signing, broadcast, journal write and receipt polling in that order. The journal carries the
 * pending state from one send to the next. When the write after a broadcast fails, an in-memory
 * list stands in for it, and ensure_no_pending consults that list before the journal.
 */
#include "rhc/send.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/text.h"
#include "rhc/abi.h"
#include "rhc/calls.h"

namespace ombrix::rhc {

namespace {

// begin_send tests this once; send_sequence does not look at it again, so locking the wallet does
// not by itself stop a send already holding its guard.
std::atomic<bool> g_unlocked{false};
std::mutex g_send_mu;

// Transactions broadcast in this run whose journal write failed, with the status they had when the
// write failed and the journal they belong to. They count as the newest record of their address
// and chain in that journal until settled and written.
struct Unrecorded {
  std::filesystem::path journal;
  Transaction tx;
};
// Separate from g_send_mu because ensure_no_pending can be called without a guard. It is held for
// list access only, not across node calls or journal writes.
std::mutex g_unrecorded_mu;
std::vector<Unrecorded> g_unrecorded;

// Status is left out of the match so that a settled copy still finds the pending entry it came
// from.
bool same_record(const Unrecorded& r, const std::filesystem::path& journal, const Transaction& t) {
  return r.journal == journal && r.tx.hash == t.hash && r.tx.chain_id == t.chain_id;
}

// Updates a matching entry in place, so a transaction has at most one entry per journal and a
// later verdict replaces its "pending".
void remember_unrecorded(const Transaction& t) {
  const auto journal = journal_path();
  std::lock_guard lk(g_unrecorded_mu);
  for (auto& r : g_unrecorded) {
    if (same_record(r, journal, t)) {
      r.tx.status = t.status;
      return;
    }
  }
  g_unrecorded.push_back(Unrecorded{journal, t});
}

// Searches from the newest entry back and returns a copy, so the lock is free again before the
// caller asks the node. Entries already settled are skipped.
std::optional<Transaction> unrecorded_pending(const std::string& from, uint64_t chain_id) {
  const auto journal = journal_path();
  std::lock_guard lk(g_unrecorded_mu);
  for (auto it = g_unrecorded.rbegin(); it != g_unrecorded.rend(); ++it) {
    if (it->journal != journal || it->tx.chain_id != chain_id || it->tx.status != "pending") continue;
    if (core::ascii_iequal(it->tx.from, from)) return it->tx;
  }
  return std::nullopt;
}

void forget_unrecorded(const Transaction& t) {
  const auto journal = journal_path();
  std::lock_guard lk(g_unrecorded_mu);
  std::erase_if(g_unrecorded, [&](const Unrecorded& r) { return same_record(r, journal, t); });
}

WalletError still_pending(const std::string& hash) {
  return WalletError::text("Transaction " + hash + " is still pending. Check its receipt before sending again.");
}

WalletError not_recorded(const std::string& hash) { return WalletError::text("sent as " + hash + ", but not recorded"); }

// The raw RpcError travels along in both cases, so a caller can still inspect it when the message
// is the bare Rpc kind.
SendFailure node_failed(const SendSettings& s, const RpcError& e) {
  WalletError w = s.rpc_error_texts ? WalletError::text(rpc_error_sentence(e)) : WalletError::of(WalletErrorKind::Rpc);
  return SendFailure{SendStep::Node, std::move(w), e};
}

SendFailure failed(SendStep step, WalletError e) { return SendFailure{step, std::move(e), std::nullopt}; }

void pause_ms(uint32_t ms) {
  if (core::test_clock_active()) core::advance_test_clock_ms(ms);
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void set_wallet_unlocked(bool v) { g_unlocked.store(v); }
bool wallet_unlocked() { return g_unlocked.load(); }

// The unlock test comes first, so a locked wallet gets that answer even while another send runs.
// Moving the lock into the guard keeps the mutex held after return.
std::expected<SendGuard, WalletError> begin_send() {
  if (!wallet_unlocked()) return std::unexpected(WalletError::text("Unlock the wallet first"));
  std::unique_lock lk(g_send_mu, std::try_to_lock);
  if (!lk.owns_lock())
    return std::unexpected(WalletError::text("Another wallet transaction is in progress. Wait for its result."));
  return SendGuard(std::move(lk));
}

std::expected<void, WalletError> ensure_no_pending(const std::string& from, uint64_t chain_id) {
  // A broadcast this run that the journal never got is newer than anything on disk.
  if (auto mem = unrecorded_pending(from, chain_id)) {
    auto verdict = fetch_receipt_verdict(*mem);
    // No verdict counts as still pending: refusing is the cautious answer when the outcome is
    // unknown.
    if (!verdict) return std::unexpected(still_pending(mem->hash));
    Transaction settled = *mem;
    settled.status = *verdict;
    // The entry is dropped only once the journal has accepted the record, so a failed write leaves
    // it in memory with its verdict.
    if (journal_record(settled.hash, settled.chain_id, settled.from, settled.status)) forget_unrecorded(settled);
    else remember_unrecorded(settled);  // settled now, so it no longer holds sends
  }
  auto latest = journal_latest(from, chain_id);
  if (!latest) return std::unexpected(latest.error());
  // An address with no record on this chain has nothing to wait for.
  if (!*latest) return {};
  Transaction now = journal_refresh(**latest);
  if (now.status == "pending") return std::unexpected(still_pending(now.hash));
  return {};
}

bool estimate_refuses(const RpcError& e) {
  if (e.kind != RpcErrorKind::Rpc) return false;
  // `t` below is a view into this string, so the string has to stay a named local.
  const std::string text = rpc_error_text(e);
  std::string_view t = core::trim_space(text);
  if (revert_reason(t)) return true;
  // Tries the last word alone, for nodes that put the revert data after a message: "call failed
  // 0x12" is retried as "0x12".
  if (auto sp = t.find_last_of(" \t\n\r"); sp != std::string_view::npos && revert_reason(t.substr(sp + 1))) return true;
  return t.find("revert") != std::string_view::npos || t.find("insufficient funds") != std::string_view::npos;
}

// The division before the multiplication detects overflow without causing it. A price of 200,000
// gives 600,000, which is raised to 1,000,000, since EIP-1559 requires the cap to be no lower than
// the tip.
core::u128 fee_cap(const std::optional<core::u128>& gas_price) {
  core::u128 cap = 300'000'000;
  if (gas_price) cap = *gas_price > core::U128_MAX / 3 ? core::U128_MAX : *gas_price * 3;
  return cap < kTipWei ? kTipWei : cap;
}

// Integer arithmetic: 21,000 * 13 = 273,000, then / 10 = 27,300. Multiplying first keeps the
// precision; a product that would overflow is held at kMax before the division.
uint64_t gas_limit_for(uint64_t estimate, uint64_t min_gas_limit) {
  constexpr uint64_t kMax = ~uint64_t{0};
  uint64_t times13 = estimate > kMax / 13 ? kMax : estimate * 13;
  uint64_t limit = times13 / 10;
  return limit < min_gas_limit ? min_gas_limit : limit;
}

// The guard is not read; requiring it makes the caller go through begin_send, whose result is the
// source of every guard.
std::expected<SendOutcome, SendFailure> send_sequence(const SendGuard&, const RpcClient& client,
                                                      const DeviceSigner& signer, const SendRequest& req,
                                                      const SendSettings& settings) {
  const std::string from = hex_0x(signer.address());
  if (auto ok = ensure_no_pending(from, req.chain_id); !ok)
    return std::unexpected(failed(SendStep::Pending, ok.error()));

  auto nonce = eth_getTransactionCount(client, from);
  if (!nonce) return std::unexpected(node_failed(settings, nonce.error()));

  // A failed price query does not end the send; fee_cap then uses its default.
  auto price = eth_gasPrice(client);
  core::u128 cap = fee_cap(price ? std::optional<core::u128>(*price) : std::nullopt);

  CallArgs call{from, req.to ? std::optional<std::string>(hex_0x(*req.to)) : std::nullopt, hex_0x(req.data), {}};
  auto estimate = eth_estimateGas(client, call, req.value);
  uint64_t est = 0;
  // With a fallback of 100,000 and no minimum, a failed estimate leads to a gas limit of 130,000,
  // because the margin is applied to the fallback too.
  if (estimate) est = *estimate;
  else if (settings.fallback_estimate && !(settings.refuse_reverting_estimate && estimate_refuses(estimate.error())))
    est = *settings.fallback_estimate;
  else return std::unexpected(node_failed(settings, estimate.error()));

  Eip1559Request tx;
  tx.chain_id = req.chain_id;
  tx.nonce = *nonce;
  tx.max_priority_fee_per_gas = kTipWei;
  tx.max_fee_per_gas = cap;
  tx.gas_limit = gas_limit_for(est, settings.min_gas_limit);
  tx.to = req.to;
  tx.value = req.value;
  tx.data = req.data;
  // Placed after the nonce, price and estimate calls so the check is as fresh as possible at
  // signing. An empty function must be skipped, as calling it would throw.
  if (settings.before_sign) {
    if (auto ok = settings.before_sign(); !ok) return std::unexpected(failed(SendStep::Check, ok.error()));
  }
  auto raw = sign_eip1559(signer, tx);
  if (!raw) return std::unexpected(failed(SendStep::Sign, raw.error()));

  auto hash = eth_sendRawTransaction(client, hex_0x(*raw));
  if (!hash) return std::unexpected(node_failed(settings, hash.error()));

  // Recorded before the first receipt query, so a process that stops during the wait still leaves
  // a pending record for the next send to find.
  Transaction rec{*hash, req.chain_id, from, "pending"};
  if (!journal_record(rec.hash, rec.chain_id, rec.from, rec.status)) {
    // Broadcast but not written: a bare failure would invite a second payment.
    remember_unrecorded(rec);
    return std::unexpected(failed(SendStep::Record, not_recorded(rec.hash)));
  }

  // A failed query and a missing receipt both mean "not yet". The defaults pause 80 * 400 ms = 32
  // s in total; zero attempts goes straight to "pending".
  for (uint32_t i = 0; i < settings.receipt_attempts; ++i) {
    auto receipt = eth_getTransactionReceipt(client, rec.hash);
    if (receipt && *receipt) {
      std::string status = receipt_status(*receipt);
      if (!journal_record(rec.hash, rec.chain_id, rec.from, status)) {
        // The journal still holds it as pending; the next pending check settles it from the receipt.
        return std::unexpected(failed(SendStep::Record, not_recorded(rec.hash)));
      }
      return SendOutcome{rec.hash, status == "confirmed" ? "confirmed" : "reverted", std::move(*receipt)};
    }
    pause_ms(settings.receipt_interval_ms);
  }
  // Running out of attempts is not a failure: the journal keeps the record as pending and the next
  // ensure_no_pending takes it up.
  return SendOutcome{rec.hash, "pending", std::nullopt};
}

std::expected<SendOutcome, WalletError> send_transaction(const SendGuard& guard, const RpcClient& client,
                                                         const DeviceSigner& signer, const SendRequest& req,
                                                         const SendSettings& settings) {
  auto out = send_sequence(guard, client, signer, req, settings);
  // The step and the node's own error are dropped here; callers that branch on them need
  // send_sequence.
  if (!out) return std::unexpected(std::move(out.error().error));
  return std::move(*out);
}

}  // namespace ombrix::rhc
