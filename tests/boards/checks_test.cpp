// The two boards' acceptance checks and quotes, as tables over the boards' numbers.
#include <gtest/gtest.h>

#include "econ/boards.h"

using namespace ombrix;
using namespace ombrix::econ;

namespace {

// Feeds tables of bids, written in whole units, to board_check and board_quote and compares the
// charge, the error kind or the quoted price. A CheckCase row holds the board's state and the
// expected outcome; run scales it with q, builds a listing owned by kMe or kOther when the row
// asks for one, and makes the check as kMe. Both boards share run and differ only in the
// BoardRules passed in. Separate tests probe values at the edge of 128 and 64 bits, which the
// tables do not reach.
const rhc::Address kMe = *rhc::parse_address("0x00000000000000000000000000000000000000aa");
const rhc::Address kOther = *rhc::parse_address("0x00000000000000000000000000000000000000bb");

// Keeps one decimal digit: 10.5 becomes 105 * kQusd / 10, and anything finer than a tenth is cut
// off by the cast. A row that needs a finer amount cannot go through here.
u128 q(double whole) { return static_cast<u128>(whole * 10) * kQusd / 10; }

struct CheckCase {
  const char* name;
  // The amount is the caller's new total, not the addition to it: an owner at 60 who raises by 1
  // is written as 61.
  double amount, top;
  u128 rows;
  int listing;  // 0 none, 1 mine, 2 another account's
  double paid;
  std::optional<EconErrorKind> error;
  // Compared only when error is empty, so refused rows just carry 0. An owner pays the difference:
  // amount 105 over paid 60 charges 45.
  double charge;
};

void run(const BoardRules& rules, const std::vector<CheckCase>& cases) {
  for (const auto& c : cases) {
    OutbidListing l;
    if (c.listing) l = {true, c.listing == 1 ? kMe : kOther, q(c.paid)};
    auto got = board_check(rules, q(c.amount), q(c.top), c.rows, l, kMe);
    if (c.error) {
      // A failed ASSERT returns from run, so the rows after it in the table go unchecked; it also
      // keeps error() from being read on a result that holds a value.
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, *c.error) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << econ_error_text(got.error());
      EXPECT_EQ(*got, q(c.charge)) << c.name;
    }
  }
}

constexpr auto Small = EconErrorKind::AmountTooSmall;
constexpr auto Top = EconErrorKind::NeedMoreForTop;
constexpr auto Full = EconErrorKind::BoardFull;
constexpr auto Listed = EconErrorKind::AlreadyListed;

}  // namespace

// The rows sit on both sides of each limit: 9 and 10 for a first bid, 104 and 105 over a top of
// 100, 60 and 61 for an owner at 60, 255 and 256 rows for a newcomer. An owner already at the top
// still needs the full step of 5 to go past it, and a full board stops new rows but not raises.
TEST(BoardChecks, FloorBid) {
  run(kFloorRules, {
                       {"largest amount", 999999, 0, 0, 0, 0, {}, 999999},
                       {"one million", 1000000, 0, 0, 0, 0, Small, 0},
                       {"half", 0.5, 0, 0, 0, 0, Small, 0},
                       {"not whole", 10.5, 0, 0, 0, 0, Small, 0},
                       {"first of 10 on an empty board", 10, 0, 0, 0, 0, {}, 10},
                       {"first of 9", 9, 0, 0, 0, 0, Small, 0},
                       {"tie with top", 100, 100, 3, 0, 0, {}, 100},
                       {"top + 1", 101, 100, 3, 0, 0, Top, 0},
                       {"top + 4", 104, 100, 3, 0, 0, Top, 0},
                       {"top + 5", 105, 100, 3, 0, 0, {}, 105},
                       {"own: same paid", 60, 100, 3, 1, 60, Small, 0},
                       {"own: raise 1", 61, 100, 3, 1, 60, {}, 1},
                       {"own: past top by 1", 101, 100, 3, 1, 60, Top, 0},
                       {"own: past top by 5", 105, 100, 3, 1, 60, {}, 45},
                       {"own #1: 101", 101, 100, 3, 1, 100, Top, 0},
                       {"own #1: 104", 104, 100, 3, 1, 100, Top, 0},
                       {"own #1: 105", 105, 100, 3, 1, 100, {}, 5},
                       {"another's link, small", 10, 0, 1, 2, 10, Listed, 0},
                       {"another's link, large", 5000, 100, 1, 2, 10, Listed, 0},
                       {"full board, new", 10, 0, 256, 0, 0, Full, 0},
                       {"full board, raise", 11, 0, 300, 1, 10, {}, 1},
                       {"255 rows, new", 10, 0, 255, 0, 0, {}, 10},
                   });
}

// Same shape with larger steps: 50 to enter, 10 to raise, 25 to pass the top. An owner at 60
// bidding 110 clears the raise but not the top step, so the error is Top; 125 passes and charges
// 65.
TEST(BoardChecks, ListingPay) {
  run(kListingRules, {
                         {"largest amount", 999999, 0, 0, 0, 0, {}, 999999},
                         {"one million", 1000000, 0, 0, 0, 0, Small, 0},
                         {"9", 9, 0, 0, 0, 0, Small, 0},
                         {"not whole", 10.5, 0, 0, 0, 0, Small, 0},
                         {"first of 50", 50, 0, 0, 0, 0, {}, 50},
                         {"first of 49", 49, 0, 0, 0, 0, Small, 0},
                         {"tie with top", 100, 100, 3, 0, 0, {}, 100},
                         {"top + 1", 101, 100, 3, 0, 0, Top, 0},
                         {"top + 24", 124, 100, 3, 0, 0, Top, 0},
                         {"top + 25", 125, 100, 3, 0, 0, {}, 125},
                         {"own: raise 9", 69, 100, 3, 1, 60, Small, 0},
                         {"own: raise 10", 70, 100, 3, 1, 60, {}, 10},
                         {"own: past top by 10", 110, 100, 3, 1, 60, Top, 0},
                         {"own: past top by 25", 125, 100, 3, 1, 60, {}, 65},
                         {"another's token", 500, 100, 3, 2, 60, Listed, 0},
                         {"full board, new", 50, 0, 256, 0, 0, Full, 0},
                         {"full board, raise", 70, 0, 256, 1, 60, {}, 10},
                     });
}

TEST(BoardChecks, SumsNearTheTopOfThe128BitRangeSaturate) {
  // A row written straight to a contract can carry any paid; the check must not wrap around.
  OutbidListing mine{true, kMe, core::U128_MAX - kQusd / 2};
  // Adding one whole unit to this paid would wrap to just under half a unit, which a bid of 100
  // would clear. The expected refusal shows the sum stays at the maximum.
  auto r = outbid_check_bid(100 * kQusd, 0, 1, mine, kMe);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Small);
  r = outbid_check_bid(100 * kQusd, core::U128_MAX - 2, 1, OutbidListing{}, kMe);
  ASSERT_TRUE(r);  // under the top: no take-#1 step
  // The top step added to U128_MAX - 2 does not fit, so the quote stops at the maximum; the next
  // line does the same through the caller's own paid.
  EXPECT_EQ(board_quote(kFloorRules, core::U128_MAX - 2, std::nullopt), core::U128_MAX);
  EXPECT_EQ(board_quote(kListingRules, 0, core::U128_MAX), core::U128_MAX);
}

// The quote is the larger of the step over the top and the raise over the caller's own paid: with
// top 120, paid 125 gives max(125, 126) = 126, while paid 80 gives max(125, 81) = 125. On an empty
// board the entry minimum, 10 or 50, wins over the step.
TEST(BoardChecks, Quote) {
  struct {
    const BoardRules* rules;
    double top;
    std::optional<double> mine;
    double want;
  } cases[] = {
      {&kFloorRules, 0, {}, 10},      {&kFloorRules, 120, {}, 125},     {&kFloorRules, 120, 125, 126},
      {&kFloorRules, 120, 80, 125},   {&kListingRules, 0, {}, 50},      {&kListingRules, 120, {}, 145},
      {&kListingRules, 120, 150, 160},
  };
  for (auto& c : cases) {
    std::optional<u128> mine;
    if (c.mine) mine = q(*c.mine);
    EXPECT_EQ(board_quote(*c.rules, q(c.top), mine), q(c.want)) << c.top;
  }
}

TEST(BoardChecks, FirstAtBeyond64BitsShowsTheMaximum) {
  EXPECT_EQ(board_first_at(1'700'000'000), 1'700'000'000u);
  EXPECT_EQ(board_first_at(static_cast<u128>(UINT64_MAX)), UINT64_MAX);
  // A plain cast of this value to 64 bits would give 0, the earliest time instead of the latest.
  EXPECT_EQ(board_first_at(static_cast<u128>(UINT64_MAX) + 1), UINT64_MAX);
}
