// The local trenches API: parsing the view and query, the answers of every view against the fake
// partner (their keys in byte order), the trader lookup, the partner down, and the router's rows
// for "/trenches/api", "/dwex/api/trenches" and "/dwex/api/desk".
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>

#include "core/query.h"
#include "dwex/views.h"
#include "host/links.h"
#include "host/routes.h"
#include "shell/startup.h"
#include "world.h"

namespace ombrix::dwextest {
namespace {

using testkit::FakePartner;

// Each table row is one query string run through the parser under test, and the failing query is
// printed with the mismatch.
TEST(TrenchesQuery, WindowStocksLimitAndView) {
  struct {
    const char* query;
    const char* window;
    bool stocks;
  } q[] = {{"", "24h", false},
           {"window=3", "7d", false},
           {"window=2", "24h", false},
           {"window=1H", "24h", false},
           {"window=%31h", "24h", false},
           {"window=1&stocks=1", "1h", true},
           {"window=4&stocks=TRUE", "30d", false},
           {"window=all&stocks=on", "all", true},
           {"stocks&stocks=yes", "24h", true},
           {"stocks=&stocks=true&window=&window=5", "all", true}};
  // A digit picks a window: 1 is 1h, 3 is 7d, 4 is 30d and 5 is all. Names match by exact case and
  // without percent-decoding, so "1H" and "%31h" fall back to 24h. An empty or bare parameter is
  // passed over for a later one of the same name: "window=&window=5" gives all.
  for (auto& c : q) {
    EXPECT_EQ(dwex::query_window(c.query), c.window) << c.query;
    EXPECT_EQ(dwex::query_stocks(c.query), c.stocks) << c.query;
  }
  struct {
    const char* query;
    uint64_t limit;
  } l[] = {{"limit=5", 5},      {"limit=500", 80},  {"limit=0", 1},       {"limit=abc", 80},
           {"limit=-3", 80},    {"limit=", 80},     {"limit=+7", 7},      {"limit=++7", 80},
           {"limit=99999999999999999999", 80},      {"x=1&limit=2", 2},   {"limit=7x", 80}};
  // The 80 passed in is both the default and the ceiling. 500 is cut to 80 and 0 is raised to 1,
  // while text that isn't a whole number, a negative or a value too big for 64 bits gives 80. One
  // leading plus is accepted, two are not.
  for (auto& c : l) EXPECT_EQ(dwex::query_limit(c.query, 80), c.limit) << c.query;
  // Only the first equals sign splits name from value.
  EXPECT_EQ(core::query_value("a=1=2", "a"), "1=2");
  for (const char* v : {"", "desk", "snapshot", "tape", "closed", "traders", "tokens", "flow", "radar", "status",
                        "overview", "trader/x", "trader/", "trader"})
    EXPECT_TRUE(dwex::accepted_view(v)) << v;
  // Only "trader/" takes free text after it; the other names must match exactly, so "desk/x" and
  // "traderx" are refused.
  for (const char* v : {"Tape", "fills", "traderx", "desk/x", "tapes"}) EXPECT_FALSE(dwex::accepted_view(v)) << v;
  EXPECT_EQ(dwex::query_view(" desk// "), "desk");
}

// With 100 fills, every list but the traders one is longer than the cap of its view, so a cut
// shows up as an exact row count. Traders is a bare array with a single row, while the other lists
// come wrapped in an object.
void script(World& w, int fills) {
  json tape = json::array();
  for (int i = 0; i < fills; ++i) tape.push_back({{"token", fmt::format("0x{:x}", i)}, {"usd", i}});
  w.partner.trenches("/status", FakePartner::json(R"({"ok": true, "wallets": 3})"));
  w.partner.trenches("/overview", FakePartner::json(R"({"volume": 10})"));
  w.partner.trenches("/tape", FakePartner::json(json{{"fills", tape}}.dump()));
  w.partner.trenches("/closed", FakePartner::json(json{{"trades", tape}}.dump()));
  w.partner.trenches("/traders", FakePartner::json(R"([{"handle": "ann"}])"));
  w.partner.trenches("/tokens", FakePartner::json(json{{"tokens", tape}}.dump()));
  w.partner.trenches("/flow", FakePartner::json(json{{"flow", tape}}.dump()));
  w.partner.trenches("/radar", FakePartner::json(json{{"pools", tape}}.dump()));
}

// Names come back in the order they stand in the text, because ordered_json keeps insertion order.
// Comparing with a literal list therefore checks order as well as presence.
std::vector<std::string> keys_of(const core::ordered_json& o) {
  std::vector<std::string> k;
  for (auto& [name, _] : o.items()) k.push_back(name);
  return k;
}

// Every object in the text, nested ones and rows included, has its keys in ascending byte order.
void expect_sorted_keys(const core::ordered_json& v) {
  if (v.is_object()) {
    auto k = keys_of(v);
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end())) << v.dump();
    for (auto& [_, m] : v.items()) expect_sorted_keys(m);
  } else if (v.is_array()) {
    for (auto& m : v) expect_sorted_keys(m);
  }
}

// Parses into the ordered type, since plain json would sort the keys itself and hide a wrong
// order. The search for a colon followed by a space proves the text is compact; it works only
// while no scripted string contains that pair. Text that doesn't parse yields null, so the
// caller's checks fail without touching an empty optional.
core::ordered_json answer(std::string_view view, std::string_view query) {
  std::string text = dwex::trenches_api(view, query);
  auto v = core::parse_strict_ordered(text);
  EXPECT_TRUE(v) << text;
  EXPECT_EQ(text.find(": "), std::string::npos);
  if (!v) return nullptr;
  expect_sorted_keys(*v);
  return *v;
}

TEST(TrenchesApi, ViewsAnswerTheirKeysAndCuts) {
  World w;
  script(w, 100);
  struct {
    const char* view;
    const char* query;
    std::vector<std::string> keys;
    // Names the list whose length is checked, or is null for a view that carries no list.
    const char* rows;
    size_t count;
  } cases[] = {
      {"tape", "limit=5", {"fills", "ok", "source", "stocks", "window"}, "fills", 5},
      {"tape", "limit=500", {"fills", "ok", "source", "stocks", "window"}, "fills", 80},
      {"tape", "limit=0", {"fills", "ok", "source", "stocks", "window"}, "fills", 1},
      {"tape", "limit=-3", {"fills", "ok", "source", "stocks", "window"}, "fills", 80},
      {"closed", "", {"ok", "source", "trades", "window"}, "trades", 40},
      {"traders", "", {"ok", "source", "traders", "window"}, "traders", 1},
      {"tokens", "limit=31", {"ok", "source", "tokens", "window"}, "tokens", 30},
      {"flow", "", {"flow", "ok", "source", "window"}, "flow", 20},
      {"radar/", "limit=3", {"ok", "pools", "source", "window"}, "pools", 3},
      {"status", "", {"ok", "source", "status"}, nullptr, 0},
      {"overview", "", {"ok", "overview", "source", "window"}, nullptr, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.view) + "?" + c.query);
    auto v = answer(c.view, c.query);
    EXPECT_EQ(keys_of(v), c.keys);
    EXPECT_EQ(v["ok"], true);
    EXPECT_EQ(v["source"], "ombrix");
    if (c.rows) {
      EXPECT_EQ(v[c.rows].size(), c.count);
    }
  }
  // Counted before the 7d calls below, so it covers just the eleven answers above, all for the
  // default 24h window.
  EXPECT_EQ(w.partner.count("/api/status"), 1u);  // one build serves every view
  EXPECT_EQ(answer("status", "")["status"]["wallets"], 3);
  EXPECT_EQ(answer("tape", "window=7d&stocks=1")["window"], "7d");
  EXPECT_EQ(answer("tape", "window=7d&stocks=1")["stocks"], true);
}

TEST(TrenchesApi, DeskView) {
  World w;
  script(w, 100);
  // No tokens but seven pools: the "pairs" of 7 expected below can only come from the pools. This
  // has to be published before the status is read into the desk inputs.
  rhc::liq::publish_liq_snapshot(liq_with(json::array(), 7));
  dwex::DeskInputs in;
  json list = json::array();
  // Twenty alerts with rising ts, more than the 16 the pulse holds. T19 has the highest ts and
  // must come first.
  for (int i = 0; i < 20; ++i) list.push_back({{"token", fmt::format("T{}", i)}, {"chain", "robinhood"}, {"ts", i}});
  in.alerts_all = json{{"alerts", list}};
  in.liq = rhc::liq::liq_status_snapshot("loading");
  dwex::publish_desk_feed(dwex::desk_feed_from(in));
  auto v = answer("", "limit=2&window=1");
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"chain", "chain_id", "closed", "dwex", "flow", "ingest", "liq", "ok",
                                                   "overview", "pulse", "radar", "source", "status", "stocks", "tape",
                                                   "tokens", "traders", "window"}));
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["window"], "1h");
  EXPECT_EQ(v["chain_id"], 4663);
  EXPECT_EQ(v["ingest"], core::ordered_json::parse(R"(["trenches","dwexapi","rhc-liq"])"));
  EXPECT_EQ(v["tape"].size(), 80u);  // the limit is ignored here
  EXPECT_EQ(v["closed"].size(), 40u);
  EXPECT_EQ(v["tokens"].size(), 30u);
  EXPECT_EQ(v["radar"].size(), 20u);
  // Fatal on a wrong size, because the next lines index the first row.
  ASSERT_EQ(v["pulse"].size(), 16u);
  EXPECT_EQ(v["pulse"][0]["token"], "T19");
  EXPECT_EQ(keys_of(v["pulse"][0]), (std::vector<std::string>{"chain", "href", "token", "usd", "verb", "who"}));
  EXPECT_EQ(v["dwex"], core::ordered_json::parse(R"({"ok": true, "source": "dwex.app", "trending": 2})"));
  EXPECT_EQ(v["liq"], core::ordered_json::parse(R"({"ok": true, "pairs": 7})"));
  // The other spellings of the desk give the same answer.
  std::string text = dwex::trenches_api("", "window=1");
  // Whole texts are compared, so key order and spacing must agree too.
  EXPECT_EQ(dwex::trenches_api("desk/", "window=1"), text);
  EXPECT_EQ(dwex::trenches_api("snapshot", "window=1"), text);
}

TEST(TrenchesApi, UnknownViewsAnswerAtOnceWithoutTraffic) {
  World w;
  for (const char* v : {"Tape", "fills", "desk/extra"})
    EXPECT_EQ(dwex::trenches_api(v, ""), R"({"error":"unknown","ok":false})") << v;
  // Counts requests of every kind, so a refused view may not even trigger a build.
  EXPECT_EQ(w.partner.requests(), 0u);
}

// The handle is unescaped, trimmed and checked before anything is sent, then escaped again for the
// partner. The plain and the escaped spelling thus give the same target, with no double escaping.
TEST(TrenchesApi, TraderLookup) {
  World w;
  w.partner.trenches("/trader/ann bé", FakePartner::json(R"({"handle": "ann b", "fills": 3})"));
  struct {
    std::string view;
    const char* answer;
  } cases[] = {
      {"trader/", R"({"error":"handle","ok":false})"},
      {"trader/   ", R"({"error":"handle","ok":false})"},
      {"trader/" + std::string(65, 'a'), R"({"error":"handle","ok":false})"},
      {"trader/ ann bé ", R"({"ok":true,"source":"ombrix","trader":{"fills":3,"handle":"ann b"},"window":"30d"})"},
      {"trader/nobody", R"({"error":"no trader","ok":false})"},
      // as the router hands it on: the path as the page escaped it
      {"trader/ann%20b%C3%A9", R"({"ok":true,"source":"ombrix","trader":{"fills":3,"handle":"ann b"},"window":"30d"})"},
  };
  for (auto& c : cases) EXPECT_EQ(dwex::trenches_api(c.view, "window=30d"), c.answer) << c.view;
  std::vector<std::string> targets;
  for (auto& r : w.partner.journal()) targets.push_back(r.target);
  // Three requests for six cases: the two blank handles and the 65-byte one never leave the
  // process.
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/trader/ann%20b%C3%A9?window=30d&stocks=false",
                                               "/api/trader/nobody?window=30d&stocks=false",
                                               "/api/trader/ann%20b%C3%A9?window=30d&stocks=false"}));
  EXPECT_EQ(w.partner.count("/api/status"), 0u);  // the lookup does not use the cache
}

TEST(TrenchesApi, PartnerHangingAnswersWithinTheTimeLimit) {
  World w;
  for (const char* p : {"/status", "/overview", "/tape", "/closed", "/traders", "/tokens", "/flow", "/radar"})
    w.partner.trenches(p, FakePartner::hang());
  auto t0 = std::chrono::steady_clock::now();
  auto v = answer("", "");
  // Measured on the steady clock, because the test clock stands still. The limit covers the whole
  // desk with all eight endpoints hanging.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(9500));
  EXPECT_EQ(v["ok"], false);
  EXPECT_EQ(v["status"], core::ordered_json::parse(R"({"ok": false})"));
  EXPECT_TRUE(v["overview"].is_null());
  for (const char* l : {"tape", "closed", "traders", "tokens", "flow", "radar"}) EXPECT_EQ(v[l].size(), 0u) << l;
  EXPECT_EQ(v["dwex"]["ok"], false);  // the feed was never filled: its default
  EXPECT_EQ(v["dwex"]["source"], "idle");
  EXPECT_EQ(v["liq"], core::ordered_json::parse(R"({"ok": false, "pairs": 0})"));
  // With nothing received, traders and overview still report ok true, whereas tape reports false.
  EXPECT_EQ(answer("traders", "")["ok"], true);
  EXPECT_EQ(answer("overview", "")["ok"], true);
  EXPECT_EQ(answer("tape", "")["ok"], false);
}

// ---- through the router

constexpr const char* kToken = "dwex-test-token";

// World is the base, so its folder and partner exist before the handlers are installed and outlive
// their removal.
struct Routed : World {
  Routed() {
    host::set_shell_links({.request_trusted = [](const host::ApiRequest& r) { return r.header("x-ombrix-client") == kToken; }});
    host::set_api_handlers(shell::api_handlers());
  }
  // Links and handlers are process-wide; emptying them keeps later tests from inheriting these.
  ~Routed() {
    host::set_api_handlers({});
    host::set_shell_links({});
  }
  // Calls the router directly, without a socket. The header is spelled in another case than the
  // check above uses, so the lookup has to ignore case.
  host::ApiResponse get(std::string uri) {
    host::ApiRequest r;
    r.method = "GET";
    r.uri = std::move(uri);
    r.headers = {{"X-Ombrix-Client", kToken}};
    return host::route_request(r);
  }
};

TEST(TrenchesRoutes, RouterRowsAnswerTheHandlersText) {
  Routed w;
  script(w, 10);
  auto desk = w.get("/trenches/api");
  EXPECT_EQ(desk.status, 200);
  EXPECT_EQ(desk.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(desk.header("Cache-Control"), "no-store");
  std::string body(desk.bytes());
  // Both prefixes, a trailing slash and a doubled slash must all reach the same desk text.
  EXPECT_EQ(std::string(w.get("/dwex/api/trenches").bytes()), body);
  EXPECT_EQ(std::string(w.get("/trenches/api/").bytes()), body);
  EXPECT_EQ(std::string(w.get("/trenches/api//desk/").bytes()), body);
  auto tape = json::parse(w.get("/trenches/api/tape?limit=5").bytes());
  EXPECT_EQ(tape["fills"].size(), 5u);
  // An unknown view is still answered by the handler with its own error text, unlike the path
  // below the exact row, which ends in the router's 404.
  EXPECT_EQ(std::string(w.get("/trenches/api/Tape").bytes()), R"({"error":"unknown","ok":false})");
  auto feed = json::parse(w.get("/dwex/api/desk").bytes());
  // No feed was published here, so the route serves the default one.
  EXPECT_EQ(feed["source"], "idle");
  EXPECT_EQ(feed["chain"], "Robinhood Chain");
  // Exact rows: nothing below them.
  EXPECT_EQ(w.get("/dwex/api/desk/x").status, 404);
}

}  // namespace
}  // namespace ombrix::dwextest
