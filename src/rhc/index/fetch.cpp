/*
 * Gathers what the explorer knows about one transaction, address, contract or token into a single
 * JSON document. Each start function builds a key and, through start_once, starts a named thread
 * unless that key has a fresh result or a running fetch. The thread reads its endpoints one after
 * another, stores the document in the cache of its kind and then removes the key from the
 * in-flight set. Start functions return nothing; the result is picked up from the cache under the
 * same key.
 */
#include "rhc/index/fetch.h"

#include <charconv>
#include <cmath>

#include "core/fresh_state.h"
#include "core/text.h"
#include "core/thread.h"
#include "rhc/index/read.h"
#include "rhc/index/rows.h"
#include "rhc/scan/mod.h"

namespace ombrix::rhc::index {

namespace {


// Each kind of fetch has its own set, so one address can be fetched as an account, a contract and
// a token at the same time without the keys colliding.
InflightSet& tx_inflight() {
  static auto* s = new InflightSet;
  return *s;
}
InflightSet& addr_inflight() {
  static auto* s = new InflightSet;
  return *s;
}
InflightSet& contract_inflight() {
  static auto* s = new InflightSet;
  return *s;
}
InflightSet& token_inflight() {
  static auto* s = new InflightSet;
  return *s;
}

std::string lower_key(std::string_view text) { return core::ascii_lower(core::trim_space(text)); }

// One path segment from request text: bytes outside the unreserved set are escaped, so a value
// can never add segments, a query or a dot segment to the path.
std::string segment(std::string_view text) { return scan::percent_encode(text); }

// Starts `body` on a thread named `name` unless the key is fresh in `cache` or already in flight.
void start_once(ResultCache& cache, InflightSet& inflight, const std::string& key, const char* name,
                std::function<void()> body) {
  // Two threads may both pass this test; the insert below then lets one of them through.
  if (index_cache_fresh(cache, key)) return;
  if (!inflight_insert(inflight, key)) return;
  // When no thread starts, the body that would clear the key never runs, so the key is released
  // here. Otherwise it could never be fetched again.
  if (!core::spawn_named(name, std::move(body))) clear_inflight(inflight, key);
}

// The view points into `s`, which must outlive it.
std::optional<std::string_view> opt_view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}
// Owns the text, because the caller's view may be gone by the time the new thread reads it.
std::optional<std::string> opt_copy(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  return std::string(*s);
}

// The rows of a page as a JSON array, or null for a failed read.
json rows_or_null(const std::expected<IndexPage, std::string>& page) {
  if (!page) return nullptr;
  json out = json::array();
  for (const auto& row : page->rows) out.push_back(row);
  return out;
}
json page_or_null(const std::expected<IndexPage, std::string>& page) {
  return page ? index_page_json(*page) : json(nullptr);
}

// The same rule as in index_page_of, but as a JSON null when there is no further page, ready to be
// put into a document.
json next_or_null(const json& answer) {
  const json* next = member(answer, "next_page_params");
  if (next && next->is_object() && !next->empty()) return *next;
  return nullptr;
}

}  // namespace

// Fresh: the four detail caches empty.
[[maybe_unused]] const bool g_fetch_fresh = core::register_fresh_state([] {
  // One lock is held at a time, so no lock order matters. The in-flight sets are left alone: a
  // fetch already running still stores its result after the caches were emptied.
  for (ResultCache* c : {&tx_cache(), &address_cache(), &contract_cache(), &token_cache()}) {
    std::lock_guard lk(c->mu);
    c->map.clear();
  }
});

// Normalises the hash as start_scan_tx does, so any letter case finds the running fetch.
bool tx_fetch_running(std::string_view hash) {
  auto& set = tx_inflight();
  std::lock_guard lk(set.mu);
  return set.keys.count(lower_key(hash)) > 0;
}

// ---- transaction ----

std::expected<json, std::string> fetch_tx_detail(std::string_view hash) {
  // The base row comes from map_index_tx; the steps below add to it the fields that need the full
  // record.
  auto record = index_get("/transactions/" + segment(hash));
  if (!record) return std::unexpected(record.error());
  auto row = map_index_tx(*record);
  if (!row) return std::unexpected("tx not found");
  // The fields below can only be added to an object, so any other row is returned as mapped.
  if (!row->is_object()) return std::move(*row);
  json& r = *row;
  r["ok"] = true;
  r["decoded"] = map_decoded_input(member(*record, "decoded_input"));
  // A missing or empty raw input leaves the row's "input" as the mapper made it. "0x" is not empty
  // and is copied.
  if (const json* raw = member(*record, "raw_input"); raw && raw->is_string() && !raw->get_ref<const std::string&>().empty())
    r["input"] = *raw;
  // A missing, unreadable or zero amount does not replace what the row already holds.
  if (const json* used = member(*record, "gas_used"))
    if (auto n = index_u64(*used); n && *n != 0) r["gas_used"] = *n;
  json revert = index_revert_text(member(*record, "revert_reason"));
  if (!revert.is_null()) r["revert"] = std::move(revert);
  return std::move(*row);
}

// `hash` must already be the normalised key, since it names the cache entry as well as the path.
// The three reads fail independently, each leaving null in its field. "ok" says that the fetch has
// finished, so the document is stored, and counts as fresh for 20 seconds, even when reads failed.
void run_scan_tx(std::string hash) {
  auto tx = fetch_tx_detail(hash);
  const std::string base = "/transactions/" + segment(hash);
  // No slot is passed, so each list read goes to index_get; reuse comes from the keyed cache
  // alone. If the read before it has just set the latch, these return at once.
  auto logs = index_cached_list(base + "/logs", std::nullopt, nullptr, 6, map_index_log);
  auto internal = index_cached_list(base + "/internal-transactions", std::nullopt, nullptr, 6, map_index_internal_tx);
  json detail = json::object();
  detail["ok"] = true;
  detail["tx"] = tx ? std::move(*tx) : json(nullptr);
  detail["logs"] = rows_or_null(logs);
  detail["internal"] = rows_or_null(internal);
  index_cache_put(tx_cache(), hash, std::move(detail));
  // Cleared after the put. In the other order, a start between the two steps would find neither a
  // fresh result nor a running fetch and would fetch again.
  clear_inflight(tx_inflight(), hash);
}

void start_scan_tx(std::string_view hash) {
  // The lambda takes its own copy of the key, because the thread outlives this call.
  std::string key = lower_key(hash);
  start_once(tx_cache(), tx_inflight(), key, "scan-tx", [key] { run_scan_tx(key); });
}

// ---- address ----

json index_page_json(const IndexPage& page) {
  json o = json::object();
  json items = json::array();
  for (const auto& row : page.rows) items.push_back(row);
  o["items"] = std::move(items);
  // "next" is written as null on the last page, so the key is present in each page object.
  o["next"] = page.next ? *page.next : json(nullptr);
  return o;
}

std::expected<json, std::string> fetch_addr_info(std::string_view address) {
  auto record = index_get("/addresses/" + segment(address));
  if (!record) return std::unexpected(record.error());
  const json& r = *record;
  // A missing field or one that is not a boolean counts as false.
  auto flag = [&](const char* key) {
    const json* v = member(r, key);
    return v && v->is_boolean() && v->get<bool>();
  };
  json info = json::object();
  info["ok"] = true;
  info["name"] = text_or(r, "name");
  info["verified"] = flag("is_verified");
  info["contract"] = flag("is_contract");
  info["ens"] = text_or(r, "ens_domain_name");
  info["creator"] = index_ref_text(member(r, "creator_address_hash"));
  info["creation_tx"] = index_ref_text(member(r, "creation_transaction_hash"));
  return info;
}

// Reads the endpoint itself instead of using index_cached_list, because the answer may be a bare
// array, in which index_page_rows would find no rows.
std::expected<IndexPage, std::string> fetch_token_balances(std::string_view address,
                                                           std::optional<std::string_view> cursor) {
  auto answer = index_get(index_cursor_path("/addresses/" + segment(address) + "/token-balances", cursor));
  if (!answer) return std::unexpected(answer.error());
  const json* items = nullptr;
  // `items` points into `answer`, which must stay alive and unchanged until the rows are mapped.
  if (answer->is_array()) items = &*answer;
  else if (const json* it = member(*answer, "items"); it && it->is_array()) items = it;
  IndexPage page;
  if (items)
    for (const auto& el : *items)
      if (auto row = map_index_balance(el)) page.rows.push_back(std::move(*row));
  // A bare array has no place for a cursor, so its page has no next one.
  if (answer->is_object()) {
    json next = next_or_null(*answer);
    if (!next.is_null()) page.next = std::move(next);
  }
  return page;
}

// `key` comes in ready-made because it also covers the tab and the cursor, while `address` is used
// for the paths.
void run_scan_addr(std::string address, std::string key, std::optional<std::string> tab,
                   std::optional<std::string> cursor) {
  // The cursor belongs to the named tab alone; the other lists load their first page. With the tab
  // "xfers" and a cursor, just the token transfers move on. An unknown tab name leaves the cursor
  // unused.
  auto cursor_for = [&](std::string_view name) -> std::optional<std::string_view> {
    if (tab && *tab == name) return opt_view(cursor);
    return std::nullopt;
  };
  const std::string base = "/addresses/" + segment(address);
  auto info = fetch_addr_info(address);
  auto txs = index_cached_list(base + "/transactions", cursor_for("txs"), nullptr, 6, map_index_tx);
  auto xfers = index_cached_list(base + "/token-transfers", cursor_for("xfers"), nullptr, 6, map_index_transfer);
  auto tokens = fetch_token_balances(address, cursor_for("tokens"));
  auto internal = index_cached_list(base + "/internal-transactions", cursor_for("internal"), nullptr, 6,
                                    map_index_internal_tx);
  auto events = index_cached_list(base + "/logs", cursor_for("events"), nullptr, 6, map_index_log);
  json detail = json::object();
  detail["ok"] = true;
  detail["info"] = info ? std::move(*info) : json(nullptr);
  detail["txs"] = page_or_null(txs);
  detail["xfers"] = page_or_null(xfers);
  detail["tokens"] = page_or_null(tokens);
  detail["internal"] = page_or_null(internal);
  detail["events"] = page_or_null(events);
  // The first failure's text, so that the view can tell an outage from an empty history.
  for (const std::string* e : {info ? nullptr : &info.error(), txs ? nullptr : &txs.error(),
                               xfers ? nullptr : &xfers.error(), tokens ? nullptr : &tokens.error(),
                               internal ? nullptr : &internal.error(), events ? nullptr : &events.error()})
    if (e) {
      // The field is absent when all six reads succeeded. The lists that did load are kept beside
      // it, so a partial result can still be shown.
      detail["error"] = *e;
      break;
    }
  index_cache_put(address_cache(), key, std::move(detail));
  clear_inflight(addr_inflight(), key);
}

// Tab and cursor are part of the key, so each page of a tab is an entry of its own, holding all
// six sections.
void start_scan_addr(std::string_view address, std::optional<std::string_view> tab,
                     std::optional<std::string_view> cursor) {
  std::string key = index_cache_key(address, tab, cursor);
  start_once(address_cache(), addr_inflight(), key, "scan-addr",
             [a = std::string(address), key, t = opt_copy(tab), c = opt_copy(cursor)] { run_scan_addr(a, key, t, c); });
}

// ---- contract ----

json index_contract(std::string_view address) {
  auto record = index_get("/smart-contracts/" + segment(address));
  // A failed read gives the same "verified": false as an unverified contract, without the other
  // fields, and run_scan_contract caches it like any answer.
  if (!record) return json{{"verified", false}};
  const json& r = *record;
  const std::string source = text_or(r, "source_code");
  json c = json::object();
  bool verified = !source.empty();
  // An explicit flag wins over the guess from the source text: source code with "is_verified"
  // false is reported as unverified.
  if (const json* v = member(r, "is_verified"); v && v->is_boolean()) verified = v->get<bool>();
  c["verified"] = verified;
  c["name"] = text_or(r, "name");
  c["compiler"] = text_or(r, "compiler_version");
  const json* opt = member(r, "optimization_enabled");
  c["optimization"] = opt && opt->is_boolean() && opt->get<bool>();
  const json* runs = member(r, "optimization_runs");
  // A missing or unreadable number becomes 0.
  c["optimization_runs"] = runs ? index_u64(*runs).value_or(0) : 0;
  c["language"] = text_or(r, "language");
  c["license"] = text_or(r, "license_type");
  c["proxy"] = text_or(r, "proxy_type");
  json implementation = nullptr;
  // Only the first entry is used. Its address is looked for under "address_hash" and then under
  // "address"; with neither, the field stays null.
  if (const json* list = member(r, "implementations"); list && list->is_array() && !list->empty()) {
    const json& first = (*list)[0];
    std::string text = index_ref_text(member(first, "address_hash"));
    if (text.empty()) text = index_ref_text(member(first, "address"));
    if (!text.empty()) implementation = text;
  }
  c["implementation"] = std::move(implementation);
  c["source"] = source;
  const json* abi = member(r, "abi");
  // Copied whole, whatever its JSON type.
  c["abi"] = abi ? *abi : json(nullptr);
  return c;
}

void run_scan_contract(std::string address) {
  // The address passed in is the normalised key, so read_contract_cache finds this entry.
  index_cache_put(contract_cache(), address, index_contract(address));
  clear_inflight(contract_inflight(), address);
}

void start_scan_contract(std::string_view address) {
  std::string key = lower_key(address);
  start_once(contract_cache(), contract_inflight(), key, "scan-contract", [key] { run_scan_contract(key); });
}

// ---- token ----

std::optional<json> holder_row(const json& item, unsigned decimals, std::string_view symbol,
                               std::string_view token_address) {
  // A row is dropped only when the item is no object or names no holder; the other fields have
  // fallbacks.
  if (!item.is_object()) return std::nullopt;
  std::string holder = index_ref_text(member(item, "address"));
  if (holder.empty()) holder = index_ref_text(member(item, "address_hash"));
  if (holder.empty()) return std::nullopt;
  const json* token = member(item, "token");
  std::string item_token;
  if (token) {
    item_token = index_ref_text(member(*token, "address_hash"));
    if (item_token.empty()) item_token = index_ref_text(member(*token, "address"));
  }
  // 42 is the length of "0x" and 40 hex digits, tested before the address is compared. Either the
  // item's own token or the page's token is enough to mark the row.
  const bool usdg = (item_token.size() == 42 && is_usdg_address(item_token)) ||
                    (token_address.size() == 42 && is_usdg_address(token_address));
  std::string row_symbol;
  if (token) row_symbol = text_or(*token, "symbol");
  // The item's own symbol comes first, then "USDG" for a marked row, then the page's symbol.
  if (row_symbol.empty()) row_symbol = usdg ? "USDG" : std::string(symbol);
  // The starting value is 6 for a marked row, else the page's decimals. A readable value in the
  // item replaces either one and is capped at 18, so 30 becomes 18.
  unsigned row_decimals = usdg ? 6 : decimals;
  if (token)
    if (const json* d = member(*token, "decimals"))
      if (auto n = index_u64(*d); n && (d->is_number_unsigned() || d->is_number_integer() || d->is_string()))
        row_decimals = static_cast<unsigned>(std::min<uint64_t>(*n, 18));
  const std::string value = index_num_text(member(item, "value"));
  json pct = nullptr;
  // Taken from a number or from a text that is a number to its last character: "12.5" gives 12.5,
  // while "12.5%" stops early and gives null. NaN starts as the mark for "no value", and isfinite
  // also refuses texts such as "inf".
  if (const json* p = member(item, "percentage")) {
    double d = NAN;
    if (p->is_number()) {
      d = p->get<double>();
    } else if (p->is_string()) {
      std::string_view s = p->get_ref<const std::string&>();
      double parsed = 0;
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
      if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) d = parsed;
    }
    if (std::isfinite(d)) pct = d;
  }
  json row = json::object();
  row["address"] = holder;
  row["amount"] = units_text(value, row_decimals, row_symbol);
  // The unformatted value stays next to the formatted amount, so a reader need not parse the
  // display text.
  row["value"] = value;
  row["pct"] = std::move(pct);
  row["usdg"] = usdg;
  return row;
}

// The token record is required; the two lists are optional. When a list read fails, its fields are
// not set here and the page is still returned and stored.
std::expected<json, std::string> fetch_token_page(std::string_view address, std::optional<std::string_view> transfers,
                                                  std::optional<std::string_view> holders) {
  const std::string base = "/tokens/" + segment(address);
  auto record = index_get(base);
  if (!record) return std::unexpected(record.error());
  auto mapped = map_index_token(*record);
  if (!mapped) return std::unexpected("token not found");
  json page = std::move(*mapped);
  if (page.is_object()) {
    if (auto answer = index_get(index_cursor_path(base + "/transfers", transfers))) {
      json rows = json::array();
      for (auto& row : index_page_rows(*answer, map_index_transfer)) rows.push_back(std::move(row));
      page["transfers"] = std::move(rows);
      page["transfers_next"] = next_or_null(*answer);
    }
    if (auto answer = index_get(index_cursor_path(base + "/holders", holders))) {
      // 18 is used when the mapped page has no unsigned number of decimals, and is also the upper
      // limit.
      unsigned decimals = 18;
      if (const json* d = member(page, "decimals"); d && d->is_number_unsigned())
        decimals = static_cast<unsigned>(std::min<uint64_t>(d->get<uint64_t>(), 18));
      const std::string symbol = text_or(page, "symbol");
      // The requested address stands in when the page has none, so that holder_row can still
      // recognise the token.
      const std::string token_address = text_or(page, "address", address);
      json rows = json::array();
      // The rows are mapped here because a RowMapper is a plain function pointer that gets just
      // the item, while holder_row also needs the page's decimals, symbol and address.
      if (const json* items = member(*answer, "items"); items && items->is_array())
        for (const auto& el : *items)
          if (auto row = holder_row(el, decimals, symbol, token_address)) rows.push_back(std::move(*row));
      page["holder_list"] = std::move(rows);
      page["holders_next"] = next_or_null(*answer);
    }
    page["ok"] = true;
    page["index"] = true;
    page["source"] = "index";
    page["loading"] = false;
    page["degraded"] = false;
  }
  // Uses the same key parts as start_scan_token, so its freshness test finds this entry. The early
  // returns above store nothing, and a failed token can be tried again as soon as its key is
  // cleared.
  write_token_cache(address, transfers, holders, page);
  return page;
}

// The returned page is dropped because fetch_token_page has already cached it. After a failure, an
// older entry under the key stays readable.
void run_scan_token(std::string address, std::optional<std::string> transfers, std::optional<std::string> holders,
                    std::string key) {
  (void)fetch_token_page(address, opt_view(transfers), opt_view(holders));
  clear_inflight(token_inflight(), key);
}

void start_scan_token(std::string_view address, std::optional<std::string_view> transfers,
                      std::optional<std::string_view> holders) {
  // Both cursors are in the key, so moving on in one list fetches and stores the whole page anew.
  std::string key = index_cache_key(address, transfers, holders);
  start_once(token_cache(), token_inflight(), key, "scan-token",
             [a = std::string(address), t = opt_copy(transfers), h = opt_copy(holders), key] {
               run_scan_token(a, t, h, key);
             });
}

}  // namespace ombrix::rhc::index
