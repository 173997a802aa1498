/*
 * Decides whether an outside page's message or command passes, using one token bucket for messages
 * and one for each command kind.
 */
#include "shell/throttle.h"

#include <algorithm>

namespace ombrix::shell {

bool RateBudget::take(uint64_t now_ms) {
  if (!started) {
    started = true;
    tokens = burst;
    last_ms = now_ms;
  }
  if (now_ms > last_ms) {
    // At 5 per second, 200 ms restore one token; the cap keeps idle time from saving up more than
    // one burst.
    tokens = std::min<double>(burst, tokens + static_cast<double>(now_ms - last_ms) * per_second / 1000.0);
    last_ms = now_ms;
  }
  if (tokens < 1) return false;
  tokens -= 1;
  return true;
}

bool OutsideLimiter::admit_message(uint64_t now_ms) { return messages_.take(now_ms); }

bool OutsideLimiter::admit_command(const UserEvent& e, uint64_t now_ms) {
  Kind& k = kinds_[e.v.index()];
  nlohmann::json args = event_args(e);
  // The time compared is that of the last admitted command: identical ones at 0, 10 and 20 ms
  // pass, drop and pass.
  if (k.any && now_ms - k.last_ms < kFrameMs && args == k.last) return false;
  if (!k.budget.take(now_ms)) return false;
  k.any = true;
  k.last = std::move(args);
  k.last_ms = now_ms;
  return true;
}

}  // namespace ombrix::shell
