// The routing verbs of ombrix-dev, run as a program: checks, scores, call data, revert reasons,
// the catalog and a whole quote against the configured endpoints.
#include <gtest/gtest.h>

#include "kit/dev_tool.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

using testkit::run_dev_tool;

const std::string kRequest = std::string("amount=1&fromAddress=") + routetest::kSender;

TEST(RouteTool, ChecksScoresAndTexts) {
  routetest::World w;
  json step = routetest::provider_step({routetest::kEth, 4663, 18}, {routetest::kUsdg, 4663, 6}, "1000000000000000000",
                                       "3000000000", "2985000000");
  EXPECT_EQ(run_dev_tool({"route-check"}, json{{"request", kRequest}, {"step", step}}.dump()), json(nullptr));
  step["estimate"]["toAmountMin"] = "1";
  EXPECT_EQ(run_dev_tool({"route-check"}, json{{"request", kRequest}, {"step", step}}.dump()),
            "Provider route has no valid minimum receipt");
  EXPECT_EQ(run_dev_tool({"route-check"}, json{{"request", kRequest}, {"tx", {{"chainId", "0x1237"}}}}.dump()),
            "Invalid route contract");

  json scored = run_dev_tool({"route-score"}, json{{"request", kRequest},
                                                   {"candidates", {{{"tool", "a"}, {"net_out", "900"}},
                                                                   {{"tool", "b"}, {"net_out", "800"}, {"ok", true}, {"gas", 1}}}}}
                                                  .dump());
  EXPECT_EQ(scored["scores"], json({"900", "800"}));
  EXPECT_EQ(scored["score_order"], json({"a", "b"}));
  EXPECT_EQ(scored["sim_score_order"], json({"b", "a"}));
  EXPECT_EQ(scored["why"], "Best quoted output minus gas among source-simulated routes.");

  EXPECT_EQ(run_dev_tool({"route-calldata"}, R"({"balance":"0x1111111111111111111111111111111111111111"})"),
            "0x70a08231" + std::string(24, '0') + std::string(40, '1'));
  EXPECT_EQ(run_dev_tool({"route-revert", "execution reverted: \"nope\""}), "nope");
  EXPECT_EQ(run_dev_tool({"route-tokens", "chain=46630"})["tokens"].size(), 9u);
}

TEST(RouteTool, QuoteInProcessAgainstTheConfiguredEndpoints) {
  routetest::World w;
  w.agg.answer_json("/v1/quote", json{{"message", "no quotes here"}}, 404);
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
  json card = run_dev_tool({"route-quote", kRequest});
  EXPECT_EQ(card["error"], "no quotes here");
  EXPECT_EQ(w.agg.count("/v1/quote"), 1u);
}

}  // namespace
}  // namespace ombrix::rhc::route
