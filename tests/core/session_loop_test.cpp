// A background loop a session: started once, retired by the fresh-state reset, not started while
// its service is held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/fresh_state.h"
#include "core/session_loop.h"

namespace ombrix::core {
namespace {

std::atomic<int> g_fresh_calls{0};
SessionLoop g_loop("session-loop-test", "loop-test", [] { ++g_fresh_calls; });

struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, ended = 0;

  // Waits (at most 20 s) until `what` holds.
  template <class F>
  bool wait(F what) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return what(*this); });
  }
  void note(int Seen::*field) {
    std::lock_guard lk(mu);
    ++(this->*field);
    cv.notify_all();
  }
};

TEST(SessionLoop, OneLoopASessionRetiredByTheReset) {
  Seen seen;
  auto body = [&seen](uint64_t session) {
    seen.note(&Seen::running);
    while (g_loop.live(session)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seen.note(&Seen::ended);
  };
  const int threads = g_loop.threads_started(), fresh = g_fresh_calls.load();

  g_loop.start(body);
  g_loop.start(body);  // the session's loop is already running
  ASSERT_TRUE(seen.wait([](Seen& s) { return s.running == 1; }));
  EXPECT_TRUE(g_loop.started());
  EXPECT_EQ(g_loop.threads_started(), threads + 1);

  return_to_fresh_state();
  ASSERT_TRUE(seen.wait([](Seen& s) { return s.ended == 1; }));
  EXPECT_FALSE(g_loop.started());
  EXPECT_EQ(g_fresh_calls.load(), fresh + 1);

  // The next session gets a loop of its own, and its reset ends that one too.
  g_loop.start(body);
  ASSERT_TRUE(seen.wait([](Seen& s) { return s.running == 2; }));
  EXPECT_EQ(g_loop.threads_started(), threads + 2);
  return_to_fresh_state();
  ASSERT_TRUE(seen.wait([](Seen& s) { return s.ended == 2; }));

  // A held service starts nothing until the hold ends.
  hold_service("session-loop-test");
  g_loop.start(body);
  EXPECT_FALSE(g_loop.started());
  EXPECT_EQ(g_loop.threads_started(), threads + 2);
  return_to_fresh_state();
  EXPECT_EQ(seen.running, 2);
}

}  // namespace
}  // namespace ombrix::core
