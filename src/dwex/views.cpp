#include "dwex/views.h"

#include <charconv>
#include <cstdio>

#include "core/query.h"
#include "core/text.h"
#include "core/url.h"
#include "dwex/desk_feed.h"
#include "dwex/settings.h"
#include "dwex/trenches.h"
#include "rhc/liq/snapshot.h"

namespace ombrix::dwex {

namespace {

struct ListView {
  const char* view;
  const char* key;
  Rows TrenchesSnapshot::*rows;
  uint64_t limit;
  bool status_ok;  // "ok" is the status flag (else true)
  bool stocks;     // the answer carries "stocks"
};
constexpr ListView kLists[] = {
    {"tape", "fills", &TrenchesSnapshot::tape, 80, true, true},
    {"closed", "trades", &TrenchesSnapshot::closed, 40, false, false},
    {"traders", "traders", &TrenchesSnapshot::traders, 40, false, false},
    {"tokens", "tokens", &TrenchesSnapshot::tokens, 30, false, false},
    {"flow", "flow", &TrenchesSnapshot::flow, 20, false, false},
    {"radar", "pools", &TrenchesSnapshot::radar, 20, false, false},
};

json error_answer(const char* what) { return json{{"error", what}, {"ok", false}}; }

bool status_flag(const TrenchesSnapshot& s) {
  auto it = s.status.is_object() ? s.status.find("ok") : s.status.end();
  return it != s.status.end() && it->is_boolean() && it->get<bool>();
}

json json_rows(const Rows& rows) { return json(rows); }

std::string escape_handle(std::string_view h) {
  std::string out;
  for (unsigned char c : h) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// "trader/" + handle; the bare "trader" is what "trader/" becomes once its trailing "/" is gone.
bool trader_view(std::string_view v) { return v == "trader" || v.starts_with("trader/"); }

// The view comes from the request's path as the page escaped it: the handle is unescaped once here
// and escaped again for the partner, so "a b" reaches it as "a%20b", not "a%2520b".
json trader_lookup(std::string_view view, const std::string& window, bool stocks) {
  const std::string raw = core::percent_decode(view.substr(std::min<size_t>(view.size(), 7)));
  std::string_view handle = core::trim_space(raw);
  if (handle.empty() || handle.size() > 64) return error_answer("handle");
  auto client = trenches_client();
  if (!client) return error_answer("http");
  auto answer = fetch_trenches(*client, "/trader/" + escape_handle(handle), window, stocks);
  if (!answer) return error_answer("no trader");
  return json{{"ok", true}, {"source", "ombrix"}, {"trader", *answer}, {"window", window}};
}

}  // namespace

json desk_answer(const TrenchesSnapshot& s, const DeskFeed& feed, const json& liq) {
  json o = json::object();
  o["ok"] = status_flag(s);
  o["source"] = "ombrix";
  o["ingest"] = json::array({kTrenchesTag, "dwexapi", "rhc-liq"});
  o["chain"] = "robinhood";
  o["chain_id"] = 4663;
  o["window"] = s.window;
  o["stocks"] = s.stocks;
  o["status"] = s.status;
  o["overview"] = s.overview;
  o["tape"] = json_rows(take_rows(s.tape, 80));
  o["closed"] = json_rows(take_rows(s.closed, 40));
  o["traders"] = json_rows(take_rows(s.traders, 40));
  o["tokens"] = json_rows(take_rows(s.tokens, 30));
  o["flow"] = json_rows(take_rows(s.flow, 20));
  o["radar"] = json_rows(take_rows(s.radar, 20));
  json pulse = json::array();
  for (size_t i = 0; i < feed.feed.size() && i < 16; ++i) {
    const FeedRow& r = feed.feed[i];
    pulse.push_back({{"chain", r.chain}, {"href", r.href}, {"token", r.token}, {"usd", r.usd}, {"verb", r.verb},
                     {"who", r.who}});
  }
  o["pulse"] = std::move(pulse);
  o["dwex"] = {{"ok", feed.ok}, {"source", feed.source}, {"trending", feed.trending.size()}};
  bool liq_ok = false;
  size_t pairs = 0;
  if (liq.is_object()) {
    if (auto it = liq.find("ok"); it != liq.end() && it->is_boolean()) liq_ok = it->get<bool>();
    if (auto it = liq.find("pools"); it != liq.end() && it->is_array()) pairs = it->size();
  }
  o["liq"] = {{"ok", liq_ok}, {"pairs", pairs}};
  return o;
}

uint64_t query_limit(std::string_view query, uint64_t fallback) {
  uint64_t n = fallback;
  if (auto v = core::query_value(query, "limit")) {
    std::string_view s = *v;
    if (s.starts_with('+')) s.remove_prefix(1);
    uint64_t parsed = 0;
    bool digits = !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) {
      auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
      if (ec == std::errc{} && end == s.data() + s.size()) n = parsed;
    }
  }
  n = std::min(n, fallback);
  return n == 0 ? 1 : n;
}

Rows take_rows(const Rows& rows, uint64_t n) {
  return Rows(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(std::min<uint64_t>(n, rows.size())));
}

std::string query_window(std::string_view query) {
  auto w = core::query_value(query, "window");
  if (!w) return "24h";
  if (*w == "1h" || *w == "1") return "1h";
  if (*w == "7d" || *w == "3") return "7d";
  if (*w == "30d" || *w == "4") return "30d";
  if (*w == "all" || *w == "5") return "all";
  return "24h";
}

bool query_stocks(std::string_view query) {
  auto s = core::query_value(query, "stocks");
  return s && (*s == "1" || *s == "on" || *s == "yes" || *s == "true");
}

std::string query_view(std::string_view tail) {
  std::string_view v = core::trim_space(tail);
  while (v.ends_with('/')) v.remove_suffix(1);
  return std::string(v);
}

bool accepted_view(std::string_view v) {
  if (v.empty() || v == "desk" || v == "snapshot" || v == "status" || v == "overview" || trader_view(v))
    return true;
  for (const ListView& l : kLists)
    if (v == l.view) return true;
  return false;
}

std::string trenches_api(std::string_view tail, std::string_view query) {
  const std::string view = query_view(tail);
  if (!accepted_view(view)) return core::dump_compact(error_answer("unknown"));
  spawn_trenches();
  const std::string window = query_window(query);
  const bool stocks = query_stocks(query);
  if (trader_view(view)) return core::dump_compact(trader_lookup(view, window, stocks));
  const TrenchesSnapshot s = trenches_cached(window, stocks);
  json o;
  if (view.empty() || view == "desk" || view == "snapshot") {
    o = desk_answer(s, current_desk_feed(), rhc::liq::liq_api());
  } else if (view == "status") {
    o = {{"ok", status_flag(s)}, {"source", "ombrix"}, {"status", s.status}};
  } else if (view == "overview") {
    o = {{"ok", true}, {"source", "ombrix"}, {"overview", s.overview}, {"window", s.window}};
  } else {
    for (const ListView& l : kLists) {
      if (view != l.view) continue;
      o = {{"ok", l.status_ok ? status_flag(s) : true}, {"source", "ombrix"}, {"window", s.window}};
      o[l.key] = json_rows(take_rows(s.*l.rows, query_limit(query, l.limit)));
      if (l.stocks) o["stocks"] = s.stocks;
    }
  }
  return core::dump_compact(o);
}

}  // namespace ombrix::dwex
