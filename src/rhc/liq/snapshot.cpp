/*
 * Keeps the latest liquidity snapshot in memory and on disk and answers queries from it. A
 * background loop first loads the cache file, then refreshes repeatedly, and both feed the same
 * publish step. That step zeroes implausible WETH prices, stores the full snapshot, rewrites the
 * cache and publishes a capped copy. A failed refresh cannot displace a good snapshot. Each of the
 * two slots has its own mutex, the locks are never held together here, and readers receive copies.
 */
#include "rhc/liq/snapshot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/session_loop.h"
#include "core/text.h"
#include "rhc/liq/crawl.h"

namespace ombrix::rhc::liq {

namespace {

// The mutex guards the value; a pointer or reference into the value is valid only while the lock
// is held.
struct Slot {
  std::mutex m;
  std::optional<json> value;
};
// Process-wide and never destroyed: readers on other threads may outlive static destruction.
Slot& liq_full() {
  static auto* s = new Slot;
  return *s;
}
// What liq_api serves: the capped copy of a good snapshot, or a status snapshot while no good one
// is held.
Slot& liq_published() {
  static auto* s = new Slot;
  return *s;
}
// The cache file existed at thread start but could not be read or parsed: keep it aside before
// the first rewrite.
std::atomic<bool> g_cache_set_aside{false};

// Fresh: both slots empty, the crawler not started.
core::SessionLoop g_liq_loop("liq", "rhc-liq", [] {
  g_cache_set_aside = false;
  for (Slot* s : {&liq_full(), &liq_published()}) {
    std::lock_guard lk(s->m);
    s->value.reset();
  }
});

bool has_ok_true(const std::optional<json>& v) { return v && good_snapshot(*v); }

// The pointer refers into obj, so it must not be used after obj changes or goes away.
const json* array_at(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

// Only a boolean true counts; a number or text under "ok" does not.
bool good_snapshot(const json& s) {
  if (!s.is_object()) return false;
  auto it = s.find("ok");
  return it != s.end() && it->is_boolean() && it->get<bool>();
}

std::filesystem::path liq_cache_path() { return core::data_dir() / "liq-cache.json"; }

// Has the same outline as a real snapshot, with zero totals and empty lists, so readers need no
// separate case. Loading is true for "loading" and "rpc wait" and false for other texts.
json liq_status_snapshot(std::string_view text) {
  return {{"ok", false},
          {"loading", text == "loading" || text == "rpc wait"},
          {"error", std::string(text)},
          {"source", "rhc-rpc"},
          {"chain", "Robinhood Chain"},
          {"chain_id", 4663},
          {"stats", {{"pools", 0}, {"tokens", 0}, {"tvl_usd", 0.0}, {"vol24_usd", 0.0}}},
          {"tokens", json::array()},
          {"pools", json::array()},
          {"graph", {{"nodes", json::array()}, {"edges", json::array()}}}};
}

// Acts only on the row whose address, or id when there is no address field, is WETH. The first key
// holding a number decides; when it lies outside 50 to 100000, or no key holds one, every listed
// key is set to 0, including keys the row lacked. A node with a price of 12 ends with both price
// and price_usd at 0.
void zero_bad_eth_price(std::string_view weth, json& row, const std::vector<std::string>& keys) {
  if (!row.is_object()) return;
  std::string id;
  if (auto a = row.find("address"); a != row.end()) id = a->is_string() ? a->get<std::string>() : "";
  else if (auto i = row.find("id"); i != row.end() && i->is_string()) id = i->get<std::string>();
  if (id.size() != weth.size() || !core::ascii_iequal(id, weth)) return;
  double x = 0;
  for (auto& k : keys) {
    auto it = row.find(k);
    if (it != row.end() && it->is_number()) {
      x = num(*it);
      break;
    }
  }
  if (x >= 50 && x < 100000) return;
  for (auto& k : keys) row[k] = 0.0;
}

bool graph_node_before(const json& a, const json& b) {
  auto hub = [](const json& x) {
    if (!x.is_object()) return false;
    auto it = x.find("hub");
    return it != x.end() && it->is_boolean() && it->get<bool>();
  };
  bool ha = hub(a), hb = hub(b);
  if (ha != hb) return ha;
  return num_at(a, "tvl") > num_at(b, "tvl");
}

json cap_liq_snapshot(const json& s) {
  json c = s;
  // Tokens and pools are cut to their first entries without sorting, so the incoming order decides
  // which survive.
  if (auto* t = array_at(c, "tokens"); t && t->size() > 32) c["tokens"].erase(c["tokens"].begin() + 32, c["tokens"].end());
  if (auto* p = array_at(c, "pools"); p && p->size() > 40) c["pools"].erase(c["pools"].begin() + 40, c["pools"].end());
  const json* graph = s.is_object() && s.contains("graph") && s["graph"].is_object() ? &s["graph"] : nullptr;
  std::vector<json> nodes, edges;
  if (graph) {
    if (auto* n = array_at(*graph, "nodes")) nodes = n->get<std::vector<json>>();
    if (auto* e = array_at(*graph, "edges")) edges = e->get<std::vector<json>>();
  }
  // Nodes are sorted and cut before their ids are collected, so an edge is kept only if both of
  // its ends survived.
  std::stable_sort(nodes.begin(), nodes.end(), graph_node_before);
  if (nodes.size() > 48) nodes.resize(48);
  std::set<std::string> ids;
  for (auto& n : nodes)
    if (n.is_object() && n.contains("id") && n["id"].is_string()) ids.insert(core::ascii_lower(n["id"].get<std::string>()));
  std::vector<json> kept;
  for (auto& e : edges) {
    std::string from = core::ascii_lower(text_at(e, "from")), to = core::ascii_lower(text_at(e, "to"));
    if (ids.contains(from) && ids.contains(to)) kept.push_back(std::move(e));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const json& a, const json& b) { return num_at(a, "reserve") > num_at(b, "reserve"); });
  // The cut comes after the filter and the sort, so the 72 places go to the largest edges that can
  // still be drawn.
  if (kept.size() > 72) kept.resize(72);
  c["graph"] = {{"nodes", std::move(nodes)}, {"edges", std::move(kept)}};
  c["capped"] = true;
  return c;
}

// Prices are cleaned before anything is stored, so the full slot, the cache file and the published
// page agree. The file is written outside both locks, so readers do not wait for the disk.
void publish_liq_snapshot(json s) {
  if (s.is_object()) {
    const std::string weth = core::ascii_lower(kWeth);
    if (auto t = s.find("tokens"); t != s.end() && t->is_array())
      for (auto& row : *t) zero_bad_eth_price(weth, row, {"price_usd"});
    if (auto p = s.find("pools"); p != s.end() && p->is_array())
      for (auto& row : *p) {
        if (!row.is_object()) continue;
        if (row.contains("base")) zero_bad_eth_price(weth, row["base"], {"price_usd"});
        if (row.contains("quote")) zero_bad_eth_price(weth, row["quote"], {"price_usd"});
      }
    if (auto g = s.find("graph"); g != s.end() && g->is_object())
      if (auto n = g->find("nodes"); n != g->end() && n->is_array())
        for (auto& row : *n) zero_bad_eth_price(weth, row, {"price", "price_usd"});
  }
  const bool good = good_snapshot(s);
  {
    auto& full = liq_full();
    std::lock_guard lk(full.m);
    // A status snapshot arriving after a good one stops here, leaving both slots and the cache
    // file as they were.
    if (!good && has_ok_true(full.value)) return;
    // Stored as a copy, because the cache write and the page below still need s.
    full.value = s;
  }
  if (good) {
    const auto path = liq_cache_path();
    // The exchange clears the flag, so the unreadable file is moved aside once and not again on
    // later writes.
    if (g_cache_set_aside.exchange(false)) (void)core::move_aside(path);
    (void)core::write_atomic(path, core::dump_compact(s));
  }
  json page = good ? cap_liq_snapshot(s) : std::move(s);
  auto& pub = liq_published();
  std::lock_guard lk(pub.m);
  pub.value = std::move(page);
}

// Starts the loop before looking for data, so a first request sets the crawl going. A stored
// status without graph nodes is not served as it is: the caller gets a "loading" answer even if
// the slot says "rpc wait".
json liq_api() {
  start_rhc_liq();
  {
    auto& pub = liq_published();
    std::lock_guard lk(pub.m);
    if (pub.value && pub.value->is_object()) {
      const json& v = *pub.value;
      bool nodes = false;
      if (auto g = v.find("graph"); g != v.end() && g->is_object())
        if (auto n = g->find("nodes"); n != g->end() && n->is_array() && !n->empty()) nodes = true;
      if (good_snapshot(v) || nodes) return v;
    }
  }
  return liq_status_snapshot("loading");
}

std::optional<json> read_liq_snapshot() {
  auto& full = liq_full();
  std::lock_guard lk(full.m);
  if (!has_ok_true(full.value)) return std::nullopt;
  return full.value;
}

std::optional<json> read_liq_stats() {
  auto& full = liq_full();
  std::lock_guard lk(full.m);
  if (!has_ok_true(full.value)) return std::nullopt;
  auto it = full.value->find("stats");
  if (it == full.value->end()) return std::nullopt;
  return *it;
}

// Gives at most 32 rows, with the symbol doubling as the name and absent fields as null. An empty
// token list gives none rather than an empty result, which lets list_liq_tokens go on to the full
// slot.
std::optional<std::vector<json>> liq_search_rows(const json& s) {
  const json* tokens = array_at(s, "tokens");
  if (!tokens || tokens->empty()) return std::nullopt;
  std::vector<json> rows;
  size_t n = std::min<size_t>(tokens->size(), 32);
  for (size_t i = 0; i < n; ++i) {
    const json& t = (*tokens)[i];
    auto get = [&](const char* k) { return t.is_object() && t.contains(k) ? t[k] : json(nullptr); };
    rows.push_back({{"address", get("address")}, {"symbol", get("symbol")},     {"name", get("symbol")},
                    {"supply", ""},              {"price_usd", get("price_usd")}, {"tvl_usd", get("tvl_usd")},
                    {"vol24_usd", get("vol24_usd")}, {"degree", get("degree")}, {"hub", get("hub")},
                    {"kind", get("kind")},       {"source", "rhc-liq"}});
  }
  return rows;
}

std::optional<std::vector<json>> list_liq_tokens() {
  {
    auto& pub = liq_published();
    std::lock_guard lk(pub.m);
    if (pub.value)
      if (auto rows = liq_search_rows(*pub.value)) return rows;
  }
  // The published lock was released with its block, so the two locks are not nested.
  auto& full = liq_full();
  std::lock_guard lk(full.m);
  if (!full.value) return std::nullopt;
  return liq_search_rows(*full.value);
}

std::optional<json> find_liq_token(std::string_view address) {
  const std::string want = core::ascii_lower(address);
  auto& full = liq_full();
  std::lock_guard lk(full.m);
  if (!has_ok_true(full.value)) return std::nullopt;
  const json* tokens = array_at(*full.value, "tokens");
  if (!tokens) return std::nullopt;
  for (auto& t : *tokens) {
    if (!t.is_object()) continue;
    auto a = t.find("address");
    // Only the query is lower-cased and the comparison is exact, so a match relies on the stored
    // address being lower-case.
    if (a != t.end() && a->is_string() && a->get_ref<const std::string&>() == want) return t;
  }
  return std::nullopt;
}

// Compares addresses without regard to case on both sides of each pool. None covers both the lack
// of a good snapshot and a search without matches.
std::optional<std::vector<json>> find_liq_pools(std::string_view address) {
  auto side_matches = [&](const json& row, const char* side) {
    auto s = row.find(side);
    if (s == row.end() || !s->is_object()) return false;
    auto a = s->find("address");
    return a != s->end() && a->is_string() && core::ascii_iequal(a->get_ref<const std::string&>(), address);
  };
  std::vector<json> out;
  {
    auto& full = liq_full();
    std::lock_guard lk(full.m);
    if (!has_ok_true(full.value)) return std::nullopt;
    const json* pools = array_at(*full.value, "pools");
    if (!pools) return std::nullopt;
    for (auto& p : *pools)
      if (p.is_object() && (side_matches(p, "base") || side_matches(p, "quote"))) out.push_back(p);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void load_liq_cache() {
  auto text = core::read_user_file(liq_cache_path(), "limit.file.cache");
  // The outer result is a read failure, which marks the file to be set aside; an empty inner value
  // is a normal start without a cache.
  if (!text) {
    g_cache_set_aside = true;
    return;
  }
  if (!*text) return;
  auto v = core::parse_lenient(**text);
  if (!v) {
    g_cache_set_aside = true;
    return;
  }
  // Readable JSON that is not a good snapshot from this source is ignored without setting the
  // flag, so the next good publish replaces it directly.
  if (!good_snapshot(*v) || text_at(*v, "source") != "rhc-rpc") return;
  {
    // The lock must end with this block: publish_liq_snapshot takes the same non-recursive mutex
    // and would otherwise deadlock.
    auto& full = liq_full();
    std::lock_guard lk(full.m);
    if (has_ok_true(full.value)) return;
  }
  publish_liq_snapshot(std::move(*v));
}

void liq_pass_once() {
  auto r = liq_refresh();
  if (!r) {
    std::fprintf(stderr, "liq rpc: %s\n", r.error().c_str());
    // Shows only while no good snapshot is held; otherwise publishing drops it and the old data
    // stays up.
    publish_liq_snapshot(liq_status_snapshot("rpc wait"));
    return;
  }
  publish_liq_snapshot(std::move(*r));
}

void start_rhc_liq() {
  g_liq_loop.start([](uint64_t session) {
    // The cache comes first so that readers can have data before the first crawl finishes.
    load_liq_cache();
    while (g_liq_loop.live(session)) {
      liq_pass_once();
      // The wait begins after a pass ends, so a 5-second pass makes a 21-second cycle. The session
      // is checked only between cycles, so an ended one finishes its pass and sleep first.
      std::this_thread::sleep_for(std::chrono::seconds(16));
    }
  });
}

bool liq_started() { return g_liq_loop.started(); }

}  // namespace ombrix::rhc::liq
