// Wall and monotonic time, with a settable clock for code that has time limits.
#pragma once
#include <cstdint>

namespace ombrix::core {

// Whole Unix seconds (0 before 1970) and milliseconds.
uint64_t unix_secs();
uint64_t unix_millis();
// Monotonic milliseconds since an arbitrary start.
uint64_t mono_millis();

// Tests: while set, every function above returns the settable clock (millisecond base) instead.
// `set_test_clock_ms(t)` sets both clocks to t; `advance_test_clock_ms(d)` moves them on.
void set_test_clock_ms(uint64_t t);
void advance_test_clock_ms(uint64_t d);
void clear_test_clock();
bool test_clock_active();

}  // namespace ombrix::core
