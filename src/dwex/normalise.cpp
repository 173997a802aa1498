#include "dwex/normalise.h"

#include "core/json.h"
#include "core/text.h"
#include "dwex/settings.h"

namespace ombrix::dwex {

namespace {

// The trimmed string at `key` when it is not blank, else the default.
json trimmed_text(const json& row, const char* key, json fallback) {
  if (const json* v = core::member(row, key); v && v->is_string()) {
    std::string_view t = core::trim_space(v->get_ref<const std::string&>());
    if (!t.empty()) return std::string(t);
  }
  return fallback;
}
std::string trimmed(const json& row, const char* key, std::string_view fallback) {
  return trimmed_text(row, key, std::string(fallback)).get<std::string>();
}

json copy_value(const json& row, const char* key) {
  const json* v = core::member(row, key);
  return v ? *v : json(nullptr);
}

bool is_count(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0); }

bool stock_flag(const json& row) {
  const json* v = core::member(row, "is_stock");
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  return is_count(*v) && v->get<uint64_t>() == 1;
}

json count_value(const json& row, const char* key, uint64_t fallback) {
  if (const json* v = core::member(row, key); v && is_count(*v)) return v->get<uint64_t>();
  return fallback;
}

json plain_text(const json& row, const char* key, const char* fallback) {
  if (const json* v = core::member(row, key); v && v->is_string()) return *v;
  return fallback;
}

void copy_keys(json& out, const json& row, std::initializer_list<const char*> keys) {
  for (const char* k : keys) out[k] = copy_value(row, k);
}
void copy_renamed(json& out, const json& row, std::initializer_list<std::pair<const char*, const char*>> keys) {
  for (auto [to, from] : keys) out[to] = copy_value(row, from);
}

// Walks the rows in order: objects whose required key is not blank get `make(row, required)`.
template <class Make>
Rows each_row(const Rows& rows, const char* required, Make make) {
  Rows out;
  out.reserve(rows.size());
  for (const json& row : rows) {
    if (!row.is_object()) continue;
    std::string key = trimmed(row, required, "");
    if (key.empty()) continue;
    out.push_back(make(row, key));
  }
  return out;
}

std::string profile(const LinkBases& b, const std::string& handle) { return b.family + "/profile/" + handle; }
std::string chart(const LinkBases& b, const std::string& token) { return b.chart + "/robinhood/" + token; }

}  // namespace

LinkBases LinkBases::current() { return {trenches_base(), explorer_base(), pair_chart_base(), dwex_family_base()}; }

std::optional<double> LiqPriceIndex::lookup(std::string_view token) const {
  auto it = prices_.find(core::ascii_lower(core::trim_space(token)));
  if (it == prices_.end()) return std::nullopt;
  return it->second;
}

Rows trenches_rows(const std::optional<json>& answer) {
  if (!answer) return {};
  if (answer->is_array()) return Rows(answer->begin(), answer->end());
  if (!answer->is_object()) return {};
  for (const char* key : {"fills", "trades", "traders", "tokens", "flow", "pools"}) {
    auto it = answer->find(key);
    if (it == answer->end()) continue;
    if (!it->is_array()) return {};
    return Rows(it->begin(), it->end());
  }
  return {};
}

LiqPriceIndex build_liq_price_index(const json& liq) {
  LiqPriceIndex index;
  const json* tokens = core::member(liq, "tokens");
  if (!tokens || !tokens->is_array()) return index;
  for (const json& t : *tokens) {
    const json* a = core::member(t, "address");
    const json* p = core::member(t, "price_usd");
    if (!a || !a->is_string() || a->get_ref<const std::string&>().empty() || !p || !p->is_number()) continue;
    double price = p->get<double>();
    if (!(price > 0)) continue;
    index.put(core::ascii_lower(a->get_ref<const std::string&>()), price);
  }
  return index;
}

json normalise_status(const json& a) {
  json o = json::object();
  const json* ok = core::member(a, "ok");
  o["ok"] = ok && ok->is_boolean() ? ok->get<bool>() : true;
  o["chain"] = plain_text(a, "chain", "robinhood");
  o["chain_id"] = count_value(a, "chain_id", 4663);
  o["wallets"] = count_value(a, "wallets", 0);
  o["fills"] = count_value(a, "trades", 0);
  o["block"] = count_value(a, "last_block", 0);
  o["lag"] = copy_value(a, "lag_seconds");
  o["viewers"] = count_value(a, "viewers", 0);
  o["feed"] = plain_text(a, "source", "websocket");
  o["ws"] = trenches_base() + "/ws";
  return o;
}

json normalise_overview(const json& a) {
  json o = json::object();
  const json* w = core::member(a, "window");
  o["window"] = w ? *w : json("24h");
  copy_keys(o, a, {"fills", "buys", "sells", "volume", "tokens", "win_rate", "open_bags", "last_5m", "biggest_win",
                   "biggest_buy"});
  copy_renamed(o, a, {{"traders", "active_traders"}, {"realized", "realized_pnl"}, {"unrealized", "unrealized_pnl"},
                      {"net", "net_pnl"}, {"closed", "closed_trades"}});
  return o;
}

Rows normalise_tape(const Rows& rows, const LinkBases& b) {
  return each_row(rows, "token", [&](const json& r, const std::string& token) {
    json o = json::object();
    std::string handle = trimmed(r, "handle", "anon");
    std::string tx = trimmed(r, "tx", "");
    std::string pair = trimmed(r, "pair_url", chart(b, token));
    copy_keys(o, r, {"id", "ts", "usd", "amount", "price", "followers", "block"});
    o["side"] = trimmed_text(r, "side", "buy");
    o["symbol"] = trimmed_text(r, "symbol", "—");
    o["token"] = token;
    o["handle"] = handle;
    o["wallet"] = trimmed_text(r, "wallet", nullptr);
    o["tx"] = tx;
    o["stock"] = stock_flag(r);
    const json* flags = core::member(r, "flags");
    o["flags"] = flags ? *flags : json::array();
    o["href"] = {{"dwex", profile(b, handle)},
                 {"dex", pair},
                 {"tx", tx.empty() ? json(nullptr) : json(b.explorer + "/tx/" + tx)},
                 {"token", b.explorer + "/token/" + token}};
    return o;
  });
}

Rows normalise_closed(const Rows& rows, const LinkBases& b) {
  return each_row(rows, "token", [&](const json& r, const std::string& token) {
    json o = json::object();
    std::string handle = trimmed(r, "handle", "anon");
    o["handle"] = handle;
    o["token"] = token;
    o["wallet"] = trimmed_text(r, "wallet", nullptr);
    o["symbol"] = trimmed_text(r, "symbol", "—");
    o["stock"] = stock_flag(r);
    copy_renamed(o, r, {{"opened", "opened_ts"}, {"closed", "closed_ts"}, {"paid", "cost_sold"},
                        {"got", "proceeds_usd"}, {"pnl", "pnl_usd"}, {"pct", "pnl_pct"}, {"held", "hold_seconds"}});
    copy_keys(o, r, {"buys", "sells", "followers"});
    o["href"] = {{"dwex", profile(b, handle)}, {"dex", chart(b, token)}};
    return o;
  });
}

Rows normalise_traders(const Rows& rows, const LinkBases& b) {
  return each_row(rows, "handle", [&](const json& r, const std::string& handle) {
    json o = json::object();
    std::string wallet = trimmed(r, "address", trimmed(r, "wallet", ""));
    o["handle"] = handle;
    o["name"] = trimmed_text(r, "display_name", handle);
    o["wallet"] = wallet;
    copy_keys(o, r, {"followers", "fills", "buys", "sells", "volume", "win_rate", "wins", "open_bags", "active"});
    copy_renamed(o, r, {{"realized", "realized_pnl"}, {"unrealized", "unrealized_pnl"}, {"net", "net_pnl"},
                        {"closed", "closed_trades"}, {"best", "best_trade"}, {"worst", "worst_trade"}});
    o["href"] = {{"dwex", profile(b, handle)},
                 {"scan", wallet.empty() ? json(nullptr) : json(b.explorer + "/address/" + wallet)}};
    return o;
  });
}

Rows normalise_tokens(const Rows& rows, const LiqPriceIndex& index, const LinkBases& b) {
  return each_row(rows, "token", [&](const json& r, const std::string& token) {
    json o = json::object();
    o["token"] = token;
    o["symbol"] = trimmed_text(r, "symbol", "—");
    o["name"] = trimmed_text(r, "name", "");
    o["stock"] = stock_flag(r);
    copy_keys(o, r, {"buyers", "holders", "usd_in", "usd_out", "change24", "first_buyer"});
    copy_renamed(o, r, {{"net", "net_usd"}, {"liq", "liquidity"}, {"since_first", "since_first_buy_pct"},
                        {"pair", "pair_url"}});
    if (const json* m = core::member(r, "mark")) o["mark"] = *m;
    else if (auto p = index.lookup(token)) o["mark"] = *p;
    else o["mark"] = nullptr;
    o["href"] = {{"dex", plain_text(r, "pair_url", chart(b, token).c_str())},
                 {"token", b.explorer + "/token/" + token},
                 {"dwex", b.family + "/token/" + token}};
    return o;
  });
}

Rows normalise_flow(const Rows& rows, const LinkBases& b) {
  return each_row(rows, "token", [&](const json& r, const std::string& token) {
    json o = json::object();
    o["token"] = token;
    o["symbol"] = trimmed_text(r, "symbol", "—");
    copy_keys(o, r, {"lead", "followers"});
    o["href"] = {{"dex", chart(b, token)}};
    return o;
  });
}

Rows normalise_radar(const Rows& rows, const LinkBases& b) {
  return each_row(rows, "token", [&](const json& r, const std::string& token) {
    json o = json::object();
    o["token"] = token;
    o["symbol"] = trimmed_text(r, "symbol", "—");
    o["name"] = trimmed_text(r, "name", "");
    o["stock"] = stock_flag(r);
    const json* f = core::member(r, "fresh");
    o["fresh"] = f && f->is_boolean() ? f->get<bool>() : true;
    copy_keys(o, r, {"buyers", "usd_in", "first_ts", "first_buyer"});
    o["href"] = {{"dex", chart(b, token)}, {"token", b.explorer + "/token/" + token}};
    return o;
  });
}

Rows normalise_tape(const Rows& rows) { return normalise_tape(rows, LinkBases::current()); }
Rows normalise_closed(const Rows& rows) { return normalise_closed(rows, LinkBases::current()); }
Rows normalise_traders(const Rows& rows) { return normalise_traders(rows, LinkBases::current()); }
Rows normalise_tokens(const Rows& rows, const LiqPriceIndex& index) {
  return normalise_tokens(rows, index, LinkBases::current());
}
Rows normalise_flow(const Rows& rows) { return normalise_flow(rows, LinkBases::current()); }
Rows normalise_radar(const Rows& rows) { return normalise_radar(rows, LinkBases::current()); }

}  // namespace ombrix::dwex
