// A route's effect on the wallet, read from a node's simulation with transfer tracing: what it
// takes, what it pays and to whom, approvals it leaves, a bridge's destination receiver; the known
// executor check and the call in words.
#include <gtest/gtest.h>

#include "rhc/route/effect.h"
#include "rhc/route/execution.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace effecttest {

using routetest::bridge_log;
using routetest::dec;
using routetest::kAapl;
using routetest::kNativeAsset;
using routetest::kRouter;
using routetest::kSender;
using routetest::kUsdg;
using routetest::sim_answer;
using routetest::sim_call;
using routetest::transfer_log;

// Feeds hand-built simulation answers to read_effect and checks either the amount proved or the
// exact refusal text. Each answer wraps a list of simulated calls, and each call carries transfer,
// approval or bridge logs that are weighed against the quote, the card's minimum and the
// transaction. Routes that need an approval are simulated as three calls in a fixed order:
// approve, route, allowance left. The later tests cover check_executor, which says whether target
// and spender are the known contract, and call_words, which turns call data into a sentence. The
// refusal texts are compared whole, so rewording one means changing it here as well.
constexpr const char* kThief = "0x000000000000000000000000000000000000bEEF";

// A native source: the amount travels as the transaction's value, so no approval is needed. At 18
// decimals, 10000000000000000 base units are 0.01 ETH, which is 0x2386f26fc10000 in the hex form
// the cases pass as value.
QuoteRequest eth_to_usdg() {
  QuoteRequest q;
  q.from_token = routetest::kEth;
  q.to_token = kUsdg;
  q.from_symbol = "ETH";
  q.to_symbol = "USDG";
  q.from_decimals = 18;
  q.to_decimals = 6;
  q.from_amount = dec("10000000000000000");  // 0.01 ETH
  q.from_address = kSender;
  return q;
}

// The opposite direction with a token source, which is where approvals and an unexpected native
// value matter. At 6 decimals, 10000000 base units are 10 USDG.
QuoteRequest usdg_to_eth() {
  QuoteRequest q;
  q.from_token = kUsdg;
  q.to_token = routetest::kEth;
  q.from_symbol = "USDG";
  q.to_symbol = "ETH";
  q.from_decimals = 6;
  q.to_decimals = 18;
  q.from_amount = 10000000;  // 10 USDG
  q.from_address = kSender;
  return q;
}

// The target is the router in each transaction built here. The value stays as the text given, so
// that hex and decimal spellings both reach the code under test.
json tx(const std::string& value) { return json{{"to", kRouter}, {"data", "0x12345678"}, {"value", value}}; }

// Each case changes one thing against an honest route, so the expected text shows which check
// answered. A refusal must name the asset and amount in the card's units, not in base units.
TEST(RouteEffect, ReadsWhatLeavesAndArrives) {
  routetest::World w;
  // The honest payout is 30 USDG and the minimum lies 0.5% below it: 30000000 * 0.995 = 29850000.
  // The "less than the minimum" case pays one base unit under that, 29849999, which must print as
  // 29.849999 without rounding.
  const u128 min30 = 29850000;                     // 29.85 USDG
  // The ETH cases pay exactly this amount, so they also prove that a payout equal to the minimum
  // is accepted.
  const u128 min_eth = dec("3283500000000000");  // 0.0032835 ETH
  const std::string approved_zero = "0x" + routetest::word_of(0);
  // The logs are in the order the chain would emit them. In "pays and takes it back" the wallet
  // receives 30 USDG and loses the same 30, so the net is zero and the message is the one for a
  // wallet that was never paid. The native value cases have no log of ETH leaving the wallet, so
  // the refusal there has to come from the transaction's own value.
  struct Case {
    const char* what;
    QuoteRequest q;
    json value;
    json logs;
    std::string error;  // empty: proved
    // When true, the simulation gets an approve call before the route and an allowance read after
    // it, and read_effect is told to expect them.
    bool approved = false;
    // What the allowance read returns after the route. Zero means the route used up the approval.
    // In the case that takes only 5 of the approved 10 USDG, 5000000 is left and the route is
    // refused.
    std::string allowance_left = "0x" + routetest::word_of(0);
  } cases[] = {
      {"honest ETH -> USDG", eth_to_usdg(), "0x2386f26fc10000",
       json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                    transfer_log(kUsdg, kRouter, kSender, 30000000)}),
       ""},
      {"the value as decimal text", eth_to_usdg(), "10000000000000000",
       json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                    transfer_log(kUsdg, kRouter, kSender, 30000000)}),
       ""},
      {"another receiver", eth_to_usdg(), "0x2386f26fc10000",
       json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                    transfer_log(kNativeAsset, kRouter, kThief, dec("10000000000000000"))}),
       "This route pays the wallet no USDG: what it takes goes elsewhere"},
      {"less than the minimum", eth_to_usdg(), "0x2386f26fc10000",
       json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                    transfer_log(kUsdg, kRouter, kSender, min30 - 1)}),
       "This route pays the wallet 29.849999 USDG, less than the card's minimum of 29.85"},
      {"pays and takes it back", eth_to_usdg(), "0x2386f26fc10000",
       json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                    transfer_log(kUsdg, kRouter, kSender, 30000000), transfer_log(kUsdg, kSender, kThief, 30000000)}),
       "This route pays the wallet no USDG: what it takes goes elsewhere"},
      {"another asset leaves", eth_to_usdg(), "0x2386f26fc10000",
       json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                    transfer_log(kUsdg, kRouter, kSender, 30000000),
                    transfer_log(kAapl, kSender, kThief, dec("5000000000000000000"))}),
       "This route would also take the token 0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9 from the wallet"},
      {"more of the source than the card", usdg_to_eth(), "0x0",
       json::array({transfer_log(kUsdg, kSender, kRouter, 20000000), transfer_log(kNativeAsset, kRouter, kSender, min_eth)}),
       "This route would take 20 USDG from the wallet, more than the card's 10"},
      {"native value on a token swap (hex)", usdg_to_eth(), "0xde0b6b3a7640000",
       json::array({transfer_log(kUsdg, kSender, kRouter, 10000000), transfer_log(kNativeAsset, kRouter, kSender, min_eth)}),
       "This route would also send 1 ETH from the wallet, which its card does not show"},
      {"native value on a token swap (decimal text)", usdg_to_eth(), "2000000000000000000",
       json::array({transfer_log(kUsdg, kSender, kRouter, 10000000), transfer_log(kNativeAsset, kRouter, kSender, min_eth)}),
       "This route would also send 2 ETH from the wallet, which its card does not show"},
      {"honest USDG -> ETH after the exact approval", usdg_to_eth(), "0x0",
       json::array({transfer_log(kUsdg, kSender, kRouter, 10000000), transfer_log(kNativeAsset, kRouter, kSender, min_eth)}), "",
       true},
      {"the approval outlives the route", usdg_to_eth(), "0x0",
       json::array({transfer_log(kUsdg, kSender, kRouter, 5000000), transfer_log(kNativeAsset, kRouter, kSender, min_eth)}),
       "The approval would outlive this route: 0x2222222222222222222222222222222222222222 could still spend 5 USDG", true,
       "0x" + routetest::word_of(5000000)},
      {"an approval to another spender", usdg_to_eth(), "0x0",
       json::array({transfer_log(kUsdg, kSender, kRouter, 10000000), transfer_log(kNativeAsset, kRouter, kSender, min_eth),
                    transfer_log(kAapl, kSender, kThief, 1, true)}),
       "This route would let 0x000000000000000000000000000000000000bEEF spend the wallet's the token "
       "0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9 after it ran"},
  };
  // Collectibles of the wallet: an ERC-721 transfer or approval (the token id a fourth topic), an
  // ERC-1155 transfer (the sender second), an approval of all of them.
  const std::string nft = "0x00000000000000000000000000000000000000aa";
  // Turns an ERC-20 style log into an ERC-721 one. Both standards use the same event signatures,
  // and what tells them apart is that the token id is an indexed fourth topic and the data is
  // empty. The log is taken by value, so the caller's copy stays as it was.
  auto with_id = [](json log) {
    log["topics"].push_back("0x" + routetest::word_of(7));
    log["data"] = "0x";
    return log;
  };
  // Builds a log with two indexed addresses after the event signature. Addresses in topics are
  // padded to a full 32-byte word, which address_word_of supplies without the 0x prefix.
  auto topics_log = [&](const char* topic0, const std::string& second, const std::string& third, const std::string& data) {
    return json{{"address", nft},
                {"topics", json::array({topic0, "0x" + routetest::address_word_of(second), "0x" + routetest::address_word_of(third)})},
                {"data", data}};
  };
  // An ERC-1155 transfer indexes the operator first, then the sender and the receiver. A reader
  // that took the second topic for the sender, as in ERC-20, would see the router here and miss
  // the wallet's loss.
  const char* kSingle = "0xc3d58168c5ae7397731d063d5bbf3d657854427343f4c083240f7aacaa2d0f62";
  const char* kForAll = "0x17307eab39ab6107e8899845ad3d59bd9653f200f220920489ca2b5937696c31";
  // A complete, acceptable swap. Each collectible log is added to a copy of it, so a refusal can
  // only be due to that log.
  json honest_logs = json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                                  transfer_log(kUsdg, kRouter, kSender, 30000000)});
  auto plus = [&](json extra) {
    json l = honest_logs;
    l.push_back(std::move(extra));
    return l;
  };
  // The data holds token id 7 and amount 1, the two unindexed fields. The operator is the router
  // and the sender is the wallet; the next line adds the receiver as the fourth topic.
  json single = topics_log(kSingle, kRouter, kSender, "0x" + routetest::word_of(7) + routetest::word_of(1));
  single["topics"].push_back("0x" + routetest::address_word_of(kThief));
  // The contract was given in lower case as ...aa and is expected back as ...AA, because addresses
  // shown to the user are written in checksum case.
  const std::string taken = "This route would also take a collectible of 0x00000000000000000000000000000000000000AA from the wallet";
  // Granting and withdrawing are paired here. An ERC-721 approval to the zero address, and an
  // approval of all whose data word is 0, take rights away, so they must not be refused.
  struct Collectible {
    const char* what;
    json log;
    std::string error;
  } collectibles[] = {
      {"an ERC-721 transfer", with_id(transfer_log(nft, kSender, kThief, 0)), taken},
      {"an ERC-721 approval", with_id(transfer_log(nft, kSender, kThief, 0, true)), taken},
      {"an ERC-721 approval cleared", with_id(transfer_log(nft, kSender, routetest::kEth, 0, true)), ""},
      {"an ERC-1155 transfer", single, taken},
      {"an approval of all", topics_log(kForAll, kSender, kThief, "0x" + routetest::word_of(1)),
       "This route would let another contract move every collectible of 0x00000000000000000000000000000000000000AA the "
       "wallet holds"},
      {"an approval of all withdrawn", topics_log(kForAll, kSender, kThief, "0x" + routetest::word_of(0)), ""},
  };
  // Success is mapped to an empty string here, so one comparison serves both the harmless logs and
  // the refused ones.
  for (const auto& c : collectibles) {
    auto r = read_effect(sim_answer(json::array({sim_call(plus(c.log))})), eth_to_usdg(), min30, kRouter, tx("0x2386f26fc10000"),
                         false);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.what;
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    u128 min = c.q.to_token == kUsdg ? min30 : min_eth;
    // With an approval the list becomes approve, route, allowance. The approve call returns the
    // word 1, an ERC-20 success, and has no logs; the last call returns the allowance still open.
    // Without an approval the route is the only call.
    json calls = json::array();
    if (c.approved) calls.push_back(sim_call(json::array(), "0x" + routetest::word_of(1)));
    calls.push_back(sim_call(c.logs));
    if (c.approved) calls.push_back(sim_call(json::array(), c.allowance_left));
    auto r = read_effect(sim_answer(calls), c.q, min, kRouter, tx(c.value), c.approved);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      // The amount reported is what the simulation paid, not the card's minimum: 30000000 for USDG
      // although the minimum is 29850000.
      EXPECT_EQ(r->received, c.q.to_token == kUsdg ? u128{30000000} : min_eth);
    } else {
      // An unexpected success turns into the word "proved", so a missed refusal shows up as a
      // readable mismatch.
      EXPECT_EQ(r ? std::string("proved") : r.error(), c.error);
    }
  }
  // The sentence shown to the user must name the amount sent, the least received, the receiving
  // address and the contract. Both addresses appear in full, so they can be compared digit by
  // digit.
  auto words = read_effect(sim_answer(json::array({sim_call(json::array(
                               {transfer_log(kUsdg, kSender, kRouter, 10000000), transfer_log(kNativeAsset, kRouter, kSender, min_eth)}))})),
                           usdg_to_eth(), min_eth, kRouter, tx("0x0"), false);
  ASSERT_TRUE(words);
  EXPECT_EQ(words->text,
            "You send 10 USDG. You receive at least 0.0032835 ETH at 0x1111111111111111111111111111111111111111 (this wallet). "
            "Contract: LI.FI 0x2222222222222222222222222222222222222222");
}

// A bridge pays nothing to the wallet on the source network, so the payout check cannot apply. The
// proof is the bridge's start log instead, which must name this wallet, the card's chain and no
// further call.
TEST(RouteEffect, ABridgeMustDeliverToTheWallet) {
  routetest::World w;
  QuoteRequest q = eth_to_usdg();
  // The destination is Base. The source side stays as eth_to_usdg built it: 0.01 ETH leaving the
  // wallet.
  q.to_chain = 8453;
  q.to_token = routetest::kEth;
  q.to_symbol = "ETH";
  q.to_decimals = 18;
  q.kind = "bridge";
  json pay = transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000"));
  // The first argument of bridge_log is the contract that emitted it. A start log from a contract
  // other than the transaction's target could claim any receiver, so it counts for nothing and
  // gives the same message as no log at all.
  struct Case {
    const char* what;
    json logs;
    std::string error;
  } cases[] = {
      {"to the wallet", json::array({pay, bridge_log(kRouter, kSender, 8453)}), ""},
      {"to another receiver", json::array({pay, bridge_log(kRouter, kThief, 8453)}),
       "This bridge delivers to 0x000000000000000000000000000000000000bEEF on Base, not to this wallet"},
      {"to another chain", json::array({pay, bridge_log(kRouter, kSender, 1)}),
       "This bridge delivers to another network than its card says"},
      {"with a destination call", json::array({pay, bridge_log(kRouter, kSender, 8453, true)}),
       "This bridge runs a further call on the destination network, which its card does not show"},
      {"started by another contract", json::array({pay, bridge_log(kAapl, kSender, 8453)}),
       "Nothing on the network shows where this bridge delivers, so it cannot be signed"},
      {"no start at all", json::array({pay}), "Nothing on the network shows where this bridge delivers, so it cannot be signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The minimum is 0.5% below the amount sent: 10000000000000000 * 0.995 = 9950000000000000.
    auto r = read_effect(sim_answer(json::array({sim_call(c.logs)})), q, dec("9950000000000000"), kRouter,
                         tx("0x2386f26fc10000"), false);
    EXPECT_EQ(r ? std::string() : r.error(), c.error);
  }
}

// Missing or malformed evidence has to end in a refusal, never in a proof. Most cases start from
// logs that would pass, so only the damaged part can cause the refusal.
TEST(RouteEffect, NothingProvedIsRefused) {
  routetest::World w;
  const std::string unproven = "Nothing could prove what this route does to the wallet, so it cannot be signed";
  json ok_logs = json::array({transfer_log(kNativeAsset, kSender, kRouter, dec("10000000000000000")),
                              transfer_log(kUsdg, kRouter, kSender, 30000000)});
  // The logs are good, but the call failed. The status has to outweigh them, and the node's
  // "execution reverted: " prefix is dropped so that only the reason is shown.
  json reverted = sim_call(ok_logs, "0x", false);
  reverted["error"] = json{{"code", 3}, {"message", "execution reverted: route says no"}};
  // Two bytes where a 32-byte amount belongs, in the log of the wallet's own ETH leaving. Skipping
  // such a log would hide an outflow, so the whole answer is refused.
  json bad_word = ok_logs;
  bad_word[0]["data"] = "0x1234";
  json unlogged = sim_call(ok_logs);
  unlogged.erase("logs");
  // In "two blocks" the first block is good by itself; it is the extra, empty one that makes the
  // answer unacceptable.
  struct Case {
    const char* what;
    json result;
    std::string error;
  } cases[] = {
      {"not an array", json::object(), unproven},
      {"two blocks", json::array({json{{"calls", json::array({sim_call(ok_logs)})}}, json{{"calls", json::array()}}}), unproven},
      {"no call", sim_answer(json::array()), unproven},
      {"no status", sim_answer(json::array({json{{"logs", ok_logs}}})), unproven},
      {"no logs", sim_answer(json::array({unlogged})), unproven},
      {"reverted", sim_answer(json::array({reverted})), "This route fails when run on the network: route says no"},
      {"the wallet's transfer unreadable", sim_answer(json::array({sim_call(bad_word)})), unproven},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_effect(c.result, eth_to_usdg(), 29850000, kRouter, tx("0x2386f26fc10000"), false);
    EXPECT_EQ(r ? std::string("proved") : r.error(), c.error);
  }
}

// check_executor returns nothing when it has no objection and the refusal text otherwise, hence
// EXPECT_FALSE for the accepted transactions.
TEST(RouteEffect, OnlyTheKnownExecutorIsATarget) {
  routetest::World w;
  QuoteRequest q = usdg_to_eth();
  q.from_chain = q.to_chain = 4663;
  // The aggregator's step names the spender to approve. For a token source it is checked as well
  // as the transaction's target, since either could point elsewhere.
  json step{{"estimate", {{"approvalAddress", kRouter}}}};
  EXPECT_FALSE(check_executor(tx("0x0"), &step, q));
  EXPECT_EQ(check_executor(json{{"to", kAapl}, {"data", "0xa9059cbb"}, {"value", "0x0"}}, &step, q),
            "This route sends the transaction to 0xaF3D76f1834A1d425780943C99Ea8A608f8a93f9, not to LI.FI's contract "
            "0x2222222222222222222222222222222222222222");
  json other{{"estimate", {{"approvalAddress", kThief}}}};
  EXPECT_EQ(check_executor(tx("0x0"), &other, q),
            "This route asks to approve 0x000000000000000000000000000000000000bEEF, not LI.FI's contract "
            "0x2222222222222222222222222222222222222222");
  // A native source approves nothing: its approval address is not asked about.
  EXPECT_FALSE(check_executor(tx("0x0"), &other, eth_to_usdg()));
  // Only the source chain changes here. The executor is looked up by the chain where the
  // transaction is signed, so the refusal names that chain although to_chain is still 4663.
  q.from_chain = 46630;
  EXPECT_EQ(check_executor(tx("0x0"), &step, q),
            "Routes on Robinhood Chain Testnet cannot be signed: no known LI.FI contract is set for it");
  EXPECT_EQ(known_executor(10), "");
  // The built-in executor of the chains the aggregator serves.
  EXPECT_EQ(core::builtin_endpoints().at("route.executor.1"), "0x1231DEB6f5749EF6cE6943a275A1D3E7486F4EaE");
}

TEST(RouteEffect, CallsInWords) {
  routetest::World w;
  QuoteRequest q = usdg_to_eth();
  // An address argument in call data is a 32-byte word: 24 zero digits and then the 40 digits of
  // the address, with its 0x skipped by the + 2.
  const std::string who = std::string(24, '0') + std::string(kThief + 2);
  const std::string ten = routetest::word_of(10000000);
  // The same word 10000000 reads as "10 USDG" when the called token is the quote's source, whose
  // symbol and 6 decimals are known, and as "10000000 base units" for another token. Missing
  // arguments and bad hex get words of their own instead of a guessed value. An unknown call is
  // named by its first four bytes, so 0xdeadbeef00 becomes 0xdeadbeef.
  struct Case {
    const char* what;
    std::string to, data, words;
  } cases[] = {
      {"approve of the source", kUsdg, "0x095ea7b3" + who + ten,
       "approve (spender 0x000000000000000000000000000000000000bEEF, amount 10 USDG)"},
      {"transfer of another token", kAapl, "0xa9059cbb" + who + ten,
       "transfer (recipient 0x000000000000000000000000000000000000bEEF, amount 10000000 base units)"},
      {"transferFrom", kUsdg, "0x23b872dd" + std::string(24, '0') + std::string(kSender + 2) + who + ten,
       "transferFrom (from 0x1111111111111111111111111111111111111111, recipient 0x000000000000000000000000000000000000bEEF, "
       "amount 10 USDG)"},
      {"short arguments", kUsdg, "0x095ea7b3" + who,
       "approve (spender 0x000000000000000000000000000000000000bEEF, amount an amount that cannot be read)"},
      {"the executor", kRouter, "0x4630A0D8", "LI.FI route call 0x4630a0d8"},
      {"anything else", kAapl, "0xdeadbeef00", "call 0xdeadbeef"},
      {"not hex", kAapl, "0xzz345678", "data that cannot be read"},
  };
  for (const auto& c : cases) EXPECT_EQ(call_words(q, c.to, c.data), c.words) << c.what;
}

}  // namespace effecttest
}  // namespace ombrix::rhc::route
