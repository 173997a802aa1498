// The partner's answers in fixed shapes: one table of cases per row kind, each case a partner row
// and the members of the normalised row it must give (only the members named are compared).
#include <gtest/gtest.h>

#include "dwex/normalise.h"
#include "world.h"

namespace ombrix::dwextest {
namespace {

using dwex::LinkBases;
using dwex::Rows;

const LinkBases kBases{"https://t.test", "https://scan.test", "https://chart.test", "https://fam.test"};

struct Case {
  const char* name;
  const char* row;      // one partner row
  const char* expect;   // members of the normalised row; "null" when the row must be dropped
};

// Runs each case's row through `norm` alone and compares the named members.
template <class Norm>
void run_cases(const std::vector<Case>& cases, Norm norm) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows out = norm(Rows{json::parse(c.row)});
    json want = json::parse(c.expect);
    if (want.is_null()) {
      EXPECT_TRUE(out.empty()) << out.at(0).dump();
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    for (auto& [k, v] : want.items()) EXPECT_EQ(out[0].at(k), v) << "member " << k << " of " << out[0].dump();
  }
}

TEST(TrenchesRows, PicksTheFirstWrapperKeyPresent) {
  struct {
    const char* answer;
    const char* rows;
  } cases[] = {
      {R"([1, 2])", "[1,2]"},
      {R"({"trades": 5, "flow": [1]})", "[]"},
      {R"({"fills": [], "trades": [1]})", "[]"},
      {R"({"pools": [{"token": "a"}], "other": [9]})", R"([{"token":"a"}])"},
      {R"({"other": [1]})", "[]"},
      {R"("text")", "[]"},
  };
  for (auto& c : cases) EXPECT_EQ(json(dwex::trenches_rows(json::parse(c.answer))), json::parse(c.rows)) << c.answer;
  EXPECT_TRUE(dwex::trenches_rows(std::nullopt).empty());
}

TEST(Normalise, TapeRows) {
  run_cases(
      {
          {"only a token, blanks around it", R"({"token": "  0xAbC  "})",
           R"({"token": "0xAbC", "side": "buy", "symbol": "—", "handle": "anon", "wallet": null, "tx": "",
               "flags": [], "stock": false, "id": null, "ts": null, "usd": null, "amount": null, "price": null,
               "followers": null, "block": null,
               "href": {"dwex": "https://fam.test/profile/anon", "dex": "https://chart.test/robinhood/0xAbC",
                        "tx": null, "token": "https://scan.test/token/0xAbC"}})"},
          {"full row", R"({"token": "0x1", "side": " sell ", "symbol": "PEPE", "handle": "ann", "tx": "0xff",
               "usd": 12.5, "flags": ["big"], "wallet": " 0xw ", "pair_url": "https://pairs.test/p"})",
           R"({"side": "sell", "symbol": "PEPE", "handle": "ann", "wallet": "0xw", "usd": 12.5, "flags": ["big"],
               "href": {"dwex": "https://fam.test/profile/ann", "dex": "https://pairs.test/p",
                        "tx": "https://scan.test/tx/0xff", "token": "https://scan.test/token/0x1"}})"},
          {"blank pair_url uses the chart link", R"({"token": "0x1", "pair_url": "  "})",
           R"({"href": {"dwex": "https://fam.test/profile/anon", "dex": "https://chart.test/robinhood/0x1",
                        "tx": null, "token": "https://scan.test/token/0x1"}})"},
          {"token a number", R"({"token": 5})", "null"},
          {"token blank", R"({"token": " \t"})", "null"},
          {"no token", R"({"handle": "x"})", "null"},
          {"not an object", R"("0x1")", "null"},
      },
      [](const Rows& r) { return dwex::normalise_tape(r, kBases); });
}

TEST(Normalise, StockFlagTakesOneAndTrueOnly) {
  struct {
    const char* value;
    bool stock;
  } cases[] = {{"1", true}, {"true", true}, {"2", false}, {"1.0", false}, {"\"1\"", false}, {"0", false},
               {"false", false}, {"-1", false}};
  for (auto& c : cases) {
    json row = json::parse(std::string(R"({"token": "0x1", "is_stock": )") + c.value + "}");
    for (auto norm : {+[](const Rows& r) { return dwex::normalise_tape(r, kBases); },
                      +[](const Rows& r) { return dwex::normalise_closed(r, kBases); },
                      +[](const Rows& r) { return dwex::normalise_radar(r, kBases); }})
      EXPECT_EQ(norm(Rows{row}).at(0).at("stock"), c.stock) << c.value;
  }
}

TEST(Normalise, ClosedRows) {
  run_cases(
      {
          {"renamed keys", R"({"token": "0x1", "handle": "bo", "opened_ts": 1, "closed_ts": 2, "cost_sold": 3,
               "proceeds_usd": 4, "pnl_usd": 5, "pnl_pct": 6, "hold_seconds": 7, "buys": 8, "sells": 9})",
           R"({"handle": "bo", "opened": 1, "closed": 2, "paid": 3, "got": 4, "pnl": 5, "pct": 6, "held": 7,
               "buys": 8, "sells": 9, "followers": null, "wallet": null, "symbol": "—",
               "href": {"dwex": "https://fam.test/profile/bo", "dex": "https://chart.test/robinhood/0x1"}})"},
          {"null kept as null", R"({"token": "0x1", "pnl_usd": null})", R"({"pnl": null, "handle": "anon"})"},
          {"no token", R"({"handle": "bo"})", "null"},
      },
      [](const Rows& r) { return dwex::normalise_closed(r, kBases); });
}

TEST(Normalise, TraderRows) {
  run_cases(
      {
          {"blank address takes the wallet", R"({"handle": "ann", "address": " ", "wallet": " 0xW "})",
           R"({"wallet": "0xW", "name": "ann",
               "href": {"dwex": "https://fam.test/profile/ann", "scan": "https://scan.test/address/0xW"}})"},
          {"address first", R"({"handle": "ann", "address": "0xA", "wallet": "0xW", "display_name": " Ann "})",
           R"({"wallet": "0xA", "name": "Ann"})"},
          {"neither", R"({"handle": "ann"})",
           R"({"wallet": "", "href": {"dwex": "https://fam.test/profile/ann", "scan": null}})"},
          {"renamed keys", R"({"handle": "ann", "realized_pnl": 1, "unrealized_pnl": 2, "net_pnl": 3,
               "closed_trades": 4, "best_trade": 5, "worst_trade": 6, "volume": 7})",
           R"({"realized": 1, "unrealized": 2, "net": 3, "closed": 4, "best": 5, "worst": 6, "volume": 7,
               "fills": null})"},
          {"no handle", R"({"address": "0xA"})", "null"},
      },
      [](const Rows& r) { return dwex::normalise_traders(r, kBases); });
}

TEST(Normalise, TokenRowsTakeTheirMarkFromTheRowThenTheIndex) {
  dwex::LiqPriceIndex index = dwex::build_liq_price_index(json::parse(R"({"tokens": [
      {"address": "0xAAAA", "price_usd": 0.25},
      {"address": "0xbbbb", "price_usd": 0},
      {"address": "0xcccc", "price_usd": -1},
      {"address": "", "price_usd": 3},
      {"address": "0xdddd", "price_usd": "4"},
      {"address": "0xeeee", "price_usd": 7}, {"address": "0xEEEE", "price_usd": 8}]})"));
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.lookup(" 0xEeEe "), 8.0);
  run_cases(
      {
          {"mark null kept though the index has a price", R"({"token": "0xaaaa", "mark": null})", R"({"mark": null})"},
          {"no mark: the index price (any case)", R"({"token": "0xAaAa"})", R"({"mark": 0.25})"},
          {"no mark, zero price not indexed", R"({"token": "0xbbbb"})", R"({"mark": null})"},
          {"own mark wins", R"({"token": "0xaaaa", "mark": 2})", R"({"mark": 2})"},
          {"empty pair_url kept", R"({"token": "0x1", "pair_url": ""})",
           R"({"pair": "", "href": {"dex": "", "token": "https://scan.test/token/0x1",
                                     "dwex": "https://fam.test/token/0x1"}})"},
          {"no pair_url", R"({"token": "0x1", "net_usd": 1, "liquidity": 2, "since_first_buy_pct": 3})",
           R"({"pair": null, "net": 1, "liq": 2, "since_first": 3, "name": "", "symbol": "—",
               "href": {"dex": "https://chart.test/robinhood/0x1", "token": "https://scan.test/token/0x1",
                        "dwex": "https://fam.test/token/0x1"}})"},
      },
      [&](const Rows& r) { return dwex::normalise_tokens(r, index, kBases); });
}

TEST(Normalise, FlowAndRadarRows) {
  run_cases({{"flow", R"({"token": "0x1", "lead": "ann", "symbol": " X "})",
              R"({"symbol": "X", "lead": "ann", "followers": null,
                  "href": {"dex": "https://chart.test/robinhood/0x1"}})"}},
            [](const Rows& r) { return dwex::normalise_flow(r, kBases); });
  run_cases(
      {
          {"no fresh", R"({"token": "0x1"})", R"({"fresh": true, "name": "",
               "href": {"dex": "https://chart.test/robinhood/0x1", "token": "https://scan.test/token/0x1"}})"},
          {"fresh a text", R"({"token": "0x1", "fresh": "no"})", R"({"fresh": true})"},
          {"fresh false", R"({"token": "0x1", "fresh": false, "first_ts": 9})", R"({"fresh": false, "first_ts": 9})"},
      },
      [](const Rows& r) { return dwex::normalise_radar(r, kBases); });
}

TEST(Normalise, RowsKeepTheirOrderWhenSomeAreDropped) {
  Rows out = dwex::normalise_flow(
      Rows{json::parse(R"({"token": "b"})"), json(3), json::parse(R"({"token": ""})"), json::parse(R"({"token": "a"})")},
      kBases);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["token"], "b");
  EXPECT_EQ(out[1]["token"], "a");
}

TEST(Normalise, StatusAndOverview) {
  testkit::TempDir dir;
  testkit::EndpointOverrides e(dir.path(), {{"trenches.site", "https://t.test"}});
  struct {
    const char* answer;
    const char* expect;
  } status[] = {
      {R"([1])", R"({"ok": true, "chain": "robinhood", "chain_id": 4663, "wallets": 0, "fills": 0, "block": 0,
                    "lag": null, "viewers": 0, "feed": "websocket", "ws": "https://t.test/ws"})"},
      {R"({"chain_id": -1})", R"({"chain_id": 4663})"},
      {R"({"chain_id": 1.5, "wallets": "3"})", R"({"chain_id": 4663, "wallets": 0})"},
      {R"({"trades": 12, "last_block": 99, "lag_seconds": 1.5, "ok": false, "source": "poll"})",
       R"({"fills": 12, "block": 99, "lag": 1.5, "ok": false, "feed": "poll"})"},
      {R"({"ok": "yes", "chain": ""})", R"({"ok": true, "chain": ""})"},
  };
  for (auto& c : status) {
    json out = dwex::normalise_status(json::parse(c.answer));
    EXPECT_EQ(out.size(), 10u) << out.dump();
    json want = json::parse(c.expect);
    for (auto& [k, v] : want.items()) EXPECT_EQ(out.at(k), v) << c.answer << " " << k;
  }
  json o = dwex::normalise_overview(json::parse(R"({"volume": 5, "active_traders": 3, "net_pnl": -1, "win_rate": null})"));
  EXPECT_EQ(o["window"], "24h");
  EXPECT_EQ(o["volume"], 5);
  EXPECT_EQ(o["traders"], 3);
  EXPECT_EQ(o["net"], -1);
  EXPECT_TRUE(o["win_rate"].is_null());
  EXPECT_TRUE(o["biggest_buy"].is_null());
  EXPECT_EQ(o.size(), 16u);
  EXPECT_EQ(dwex::normalise_overview(json::parse(R"({"window": null})"))["window"], nullptr);
  EXPECT_EQ(dwex::normalise_overview(json(7))["window"], "24h");
}

}  // namespace
}  // namespace ombrix::dwextest
