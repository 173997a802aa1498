// Ranking and cards: the score with measured and estimated gas, the two orders, amount texts,
// the impact text, and the card's summary, trace and alternatives.
#include <gtest/gtest.h>

#include "rhc/route/card.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

QuoteRequest request(const std::string& to_token, uint32_t to_decimals, uint64_t to_chain = 4663) {
  QuoteRequest q;
  q.from_token = routetest::kAapl;
  q.to_token = to_token;
  q.to_chain = to_chain;
  // from_chain keeps its default here, so the kind follows from comparing that default with
  // to_chain.
  q.kind = to_chain == q.from_chain ? "swap" : "bridge";
  q.from_symbol = "AAPL";
  q.to_symbol = "OUT";
  q.from_amount = 1500000000000000000ull;
  q.to_decimals = to_decimals;
  return q;
}

RouteCandidate candidate(u128 out, bool ok = false, uint64_t gas = 0, u128 price = 0) {
  RouteCandidate c;
  // One number serves as gross, net and minimum output; tests that need them to differ change the
  // fields afterwards. The tool name comes from it too, so candidates with different outputs have
  // different tools.
  c.gross_out = c.net_out = c.to_min = out;
  c.tool = "t" + core::u128_to_string(out);
  // ran and ok share one flag, so a simulation that ran and failed has to be set by hand.
  c.sim.ran = ok;
  c.sim.ok = ok;
  c.sim.gas = gas;
  c.sim.gas_price = price;
  c.tx = json{{"to", routetest::kRouter}};
  return c;
}

TEST(RouteScore, MeasuredAndEstimatedGas) {
  // 100000 gas at 2000000000 wei costs 200000000000000 wei. It can be subtracted directly because
  // the output is the same coin that pays the gas.
  auto native = request(routetest::kEth, 18);
  // Native destination on one chain with a passed simulation: gas x price in destination units.
  EXPECT_EQ(route_score(candidate(1000000000000000000ull, true, 100000, 2000000000), native),
            static_cast<i128>(1000000000000000000ull - 200000000000000ull));
  // Gas price 0: the dollar estimate applies instead.
  auto c = candidate(1000000000, true, 100000, 0);
  auto usdg = request(routetest::kUsdg, 6);
  // Half a dollar out of 1000 is 0.0005 of the gross output of 1000000000, or 500000 units, and
  // 999000000 - 500000 = 998500000. Scaling by the net output would give 499500 instead.
  c.gas_usd = 0.5;
  c.to_usd = 1000;
  c.net_out = 999000000;
  EXPECT_EQ(route_score(c, usdg), 998500000);
  // With no dollar value for the output there is no rate to convert the gas by, so the net output
  // stands as it is.
  c.to_usd = 0;
  EXPECT_EQ(route_score(c, usdg), 999000000);
  // A bridge to the native coin never uses the measured cost.
  EXPECT_EQ(route_score(candidate(5, true, 1, 1), request(routetest::kEth, 18, 8453)), 5);
  // Outputs beyond the signed range are clamped.
  EXPECT_EQ(route_score(candidate(core::U128_MAX), usdg), static_cast<i128>(core::U128_MAX >> 1));
}

TEST(RouteScore, SimulatedCandidatesRankFirst) {
  auto q = request(routetest::kUsdg, 6);
  // The lowest output of the three is the only one with a passed simulation, so the two sort
  // orders must disagree about the first place.
  RouteCandidate proved = candidate(800, true);
  proved.effect = "You send 1.5 AAPL.";
  std::vector<RouteCandidate> list{candidate(900), proved, candidate(950)};
  sort_score_order(list, q);
  EXPECT_EQ(list[0].net_out, 950u);
  sort_sim_score_order(list, q);
  EXPECT_EQ(list[0].net_out, 800u);
  json card = route_card(q, list, nullptr);
  EXPECT_EQ(card["best"]["why"], "Best quoted output minus gas among source-simulated routes.");
  EXPECT_EQ(card["payable"], true);
  EXPECT_EQ(card["simulated"], true);
  // The best route is not repeated among the alternatives, so three candidates leave two rows,
  // while "of" counts all three.
  EXPECT_EQ(card["routes"].size(), 2u);
  EXPECT_EQ(card["best"]["of"], 3);
  EXPECT_EQ(card["best"]["sim_ok"], 1);
  EXPECT_EQ(card["effect"], "You send 1.5 AAPL.");
  // A passed simulation alone does not pay: its effect must be proved, as it will be signed.
  for (auto edit : {+[](RouteCandidate& c) { c.effect.clear(); }, +[](RouteCandidate& c) { c.needs_approval = true; }}) {
    // A fresh copy for each edit, so that each run lacks exactly one condition for paying.
    RouteCandidate c = proved;
    edit(c);
    EXPECT_EQ(route_card(q, {c}, nullptr)["payable"], false);
  }
  RouteCandidate refused = candidate(800, true);
  // ran stays true. The refusal text takes the place of a revert note, and the card adds the
  // closing full stop.
  refused.sim.ok = false;
  refused.refused = "This route pays the wallet no OUT: what it takes goes elsewhere";
  json no = route_card(q, {refused}, nullptr);
  EXPECT_EQ(no["note"], "This route cannot be signed: This route pays the wallet no OUT: what it takes goes elsewhere.");
  EXPECT_EQ(no["refused"], refused.refused);
}

TEST(RouteCard, OutsideTextsShowTheirBidiControls) {
  // Each direction control becomes one U+FFFD, so the reader sees that something was there. The
  // next line covers the isolates and single marks; ordinary non-ASCII text must pass unchanged.
  EXPECT_EQ(visible_text("1000 U\u202eGDSU\u202c"), "1000 U\uFFFDGDSU\uFFFD");
  EXPECT_EQ(visible_text("a\u2066b\u2069c\u200fd\u061ce"), "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe");
  EXPECT_EQ(visible_text("caf\u00e9 \u2192 ok"), "caf\u00e9 \u2192 ok");
  json steps = json::parse(R"([{"tool":"u\u202eni","toolDetails":{"name":"1000 \u202eGDSU"}}])");
  auto hops = flatten_steps(&steps);
  EXPECT_EQ(hops[0]["name"], "1000 \uFFFDGDSU");
  EXPECT_EQ(hops[0]["tool"], "u\uFFFDni");
  auto a = candidate(10);
  a.sim.ran = true;
  a.sim.note = "no \u202erorre";
  EXPECT_EQ(route_card(request(routetest::kUsdg, 6), {a}, nullptr)["sim"]["revert"], "no \uFFFDrorre");
}

TEST(AmountDisplay, AllSignificantDecimals) {
  struct Case {
    u128 v;
    uint32_t d;
    const char* want;
  } cases[] = {{1500000, 6, "1.5"}, {1000000, 6, "1"}, {5, 6, "0.000005"}, {0, 18, "0"}, {42, 0, "42"},
               {core::U128_MAX, 38, "3.40282366920938463463374607431768211455"}};
  // Trailing zeros are dropped, and the point with them when no fraction is left. The largest u128
  // has 39 digits, so 38 decimals leave one digit before the point.
  for (const auto& c : cases) EXPECT_EQ(amount_display(c.v, c.d), c.want);
  EXPECT_EQ(signed_amount_text(-5), "-5");
  // The lowest i128 is -2^127, whose magnitude has no positive i128. It is built as -(2^127 - 1) -
  // 1 here, and plain negation could not turn it into text.
  EXPECT_EQ(signed_amount_text(static_cast<i128>(-(core::U128_MAX >> 1)) - 1), "-170141183460469231731687303715884105728");
}

TEST(Impact, Texts) {
  // A loss is positive: (100 - 99) / 100 is 1.00%, and a gain gets the minus sign. A change that
  // would round to 0.00 reads "~0%", and a zero reference has no ratio, so the text is empty.
  EXPECT_EQ(impact_text(100, 99), "1.00%");
  EXPECT_EQ(impact_text(100, 100.004), "~0%");
  EXPECT_EQ(impact_text(100, 101), "-1.00%");
  EXPECT_EQ(impact_text(0, 99), "");
}

TEST(RouteCard, NoPassingRouteAndBridgeTrace) {
  auto q = request(routetest::kUsdg, 6, 8453);
  auto a = candidate(10);
  a.sim.ran = true;
  a.sim.note = "boom";
  a.sim.ret = "0x" + std::string(19, 'a');  // 21 bytes
  a.hops = flatten_steps(nullptr);
  RouteCandidate ref = candidate(20);
  ref.tool = a.tool;
  // Reference and route now agree in tool and gross output but not in net output (20 against 10).
  // extra_out must be 0, so it is the gross amounts that are compared.
  ref.gross_out = 10;
  json card = route_card(q, {a}, &ref);
  EXPECT_EQ(card["payable"], false);
  EXPECT_EQ(card["note"], "Simulation reverted: boom");
  EXPECT_EQ(card["best"]["why"], "No RPC-passing route yet. Ranking is quote-only.");
  EXPECT_EQ(card["best"]["extra_out"], "0");
  EXPECT_EQ(card["sim"]["return"], "0xaaaaaaaaaaaaaaaa\u2026");
  EXPECT_EQ(card["sim"]["label"], "rpc revert");
  const json& trace = card["trace"];
  // On a bridge the trace ends with the receipt on the other chain, which stays held like the
  // simulation entry while the route cannot pay.
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[1]["state"], "held");
  EXPECT_EQ(trace[2]["label"], "Estimated destination receipt");
  EXPECT_EQ(trace[2]["state"], "held");
  a.sim.ran = false;
  EXPECT_EQ(route_card(q, {a}, nullptr)["note"], "No RPC simulation yet. We will not let this pay.");
}

TEST(RouteCard, NativeValueOfAnErc20SourceIsShown) {
  routetest::World w;
  auto q = request(routetest::kUsdg, 6);
  auto c = candidate(10, true, 21000, 1);
  // The source is a token, so native value in the transaction is no part of the amount sold. It
  // gets its own trace entry ahead of the gas, which moves to index 2.
  c.tx["value"] = "0x2386f26fc10000";  // 0.01 ETH
  json trace = route_card(q, {c}, nullptr)["trace"];
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[1].dump(), R"({"kind":"value","label":"Native value sent","state":"ok","value":"0.01 ETH"})");
  EXPECT_EQ(trace[2]["value"], "21000 gas");
}

TEST(FlattenSteps, IncludedStepsFollowTheirStep) {
  json steps = json::parse(R"([{"tool":"a","type":"cross","includedSteps":[{"tool":"b","toolDetails":{"name":"B"}},7]}, 3])");
  auto hops = flatten_steps(&steps);
  // The entries 7 and 3 are not objects, yet each still yields a hop with default texts, so four
  // hops come out in order: a, B, 7, 3. A name falls back to the tool, and a type to "swap".
  ASSERT_EQ(hops.size(), 4u);
  EXPECT_EQ(hops[0].dump(), R"({"name":"a","tool":"a","type":"cross"})");
  EXPECT_EQ(hops[1].dump(), R"({"name":"B","tool":"b","type":"swap"})");
  EXPECT_EQ(hops[2].dump(), R"({"name":"step","tool":"step","type":"swap"})");
}

}  // namespace
}  // namespace ombrix::rhc::route
