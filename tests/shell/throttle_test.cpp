// The limits on outside pages' commands on a clock the test moves: the token budget, repeats in
// one frame counted once, budgets of their own per kind, and a flood as an outside page sends it.
#include <gtest/gtest.h>

#include "shell/throttle.h"

using namespace ombrix::shell;

namespace {

constexpr uint64_t T0 = 5'000'000;
// What an outside page may send: 40 messages at once and 20 a second after, 10 commands of one kind
// at once and 5 a second after; the same command again within 16 ms is the same request.
constexpr uint32_t kMessageBurst = 40, kMessagesPerSecond = 20;
constexpr uint32_t kCommandBurst = 10, kCommandsPerSecond = 5;
constexpr uint64_t kFrame = 16;

TEST(RateBudget, BurstThenRefillAtTheRateNeverAboveTheBurst) {
  RateBudget b(3, 2);  // 3 at once, 2 a second
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(b.take(T0)) << i;
  EXPECT_FALSE(b.take(T0));
  EXPECT_FALSE(b.take(T0 + 499));  // 0.998 of a token
  EXPECT_TRUE(b.take(T0 + 500));
  EXPECT_FALSE(b.take(T0 + 500));
  // A long quiet time refills the burst, not more.
  int taken = 0;
  while (b.take(T0 + 3'600'000)) ++taken;
  EXPECT_EQ(taken, 3);
}

TEST(OutsideLimiter, RepeatsWithinAFrameAreOneRequest) {
  struct Case {
    const char* what;
    UserEvent first, second;
    uint64_t gap_ms;
    bool second_admitted;
  } cases[] = {
      {"the same command in the frame", make_event(ev::NewTab{}), make_event(ev::NewTab{}), kFrame - 1, false},
      {"the same command a frame later", make_event(ev::NewTab{}), make_event(ev::NewTab{}), kFrame, true},
      {"other arguments in the frame", make_event(ev::SelectTabIndex{1}), make_event(ev::SelectTabIndex{2}), 0, true},
      {"another command in the frame", make_event(ev::ZoomIn{}), make_event(ev::ZoomOut{}), 0, true},
  };
  for (const Case& c : cases) {
    OutsideLimiter l;
    EXPECT_TRUE(l.admit_command(c.first, T0)) << c.what;
    EXPECT_EQ(l.admit_command(c.second, T0 + c.gap_ms), c.second_admitted) << c.what;
  }
}

TEST(OutsideLimiter, EachKindHasItsOwnBudgetAndARepeatTakesNone) {
  OutsideLimiter l;
  uint64_t t = T0;
  // Repeats inside a frame are dropped without spending: the whole burst is still there after.
  for (int i = 0; i < 100; ++i) (void)l.admit_command(make_event(ev::NewTab{}), t);
  int admitted = 1;  // the first of the hundred
  for (uint32_t i = 1; i < 2 * kCommandBurst; ++i) admitted += l.admit_command(make_event(ev::NewTab{}), t += kFrame);
  EXPECT_EQ(admitted, int(kCommandBurst) + 1);  // the burst plus what refilled meanwhile
  EXPECT_FALSE(l.admit_command(make_event(ev::NewTab{}), t += kFrame));
  // A person's "back" on the same page is not held back by the flood of new tabs.
  EXPECT_TRUE(l.admit_command(make_event(ev::Back{}), t));
}

TEST(OutsideLimiter, AFloodIsHeldToTheBurstAndTheRate) {
  struct Case {
    uint64_t every_ms, for_ms;
  } cases[] = {{1, 3000}, {0, 1}, {20, 10'000}};
  for (const Case& c : cases) {
    OutsideLimiter l;
    int messages = 0, commands = 0;
    for (uint64_t t = 0; t < c.for_ms; t += c.every_ms ? c.every_ms : 1) {
      // 3,000 posts at each step when they come all at once.
      for (int n = 0; n < (c.every_ms ? 1 : 3000); ++n) {
        if (!l.admit_message(T0 + t)) continue;
        ++messages;
        commands += l.admit_command(make_event(ev::NewTab{}), T0 + t);
      }
    }
    const double secs = c.for_ms / 1000.0;
    EXPECT_LE(messages, kMessageBurst + kMessagesPerSecond * secs + 1) << c.every_ms;
    EXPECT_LE(commands, kCommandBurst + kCommandsPerSecond * secs + 1) << c.every_ms;
    EXPECT_GE(commands, 1) << c.every_ms;
  }
}

}  // namespace
