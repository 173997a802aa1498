// Reviewed routes: registration refusals, one authorization per id, the exact comparison, the
// 45 s lifetime on the settable clock, the 64-entry cap, and one success under contention.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/clock.h"
#include "core/digest.h"
#include "rhc/route/catalog.h"
#include "rhc/route/execution.h"
#include "world.h"

namespace ombrix::rhc::route {
namespace {

// Follows reviewed routes through their life: registering a transaction with its effect words
// yields an id, the question can be read from that id repeatedly, and the first authorization
// attempt uses it up whether or not it matches. An authorized route still carries a deadline,
// which check_quote_expiry tests later. The registry is shared by all callers in the process, so
// it is also tested for its cap and under threads. This guard fixes the time at 1000000 ms and
// gives the real clock back on leaving the scope, even when an assertion ends the test early.
struct Clock {
  Clock() { core::set_test_clock_ms(1000000); }
  ~Clock() { core::clear_test_clock(); }
};

// The sender can be replaced to try the placeholder addresses. The amount of 1000 base units
// matches the words below: 1000 / 10^18 = 0.000000000000001 ETH.
QuoteRequest exec_request(std::string sender = routetest::kSender) {
  QuoteRequest q;
  q.from_address = std::move(sender);
  q.from_amount = 1000;
  return q;
}

constexpr const char* kWords = "You send 0.000000000000001 ETH.";

// The target is in mixed case so that comparisons which ignore case can be tested. The value is
// kept as text, because authorization compares its spelling.
json tx(const std::string& value = "0x0") {
  return json{{"chainId", 4663}, {"to", "0xaBcdef0123456789abcdef0123456789abcdef01"}, {"data", "0xabcdef12"}, {"value", value}};
}

// Registration must refuse whatever cannot be signed as reviewed: a sender that is only a
// placeholder, a missing or zero target, or a chain that is absent or not the quote's. The final
// count of zero shows that a refused route leaves no entry behind.
TEST(ReviewedRoutes, RegistrationRefusals) {
  routetest::World w;
  struct Case {
    const char* what;
    QuoteRequest q;
    json t;
  } cases[] = {
      {"placeholder sender", exec_request(default_quote_sender()), tx()},
      {"placeholder sender in other case", exec_request("0x000000000000000000000000000000000000DEAD"), tx()},
      {"no to", exec_request(), json{{"chainId", 4663}, {"data", "0x"}}},
      {"zero to", exec_request(), json{{"chainId", 4663}, {"to", routetest::kEth}, {"data", "0x"}}},
      {"other chain", exec_request(), json{{"chainId", 8453}, {"to", routetest::kRouter}, {"data", "0x"}}},
      {"no chain", exec_request(), json{{"to", routetest::kRouter}, {"data", "0x"}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(register_reviewed_route(c.q, c.t, kWords)) << c.what;
  // Nothing says what it does: no question can be asked, so it is not registered.
  EXPECT_FALSE(register_reviewed_route(exec_request(), tx(), ""));
  EXPECT_EQ(reviewed_route_count(), 0u);

  // The card's own transaction has no target and cannot be registered, while its approval is
  // complete. The two are handled separately: payable is withdrawn and no execution_id appears on
  // the card, yet the approval still gets its 64-digit id and the card its 45000 ms lifetime.
  json approve = tx();
  approve["effect"] = "You allow a contract to take exactly 1000 base units.";
  json card{{"payable", true}, {"needs_approve", true}, {"tx", json{{"chainId", 4663}}}, {"approve", approve}};
  attach_execution(exec_request(), card);
  EXPECT_EQ(card["payable"], false);
  EXPECT_FALSE(card.contains("execution_id"));
  EXPECT_EQ(card["expires_in_ms"], 45000);
  EXPECT_EQ(card["approve"]["execution_id"].get<std::string>().size(), 64u);
  // A payable card without effect words is not registered.
  json bare{{"payable", true}, {"tx", tx()}};
  attach_execution(exec_request(), bare);
  EXPECT_EQ(bare["payable"], false);
  EXPECT_FALSE(bare.contains("execution_id"));
}

// The Authorize question is the registered one: the effect words, the call by name, the native
// value in the chain's coin (hex and decimal text alike); a transaction that differs asks nothing.
TEST(ReviewedRoutes, TheQuestionIsDrawnFromTheReview) {
  routetest::World w;
  auto q = exec_request();
  // Both spellings are 10^18 base units, so both must be shown as 1 ETH. Each spelling is
  // registered and then asked for in the same form.
  for (const char* value : {"0xde0b6b3a7640000", "1000000000000000000"}) {
    json t = tx(value);
    auto id = register_reviewed_route(q, t, kWords);
    ASSERT_TRUE(id);
    auto question = reviewed_route_question(*id, t["to"], t["data"], value, 4663);
    ASSERT_TRUE(question);
    // The digest is taken over the call data as text, including its 0x, not over the four decoded
    // bytes. Anyone recomputing it must hash the same ten characters.
    EXPECT_EQ(*question, std::string("Sign this swap transaction?\n") + kWords +
                             "\nCall: call 0xabcdef12\nNative value: 1 ETH\nNetwork: Robinhood Chain\nCall SHA-256: " +
                             core::sha256_hex(std::string("0xabcdef12")));
    EXPECT_FALSE(reviewed_route_question(*id, t["to"], "0xabcdef13", value, 4663));
    EXPECT_FALSE(reviewed_route_question(*id, t["to"], t["data"], value, 8453));
    // Changes only the first digit, to 1 if it was 0 and to 0 otherwise. The id therefore keeps
    // its length but is sure to differ from the registered one.
    EXPECT_FALSE(reviewed_route_question(((*id)[0] == '0' ? "1" : "0") + id->substr(1), t["to"], t["data"], value, 4663));
    // Asking does not use the review up.
    EXPECT_TRUE(authorize_route(*id, q.from_address, t["to"], t["data"], value, 4663));
    EXPECT_FALSE(reviewed_route_question(*id, t["to"], t["data"], value, 4663));
  }
}

// An id stands for one attempt, not one success, so a caller that sends a differing transaction
// has to fetch a new quote.
TEST(ReviewedRoutes, AuthorizeOnceAndExactly) {
  routetest::World w;
  Clock clock;
  auto q = exec_request();
  // Two registrations of an identical transaction must get different ids; otherwise using one up
  // would use up the other.
  auto a = register_reviewed_route(q, tx(), kWords);
  auto b = register_reviewed_route(q, tx(), kWords);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // The target in upper-case digits matches; the same amount written "0x00" does not, and the
  // refused attempt used the entry up.
  auto ok = authorize_route(*a, routetest::kSender, "0xABCDEF0123456789ABCDEF0123456789ABCDEF01", "0xABCDEF12", "0x0", 4663);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(authorize_route(*a, routetest::kSender, ok->to, ok->data, "0x0", 4663).error(),
            "Quote missing or already used. Refresh it.");
  // Zero is written as 0x00 here. Amounts are compared as text, not as numbers, so an equal value
  // in another spelling counts as a different transaction.
  EXPECT_EQ(authorize_route(*b, routetest::kSender, ok->to, ok->data, "0x00", 4663).error(),
            "Transaction differs from the reviewed route.");
  EXPECT_EQ(authorize_route(*b, routetest::kSender, ok->to, ok->data, "0x0", 4663).error(),
            "Quote missing or already used. Refresh it.");
  // A fresh entry is needed because both earlier ones are gone. Everything matches except the
  // chain.
  auto c = register_reviewed_route(q, tx(), kWords);
  EXPECT_EQ(authorize_route(*c, routetest::kSender, ok->to, ok->data, "0x0", 46630).error(),
            "Transaction differs from the reviewed route.");
}

// The deadline runs from registration, and authorizing does not extend it.
TEST(ReviewedRoutes, FortyFiveSecondLifetime) {
  routetest::World w;
  Clock clock;
  auto q = exec_request();
  auto early = register_reviewed_route(q, tx(), kWords);
  // Registered at the same instant as the other one; it is "late" only because it is authorized
  // after the deadline.
  auto late = register_reviewed_route(q, tx(), kWords);
  const std::string to = tx()["to"], data = tx()["data"];
  // 100 ms before the end, so authorization and the check after it both pass. The next step
  // reaches exactly 45000 ms, which already counts as expired: the last valid moment is 44999 ms.
  core::advance_test_clock_ms(44900);
  auto r = authorize_route(*early, routetest::kSender, to, data, "0x0", 4663);
  ASSERT_TRUE(r);
  EXPECT_TRUE(check_quote_expiry(*r));
  core::advance_test_clock_ms(100);
  EXPECT_EQ(check_quote_expiry(*r).error(), "Quote expired. Refresh and review again.");
  EXPECT_EQ(authorize_route(*late, routetest::kSender, to, data, "0x0", 4663).error(),
            "Quote expired. Refresh and review again.");
}

TEST(ReviewedRoutes, TheSixtyFifthEvictsTheOldest) {
  routetest::World w;
  auto q = exec_request();
  std::vector<std::string> ids;
  // One more than the registry holds. Entry 0 is dropped, while 1, now the oldest, and 64, the
  // newest, still authorize.
  for (int i = 0; i < 65; ++i) ids.push_back(*register_reviewed_route(q, tx(), kWords));
  EXPECT_EQ(reviewed_route_count(), 64u);
  const std::string to = tx()["to"], data = tx()["data"];
  EXPECT_EQ(authorize_route(ids[0], routetest::kSender, to, data, "0x0", 4663).error(),
            "Quote missing or already used. Refresh it.");
  EXPECT_TRUE(authorize_route(ids[1], routetest::kSender, to, data, "0x0", 4663));
  EXPECT_TRUE(authorize_route(ids[64], routetest::kSender, to, data, "0x0", 4663));
}

TEST(ReviewedRoutes, OneSuccessUnderContention) {
  routetest::World w;
  // Each round's routes expire before the next round's, so the cap never drops a round's own.
  core::set_test_clock_ms(1'000'000);
  // Hides the file's own Clock inside this test. It only restores the real clock, as the time was
  // set on the line above.
  struct Clock {
    ~Clock() { core::clear_test_clock(); }
  } clock;
  auto q = exec_request();
  const std::string to = tx()["to"], data = tx()["data"];
  for (int round = 0; round < 20; ++round) {
    auto id = register_reviewed_route(q, tx(), kWords);
    std::atomic<int> wins{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Eight threads with seven registrations each add 56 entries. With the contested one that
    // makes 57, below the cap of 64, so an eviction cannot be what makes both attempts fail.
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int k = 0; k < 7; ++k) (void)register_reviewed_route(q, tx(), kWords);
      });
    // Two threads race for the same id. The start flag holds all ten back until every thread
    // exists, which makes a real overlap likely.
    for (int i = 0; i < 2; ++i)
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (authorize_route(*id, routetest::kSender, to, data, "0x0", 4663)) ++wins;
      });
    go = true;
    for (auto& t : threads) t.join();
    // Two wins would mean that looking up and removing an entry is not one step; none would mean
    // that the concurrent registrations had lost the entry.
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    core::advance_test_clock_ms(kRouteLifetimeMs);
  }
}

}  // namespace
}  // namespace ombrix::rhc::route
