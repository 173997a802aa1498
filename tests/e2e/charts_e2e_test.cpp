// The charts page in the real browser under Xvfb. The liquidity tape comes from a cached snapshot
// in the data folder (the mainnet node it would refresh from answers 503); the four market-data
// services are one loopback fake with a timed journal; the listing board is deployed on a local
// chain node (anvil) by the economy worker's own entry. In the browser: the tape's pair and the
// fakes' pairs fill the board, rows holding markup and script addresses show as text and open
// nothing, the chosen pair draws the fake's bars, a token is listed through the listing sheet
// (the sheet slid with the real pointer, the Authorize window clicked) and shows as listed, and
// the page's 12 s tick never sends two screener requests in one turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "chain_steps.h"
#include "core/endpoints.h"
#include "core/json.h"
#include "kit/browser_driver.h"
#include "kit/fake_http.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "kit/x_window.h"
#include "lock_steps.h"
#include "sign_steps.h"

using namespace ombrix;
using namespace ombrix::testkit;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kPage = "ombrix://ombrix.localhost/zezivudiz.html";
const std::string kUsdg = "0x5fc5360d0400a0fd4f2af552add042d716f1d168";
std::string word(const char* pair) {
  std::string s = "0x";
  for (int i = 0; i < 20; ++i) s += pair;
  return s;
}
const std::string kPool = word("a1"), kToken = word("b2");    // the tape's house pair FROG / USDG
const std::string kPool2 = word("c3"), kToken2 = word("d4");  // DexPaprika's TOAD
const std::string kPool3 = word("e5"), kToken3 = word("f6");  // DexScreener's hostile row
const std::string kEvilSym = "\"><script>window.__pwned=1</script>";
const std::string kEvilBio = "<img src=x onerror=\"window.__pwned=2\">";

// The liquidity service's cache file: one good snapshot holding the house pair.
json tape_snapshot() {
  json pool = {{"address", kPool},
               {"base", {{"address", kToken}, {"symbol", "FROG"}, {"price_usd", 2.0}}},
               {"quote", {{"address", kUsdg}, {"symbol", "USDG"}}},
               {"name", "FROG / USDG"},
               {"dex", "house"},
               {"fee", "0.3%"},
               {"pool_mid", 2.0},
               {"mid_ok", true},
               {"vol24_usd", 5000},
               {"reserve_usd", 40000}};
  return {{"ok", true},
          {"source", "rhc-rpc"},
          {"chain", "Robinhood Chain"},
          {"chain_id", 4663},
          {"stats", {{"pools", 1}, {"tokens", 1}, {"tvl_usd", 40000.0}, {"vol24_usd", 5000.0}}},
          {"tokens", json::array()},
          {"pools", json::array({pool})},
          {"graph", {{"nodes", json::array()}, {"edges", json::array()}}}};
}

// GeckoTerminal OHLCV rows ending now: `n` bars `step` seconds apart around `px`.
json ohlcv(int n, double px, long step) {
  const long now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const long t0 = now / step * step - n * step;
  json rows = json::array();
  for (int i = 0; i < n; ++i) rows.push_back({t0 + i * step, px, px * 1.02, px * 0.98, px * (1 + i / 1000.0), 10});
  return {{"data", {{"attributes", {{"ohlcv_list", rows}}}}}};
}

// The four services under their own prefixes of one fake, with every request's arrival time.
struct Market {
  FakeHttp http;
  std::map<std::string, std::string> bodies;  // path -> JSON answer
  mutable std::mutex m;
  std::vector<std::pair<std::string, Clock::time_point>> arrivals;

  Market() {
    const json gecko_row = {{"attributes", {{"name", "FROG / WETH"}, {"address", word("99")}, {"base_token_price_usd", "2.1"}}},
                            {"relationships", {{"base_token", {{"data", {{"id", "robinhood_" + kToken}}}}}}}};
    for (const char* which : {"trending_pools", "new_pools", "pools"})
      bodies[std::string("/gecko/networks/robinhood/") + which] = json{{"data", json::array({gecko_row})}}.dump();
    const json paprika = {{"results", json::array({{{"chain", "robinhood"},
                                                    {"id", kPool2},
                                                    {"tokens", json::array({{{"id", kUsdg}, {"symbol", "USDG"}},
                                                                            {{"id", kToken2}, {"symbol", "TOAD"}, {"name", kEvilSym}}})},
                                                    {"price_usd", 0.5},
                                                    {"volume_usd_24h", 900}}})}};
    bodies["/paprika/networks/robinhood/pools/search"] = bodies["/paprika/pools/search"] = paprika.dump();
    bodies["/dex/token-profiles/latest/v1"] =
        json::array({{{"chainId", "robinhood"},
                      {"tokenAddress", kToken3},
                      {"description", kEvilBio},
                      {"icon", "javascript:window.__pwned=3"},
                      {"links", json::array({{{"label", "Site"}, {"url", "javascript:window.__pwned=4"}},
                                             {{"type", "x"}, {"url", "ombrix://wallet"}}})}}})
            .dump();
    bodies["/dex/tokens/v1/robinhood/" + kToken3] =
        json::array({{{"chainId", "robinhood"},
                      {"pairAddress", kPool3},
                      {"baseToken", {{"address", kToken3}, {"symbol", kEvilSym}}},
                      {"quoteToken", {{"address", kUsdg}, {"symbol", "USDG"}}},
                      {"liquidity", {{"usd", 5}}},
                      {"priceUsd", "0.01"},
                      {"url", "javascript:window.__pwned=5"},
                      {"info", {{"imageUrl", "javascript:window.__pwned=6"},
                                {"websites", json::array({{{"url", "javascript:window.__pwned=7"}}})}}}}})
            .dump();
    bodies["/binance/api/v3/ticker/24hr"] = R"({"lastPrice":"60000","priceChangePercent":"1.5","quoteVolume":"1000000"})";
    const std::string bars = "/gecko/networks/robinhood/pools/" + kPool + "/ohlcv/";
    bodies[bars + "minute"] = ohlcv(120, 2, 60).dump();
    bodies[bars + "hour"] = ohlcv(48, 2, 3600).dump();
    bodies[bars + "day"] = ohlcv(30, 2, 86400).dump();
    http.fallback([this](const FakeRequest& r) {
      FakeResponse a;
      a.headers = {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}};
      std::lock_guard lk(m);
      arrivals.emplace_back(r.path, Clock::now());
      if (r.path == "/rpc-down") {
        a.status = 503;
        a.body = "{}";
      } else if (auto it = bodies.find(r.path); it != bodies.end()) {
        a.body = it->second;
      } else if (r.path.ends_with("/trades")) {
        a.body = R"({"data":[]})";
      } else {
        a.status = 404;
        a.body = R"({"error":"none"})";
      }
      return a;
    });
  }
  ~Market() { http.stop(); }  // before the members its handler reads go
  // The board's list requests: one per feed turn (DexScreener's pair lookup rides with its profiles).
  static bool screener(const std::string& path) {
    return path == "/paprika/networks/robinhood/pools/search" || path == "/paprika/pools/search" ||
           path == "/dex/token-profiles/latest/v1" || path == "/gecko/networks/robinhood/trending_pools" ||
           path == "/gecko/networks/robinhood/new_pools" || path == "/gecko/networks/robinhood/pools";
  }
  std::vector<std::pair<std::string, Clock::time_point>> screener_since(Clock::time_point t) const {
    std::lock_guard lk(m);
    std::vector<std::pair<std::string, Clock::time_point>> out;
    for (const auto& a : arrivals)
      if (a.second >= t && screener(a.first)) out.push_back(a);
    return out;
  }
};

// The page's state through its own module (the instance the page runs) and its visible rows.
const std::string kState = "(await import('/zezivudiz/state.mjs')).S";

json board(BrowserProcess& b) {
  return b.eval("page", "const S = " + kState + ";" + R"JS(
    if (!S) return {loaded: false};
    const rows = Array.from(document.querySelectorAll('#rows .prow'));
    return {loaded: !!S.loaded,
            rows: rows.map((r) => ({pool: r.dataset.pool, sym: r.querySelector('.sym').firstChild.textContent,
                                    tag: r.querySelector('.sym .tag') ? r.querySelector('.sym .tag').textContent : ''})),
            pair: S.pair ? S.pair.pool : '', bars: S.chart ? S.chart.bars.length : 0,
            note: document.getElementById('note').textContent,
            pwned: window.__pwned === undefined ? null : window.__pwned,
            scripts: document.scripts.length};)JS");
}

json syms(const json& board) {
  json out = json::array();
  for (const auto& r : board["rows"]) out.push_back(r["sym"]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(ChartsE2E, TapeAndFakesFillTheBoardAPairDrawsBarsAndATokenIsListed) {
  TempDir dir;
  private_keyring(dir.path());
  const auto shots = build_dir() / "screenshots" / "e2e";
  std::filesystem::create_directories(shots);
  write_fixture_wallet(dir.path(), kChainPhrase, "2468");
  if (HasFatalFailure()) return;
  std::ofstream(dir.path() / "ombrix" / "liq-cache.json") << tape_snapshot().dump();

  Market market;
  Node node;
  ASSERT_TRUE(node.fund());
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"rpc.46630", node.anvil.url()},
                                   {"rpc.4663", market.http.url() + "/rpc-down"},
                                   {"explorer.46630", "https://scan.test"},
                                   {"market.dexscreener", market.http.url() + "/dex"},
                                   {"market.geckoterminal", market.http.url() + "/gecko"},
                                   {"market.dexpaprika", market.http.url() + "/paprika"},
                                   {"market.binance", market.http.url() + "/binance"}}
                                  .dump();
  ::setenv("OMBRIX_ENDPOINTS", endpoints.c_str(), 1);
  testkit::reload_endpoints();
  // The board lists only a token and a pool that are contracts: a little code at each does.
  for (const std::string& a : {kToken, kPool}) node.call("anvil_setCode", json::array({a, "0x600000"}));
  econ_as_fixture(kChainPhrase, {econ::req::Deploy{}, econ::req::Mint{"100"}, econ::req::QuzListDeploy{}});
  if (HasFatalFailure()) return;

  BrowserProcess b{{.data_base = dir.path(), .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}}};
  b.wait_loaded();
  unlock(b, "2468");
  if (HasFatalFailure()) return;
  const std::string win = wait_window("OMBRIX", std::chrono::seconds(60));
  ASSERT_FALSE(win.empty());

  // The tape's pair and the three screeners' pairs; the screener row of FROG keeps the tape's pool.
  ASSERT_TRUE(b.load_and_wait(kPage, kState + ".loaded")) << page_address(b);
  const auto loaded = Clock::now();
  json view;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return syms(view = board(b)).size() == 3; }, std::chrono::seconds(60)))
      << view.dump() << "\n" << slurp(b.data_dir() / "ombrix.log");
  EXPECT_EQ(syms(view), json::array({kEvilSym, "FROG", "TOAD"}));
  for (const auto& r : view["rows"])
    if (r["sym"] == "FROG") { EXPECT_EQ(r["pool"], kPool); }

  // The chosen pair draws the fake's hourly bars.
  b.eval("page", "document.querySelector('#rows [data-pool=\"" + kPool + "\"]').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (view = board(b))["bars"] == 48; }, std::chrono::seconds(60))) << view.dump();
  EXPECT_EQ(view["note"], "");
  painted_shot(b, shots / "charts-board.png");

  // The hostile row: its symbol and bio are text, none of its addresses makes a button or an
  // image, and clicking the row and its pair pane opens nothing.
  b.eval("page", "document.querySelector('#rows [data-pool=\"" + kPool3 + "\"] .sym').click();"
                 "document.querySelector('#railTabs [data-rail=\"pair\"]').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return board(b)["pair"] == kPool3; }, std::chrono::seconds(30)));
  json pane = b.eval("page", R"JS(
    const p = document.getElementById('pane-pair');
    const bio = p.querySelector('.bio');
    return {bio: bio ? bio.textContent : null, images: p.querySelectorAll('img').length,
            rowImages: document.querySelectorAll('#rows img').length,
            links: p.querySelectorAll('[data-link]').length,
            buttons: Array.from(p.querySelectorAll('.acts button')).map((x) => x.textContent)};)JS");
  EXPECT_EQ(pane["bio"], kEvilBio);
  EXPECT_EQ(pane["images"], 0);
  EXPECT_EQ(pane["links"], 0);
  EXPECT_EQ(std::count(pane["buttons"].begin(), pane["buttons"].end(), "DexScreener"), 0) << pane.dump();
  view = board(b);
  EXPECT_TRUE(view["pwned"].is_null()) << view.dump();
  EXPECT_EQ(view["scripts"], 6) << "the page's own six scripts and no more";
  painted_shot(b, shots / "charts-hostile.png");
  EXPECT_TRUE(page_is(b, "/zezivudiz.html")) << page_address(b);

  // Back on FROG: the listing sheet, signed on this device, lists it at 50 QUSD.
  b.eval("page", "document.querySelector('#rows [data-pool=\"" + kPool + "\"]').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return board(b)["pair"] == kPool; }, std::chrono::seconds(30)));
  b.eval("page", "document.getElementById('listBtn').click(); return true;");
  json quote;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        quote = b.eval("page", "return [document.getElementById('lToken').value, document.getElementById('lPool').value,"
                               " document.getElementById('lQuote').textContent, document.getElementById('lPay').disabled];");
        return quote[2] == "Pay 50 $QUSD.";
      },
      std::chrono::seconds(60)))
      << quote.dump();
  EXPECT_EQ(quote, json::array({kToken, kPool, "Pay 50 $QUSD.", false}));
  b.eval("page", "document.getElementById('lPay').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["visible"] == true; }, std::chrono::seconds(60)));
  json sheet = sign_sheet(b);
  EXPECT_EQ(sheet["title"], "List on Zezivudiz");
  const json amount = json::array({"Amount", "50 QUSD"});
  EXPECT_NE(std::find(sheet["rows"].begin(), sheet["rows"].end(), amount), sheet["rows"].end()) << sheet.dump();
  slide_and_authorize(b, win, shots / "charts-authorize.png");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return sign_sheet(b)["title"] == "Listed"; }, std::chrono::seconds(90)))
      << sign_sheet(b).dump() << "\n" << slurp(b.data_dir() / "ombrix.log");

  // Listed: the pair pane's row, and FROG alone on the Listed tab with its tag.
  json listed;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        listed = b.eval("page", R"JS(
          const dts = Array.from(document.querySelectorAll('#pane-pair dt'));
          const dt = dts.find((d) => d.textContent === 'Listed');
          return dt ? dt.nextElementSibling.textContent : null;)JS");
        return listed == "#1 · 50 QUSD";
      },
      std::chrono::seconds(60)))
      << listed.dump();
  b.eval("page", "document.querySelector('.ombrix-signsheet-second').click(); document.getElementById('lCancel').click();"
                 "document.querySelector('#tabs [data-tab=\"listed\"]').click(); return true;");
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (view = board(b))["rows"].size() == 1; }, std::chrono::seconds(30)))
      << view.dump();
  EXPECT_EQ(view["rows"][0], json({{"pool", kPool}, {"sym", "FROG"}, {"tag", "LIST"}}));
  painted_shot(b, shots / "charts-listed.png");

  // The tick: by now at least three 12 s turns have passed since the board loaded; screener
  // requests arrive one per turn, never two close together.
  std::vector<std::pair<std::string, Clock::time_point>> turns;
  ASSERT_TRUE(BrowserProcess::wait_until([&] { return (turns = market.screener_since(loaded)).size() >= 3; },
                                         std::chrono::seconds(90)));
  for (size_t i = 1; i < turns.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(turns[i].second - turns[i - 1].second).count();
    EXPECT_GE(gap, 8000) << turns[i - 1].first << " then " << turns[i].first;
  }
  EXPECT_TRUE(page_is(b, "/zezivudiz.html")) << page_address(b);
  EXPECT_EQ(b.close(), 0);
}
