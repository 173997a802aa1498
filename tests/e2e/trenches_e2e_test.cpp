// The trenches page in the real browser with the partner feeds on a loopback fake: the chips and
// the tape drawn from the desk answer, a row carrying markup and a script address shown as text
// with no element or script link made from it, and the trenches and desk routes answered through
// the real router to the page's own requests.
#include <gtest/gtest.h>

#include <fstream>

#include "kit/browser_driver.h"
#include "kit/fake_partner.h"
#include "kit/temp_dir.h"

using namespace ombrix::testkit;
using nlohmann::json;

namespace {

const std::string kPage = "ombrix://ombrix.localhost/trenches.html";
const std::string kEvilTx = "\"><script>window.__hit=1</script><img src=x onerror=\"window.__hit=2\">";

void script_partner(FakePartner& p) {
  p.trenches("/status", FakePartner::json(R"({"ok": true, "wallets": 12, "trades": 345, "last_block": 6789})"));
  p.trenches("/overview", FakePartner::json(R"({"volume": 1234567, "win_rate": 0.5})"));
  json fills = json::array();
  fills.push_back({{"token", "0xbad"}, {"symbol", "<b>BAD</b>"}, {"side", "sell"}, {"usd", 99}, {"handle", "mallory"},
                   {"tx", kEvilTx}, {"pair_url", "javascript:window.__hit=3"}});
  for (int i = 0; i < 9; ++i)
    fills.push_back({{"token", "0x" + std::to_string(i)}, {"symbol", "T" + std::to_string(i)}, {"usd", 1500},
                     {"handle", "h" + std::to_string(i)}, {"tx", "0xabcdef0123456789"}});
  p.trenches("/tape", FakePartner::json(json{{"fills", fills}}.dump()));
  p.trenches("/traders", FakePartner::json(R"({"traders": [{"handle": "ann", "fills": 3, "volume": 2000, "net_pnl": -12.5}]})"));
  p.feed("/v2/alerts", FakePartner::json(R"({"alerts": [{"token": "PEPE", "tokenAddress": "0x1", "chain": "robinhood"}]})"));
}

}  // namespace

TEST(TrenchesE2E, PageAndRoutesAgainstAFakePartner) {
  FakePartner partner;
  script_partner(partner);
  TempDir dir;
  const auto endpoints = dir.path() / "endpoints.json";
  std::ofstream(endpoints) << json{{"trenches.site", partner.url()},
                                   {"dwex.api", partner.url()},
                                   {"explorer.4663", "https://scan.test"}}
                                  .dump();
  BrowserProcess b({.data_base = dir.path() / "base", .env = {{"OMBRIX_ENDPOINTS", endpoints.string()}}});
  b.wait_loaded();
  ASSERT_TRUE(b.load_and_wait(kPage, "document.querySelector('#note').textContent !== ''"));

  json page = b.eval("page", R"(
    const text = (sel) => Array.from(document.querySelectorAll(sel)).map((e) => e.textContent);
    return {
      chips: text("#chips .chip"),
      tape: Array.from(document.querySelectorAll("#tape tbody tr")).map((tr) => Array.from(tr.cells).map((c) => c.textContent)),
      links: Array.from(document.querySelectorAll("a")).map((a) => a.getAttribute("href")),
      cellElements: document.querySelectorAll("#tape td *:not(a), #traders td *").length,
      scripts: document.scripts.length,
      images: document.images.length,
      hit: window.__hit === undefined ? null : window.__hit,
      note: document.querySelector("#note").textContent,
      traders: text("#traders tbody tr")
    };)");
  EXPECT_EQ(page["chips"], json({"wallets12", "fills345", "block6789", "24h vol$1.23M", "win50%"}));
  ASSERT_EQ(page["tape"].size(), 10u);
  EXPECT_EQ(page["tape"][0], json({"sell", "<b>BAD</b>", "$99.00", "mallory", kEvilTx.substr(0, 10)}));
  EXPECT_EQ(page["tape"][1], json({"buy", "T0", "$1.5K", "h0", "0xabcdef01"}));
  EXPECT_EQ(page["cellElements"], 0);
  EXPECT_EQ(page["scripts"], 2);
  EXPECT_EQ(page["images"], 0);
  EXPECT_TRUE(page["hit"].is_null());
  for (const auto& href : page["links"]) {
    const std::string h = href.get<std::string>();
    EXPECT_TRUE(h.starts_with("https://scan.test/tx/")) << h;
  }
  EXPECT_EQ(page["links"].size(), 10u);
  EXPECT_EQ(page["note"].get<std::string>().substr(0, 29), "trenches + dwexapi + rhc-liq ");
  EXPECT_EQ(page["traders"], json({"ann3$2.0K$-12.50"}));
  EXPECT_EQ(partner.count("/api/status", "window=24h&stocks=false") >= 1, true);

  // The page's own requests carry the per-run header and go through the router.
  json tape = b.eval("page", "const r = await fetch('/trenches/api/tape?limit=5'); return {status: r.status, body: await r.json()};");
  EXPECT_EQ(tape["status"], 200);
  EXPECT_EQ(tape["body"]["ok"], true);
  EXPECT_EQ(tape["body"]["fills"].size(), 5u);
  EXPECT_EQ(tape["body"]["fills"][0]["href"]["dex"], "javascript:window.__hit=3");  // data; the page never links it
  json desk;
  ASSERT_TRUE(BrowserProcess::wait_until(
      [&] {
        desk = b.eval("page", "const r = await fetch('/dwex/api/desk'); return {status: r.status, body: await r.json()};");
        return desk["body"].value("source", "") != "idle";
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(desk["status"], 200);
  EXPECT_EQ(desk["body"]["chain"], "Robinhood Chain");
  EXPECT_EQ(desk["body"]["trending"][0]["symbol"], "PEPE");
  EXPECT_EQ(desk["body"]["feed"][0]["token"], "PEPE");
  EXPECT_GE(partner.count("/v2/alerts"), 2u);
  EXPECT_EQ(b.close(), 0);
}
