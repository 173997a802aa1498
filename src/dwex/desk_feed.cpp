/*
 * Builds the desk feed from up to three partner answers and a local liquidity snapshot, and keeps
 * the newest result in one mutex-guarded slot. A refresh goes through build_desk_feed, which does
 * the requests, then desk_feed_from, which takes trending rows from the first source that has
 * some: the keyed leaderboard, a tally of the alerts, the liquidity tokens, then two fixed rows.
 * Missing figures travel as a dash text, which later steps test for and fill. The poller thread
 * stores each refresh in the slot; readers start the poller, then copy the slot or get a default
 * feed, so they do not wait for the network.
 */
#include "dwex/desk_feed.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/clock.h"
#include "core/session_loop.h"
#include "core/http.h"
#include "core/json.h"
#include "core/text.h"
#include "dwex/poll.h"
#include "dwex/settings.h"
#include "rhc/liq/snapshot.h"

namespace ombrix::dwex {

namespace {

constexpr const char* kDash = "—";
// The pause after a refresh ends, so the time between two publishes is this plus the time the
// requests take.
constexpr uint64_t kDeskPeriodMs = 8000;

// `key` of a when present, else of b.
const json* either(const json& a, const json& b, const char* key) {
  // A member found in a wins even if the caller then rejects its type; b is tried just when a
  // lacks the key.
  if (const json* v = core::member(a, key)) return v;
  return core::member(b, key);
}
// The pointer leads into the JSON value itself, so it is valid only while that value lives
// unchanged.
const std::string* text_of(const json* v) { return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr; }
// Parsed JSON holds non-negative integers as unsigned, but values built in code may be signed, so
// both forms are read. Negative numbers, fractions and texts give nothing.
std::optional<uint64_t> count_of(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
  return std::nullopt;
}
// Keeps the low 32 bits without clamping; a missing count becomes 0, which rank_trending reads as
// "no rank".
uint32_t low32(std::optional<uint64_t> v) { return v ? static_cast<uint32_t>(*v & 0xffffffffu) : 0; }

// A chain that is missing or not a text counts as empty, so the result is "unknown" unless the id
// decides.
std::string label_of(const json* chain, const json* id) {
  const std::string* t = text_of(chain);
  return chain_label(t ? std::string_view(*t) : std::string_view(), count_of(id));
}

// A number, or a text holding one, as a double.
std::optional<double> numeric(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (const std::string* t = text_of(v)) return parse_number(*t);
  return std::nullopt;
}

// Zero means "not known" in the liquidity data, so it shows as a dash and not as "0.0000"; NaN
// fails the test too.
std::string compact_or_dash(double v) { return v > 0 ? compact_number(v) : std::string(kDash); }

// The liquidity tokens by lower-case address, in the order they first appear.
struct LiqEntry {
  std::string address, symbol;
  double price = 0, mcap = 0, vol = 0;
};
// Entries sit in a vector to keep their order, and the map holds positions, not pointers, so
// growth of the vector breaks nothing. All texts are copied: the source JSON need not outlive the
// index.
class LiquidityIndex {
 public:
  explicit LiquidityIndex(const json& liq) {
    const json* tokens = core::member(liq, "tokens");
    if (!tokens || !tokens->is_array()) return;
    for (const json& t : *tokens) {
      const std::string* a = text_of(core::member(t, "address"));
      if (!a || a->empty()) continue;
      LiqEntry e;
      // Lower-cased before the prefix test, so "0XAB" is accepted and stored as "0xab"; an address
      // without the prefix is skipped.
      e.address = core::ascii_lower(*a);
      if (!e.address.starts_with("0x")) continue;
      const std::string* s = text_of(core::member(t, "symbol"));
      // A missing symbol becomes the dash, but an empty text stays empty, which is why tally_rows
      // and liquidity_fill test for an empty symbol.
      e.symbol = s ? *s : kDash;
      auto num = [&](const char* k) {
        const json* v = core::member(t, k);
        return v && v->is_number() ? v->get<double>() : 0.0;
      };
      e.price = num("price_usd");
      e.mcap = num("mcap_usd");
      e.vol = num("vol24_usd");
      // A repeated address replaces the earlier data but keeps its place in the order.
      if (auto it = pos_.find(e.address); it != pos_.end()) entries_[it->second] = std::move(e);
      else {
        // The size before the push is the index of the new entry, and the address must be copied
        // into the map before e is moved away.
        pos_.emplace(e.address, entries_.size());
        entries_.push_back(std::move(e));
      }
    }
  }
  // The caller must pass a lower-case address. The pointer stays valid as long as the index, since
  // entries change only in the constructor.
  const LiqEntry* find(const std::string& lower) const {
    auto it = pos_.find(lower);
    return it == pos_.end() ? nullptr : &entries_[it->second];
  }
  const std::vector<LiqEntry>& entries() const { return entries_; }

 private:
  std::vector<LiqEntry> entries_;
  std::unordered_map<std::string, size_t> pos_;
};

TrendingRow default_row(const char* symbol, const char* name, const char* address, const char* price, uint32_t rank,
                        const std::string& family) {
  // The values are positional and follow the field order of TrendingRow; a field inserted there
  // would shift them.
  return {symbol, name, "robinhood", address, price, kDash, kDash, kDash, family + "/token/" + address, rank, 0};
}
std::vector<TrendingRow> default_rows(const std::string& family) {
  return {default_row("USDG", "USDG", kUsdgAddress, "1.00", 1, family),
          default_row("WETH", "Wrapped ETH", kWethAddress, kDash, 2, family)};
}

std::vector<json> alert_list(const std::optional<json>& answer) {
  if (!answer) return {};
  const json* a = core::member(*answer, "alerts");
  if (!a || !a->is_array()) return {};
  return std::vector<json>(a->begin(), a->end());
}

// Request 1's alerts, then request 2's whose non-empty id was not seen yet.
std::vector<json> merge_alerts(const std::optional<json>& r1, const std::optional<json>& r2) {
  // Alerts of the first request are all kept, even when two of them share an id.
  std::vector<json> m = alert_list(r1);
  std::unordered_map<std::string, bool> seen;
  for (const json& a : m)
    if (const std::string* id = text_of(core::member(a, "id"))) seen[*id] = true;
  for (json& b : alert_list(r2)) {
    const std::string* id = text_of(core::member(b, "id"));
    // An alert without a usable id cannot be compared, so it is kept even if it repeats another.
    if (b.is_object() && id && !id->empty()) {
      // The emplace tests and records in one step, so a repeat inside the second answer is dropped
      // as well.
      if (!seen.emplace(*id, true).second) continue;
    }
    m.push_back(std::move(b));
  }
  return m;
}

// Accepts a bare array or an object holding the list under one of three keys. Items without a text
// address are skipped, because the token link is built from it.
std::vector<TrendingRow> leaderboard_rows(const std::optional<json>& answer, const std::string& family) {
  std::vector<TrendingRow> rows;
  if (!answer) return rows;
  const json* items = nullptr;
  if (answer->is_array()) items = &*answer;
  else if (answer->is_object())
    for (const char* k : {"tokens", "items", "data"})
      if (const json* v = core::member(*answer, k)) {
        // The first key present decides, even when it holds no array: {"tokens": {}, "items":
        // [...]} gives no rows.
        items = v->is_array() ? v : nullptr;
        break;
      }
  if (!items) return rows;
  for (const json& item : *items) {
    const json* nested = core::member(item, "token");
    // The token's own fields may sit in a nested "token" object or directly in the item; either()
    // covers both layouts.
    const json& tok = nested ? *nested : item;
    const std::string* address = text_of(either(tok, item, "address"));
    if (!address || address->empty()) continue;
    TrendingRow r;
    r.address = *address;
    const json* net = core::member(item, "network") ? core::member(item, "network") : core::member(item, "chain");
    const json* net_id = core::member(item, "networkId") ? core::member(item, "networkId") : core::member(item, "chainId");
    r.chain = label_of(net, net_id);
    const std::string* sym = text_of(either(tok, item, "symbol"));
    r.symbol = sym ? *sym : kDash;
    const std::string* name = text_of(either(tok, item, "name"));
    // A missing name repeats the symbol, and liquidity_fill later takes an equal name and symbol
    // as "no name given".
    r.name = core::first_chars(name ? *name : r.symbol, 48);
    // Prices and market caps look in the item first, then in the token, the reverse of the order
    // used for address, symbol and name.
    r.price_usd = value_text(either(item, tok, "priceUsd"));
    r.mcap = value_text(either(item, tok, "marketCapUsd"));
    const json* vol = core::member(item, "volume24hUsd") ? core::member(item, "volume24hUsd") : core::member(item, "dwexBuyers");
    r.vol24 = value_text(vol);
    r.change24 = change_text(core::member(item, "change24h"));
    r.url = family + "/token/" + *address;
    // A missing rank becomes 0, which sorts behind the ranked rows of the same chain class.
    r.rank = low32(count_of(core::member(item, "rank")));
    r.hits = low32(count_of(core::member(item, "dwexBuyers")));
    rows.push_back(std::move(r));
  }
  return rows;
}

// The running sum and number of alerts for one token on one chain.
struct Tally {
  std::string symbol, name, chain, address;
  double usd = 0;
  uint32_t count = 0;
};

std::vector<TrendingRow> tally_rows(const std::vector<json>& alerts, const LiquidityIndex& liq,
                                    const std::string& family) {
  std::vector<Tally> tally;
  std::unordered_map<std::string, size_t> pos;
  for (const json& a : alerts) {
    const std::string* raw = text_of(core::member(a, "tokenAddress"));
    if (!raw) continue;
    std::string_view trimmed = core::trim_space(*raw);
    if (trimmed.empty()) continue;
    std::string label = label_of(core::member(a, "chain"), core::member(a, "chainId"));
    std::string lower = core::ascii_lower(trimmed);
    // The label keeps equal addresses on different chains apart, while the lower-case address
    // joins different spellings: "0xAB" and "0xab" on eth both count under "eth:0xab".
    std::string key = label + ":" + lower;
    // The value offered is the index the next entry would get; for a known key the map keeps the
    // old index and fresh is false.
    auto [it, fresh] = pos.emplace(key, tally.size());
    if (fresh) {
      const std::string* token = text_of(core::member(a, "token"));
      std::string sym = token ? *token : kDash;
      // Robinhood addresses are stored lower-case because the liquidity index is keyed that way;
      // other chains keep the spelling of their first alert.
      tally.push_back({sym, sym, label, label == "robinhood" ? lower : std::string(trimmed), 0, 0});
    }
    // Taken after the possible push_back, which could move the elements and leave an earlier
    // reference dangling.
    Tally& t = tally[it->second];
    t.count += 1;
    // An alert whose value is missing or unreadable adds nothing to the sum but still counts as
    // one.
    t.usd += numeric(core::member(a, "usdValue")).value_or(0);
    if (const LiqEntry* e = liq.find(t.address); e && !e->symbol.empty()) t.symbol = t.name = e->symbol;
  }
  std::vector<TrendingRow> rows;
  rows.reserve(tally.size());
  for (const Tally& t : tally) {
    const LiqEntry* e = liq.find(t.address);
    TrendingRow r;
    r.symbol = t.symbol;
    r.name = t.name;
    r.chain = t.chain;
    r.address = t.address;
    r.price_usd = e ? compact_or_dash(e->price) : kDash;
    r.mcap = e ? compact_or_dash(e->mcap) : kDash;
    // The summed value of the fetched alerts comes first, and the snapshot's volume is used only
    // when that sum is not above zero. Alerts of 600 and 900 give 1500, shown as "1.5K".
    r.vol24 = t.usd > 0 ? compact_number(t.usd) : e ? compact_or_dash(e->vol) : kDash;
    r.change24 = std::to_string(t.count) + " live";
    r.url = family + "/token/" + t.address;
    // The rank stays 0 for these rows, so within a chain class rank_trending orders them by this
    // count.
    r.hits = t.count;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<TrendingRow> liquidity_rows(const LiquidityIndex& liq, const std::string& family) {
  const std::string usdg = core::ascii_lower(kUsdgAddress), weth = core::ascii_lower(kWethAddress);
  std::vector<std::pair<double, TrendingRow>> rows;
  for (const LiqEntry& e : liq.entries()) {
    // The two tokens of the default rows are left out. A snapshot holding nothing else gives an
    // empty list, and desk_feed_from then falls back to default_rows.
    if (e.address == usdg || e.address == weth) continue;
    // The numeric volume travels beside the row because the row holds only its display text. Rank
    // and hits are 0, so the stable sort in rank_trending keeps the volume order made here.
    rows.push_back({e.vol, TrendingRow{e.symbol, e.symbol, "robinhood", e.address, compact_or_dash(e.price),
                                       compact_or_dash(e.mcap), compact_or_dash(e.vol), kDash,
                                       family + "/token/" + e.address, 0, 0}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<TrendingRow> out;
  out.reserve(rows.size());
  for (auto& [v, r] : rows) out.push_back(std::move(r));
  return out;
}

// Fills gaps in robinhood rows only; a figure the partner did supply is never overwritten.
void liquidity_fill(std::vector<TrendingRow>& rows, const LiquidityIndex& liq) {
  for (TrendingRow& r : rows) {
    if (r.chain != "robinhood") continue;
    // Leaderboard addresses keep the partner's spelling, so they are lower-cased for the lookup.
    const LiqEntry* e = liq.find(core::ascii_lower(r.address));
    if (!e) continue;
    auto fill = [](std::string& text, double v) {
      if (text == kDash && v > 0) text = compact_number(v);
    };
    fill(r.price_usd, e->price);
    fill(r.mcap, e->mcap);
    fill(r.vol24, e->vol);
    // Only the name changes here; the row keeps the symbol it came with.
    if (r.name == r.symbol && !e->symbol.empty()) r.name = e->symbol;
  }
}

std::vector<FeedRow> feed_rows(const std::vector<json>& alerts, const std::string& family) {
  // The sort keys are kept outside FeedRow, which has no timestamp field.
  struct Keyed {
    int rank;
    uint64_t ts;
    FeedRow row;
  };
  std::vector<Keyed> rows;
  for (const json& a : alerts) {
    const std::string* token = text_of(core::member(a, "token"));
    if (!a.is_object() || !token || token->empty()) continue;
    FeedRow f;
    f.token = *token;
    const std::string* who = text_of(core::member(a, "trader"));
    f.who = who ? *who : "anon";
    const std::string* verb = text_of(core::member(a, "type"));
    f.verb = verb ? *verb : "live";
    const json* usd = core::member(a, "usdValue");
    // A number or numeric text is shown in compact form, another text as it came, so "1500"
    // becomes "1.5K" and "n/a" stays "n/a".
    if (usd && usd->is_number()) f.usd = compact_number(usd->get<double>());
    else if (const std::string* t = text_of(usd)) f.usd = parse_number(*t) ? compact_number(*parse_number(*t)) : *t;
    else f.usd = kDash;
    f.chain = label_of(core::member(a, "chain"), core::member(a, "chainId"));
    const std::string* addr = text_of(core::member(a, "tokenAddress"));
    f.href = addr && !addr->empty() ? family + "/token/" + *addr : family;
    int rank = chain_rank(f.chain);
    // An alert without a usable timestamp gets 0 and falls to the end of its chain class.
    rows.push_back({rank, count_of(core::member(a, "ts")).value_or(0), std::move(f)});
  }
  // The chain class outweighs time: an old robinhood alert stands before a new eth one. Within a
  // class the newest comes first.
  std::stable_sort(rows.begin(), rows.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.ts > b.ts;
  });
  std::vector<FeedRow> out;
  // The cap applies after the sort, so the alerts cut are those of the last chain classes and the
  // oldest within a class.
  for (size_t i = 0; i < rows.size() && i < kFeedCap; ++i) out.push_back(std::move(rows[i].row));
  return out;
}

// A header value the client may send: no control character other than tab, no DEL.
bool valid_header_value(std::string_view v) {
  // Read as unsigned char, because with a signed char the bytes from 0x80 up would be negative and
  // fail the control character test.
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

std::mutex& slot_mu() {
  // Allocated once and never freed, so a poller still running at process exit does not touch a
  // destroyed mutex; the slot is held the same way.
  static auto* m = new std::mutex;
  return *m;
}
// Hold slot_mu() for every use of the returned reference.
std::optional<DeskFeed>& slot() {
  static auto* s = new std::optional<DeskFeed>;
  return *s;
}
// Fresh: an empty slot, a running poller retired, none started.
core::SessionLoop g_desk_loop("desk-feed", "dwex-desk", [] {
  // The same lock as the poller's publish, so a reset cannot run between its session check and its
  // store.
  std::lock_guard lk(slot_mu());
  slot().reset();
});

}  // namespace

std::string chain_label(std::string_view chain, std::optional<uint64_t> chain_id) {
  // This id decides alone, whatever the text says; with another id, or none, the text decides.
  if (chain_id && *chain_id == 4663) return "robinhood";
  std::string_view t = core::trim_space(chain);
  if (t.empty()) return "unknown";
  std::string l = core::ascii_lower(t);
  // The aliases must collapse into one label, since tallies, ranking and liquidity lookups compare
  // labels exactly.
  if (l == "rh" || l == "hood" || l == "robinhoodchain" || l == "robinhood chain") return "robinhood";
  if (l == "eth" || l == "ethereum") return "eth";
  // Other names pass through trimmed and lower-cased, so " BSC " becomes "bsc".
  return l;
}

// Compares exactly, so it needs a lower-case label such as chain_label returns; "ETH" would get 2.
int chain_rank(std::string_view label) {
  if (label == "robinhood") return 0;
  if (label == "bsc" || label == "eth" || label == "base" || label == "ethereum") return 1;
  return 2;
}

std::string compact_number(double x) {
  if (!std::isfinite(x)) return kDash;
  // The size picks the unit while the signed value is printed, so -2500000 gives "-2.5M". Zero
  // falls through to the last form, "0.0000".
  double a = std::fabs(x);
  if (a >= 1e9) return core::printf_double("%.1fB", x / 1e9);
  if (a >= 1e6) return core::printf_double("%.1fM", x / 1e6);
  if (a >= 1e3) return core::printf_double("%.1fK", x / 1e3);
  if (a >= 1) return core::printf_double("%.2f", x);
  return core::printf_double("%.4f", x);
}

// Checks the grammar by hand and then converts. Nothing is trimmed, so " 5" is refused.
std::optional<double> parse_number(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  // The sign is taken off first because from_chars does not accept a leading plus; it is put back
  // at the end.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (core::ascii_iequal(s, "inf") || core::ascii_iequal(s, "infinity"))
    return neg ? -HUGE_VAL : HUGE_VAL;
  if (core::ascii_iequal(s, "nan")) return std::nan("");
  size_t i = 0, digits = 0;
  auto run = [&] {
    size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++n;
    return n;
  };
  digits += run();
  if (i < s.size() && s[i] == '.') {
    ++i;
    digits += run();
  }
  // Digits may stand on either side of the point, so ".5" and "5." pass, but at least one is
  // needed: "." and "" give nothing.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (run() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (end != s.data() + s.size()) return std::nullopt;
  // On overflow or underflow from_chars leaves v at 0, so strtod supplies the limit value: "1e999"
  // becomes infinity, which compact_number shows as a dash. The string copy provides the ending
  // NUL that a string_view does not promise.
  if (ec == std::errc::result_out_of_range) v = std::strtod(std::string(s).c_str(), nullptr);
  return neg ? -v : v;
}

std::string value_text(const json* v) {
  if (!v) return kDash;
  if (v->is_number()) return compact_number(v->get<double>());
  if (const std::string* t = text_of(v)) {
    // Numeric texts are reformatted to match real numbers: "1234.5" gives "1.2K". A text that is
    // no number is passed on unchanged.
    if (auto n = parse_number(*t)) return compact_number(*n);
    return *t;
  }
  return kDash;
}

std::string change_text(const json* v) {
  auto n = numeric(v);
  if (!n || !std::isfinite(*n)) return kDash;
  // The value is taken as a percentage already, not a fraction: 3.14 gives "+3.1%".
  return core::printf_double("%+.1f%%", *n);
}

// The ranks that came in are used for sorting and then overwritten. A second run keeps the order,
// because the new ranks already follow it.
void rank_trending(std::vector<TrendingRow>& rows, const std::string& family) {
  std::stable_sort(rows.begin(), rows.end(), [](const TrendingRow& a, const TrendingRow& b) {
    int ca = chain_rank(a.chain), cb = chain_rank(b.chain);
    if (ca != cb) return ca < cb;
    // Zero is mapped to the largest value so that rows without a rank follow the ranked ones.
    uint64_t ra = a.rank ? a.rank : UINT64_MAX, rb = b.rank ? b.rank : UINT64_MAX;
    if (ra != rb) return ra < rb;
    return a.hits > b.hits;
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    // A robinhood row of rank 7 and an eth row of rank 1 come out as 1 and 2, since the chain
    // class is compared first.
    rows[i].rank = static_cast<uint32_t>(i + 1);
    if (rows[i].url.empty()) rows[i].url = rows[i].address.empty() ? family : family + "/token/" + rows[i].address;
  }
}

DeskFeed default_desk_feed() {
  DeskFeed f;
  f.rpc = chain_rpc_url();
  f.explorer = explorer_base();
  f.family = dwex_family_base();
  f.trending = default_rows(f.family);
  f.quzflix = quzflix_block();
  return f;
}

DeskFeed desk_feed_from(const DeskInputs& in) {
  DeskFeed f = default_desk_feed();
  const LiquidityIndex liq(in.liq);
  const std::vector<json> alerts = merge_alerts(in.alerts_robinhood, in.alerts_all);
  std::vector<TrendingRow> rows;
  // Without a key the leaderboard is ignored even if the inputs hold one, and the alerts are tried
  // next.
  if (in.keyed) rows = leaderboard_rows(in.trending, f.family);
  if (!rows.empty()) {
    rank_trending(rows, f.family);
    f.source = partner_tag();
    liquidity_fill(rows, liq);
  } else if (rows = tally_rows(alerts, liq, f.family); !rows.empty()) {
    rank_trending(rows, f.family);
    liquidity_fill(rows, liq);
    f.source = partner_tag();
  } else if (rows = liquidity_rows(liq, f.family); !rows.empty()) {
    f.source = "rhc-liq";
  } else {
    rows = default_rows(f.family);
  }
  // Needed for the liquidity and default rows, which have not been through it in their branches;
  // for the other two it changes nothing.
  rank_trending(rows, f.family);
  // Cut after ranking, so the rows lost are the lowest ranked.
  if (rows.size() > kTrendingCap) rows.resize(kTrendingCap);
  f.trending = std::move(rows);
  f.feed = feed_rows(alerts, f.family);
  f.ok = std::any_of(f.trending.begin(), f.trending.end(),
                     [](const TrendingRow& r) { return r.rank || r.hits || r.chain == "robinhood"; });
  if (f.source == "idle" && f.ok) f.source = partner_tag();
  return f;
}

std::string desk_api_key() {
  const char* k = std::getenv("DWEX_API_KEY");
  return k ? std::string(core::trim_space(k)) : std::string();
}

DeskFeed build_desk_feed() {
  const std::string key = desk_api_key();
  std::unique_ptr<core::HttpClient> client;
  // If no client can be made the refresh still yields a complete feed, the default one.
  try {
    client = std::make_unique<core::HttpClient>(core::HttpOptions{.timeout_secs = 8, .user_agent = "ombrix/0.1"});
  } catch (...) {
    return default_desk_feed();
  }
  core::Headers headers;
  // A key with a line break or other control character is not put into a header, where it could
  // break the request's framing.
  if (!key.empty() && valid_header_value("Bearer " + key)) headers.emplace_back("Authorization", "Bearer " + key);
  DeskInputs in;
  in.keyed = !key.empty();
  in.liq = rhc::liq::liq_api();
  const std::string base = dwex_api_base();
  // A failed request becomes an empty optional, so one source can drop out while the others are
  // still used.
  auto fetch = [&](const char* path) -> std::optional<json> {
    auto r = client->get(base + path, headers);
    if (!r) return std::nullopt;
    return core::parse_lenient(r->body);
  };
  // The requests run one after another on the calling thread, so their waiting times add up.
  in.alerts_robinhood = fetch(kAlertsRobinhoodPath);
  in.alerts_all = fetch(kAlertsPath);
  if (in.keyed) in.trending = fetch(kTrendingPath);
  return desk_feed_from(in);
}

void publish_desk_feed(DeskFeed f) {
  std::lock_guard lk(slot_mu());
  slot() = std::move(f);
}

void spawn_dwex_desk() {
  g_desk_loop.start([](uint64_t session) {
    // A reset of the slot retires this poller: it publishes nothing more and ends.
    for (;;) {
      // Built before the lock is taken; otherwise readers would wait for the network requests.
      DeskFeed f = build_desk_feed();
      {
        std::lock_guard lk(slot_mu());
        // Checked under the lock that guards the store, so a poller retired during its requests
        // cannot write an old feed into a slot that was reset meanwhile.
        if (!g_desk_loop.live(session)) return;
        slot() = std::move(f);
      }
      // The wait comes after the lock's block has closed, so readers are not held up during the
      // pause.
      wait_mono_ms(kDeskPeriodMs);
    }
  });
}

DeskFeed current_desk_feed() {
  spawn_dwex_desk();
  {
    // The inner block releases the lock before the default feed is built.
    std::lock_guard lk(slot_mu());
    // The copy is made while the lock is held, as the poller may replace the slot at any moment
    // after that.
    if (slot()) return *slot();
  }
  return default_desk_feed();
}

core::ordered_json desk_feed_json(const DeskFeed& f) {
  using oj = core::ordered_json;
  // An ordered object keeps insertion order, so the order of the assignments below is the order of
  // the output.
  oj o = oj::object();
  o["ok"] = f.ok;
  o["source"] = f.source;
  o["chain"] = f.chain;
  o["rpc"] = f.rpc;
  o["explorer"] = f.explorer;
  o["family"] = f.family;
  oj trending = oj::array();
  for (const TrendingRow& r : f.trending) {
    oj t = oj::object();
    t["symbol"] = r.symbol;
    t["name"] = r.name;
    t["chain"] = r.chain;
    t["address"] = r.address;
    t["price_usd"] = r.price_usd;
    t["mcap"] = r.mcap;
    t["vol24"] = r.vol24;
    t["change24"] = r.change24;
    t["url"] = r.url;
    // Rank and hits go out as numbers, while prices, caps and volumes are display texts that may
    // be a dash.
    t["rank"] = r.rank;
    t["hits"] = r.hits;
    trending.push_back(std::move(t));
  }
  o["trending"] = std::move(trending);
  oj feed = oj::array();
  for (const FeedRow& r : f.feed) {
    oj t = oj::object();
    t["who"] = r.who;
    t["verb"] = r.verb;
    t["token"] = r.token;
    t["usd"] = r.usd;
    t["chain"] = r.chain;
    t["href"] = r.href;
    feed.push_back(std::move(t));
  }
  o["feed"] = std::move(feed);
  o["quzflix"] = quzflix_json(f.quzflix);
  return o;
}

std::string dwex_desk_api() {
  try {
    // The try covers fetching the snapshot as well as writing it, so an exception from either ends
    // as an empty JSON object.
    return core::dump_compact(desk_feed_json(current_desk_feed()));
  } catch (...) {
    return "{}";
  }
}

int desk_threads_started() { return g_desk_loop.threads_started(); }

}  // namespace ombrix::dwex
