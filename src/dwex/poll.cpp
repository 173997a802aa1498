#include "dwex/poll.h"

#include <chrono>
#include <thread>

#include "core/clock.h"

namespace ombrix::dwex {

void wait_mono_ms(uint64_t ms) {
  const uint64_t start = core::mono_millis();
  for (uint64_t gone; (gone = core::mono_millis() - start) < ms;) {
    // The settable clock moves in jumps: look again soon rather than sleeping the rest at once.
    uint64_t step = core::test_clock_active() ? 10 : ms - gone;
    std::this_thread::sleep_for(std::chrono::milliseconds(step));
  }
}

}  // namespace ombrix::dwex
