// The liquidity verbs of ombrix-dev, run as a program: answers on standard output.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/json.h"
#include "kit/dev_tool.h"
#include "kit/fake_dex.h"
#include "kit/temp_dir.h"

using namespace ombrix;
using nlohmann::json;

namespace {

// Runs `ombrix-dev VERB` with `input` on standard input; the parsed answer.
json run(const std::string& verb, const std::string& input) { return testkit::run_dev_tool({verb}, input); }

}  // namespace

TEST(LiqTool, IndexHouseSlotSwapPriceAndGraph) {
  json idx = run("liq-index", R"( {"pools":[],"first_block":2,"last_block":3} )");
  EXPECT_EQ(idx["text"], R"({"last_block":3,"first_block":2,"pools":[]})");
  EXPECT_EQ(run("liq-index", R"({"last_block":3,"pools":[]})")["ok"], false);

  std::string id;
  for (int i = 0; i < 32; ++i) id += "ab";
  json slot = run("liq-house-slot", json({{"pool_id", "0x" + id}, {"slot0", "0x" + std::string(6, '0') + "000000000000fffffe" +
                                                                            testkit::FakeDex::word(static_cast<unsigned __int128>(1) << 96).substr(24)}}).dump());
  EXPECT_EQ(slot["slot"].get<std::string>().substr(0, 10), "0xb8c0e03d");
  EXPECT_EQ(slot["tick"], -2);
  EXPECT_EQ(slot["ok"], true);
  EXPECT_EQ(slot["mid"], 1.0);

  const unsigned __int128 e18 = static_cast<unsigned __int128>(1000000000000000000ull);
  json swap = run("liq-swap", json({{"kind", "v3"}, {"data", "0x" + testkit::FakeDex::neg_word(2 * e18) + testkit::FakeDex::word(1)},
                                    {"base_decimals", 18}, {"base_price", 3000.0}}).dump());
  EXPECT_EQ(swap["volume"], 6000.0);
  EXPECT_EQ(swap["buy"], true);
  EXPECT_EQ(swap["row"]["base_amt"], 2.0);

  json price = run("liq-price", R"({"pools":[{"address":"0x00000000000000000000000000000000000000aa","token0":"0x00000000000000000000000000000000000000a1","token1":"0x5fc5360d0400a0fd4f2af552add042d716f1d168","fee":3000,"dex":"uniswap v2"}]})");
  ASSERT_EQ(price["requests"].size(), 6u);
  json answers = json::array({"0x12", testkit::FakeDex::abi_string("AAA"), nullptr, nullptr,
                              "0x" + testkit::FakeDex::word(2 * e18), "0x" + testkit::FakeDex::word(6000000)});
  price = run("liq-price", json({{"pools", json::parse(R"([{"address":"0x00000000000000000000000000000000000000aa","token0":"0x00000000000000000000000000000000000000a1","token1":"0x5fc5360d0400a0fd4f2af552add042d716f1d168","fee":3000,"dex":"uniswap v2"}])")}, {"answers", answers}}).dump());
  ASSERT_EQ(price["rows"].size(), 1u);
  EXPECT_EQ(price["rows"][0]["base"]["price_usd"], 3.0);
  EXPECT_EQ(price["rows"][0]["name"], "AAA / USDG 0.30%");

  json graph = run("liq-graph", json({{"rows", price["rows"]}, {"time", 1700000000}}).dump());
  EXPECT_EQ(graph["ts"], 1700000000);
  EXPECT_EQ(graph["stats"]["tokens"], 2);
  EXPECT_EQ(run("liq-graph", "[]").is_discarded(), true) << "usage errors print no JSON";
}
