// The limits on what outside pages may ask of the shell. An outside page may send the few
// commands of the gate's web-page set (new tab, back, zoom, ...) with no click at all, so each is
// held to a rate a person's keys and wheel stay inside: a budget of messages before any parsing,
// a budget per kind of command, and repeats of one command within a frame count as one. Pure
// logic on a millisecond clock handed in; one instance lives on the UI thread.
#pragma once
#include <cstdint>
#include <map>

#include "shell/event.h"

namespace ombrix::shell {

// A token bucket: `burst` at once, refilled at `per_second`.
struct RateBudget {
  uint32_t burst = 0;
  uint32_t per_second = 0;
  double tokens = 0;
  uint64_t last_ms = 0;
  bool started = false;

  RateBudget(uint32_t burst_, uint32_t per_second_) : burst(burst_), per_second(per_second_) {}
  // Takes one token at `now_ms` (a clock that never goes back); false when none is left.
  bool take(uint64_t now_ms);
};

// Messages from outside pages, whatever they hold: checked before the text is parsed.
inline constexpr uint32_t kOutsideMessageBurst = 40;
inline constexpr uint32_t kOutsideMessagesPerSecond = 20;
// Commands of one kind from outside pages.
inline constexpr uint32_t kOutsideCommandBurst = 10;
inline constexpr uint32_t kOutsideCommandsPerSecond = 5;
// The same command again this soon after the last one let through is the same request.
inline constexpr uint64_t kFrameMs = 16;

class OutsideLimiter {
 public:
  // One message of an outside page arrived; false: drop it unread.
  bool admit_message(uint64_t now_ms);
  // A parsed command of an outside page; false: drop it. A dropped command takes no budget.
  bool admit_command(const UserEvent& e, uint64_t now_ms);

 private:
  struct Kind {
    RateBudget budget{kOutsideCommandBurst, kOutsideCommandsPerSecond};
    nlohmann::json last;  // the arguments of the last one let through
    uint64_t last_ms = 0;
    bool any = false;
  };
  RateBudget messages_{kOutsideMessageBurst, kOutsideMessagesPerSecond};
  std::map<size_t, Kind> kinds_;  // by the event's variant index
};

}  // namespace ombrix::shell
