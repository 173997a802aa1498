// Whole quotes against the fake aggregator and fake nodes: through the local web host, the
// requests the aggregator gets, the approval stage, and every hostile provider answer refused with
// its exact reason.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>

#include "host/links.h"
#include "host/routes.h"
#include "host/worker.h"
#include "platform/headless/headless.h"
#include "core/url.h"
#include "rhc/route/catalog.h"
#include "rhc/route/execution.h"
#include "rhc/route/quote.h"
#include "shell/startup.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

using routetest::kSender;
using routetest::Token;
using routetest::World;
namespace hl = ombrix::platform::headless;

// Shared by get(), which sends it as a header, and by the fixture's request_trusted, which
// compares it. The two must agree for a request to count as trusted.
constexpr const char* kToken = "route-test-token";
// Address, chain and decimals. The decimals set the scale of the amounts below: 1 ETH is 10^18
// base units, 3000 USDG is 3000000000. kBaseEth differs from kEthT only in its chain, which is
// what turns a swap into a bridge.
const Token kEthT{routetest::kEth, 4663, 18};
const Token kUsdgT{routetest::kUsdg, 4663, 6};
const Token kAaplT{routetest::kAapl, 4663, 18};
const Token kBaseEth{routetest::kEth, 8453, 18};

// Sends the path through the platform's scheme handler, as the page would, and waits up to 30
// seconds. Without a response it returns status 0 and an empty body, so the caller's status check
// fails instead of a null pointer being read.
std::pair<uint16_t, std::string> get(const std::string& path) {
  platform::SchemeRequest r;
  r.method = "GET";
  r.uri = path;
  r.headers = {{"X-Ombrix-Client", kToken}};
  auto ex = hl::send_request(std::move(r));
  EXPECT_TRUE(ex->wait(30000));
  if (!ex->response) return {0, ""};
  return {ex->response->status, ex->response->body};
}

// Joins the fake world to the real request handlers. The member w is built before SetUp runs and
// destroyed after TearDown, so the fakes outlive the handlers that SetUp installs.
class Quote : public ::testing::Test {
 protected:
  void SetUp() override {
    hl::reset();
    host::set_shell_links({.request_trusted = [](const host::ApiRequest& r) { return r.header("x-ombrix-client") == kToken; }});
    host::set_api_handlers(shell::api_handlers());
    platform::set_scheme_handler(host::api_entry);
  }
  // Handlers and links are set for the whole process, so they are emptied here to keep them from
  // reaching tests outside this fixture.
  void TearDown() override {
    host::set_api_handlers({});
    host::set_shell_links({});
  }
  World w;

  // Leaves out chains and decimals, so the request's defaults apply: chain 4663 on both sides, 18
  // decimals for ETH and 6 for USDG.
  std::string eth_usdg(const std::string& extra = "") {
    return std::string("amount=1&fromToken=") + routetest::kEth + "&toToken=" + routetest::kUsdg + "&fromAddress=" + kSender +
           extra;
  }
  // Calls the API directly, without the web host and its token check. Text that is not JSON makes
  // the parser throw, which fails the test.
  json quote(const std::string& query) { return json::parse(route_quote_api(query)); }
};

// The simulation of an honest ETH -> USDG route: the wallet's ETH to the router, USDG back.
json eth_usdg_logs(const std::string& pay_to = kSender) {
  return json::array({routetest::transfer_log(routetest::kNativeAsset, kSender, routetest::kRouter, routetest::dec("1000000000000000000")),
                      routetest::transfer_log(routetest::kUsdg, routetest::kRouter, pay_to, 3000000000u)});
}

TEST_F(Quote, EthToUsdgThroughTheLocalHost) {
  // The minimum, 2985000000, is exactly 99.5 % of 3000000000, the lowest the checks accept for
  // this output.
  json step = routetest::provider_step(kEthT, kUsdgT, "1000000000000000000", "3000000000", "2985000000");
  routetest::healthy_node(w.main, eth_usdg_logs());
  w.agg.answer_json("/v1/quote", step);
  // An empty list leaves the GET quote as the only candidate, so the card's figures can come from
  // nowhere else.
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
  auto [status, body] = get("/route/api/quote?" + eth_usdg());
  ASSERT_EQ(status, 200);
  json card = json::parse(body);
  EXPECT_EQ(card["ok"], true);
  EXPECT_EQ(card["payable"], true) << card["note"];
  EXPECT_EQ(card["execution_id"].get<std::string>().size(), 64u);
  EXPECT_EQ(card["expires_in_ms"], 45000);
  EXPECT_EQ(card["sim"]["label"], "rpc call ok");
  EXPECT_EQ(card["sim"]["rpc"], "http://127.0.0.1");
  EXPECT_TRUE(card["ms"].is_number_unsigned());
  EXPECT_EQ(card["to_display"], "3000");
  EXPECT_EQ(card["from_symbol"], "ETH");
  // The sentence promises the minimum receipt, 2985, and not the expected 3000 that to_display
  // shows.
  EXPECT_EQ(card["effect"],
            "You send 1 ETH. You receive at least 2985 USDG at 0x1111111111111111111111111111111111111111 (this wallet). "
            "Contract: LI.FI 0x2222222222222222222222222222222222222222");
  EXPECT_EQ(card["native_value"], "1 ETH");
  // The Authorize window asks what the card registered.
  auto question = reviewed_route_question(card["execution_id"], card["tx"]["to"], card["tx"]["data"], card["tx"]["value"], 4663);
  ASSERT_TRUE(question);
  // The text is compared only up to the call's hash; the lines before it must match to the letter.
  EXPECT_EQ(question->substr(0, question->find("\nCall SHA-256")),
            "Sign this swap transaction?\n" + card["effect"].get<std::string>() +
                "\nCall: LI.FI route call 0x12345678\nNative value: 1 ETH\nNetwork: Robinhood Chain");
  // The id is bound to the transaction shown: the same id, target and data with another native
  // value get no question.
  EXPECT_FALSE(reviewed_route_question(card["execution_id"], card["tx"]["to"], card["tx"]["data"], "0x1", 4663));

  auto get_quote = w.agg.http().last("GET", "/v1/quote");
  ASSERT_TRUE(get_quote);
  std::vector<std::string> keys;
  for (auto& [k, v] : core::form_urlencoded_parse(get_quote->query)) keys.push_back(k);
  // The list is compared in order, so a parameter added, dropped or moved in the aggregator's
  // query fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"fromChain", "toChain", "fromToken", "toToken", "fromAmount", "fromAddress",
                                            "toAddress", "integrator", "slippage", "skipSimulation"}));
  auto bodies = w.agg.bodies("/v1/advanced/routes");
  // A swap on one chain asks for one list, CHEAPEST, where a bridge asks for two. The check is
  // fatal because bodies[0] is read next.
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["options"]["order"], "CHEAPEST");
  EXPECT_EQ(bodies[0]["options"]["allowSwitchChain"], false);
  EXPECT_EQ(w.agg.count("/v1/advanced/stepTransaction"), 0u);  // the quote carried its transaction

  // The wallet can execute exactly what the card showed, once.
  const json& tx = card["tx"];
  auto ok = authorize_route(card["execution_id"], kSender, tx["to"], tx["data"], tx["value"], 4663);
  EXPECT_TRUE(ok) << ok.error();

  auto [tstatus, tokens] = get("/route/api/tokens?chain=8453");
  EXPECT_EQ(tstatus, 200);
  EXPECT_EQ(json::parse(tokens)["tokens"].size(), 1u);
}

TEST_F(Quote, BridgeAsksFastestTooAndFetchesTheStep) {
  // The minimum lies 4500000000000000 below the output, inside the allowed 990000000000000000 /
  // 200 = 4950000000000000.
  json step = routetest::provider_step(kEthT, kBaseEth, "1000000000000000000", "990000000000000000", "985500000000000000");
  // With the GET quote failing, the candidate has to come from the route lists, and its
  // transaction from the separate step request.
  w.agg.answer_json("/v1/quote", json{{"message", "No available quotes"}}, 404);
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array({routetest::route_of(step)})}});
  w.agg.answer_json("/v1/advanced/stepTransaction", step);
  // On the source chain the wallet's ETH leaves but nothing comes back. The bridge log, naming the
  // wallet and chain 8453, stands where a swap would show the incoming transfer.
  routetest::healthy_node(
      w.main, json::array({routetest::transfer_log(routetest::kNativeAsset, kSender, routetest::kRouter,
                                                   routetest::dec("1000000000000000000")),
                           routetest::bridge_log(routetest::kRouter, kSender, 8453)}));
  json card = quote("amount=1&toChain=8453&toToken=" + std::string(routetest::kEth) + "&toDecimals=18&fromAddress=" + kSender);
  EXPECT_EQ(card["kind"], "bridge");
  EXPECT_EQ(card["payable"], true) << card["note"];
  EXPECT_EQ(card["effect"],
            "You send 1 ETH. You receive at least 0.9855 ETH on Base at 0x1111111111111111111111111111111111111111 (this "
            "wallet). Contract: LI.FI 0x2222222222222222222222222222222222222222");
  EXPECT_EQ(card["best"]["vs_tool"], "uni");
  auto bodies = w.agg.bodies("/v1/advanced/routes");
  ASSERT_EQ(bodies.size(), 2u);
  // A set, because the test does not depend on which of the two lists is asked for first.
  std::set<std::string> orders{bodies[0]["options"]["order"], bodies[1]["options"]["order"]};
  EXPECT_EQ(orders, (std::set<std::string>{"CHEAPEST", "FASTEST"}));
  EXPECT_EQ(bodies[0]["options"]["allowSwitchChain"], true);
  // The same tool and output from both lists is one candidate, fetched once.
  EXPECT_EQ(card["best"]["of"], 1);
  EXPECT_EQ(w.agg.count("/v1/advanced/stepTransaction"), 1u);
  EXPECT_EQ(w.agg.bodies("/v1/advanced/stepTransaction")[0]["step"]["tool"], "uni");
}

TEST_F(Quote, AProviderThatHoldsItsAnswersHoldsTheCardOneBudgetLong) {
  // The routes come after a second; the step transaction never does. Stage after stage, each with
  // the client's whole timeout, the card used to keep the page's API worker past its queue's 15 s.
  auto values = core::all_endpoints();
  // Only this limit changes. The other values are copied from the current settings, so requests
  // still reach the fakes.
  values["limit.view_ms"] = "1500";
  std::filesystem::create_directories(w.data.base() / "budget");
  // Declared after the fixture's world, so it is destroyed first, when the test body ends.
  testkit::EndpointOverrides budget(w.data.base() / "budget", values);
  json step = routetest::provider_step(kEthT, kBaseEth, "1000000000000000000", "990000000000000000", "985500000000000000");
  w.agg.answer_json("/v1/quote", json{{"message", "No available quotes"}}, 404);
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array({routetest::route_of(step)})}});
  // One second fits into the 1500 ms budget, so the routes arrive and the step request has only
  // about 500 ms left before the budget ends.
  w.agg.delay("/v1/advanced/routes", std::chrono::milliseconds(1000));
  w.agg.hang("/v1/advanced/stepTransaction");
  const auto t0 = std::chrono::steady_clock::now();
  json card = quote("amount=1&toChain=8453&toToken=" + std::string(routetest::kEth) + "&toDecimals=18&fromAddress=" + kSender);
  // The bound leaves 1300 ms above the budget for the rest of the work on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2800));
  // Written as "not true" because a failure answer may carry no payable field; a missing field
  // reads as null and passes.
  EXPECT_NE(card["payable"], true) << card.dump();
}

TEST_F(Quote, Erc20ShortOfAllowanceAsksForAnApproval) {
  json step = routetest::provider_step(kAaplT, kUsdgT, "2000000000000000000", "400000000", "398000000");
  w.agg.answer_json("/v1/quote", step);
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
  // Call data of balanceOf: the four-byte selector, then the wallet's 20-byte address padded with
  // 24 zero digits to a full 32-byte word. The "+ 2" skips the address's "0x".
  const std::string balance = "0x70a08231" + std::string(24, '0') + std::string(kSender + 2);
  // Call data of allowance takes the owner first and the spender second. Swapped, it would
  // describe a different call and this answer would not match the request.
  const std::string allowance = "0xdd62ed3e" + std::string(24, '0') + std::string(kSender + 2) + std::string(24, '0') +
                                std::string(routetest::kRouter + 2);
  // Pads hex digits on the left to 64, one 32-byte return word.
  auto word = [](const char* hex) { return "0x" + std::string(64 - std::strlen(hex), '0') + hex; };
  w.main.call(routetest::kAapl, balance, word("3782dace9d900000"));  // 4 AAPL
  // One base unit is allowed while the route takes 2 * 10^18. The balance of 4 AAPL covers it, so
  // the allowance is the only thing missing.
  w.main.call(routetest::kAapl, allowance, word("01"));
  w.main.call_error(routetest::kRouter, "0x12345678", "execution reverted: ERC20: insufficient allowance");
  routetest::healthy_node(
      w.main, json::array({routetest::transfer_log(routetest::kAapl, kSender, routetest::kRouter, routetest::dec("2000000000000000000")),
                           routetest::transfer_log(routetest::kUsdg, routetest::kRouter, kSender, 400000000u)}));
  // Set again after healthy_node, so that these are the last answers given for the three calls,
  // whatever healthy_node sets itself.
  w.main.call(routetest::kAapl, balance, word("3782dace9d900000"));
  w.main.call(routetest::kAapl, allowance, word("01"));
  w.main.call_error(routetest::kRouter, "0x12345678", "execution reverted: ERC20: insufficient allowance");
  json card = quote("amount=2&fromToken=" + std::string(routetest::kAapl) + "&fromDecimals=18&fromAddress=" + kSender);
  EXPECT_EQ(card["needs_approve"], true) << card.dump();
  EXPECT_EQ(card["payable"], false);
  EXPECT_EQ(card["note"], "Approve only this amount, then refresh and simulate the route.");
  const json& a = card["approve"];
  // Call data of approve: the selector, the spender's word and the amount's word.
  // 0x1bc16d674ec80000 is 2 * 10^18, the 2 AAPL being sold and no more; an unlimited allowance
  // would fail here.
  EXPECT_EQ(a["data"], "0x095ea7b3" + std::string(24, '0') + std::string(routetest::kRouter + 2) + std::string(48, '0') +
                           "1bc16d674ec80000");
  EXPECT_EQ(a["spender"], routetest::kRouter);
  EXPECT_EQ(a["to"], routetest::kAapl);
  EXPECT_EQ(a["execution_id"].get<std::string>().size(), 64u);
  EXPECT_EQ(a["effect"], "You allow LI.FI 0x2222222222222222222222222222222222222222 to take exactly 2 AAPL from this wallet, "
                         "for this route only. Token: 0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9");
  // Only the approval can be signed at this stage. It has an id of its own, while the route gets
  // none until it has been refreshed and simulated.
  EXPECT_FALSE(card.contains("execution_id"));
  auto question = reviewed_route_question(a["execution_id"], a["to"], a["data"], a["value"], 4663);
  ASSERT_TRUE(question);
  EXPECT_NE(question->find("\nCall: approve (spender 0x2222222222222222222222222222222222222222, amount 2 AAPL)\nNative value: 0 ETH"),
            std::string::npos)
      << *question;

  // The same route paying the wallet nothing once approved: no approval is asked.
  routetest::healthy_node(
      w.main, json::array({routetest::transfer_log(routetest::kAapl, kSender, routetest::kRouter, routetest::dec("2000000000000000000")),
                           routetest::transfer_log(routetest::kUsdg, routetest::kRouter, routetest::kAapl, 400000000u)}));
  // Balance and allowance stay as before, so the different outcome comes from the new logs, in
  // which the USDG goes to the AAPL token's address and not to the wallet.
  w.main.call(routetest::kAapl, balance, word("3782dace9d900000"));
  w.main.call(routetest::kAapl, allowance, word("01"));
  card = quote("amount=2&fromToken=" + std::string(routetest::kAapl) + "&fromDecimals=18&fromAddress=" + kSender);
  // An approval for a route that pays the wallet nothing would expose its tokens for no return, so
  // the field must be missing altogether.
  EXPECT_FALSE(card.contains("needs_approve")) << card.dump();
  EXPECT_EQ(card["refused"], "This route pays the wallet no USDG: what it takes goes elsewhere");
  EXPECT_EQ(card["note"], "This route cannot be signed: This route pays the wallet no USDG: what it takes goes elsewhere.");

  // A target without code is neither simulated nor offered an approval, even when it names
  // itself as the spender.
  const std::string account = "0x9999999999999999999999999999999999999999";
  step["transactionRequest"]["to"] = account;
  // The spender is changed together with the target, so the two still agree with each other and
  // the refusal must come from the comparison with LI.FI's contract.
  step["estimate"]["approvalAddress"] = account;
  w.agg.answer_json("/v1/quote", step);
  card = quote("amount=2&fromToken=" + std::string(routetest::kAapl) + "&fromDecimals=18&fromAddress=" + kSender);
  EXPECT_EQ(card["sim"]["revert"],
            "This route sends the transaction to 0x9999999999999999999999999999999999999999, not to LI.FI's contract "
            "0x2222222222222222222222222222222222222222");
  EXPECT_FALSE(card.contains("needs_approve"));
  EXPECT_EQ(card["payable"], false);
}

// Hostile provider answers to a GET /quote (no routes): each ends as the no-route card with its
// exact reason, or as an unpayable card carrying the reason, and never with an execution id.
TEST_F(Quote, HostileProviderAnswersAreRefused) {
  const std::string amount = "1000000000000000000";
  // Builds a fresh honest step for each case, so every answer differs from a good one in a single
  // edit and the reason can only come from that edit.
  auto base = [&] { return routetest::provider_step(kEthT, kUsdgT, amount, "3000000000", "2985000000"); };
  // The edits sit close to the limits: a minimum of 2984999999 is one unit under the floor of
  // 2985000000, and chainId 4663.0 equals the right number but is not an integer. A missing
  // transaction fails as a wrong chain because it has no chainId to match.
  struct Case {
    const char* what;
    std::function<void(json&)> edit;
    const char* reason;
    bool card_only = false;  // the reason shows on an unpayable card (the step ran its checks late)
  } cases[] = {
      {"another toAddress", [](json& s) { s["action"]["toAddress"] = routetest::kRouter; },
       "Provider route differs from requested wallet, asset, amount or chain"},
      {"other decimals", [](json& s) { s["action"]["toToken"]["decimals"] = 18; },
       "Provider route differs from requested wallet, asset, amount or chain"},
      {"another amount", [](json& s) { s["action"]["fromAmount"] = "999999999999999999"; },
       "Provider route differs from requested wallet, asset, amount or chain"},
      {"min 0", [](json& s) { s["estimate"]["toAmountMin"] = "0"; }, "Provider route has no valid minimum receipt"},
      {"min under 99.5 %", [](json& s) { s["estimate"]["toAmountMin"] = "2984999999"; },
       "Provider route has no valid minimum receipt"},
      {"min as a number", [](json& s) { s["estimate"]["toAmountMin"] = 2985000000; },
       "Provider route has no valid minimum receipt"},
      {"wrong chainId", [](json& s) { s["transactionRequest"]["chainId"] = 8453; }, "Transaction is on the wrong source chain"},
      {"chainId float", [](json& s) { s["transactionRequest"]["chainId"] = 4663.0; },
       "Transaction is on the wrong source chain"},
      {"native value differs", [](json& s) { s["transactionRequest"]["value"] = "0x0"; },
       "Native value differs from input amount"},
      {"no transactionRequest", [](json& s) { s.erase("transactionRequest"); }, "Transaction is on the wrong source chain"},
      {"sender changed", [](json& s) { s["transactionRequest"]["from"] = routetest::kRouter; }, "Transaction sender changed"},
      {"odd calldata", [](json& s) { s["transactionRequest"]["data"] = "0x1234567"; }, "Invalid calldata"},
      {"target an account", [](json& s) { s["transactionRequest"]["to"] = "0x9999999999999999999999999999999999999999"; },
       "This route sends the transaction to 0x9999999999999999999999999999999999999999, not to LI.FI's contract "
       "0x2222222222222222222222222222222222222222",
       true},
      {"target the destination token", [](json& s) { s["transactionRequest"]["to"] = routetest::kUsdg; },
       "This route sends the transaction to 0x5fc5360D0400a0Fd4f2af552ADD042D716F1d168, not to LI.FI's contract "
       "0x2222222222222222222222222222222222222222",
       true},
      {"target a catalogue token", [](json& s) { s["transactionRequest"]["to"] = routetest::kAapl; },
       "This route sends the transaction to 0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9, not to LI.FI's contract "
       "0x2222222222222222222222222222222222222222",
       true},
  };
  for (const auto& c : cases) {
    json step = base();
    c.edit(step);
    w.agg.answer_json("/v1/quote", step);
    w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
    json card = quote(eth_usdg());
    EXPECT_EQ(card["payable"], false) << c.what;
    EXPECT_FALSE(card.contains("execution_id")) << c.what;
    // The key is looked up before it is read, since reading a missing key of a non-const object
    // would add it.
    EXPECT_FALSE(card.contains("needs_approve") && card["needs_approve"] == true) << c.what;
    // A wrong target is found only at the simulation stage, so there is a card with a candidate
    // and a refusal. The other faults drop the candidate earlier and leave just an error and a
    // note.
    if (c.card_only) {
      EXPECT_EQ(card["sim"]["revert"], c.reason) << c.what;
      EXPECT_EQ(card["sim"]["ran"], false) << c.what;
      EXPECT_EQ(card["refused"], c.reason) << c.what;
      EXPECT_EQ(card["note"], "This route cannot be signed: " + std::string(c.reason) + ".") << c.what;
    } else {
      EXPECT_EQ(card["error"], c.reason) << c.what;
      EXPECT_EQ(card["note"], std::string("No executable route: ") + c.reason) << c.what;
    }
  }
  // A card could omit an id that had still been registered, so the register itself must be empty
  // after all the cases.
  EXPECT_EQ(reviewed_route_count(), 0u);
}

// The minimum receipt may lie up to 0.50 % below the output, that is up to out / 200 rounded up: a
// provider's minimum rounded down from out * 0.995 passes whatever the output.
TEST_F(Quote, AMinimumRoundedDownFromTheOutputIsAccepted) {
  const std::string amount = "1000000000000000000";
  // For 2456789 the allowance is 12283.945, rounded up to 12284, so 2444505 passes and 2444504
  // fails. For 199 it rounds up to 1. An output of 1 passes with a minimum of 1; the allowance
  // would reach 0, but a zero minimum is refused by its own rule.
  struct Case { const char* out; const char* min; bool ok; } cases[] = {
      {"3000000000", "2985000000", true}, {"2456789", "2444505", true}, {"2456789", "2444504", false},
      {"199", "198", true},               {"199", "197", false},        {"1", "1", true},
  };
  for (const auto& c : cases) {
    w.agg.answer_json("/v1/quote", routetest::provider_step(kEthT, kUsdgT, amount, c.out, c.min));
    w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
    json card = quote(eth_usdg());
    // Only the presence of an error is compared: a refused minimum ends as the card with an error,
    // an accepted one does not.
    EXPECT_EQ(card.contains("error"), !c.ok) << c.out << " / " << c.min << ": " << card.dump();
  }
}

// Provider dollar figures are plain decimals, read without the locale: hexadecimal, blanks and the
// words of other notations give no figure.
TEST_F(Quote, GasDollarsAreReadAsPlainDecimals) {
  const std::string amount = "1000000000000000000";
  // An exponent is allowed, so "1e-1" is shown as $0.10. The leading blank is not trimmed away; it
  // makes the whole figure unreadable.
  struct Case { const char* usd; const char* shown; } cases[] = {
      {"0.10", "$0.10"}, {"0x10", ""}, {" 0.10", ""}, {"1e-1", "$0.10"}, {"inf", ""},
  };
  for (const auto& c : cases) {
    json step = routetest::provider_step(kEthT, kUsdgT, amount, "3000000000", "2985000000");
    step["estimate"]["gasCosts"] = json::array({{{"amountUSD", c.usd}}});
    w.agg.answer_json("/v1/quote", step);
    w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
    json card = quote(eth_usdg());
    // The default "?" tells a missing field from an empty one: an unreadable figure must still
    // give an empty gas_usd.
    EXPECT_EQ(card.value("gas_usd", "?"), c.shown) << c.usd << ": " << card.dump();
  }
}

TEST_F(Quote, HostileRoutesAndSteps) {
  const std::string amount = "1000000000000000000";
  json step = routetest::provider_step(kEthT, kUsdgT, amount, "3000000000", "2985000000");
  json two = routetest::route_of(step);
  // The second step is a copy of the first, valid one, so nothing but the number of steps can be
  // the cause of the refusal.
  two["steps"].push_back(two["steps"][0]);
  json none = routetest::route_of(step);
  none.erase("steps");
  json mismatch = routetest::route_of(step);
  // One unit above the step's 3000000000: the output a route advertises must equal what its step
  // delivers.
  mismatch["toAmount"] = "3000000001";
  struct Case {
    const char* what;
    json route;
    const char* reason;
  } cases[] = {
      {"two steps", two, "This route needs multiple signed steps; select a single-transaction route"},
      {"no steps", none, "Provider route has no steps"},
      {"route output differs", mismatch, "Route output differs from executable step"},
  };
  // The GET quote fails in every case below, so the outcome rests on the routes. Its text, "quote
  // failed", comes back at the end as the reason when the routes give none.
  w.agg.answer_json("/v1/quote", json{{"message", "quote failed"}}, 500);
  for (const auto& c : cases) {
    w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array({c.route})}});
    EXPECT_EQ(quote(eth_usdg())["error"], c.reason) << c.what;
  }
  // The step re-quoted one unit lower: the route stays unsimulated with the step's text.
  json lower = step;
  // One unit below the listed 3000000000. The listed route passes its checks, and the difference
  // shows only once the step is fetched.
  lower["estimate"]["toAmount"] = "2999999999";
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array({routetest::route_of(step)})}});
  w.agg.answer_json("/v1/advanced/stepTransaction", lower);
  json card = quote(eth_usdg());
  EXPECT_EQ(card["payable"], false);
  EXPECT_EQ(card["sim"]["revert"], "Step output changed. Refresh the route.");
  EXPECT_FALSE(card.contains("execution_id"));
  // Aggregator failures: the last text is the reason.
  w.agg.answer("/v1/advanced/routes", {{.status = 200, .body = "not json"}});
  EXPECT_EQ(quote(eth_usdg())["error"], "lifi routes decode");
  w.agg.answer("/v1/advanced/routes", {{.status = 500, .body = R"({"error":""})"}});
  // An error text that is present but empty still replaces the quote's text, so the reason shown
  // is empty.
  EXPECT_EQ(quote(eth_usdg())["error"], "");
  w.agg.answer("/v1/advanced/routes", {{.status = 500, .body = "[]"}});
  // A failed answer whose body is not an object has no error text to read, so a fixed text is
  // used.
  EXPECT_EQ(quote(eth_usdg())["error"], "no routes");
  w.agg.answer("/v1/advanced/routes", {{.status = 200, .body = "{}"}});
  // An empty object with status 200 is no failure and brings no text of its own, so the earlier
  // reason from the GET quote remains.
  EXPECT_EQ(quote(eth_usdg())["error"], "quote failed");
}

TEST_F(Quote, PlaceholderSenderIsQuotedButNeverPayable) {
  // The step names the default sender because the request below has no fromAddress, and a step for
  // another wallet would be refused before the simulation.
  json step = routetest::provider_step(kEthT, kUsdgT, "1000000000000000000", "3000000000", "2985000000",
                                       default_quote_sender());
  w.agg.answer_json("/v1/quote", step);
  w.agg.answer_json("/v1/advanced/routes", json{{"routes", json::array()}});
  json card = quote("amount=1");
  EXPECT_EQ(card["sim"]["label"], "rpc call ok");
  // The simulation went well, so the missing wallet alone keeps this card from being payable.
  // Without an execution id there is nothing to authorize either.
  EXPECT_EQ(card["payable"], false);
  EXPECT_FALSE(card.contains("execution_id"));
}

TEST_F(Quote, TestnetWithoutTheHousePairAsksNobody) {
  // Only the source chain and the destination token are given; the pair they form is refused on
  // the testnet before a quote is sought.
  json card = quote("amount=1&fromChain=46630&toToken=0x7E955252E15c84f5768B83c41a71F9eba181802F");
  EXPECT_EQ(card["error"], "House trades wgO / QUSD. Use Brisa to mint or redeem OMBRIX / QUSD.");
  EXPECT_FALSE(card.contains("ms"));
  // The empty journal proves that the refusal was made locally, with no request to the aggregator.
  EXPECT_TRUE(w.agg.journal().empty());
}

}  // namespace
}  // namespace ombrix::rhc::route
