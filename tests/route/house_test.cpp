// The House route on a fake testnet node: the deployment check's getters and fee, the simulated
// output and its minimum in the second call, funding and approval, and the notes.
#include <gtest/gtest.h>

#include "core/text.h"
#include "rhc/route/book.h"
#include "rhc/route/catalog.h"
#include "rhc/route/effect.h"
#include "rhc/route/execution.h"
#include "rhc/route/quote.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

using routetest::kOmbrix;
using routetest::kQusd;
using routetest::kSwap;
using routetest::kWgo;

// Runs the whole quote call against a fake node that plays the House swap contract and its two
// tokens. The fixture answers the contract's getters, balance, allowance and simulated swap from
// its own fields, which each test sets before asking for a quote. The resulting card is then
// checked for its minimum, flags, note and ids. The swap calls are recorded too, because a quote
// has to simulate twice: once to learn the output and once with the minimum in place. Answers are
// 32-byte words in hex, padded with zeros on the left.
std::string word(u128 v) {
  std::string h = core::u128_to_hex(v).substr(2);
  return "0x" + std::string(64 - h.size(), '0') + h;
}
// An address as a node returns it: 24 zero digits plus the 40 of the address make the 64 of one
// word.
std::string addr_word(const std::string& a) { return "0x" + std::string(24, '0') + a.substr(2); }

// The node's handler keeps a pointer to this object and reads the fields at call time. Fields may
// therefore change until quote() is called, but the object must not be copied or moved.
struct House {
  routetest::World w;
  std::map<std::string, std::string> answers;  // data (lower case) -> answer, for the swap contract
  u128 balance = 0, allowance = 0, output = 10000;
  std::vector<std::string> swaps;              // swapExact call data, in order

  House() {
    // The deployment book the quote is checked against. The getter answers below repeat its wgo
    // and qusd addresses, and a test breaks one of them to provoke a refusal.
    w.market(json{{"net", "testnet"}, {"gen", 5}, {"wgo", kWgo}, {"qusd", kQusd}, {"swap", kSwap}, {"ombrix", kOmbrix}}.dump());
    answers["0x56512ee4"] = addr_word(kWgo);
    answers["0x2e9745ad"] = addr_word(kQusd);
    // The fee is in millionths: 3000 / 1000000 = 0.30%, which the card reports as 30 basis points.
    answers["0xddca3f43"] = word(3000);
    w.test.own(kSwap, "HouseSwap");
    w.test.handle("eth_call", [this](const json& p) -> json {
      // The target is lowered before it is compared, so kSwap itself has to be written in lower
      // case for these branches to match.
      std::string to = core::ascii_lower(p[0]["to"].get<std::string>());
      std::string data = p[0]["data"];
      // Must come before the general branch for the swap contract, which would answer an unlisted
      // call with empty data and record nothing.
      if (to == kSwap && data.starts_with("0x67b7479a")) {
        swaps.push_back(data);
        return word(output);
      }
      if (to == kSwap) return answers.count(data) ? json(answers[data]) : json("0x");
      // The remaining calls go to the tokens. Balance and allowance are told apart by selector
      // only, so both tokens give the same answers.
      if (data.starts_with("0x70a08231")) return word(balance);
      if (data.starts_with("0xdd62ed3e")) return word(allowance);
      return "0x";
    });
  }
  // Sells QUSD for wgO. The amount is in whole tokens, so "1" at 18 decimals becomes 10^18 base
  // units in the call data.
  json quote(const std::string& sender = routetest::kSender, const std::string& amount = "1") {
    return json::parse(route_quote_api("amount=" + amount + "&fromChain=46630&fromToken=" + kQusd + "&toToken=" + kWgo +
                                       "&fromDecimals=18&toDecimals=18&fromAddress=" + sender));
  }
};

// The simulated output of 10000 less 0.5% gives the minimum of 9950, shown at 18 decimals as
// 0.00000000000000995 wgO.
TEST(HouseRoute, FundedAndAllowedIsPayableWithTheMinimumInTheSecondCall) {
  House h;
  h.balance = h.allowance = static_cast<u128>(1000000000000000000ull);
  json card = h.quote();
  EXPECT_EQ(card["tool"], "house");
  EXPECT_EQ(card["payable"], true) << card["note"];
  EXPECT_EQ(card["fee_bps"], 30);
  EXPECT_EQ(card["fee_sink"].dump(), R"({"label":"0.30% House pool fee"})");
  EXPECT_EQ(card["to_min"], "9950");
  EXPECT_EQ(card["note"], "House wgO / QUSD. Review output and pool fee before signing.");
  EXPECT_EQ(card["execution_id"].get<std::string>().size(), 64u);
  EXPECT_EQ(card["effect"], "You send 1 QUSD. You receive at least 0.00000000000000995 wgO at " +
                                std::string(routetest::kSender) + " (this wallet). Contract: House " +
                                address_text(routetest::kSwap));
  auto question = reviewed_route_question(card["execution_id"], card["tx"]["to"], card["tx"]["data"], card["tx"]["value"], 46630);
  ASSERT_TRUE(question);
  EXPECT_NE(question->find("\nCall: swapExact (House swap)\nNative value: 0 ETH\nNetwork: Robinhood Chain Testnet\n"),
            std::string::npos)
      << *question;
  // The first simulation asks with a minimum of 0 to learn the output, and the second runs the
  // very call to be signed, with 9950 in it. The call data ends in 26de, which is 9950 in hex.
  ASSERT_EQ(h.swaps.size(), 2u);
  EXPECT_EQ(h.swaps[0], swap_exact_data(false, static_cast<u128>(1000000000000000000ull), 0));
  EXPECT_EQ(h.swaps[1], swap_exact_data(false, static_cast<u128>(1000000000000000000ull), 9950));
  EXPECT_EQ(h.swaps[1].substr(h.swaps[1].size() - 4), "26de");  // 9950
  // The outside aggregator must not be asked at all for a House pair.
  EXPECT_TRUE(h.w.agg.journal().empty());
}

// Each case blocks signing for another reason. In "not funded" the allowance is zero too, but no
// approval is offered, since approving would not help a wallet that lacks the tokens.
TEST(HouseRoute, FundingApprovalAndSignerNotes) {
  struct Case {
    const char* what;
    u128 balance, allowance;
    bool placeholder;
    bool needs_approve, funded;
    const char* note;
  } cases[] = {
      {"short of allowance", 10000000000000000000ull, 0, false, true, true,
       "Approve $QUSD for this amount, then refresh the quote."},
      {"not funded", 0, 0, false, false, false, "Simulated. Not enough $QUSD on this device."},
      {"placeholder sender", 10000000000000000000ull, 10000000000000000000ull, true, false, true,
       "Simulated on the house book. Unlock this device to sign."},
  };
  for (const auto& c : cases) {
    House h;
    h.balance = c.balance;
    h.allowance = c.allowance;
    json card = h.quote(c.placeholder ? default_quote_sender() : routetest::kSender);
    EXPECT_EQ(card["payable"], false) << c.what;
    EXPECT_EQ(card["needs_approve"], c.needs_approve) << c.what;
    EXPECT_EQ(card["funded"], c.funded) << c.what;
    EXPECT_EQ(card["note"], c.note) << c.what;
    if (c.needs_approve) {
      EXPECT_EQ(card["approve"]["spender"], kSwap);
      // The approval is for exactly the amount sold, 10^18 base units, not an unlimited one.
      EXPECT_EQ(card["approve"]["data"], approve_data(kSwap, static_cast<u128>(1000000000000000000ull)));
      EXPECT_EQ(card["approve"]["execution_id"].get<std::string>().size(), 64u);
    } else {
      EXPECT_FALSE(card.contains("approve")) << c.what;
    }
  }
}

// An empty answer counts as a differing address, while text that is not a hex word is an invalid
// response. A fee of 0 or above 1000000 millionths is out of range. The full JSON is compared, so
// a failed check may not leave any card fields behind.
TEST(HouseRoute, DeploymentCheckFailuresEndTheQuote) {
  struct Case {
    const char* data;
    std::string answer;
    const char* error;
  } cases[] = {
      {"0x56512ee4", "0x", "House wgO() differs from the deployment book"},
      {"0x2e9745ad", addr_word(kWgo), "House qusd() differs from the deployment book"},
      {"0x56512ee4", "1234", "invalid House token response"},
      {"0xddca3f43", word(0), "invalid House fee"},
      {"0xddca3f43", word(1000001), "invalid House fee"},
  };
  for (const auto& c : cases) {
    House h;
    h.answers[c.data] = c.answer;
    EXPECT_EQ(h.quote().dump(), json({{"error", c.error}, {"fee_bps", 0}, {"ok", false}}).dump()) << c.error;
  }
}

TEST(HouseRoute, NoUsableOutput) {
  House h;
  // One base unit less 0.5% is 0.995, which leaves no whole unit to promise as a minimum. Balance
  // and allowance are ample, so the output alone blocks the route.
  h.output = 1;
  h.balance = h.allowance = static_cast<u128>(1000000000000000000ull);
  json card = h.quote();
  EXPECT_EQ(card["payable"], false);
  EXPECT_EQ(card["note"], "Simulation reverted: House returned no valid output");
}

TEST(HouseRoute, WordAndAddressHelpers) {
  EXPECT_EQ(word_u128(" " + word(42) + " "), 42u);
  // Puts a 1 in the highest digit of a full word. The number no longer fits in 128 bits and must
  // be refused, not cut down to 1.
  EXPECT_FALSE(word_u128("0x1" + word(1).substr(3)));
  // The value would fit, but the text is not a full 32-byte word.
  EXPECT_FALSE(word_u128("0x2a"));
  // A doubled prefix is tolerated and a short address is aligned to the right, so its two bytes
  // land at 30 and 31. The 42 digits below exceed an address's 40 and give an all-zero word.
  auto w = address_word("0x0xABCD");
  EXPECT_EQ(w[30], 0xab);
  EXPECT_EQ(w[31], 0xcd);
  auto bad = address_word("0x" + std::string(42, 'a'));
  EXPECT_EQ(bad, (std::array<uint8_t, 32>{}));
  EXPECT_EQ(swap_exact_data(true, 1, 2).substr(0, 10), "0x67b7479a");
  // 8 selector digits and three words of 64 make 200, plus the 0x.
  EXPECT_EQ(swap_exact_data(true, 1, 2).size(), 2u + 200u);
}

}  // namespace
}  // namespace ombrix::rhc::route
