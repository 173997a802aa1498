// The Authorize dialog: its geometry and button hits, and the hand-over of a request from another
// thread to the UI thread (headless backend), where the dialog opens and the caller waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/headless/headless.h"
#include "shell/confirm.h"

using namespace ombrix;
using platform::AuthorizeButton;
using platform::PixelBox;
namespace hl = ombrix::platform::headless;

namespace {

TEST(AuthorizeLayout, SizesAndButtonsAtEachDpiWithTheTextClamped) {
  struct Case {
    int32_t measured;
    uint32_t dpi;
    int32_t width, text, height;
  } cases[] = {
      {0, 96, 420, 48, 344},     {20, 96, 420, 48, 344},   {100, 96, 420, 100, 396},
      {220, 96, 420, 220, 516},  {900, 96, 420, 220, 516}, {0, 144, 630, 72, 516},
      {500, 144, 630, 330, 774}, {100, 144, 630, 100, 544}, {40, 72, 420, 48, 344},  // below 96: as 96
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.measured << " at " << c.dpi);
    auto l = platform::authorize_layout(c.measured, c.dpi);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.text_height, c.text);
    EXPECT_EQ(l.height, c.height);
    // The prompt's box is exactly the clamped text height; Reject stands above Authorize.
    EXPECT_EQ(l.prompt.bottom - l.prompt.top, c.text);
    EXPECT_LT(l.reject.bottom, l.authorize.top);
    EXPECT_EQ(l.authorize.bottom, l.height - 2 * l.pad);
  }
  auto l = platform::authorize_layout(100);
  EXPECT_EQ(l.reject, (PixelBox{36, 396 - 134, 384, 396 - 90}));
  EXPECT_EQ(l.authorize, (PixelBox{36, 396 - 80, 384, 396 - 36}));
  EXPECT_EQ(l.prompt, (PixelBox{36, 146, 384, 246}));
  EXPECT_EQ(l.strip, (PixelBox{18, 18, 402, 21}));
  EXPECT_EQ(l.heading, (PixelBox{36, 106, 384, 140}));
}

TEST(AuthorizeLayout, ButtonHitsIncludeTheLeftAndTopEdgesOnly) {
  auto l = platform::authorize_layout(100);
  struct Case {
    int32_t x, y;
    AuthorizeButton want;
  } cases[] = {
      {l.reject.left, l.reject.top, AuthorizeButton::Reject},
      {l.reject.right - 1, l.reject.bottom - 1, AuthorizeButton::Reject},
      {l.reject.right, l.reject.top, AuthorizeButton::None},
      {l.reject.left - 1, l.reject.top, AuthorizeButton::None},
      {200, l.reject.bottom, AuthorizeButton::None},  // the gap between the two
      {200, l.authorize.top, AuthorizeButton::Authorize},
      {200, l.authorize.bottom - 1, AuthorizeButton::Authorize},
      {200, l.authorize.bottom, AuthorizeButton::None},
      {200, l.prompt.top + 5, AuthorizeButton::None},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::authorize_button_at(l, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(ClickGuard, ButtonsTakeClicksOnlyAfterTheDelayAndAMovementInsideSinceTheWindowShowed) {
  constexpr uint64_t T = 1'000'000, D = platform::kConfirmClickDelayMs;
  ASSERT_EQ(D, 500u);
  using Point = platform::ClickGuard::Point;
  using Points = std::vector<Point>;
  struct Case {
    const char* name;
    bool shown;
    std::optional<Point> at_show;  // where the pointer is when the window shows, when known
    Points before_reshow;          // motion, then the window moves into its place (shown again)
    Points motion;                 // motion events before the check (their times do not matter)
    uint64_t check_ms;             // after the (last) showing
    bool takes;
  } cases[] = {
      {"never shown", false, {}, {}, {{1, 1}, {5, 5}}, D, false},
      {"shown, pointer resting, time up", true, Point{7, 7}, {}, {}, 10 * D, false},
      {"motion events at the resting point are no movement", true, Point{7, 7}, {}, {{7, 7}, {7, 7}}, 10 * D, false},
      {"one motion event away from the resting point", true, Point{7, 7}, {}, {{8, 7}}, D, true},
      {"moved, a moment before the delay ends", true, Point{7, 7}, {}, {{8, 7}}, D - 1, false},
      {"moved back to where it rested still moved", true, Point{7, 7}, {}, {{9, 9}, {7, 7}}, D, true},
      {"pointer unknown: the first motion event only marks it", true, {}, {}, {{7, 7}}, 10 * D, false},
      {"pointer unknown: a second one elsewhere moved", true, {}, {}, {{7, 7}, {7, 8}}, D, true},
      {"moved before the window moved into its place", true, Point{1, 1}, {{40, 40}}, {}, 10 * D, false},
      {"moved again after it moved into its place", true, Point{1, 1}, {{40, 40}}, {{41, 40}}, D, true},
      {"moving into its place starts the delay over", true, Point{1, 1}, {{40, 40}}, {{41, 40}}, D - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ClickGuard g;
    if (c.shown) g.shown(T - 3 * D, c.at_show);
    for (auto [x, y] : c.before_reshow) g.pointer_at(x, y);
    if (c.shown) g.shown(T, c.before_reshow.empty() ? c.at_show : std::optional(c.before_reshow.back()));
    for (auto [x, y] : c.motion) g.pointer_at(x, y);
    EXPECT_EQ(g.takes_clicks(T + c.check_ms), c.takes);
  }
}

// Runs UI tasks on this (the UI) thread until `done` holds; false when it took over 10 s.
template <class F>
bool pump_until(F done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (hl::pump() == 0) std::this_thread::yield();
  }
  return true;
}

struct Marshal : testing::Test {
  void SetUp() override {
    hl::reset();
    shell::set_authorize_window(shell::platform_authorize);
  }
  void TearDown() override {
    shell::set_authorize_window(nullptr);
    hl::reset();
  }
};

TEST_F(Marshal, AWorkersRequestOpensOnTheUiThreadAndTheWorkerWaitsForTheAnswer) {
  for (bool decision : {true, false}) {
    hl::reset();
    std::atomic<bool> ui_thread_answered{false};
    bool other_task_ran_while_open = false;
    hl::set_authorize_answer([&](const std::string&) -> std::optional<bool> {
      ui_thread_answered = platform::on_ui_thread();
      if (!other_task_ran_while_open) {
        // The loop keeps running inside the dialog: a task posted now runs before the answer.
        platform::post_to_ui([&] { other_task_ran_while_open = true; });
        return std::nullopt;
      }
      return decision;
    });
    std::atomic<int> result{-1};
    std::thread worker([&] { result = shell::authorize_dialog("Send 1 usdg to 0xab?") ? 1 : 0; });
    ASSERT_TRUE(pump_until([&] { return result != -1; }));
    worker.join();
    EXPECT_EQ(result, decision ? 1 : 0);
    EXPECT_TRUE(ui_thread_answered);
    EXPECT_TRUE(other_task_ran_while_open);
    EXPECT_EQ(hl::record().authorize_prompts, std::vector<std::string>{"Send 1 usdg to 0xab?"});
  }
}

TEST_F(Marshal, ASecondRequestWhileOneIsOpenIsRefusedAtOnceFromAnyThread) {
  std::atomic<int> second{-1}, third{-1};
  std::thread late;
  hl::set_authorize_answer([&](const std::string&) -> std::optional<bool> {
    if (second == -1) {  // the first dialog is open: a second one on this thread, a third from a worker
      second = shell::authorize_dialog("second") ? 1 : 0;
      late = std::thread([&] { third = shell::authorize_dialog("third") ? 1 : 0; });
      late.join();
    }
    return true;
  });
  EXPECT_TRUE(shell::authorize_dialog("first"));
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 0);
  EXPECT_EQ(hl::record().authorize_prompts, std::vector<std::string>{"first"});
  // Closed: the next request gets its own dialog.
  EXPECT_TRUE(shell::authorize_dialog("next"));
  EXPECT_EQ(hl::record().authorize_prompts.size(), 2u);
}

TEST_F(Marshal, ARequestWhoseUiTaskIsDroppedOrUndecidedIsRefused) {
  // The loop goes away before it runs the task: the waiting worker is refused, not left hanging.
  hl::set_authorize_answer([](const std::string&) -> std::optional<bool> { return true; });
  std::atomic<int> result{-1};
  std::thread worker([&] { result = shell::authorize_dialog("lost") ? 1 : 0; });
  while (result == -1) {
    hl::reset();  // drops every queued task, the worker's among them
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(hl::record().authorize_prompts.empty());

  // A dialog whose loop stops without a decision counts as a refusal.
  hl::set_authorize_answer([](const std::string&) -> std::optional<bool> { return std::nullopt; }, 50);
  EXPECT_FALSE(shell::authorize_dialog("nobody answers"));
  hl::set_authorize_answer([](const std::string&) -> std::optional<bool> {
    platform::quit(0);
    return std::nullopt;
  });
  EXPECT_FALSE(shell::authorize_dialog("the loop ends"));
}

}  // namespace
