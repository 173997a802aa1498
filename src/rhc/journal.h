// The transaction journal "transactions.json": every transaction the system broadcasts, oldest
// first, with its status ("pending", "confirmed" or "reverted"). Written whole with an atomic
// replace; an unreadable journal is never repaired here and refuses every send.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "rhc/wallet_error.h"

namespace ombrix::rhc {

struct Transaction {
  std::string hash;  // exactly as eth_sendRawTransaction returned it
  uint64_t chain_id = 0;
  std::string from;  // "0x" and 40 lower-case digits as the sender wrote it; compared ignoring case
  std::string status;
  bool operator==(const Transaction&) const = default;
};

inline constexpr size_t kJournalKeep = 256;
inline constexpr std::string_view kJournalRecovery =
    "Transaction journal needs recovery; do not resend pending transactions";

// The file format. Reading is tolerant (white space, keys in any order, extra keys, a record as
// the array [hash, chain_id, from, status]); anything else is nothing. Writing is compact with
// the keys in the order hash, chain_id, from, status.
std::optional<std::vector<Transaction>> parse_journal(std::string_view text);
std::string journal_text(const std::vector<Transaction>& records);

// The records on disk (none when the file is missing). Io when the file cannot be read, Message
// with the recovery text when it does not parse. Does not lock: the operations below hold the
// journal lock around it.
[[nodiscard]] std::expected<std::vector<Transaction>, WalletError> journal_load();

// Under the journal lock: load, update the status of the record with the same hash (exact) and
// chain, or append one; drop the oldest settled record beyond 256; replace the file atomically.
// Io when the file cannot be written (the old one stays).
[[nodiscard]] std::expected<void, WalletError> journal_record(const std::string& hash, uint64_t chain_id,
                                                const std::string& from, const std::string& status);

// The newest record of `from` (ASCII case ignored) on the chain, or none.
[[nodiscard]] std::expected<std::optional<Transaction>, WalletError> journal_latest(const std::string& from, uint64_t chain_id);

// "confirmed" for a receipt whose "status" is the text "0x1", "reverted" for "0x0", else "pending".
std::string receipt_status(const std::optional<core::json>& receipt);

// The receipt's verdict for a pending record of a supported chain, asked with a fresh 4-second
// client: "confirmed" or "reverted", or nothing while there is no verdict (no receipt, an error,
// an unknown chain, a status of another form).
std::optional<std::string> fetch_receipt_verdict(const Transaction& t);

// A pending record settled by its receipt is written back and returned with its new status;
// anything else (no receipt, a failed write) gives the record unchanged. Never fails; no lock is
// held during the request.
Transaction journal_refresh(const Transaction& t);

// The local API answer for the status route: {"ok":true,"tx":...,"tx_chain_id":...,"tx_status":...}
// or {"ok":false,"error":"Unknown transaction"}. The hash is matched exactly (case-sensitive).
core::json transaction_status(uint64_t chain_id, const std::string& tx);

}  // namespace ombrix::rhc
