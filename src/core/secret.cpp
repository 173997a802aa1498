#include "core/secret.h"

#include <cstring>

namespace ombrix::core {

void wipe(void* p, size_t n) {
  if (!p || !n) return;
  std::memset(p, 0, n);
  // Keeps the store: the compiler must assume the asm reads the memory.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

bool ct_equal(const void* a, size_t an, const void* b, size_t bn) {
  if (an != bn) return false;
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  uint8_t d = 0;
  for (size_t i = 0; i < an; ++i) d |= static_cast<uint8_t>(x[i] ^ y[i]);
  return d == 0;
}

}  // namespace ombrix::core
