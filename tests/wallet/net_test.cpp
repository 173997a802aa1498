/*
 * Checks how the wallet reads, judges and rewrites market.json, the file that picks the chain and
 * its token addresses. The first tests hand JSON values and typed names straight to the parsing
 * functions. The MarketFile tests put a file into a temporary data folder, call the load or update
 * function and then look at the text and the folder's names. Anything that is not plainly a
 * request for mainnet must come out as the testnet, and an update must keep what it did not
 * change.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/endpoints.h"
#include "core/json.h"
#include "wallet/net.h"
#include "wallet_fixture.h"

using namespace ombrix;
using core::json;

namespace {
// Gives these tests a suite name of their own; put, get, names, file and data come from WalletDir.
class MarketFile : public testkit::WalletDir {};
}

TEST(WalletNet, ViewOfMarketJson) {
  auto testnet_defaults = wallet::wallet_net_of(json());
  EXPECT_TRUE(testnet_defaults.testnet);
  EXPECT_EQ(testnet_defaults.chain_id, 46630u);
  EXPECT_EQ(testnet_defaults.rpc, core::endpoint("rpc.46630"));
  EXPECT_EQ(testnet_defaults.explorer, core::endpoint("explorer.46630"));
  EXPECT_EQ(testnet_defaults.faucet, core::endpoint("faucet.46630"));
  EXPECT_EQ(testnet_defaults.usdg, core::endpoint("token.usdg.46630"));

  // A value that is no object, a name in another case, a trailing blank and a boolean all fall
  // back to the testnet: the member is compared exactly.
  for (const json& other : {json::array({1}), json(5), json{{"net", "Mainnet"}}, json{{"net", "mainnet "}},
                            json{{"net", true}}}) {
    auto n = wallet::wallet_net_of(other);
    EXPECT_TRUE(n.testnet) << other.dump();
  }

  // On mainnet the file's usdg gives way to a fixed address, while an empty qusd stays empty.
  auto main = wallet::wallet_net_of(json{{"net", "mainnet"}, {"usdg", "0xignored"}, {"qusd", ""}});
  EXPECT_FALSE(main.testnet);
  EXPECT_EQ(main.chain_id, 4663u);
  EXPECT_EQ(main.usdg, "0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168");
  EXPECT_EQ(main.qusd, "");
  EXPECT_EQ(main.ombrix, "");
  EXPECT_EQ(main.loop, "");
  EXPECT_EQ(main.faucet, "");
  EXPECT_EQ(main.rpc, core::endpoint("rpc.4663"));

  // On the testnet a string is taken as it stands, with no check that it is an address; the number
  // 7 is no string, so ombrix keeps its default.
  auto test = wallet::wallet_net_of(json{{"qusd", "not an address"}, {"ombrix", 7}, {"loop", "0xL"}, {"usdg", "0xU"}});
  EXPECT_EQ(test.qusd, "not an address");
  EXPECT_EQ(test.ombrix, core::endpoint("token.ombrix.46630"));
  EXPECT_EQ(test.loop, "0xL");
  EXPECT_EQ(test.usdg, "0xU");
}

TEST(WalletNet, RequestedNet) {
  // Unlike the file's member, a typed name is trimmed and its case ignored before the comparison.
  for (const char* t : {"mainnet", " MainNet\t", "MAINNET\n"}) EXPECT_EQ(wallet::requested_net(t), "mainnet") << t;
  for (const char* t : {"", "main", "mainnets", "main net", "testnet", "x"}) EXPECT_EQ(wallet::requested_net(t), "testnet") << t;
}

TEST_F(MarketFile, BomAndBadFilesAreReadAsTestnet) {
  put("market.json", "\xEF\xBB\xBF{\"net\":\"mainnet\"}");
  EXPECT_FALSE(wallet::load_wallet_market().testnet);
  put("market.json", "{\"net\":\"mainnet\"} x");
  EXPECT_TRUE(wallet::load_wallet_market().testnet);
  put("market.json", "{\"net\":\"mainn");
  EXPECT_TRUE(wallet::load_wallet_market().testnet);
}

TEST_F(MarketFile, UpdateKeepsOtherMembersAndSortsKeys) {
  // No file: only the new member.
  ASSERT_TRUE(wallet::update_market_file([](json& m) { m["net"] = "mainnet"; }));
  // Two blanks of indent and no newline at the end are part of the expected text.
  EXPECT_EQ(get("market.json"), "{\n  \"net\": \"mainnet\"\n}");
  // The economy's members and values stay; the order becomes ascending.
  put("market.json", "\xEF\xBB\xBF{\"qusd\":\"0xQ\",\"net\":\"testnet\",\"house\":{\"b\":1,\"a\":[1.5,null]},\"amm\":18}");
  ASSERT_TRUE(wallet::update_market_file([](json& m) { m["net"] = "mainnet"; }));
  EXPECT_EQ(*core::parse_strict(get("market.json")),
            json::parse(R"({"amm":18,"house":{"a":[1.5,null],"b":1},"net":"mainnet","qusd":"0xQ"})"));
  // Order is checked on the text itself: "qusd" came first in the file that was put, "amm" comes
  // first now.
  EXPECT_LT(get("market.json").find("\"amm\""), get("market.json").find("\"qusd\""));
  EXPECT_EQ(names(), std::vector<std::string>{"market.json"});
}

TEST_F(MarketFile, UnusableFileIsMovedAsideNotWrittenOver) {
  for (const std::string& bad : {std::string("{\"qusd\":\"0xQ\""), std::string("[1,2]"), std::string("7")}) {
    // Each round needs an empty folder, or the file set aside in the round before would be counted
    // too.
    std::filesystem::remove_all(data.data());
    std::filesystem::create_directories(data.data());
    put("market.json", bad);
    ASSERT_TRUE(wallet::update_market_file([](json& m) { m["net"] = "testnet"; }));
    EXPECT_EQ(get("market.json"), "{\n  \"net\": \"testnet\"\n}");
    auto n = names();
    ASSERT_EQ(n.size(), 2u);
    // The plain name is a prefix of the set-aside one, so it sorts first and the old file is at
    // index 1.
    EXPECT_EQ(n[1].rfind("market.json.bad-", 0), 0u);
    EXPECT_EQ(get(n[1]), bad);
  }
  // A market.json that is no file at all (here a folder) is set aside whole, a fresh one written.
  std::filesystem::remove_all(data.data());
  std::filesystem::create_directories(file("market.json") / "inside");
  EXPECT_TRUE(wallet::update_market_file([](json& m) { m["net"] = "testnet"; }));
  EXPECT_EQ(get("market.json"), "{\n  \"net\": \"testnet\"\n}");
  auto n = names();  // with the log, which says so
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[1].rfind("market.json.bad-", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(file(n[1]) / "inside")) << n[1];
  EXPECT_EQ(n[2], "ombrix.log");
}

TEST_F(MarketFile, TwoWritersNeverLoseEachOthersChanges) {
  // The wallet flips "net" while the economy bumps its own counter; neither change is lost and a
  // reader never sees a torn file.
  constexpr int kRounds = 200;
  // Written by the reader thread and read by the main one, hence atomic.
  std::atomic<bool> torn{false};
  std::thread wallet_side([&] {
    // The last round has i = 199, which is odd, so the final value of "net" is "mainnet".
    for (int i = 0; i < kRounds; ++i)
      ASSERT_TRUE(wallet::update_market_file([&](json& m) { m["net"] = i % 2 ? "mainnet" : "testnet"; }));
  });
  std::thread economy_side([&] {
    for (int i = 0; i < kRounds; ++i)
      ASSERT_TRUE(wallet::update_market_file([&](json& m) { m["count"] = m.value("count", 0) + 1; }));
  });
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      auto t = testkit::slurp(file("market.json"));
      // Empty text is not counted as torn, since the reader can run before either writer has made
      // the file.
      if (!t.empty() && !core::parse_strict(t)) torn = true;
    }
  });
  wallet_side.join();
  economy_side.join();
  reader.join();
  auto m = wallet::read_market();
  ASSERT_TRUE(m);
  // A single update built on stale text would leave the counter below 200.
  EXPECT_EQ((*m)["count"], kRounds);
  EXPECT_EQ((*m)["net"], "mainnet");
  EXPECT_FALSE(torn.load());
}
