// A secret the wallet showed and the person copied leaves the clipboard 60 s after the copy, and
// only while the clipboard still holds it: the loop on the headless backend, with the wallet's
// answer posted as the worker would and the settable clock standing in for the minute.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "headless_loop.h"
#include "shell/secret_clip.h"

using namespace ombrix;
using namespace ombrix::shell;
using nlohmann::json;
namespace hl = ombrix::platform::headless;

namespace {

const std::string kSeed = "abandon ability able about above absent absorb abstract absurd abuse access accident";
const std::string kKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// A copied secret stays on the clipboard for one minute.
constexpr uint64_t kMinuteMs = 60'000;

struct SecretClip : testing::Test {
  void SetUp() override {
    hl::reset();
    core::set_test_clock_ms(5'000'000);
    testing_loop::start_headless_loop();
  }
  void TearDown() override {
    loop_state() = LoopState{};
    core::clear_test_clock();
  }
  // The wallet worker's answer reaches the loop (a reveal, or a new wallet's snapshot).
  void wallet_answers(json v) {
    ASSERT_FALSE(post_event(loop_state().proxy, make_event(ev::WalletState{std::move(v)})));
    hl::pump();
  }
  void after_ms(uint64_t ms) {
    core::advance_test_clock_ms(ms);
    hl::pump();
  }
};

// One step of a case: at `at_ms` after the first, this process copies `text` (reported), or
// another program puts it on the clipboard (not reported).
struct Step {
  uint64_t at_ms;
  std::string text;
  bool elsewhere = false;
};

TEST_F(SecretClip, ACopiedSecretIsClearedAMinuteAfterItsCopyOnlyWhileTheClipboardStillHoldsIt) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t cleared_at_ms;  // 0: never
  } cases[] = {
      {"the seed copied", {{0, kSeed}}, kMinuteMs},
      {"the key copied", {{0, kKey}}, kMinuteMs},
      {"the seed as selected, with a line break", {{0, "\n" + kSeed + "\n"}}, kMinuteMs},
      {"something else copied after it", {{0, kSeed}, {20'000, "hello"}}, 0},
      {"another program's text over it", {{0, kSeed}, {20'000, "from elsewhere", true}}, 0},
      {"copied again: the minute starts over", {{0, kSeed}, {10'000, "x"}, {30'000, kSeed}}, 30'000 + kMinuteMs},
      {"a text never shown as a secret", {{0, "0x1111111111111111111111111111111111111111"}}, 0},
      {"part of the seed", {{0, "abandon ability"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    wallet_answers(json{{"seed", kSeed}, {"created", true}});
    wallet_answers(json{{"hex_key", kKey}});
    uint64_t now = 0;
    for (const auto& s : c.steps) {
      after_ms(s.at_ms - now);
      now = s.at_ms;
      if (s.elsewhere) hl::clipboard_from_elsewhere(s.text);
      else hl::copy_to_clipboard(s.text);
    }
    const std::optional<std::string> last = c.steps.back().text;
    const uint64_t end = c.cleared_at_ms ? c.cleared_at_ms : c.steps.back().at_ms + kMinuteMs;
    after_ms(end - 1 - now);
    EXPECT_EQ(hl::record().clipboard, last) << "a moment before the minute is up";
    after_ms(1);
    EXPECT_EQ(hl::record().clipboard, c.cleared_at_ms ? std::nullopt : last);
    EXPECT_EQ(hl::record().clipboard_clears, c.cleared_at_ms ? 1u : 0u);
    after_ms(10 * kMinuteMs);
    EXPECT_EQ(hl::record().clipboard_clears, c.cleared_at_ms ? 1u : 0u) << "cleared once at most";
    TearDown();
  }
}

TEST_F(SecretClip, ASecretNestedInAWalletViewCountsAndNothingIsReadBeforeASecretWasShown) {
  // A copy before any secret was shown is left alone, even once that text is shown later.
  hl::copy_to_clipboard(kSeed);
  wallet_answers(json{{"assets", json::array()}, {"address", "0xabc"}, {"nested", {{"mnemonic", kSeed}}}});
  after_ms(2 * kMinuteMs);
  EXPECT_EQ(hl::record().clipboard, kSeed);
  // Copied now, it goes.
  hl::copy_to_clipboard(kSeed);
  after_ms(kMinuteMs);
  EXPECT_EQ(hl::record().clipboard, std::nullopt);
}

}  // namespace
