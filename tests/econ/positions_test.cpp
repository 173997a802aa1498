// The economy's positions without a chain: the House seed's numbers, the vault's step count and
// op table, the vault and House status objects on fake-node answers, the keeper's rule table, the
// house swap's call and the canonical factory's init code.
#include <gtest/gtest.h>

#include <cmath>

#include "econ/amount.h"
#include "econ/cutover.h"
#include "econ/exec.h"
#include "econ/house.h"
#include "econ/house_math.h"
#include "econ/house_swap.h"
#include "econ/keeper.h"
#include "econ/status.h"
#include "econ/vault.h"
#include "econ_fixture.h"
#include "kit/fake_rpc.h"
#include "rhc/abi.h"

using namespace ombrix;
using namespace ombrix::econ;
using core::json;

namespace {

// The signing key behind ctx in the PositionStatus tests. They ask ctx->device_signer for its
// address and build the scripted calldata from that, so no address derived from the key has to be
// written out here.
constexpr const char* kPositionsKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// 2^96 as a double, which holds it exactly because it is a power of two. The floating-point checks
// use this one, while kTwo96 below serves the exact integer comparisons.
constexpr double kQ96 = 79228162514264337593543950336.0;
const u128 kTwo96 = static_cast<u128>(1) << 96;

// Cuts out the n-th 32-byte word, counted from 0. There is no bounds check: b must hold at least
// 32 * (n + 1) bytes, and the four selector bytes of calldata have to be removed first or each
// word comes out shifted.
rhc::Word word_at(const rhc::Bytes& b, size_t n) {
  rhc::Word w{};
  std::copy(b.begin() + 32 * n, b.begin() + 32 * n + 32, w.begin());
  return w;
}

// Answer bytes of `n` words; `set` fills chosen words (those past the end are left out).
rhc::Bytes words(size_t n, std::initializer_list<std::pair<size_t, rhc::Word>> set) {
  // Words that are not set stay zero, so a case lists just the figures it cares about. Dropping
  // the indexes past the end lets one list serve answers of several lengths, as
  // VaultFormatsAtEachAnswerLength does.
  rhc::Bytes b(32 * n, 0);
  for (auto& [i, w] : set)
    if (i < n) std::copy(w.begin(), w.end(), b.begin() + 32 * i);
  return b;
}

// The parse result is dereferenced unchecked, so the argument has to be a valid address literal.
rhc::Word addr_word(const char* a) { return rhc::address_word(*rhc::parse_address(a)); }
// Encodes a signed integer as an ABI word: the fill extends the sign and the loop writes the low
// four bytes big-endian. For -1860 that is 28 bytes of ff followed by ff ff f8 bc; for 1860 the
// word ends in 07 44.
rhc::Word int_word(int32_t v) {
  rhc::Word w{};
  w.fill(v < 0 ? 0xff : 0);
  for (int i = 0; i < 4; ++i) w[31 - i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  return w;
}

// kLow sorts before kHigh, and the tests rely on it: which of the two is passed as the wgO address
// decides whether wgO is the first token of the pair.
constexpr const char* kLow = "0x1000000000000000000000000000000000000001";
constexpr const char* kHigh = "0x9000000000000000000000000000000000000009";

}  // namespace

TEST(HouseSeedMath, SqrtPriceIsTwoTo96InBothOrdersAndTheCallIsTheSeedLayout) {
  // The integer square root of 10^18 is exactly 10^9, so no rounding is involved here.
  EXPECT_EQ(house_isqrt(kE18), 1'000'000'000u);
  for (bool wgo_first : {true, false}) {
    SCOPED_TRACE(wgo_first);
    // The amounts differ on purpose. The price below still has to be 2^96, a raw price of 1, so it
    // cannot come from the ratio of the two amounts.
    const u128 o = 100 * kE18, q = 70 * kE18;
    auto p = house_seed_plan(o, q, wgo_first ? kLow : kHigh, wgo_first ? kHigh : kLow);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->wgo_first, wgo_first);
    EXPECT_EQ(p->sqrt_price_x96, kTwo96);
    // Four selector bytes and six words: 4 + 6 * 32 = 196.
    ASSERT_EQ(p->calldata.size(), 196u);
    auto sel = rhc::abi_selector("seed(uint256,uint256,int24,int24,uint128,uint160)");
    EXPECT_TRUE(std::equal(sel.begin(), sel.end(), p->calldata.begin()));
    rhc::Bytes args(p->calldata.begin() + 4, p->calldata.end());
    // The wgO amount comes first whichever token sorts first.
    EXPECT_EQ(word_at(args, 0), rhc::uint_word(o));
    EXPECT_EQ(word_at(args, 1), rhc::uint_word(q));
    // The lower tick is a negative int24, which the ABI extends with its sign to the full word.
    // Zero padding in front would turn it into a large positive number.
    rhc::Word minus{};
    minus.fill(0xff);
    minus[30] = 0xf8;
    minus[31] = 0xbc;  // -1860 = ...fff8bc
    EXPECT_EQ(word_at(args, 2), minus);
    EXPECT_EQ(word_at(args, 3), rhc::uint_word(1860));
    // The expected word comes from the plan itself, so this checks the encoding alone. The next
    // test checks how the liquidity value is worked out.
    EXPECT_EQ(word_at(args, 4), rhc::uint_word(p->liquidity));
    EXPECT_EQ(word_at(args, 5), rhc::uint_word(kTwo96));
  }
}

TEST(HouseSeedMath, HundredEachGivesNinetyEightPercentOfTheSmallerSide) {
  // The seed's fixed sqrt prices at ticks -1860 and 1860 and their difference (not tick math's).
  constexpr double kLower = 7.219252239547689e28, kUpper = 8.694947242596918e28, kSpan = 1.4756950030492293e28;
  // s is the price 1 and lies between the range's ends a and b, so both tokens are needed and each
  // side gives its own liquidity figure.
  const double s = kQ96, a = kLower, b = kUpper;
  const double amount = 100.0 * 1e18;
  // l0 is what the first token's amount supports up to b, l1 what the second's supports down to a.
  // Both come to about 1126.1 * 10^18, because the range is symmetric around price 1.
  const double l0 = amount * s / kQ96 * b / (b - s), l1 = amount * kQ96 / (s - a);
  // The two figures differ only in their last digits. If they were equal, the check on the smaller
  // side below could not tell which one the plan had used.
  ASSERT_NE(l0, l1);
  auto p = house_seed_plan(100 * kE18, 100 * kE18, kLow, kHigh);
  ASSERT_TRUE(p);
  // An exact comparison after the cast to an integer, with 98% giving about 1103.6 * 10^18. Doing
  // the floating-point steps in another order inside house_seed_plan can shift the last bits and
  // fail this line.
  EXPECT_EQ(p->liquidity, static_cast<u128>(std::min(l0, l1) * 0.98));
  // A price below or above the range takes one side only.
  EXPECT_DOUBLE_EQ(house_liquidity_float(amount, 0, a), amount * a / kQ96 * b / kSpan);
  // At the upper end the first token no longer counts, and the second is spread over the whole
  // range, so the divisor is kSpan and not the distance from the current price.
  EXPECT_DOUBLE_EQ(house_liquidity_float(0, amount, b), amount * kQ96 / kSpan);
  EXPECT_DOUBLE_EQ(house_liquidity_float(NAN, amount, s), l1);  // a NaN side gives way
}

TEST(HouseSeedMath, ZeroAmountsAreTooSmall) {
  // One zero side is enough for a refusal. Liquidity follows the smaller side, so a full 10^18 on
  // the other one does not help.
  struct Case { u128 o, q; } cases[] = {{0, kE18}, {kE18, 0}};
  for (auto c : cases) {
    auto p = house_seed_plan(c.o, c.q, kLow, kHigh);
    ASSERT_FALSE(p);
    EXPECT_EQ(econ_error_text(p.error()), "amount too small");
  }
}

// A step count is read as written or refused before anything is sent; an empty field is the default.
TEST(VaultSteps, TextsToStepCounts) {
  // An empty want means the text must be refused. The accepted range is 1 to 16, "08" is read as
  // decimal 8, and blanks around the digits and one leading plus are tolerated. The 39-digit text
  // is 2^128, one more than u128 can hold, so it also covers a number too wide for the integer
  // type.
  struct Case { const char* text; std::optional<uint32_t> want; } cases[] = {
      {"", 8},  {"+5", 5}, {" 3 ", 3}, {"1", 1}, {"16", 16}, {"08", 8},
      {"0", std::nullopt}, {"17", std::nullopt}, {"40", std::nullopt}, {"999", std::nullopt}, {"abc", std::nullopt},
      {"-3", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"1.5", std::nullopt}, {"++2", std::nullopt},
      {"340282366920938463463374607431768211456", std::nullopt},
  };
  for (auto c : cases) {
    auto got = vault_steps(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      // The assertion has to stop the test here, because reading error() from a result that holds
      // a value is not allowed.
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(econ_error_text(got.error()), kVaultStepsRange) << c.text;
    }
  }
}

// The call a vault operation sends is the one read from the page's texts, steps included.
TEST(VaultOps, TheCallCarriesTheStepsAndAmountAsRead) {
  auto hex = [](const rhc::Bytes& b) { return rhc::hex_0x(b); };
  // Spells a value as one ABI word in hex without 0x: 48 zeros and 16 digits make 64. The buffer
  // has a 17th byte for the terminator.
  auto word = [](uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return std::string(48, '0') + buf;
  };
  // The operation name is given with a capital and is still accepted, so vault_call takes either
  // case for "loop".
  auto loop = vault_call("Loop", "2", "12");
  ASSERT_TRUE(loop);
  EXPECT_EQ(hex(loop->calldata()), hex(rhc::calldata_uint_uint("loop(uint256,uint256)", 2 * kE18, 12)));
  // Looks at the raw tail as well: the step count must be the last word and stay unscaled at 12,
  // while the amount "2" before it becomes 2 * 10^18.
  EXPECT_TRUE(hex(loop->calldata()).ends_with(word(12)));
  // An unwind takes steps alone. The amount text here would not parse as a number, so the call
  // succeeds only if that text is left unread.
  auto unwind = vault_call("unwind", "ignored", "3");
  ASSERT_TRUE(unwind);
  EXPECT_EQ(hex(unwind->calldata()), hex(rhc::calldata_uint("unwind(uint256)", 3)));
  auto empty_loop = vault_call("loop", "", "");
  ASSERT_TRUE(empty_loop);
  EXPECT_TRUE(empty_loop->amount == 0);
  // An empty steps field becomes 8, and an empty loop amount becomes 0 and is not an error.
  EXPECT_EQ(empty_loop->steps, 8u);
  EXPECT_TRUE(vault_call("loop", "0", "2"));  // a zero loop amount is no amount
  // Refusals and their texts. A zero or empty amount is refused for supply although loop accepts
  // it, and "1.+5" shows that a sign inside the fraction is not skipped over.
  struct Refused { const char* op; const char* amt; const char* steps; std::string text; } refused[] = {
      {"loop", "1", "0", std::string(kVaultStepsRange)},   {"loop", "1", "40", std::string(kVaultStepsRange)},
      {"unwind", "", "abc", std::string(kVaultStepsRange)}, {"loop", "1.+5", "2", "bad amount"},
      {"supply", "0", "", "enter an amount"},              {"supply", "", "", "enter an amount"},
      {"swap", "1", "", "unknown vault op"},
  };
  for (const auto& r : refused) {
    auto got = vault_call(r.op, r.amt, r.steps);
    ASSERT_FALSE(got) << r.op << " " << r.amt << " " << r.steps;
    EXPECT_EQ(econ_error_text(got.error()), r.text) << r.op << " " << r.amt << " " << r.steps;
  }
  // Steps are not read for the ops that take none.
  EXPECT_TRUE(vault_call("supply", "1", "abc"));
}

TEST(VaultOps, TableOfOps) {
  // Each row ties an operation name to its contract signature and to the token that has to be
  // approved first. The two spellings with and without the underscore must lead to the same
  // signature. Operations that take tokens out, and unwind, need no approval.
  struct Case { const char* op; const char* sig; VaultApproval approval; } cases[] = {
      {"supply", "supply(uint256)", VaultApproval::Qusd},    {"repay", "repay(uint256)", VaultApproval::Qusd},
      {"borrow", "borrow(uint256)", VaultApproval::None},    {"withdraw", "withdraw(uint256)", VaultApproval::None},
      {"deposito", "depositO(uint256)", VaultApproval::Ombrix}, {"deposit_o", "depositO(uint256)", VaultApproval::Ombrix},
      {"withdrawo", "withdrawO(uint256)", VaultApproval::None}, {"withdraw_o", "withdrawO(uint256)", VaultApproval::None},
      {"loop", "loop(uint256,uint256)", VaultApproval::Qusd},  {"unwind", "unwind(uint256)", VaultApproval::None},
  };
  for (auto c : cases) {
    const VaultOpRow* r = vault_op_row(c.op);
    // A null row ends the test here, since the lines below dereference it.
    ASSERT_NE(r, nullptr) << c.op;
    EXPECT_EQ(r->signature, c.sig);
    EXPECT_EQ(r->approval, c.approval);
  }
  // The lookup is exact: "DepositO" finds nothing although "deposito" does. Callers have to hand
  // over a name already in lower case.
  for (const char* unknown : {"deposit", "", "DepositO", "swap"}) EXPECT_EQ(vault_op_row(unknown), nullptr) << unknown;
}

TEST(KeeperRules, FirstRuleThatHoldsIsChosen) {
  const u128 rich = 1000 * kE18;
  // The figures are filled by position, so adding or moving a field in KeeperFigures changes what
  // each row means. Going by the row names, health comes first and debt, room and cash are the
  // last three. A want of 0 stands for no rule. The rows at 30 * kE18 and one unit less show that
  // exactly 30 QUSD is enough for rule 2.
  struct Case { const char* name; KeeperFigures f; u128 qusd, ombrix; int want; } cases[] = {
      {"low health with debt", {1.05, 10, 100, 30, 0, 100}, rich, rich, 1},
      {"low health without debt skips rule 1", {1.05, 10, 100, 0, 50, 100}, 0, 0, 5},
      {"zero health is not low", {0, 10, 100, 30, 0, 100}, 0, 0, 0},
      {"thin cash with QUSD", {2, 10, 100, 0, 0, 79}, 30 * kE18, 0, 2},
      {"thin cash without enough QUSD", {2, 10, 100, 0, 0, 79}, 30 * kE18 - 1, 0, 0},
      {"little collateral with O", {2, 10, 49, 0, 0, 100}, 0, 50 * kE18, 3},
      {"busy vault with debt", {2, 73, 100, 26, 0, 100}, 0, 0, 4},
      {"room to borrow, healthy", {1.4, 44, 100, 10, 41, 41}, 0, 0, 5},
      {"room to borrow, health 1.39", {1.39, 44, 100, 10, 41, 41}, 0, 0, 0},
      {"nothing applies", {2, 50, 100, 10, 10, 100}, 0, 0, 0},
  };
  for (auto& c : cases) {
    auto r = keeper_rule(c.f, c.qusd, c.ombrix);
    EXPECT_EQ(r ? r->rule : 0, c.want) << c.name;
  }
  // The debt is 1 and both balances are 0, yet the suggestion is to repay 15: this rule's amount
  // is not fitted to the debt or to the wallet.
  auto one = keeper_rule({1.05, 0, 0, 1, 0, 0}, 0, 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->op, "repay");
  EXPECT_EQ(one->amount, "15");
  // Status figures may arrive as text with grouping commas, which are dropped before the number is
  // read. Text that is not a number gives 0 and raises no error.
  EXPECT_EQ(keeper_number(json("1,234.50")), 1234.5);
  EXPECT_EQ(keeper_number(json("x")), 0);
  // The vault's figures are plain decimals: hexadecimal, blanks and "inf" read as nothing.
  for (const char* odd : {"0x10", " 12", "12 ", "inf", "nan", ""}) EXPECT_EQ(keeper_number(json(odd)), 0) << odd;
  EXPECT_EQ(keeper_number(json(2.5)), 2.5);
  // Figures are picked by key from a status object, and keys that are missing here, such as the
  // debt, do not make the reading fail.
  EXPECT_EQ(keeper_figures(json{{"health", "100.00"}, {"room", "1,000.00"}}).room, 1000);
}

TEST(HouseSwapCall, TheFloorIsThePricedOutputLessTenPercent) {
  // price: QUSD per wgO, 18 decimals. Output after the 0.30% fee, then 90% of it.
  constexpr u128 kMaxOut = core::U128_MAX / 1000 * 997 + core::U128_MAX % 1000 * 997 / 1000;
  // Selling multiplies by the price: 10 * 1.2 = 12, less 0.30% is 11.964, and 90% of that is
  // 10.7676. Buying divides: 8 / 1.2 = 6.666..., then 6.6466... and a floor of 5.9819..., each
  // step rounded down. kMaxOut splits the maximum into quotient and remainder so that multiplying
  // by 997 cannot overflow.
  struct Case { const char* name; bool sell; u128 amount, price, out, floor; } cases[] = {
      {"sell 10 wgO at 1.2", true, 10 * kE18, 12 * kE18 / 10, 11964 * kE18 / 1000, 107676 * kE18 / 10000},
      {"buy with 8 QUSD at 1.2", false, 8 * kE18, 12 * kE18 / 10, 6646666666666666666, 5981999999999999999},
      {"sell 10 wgO at 0.5, no longer refused", true, 10 * kE18, kE18 / 2, 4985 * kE18 / 1000, 44865 * kE18 / 10000},
      {"no price gives no floor", true, 10 * kE18, 0, 0, 0},
      {"a quotient past 128 bits saturates before the fee", false, core::U128_MAX, 1, kMaxOut,
       kMaxOut / 100 * 90 + kMaxOut % 100 * 90 / 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(house_priced_out(c.sell, c.amount, c.price), c.out) << c.name;
    EXPECT_EQ(house_swap_floor(c.sell, c.amount, c.price), c.floor) << c.name;
  }
  // 10^27 * 10^27 does not fit in 128 bits; the division brings it back.
  const u128 big = house_priced_out(true, 1'000'000'000 * kE18, 1'000'000'000 * kE18);
  // The product is 10^54 and 128 bits end near 3.4 * 10^38, so a wider intermediate is needed.
  // Divided by 10^18 it is 10^36, and the fee leaves 9.97 * 10^35, which fits again.
  EXPECT_EQ(big, u128{997'000'000'000'000'000} * kE18);
  EXPECT_EQ(house_swap_floor(true, 1'000'000'000 * kE18, 1'000'000'000 * kE18), u128{897'300'000'000'000'000} * kE18);

  rhc::Bytes d = house_swap_calldata(false, 8 * kE18, 5981999999999999999);
  // Four selector bytes and three words: the direction, the amount paid in and the least output
  // accepted.
  ASSERT_EQ(d.size(), 100u);
  rhc::Bytes args(d.begin() + 4, d.end());
  EXPECT_EQ(word_at(args, 0), rhc::uint_word(0));
  EXPECT_EQ(word_at(args, 1), rhc::uint_word(8 * kE18));
  EXPECT_EQ(word_at(args, 2), rhc::uint_word(5981999999999999999));
  // Byte 35 is the last byte of the first word, 4 + 31, where the sell direction shows as 1.
  EXPECT_EQ(house_swap_calldata(true, 1, 1)[35], 1);
}

TEST(CanonicalFactory, InitCodeLimitAndWords) {
  const auto m = *rhc::parse_address(kLow), l = *rhc::parse_address(kHigh);
  // Two hex digits make a byte, so this text is exactly kInitCodeLimit bytes. The result may be
  // 160 bytes longer: the limit is applied to the bytecode, before the five constructor words are
  // appended.
  auto at_limit = canonical_factory_initcode_from(std::string(2 * kInitCodeLimit, 'a'), m, l, 7);
  ASSERT_TRUE(at_limit);
  ASSERT_EQ(at_limit->size(), kInitCodeLimit + 5 * 32);
  rhc::Bytes tail(at_limit->end() - 160, at_limit->end());
  EXPECT_EQ(word_at(tail, 0), rhc::address_word(m));
  EXPECT_EQ(word_at(tail, 1), rhc::address_word(l));
  EXPECT_EQ(word_at(tail, 2), rhc::uint_word(7));
  // The last two words are not arguments of the call: 100,000 * 10^18 and 10^18 are put in by the
  // builder itself.
  EXPECT_EQ(word_at(tail, 3), rhc::uint_word(100'000 * kE18));
  EXPECT_EQ(word_at(tail, 4), rhc::uint_word(kE18));
  // One byte over the limit, which takes two more digits. A single extra digit would leave an odd
  // count and no longer be plain hex.
  auto over = canonical_factory_initcode_from(std::string(2 * kInitCodeLimit + 2, 'a'), m, l, 7);
  ASSERT_FALSE(over);
  EXPECT_EQ(econ_error_text(over.error()), "canonical Brisa factory exceeds initcode limit");
  auto bad = canonical_factory_initcode_from("0xzz\n", m, l, 7);
  ASSERT_FALSE(bad);
  EXPECT_EQ(econ_error_text(bad.error()), "canonical Brisa bytecode");
  auto built = canonical_factory_initcode(m, l, 7);
  ASSERT_TRUE(built);
  EXPECT_LE(built->size(), kInitCodeLimit + 160);
}

// The vault and House status objects read from a fake node: every contract holds code, the device
// has 1.2345678 ETH, and the snapshot answers are scripted per case.
class PositionStatus : public testkit::EconDir {
 protected:
  static constexpr const char* kMarket = "0x00000000000000000000000000000000000000a1";
  static constexpr const char* kVault = "0x00000000000000000000000000000000000000a2";
  static constexpr const char* kHouse = "0x00000000000000000000000000000000000000a3";
  void SetUp() override {
    EconDir::SetUp();
    // The statuses print six decimals and cut the rest: "1.234567", where rounding would have
    // given "1.234568".
    node.result("eth_getBalance", "0x112210f4768db400");  // 1.2345678 ETH
    node.result("eth_getCode", "0x6001");
    // A call that no case has scripted gets one zero word by default, which reads as a balance of
    // 0.
    node.call_default(json("0x" + std::string(64, '0')));
    // The system's own contracts answer only what they were compiled with.
    node.own(kMarket, "Market");
    node.own(kVault, "Vault");
    node.own(kHouse, "House");
    point_at(node.url(), {{"explorer.46630", "https://scan.test"}});
    ctx.emplace(make_ctx(kPositionsKey));
    // The addresses are set on the context directly, so a test can blank one of them to stand for
    // a contract that has not been deployed.
    ctx->cfg.market = kMarket;
    ctx->cfg.loop = kVault;
    ctx->cfg.house = kHouse;
  }
  void TearDown() override {
    // The context goes first, the reverse of SetUp, so its client is released while the node is
    // still running.
    ctx.reset();
    EconDir::TearDown();
  }
  // The answer is tied to the exact calldata, device address included. A snapshot asked for
  // another account would not receive it.
  void vault_answers(const rhc::Bytes& b) {
    node.call(kVault, rhc::hex_0x(rhc::calldata_address("snapshot(address)", ctx->device_signer.address())),
              rhc::hex_0x(b));
  }
  // Takes hex text rather than bytes so that a case can cut an answer short.
  void house_answers(const std::string& hex) {
    auto sel = rhc::abi_selector("snapshot()");
    node.call(kHouse, rhc::hex_0x(rhc::Bytes(sel.begin(), sel.end())), hex);
  }
  testkit::FakeRpcNode node;
  std::optional<EconCtx> ctx;
};

TEST_F(PositionStatus, VaultFormatsAtEachAnswerLength) {
  // One list holds figures for up to 23 words, and words() leaves out those past n. The texts
  // checked below follow from it: 450 basis points give "4.50", 0.725 gives "72.50" percent, and
  // 0.12345 is cut to "0.1234".
  auto base = [](size_t n) {
    return words(n, {{0, rhc::uint_word(300 * kE18)},
                     {3, rhc::uint_word(725 * kE18 / 1000)},
                     {4, rhc::uint_word(450)},
                     {6, rhc::uint_word(8500)},
                     {8, rhc::uint_word(123450000000000000)},
                     {11, rhc::uint_word(40 * kE18)},
                     {13, rhc::uint_word(15 * kE18 / 10)},
                     {16, addr_word("0x00000000000000000000000000000000000000b1")},
                     {18, addr_word(kMarket)},
                     {19, rhc::uint_word(55 * kE18)},
                     {20, rhc::uint_word(15000)},
                     {21, rhc::uint_word(kE18 / 4)},
                     {22, rhc::uint_word(100'000 * kE18)}});
  };
  // Twenty words are enough for a live vault. Each word after that adds one figure, and a figure
  // whose word is absent reads "0.00" without an error.
  struct Case { size_t words; const char* kink; const char* flow; const char* target; } cases[] = {
      {20, "0.00", "0.00", "0.00"},
      {21, "150.00", "0.00", "0.00"},
      {22, "150.00", "25.00", "0.00"},
      {23, "150.00", "25.00", "100000.00"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.words);
    vault_answers(base(c.words));
    json v = vault_status(*ctx);
    EXPECT_EQ(v["live"], true);
    EXPECT_EQ(v["status"], "live");
    EXPECT_EQ(v["boot_kink"], c.kink);
    EXPECT_EQ(v["flow"], c.flow);
    EXPECT_EQ(v["cash_target"], c.target);
    EXPECT_EQ(v["borrow_apy"], "4.50");
    EXPECT_EQ(v["util"], "72.50");
    EXPECT_EQ(v["health"], "1.50");
    EXPECT_EQ(v["px"], "0.1234");
    EXPECT_EQ(v["ltv"], "85.00");
    EXPECT_EQ(v["debt"], "40.00");
    EXPECT_EQ(v["room"], "55.00");  // the smaller of cash and capacity
    EXPECT_EQ(v["eth"], "1.234567");
    EXPECT_EQ(v["need_eth"], false);
    EXPECT_EQ(v["market"], rhc::checksum_address(*rhc::parse_address(kMarket)));
    EXPECT_EQ(v["explorer"], std::string("https://scan.test/address/") + kVault);
    EXPECT_EQ(v["max_steps"], 16);
  }
}

TEST_F(PositionStatus, VaultSnapshotFailuresKeepTheVaultLiveWithFallbackNumbers) {
  // The first answer has 639 bytes, one short of the 640 that twenty words need. Text that is not
  // hex fails earlier and carries a different error from an answer that is merely too short.
  struct Case { std::string answer; const char* error; } cases[] = {
      {rhc::hex_0x(words(20, {})).substr(0, 2 + 2 * 639), "vault snapshot decode"},
      {"0x", "vault snapshot decode"},
      {"0xzz", "vault snapshot"},
  };
  for (auto& c : cases) {
    node.call(kVault, rhc::hex_0x(rhc::calldata_address("snapshot(address)", ctx->device_signer.address())), c.answer);
    json v = vault_status(*ctx);
    EXPECT_EQ(v["live"], true) << c.error;
    EXPECT_EQ(v["need_deploy"], false);
    // The fake device holds more than 1 ETH, yet this reads true: after a failed snapshot the
    // numbers are fallbacks and not readings.
    EXPECT_EQ(v["need_eth"], true);
    EXPECT_EQ(v["status"], std::string("snap error: ") + c.error);
    EXPECT_EQ(v["error"], c.error);
    EXPECT_EQ(v["health"], "100.00");
  }
}

TEST_F(PositionStatus, VaultAndHouseBeforeTheirContracts) {
  ctx->cfg.loop = "";
  ctx->cfg.house = "";
  json v = vault_status(*ctx);
  EXPECT_EQ(v["need_deploy"], true);
  EXPECT_EQ(v["need_market"], false);
  EXPECT_EQ(v["status"], "ready");
  json h = house_part(*ctx);
  EXPECT_EQ(h["need_deploy"], true);
  EXPECT_EQ(h["status"], "This device has 0 $OMBRIX. Send O and Q here, then deploy and seed.");
  EXPECT_EQ(h["o_held"], "0.00");

  // Now no address holds code, the market's included. A missing market is reported ahead of the
  // missing vault and House, because it has to exist first.
  node.result("eth_getCode", "0x");
  v = vault_status(*ctx);
  EXPECT_EQ(v["need_market"], true);
  EXPECT_EQ(v["status"], "Mint $QUSD first.");
  EXPECT_EQ(v["health"], "100.00");
  h = house_part(*ctx);
  EXPECT_EQ(h["need_market"], true);
  EXPECT_EQ(h["status"], "Mint $QUSD first.");
}

TEST_F(PositionStatus, HouseBeforeDeployReadsTheDevicesOmbrix) {
  ctx->cfg.house = "";
  ctx->cfg.ombrix = "0x00000000000000000000000000000000000000b7";
  const rhc::Address me = ctx->device_signer.address();
  struct Case { u128 o; const char* held; const char* status; } cases[] = {
      {999'000 * kE18, "999000.00", "ready"},
      {0, "0.00", "This device has 0 $OMBRIX. Send O and Q here, then deploy and seed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    // Scripting the same call again replaces the previous case's answer, so each pass sees its own
    // balance.
    node.call(ctx->cfg.ombrix, rhc::hex_0x(rhc::calldata_address("balanceOf(address)", me)), rhc::hex_0x(words(1, {{0, rhc::uint_word(c.o)}})));
    json h = house_part(*ctx);
    EXPECT_EQ(h["need_deploy"], true);
    EXPECT_EQ(h["ombrix"], "0.00") << "no wgO yet";
    EXPECT_EQ(h["o_held"], c.held);
    EXPECT_EQ(h["status"], c.status);
  }
}

TEST_F(PositionStatus, HouseAt447And448Bytes) {
  // Fourteen words, 448 bytes, are the full House snapshot. The ticks are signed words, and word 0
  // is the token id that decides below whether the House counts as seeded.
  auto snap = words(14, {{0, rhc::uint_word(7)},
                         {1, addr_word("0x00000000000000000000000000000000000000ff")},
                         {2, int_word(-1860)},
                         {3, int_word(1860)},
                         {4, rhc::uint_word(12345)},
                         {7, rhc::uint_word(static_cast<u128>(1'234'567'890'123'456'789ULL))},
                         {13, addr_word(kLow)}});
  house_answers(rhc::hex_0x(snap));
  json h = house_part(*ctx);
  EXPECT_EQ(h["live"], true) << h.dump();
  EXPECT_EQ(h["status"], "live");
  EXPECT_EQ(h["token_id"], "7");
  EXPECT_EQ(h["tick_lower"], -1860);
  EXPECT_EQ(h["tick_upper"], 1860);
  EXPECT_EQ(h["liquidity"], "12345");
  // Cut to four decimals, not rounded: 1.23456... would round to "1.2346".
  EXPECT_EQ(h["px_oracle"], "1.2345");
  EXPECT_EQ(h["px_source"], "none");
  EXPECT_EQ(h["pool_id"], "0x" + std::string(24, '0') + std::string(38, '0') + "ff");
  EXPECT_EQ(h["owner"], rhc::checksum_address(*rhc::parse_address(kLow)));
  EXPECT_EQ(h["stocks"], json::array());
  EXPECT_FALSE(h.contains("error"));

  // The id 7 sits wholly in the last byte of word 0, so clearing it leaves the remaining figures
  // as they were. The House is then deployed but no longer live.
  snap[31] = 0;  // token id 0
  house_answers(rhc::hex_0x(snap));
  h = house_part(*ctx);
  EXPECT_EQ(h["live"], false);
  EXPECT_EQ(h["status"], "deployed, not seeded");

  // One byte short of 448. The id is still 0 here, so the decode error has to win over "deployed,
  // not seeded".
  house_answers(rhc::hex_0x(snap).substr(0, 2 + 2 * 447));
  h = house_part(*ctx);
  EXPECT_EQ(h["status"], "house snapshot decode");
  EXPECT_EQ(h["error"], "house snapshot decode");
  EXPECT_EQ(h["live"], false);
}

// A House built before it answered poolId() is named as such, and Deploy is offered to replace it.
TEST_F(PositionStatus, AnOutdatedHouseAsksForANewOne) {
  // Just this one four-byte call reverts. The status has to read that as an old contract and offer
  // a deployment, although code is present at the address.
  node.call_error(kHouse, rhc::hex_0x(rhc::Bytes{0x3e, 0x0d, 0xc3, 0x4e}), "execution reverted");
  json h = house_part(*ctx);
  EXPECT_EQ(h["status"], kHouseOutdated);
  EXPECT_EQ(h["outdated"], true);
  EXPECT_EQ(h["need_deploy"], true);
  EXPECT_EQ(h["live"], false);
}

TEST_F(PositionStatus, OperationsRefusedBeforeAnythingIsSent) {
  node.result("eth_getCode", "0x");
  // The wanted pair is the part of the page the error belongs to and its text. The order of checks
  // shows too: a zero amount or a missing or unreadable minimum is reported although the contract
  // is absent as well, so those texts are read before the chain is asked.
  struct Case { EconRequest r; std::pair<std::string, std::string> want; } cases[] = {
      {req::LoopOp{"supply", "1", ""}, {"loop", "vault is not on chain yet"}},
      {req::HouseSwap{true, "0"}, {"house", "enter an amount"}},
      {req::HouseSwap{true, "1", "0.9"}, {"house", "house swap is not on chain yet"}},
      {req::HouseSwap{true, "1"}, {"house", std::string(kNoReviewedMinimum)}},
      {req::HouseSwap{true, "1", "0,9"}, {"house", std::string(kNoReviewedMinimum)}},
      {req::HouseSeed{"1", "0"}, {"house", "enter an amount"}},
      {req::HouseSeed{"1", "1"}, {"house", "house book is not on chain yet"}},
      {req::LoopDeploy{}, {"loop", "market is not on chain yet"}},
      {req::HouseDeploy{}, {"house", kNeedPairConfig}},
  };
  for (auto& c : cases) {
    auto v = econ_handle(*ctx, c.r);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.want);
  }
  EXPECT_EQ(node.calls("eth_sendRawTransaction"), 0u);
}
