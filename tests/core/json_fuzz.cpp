// Fuzzes the JSON readers: they must never crash or throw, nothing they accept may be nested deeper
// than the limit, and what the strict one accepts must come back unchanged from its own compact
// text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace {

// The deepest nesting of arrays and objects in `v`, walked without recursion.
size_t depth_of(const ombrix::core::json& v) {
  size_t deepest = 0;
  std::vector<std::pair<const ombrix::core::json*, size_t>> stack{{&v, 0}};
  while (!stack.empty()) {
    auto [node, d] = stack.back();
    stack.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, d + 1);
    for (const auto& child : *node) stack.emplace_back(&child, d + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = ombrix::core::parse_strict(text);
  auto lenient = ombrix::core::parse_lenient(text);
  if (lenient && depth_of(*lenient) > ombrix::core::kMaxJsonDepth) std::abort();
  if (!v) return 0;
  if (!lenient) std::abort();  // strict accepts a subset of what lenient accepts
  if (depth_of(*v) > ombrix::core::kMaxJsonDepth) std::abort();
  std::string once = ombrix::core::dump_compact(*v);
  auto again = ombrix::core::parse_strict(once);
  if (!again || *again != *v || ombrix::core::dump_compact(*again) != once) std::abort();
  return 0;
}
