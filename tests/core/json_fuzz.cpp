// Fuzzes the strict JSON reader: it must never crash or throw, and what it accepts must come back
// unchanged from its own compact text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = ombrix::core::parse_strict(text);
  auto lenient = ombrix::core::parse_lenient(text);
  if (!v) return 0;
  if (!lenient) std::abort();  // strict accepts a subset of what lenient accepts
  std::string once = ombrix::core::dump_compact(*v);
  auto again = ombrix::core::parse_strict(once);
  if (!again || *again != *v || ombrix::core::dump_compact(*again) != once) std::abort();
  return 0;
}
