#include "rhc/scan/addr.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/index/client.h"
#include "rhc/index/fetch.h"
#include "rhc/index/read.h"
#include "rhc/liq/snapshot.h"
#include "rhc/scan/device.h"
#include "rhc/scan/head.h"
#include "rhc/scan/mod.h"
#include "rhc/scan/search.h"
#include "rhc/scan/token.h"
#include "rhc/scan/tx.h"

namespace ombrix::rhc::scan {

namespace {

using index::field;
using index::member;

json rpc_request(int id, const char* method, json params) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

std::string text_result(const json& v, const char* fallback) {
  return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

}  // namespace

double parse_amount_text(std::string_view text) {
  std::string_view t = core::trim_space(text);
  std::string digits;
  for (char c : t) {
    if ((c >= '0' && c <= '9') || c == '.') digits += c;
    else if (c != ',') break;
  }
  if (digits.empty()) return 0;
  auto v = core::decimal_number(digits);
  return v && std::isfinite(*v) ? *v : 0;
}

std::optional<std::string_view> filter_addr_cursor(std::optional<std::string_view> cursor) {
  if (!cursor) return cursor;
  std::string_view t = core::trim_space(*cursor);
  if (t.empty()) return cursor;
  auto v = core::parse_lenient(t);
  if (v && v->is_object()) {
    if (v->contains("to") && !v->contains("items_count")) return std::nullopt;
    return cursor;
  }
  if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return cursor;
}

void copy_addr_tab(const json& entry, json& view, const char* section, const char* items, const char* next) {
  const json* s = member(entry, section);
  if (!s) return;
  if (const json* it = member(*s, "items")) view[items] = *it;
  const json* n = member(*s, "next");
  view[next] = n ? *n : json(nullptr);
}

json merge_addr_index(json view, const std::string& address, std::optional<std::string_view> tab,
                      std::optional<std::string_view> cursor) {
  index::start_scan_addr(address, tab, cursor);
  const std::string usdg_text = field(view, "usdg").is_string() ? view["usdg"].get<std::string>() : "0 USDG";
  if (field(view, "contract") == true) index::start_scan_contract(address);
  auto entry = index::index_cache_get(index::address_cache(), index::index_cache_key(address, tab, cursor));
  // An entry all of whose reads failed is an outage, not an empty history: the view stays in its
  // warm-up state and says what is down. Tabs whose own read failed are named.
  json failed_tabs = json::array();
  bool answered = false;
  if (entry && entry->is_object()) {
    for (auto [section, tab_id] : {std::pair{"info", ""}, {"txs", "txs"}, {"xfers", "xfers"}, {"tokens", "tokens"},
                                   {"internal", "internal"}, {"events", "events"}}) {
      const json* s = member(*entry, section);
      if (s && !s->is_null()) answered = true;
      else if (*tab_id) failed_tabs.push_back(tab_id);
    }
  }
  std::string index_code;
  if (entry)
    if (const json& e = field(*entry, "error"); e.is_string()) index_code = e.get<std::string>();
  const bool indexed = entry.has_value() && (answered || index_code.empty());
  if (!index_code.empty()) {
    view["index_error"] = index::index_failure_text(index_code);
    view["index_failed"] = std::move(failed_tabs);
    if (!indexed) view["error"] = index_code;
  }
  if (entry && entry->is_object()) {
    if (const json* info = member(*entry, "info")) {
      for (const char* k : {"name", "ens", "creator", "creation_tx"}) {
        const json* v = member(*info, k);
        view[k] = v ? *v : json("");
      }
      const json* verified = member(*info, "verified");
      view["verified"] = verified ? *verified : json(false);
      if (field(*info, "contract") == true) view["contract"] = true;
    }
    copy_addr_tab(*entry, view, "txs", "txs", "txs_next");
    copy_addr_tab(*entry, view, "xfers", "token_transfers", "xfers_next");
    copy_addr_tab(*entry, view, "internal", "internal", "internal_next");
    copy_addr_tab(*entry, view, "events", "events", "events_next");
    if (const json* tokens = member(*entry, "tokens")) {
      json items = field(*tokens, "items").is_array() ? (*tokens)["items"] : json::array();
      std::vector<json> rows(items.begin(), items.end());
      usdg_first(rows);
      view["tokens"] = json(rows);
      const json* next = member(*tokens, "next");
      view["tokens_next"] = next ? *next : json(nullptr);
    }
  }
  if (auto contract = index::read_contract_cache(address); contract && contract->is_object()) {
    for (const char* k : {"abi", "compiler", "optimization", "optimization_runs", "language", "license", "proxy",
                          "implementation"})
      if (const json* v = member(*contract, k)) view[k] = *v;
    // The verified source text travels under its own key; "source" is the answer's origin.
    if (const json* v = member(*contract, "source")) view["source_code"] = *v;
    if (field(*contract, "verified") == true) view["verified"] = true;
    const json& name = field(*contract, "name");
    const json& mine = field(view, "name");
    if (name.is_string() && !name.get_ref<const std::string&>().empty() &&
        !(mine.is_string() && !mine.get_ref<const std::string&>().empty()))
      view["name"] = name;
  }
  const json& tokens = field(view, "tokens");
  if ((!tokens.is_array() || tokens.empty()) && parse_amount_text(usdg_text) > 0) {
    const std::string usdg(index::kUsdgAddress);
    view["tokens"] = json::array({json{{"token", usdg}, {"address", usdg}, {"name", "USDG"}, {"symbol", "USDG"},
                                       {"usdg", true}, {"amount", usdg_text}}});
  }
  if (view["tokens"].is_array()) {
    for (auto& row : view["tokens"]) {
      if (!row.is_object()) continue;
      const json& t = field(row, "token");
      std::string token = t.is_string() ? t.get<std::string>() : index::text_or(row, "address");
      double price = 0;
      if (field(row, "usdg") == true || (token.size() == 42 && index::is_usdg_address(token))) {
        price = 1.0;
      } else if (auto liq = liq::find_liq_token(token)) {
        const json& p = field(*liq, "price_usd");
        if (p.is_number()) price = p.get<double>();
      }
      if (!(price > 0)) continue;
      row["price_usd"] = price;
      const json& amount = field(row, "amount");
      if (!amount.is_string()) continue;
      double units = parse_amount_text(amount.get_ref<const std::string&>());
      if (!(units > 0)) continue;
      double value = price * units;
      if (std::isfinite(value) && value > 0) row["usd"] = dollars_text(value);
    }
  }
  view["indexed"] = indexed;
  view["loading"] = !indexed;
  view["source"] = indexed ? "index" : "rpc";
  if (!indexed && !view.contains("error")) view["error"] = "index wait";
  return view;
}

std::expected<json, std::string> addr_view(std::string_view a, std::optional<std::string_view> tab,
                                           std::optional<std::string_view> cursor) {
  std::string address;
  if (SearchQuery q = classify_query(a); q.kind == SearchQuery::Kind::Addr) {
    address = q.text;
  } else {
    std::string_view t = core::trim_space(a);
    if (t.size() != 42 || !t.starts_with("0x")) return std::unexpected("bad address");
    address = core::ascii_lower(t);
  }
  auto number = scan_rpc("eth_blockNumber", json::array());
  if (!number) return std::unexpected(number.error());
  auto head = head_quantity(*number);
  if (!head) return std::unexpected("decode");
  cursor = filter_addr_cursor(cursor);

  // USDG where this chain has one the wallet knows (the testnet's from the wallet's own file).
  const std::optional<std::string> usdg_at = chain_usdg_address();
  const bool read_usdg = usdg_at.has_value();
  const std::string usdg_call = "0x70a08231" + std::string(24, '0') + address.substr(2);
  std::vector<json> requests = {
      rpc_request(1, "eth_getBalance", json::array({address, "latest"})),
      rpc_request(2, "eth_getTransactionCount", json::array({address, "latest"})),
      rpc_request(3, "eth_getCode", json::array({address, "latest"})),
  };
  if (read_usdg)
    requests.push_back(rpc_request(
        4, "eth_call", json::array({json{{"to", *usdg_at}, {"data", usdg_call}}, "latest"})));
  auto results = scan_rpc_batch(requests);
  results.resize(4);
  // A read that failed is named under "unread" and its figure is null: never a zero it did not read.
  json unread = json::array();
  auto amount = [&](const json& v, unsigned decimals, const char* unit, const char* key) -> json {
    std::optional<std::string> digits = v.is_string() ? hex_word_digits(v.get_ref<const std::string&>()) : std::nullopt;
    if (!digits) {
      unread.push_back(key);
      return nullptr;
    }
    return digits_amount_text(*digits, decimals, unit);
  };
  const bool code_read = results[2].is_string();
  if (!code_read) unread.push_back("code");
  const std::string code = text_result(results[2], "0x");
  const bool has_code = code.size() >= 5;
  json view = json::object();
  view["ok"] = true;
  view["address"] = address;
  view["contract"] = has_code;
  view["eth"] = amount(results[0], 18, "ETH", "eth");
  view["usdg"] = read_usdg ? amount(results[3], 6, "USDG", "usdg") : json(nullptr);
  const std::optional<uint64_t> nonce = results[1].is_string() ? head_quantity(results[1]) : std::nullopt;
  if (!nonce) unread.push_back("nonce");
  view["nonce"] = nonce ? json(*nonce) : json(nullptr);
  view["unread"] = std::move(unread);
  view["code"] = has_code ? json(code) : json(nullptr);
  view["code_bytes"] = has_code ? (code.size() - 2) / 2 : 0;
  view["transfers"] = json::array();
  view["events"] = json::array();
  view["span"] = 2048;
  view["head"] = *head;
  view["now"] = core::unix_secs();
  view["chain"] = scan_chain_name();
  view["chain_id"] = scan_chain();
  if (!scan_on_mainnet()) {
    // The outside explorer indexes the mainnet only: a testnet address shows what its node and this
    // device know, its own sends from the journal, and says so; it is never waiting for an index.
    view["source"] = "rpc";
    view["no_index"] = true;
    view["indexed"] = false;
    view["loading"] = false;
    view["txs"] = own_sends(address);
    view["txs_next"] = nullptr;
    return view;
  }
  return merge_addr_index(std::move(view), address, tab, cursor);
}

}  // namespace ombrix::rhc::scan
