/*
 * Folds one pass's pool rows into a single snapshot object. One loop over the rows builds the
 * overall, per-token and per-DEX totals; the token totals then become sorted rows, from which the
 * graph nodes and the movers are derived, while the edges come straight from the pools. Missing or
 * malformed fields don't stop a pass: they fall back to null, zero or a placeholder text. The
 * spark history is the one thing kept between calls; it is shared by the whole process and guarded
 * by a mutex.
 */
#include "rhc/liq/graph.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>

#include "core/clock.h"
#include "core/text.h"

namespace ombrix::rhc::liq {

namespace {

// Sums over the pools a token appears in. Each pool's full reserve and volume go to both of its
// tokens, so a 100 USD pool adds 100 to each side and the token rows add up to more than the
// snapshot's own totals.
struct TokenAgg {
  std::string address, symbol;
  double price_usd = 0, tvl_usd = 0, vol24_usd = 0, mcap_usd = 0, change24 = 0;
  uint32_t degree = 0;
};

struct DexAgg {
  uint32_t pools = 0;
  double tvl_usd = 0, vol24_usd = 0;
};

// Hold this lock for every use of spark_history(). Both objects are allocated once and never
// freed, so they stay usable even while other statics are destroyed at exit.
std::mutex& spark_mu() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<json>& spark_history() {
  static auto* h = new std::vector<json>;
  return *h;
}

// Accepts only a JSON string; a JSON number, null or unparsable text gives 0, which liq_graph
// treats as "not known yet".
double parse_decimal(const json& v) {
  if (!v.is_string()) return 0;
  return core::decimal_number(v.get_ref<const std::string&>()).value_or(0);
}

// A missing key becomes null, so every edge carries the same set of keys.
json copy_of(const json& row, const char* key) {
  if (!row.is_object()) return nullptr;
  auto it = row.find(key);
  return it == row.end() ? json(nullptr) : *it;
}

// The hub flag is narrower than the kind: only kWeth and kUsdg set it, so kUsde is no hub here.
json token_row(const TokenAgg& t) {
  bool hub = same_address(t.address, kWeth) || same_address(t.address, kUsdg);
  return {{"address", t.address},     {"symbol", t.symbol},           {"price_usd", fnum(t.price_usd)},
          {"tvl_usd", fnum(t.tvl_usd)}, {"vol24_usd", fnum(t.vol24_usd)}, {"mcap_usd", fnum(t.mcap_usd)},
          {"degree", t.degree},        {"change24", fnum(t.change24)},  {"kind", token_kind(t.address, t.symbol)},
          {"hub", hub}};
}

// Gives no edge unless both sides have a string address. The ends are copied as they stand while
// node ids are lower-cased, so the two match only when rows arrive with lower-case addresses.
std::optional<json> pool_edge(const json& row) {
  if (!row.is_object()) return std::nullopt;
  auto addr = [&](const char* side) -> const json* {
    auto s = row.find(side);
    if (s == row.end() || !s->is_object()) return nullptr;
    auto a = s->find("address");
    return a != s->end() && a->is_string() ? &*a : nullptr;
  };
  const json *from = addr("base"), *to = addr("quote");
  if (!from || !to) return std::nullopt;
  return json{{"from", *from},
              {"to", *to},
              {"pool", copy_of(row, "address")},
              {"dex", copy_of(row, "dex")},
              {"name", copy_of(row, "name")},
              {"reserve", copy_of(row, "reserve_usd")},
              {"vol1", copy_of(row, "vol1_usd")},
              {"vol6", copy_of(row, "vol6_usd")},
              {"vol24", copy_of(row, "vol24_usd")},
              {"fee", copy_of(row, "fee")},
              {"txns24", copy_of(row, "txns24")},
              {"buys24", copy_of(row, "buys24")},
              {"sells24", copy_of(row, "sells24")}};
}

}  // namespace

// The first match wins, so the order of the tests matters: an ETH-like symbol is decided before
// the stable addresses are looked at. Symbols compare without regard to ASCII case, and any that
// begin with USD count as stable, so "usdx" becomes "USDX" and gives "stable".
const char* token_kind(std::string_view address, std::string_view symbol) {
  std::string up;
  for (char ch : symbol) up.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
  if (same_address(address, kWeth) || same_address(address, kZeroAddress)) return "eth";
  if (up == "ETH" || up == "WETH" || up == "WETH.E") return "eth";
  if (same_address(address, kUsdg) || same_address(address, kUsde)) return "stable";
  static constexpr const char* kStables[] = {"DAI",  "GHO",  "PYUSD", "USDG", "USDE", "USDC",
                                             "USDT", "QUSD", "USDS",  "FRAX", "EURC", "CUSD"};
  for (const char* s : kStables)
    if (up == s) return "stable";
  if (up.size() >= 3 && up.starts_with("USD")) return "stable";
  return "meme";
}

// The sort is stable, so ties keep their incoming order: DEX rows arrive by name, movers by TVL.
void sort_by_activity(std::vector<json>& rows, double total_vol24) {
  const char* key = total_vol24 > 0 ? "vol24_usd" : "tvl_usd";
  std::stable_sort(rows.begin(), rows.end(),
                   [key](const json& a, const json& b) { return num_at(a, key) > num_at(b, key); });
}

void reset_spark_history() {
  std::lock_guard lk(spark_mu());
  spark_history().clear();
}

json liq_graph(std::vector<json> pools) {
  std::unordered_map<std::string, TokenAgg> tokens;
  std::map<std::string, DexAgg> dexes;
  double tvl = 0, vol1 = 0, vol6 = 0, vol24 = 0;
  uint64_t buys = 0, sells = 0;

  for (const json& row : pools) {
    double r = 0, v = 0;
    bool obj = row.is_object();
    if (obj) {
      r = num_at(row, "reserve_usd");
      v = num_at(row, "vol24_usd");
      tvl += r;
      vol24 += v;
      vol1 += num_at(row, "vol1_usd");
      vol6 += num_at(row, "vol6_usd");
      buys += count_at(row, "buys24");
      sells += count_at(row, "sells24");
    }
    // Rows without a usable name, even those that aren't objects, are counted under "dex", so the
    // per-DEX pool counts still add up to the number of input rows.
    std::string dex = obj && row.contains("dex") && row["dex"].is_string() ? row["dex"].get<std::string>() : "dex";
    auto& d = dexes[dex];
    d.pools += 1;
    d.tvl_usd += r;
    d.vol24_usd += v;
    if (!obj) continue;
    for (const char* side : {"base", "quote"}) {
      auto s = row.find(side);
      if (s == row.end() || !s->is_object()) continue;
      auto a = s->find("address");
      if (a == s->end() || !a->is_string() || a->get_ref<const std::string&>().empty()) continue;
      std::string key = core::ascii_lower(a->get_ref<const std::string&>());
      // The first pool in input order that names a token fixes its symbol and market cap; later
      // pools only add to the sums and fill in a price or change that is still zero.
      auto [it, fresh] = tokens.try_emplace(key);
      TokenAgg& t = it->second;
      double side_price = num_at(*s, "price_usd");
      if (fresh) {
        t.address = key;
        t.symbol = s->contains("symbol") && (*s)["symbol"].is_string() ? (*s)["symbol"].get<std::string>() : "?";
        t.price_usd = side_price;
        t.mcap_usd = num_at(row, "mcap_usd");
      }
      t.tvl_usd += r;
      t.vol24_usd += v;
      t.degree += 1;
      if (t.price_usd == 0) t.price_usd = side_price;
      // The row's change is credited to the base token only; a token seen only as quote keeps 0.
      if (std::string_view(side) == "base" && t.change24 == 0) t.change24 = parse_decimal(copy_of(row, "change24"));
    }
  }

  std::vector<json> token_rows;
  token_rows.reserve(tokens.size());
  for (auto& [k, t] : tokens) token_rows.push_back(token_row(t));
  std::stable_sort(token_rows.begin(), token_rows.end(),
                   [](const json& a, const json& b) { return num_at(a, "tvl_usd") > num_at(b, "tvl_usd"); });

  json nodes = json::array();
  for (auto& t : token_rows)
    nodes.push_back({{"id", t["address"]},
                     {"label", t["symbol"]},
                     {"address", t["address"]},
                     {"tvl", t["tvl_usd"]},
                     {"vol", t["vol24_usd"]},
                     {"price", t["price_usd"]},
                     {"change24", t["change24"]},
                     {"degree", t["degree"]},
                     {"kind", t["kind"]},
                     {"hub", t["hub"]}});
  json edges = json::array();
  for (auto& p : pools)
    if (auto e = pool_edge(p)) edges.push_back(std::move(*e));

  std::vector<json> dex_rows;
  for (auto& [name, d] : dexes)
    dex_rows.push_back({{"id", name}, {"pools", d.pools}, {"tvl_usd", fnum(d.tvl_usd)}, {"vol24_usd", fnum(d.vol24_usd)}});
  sort_by_activity(dex_rows, vol24);

  uint64_t ts = core::unix_secs();
  uint64_t hubs = 0;
  for (auto& t : token_rows)
    if (t["hub"].is_boolean() && t["hub"].get<bool>()) ++hubs;

  // A copy, because the token list itself must stay in TVL order.
  std::vector<json> movers = token_rows;
  sort_by_activity(movers, vol24);
  if (movers.size() > 8) movers.resize(8);

  const uint64_t txns = buys + sells;
  json spark;
  {
    // Held over the check, the append and the copy, so a concurrent pass can't alter the history
    // in between.
    std::lock_guard lk(spark_mu());
    auto& h = spark_history();
    bool append = true;
    if (!h.empty()) {
      const json& last = h.back();
      // Compared with the last stored point, not the last pass, so slow drift still shows. With
      // unchanged transactions, 1000.0 then 1000.6 adds nothing, but a following 1001.2 is 1.2
      // away and is stored. A change in volume alone adds no point.
      double diff = std::abs(num_at(last, "tvl_usd") - tvl);
      if (diff < 1.0 && count_at(last, "txns24") == txns) append = false;
    }
    if (append) {
      // Drops the oldest point first, which keeps at most 36.
      if (h.size() >= 36) h.erase(h.begin());
      h.push_back({{"ts", ts}, {"tvl_usd", fnum(tvl)}, {"vol24_usd", fnum(vol24)}, {"txns24", txns}});
    }
    spark = h;
  }

  // Must be built before the return below moves pools and token_rows away, since it reads their
  // sizes. "tape" repeats the test in sort_by_activity, telling the reader which figure ordered
  // the movers and DEX rows.
  json stats = {{"pools", pools.size()},   {"tokens", token_rows.size()}, {"hubs", hubs},
                {"tvl_usd", fnum(tvl)},    {"vol1_usd", fnum(vol1)},      {"vol6_usd", fnum(vol6)},
                {"vol24_usd", fnum(vol24)}, {"buys24", buys},             {"sells24", sells},
                {"txns24", txns},          {"tape", vol24 > 0 ? "vol" : "tvl"}, {"vol_window_sec", 0}};
  return {{"ok", true},
          {"live", true},
          {"source", "rhc-rpc"},
          {"chain", "Robinhood Chain"},
          {"chain_id", 4663},
          {"pages", 1},
          {"ts", ts},
          {"stats", std::move(stats)},
          {"spark", std::move(spark)},
          {"movers", std::move(movers)},
          {"dexes", std::move(dex_rows)},
          {"tokens", std::move(token_rows)},
          {"pools", std::move(pools)},
          {"graph", {{"nodes", std::move(nodes)}, {"edges", std::move(edges)}}}};
}

}  // namespace ombrix::rhc::liq
