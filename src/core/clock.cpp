/*
 * Answers time queries from the system clocks or, while the test flag is on, from one shared
 * millisecond counter.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>

namespace ombrix::core {

namespace {
std::atomic<bool> g_fake{false};
std::atomic<uint64_t> g_fake_ms{0};
}  // namespace

uint64_t unix_millis() {
  if (g_fake.load()) return g_fake_ms.load();
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // A negative count would turn into a huge number in the unsigned cast.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

uint64_t unix_secs() { return unix_millis() / 1000; }

uint64_t mono_millis() {
  if (g_fake.load()) return g_fake_ms.load();
  auto d = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void set_test_clock_ms(uint64_t t) {
  // The value is stored before the flag, so a reader that sees the flag turn on also sees this
  // time.
  g_fake_ms.store(t);
  g_fake.store(true);
}
void advance_test_clock_ms(uint64_t d) { g_fake_ms.fetch_add(d); }
void clear_test_clock() { g_fake.store(false); }
bool test_clock_active() { return g_fake.load(); }

}  // namespace ombrix::core
