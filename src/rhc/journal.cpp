#include "rhc/journal.h"

#include <algorithm>
#include <mutex>

#include "core/atomic_file.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "rhc/address.h"
#include "rhc/calls.h"

namespace ombrix::rhc {

namespace {

std::mutex g_journal_mu;

std::optional<uint64_t> chain_of(const core::json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

std::optional<Transaction> record_of(const core::json& v) {
  Transaction t;
  if (v.is_array()) {
    if (v.size() != 4 || !v[0].is_string() || !v[2].is_string() || !v[3].is_string()) return std::nullopt;
    auto c = chain_of(v[1]);
    if (!c) return std::nullopt;
    return Transaction{v[0].get<std::string>(), *c, v[2].get<std::string>(), v[3].get<std::string>()};
  }
  if (!v.is_object()) return std::nullopt;
  // Duplicate keys were already refused by the strict parser; each of the four must be present.
  auto h = v.find("hash"), c = v.find("chain_id"), f = v.find("from"), s = v.find("status");
  if (h == v.end() || c == v.end() || f == v.end() || s == v.end()) return std::nullopt;
  if (!h->is_string() || !f->is_string() || !s->is_string()) return std::nullopt;
  auto chain = chain_of(*c);
  if (!chain) return std::nullopt;
  return Transaction{h->get<std::string>(), *chain, f->get<std::string>(), s->get<std::string>()};
}

}  // namespace

std::optional<std::vector<Transaction>> parse_journal(std::string_view text) {
  auto v = core::parse_strict(text);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<Transaction> out;
  out.reserve(v->size());
  for (auto& el : *v) {
    auto t = record_of(el);
    if (!t) return std::nullopt;
    out.push_back(std::move(*t));
  }
  return out;
}

std::string journal_text(const std::vector<Transaction>& records) {
  core::ordered_json arr = core::ordered_json::array();
  for (auto& t : records) {
    core::ordered_json o;
    o["hash"] = t.hash;
    o["chain_id"] = t.chain_id;
    o["from"] = t.from;
    o["status"] = t.status;
    arr.push_back(std::move(o));
  }
  return core::dump_compact(arr);
}

std::expected<std::vector<Transaction>, WalletError> journal_load() {
  // Refused, not set aside: sends wait on the pending records it holds (an error, never "none").
  auto text = core::read_file_bounded(journal_path(), core::limit("limit.file.receipts"));
  if (!text) return std::unexpected(WalletError::of(WalletErrorKind::Io));
  if (!*text) return std::vector<Transaction>{};
  auto records = parse_journal(**text);
  if (!records) return std::unexpected(WalletError::text(std::string(kJournalRecovery)));
  return std::move(*records);
}

std::expected<void, WalletError> journal_record(const std::string& hash, uint64_t chain_id,
                                                const std::string& from, const std::string& status) {
  std::lock_guard lk(g_journal_mu);
  auto records = journal_load();
  if (!records) return std::unexpected(records.error());
  auto it = std::find_if(records->begin(), records->end(),
                         [&](const Transaction& t) { return t.hash == hash && t.chain_id == chain_id; });
  if (it != records->end()) it->status = status;
  else records->push_back(Transaction{hash, chain_id, from, status});
  if (records->size() > kJournalKeep) {
    auto old = std::find_if(records->begin(), records->end(), [](const Transaction& t) { return t.status != "pending"; });
    if (old != records->end()) records->erase(old);
  }
  if (!core::write_atomic(journal_path(), journal_text(*records))) {
    return std::unexpected(WalletError::of(WalletErrorKind::Io));
  }
  return {};
}

std::expected<std::optional<Transaction>, WalletError> journal_latest(const std::string& from, uint64_t chain_id) {
  std::lock_guard lk(g_journal_mu);
  auto records = journal_load();
  if (!records) return std::unexpected(records.error());
  for (auto it = records->rbegin(); it != records->rend(); ++it) {
    if (it->chain_id == chain_id && core::ascii_iequal(it->from, from)) return std::optional<Transaction>(*it);
  }
  return std::optional<Transaction>();
}

std::string receipt_status(const std::optional<core::json>& receipt) {
  if (!receipt || !receipt->is_object()) return "pending";
  auto s = receipt->find("status");
  if (s == receipt->end() || !s->is_string()) return "pending";
  if (*s == "0x1") return "confirmed";
  if (*s == "0x0") return "reverted";
  return "pending";
}

std::optional<std::string> fetch_receipt_verdict(const Transaction& t) {
  std::string url = core::chain_rpc(t.chain_id);
  if (url.empty()) return std::nullopt;
  RpcClient c = rpc_client_new(url, 4);
  auto r = eth_getTransactionReceipt(c, t.hash);
  if (!r || !*r) return std::nullopt;
  std::string s = receipt_status(*r);
  if (s == "pending") return std::nullopt;
  return s;
}

Transaction journal_refresh(const Transaction& t) {
  if (t.status != "pending") return t;
  auto verdict = fetch_receipt_verdict(t);
  if (!verdict) return t;
  if (!journal_record(t.hash, t.chain_id, t.from, *verdict)) return t;
  Transaction out = t;
  out.status = *verdict;
  return out;
}

core::json transaction_status(uint64_t chain_id, const std::string& tx) {
  const core::json unknown = {{"ok", false}, {"error", "Unknown transaction"}};
  std::optional<Transaction> found;
  {
    std::lock_guard lk(g_journal_mu);
    auto records = journal_load();
    if (!records) return unknown;
    for (auto& t : *records) {
      if (t.hash == tx && t.chain_id == chain_id) {
        found = t;
        break;
      }
    }
  }
  if (!found) return unknown;
  Transaction now = journal_refresh(*found);
  return {{"ok", true}, {"tx", now.hash}, {"tx_chain_id", now.chain_id}, {"tx_status", now.status}};
}

}  // namespace ombrix::rhc
