#include "econ/treasury.h"

#include <algorithm>
#include <cmath>

#include "core/atomic_file.h"
#include "core/data_dir.h"
#include "core/text.h"
#include "rhc/liq/common.h"
#include "rhc/liq/snapshot.h"

namespace ombrix::econ {

using core::json;
using core::ordered_json;

namespace {

ordered_json num(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

// Book addresses are kept in lower case.
TreasuryAsset usdg() { return {"usdg", core::ascii_lower(rhc::liq::kUsdg), "USDG", 1.0}; }

// A record given as an object (every field required) or as an array of its fields in order.
const ordered_json* field(const ordered_json& rec, size_t i, const char* name) {
  if (rec.is_object()) {
    auto it = rec.find(name);
    return it == rec.end() ? nullptr : &*it;
  }
  if (rec.is_array() && i < rec.size()) return &rec[i];
  return nullptr;
}

std::optional<std::vector<double>> floats(const ordered_json* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<double> out;
  for (const auto& x : *v) {
    if (!x.is_number()) return std::nullopt;
    out.push_back(x.get<double>());
  }
  return out;
}

double number_or(const json& o, const char* key, double dflt) {
  if (!o.is_object()) return dflt;
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : dflt;
}

double growth_term(const std::vector<double>& b, const Window& x) {
  double d = 0;
  for (size_t j = 0; j < std::min(b.size(), x.size()); ++j) d += b[j] * x[j];
  return d;
}

}  // namespace

std::string treasury_text(const TreasuryBook& b) {
  ordered_json o = ordered_json::object();
  ordered_json assets = ordered_json::array();
  for (const auto& a : b.assets) {
    ordered_json r = ordered_json::object();
    r["id"] = a.id;
    r["address"] = a.address;
    r["symbol"] = a.symbol;
    r["px"] = num(a.px);
    assets.push_back(std::move(r));
  }
  o["assets"] = std::move(assets);
  ordered_json xs = ordered_json::array();
  for (const auto& w : b.xs) {
    ordered_json row = ordered_json::array();
    for (double v : w) row.push_back(num(v));
    xs.push_back(std::move(row));
  }
  o["xs"] = std::move(xs);
  ordered_json bw = ordered_json::array();
  for (double v : b.b) bw.push_back(num(v));
  o["b"] = std::move(bw);
  return core::dump_pretty(o);
}

std::optional<TreasuryBook> parse_treasury(std::string_view text) {
  auto v = core::parse_strict_ordered(text);
  if (!v) return std::nullopt;
  TreasuryBook book;
  const ordered_json* assets = field(*v, 0, "assets");
  if (!assets || !assets->is_array()) return std::nullopt;
  for (const auto& a : *assets) {
    const ordered_json *id = field(a, 0, "id"), *addr = field(a, 1, "address"), *sym = field(a, 2, "symbol"),
                       *px = field(a, 3, "px");
    if (!id || !addr || !sym || !px || !id->is_string() || !addr->is_string() || !sym->is_string() || !px->is_number())
      return std::nullopt;
    book.assets.push_back({id->get<std::string>(), addr->get<std::string>(), sym->get<std::string>(), px->get<double>()});
  }
  const ordered_json* xs = field(*v, 1, "xs");
  if (!xs || !xs->is_array()) return std::nullopt;
  for (const auto& w : *xs) {
    auto row = floats(&w);
    if (!row) return std::nullopt;
    book.xs.push_back(std::move(*row));
  }
  auto b = floats(field(*v, 2, "b"));
  if (!b) return std::nullopt;
  book.b = std::move(*b);
  return book;
}

json treasury_summary(const TreasuryBook& book) {
  const size_t n = book.assets.size(), m = book.xs.size();
  std::vector<double> a = best_asset(book.xs);
  size_t idx = 0;
  if (a.size() >= 2) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] >= a[idx]) idx = i;
  }
  double growth = 0, arith = -1;
  if (m > 0) {
    double gs = 0, as = 0;
    for (const auto& x : book.xs) {
      double d = growth_term(book.b, x);
      gs += std::log(std::max(d, kKellyFloor));
      as += d;
    }
    growth = gs / static_cast<double>(m);
    arith = as / static_cast<double>(m) - 1;
  }
  json s = json::object();
  s["ok"] = true;
  s["formula"] = "W* = max E[log b\u1d40X]";
  s["n"] = n;
  s["windows"] = m;
  s["ready"] = m >= 2;
  s["growth"] = core::finite_or_null(growth);
  s["arith"] = core::finite_or_null(arith);
  s["dump"] = idx < n ? book.assets[idx].symbol : "";
  json rows = json::array();
  for (size_t i = 0; i < n; ++i) {
    const auto& as = book.assets[i];
    const bool has = i < book.b.size();
    const double w = has ? book.b[i] : 0;
    json r = json::object();
    r["id"] = as.id;
    r["symbol"] = as.symbol;
    r["address"] = as.address;
    r["px"] = core::finite_or_null(as.px);
    r["b"] = core::finite_or_null(w);
    r["pct"] = has ? core::finite_or_null(std::round(w * 1000) / 10) : json(0);
    rows.push_back(std::move(r));
  }
  s["assets"] = std::move(rows);
  return s;
}

TreasuryStep treasury_step(TreasuryBook& book, const std::optional<json>& snapshot) {
  if (!snapshot) {
    if (book.assets.empty()) {
      book.assets = {usdg()};
      book.b = {1.0};
    }
    return {treasury_summary(book), false};
  }
  // Candidates: USDG, then up to five tokens by liquidity, WETH put in second when it was missed.
  std::vector<json> tokens;
  if (auto t = snapshot->find("tokens"); t != snapshot->end() && t->is_array())
    for (const auto& x : *t) tokens.push_back(x);
  std::vector<size_t> order(tokens.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return number_or(tokens[a], "tvl_usd", 0) > number_or(tokens[b], "tvl_usd", 0);
  });
  std::vector<TreasuryAsset> cand = {usdg()};
  bool weth_in = false;
  for (size_t i : order) {
    if (cand.size() >= kTreasuryMaxAssets) break;
    const json& t = tokens[i];
    if (!t.is_object()) continue;
    auto addr = t.find("address");
    if (addr == t.end() || !addr->is_string() || addr->get_ref<const std::string&>().empty()) continue;
    std::string low = core::ascii_lower(addr->get_ref<const std::string&>());
    if (core::ascii_iequal(low, rhc::liq::kUsdg)) continue;
    auto px = t.find("price_usd");
    if (px == t.end() || !px->is_number()) continue;
    double p = px->get<double>();
    if (!std::isfinite(p) || !(p > 0)) continue;
    if (auto k = t.find("kind"); k != t.end() && k->is_string() && k->get_ref<const std::string&>() == "stable") continue;
    std::string sym = "?";
    if (auto s = t.find("symbol"); s != t.end() && s->is_string()) sym = s->get<std::string>();
    cand.push_back({core::ascii_lower(sym), low, sym, p});
    if (core::ascii_iequal(low, rhc::liq::kWeth)) weth_in = true;
  }
  if (!weth_in && cand.size() <= 5) {
    for (const json& t : tokens) {
      if (!t.is_object()) continue;
      auto addr = t.find("address");
      if (addr == t.end() || !addr->is_string() || addr->get_ref<const std::string&>().size() != 42 ||
          !core::ascii_iequal(addr->get_ref<const std::string&>(), rhc::liq::kWeth))
        continue;
      double p = number_or(t, "price_usd", 0);
      if (p > 0) cand.insert(cand.begin() + 1, TreasuryAsset{"weth", core::ascii_lower(rhc::liq::kWeth), "WETH", p});
      break;
    }
  }
  bool same = cand.size() == book.assets.size();
  for (size_t i = 0; same && i < cand.size(); ++i) same = cand[i].address == book.assets[i].address;
  const size_t n = cand.size();
  if (same) {
    Window x(n, 1.0);
    bool moved = false;
    for (size_t i = 0; i < n; ++i) {
      const double old = book.assets[i].px, now = cand[i].px;
      if (old > 0 && now > 0 && std::fabs(now - old) / old > 1e-6) {
        x[i] = std::min(4.0, std::max(0.25, now / old));
        moved = true;
      }
      book.assets[i].px = now;
    }
    x[0] = 1.0;
    if (moved) {
      book.xs.push_back(std::move(x));
      if (book.xs.size() > kTreasuryMaxWindows) book.xs.erase(book.xs.begin());
    }
  } else {
    book.assets = std::move(cand);
    book.xs.clear();
    book.b.assign(n, 1.0 / static_cast<double>(n));
  }
  if (n > 0) {
    auto w = kelly_weights(book.xs, kTreasuryIterations);
    book.b = w.size() == n ? std::move(w) : std::vector<double>(n, 1.0 / static_cast<double>(n));
  }
  return {treasury_summary(book), true};
}

std::filesystem::path treasury_path() { return core::data_dir() / "treasury.json"; }

json treasury_pass() {
  const auto path = treasury_path();
  TreasuryBook book;
  if (auto text = core::read_user_file(path, "limit.file.cache"); text && *text) {
    if (auto b = parse_treasury(**text)) book = std::move(*b);
  }
  TreasuryStep step = treasury_step(book, rhc::liq::read_liq_snapshot());
  if (step.write) {
    (void)core::create_private_dirs(path.parent_path());
    (void)core::write_atomic(path, treasury_text(book));
  }
  return std::move(step.summary);
}

}  // namespace ombrix::econ
