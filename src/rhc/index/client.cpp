/*
 * Reads the block explorer over HTTP and keeps what it answered. index_get asks the failure latch
 * first, then fetches, and sets or clears the latch by the outcome. index_cached_list puts an
 * optional slot in front of it for first pages and maps the rows, while the keyed caches and
 * in-flight sets are plain stores, each under its own mutex. The latch, the HTTP client and the
 * caches are made on first use and never destroyed, so a thread still running at exit finds them
 * alive.
 */
#include "rhc/index/client.h"

#include <cstdio>
#include <memory>

#include "core/clock.h"
#include "core/endpoints.h"
#include "core/http.h"
#include "core/text.h"
#include "rhc/scan/mod.h"

namespace ombrix::rhc::index {

namespace {

// The latch belongs to the explorer that failed: a reloaded endpoint table with another
// explorer address is not held back by it.
struct Latch {
  std::mutex mu;
  std::optional<uint64_t> set_ms;
  std::string message;
  std::string base;
};
Latch& latch() {
  static auto* l = new Latch;
  return *l;
}

// Below 2.5 s: whole seconds below 2, or exactly 2 with under half a second more.
constexpr uint64_t kLatchMs = 2500;

// One client for the whole process, so that requests from different threads can share its idle
// connections.
core::HttpClient& client() {
  static auto* c = new core::HttpClient(core::HttpOptions{
      .timeout_secs = 10,
      .user_agent = "ombrix-scan/0.1",
      .max_idle_per_host = 16,
      .idle_secs = 60,
      .http1_only = true,
  });
  return *c;
}

void diagnostic(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

// The endpoint is looked up before the lock is taken, so the mutex is not held during that call.
// Setting the latch again restarts its time.
void set_index_latch(std::string message) {
  std::string base = core::endpoint("explorer.4663");
  auto& l = latch();
  std::lock_guard lk(l.mu);
  l.set_ms = core::mono_millis();
  l.message = std::move(message);
  l.base = std::move(base);
}

std::expected<json, std::string> index_get(std::string_view path) {
  const std::string base = core::endpoint("explorer.4663");
  {
    auto& l = latch();
    std::lock_guard lk(l.mu);
    // Answers with the stored failure and sends nothing. The call is refused at 2499 ms and goes
    // out at 2500 ms; an expired latch is passed over here, not cleared.
    if (l.set_ms && l.base == base && core::mono_millis() - *l.set_ms < kLatchMs) return std::unexpected(l.message);
  }
  // The path is used as given, so the caller must have escaped its segments and added any query.
  const std::string url = base + "/api/v2" + std::string(path);
  auto r = client().get(url);
  if (!r) {
    const auto& e = r.error();
    std::string head = e.message;
    // The message may already end in ": " and the detail. "connect failed: timed out" with the
    // detail "timed out" is cut to "connect failed", so the detail is printed once, on its own
    // line.
    if (!e.detail.empty() && head.ends_with(": " + e.detail)) head.resize(head.size() - e.detail.size() - 2);
    diagnostic("index wait: " + head);
    if (!e.detail.empty()) diagnostic("index wait: " + e.detail);
    set_index_latch("index wait");
    return std::unexpected("index wait");
  }
  if (r->status < 200 || r->status > 299) {
    diagnostic("index offline: " + std::to_string(r->status));
    // 429 and 5xx concern the server as a whole and hold back later calls. Another status, such as
    // 404, may concern this path alone and must not block the rest.
    if (r->status == 429 || (r->status >= 500 && r->status <= 599)) set_index_latch("index offline");
    return std::unexpected("index offline");
  }
  auto v = core::parse_lenient(r->body);
  if (!v) {
    set_index_latch("index wait");
    return std::unexpected("index wait");
  }
  {
    auto& l = latch();
    std::lock_guard lk(l.mu);
    // A read that was already under way when another thread set the latch ends it early by
    // succeeding.
    l.set_ms.reset();
    l.message.clear();
  }
  return std::move(*v);
}

std::string index_failure_text(std::string_view code) {
  if (code == "index wait") return "The block explorer could not be reached or sent an unreadable answer (index wait).";
  if (code == "index offline") return "The block explorer answered with an error (index offline).";
  return std::string(code);
}

std::optional<json> IndexSlot::fresh(uint64_t ttl_secs) const {
  std::lock_guard lk(mu);
  if (!fetched_ms) return std::nullopt;
  // With a limit of 6, an entry is fresh at 5999 ms and stale at 6000 ms; with 0 it is never
  // fresh.
  if ((core::mono_millis() - *fetched_ms) / 1000 >= ttl_secs) return std::nullopt;
  return value;
}
std::optional<json> IndexSlot::any() const {
  std::lock_guard lk(mu);
  if (!fetched_ms) return std::nullopt;
  return value;
}
void IndexSlot::put(json v) {
  std::lock_guard lk(mu);
  value = std::move(v);
  fetched_ms = core::mono_millis();
}

// An item the mapper rejects is skipped, so there may be fewer rows than items. An answer without
// an "items" array gives no rows, not an error.
std::vector<json> index_page_rows(const json& value, RowMapper mapper) {
  std::vector<json> rows;
  if (!value.is_object()) return rows;
  auto it = value.find("items");
  if (it == value.end() || !it->is_array()) return rows;
  rows.reserve(it->size());
  for (const auto& item : *it)
    if (auto row = mapper(item)) rows.push_back(std::move(*row));
  return rows;
}

IndexPage index_page_of(const json& value, RowMapper mapper) {
  IndexPage p;
  p.rows = index_page_rows(value, mapper);
  if (value.is_object()) {
    auto it = value.find("next_page_params");
    if (it != value.end() && it->is_object() && !it->empty()) p.next = *it;
  }
  return p;
}

namespace {
bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool query_char(char c) { return name_char(c) || c == '%' || c == '&' || c == '-' || c == '.' || c == '='; }
}  // namespace

// Accepts a cursor in two forms: a JSON object such as {"block_number":12,"index":3}, which
// becomes "block_number=12&index=3", or a ready query text. An empty result means the first page.
std::string cursor_query(std::optional<std::string_view> cursor) {
  if (!cursor) return "";
  std::string_view t = core::trim_space(*cursor);
  if (t.empty()) return "";
  auto v = core::parse_lenient(t);
  if (v && v->is_object()) {
    std::string out;
    for (const auto& [name, value] : v->items()) {  // std::map order: ascending bytes
      // A name with other characters is skipped, not escaped, and so is a null, array or object
      // value; the remaining pairs still go out.
      bool ok = !name.empty();
      for (char c : name) ok = ok && name_char(c);
      if (!ok) continue;
      std::string text;
      if (value.is_boolean()) text = value.get<bool>() ? "true" : "false";
      else if (value.is_number()) text = value.dump();
      else if (value.is_string()) text = scan::percent_encode(value.get_ref<const std::string&>());
      else continue;
      if (!out.empty()) out += '&';
      out += name + "=" + text;
    }
    return out;
  }
  // The accepted characters include no "/", "?", "#" or space, so a ready text can add parameters
  // but can't change the path. One bad character drops the whole text.
  for (char c : t)
    if (!query_char(c)) return "";
  return std::string(t);
}

std::string index_cursor_path(std::string_view path, std::optional<std::string_view> cursor) {
  std::string q = cursor_query(cursor);
  if (q.empty()) return std::string(path);
  return std::string(path) + (path.find('?') == std::string_view::npos ? "?" : "&") + q;
}

std::expected<IndexPage, std::string> index_cached_list(std::string_view path, std::optional<std::string_view> cursor,
                                                        IndexSlot* slot, uint64_t ttl_secs, RowMapper mapper) {
  const std::string request = index_cursor_path(path, cursor);
  // The slot holds the first page alone, so a request with a cursor must neither read nor
  // overwrite it. A blank cursor counts as none, as it does in cursor_query.
  const bool use_slot = slot && (!cursor || core::trim_space(*cursor).empty());
  if (use_slot)
    if (auto v = slot->fresh(ttl_secs)) return index_page_of(*v, mapper);
  auto got = index_get(request);
  if (!got) {
    // After a failure, old rows are preferred to an error. The slot's time is left alone, so the
    // next call tries the explorer again.
    if (use_slot)
      if (auto v = slot->any()) return index_page_of(*v, mapper);
    return std::unexpected(got.error());
  }
  // The whole answer is stored, not the mapped rows, so each later read runs its mapper again.
  if (use_slot) slot->put(*got);
  return index_page_of(*got, mapper);
}

// Sends no request and ignores the age of the entry; nothing comes back until a first put.
std::optional<IndexPage> peek_index_list(const IndexSlot& slot, RowMapper mapper) {
  auto v = slot.any();
  if (!v) return std::nullopt;
  return index_page_of(*v, mapper);
}

// Both bars are written even for absent parts, so "a|x|" and "a||x" stay different keys. The
// address is lower-cased, the other parts keep their case, and a blank part equals a missing one.
std::string index_cache_key(std::string_view address, std::optional<std::string_view> first,
                            std::optional<std::string_view> second) {
  std::string key = core::ascii_lower(core::trim_space(address));
  key += '|';
  if (first) key += core::trim_space(*first);
  key += '|';
  if (second) key += core::trim_space(*second);
  return key;
}

// Age is not checked here: an entry past its 20 seconds can still be shown until it is replaced or
// the map is emptied.
std::optional<json> index_cache_get(const ResultCache& cache, const std::string& key) {
  std::lock_guard lk(cache.mu);
  auto it = cache.map.find(key);
  if (it == cache.map.end()) return std::nullopt;
  return it->second.value;
}

void index_cache_put(ResultCache& cache, std::string key, json value) {
  std::lock_guard lk(cache.mu);
  // The test comes before the insert, so the map can hold 65 entries; the next put empties it
  // first, even when it only replaces an existing key.
  if (cache.map.size() > 64) cache.map.clear();
  cache.map.insert_or_assign(std::move(key), ResultCache::Entry{core::mono_millis(), std::move(value)});
}

bool index_cache_fresh(const ResultCache& cache, const std::string& key) {
  std::lock_guard lk(cache.mu);
  auto it = cache.map.find(key);
  return it != cache.map.end() && (core::mono_millis() - it->second.stored_ms) / 1000 < 20;
}

size_t index_cache_size(const ResultCache& cache) {
  std::lock_guard lk(cache.mu);
  return cache.map.size();
}

// Test and insert happen under one lock, so of two threads with the same key just one gets true.
// That one must see to clear_inflight, or the key stays blocked.
bool inflight_insert(InflightSet& set, const std::string& key) {
  std::lock_guard lk(set.mu);
  return set.keys.insert(key).second;
}

void clear_inflight(InflightSet& set, const std::string& key) {
  std::lock_guard lk(set.mu);
  set.keys.erase(key);
}

ResultCache& tx_cache() {
  static auto* c = new ResultCache;
  return *c;
}
ResultCache& address_cache() {
  static auto* c = new ResultCache;
  return *c;
}
ResultCache& contract_cache() {
  static auto* c = new ResultCache;
  return *c;
}
ResultCache& token_cache() {
  static auto* c = new ResultCache;
  return *c;
}

// The key must be formed just as start_scan_tx forms it, trimmed and in lower case, or the lookup
// misses.
std::optional<json> read_tx_cache(std::string_view hash) {
  return index_cache_get(tx_cache(), core::ascii_lower(core::trim_space(hash)));
}
std::optional<json> read_contract_cache(std::string_view address) {
  return index_cache_get(contract_cache(), core::ascii_lower(core::trim_space(address)));
}
std::optional<json> read_token_cache(std::string_view address, std::optional<std::string_view> transfers,
                                     std::optional<std::string_view> holders) {
  return index_cache_get(token_cache(), index_cache_key(address, transfers, holders));
}
void write_token_cache(std::string_view address, std::optional<std::string_view> transfers,
                       std::optional<std::string_view> holders, const json& value) {
  index_cache_put(token_cache(), index_cache_key(address, transfers, holders), value);
}

}  // namespace ombrix::rhc::index
