/*
 * Answers the charts page with JSON built from the stored snapshot and from a cache of decoded
 * swaps. A trades request serves a fresh tape at once; otherwise it marks the pool in flight,
 * starts a thread on fetch_trades, and answers with the older tape or a loading reply. The thread
 * reads the head, takes decimals and prices from the snapshot, reads the logs, decodes them into
 * rows, and ends in store_tape, which saves the result and then clears the mark. Cache and marks
 * have a mutex each, and the two are not held together, so there is no lock order to keep.
 */
#include "rhc/liq/tape.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "core/clock.h"
#include "core/fresh_state.h"
#include "core/text.h"
#include "core/thread.h"
#include "rhc/calls.h"
#include "rhc/liq/crawl.h"
#include "rhc/liq/graph.h"
#include "rhc/liq/snapshot.h"

namespace ombrix::rhc::liq {

namespace {

// Age limit for answering without a new fetch. An older tape stays in the cache and is still
// served while its replacement is being fetched.
constexpr uint64_t kFreshMs = 12000;
constexpr size_t kCacheCap = 48;

struct Cache {
  std::mutex m;
  // Keyed by lower-cased pool address; the number is the monotonic time in ms at which the tape
  // was stored.
  std::map<std::string, std::pair<uint64_t, json>> entries;
};
Cache& trade_cache() {
  // Allocated once and not destroyed, so a fetch thread still running at process exit finds a live
  // mutex and map.
  static auto* c = new Cache;
  return *c;
}
struct InFlight {
  std::mutex m;
  // Pools with a fetch running or about to start; membership is what keeps a second thread from
  // being started for the same pool.
  std::set<std::string> pools;
};
InFlight& in_flight() {
  static auto* f = new InFlight;
  return *f;
}
// The constant exists for its initializer, which registers a callback that empties both the tapes
// and the marks. Each lock is released before the next is taken.
[[maybe_unused]] const bool g_tape_fresh = core::register_fresh_state([] {
  {
    auto& c = trade_cache();
    std::lock_guard lk(c.m);
    c.entries.clear();
  }
  auto& f = in_flight();
  std::lock_guard lk(f.m);
  f.pools.clear();
});

std::string tape_text(const json& v) { return core::dump_compact(v); }

// The tape goes in before the mark is cleared. In the other order, a request arriving between the
// two steps would see an old tape and no mark, and would start another fetch. Failures come
// through here too, so an error also answers for 12 s before the next try.
void store_tape(const std::string& pool, json tape) {
  {
    auto& c = trade_cache();
    std::lock_guard lk(c.m);
    c.entries[pool] = {core::mono_millis(), std::move(tape)};
    // A store adds at most one entry, so dropping one is enough to stay within 48.
    if (c.entries.size() > kCacheCap) c.entries.erase(c.entries.begin());
  }
  auto& f = in_flight();
  std::lock_guard lk(f.m);
  f.pools.erase(pool);
}

json failed_tape(const std::string& pool, const char* error) {
  return {{"ok", false}, {"error", error}, {"pool", pool}, {"trades", json::array()}};
}

}  // namespace

// Reads a word as a signed amount in whole tokens. A negative word with a low half of all ones has
// the magnitude ~low + 1 = 1, which at 18 decimals is -1e-18. A low half of 0 would make that sum
// wrap to 0, so -2^128 is written out for it.
double word_int_f64(std::string_view data, size_t k, int decimals) {
  auto w = signed_word_at(strip_0x(data), k);
  if (!w) return 0;
  double value = static_cast<double>(w->low);
  if (w->negative) value = w->low == 0 ? -std::ldexp(1.0, 128) : -static_cast<double>(~w->low + 1);
  return value / std::pow(10.0, decimals);
}

double seconds_per_block(uint64_t head_ts, uint64_t head, uint64_t from) {
  if (head_ts == 0) return 2.0;
  // The span is at least 1, so the division is defined even when from is at or past the head. A
  // span of 6000 gives 1.33 and is raised to 2; a span of 2999 gives about 2.67.
  double span = static_cast<double>(std::max<uint64_t>(head > from ? head - from : 0, 1));
  return std::clamp(8000.0 / span, 2.0, 4.0);
}

// Counts back from the head: with head_ts 10000, 2 s per block and a swap 150 blocks behind, the
// age is 300 s and the result 9700000 ms. A block past the head gets the head's own time. The age,
// the subtraction and the final product saturate instead of wrapping.
uint64_t trade_time_ms(const SwapContext& ctx, uint64_t block) {
  if (ctx.head_ts == 0) return 0;
  double age_f = ctx.spb * static_cast<double>(ctx.head > block ? ctx.head - block : 0);
  uint64_t age = !(age_f > 0) ? 0 : age_f >= 1.8446744073709552e19 ? std::numeric_limits<uint64_t>::max()
                                                                    : static_cast<uint64_t>(age_f);
  uint64_t secs = ctx.head_ts > age ? ctx.head_ts - age : 0;
  if (secs > std::numeric_limits<uint64_t>::max() / 1000) return std::numeric_limits<uint64_t>::max();
  return secs * 1000;
}

namespace {

struct LogHead {
  std::string tx;
  uint64_t block = 0;
  std::string data;
};

std::optional<LogHead> log_head(const json& log) {
  // json::value throws on anything but an object, so this test has to precede the blockNumber
  // read.
  if (!log.is_object()) return std::nullopt;
  std::string tx = text_at(log, "transactionHash");
  if (tx.empty()) return std::nullopt;
  LogHead h{tx, hex_u64(log.value("blockNumber", json(nullptr))), text_at(log, "data", "0x")};
  return h;
}

json trade_row(const LogHead& h, const SwapContext& ctx, bool buy, double px, double vol, double base_amt,
               double quote_amt) {
  return {{"tx", h.tx},          {"block", h.block},        {"time", trade_time_ms(ctx, h.block)},
          {"buy", buy},          {"px", fnum(px)},          {"vol", fnum(vol)},
          {"base_amt", fnum(base_amt)}, {"quote_amt", fnum(quote_amt)}};
}

}  // namespace

// Decodes one pool swap using the layout ctx.v3 names: two signed amounts for v3, or base in,
// quote in, base out, quote out for v2. Amounts and prices come from the context, so fetch_trades
// must fill it first. A swap whose dollar value is zero or not finite yields no row.
std::optional<json> decode_pool_swap(const json& log, const SwapContext& ctx) {
  auto h = log_head(log);
  if (!h) return std::nullopt;
  double a0 = word_int_f64(h->data, 0, ctx.base_decimals);
  double base_amt, quote_amt, vol;
  bool buy;
  if (ctx.v3) {
    double a1 = word_int_f64(h->data, 1, ctx.quote_decimals);
    base_amt = std::abs(a0);
    quote_amt = std::abs(a1);
    vol = ctx.base_price > 0 ? std::abs(a0) * ctx.base_price : std::abs(a1) * ctx.quote_price;
    buy = a0 < 0;
  } else {
    double a1in = word_int_f64(h->data, 1, ctx.quote_decimals);
    double a0out = word_int_f64(h->data, 2, ctx.base_decimals);
    double a1out = word_int_f64(h->data, 3, ctx.quote_decimals);
    // One side of each pair is normally zero, so the larger one is the traded amount: 10 quote in
    // and 5 base out give base_amt 5 and quote_amt 10.
    base_amt = std::max(std::abs(a0), std::abs(a0out));
    quote_amt = std::max(std::abs(a1in), std::abs(a1out));
    vol = std::abs(a0) * ctx.base_price + std::abs(a1in) * ctx.quote_price;
    buy = a0out != 0;
  }
  if (!std::isfinite(vol) || !(vol > 0)) return std::nullopt;
  // The price is taken from the snapshot and not from the ratio of the amounts, so it does not
  // vary with the size of a trade.
  double px = ctx.base_price > 0 && base_amt > 0 ? ctx.base_price : ctx.quote_price;
  return trade_row(*h, ctx, buy, px, vol, base_amt, quote_amt);
}

// Word 0 is the direction, positive for a sell; words 1 and 2 are the amounts in and out at 18
// decimals. A buy with 10 in and 4 out has price 2.5, base_amt 4 and quote_amt 10, and its volume
// is that quote amount. The context supplies the time alone, no prices or decimals.
std::optional<json> decode_house_swap(const json& log, const SwapContext& ctx) {
  auto h = log_head(log);
  if (!h) return std::nullopt;
  double flag = word_int_f64(h->data, 0, 0);
  double in = word_int_f64(h->data, 1, 18), out = word_int_f64(h->data, 2, 18);
  // Either amount may become the divisor below, so a zero on either side ends the decoding here.
  if (in == 0 || out == 0) return std::nullopt;
  in = std::abs(in);
  out = std::abs(out);
  bool buy = !(flag > 0);
  double px = buy ? in / out : out / in;
  double base_amt = buy ? out : in, quote_amt = buy ? in : out;
  if (!std::isfinite(px) || !(px > 0)) return std::nullopt;
  json row = trade_row(*h, ctx, buy, px, quote_amt, base_amt, quote_amt);
  row["src"] = "house";
  return row;
}

// Flattens one snapshot row. A row without a 42-character address or without both sides is left
// out of the list, while missing figures inside an accepted row do not drop it.
std::optional<json> tape_pair(const json& row) {
  if (!row.is_object()) return std::nullopt;
  auto a = row.find("address");
  if (a == row.end() || !a->is_string() || a->get_ref<const std::string&>().size() != 42) return std::nullopt;
  // operator[] on a const json requires the key to exist, so both sides are checked before they
  // are read.
  if (!row.contains("base") || !row.contains("quote")) return std::nullopt;
  const json& base = row["base"];
  const json& quote = row["quote"];
  std::string token = core::ascii_lower(text_at(base, "address"));
  std::string sym = text_at(base, "symbol", "???");
  double px = 0;
  // A positive pool_mid takes precedence over the base side's dollar price; zero or a non-number
  // falls back to that price.
  if (auto m = row.find("pool_mid"); m != row.end() && m->is_number() && num(*m) > 0) px = num(*m);
  else px = num_at(base, "price_usd");
  double chg = 0;
  if (auto c = row.find("change24"); c != row.end()) {
    // The change may arrive as a number or as decimal text; text that does not parse counts as 0.
    if (c->is_number()) chg = num(*c);
    else if (c->is_string()) chg = core::decimal_number(c->get_ref<const std::string&>()).value_or(0);
  }
  auto bool_at = [&](const char* k) {
    auto it = row.find(k);
    return it != row.end() && it->is_boolean() ? it->get<bool>() : false;
  };
  // Kept apart from px: null here tells the reader that the row had no numeric mid, which a 0
  // would hide.
  json mid = nullptr;
  if (auto m = row.find("pool_mid"); m != row.end() && m->is_number()) mid = fnum(num(*m));
  return json{{"pool", core::ascii_lower(a->get_ref<const std::string&>())},
              {"token", token},
              {"quote", core::ascii_lower(text_at(quote, "address"))},
              {"sym", sym},
              {"quote_sym", text_at(quote, "symbol")},
              {"name", text_at(row, "name")},
              {"dex", text_at(row, "dex")},
              {"fee", text_at(row, "fee")},
              {"px", fnum(px)},
              {"pool_mid", mid},
              {"mid_ok", bool_at("mid_ok")},
              {"chg", fnum(chg)},
              {"vol", fnum(num_at(row, "vol24_usd"))},
              {"vol1", fnum(num_at(row, "vol1_usd"))},
              {"vol6", fnum(num_at(row, "vol6_usd"))},
              {"liq", fnum(num_at(row, "reserve_usd"))},
              {"mcap", fnum(num_at(row, "mcap_usd"))},
              {"buys", count_at(row, "buys24")},
              {"sells", count_at(row, "sells24")},
              {"txns", count_at(row, "txns24")},
              {"kind", token_kind(token, sym)},
              {"source", "rhc"}};
}

std::string tape_api() {
  start_rhc_liq();
  json snap = read_liq_snapshot().value_or(liq_status_snapshot("loading"));
  json pairs = json::array();
  if (auto p = snap.find("pools"); p != snap.end() && p->is_array())
    for (auto& row : *p)
      if (auto pair = tape_pair(row)) pairs.push_back(std::move(*pair));
  // loading is the inverse of ok, so a placeholder snapshot reads as still loading.
  bool ok = snap.contains("ok") && snap["ok"].is_boolean() && snap["ok"].get<bool>();
  json stats = snap.contains("stats") ? snap["stats"] : json::object();
  return tape_text({{"ok", ok},
                    {"loading", !ok},
                    {"source", "rhc-rpc"},
                    {"chain", "Robinhood Chain"},
                    {"chain_id", 4663},
                    {"stats", std::move(stats)},
                    {"pairs", std::move(pairs)}});
}

std::string trades_api(std::string_view pool_text) {
  start_rhc_liq();
  std::string pool = core::ascii_lower(core::trim_space(pool_text));
  // The length and prefix are checked before the text becomes a cache key or starts a thread.
  // Lower-casing beforehand gives differently cased spellings of one pool the same entry and the
  // same mark.
  if (pool.size() != 42 || !pool.starts_with("0x"))
    return tape_text({{"ok", false}, {"error", "bad pool"}, {"trades", json::array()}});
  {
    auto& c = trade_cache();
    std::lock_guard lk(c.m);
    if (auto it = c.entries.find(pool); it != c.entries.end() && core::mono_millis() - it->second.first < kFreshMs)
      return tape_text(it->second.second);
  }
  bool start = false;
  {
    auto& f = in_flight();
    std::lock_guard lk(f.m);
    // insert reports true only to the caller that added the mark, so of several simultaneous
    // requests one starts the thread.
    start = f.pools.insert(pool).second;
  }
  // When no thread starts, nobody would reach store_tape to clear the mark, and later requests
  // would be kept from fetching this pool; it is cleared here instead.
  if (start && !core::spawn_named("rhc-trades", [pool] { fetch_trades(pool); })) {
    auto& f = in_flight();
    std::lock_guard lk(f.m);
    f.pools.erase(pool);
  }
  auto& c = trade_cache();
  std::lock_guard lk(c.m);
  // Any stored tape is better than none, so its age is not checked; the loading reply is for a
  // pool with no entry.
  if (auto it = c.entries.find(pool); it != c.entries.end()) return tape_text(it->second.second);
  return tape_text({{"ok", true}, {"loading", true}, {"source", "rhc-rpc"}, {"pool", pool}, {"trades", json::array()}});
}

void fetch_trades(const std::string& pool) {
  const bool house = is_house(pool);
  RpcClient client = rpc_client_new(house ? testnet_rpc() : mainnet_rpc(), 10);
  auto head_r = rpc_call(client, "eth_blockNumber", json::array());
  if (!head_r) return store_tape(pool, failed_tape(pool, "rpc"));
  uint64_t head = hex_u64(*head_r);
  if (head == 0) return store_tape(pool, failed_tape(pool, "head"));

  // A pool that is not in the snapshot keeps the defaults. Its prices are then 0, so
  // decode_pool_swap drops each swap and the tape comes out empty. House swaps do not depend on
  // these fields.
  SwapContext ctx;
  if (auto snap = read_liq_snapshot()) {
    if (auto p = snap->find("pools"); p != snap->end() && p->is_array()) {
      for (auto& row : *p) {
        if (!row.is_object()) continue;
        std::string a = text_at(row, "address");
        if (a.size() != pool.size() || !core::ascii_iequal(a, pool)) continue;
        ctx.v3 = text_at(row, "dex").find("v3") != std::string::npos;
        auto dec = [&](const char* ptr) {
          // A path that is absent yields null and then 18 decimals, the same default as in
          // SwapContext.
          auto v = row.value(json::json_pointer(ptr), json(nullptr));
          if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0))
            return static_cast<int>(v.get<uint64_t>() & 0xff);
          return 18;
        };
        ctx.base_decimals = dec("/base/decimals");
        ctx.quote_decimals = dec("/quote/decimals");
        ctx.base_price = num(row.value(json::json_pointer("/base/price_usd"), json(nullptr)));
        ctx.quote_price = num(row.value(json::json_pointer("/quote/price_usd"), json(nullptr)));
        break;
      }
    }
  }
  // A head of 10000 starts at 4000; a head of 6000 or less starts at block 1.
  uint64_t from = head >= 6000 ? head - 6000 : 0;
  if (from == 0) from = 1;
  std::vector<json> logs;
  if (house) {
    const std::string swap = house_swap_address();
    if (!swap.empty())
      if (auto r = get_logs_split(client, json(swap), kHouseSwapTopic, from, head)) logs = std::move(*r);
  } else {
    auto r = get_logs_split(client, json(pool), ctx.v3 ? kV3SwapTopic : kV2SwapTopic, from, head);
    if (!r) r = get_logs_split(client, json(pool), ctx.v3 ? kV2SwapTopic : kV3SwapTopic, from, head);
    if (r) logs = std::move(*r);
  }
  // These three fields must be set before decoding, because each row's time is computed from them.
  ctx.head = head;
  ctx.head_ts = block_timestamp(client, head);
  ctx.spb = seconds_per_block(ctx.head_ts, head, from);
  std::vector<json> rows;
  for (auto& log : logs)
    if (auto row = house ? decode_house_swap(log, ctx) : decode_pool_swap(log, ctx)) rows.push_back(std::move(*row));
  // Newest first, with swaps of one block left in log order. Sorting precedes the cut to 80 so
  // that the oldest rows are the ones dropped.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const json& a, const json& b) { return count_at(a, "block") > count_at(b, "block"); });
  if (rows.size() > 80) rows.resize(80);
  store_tape(pool, {{"ok", true},
                    {"loading", false},
                    {"source", "rhc-rpc"},
                    {"pool", pool},
                    {"head", head},
                    {"trades", std::move(rows)}});
}

bool trades_in_flight(const std::string& pool) {
  auto& f = in_flight();
  std::lock_guard lk(f.m);
  return f.pools.contains(pool);
}

size_t trade_cache_size() {
  auto& c = trade_cache();
  std::lock_guard lk(c.m);
  return c.entries.size();
}

}  // namespace ombrix::rhc::liq
