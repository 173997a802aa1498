// The treasury over a scripted sequence of liquidity snapshots, its file, and the book status.
#include <gtest/gtest.h>

#include "econ/status.h"
#include "econ/treasury.h"
#include "wallet/wallet_fixture.h"

using namespace ombrix;
using namespace ombrix::econ;
using core::json;

namespace {

const std::string kWeth = "0x0bd7d308f8e1639fab988df18a8011f41eacad73";
std::string addr(int i) { return "0x" + std::string(38, '0') + (i < 10 ? "0" : "") + std::to_string(i); }

json token(int i, double px, double tvl, json extra = json::object()) {
  json t{{"address", addr(i)}, {"symbol", "T" + std::to_string(i)}, {"price_usd", px}, {"tvl_usd", tvl}};
  t.update(extra);
  return t;
}
json snap(json tokens) { return json{{"ok", true}, {"tokens", std::move(tokens)}}; }

}  // namespace

TEST(Treasury, ScriptedSnapshotSequence) {
  TreasuryBook book;
  // No snapshot, no book: USDG alone, nothing to write.
  auto s = treasury_step(book, std::nullopt);
  EXPECT_FALSE(s.write);
  EXPECT_EQ(s.summary["n"], 1);
  EXPECT_EQ(s.summary["windows"], 0);
  EXPECT_EQ(s.summary["ready"], false);
  EXPECT_EQ(s.summary["growth"], 0.0);
  EXPECT_EQ(s.summary["arith"], -1.0);
  EXPECT_EQ(s.summary["dump"], "USDG");
  EXPECT_EQ(s.summary["assets"][0]["pct"], 100.0);
  EXPECT_EQ(s.summary["formula"], "W* = max E[log b\u1d40X]");

  // First snapshot: USDG and three tokens by liquidity (a stable one and a bad price left out).
  json tokens = {token(1, 2.0, 10), token(2, 5.0, 30), token(3, 1.0, 20, {{"kind", "stable"}}),
                 token(4, 0.0, 99), token(5, 3.0, 5, {{"symbol", 7}})};
  s = treasury_step(book, snap(tokens));
  EXPECT_TRUE(s.write);
  ASSERT_EQ(book.assets.size(), 4u);
  EXPECT_EQ(book.assets[1].address, addr(2));
  EXPECT_EQ(book.assets[3].symbol, "?");
  EXPECT_EQ(book.assets[3].id, "?");
  for (auto& a : s.summary["assets"]) EXPECT_EQ(a["pct"], 25.0);
  EXPECT_EQ(s.summary["windows"], 0);

  // Unchanged to within one part in a million: no window, prices still taken.
  tokens[1]["price_usd"] = 5.000001;
  s = treasury_step(book, snap(tokens));
  EXPECT_EQ(book.xs.size(), 0u);
  EXPECT_EQ(book.assets[1].px, 5.000001);

  // Tenfold and a tenth: clamped to 4 and 0.25; USDG stays 1.
  tokens[1]["price_usd"] = 50.00001;
  tokens[0]["price_usd"] = 0.2;
  s = treasury_step(book, snap(tokens));
  ASSERT_EQ(book.xs.size(), 1u);
  EXPECT_EQ(book.xs[0], (Window{1.0, 4.0, 0.25, 1.0}));
  EXPECT_EQ(s.summary["ready"], false);

  tokens[1]["price_usd"] = 60.0;
  s = treasury_step(book, snap(tokens));
  EXPECT_EQ(s.summary["ready"], true);
  double sum = 0;
  for (double w : book.b) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-12);

  // 48 windows are the most kept.
  for (int i = 0; i < 60; ++i) {
    tokens[1]["price_usd"] = 60.0 + (i % 2);
    treasury_step(book, snap(tokens));
  }
  EXPECT_EQ(book.xs.size(), kTreasuryMaxWindows);

  // Two tokens swapping places by liquidity start the history again.
  tokens[0]["tvl_usd"] = 40;
  s = treasury_step(book, snap(tokens));
  EXPECT_EQ(book.xs.size(), 0u);
  EXPECT_EQ(book.assets[1].address, addr(1));
  EXPECT_EQ(book.b, std::vector<double>(4, 0.25));
}

TEST(Treasury, CandidateRules) {
  struct Case { const char* name; json tokens; std::vector<std::string> want; } cases[] = {
      {"only stable tokens", json::array({token(1, 1.0, 5, {{"kind", "stable"}})}), {"usdg"}},
      {"at most five tokens join",
       json::array({token(1, 1, 9), token(2, 1, 8), token(3, 1, 7), token(4, 1, 6), token(5, 1, 5), token(6, 1, 4)}),
       {"usdg", "t1", "t2", "t3", "t4", "t5"}},
      {"WETH missed by liquidity goes second",
       json::array({token(1, 1, 9), token(2, 1, 8), {{"address", "0x0BD7D308F8E1639FAB988DF18A8011F41EACAD73"},
                                                     {"price_usd", 3000}, {"kind", "stable"}}}),
       {"usdg", "weth", "t1", "t2"}},
      {"USDG in the snapshot is not listed twice",
       json::array({{{"address", "0x5FC5360D0400A0FD4F2AF552ADD042D716F1D168"}, {"price_usd", 1}, {"tvl_usd", 99}}}),
       {"usdg"}},
      {"no tokens list", json::object(), {"usdg"}},
  };
  for (auto& c : cases) {
    TreasuryBook book;
    treasury_step(book, json{{"ok", true}, {"tokens", c.tokens}});
    std::vector<std::string> ids;
    for (auto& a : book.assets) ids.push_back(a.id);
    EXPECT_EQ(ids, c.want) << c.name;
  }
  (void)kWeth;
}

TEST(Treasury, FileRoundTripAndUnreadableForms) {
  TreasuryBook b;
  b.assets = {{"usdg", "0x5fc5360d0400a0fd4f2af552add042d716f1d168", "USDG", 1.0}, {"t1", addr(1), "T1", 0.1}};
  b.xs = {{1.0, 1.5}};
  b.b = {0.5, 0.5};
  const std::string text = treasury_text(b);
  EXPECT_NE(text.find("\"px\": 1.0"), std::string::npos);
  EXPECT_EQ(text.find("\n}"), text.size() - 2);
  EXPECT_EQ(parse_treasury(text), b);
  EXPECT_EQ(parse_treasury(R"({"assets":[["usdg","0x1","USDG",1.0]],"xs":[],"b":[1.0],"more":1})")->assets[0].symbol,
            "USDG");
  for (const char* bad : {R"({"assets":[],"xs":[],"b":[null]})", R"({"assets":[],"xs":[]})",
                          R"({"assets":[],"xs":[],"b":[],"b":[]})", R"({"assets":[],"xs":[],"b":[]} x)",
                          R"({"assets":[{"id":"a","address":"b","symbol":"c"}],"xs":[],"b":[]})"})
    EXPECT_FALSE(parse_treasury(bad)) << bad;
}

TEST(Treasury, PassWithoutSnapshotWritesNothing) {
  testkit::TempDataDir dir;
  json s = treasury_pass();
  EXPECT_EQ(s["n"], 1);
  EXPECT_FALSE(std::filesystem::exists(treasury_path()));
}

TEST(BookStatus, EchoAndFlags) {
  MarketCfg c;
  c.gen = 2;
  c.net = "";
  c.loop = "0xloop";
  c.house = "0xhouse";
  c.bonds = " ";
  c.cutover_factory = "0xfactory";
  json b = book_status(c);
  EXPECT_EQ(b.size(), 47u);
  EXPECT_EQ(b["gen"], 5);
  EXPECT_EQ(b["net"], "testnet");
  EXPECT_EQ(b["corvex"], "0xloop");
  EXPECT_EQ(b["need_house_mid"], true);
  EXPECT_EQ(b["need_bond_market"], false);
  EXPECT_EQ(b["need_remittance"], true);
  EXPECT_EQ(b["need_pair_config"], true);
  EXPECT_FALSE(b.contains("cutover_factory"));
  c.swap = "0xswap";
  EXPECT_EQ(book_status(c)["need_house_mid"], false);
}
