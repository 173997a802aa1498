// The one way the system sends a transaction: the send guard (one send at a time, refused at once
// rather than queued), the pending check against the journal, and the fixed send sequence (nonce,
// fees, estimate, sign, send, record, receipt wait).
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/u128.h"
#include "rhc/address.h"
#include "rhc/journal.h"
#include "rhc/rpc.h"
#include "rhc/signer.h"
#include "rhc/wallet_error.h"

namespace ombrix::rhc {

// The wallet session flag: true while the session is unlocked. Set by the wallet, read here.
void set_wallet_unlocked(bool v);
bool wallet_unlocked();

// Holds the process-wide send lock until dropped; drop it on the thread that took it.
class SendGuard {
 public:
  SendGuard(SendGuard&&) = default;
  SendGuard& operator=(SendGuard&&) = default;

 private:
  friend std::expected<SendGuard, WalletError> begin_send();
  explicit SendGuard(std::unique_lock<std::mutex> lk) : lock_(std::move(lk)) {}
  std::unique_lock<std::mutex> lock_;
};

// "Unlock the wallet first" while the session is locked; "Another wallet transaction is in
// progress. Wait for its result." while another send holds the lock (never waits).
[[nodiscard]] std::expected<SendGuard, WalletError> begin_send();

// Refuses with "Transaction {hash} is still pending. Check its receipt before sending again." when
// the newest record of `from` on the chain (including one broadcast but not written to the journal
// in this run) still has no receipt; passes journal errors through (so an unreadable journal
// refuses every send).
[[nodiscard]] std::expected<void, WalletError> ensure_no_pending(const std::string& from, uint64_t chain_id);

struct SendRequest {
  uint64_t chain_id = 0;
  std::optional<Address> to;  // none creates a contract
  core::u128 value = 0;
  Bytes data;
};

// What differs between senders.
struct SendSettings {
  std::optional<uint64_t> fallback_estimate;  // used when eth_estimateGas fails; none refuses (Rpc)
  uint64_t min_gas_limit = 0;
  uint32_t receipt_attempts = 80;
  uint32_t receipt_interval_ms = 400;
  // Node failures answered with their own text (a sentence saying the node could not be reached
  // or answered badly, or the endpoint's message) rather than the bare Rpc error.
  bool rpc_error_texts = false;
  // A failed estimate that estimate_refuses() ends the send with nothing broadcast, even with a
  // fallback (without it, the fallback stands in for any failed estimate).
  bool refuse_reverting_estimate = false;
  // Runs right before signing; its error ends the send with nothing broadcast.
  std::function<std::expected<void, WalletError>()> before_sign = {};
};

struct SendOutcome {
  std::string hash;
  std::string status;  // "confirmed", "reverted", or "pending" when no receipt came in time
  std::optional<core::json> receipt;
};

// Where a send stopped. `Pending`: the pending check refused (or the journal could not be read);
// `Node`: the node failed the nonce, the estimate or the broadcast; `Check`: the sender's
// `before_sign` refused; `Sign`: signing failed; `Record`: broadcast, but the journal could not be
// written.
enum class SendStep { Pending, Node, Check, Sign, Record };

struct SendFailure {
  SendStep step = SendStep::Node;
  WalletError error;             // the answer by the sender's settings
  std::optional<RpcError> node;  // the node's own error, for Node
};

// A failed estimate that says the call cannot succeed: the node says it reverts (a revert reason,
// bare or after its message, or "revert" in its text) or that the sender cannot pay for it
// ("insufficient funds").
bool estimate_refuses(const RpcError& e);

// Fee rules: the cap is three times the gas price (saturating), 300,000,000 wei when the price is
// unknown, at least 1,000,000 wei; the tip is always 1,000,000 wei. The gas limit is the estimate
// times 1.3 (saturating, rounded down), at least `min_gas_limit`.
inline constexpr core::u128 kTipWei = 1'000'000;
core::u128 fee_cap(const std::optional<core::u128>& gas_price);
uint64_t gas_limit_for(uint64_t estimate, uint64_t min_gas_limit);

// Runs the sequence after the sender's own checks, under `guard`. When the transaction went out
// but the journal could not be written, the answer is Message "sent as 0x…, but not recorded" and
// the record is kept in memory for that journal file, so the pending check still holds further
// sends until its receipt. The receipt wait moves the settable clock instead of sleeping while
// that clock is on.
[[nodiscard]] std::expected<SendOutcome, SendFailure> send_sequence(const SendGuard& guard, const RpcClient& client,
                                                      const DeviceSigner& signer, const SendRequest& req,
                                                      const SendSettings& settings = {});
// The same, answering the failure's WalletError only.
[[nodiscard]] std::expected<SendOutcome, WalletError> send_transaction(const SendGuard& guard, const RpcClient& client,
                                                         const DeviceSigner& signer, const SendRequest& req,
                                                         const SendSettings& settings = {});

}  // namespace ombrix::rhc
