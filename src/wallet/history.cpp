#include "wallet/history.h"

#include <map>
#include <mutex>
#include <set>

#include "core/http.h"
#include "core/json.h"
#include "core/text.h"
#include "rhc/journal.h"
#include "wallet/amount.h"
#include "wallet/snapshot.h"

namespace ombrix::wallet {

using core::json;

namespace {

std::mutex g_scan_mu;
ScanApi g_scan;

std::string scan_api(std::string_view kind, std::string_view query) {
  ScanApi api;
  {
    std::lock_guard lk(g_scan_mu);
    api = g_scan;
  }
  if (!api) return R"({"error":"explorer unavailable","ok":false})";
  return api(kind, query);
}

// A decimal text, optionally with one leading "+", of at most `max`.
std::optional<core::u128> plus_decimal(const std::string& s, core::u128 max) {
  std::string_view v = s;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  auto n = core::u128_from_string(v);
  if (!n || *n > max) return std::nullopt;
  return n;
}

unsigned token_decimals(const json* token) {
  const json* d = token ? core::member(*token, "decimals") : nullptr;
  if (!d) return 18;
  if (d->is_number_unsigned()) return static_cast<unsigned>(d->get<uint64_t>() & 0xff);
  if (d->is_number_integer()) {
    int64_t i = d->get<int64_t>();
    return i >= 0 ? static_cast<unsigned>(i & 0xff) : 18;
  }
  if (d->is_string()) {
    auto n = plus_decimal(d->get_ref<const std::string&>(), 255);
    return n ? static_cast<unsigned>(*n) : 18;
  }
  return 18;
}

std::string base_without_slash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// The members both sources share: tx, url, from, to, peer, dir.
json base_row(const std::string& hash, const std::string& base, std::string from, std::string to, bool incoming) {
  json row = json::object();
  row["tx"] = hash;
  row["url"] = base + "/tx/" + hash;
  row["peer"] = incoming ? from : to;
  row["from"] = std::move(from);
  row["to"] = std::move(to);
  row["dir"] = incoming ? "in" : "out";
  return row;
}

std::string text_or_empty(const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

// Rows from the REST API's `items`, or nothing when the source failed.
std::optional<json> rest_rows(const std::string& address, const std::string& base) {
  core::HttpOptions o;
  o.timeout_ms = 1500;
  o.user_agent = "ombrix/0.1";
  core::HttpClient client(o);
  auto res = client.get(base + "/api/v2/addresses/" + address + "/token-transfers");
  if (!res) return std::nullopt;
  auto body = core::parse_lenient(res->body);
  if (!body || !body->is_object()) return std::nullopt;
  const json* items = core::member(*body, "items");
  if (!items || !items->is_array()) return std::nullopt;

  json rows = json::array();
  const std::string me = core::ascii_lower(address);
  for (const json& item : *items) {
    if (rows.size() >= kHistoryRows) break;
    std::string from = explorer_ref_text(core::member(item, "from"));
    std::string to = explorer_ref_text(core::member(item, "to"));
    const json* h = core::member(item, "transaction_hash");
    if (!h) h = core::member(item, "tx_hash");
    if (!h || !h->is_string() || h->get_ref<const std::string&>().empty()) continue;
    std::string hash = h->get<std::string>();

    const json* token = core::member(item, "token");
    if (token && !token->is_object()) token = nullptr;
    const json* sym = token ? core::member(*token, "symbol") : nullptr;
    std::string symbol = sym && sym->is_string() ? sym->get<std::string>() : "token";
    unsigned decimals = token_decimals(token);

    core::u128 value = 0;
    if (const json* total = core::member(item, "total")) {
      const json* v = core::member(*total, "value");
      if (v && v->is_string())
        if (auto n = plus_decimal(v->get_ref<const std::string&>(), core::U128_MAX)) value = *n;
    }
    std::string type = text_or_empty(core::member(item, "type"));
    std::string method = text_or_empty(core::member(item, "method"));
    bool incoming = core::ascii_lower(to) == me;
    std::string kind;
    if (type.find("mint") != std::string::npos || method == "mint") kind = "mint";
    else if (type.find("burn") != std::string::npos || method == "redeem") kind = "burn";
    else if (method == "stake") kind = "stake";
    else if (method == "unstake") kind = "unstake";
    else kind = incoming ? "in" : "out";

    json row = base_row(hash, base, std::move(from), std::move(to), incoming);
    row["amount"] = format_units(value, decimals);
    row["symbol"] = symbol;
    row["kind"] = kind;
    const json* ts = core::member(item, "timestamp");
    row["ts"] = ts ? *ts : json("");
    rows.push_back(std::move(row));
  }
  return rows;
}

json scan_rows(const std::string& address, const std::string& base) {
  json rows = json::array();
  auto answer = core::parse_lenient(scan_api("addr", "a=" + core::ascii_lower(address)));
  if (!answer) return rows;
  const json* list = nullptr;
  if (answer->is_object()) {
    const json* addr = core::member(*answer, "addr");
    list = addr ? core::member(*addr, "transfers") : nullptr;
    if (!list) list = core::member(*answer, "token_transfers");
    if (!list) list = core::member(*answer, "transfers");
  }
  if (!list || !list->is_array()) return rows;
  const std::string me = core::ascii_lower(address);
  for (const json& el : *list) {
    if (rows.size() >= kHistoryRows) break;
    if (!el.is_object()) continue;
    const json* h = core::member(el, "tx");
    if (!h) h = core::member(el, "hash");
    if (!h || !h->is_string() || h->get_ref<const std::string&>().empty()) continue;
    std::string hash = h->get<std::string>();
    std::string from = explorer_ref_text(core::member(el, "from"));
    std::string to = explorer_ref_text(core::member(el, "to"));
    bool incoming = core::ascii_lower(to) == me;
    json row = base_row(hash, base, std::move(from), std::move(to), incoming);
    const json* amount = core::member(el, "amount");
    row["amount"] = amount ? *amount : json("");
    const json* symbol = core::member(el, "symbol");
    row["symbol"] = symbol ? *symbol : json("");
    row["kind"] = incoming ? "in" : "out";
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::string explorer_ref_text(const json* value) {
  if (!value) return "";
  if (value->is_string()) return value->get<std::string>();
  if (!value->is_object()) return "";
  const json* inner = core::member(*value, "hash");
  if (!inner) inner = core::member(*value, "address_hash");
  return inner && inner->is_string() ? inner->get<std::string>() : "";
}

void set_scan_api(ScanApi api) {
  std::lock_guard lk(g_scan_mu);
  g_scan = std::move(api);
}

TransferHistory transfer_history_of(const std::string& address, const std::string& explorer, bool testnet) {
  const std::string base = base_without_slash(explorer);
  if (auto rows = rest_rows(address, base)) return {std::move(*rows), true};
  if (testnet) return {};
  json rows = scan_rows(address, base);
  const bool reached = !rows.empty();
  return {std::move(rows), reached};
}

json transfer_history(const std::string& address, const std::string& explorer, bool testnet) {
  return transfer_history_of(address, explorer, testnet).rows;
}

json journal_activity(const std::string& address, uint64_t chain_id) {
  json rows = json::array();
  auto records = rhc::journal_load();
  if (!records) return rows;
  const std::string me = core::ascii_lower(address);
  // What each send did, read back from its chain by the system explorer: kind, method, amount and
  // token, counterparty with its name, and time. A send it could not read keeps the journal's word.
  std::map<std::string, json> chain_rows;
  const std::string query = "a=" + me + (chain_id == 46630 ? "&chain=46630" : "");
  if (auto a = core::parse_lenient(scan_api("sends", query)); a && a->is_object())
    if (const json* list = core::member(*a, "sends"); list && list->is_array())
      for (const json& r : *list)
        if (const json* h = core::member(r, "hash"); h && h->is_string() && !core::member(r, "unread"))
          chain_rows.emplace(core::ascii_lower(h->get<std::string>()), r);
  for (auto it = records->rbegin(); it != records->rend() && rows.size() < kHistoryRows; ++it) {
    if (it->chain_id != chain_id || core::ascii_lower(it->from) != me || it->hash.empty()) continue;
    json row = base_row(it->hash, "", it->from, "", false);
    row["url"] = scan_tx_link(it->hash, it->chain_id);
    for (const char* empty : {"kind", "amount", "symbol", "ts"}) row[empty] = "";
    row["kind"] = "out";
    row["status"] = it->status;
    row["pending"] = it->status == "pending";
    if (auto c = chain_rows.find(core::ascii_lower(it->hash)); c != chain_rows.end()) {
      for (const char* k : {"kind", "method", "amount", "symbol", "peer", "peer_name", "token"})
        if (const json* v = core::member(c->second, k); v && !v->is_null()) row[k] = *v;
      if (const json* to = core::member(c->second, "to"); to && to->is_string()) row["to"] = *to;
      if (const json* ts = core::member(c->second, "ts"); ts && ts->is_number()) row["ts"] = *ts;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

json merge_activity(const json& journal_rows, const json& transfers) {
  std::set<std::string> listed;
  for (const json& r : transfers)
    if (const json* h = core::member(r, "tx"); h && h->is_string()) listed.insert(core::ascii_lower(h->get<std::string>()));
  json out = json::array();
  for (const json& r : journal_rows)
    if (const json* h = core::member(r, "tx"); h && h->is_string() && !listed.contains(core::ascii_lower(h->get<std::string>())))
      out.push_back(r);
  for (const json& r : transfers) out.push_back(r);
  return out;
}

}  // namespace ombrix::wallet
