/*
 * Checks how a chain status poller picks its next wait, when it posts a pulse and when it writes
 * to the log. Most tests call poll directly on the test thread: it asks the fake node, hands a
 * pulse to the sink if there is news, and returns the wait in milliseconds, which is compared and
 * never slept. Time for the log limit comes from the settable clock. The last test starts the real
 * background thread and takes its first pulse through a promise.
 */
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/log.h"
#include "core/thread.h"
#include "kit/fake_rpc.h"
#include "kit/temp_dir.h"
#include "rhc/poller.h"

using namespace ombrix;
using namespace ombrix::rhc;

namespace {

// Focus and active tab are process-wide settings, so SetUp puts both back on for each test. The
// node is declared before the poller because the poller's initialiser reads its URL.
class Poller : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_test_clock_ms(1'000'000);
    set_window_focused(true);
    set_active_tab_internal(true);
    node.result("eth_gasPrice", "0x3b9aca00");
    // The head rises with each request, so successive polls have something new to post. The first
    // answer is 0x101, since the increment comes before the read.
    node.handle("eth_blockNumber", [this](const json&) { return json(fmt::format("0x{:x}", ++head)); });
  }
  void TearDown() override { core::clear_test_clock(); }

  // Lines of ombrix.log without their time stamps.
  std::vector<std::string> log() {
    std::vector<std::string> out;
    std::istringstream in(testkit::slurp(core::log_path()));
    // Drops everything up to and including the first "] ", which leaves the bare message to
    // compare.
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find("] ") + 2));
    return out;
  }
  void fail_with(const std::string& message) { node.error("eth_blockNumber", {{"message", message}}); }

  testkit::TempDataDir dir;
  testkit::FakeRpcNode node;
  int head = 0x100;
  std::vector<std::string> pulses;
  PulseSink sink = [this](const std::string& p) {
    pulses.push_back(p);
    return true;
  };
  ChainStatusPoller poller{node.url()};
};

}  // namespace

// The short period needs both a focused window and an active internal tab; losing either one gives
// 5000.
TEST_F(Poller, PeriodFollowsFocusAndTheActiveTab) {
  EXPECT_EQ(poller.poll(sink), 2000u);
  set_active_tab_internal(false);  // a web site in the focused window
  EXPECT_EQ(poller.poll(sink), 5000u);
  set_active_tab_internal(true);
  EXPECT_EQ(poller.poll(sink), 2000u);
  set_window_focused(false);
  EXPECT_EQ(poller.poll(sink), 5000u);
  ASSERT_EQ(pulses.size(), 4u);
  auto p = json::parse(pulses[0]);
  EXPECT_TRUE(p["ok"].get<bool>());
  EXPECT_EQ(p["block"], 0x101);
  EXPECT_EQ(p["gwei"], "1.00 GWEI");
}

TEST_F(Poller, UnchangedHeadPostsNothingAndAGoneReceiverIsNoError) {
  // A fixed head replaces the rising one. The first poll offers block 5 and the sink refuses it;
  // the second sees the same block and does not offer it again, so a refused pulse is not retried.
  node.result("eth_blockNumber", "0x5");
  PulseSink gone = [&](const std::string& p) {
    pulses.push_back(p);
    return false;
  };
  EXPECT_EQ(poller.poll(gone), 2000u);
  EXPECT_EQ(poller.poll(gone), 2000u);
  EXPECT_EQ(pulses.size(), 1u);
  EXPECT_TRUE(log().empty());
}

TEST_F(Poller, ErrorsAreLoggedAtMostOnceInEightSeconds) {
  fail_with("boom");
  poller.poll(sink);  // the first error after start is logged at once
  core::advance_test_clock_ms(5000);
  poller.poll(sink);
  core::advance_test_clock_ms(3000);  // exactly 8 s after the logged one: not enough
  poller.poll(sink);
  // Now 9 seconds after the logged error, past the limit, so this is the second line in the log.
  // The polls at 5 and 8 seconds leave none.
  core::advance_test_clock_ms(1000);
  poller.poll(sink);
  EXPECT_EQ(log(), (std::vector<std::string>{"rhc rpc: boom", "rhc rpc: boom"}));
  EXPECT_TRUE(pulses.empty()) << "nothing is posted for an error";
}

// The pause depends on the error text, in any letter case, and not on the HTTP status: a 429 whose
// body is not JSON surfaces as "decode" and keeps the normal wait.
TEST_F(Poller, RateLimitTextsPauseTwentySeconds) {
  struct Case {
    std::function<void()> fail;
    uint64_t wait;
  } cases[] = {
      {[&] { fail_with("Too Many Requests"); }, 20000},
      {[&] { fail_with("TOO MANY requests"); }, 20000},
      {[&] { fail_with("exceeded the ratelimit"); }, 20000},
      {[&] { fail_with("generated"); }, 20000},  // "rate" inside a longer word
      {[&] { fail_with("HTTP 429"); }, 20000},
      {[&] { fail_with("execution reverted"); }, 2000},
      {[&] { node.raw(testkit::FakeResponse{.status = 429, .body = "Too Many Requests"}); }, 2000},  // "decode"
  };
  for (auto& c : cases) {
    // Clears the raw answer a former case may have set, so that the error set next is what the
    // poll receives.
    node.raw(std::nullopt);
    c.fail();
    EXPECT_EQ(poller.poll(sink), c.wait);
  }
  ChainStatusPoller closed("http://127.0.0.1:1/");
  EXPECT_EQ(closed.poll(sink), 2000u) << "transport";
}

TEST(PollerThread, RunsAsRhcRpcAndDeliversPulses) {
  testkit::TempDataDir dir;
  // Left running on purpose: the parked poller keeps its pooled connection to it open, so stopping
  // it would wait for that connection.
  auto& node = *new testkit::FakeRpcNode;
  // Set up before the thread starts, because the start call takes no URL; the rpc field of the
  // pulse shows that the node was found through these endpoints.
  testkit::ChainEndpoints ep(dir.base(), node.url());
  node.result("eth_blockNumber", "0x10");
  node.result("eth_gasPrice", "0x1");
  std::promise<std::pair<std::string, std::string>> first;
  auto got = first.get_future();
  ASSERT_TRUE(start_chain_status_poller([&first](const std::string& p) {
    first.set_value({core::current_thread_name(), p});
    // Park the thread: it never ends, and must not poll after this test's node is gone.
    std::promise<void>().get_future().wait();
    return true;
  }));
  // The bounded wait comes first because get() alone would block for good if no pulse arrived.
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [name, pulse] = got.get();
  EXPECT_EQ(name, "rhc-rpc");
  EXPECT_EQ(json::parse(pulse)["block"], 16);
  EXPECT_EQ(json::parse(pulse)["rpc"], node.url());
}
