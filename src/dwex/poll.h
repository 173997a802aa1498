// The wait between two passes of the partner pollers, on the monotonic clock: with the settable
// clock of the tests in force, it ends when that clock has moved on by `ms`.
#pragma once
#include <cstdint>

namespace ombrix::dwex {

void wait_mono_ms(uint64_t ms);

}  // namespace ombrix::dwex
