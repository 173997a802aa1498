/*
 * Turns a list of pools into rows with dollar prices and reserves. It picks the pools to read,
 * builds one batch of calls, and decodes the answers purely by position, so the request builder
 * and the decoder must walk the same tokens and pools in the same order. Prices start at 1.0 for
 * the two stables and spread through pool mids and balance ratios in a shared price table; WETH is
 * then priced again from its USDG pools alone. The House row is refreshed last, from its own
 * reading, before the final sort.
 */
#include "rhc/liq/price.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/digest.h"
#include "core/text.h"
#include "rhc/calls.h"
#include "rhc/liq/house.h"

namespace ombrix::rhc::liq {

namespace {

constexpr size_t kPickLimit = 80;

bool is_stable(std::string_view t) { return same_address(t, kUsdg) || same_address(t, kUsde); }

// Accepts one leading plus sign and then hex digits only. A double keeps 53 significant bits, so
// longer values are rounded.
std::optional<double> hex_part(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  for (char ch : s) {
    int d = core::hex_digit_value(ch);
    if (d < 0) return std::nullopt;
    v = v * 16 + d;
  }
  return v;
}

std::string printable(const uint8_t* p, size_t n) {
  std::string out;
  // Keeps codes 33 to 126, which drops spaces as well as control and non-ASCII bytes.
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 33 && p[i] <= 126) out.push_back(static_cast<char>(p[i]));
  return out;
}

struct TokenMeta {
  uint8_t decimals = 18;
  std::string symbol;
};

// A batch that came back short reads as null answers, so positions past its end need no special
// case in the decoder.
const json& at(const std::vector<json>& answers, size_t i) {
  static const json null_value;
  return i < answers.size() ? answers[i] : null_value;
}

json leg(const std::string& address, const TokenMeta& meta, double price) {
  return {{"address", address}, {"decimals", meta.decimals}, {"price_usd", price}, {"symbol", meta.symbol}};
}

}  // namespace

std::optional<double> hex_u160_f64(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string_view s = strip_0x(v.get_ref<const std::string&>());
  if (s.empty()) return std::nullopt;
  std::string_view high, low;
  // The value is split into its last 32 digits and up to 8 digits above them. A full word skips
  // its first 24 digits; texts of 41 to 63 digits use their last 40; shorter ones are used whole.
  if (s.size() >= 64) {
    high = s.substr(24, 8);
    low = s.substr(32, 32);
  } else if (s.size() >= 41) {
    high = s.substr(s.size() - 40, 8);
    low = s.substr(s.size() - 32);
  } else if (s.size() >= 33) {
    high = s.substr(0, s.size() - 32);
    low = s.substr(s.size() - 32);
  } else {
    low = s;
  }
  auto l = hex_part(low);
  if (!l) return std::nullopt;
  double h = 0;
  if (!high.empty()) {
    auto hv = hex_part(high);
    if (!hv) return std::nullopt;
    h = *hv;
  }
  // The high part weighs 2^128 because 32 hex digits lie below it.
  return h * std::ldexp(1.0, 128) + *l;
}

std::string symbol_text(const json& answer) {
  if (!answer.is_string()) return "";
  auto bytes = core::hex_bytes(strip_0x(answer.get_ref<const std::string&>()));
  if (!bytes) return "";
  auto& b = *bytes;
  // Under 64 bytes there is no room for an ABI string's offset and length words, so just a bare
  // 32-byte value is accepted, cut at its first zero byte.
  if (b.size() < 64) {
    if (b.size() != 32) return "";
    size_t n = std::find(b.begin(), b.end(), 0) - b.begin();
    return printable(b.data(), n);
  }
  uint64_t len = 0;
  for (size_t i = 56; i < 64; ++i) len = (len << 8) | b[i];
  // Bounding the length first keeps 64 + len from overflowing, and the second test keeps the read
  // inside the buffer.
  if (len >= 64 || b.size() < 64 + len) return "";
  return printable(b.data() + 64, len);
}

// A rejected price leaves the entry already in the table untouched. WETH and the zero address must
// lie from 50 up to, but not including, 100000; other tokens need only be positive and below
// 100000000.
void set_token_price(PriceTable& prices, std::string_view address, double price) {
  if (!std::isfinite(price) || price <= 0) return;
  if (same_address(address, kWeth) || same_address(address, kZeroAddress)) {
    if (price < 50 || price >= 100000) return;
  } else if (price >= 100000000) {
    return;
  }
  prices[core::ascii_lower(address)] = price;
}

// Here p is token1 per token0, so price0 = p * price1. With USDG as token1 and p = 3000, token0
// costs 3000; with USDG as token0 and p = 0.0005, token1 costs 2000. A pool with one stable writes
// the other side even if it already has a price. The overwrite flag matters only when two
// non-stable tokens are both priced, and then token1 is recomputed from token0.
void propagate_price(PriceTable& prices, std::string_view token0, std::string_view token1, double p, bool overwrite) {
  if (!std::isfinite(p) || p <= 0) return;
  if (is_stable(token0)) {
    prices[core::ascii_lower(token0)] = 1.0;
    if (is_stable(token1)) return;
    set_token_price(prices, token1, 1 / p);
    return;
  }
  if (is_stable(token1)) {
    prices[core::ascii_lower(token1)] = 1.0;
    set_token_price(prices, token0, p);
    return;
  }
  auto i0 = prices.find(core::ascii_lower(token0));
  auto i1 = prices.find(core::ascii_lower(token1));
  bool has0 = i0 != prices.end(), has1 = i1 != prices.end();
  if (has0 && !has1) set_token_price(prices, token1, i0->second / p);
  else if (has1 && !has0) set_token_price(prices, token0, p * i1->second);
  else if (has0 && has1 && overwrite) set_token_price(prices, token1, i0->second / p);
}

// The three known addresses get fixed names whatever their contracts answer. A token without a
// symbol shows its first 6 and last 4 characters, such as 0x1234…abcd.
std::string display_symbol(std::string_view address, std::string_view symbol) {
  std::string low = core::ascii_lower(address);
  if (low == core::ascii_lower(kUsdg)) return "USDG";
  if (low == core::ascii_lower(kUsde)) return "USDE";
  if (low == core::ascii_lower(kWeth)) return "WETH";
  if (!symbol.empty()) return std::string(symbol);
  std::string head = low.substr(0, std::min<size_t>(6, low.size()));
  std::string tail = low.size() > 4 ? low.substr(low.size() - 4) : low;
  return head + "\u2026" + tail;
}

bool pool_row_before(const json& a, const json& b) {
  auto house = [](const json& r) { return text_at(r, "dex").find("house") != std::string::npos; };
  bool ha = house(a), hb = house(b);
  if (ha != hb) return ha;
  double ra = num_at(a, "reserve_usd"), rb = num_at(b, "reserve_usd");
  if (std::isnan(ra) || std::isnan(rb)) return false;
  return ra > rb;
}

std::string fee_text(uint32_t fee) {
  if (fee == 0) return "";
  return fmt::format("{:.2f}%", fee / 10000.0);
}

std::vector<PoolRow> pick_pools(const std::vector<PoolRow>& pools) {
  std::vector<PoolRow> house, hub, other;
  for (auto& r : pools) {
    if (is_house(r.address)) house.push_back(r);
    else if (same_address(r.token0, kUsdg) || same_address(r.token0, kWeth) || same_address(r.token1, kUsdg) ||
             same_address(r.token1, kWeth))
      hub.push_back(r);
    else other.push_back(r);
  }
  // Hub pools go ahead of the rest, so the limit cuts the other pools first; within each group the
  // input order is kept.
  hub.insert(hub.end(), other.begin(), other.end());
  size_t want = kPickLimit > house.size() ? kPickLimit - house.size() : 0;
  // House rows are never cut. One of them leaves room for 79 others, and at least one other pool
  // is taken, if there is one, even when House rows fill the limit.
  size_t n = std::min(std::max<size_t>(want, 1), hub.size());
  house.insert(house.end(), hub.begin(), hub.begin() + static_cast<ptrdiff_t>(n));
  return house;
}

namespace {

// Distinct lower-case addresses in order of first appearance. Both price_requests and priced_rows
// call this, and the answer positions depend on the two lists being identical.
std::vector<std::string> token_list(const std::vector<PoolRow>& picked) {
  std::vector<std::string> tokens;
  for (auto& p : picked)
    for (auto* t : {&p.token0, &p.token1}) {
      std::string low = core::ascii_lower(*t);
      if (std::find(tokens.begin(), tokens.end(), low) == tokens.end()) tokens.push_back(low);
    }
  return tokens;
}

}  // namespace

// With T tokens and P pools, the batch holds 2T metadata calls, then 2P balances, then one call
// for each v3 pool. A single v3 pool with two tokens gives 7 calls: positions 0 to 3 for decimals
// and symbols, 4 and 5 for balances, 6 for the pool price. A change of order here must be repeated
// in priced_rows.
std::vector<json> price_requests(const std::vector<PoolRow>& picked) {
  std::vector<json> reqs;
  for (auto& t : token_list(picked)) {
    reqs.push_back(eth_call_request(reqs.size() + 1, t, "0x313ce567"));
    reqs.push_back(eth_call_request(reqs.size() + 1, t, "0x95d89b41"));
  }
  for (auto& p : picked) {
    reqs.push_back(eth_call_request(reqs.size() + 1, p.token0, balance_of_calldata(p.address)));
    reqs.push_back(eth_call_request(reqs.size() + 1, p.token1, balance_of_calldata(p.address)));
  }
  for (auto& p : picked)
    if (p.dex.find("v3") != std::string::npos) reqs.push_back(eth_call_request(reqs.size() + 1, p.address, "0x3850c7bd"));
  return reqs;
}

std::vector<json> priced_rows(const std::vector<PoolRow>& picked, const std::vector<json>& answers) {
  const auto tokens = token_list(picked);
  const size_t T = tokens.size(), P = picked.size();
  std::unordered_map<std::string, TokenMeta> meta;
  for (size_t k = 0; k < T; ++k) {
    TokenMeta m;
    const auto& t = tokens[k];
    if (same_address(t, kUsdg)) m.decimals = 6;
    else if (same_address(t, kWeth) || same_address(t, kUsde)) m.decimals = 18;
    else {
      core::u128 v = hex_u128_tail(at(answers, 2 * k));
      // An answer outside 1 to 18 falls back to 18 decimals, which also bounds the powers of ten
      // used below.
      m.decimals = v >= 1 && v <= 18 ? static_cast<uint8_t>(v) : 18;
    }
    m.symbol = display_symbol(t, symbol_text(at(answers, 2 * k + 1)));
    meta[t] = std::move(m);
  }
  auto meta_of = [&](const std::string& t) {
    auto it = meta.find(core::ascii_lower(t));
    if (it != meta.end()) return it->second;
    return TokenMeta{18, display_symbol(t, "")};
  };

  std::vector<double> a0(P), a1(P);
  std::vector<std::optional<double>> mid(P);
  size_t v3 = 0;
  for (size_t i = 0; i < P; ++i) {
    auto& p = picked[i];
    int d0 = meta_of(p.token0).decimals, d1 = meta_of(p.token1).decimals;
    core::u128 b0 = hex_u128_tail(at(answers, 2 * T + 2 * i)), b1 = hex_u128_tail(at(answers, 2 * T + 2 * i + 1));
    a0[i] = b0 == 0 ? 0 : static_cast<double>(b0) / std::pow(10.0, d0);
    a1[i] = b1 == 0 ? 0 : static_cast<double>(b1) / std::pow(10.0, d1);
    if (p.dex.find("v3") != std::string::npos) {
      // The counter advances for each v3 pool even when its answer cannot be used; otherwise later
      // pools would read a neighbour's price.
      auto s = hex_u160_f64(at(answers, 2 * T + 2 * P + v3++));
      if (s && *s > 0) {
        double r = *s * std::ldexp(1.0, -96);
        // Shifts the raw ratio to whole tokens. For 18 and 6 decimals, a raw 3e-9 times 10^12
        // gives 3000 token1 per token0.
        double m = r * r * std::pow(10.0, d0 - d1);
        if (std::isfinite(m) && m > 0) mid[i] = m;
      }
    }
  }

  PriceTable prices;
  prices[core::ascii_lower(kUsdg)] = 1.0;
  prices[core::ascii_lower(kUsde)] = 1.0;
  // The anchor: the deepest USDG pool with a mid.
  std::optional<size_t> anchor;
  double best = 0;
  for (size_t i = 0; i < P; ++i) {
    if (!mid[i]) continue;
    double amt;
    if (same_address(picked[i].token0, kUsdg)) amt = a0[i];
    else if (same_address(picked[i].token1, kUsdg)) amt = a1[i];
    else continue;
    // On equal depth the earlier pool stays the anchor.
    if (!anchor || amt > best) {
      anchor = i;
      best = amt;
    }
  }
  if (anchor) propagate_price(prices, picked[*anchor].token0, picked[*anchor].token1, *mid[*anchor], true);
  // A price may need several pools to reach a token. Each sweep carries it at least one pool
  // further, and further still when the pools happen to lie in a helpful order.
  for (int pass = 0; pass < 8; ++pass) {
    for (size_t i = 0; i < P; ++i)
      if (mid[i]) propagate_price(prices, picked[i].token0, picked[i].token1, *mid[i], false);
    for (size_t i = 0; i < P; ++i)
      if (a0[i] > 0 && a1[i] > 0) propagate_price(prices, picked[i].token0, picked[i].token1, a1[i] / a0[i], false);
  }
  // WETH from its USDG pools alone, the deepest valid candidate winning.
  prices.erase(core::ascii_lower(kWeth));
  auto in_band = [](double x) { return std::isfinite(x) && x > 0 && x >= 50 && x < 100000; };
  std::optional<double> weth_price;
  double weth_depth = 0;
  for (size_t i = 0; i < P; ++i) {
    auto& p = picked[i];
    bool weth0 = same_address(p.token0, kWeth) && same_address(p.token1, kUsdg);
    bool usdg0 = same_address(p.token0, kUsdg) && same_address(p.token1, kWeth);
    if (!weth0 && !usdg0) continue;
    double usd = weth0 ? a1[i] : a0[i], weth = weth0 ? a0[i] : a1[i];
    std::optional<double> cand;
    if (mid[i]) {
      double x = weth0 ? *mid[i] : 1 / *mid[i];
      if (in_band(x)) cand = x;
    }
    // Balances step in when the mid is missing or out of band. The minimum amounts keep dust from
    // setting the price; 30000 USDG against 10 WETH gives 3000.
    if (!cand && weth > 0.0001 && usd > 10 && in_band(usd / weth)) cand = usd / weth;
    if (!cand) continue;
    // Depth is the USDG balance alone, so candidates are compared without relying on a WETH price.
    double depth = std::max(usd, 0.0);
    if (!weth_price || depth > weth_depth) {
      weth_price = cand;
      weth_depth = depth;
    }
  }
  if (weth_price) prices[core::ascii_lower(kWeth)] = *weth_price;

  // An unpriced token yields 0, so its side adds nothing to the pool's dollar reserve.
  auto price_of = [&](const std::string& t) {
    auto it = prices.find(core::ascii_lower(t));
    if (it == prices.end() || !(it->second > 0) || !(it->second < 100000000)) return 0.0;
    return it->second;
  };
  std::vector<json> rows;
  rows.reserve(P);
  for (size_t i = 0; i < P; ++i) {
    auto& p = picked[i];
    double p0 = price_of(p.token0), p1 = price_of(p.token1);
    auto m0 = meta_of(p.token0), m1 = meta_of(p.token1);
    std::string fee = fee_text(p.fee);
    std::string name = fee.empty() ? fmt::format("{} / {}", m0.symbol, m1.symbol)
                                   : fmt::format("{} / {} {}", m0.symbol, m1.symbol, fee);
    json row = {{"address", p.address},
                {"name", name},
                {"dex", p.dex},
                {"fee", fee},
                {"base", leg(core::ascii_lower(p.token0), m0, p0)},
                {"quote", leg(core::ascii_lower(p.token1), m1, p1)},
                {"reserve_usd", fnum(p0 * a0[i] + p1 * a1[i])}};
    add_activity_placeholders(row);
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const json& a, const json& b) { return num_at(a, "reserve_usd") > num_at(b, "reserve_usd"); });
  // In these rows pool_mid is the base token's dollar price, not the token1 per token0 ratio used
  // above.
  for (auto& r : rows) {
    if (r.contains("pool_mid") && r["pool_mid"].is_number()) continue;
    double bp = num(r["base"].value("price_usd", json(0)));
    if (bp > 0) {
      r["pool_mid"] = bp;
      r["mid_ok"] = true;
    } else {
      r["mid_ok"] = false;
    }
  }
  return rows;
}

std::vector<json> price_pools(const RpcClient& c, const std::vector<PoolRow>& pools) {
  // An empty pool list returns at once, without a House row.
  if (pools.empty()) return {};
  auto picked = pick_pools(pools);
  auto answers = batch_calls(c, price_requests(picked));
  auto rows = priced_rows(picked, answers);
  ensure_house_row(rows);
  // The refresh may have inserted the House row or raised its reserve, so the rows are sorted
  // again after it.
  std::stable_sort(rows.begin(), rows.end(), pool_row_before);
  return rows;
}

}  // namespace ombrix::rhc::liq
