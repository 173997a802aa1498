// The token catalog: built-in rows, the chain filter, the House book's rows from market.json, and
// the catalog check of quote requests.
#include <gtest/gtest.h>

#include <algorithm>

#include "rhc/route/book.h"
#include "rhc/route/catalog.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

using routetest::World;

using routetest::kOmbrix;
using routetest::kQusd;
using routetest::kSwap;
using routetest::kWgo;

// wgo can be replaced to make two book addresses equal. The key "other" is there to show that
// unknown keys do not spoil the file.
std::string market(const std::string& net, int gen, const std::string& wgo = kWgo) {
  return json{{"net", net}, {"gen", gen}, {"wgo", wgo}, {"qusd", kQusd}, {"swap", kSwap}, {"ombrix", kOmbrix}, {"other", 1}}
      .dump(2);
}

TEST(RouteCatalog, ChainFilterCounts) {
  World w;
  // %2B8453 decodes to "+8453" and counts as the number 8453. Text, an empty value or a negative
  // number is no filter at all, so all 31 rows come back instead of an error or an empty list.
  struct Case {
    const char* query;
    size_t rows;
  } cases[] = {{"", 31}, {"chain=46630", 9}, {"chain=%2B8453", 1}, {"chain=abc", 31}, {"chain=", 31}, {"chain=-1", 31}};
  for (const auto& c : cases) {
    json v = json::parse(route_tokens_api(c.query));
    EXPECT_EQ(v["tokens"].size(), c.rows) << c.query;
    // The filter applies to tokens only; the chain list stays whole for every query.
    EXPECT_EQ(v["chains"].size(), 6u);
  }
  json all = json::parse(route_tokens_api(""));
  EXPECT_EQ(all["fee"], "Included in provider quote");
  EXPECT_EQ(all["tokens"][0].dump(),
            R"({"address":"0x0000000000000000000000000000000000000000","chain_id":4663,"decimals":18,"name":"Ether","native":true,"symbol":"ETH"})");
  EXPECT_EQ(all["chains"][2].dump(), R"({"id":43114,"name":"Avalanche","native":"AVAX"})");
  // Each chain a token row is on is in the chain list, or the pages cannot offer it as a start.
  for (const auto& row : all["tokens"]) {
    const auto id = row["chain_id"];
    EXPECT_TRUE(std::any_of(all["chains"].begin(), all["chains"].end(), [&](const json& c) { return c["id"] == id; }))
        << "chain " << id.dump() << " of " << row["symbol"].dump();
  }
  EXPECT_EQ(all["chains"][5].dump(), R"({"id":46630,"name":"Robinhood Chain Testnet","native":"ETH"})");
}

TEST(RouteCatalog, EmptySystemTokenSettingsAreNotListed) {
  World w;
  // Reset first, because a plain assignment would build the new endpoints while the old ones still
  // existed. The new ones get no settings map, and the list shrinks from 31 rows to 29.
  w.endpoints.reset();
  w.endpoints = std::make_unique<testkit::LiqEndpoints>(w.data.base(), w.main.url(), w.test.url());
  EXPECT_EQ(json::parse(route_tokens_api(""))["tokens"].size(), 29u);
}

TEST(RouteCatalog, HouseBookRowsReplaceTheSystemTokens) {
  World w;
  // A book may change only its own net: three rows replace two on testnet (9 - 2 + 3 = 10), while
  // on mainnet three are simply added (16 + 3 = 19). A refused file leaves both counts at 9 and
  // 16.
  struct Case {
    std::string file;
    size_t testnet_rows;
    size_t mainnet_rows;
  } cases[] = {
      {"\xEF\xBB\xBF" + market("testnet", 5), 10, 16},  // BOM read like none; 2 built-in rows out, 3 in
      {market("testnet", 4), 9, 16},                      // generation too old: no book
      {market("mainnet", 5), 9, 19},
      {market("testnet", 5, kQusd), 9, 16},               // wgO equal to QUSD: refused
      {market("devnet", 5), 9, 16},
      {"{not json", 9, 16},
  };
  for (const auto& c : cases) {
    // Each file overwrites the last in the same World, so the counts also show that the catalog
    // follows the file as it is now.
    w.market(c.file);
    auto rows = json::parse(route_tokens_api("chain=46630"))["tokens"];
    EXPECT_EQ(rows.size(), c.testnet_rows) << c.file;
    EXPECT_EQ(json::parse(route_tokens_api("chain=4663"))["tokens"].size(), c.mainnet_rows) << c.file;
  }
  // Written again because the loop ended on a file that does not parse.
  w.market(market("testnet", 5));
  auto rows = json::parse(route_tokens_api("chain=46630"))["tokens"];
  ASSERT_EQ(rows.size(), 10u);
  // Seven built-in rows remain after two are taken out, so the book's rows take the indexes 7 to
  // 9.
  EXPECT_EQ(rows[7]["address"], kOmbrix);
  EXPECT_EQ(rows[8]["name"], "Wrapped gO");
  EXPECT_EQ(rows[9]["address"], kQusd);
  for (const auto& r : rows) EXPECT_NE(r["address"], routetest::kTestQusd);
  // The file is a testnet book, so asking for the mainnet book must give nothing.
  EXPECT_FALSE(load_house_book(4663));
  ASSERT_TRUE(load_house_book(46630));
  EXPECT_EQ(load_house_book(46630)->swap, kSwap);
}

TEST(RouteCatalog, CatalogCheck) {
  World w;
  auto cat = build_route_catalog();
  // The address is found although its hex digits are in upper case, and the result is the symbol.
  // Decimals must match as well, since a wrong precision would misstate every amount.
  EXPECT_EQ(check_catalog_token(cat, 4663, "0x5FC5360D0400A0FD4F2AF552ADD042D716F1D168", 6), "USDG");
  EXPECT_EQ(check_catalog_token(cat, 4663, routetest::kUsdg, 18).error(), "Token precision differs from the route catalog");
  // The same address on another chain is a different token, so chain and address are matched
  // together. On chain 43114 the native entry gives AVAX, not ETH.
  EXPECT_EQ(check_catalog_token(cat, 8453, routetest::kUsdg, 6).error(), "Token is not in the current route catalog");
  EXPECT_EQ(check_catalog_token(cat, 43114, routetest::kEth, 18), "AVAX");
}

}  // namespace
}  // namespace ombrix::rhc::route
