// What a typed text is for the explorer (a block number, a hash, an address, or free text), and
// the address bar's test for texts that belong to the explorer.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"

namespace ombrix::rhc::scan {

struct SearchQuery {
  enum class Kind { Block, Hash, Addr, Text };
  Kind kind = Kind::Text;
  uint64_t block = 0;  // Block
  std::string text;    // Hash and Addr: "0x" and lower-case hex digits
  bool operator==(const SearchQuery&) const = default;
};

SearchQuery classify_query(std::string_view text);
bool is_scan_query(std::string_view text);

// The kind "search": where a typed text leads (a block, transaction, token, address or index
// search hits); fails only with an RPC or block view error.
[[nodiscard]] std::expected<core::json, std::string> search_answer(std::string_view q);
// The kind "suggest": at most six candidates, from the classifier and the cached snapshots only.
core::json suggest_answer(std::string_view q);

}  // namespace ombrix::rhc::scan
