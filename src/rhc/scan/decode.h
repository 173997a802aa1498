// Receipt logs and call data decoded locally: the two standard token events, the four token calls
// and a table of well-known method selectors; token metadata (decimals and symbol, USDG built in,
// every answer of the node kept for the life of the process, a failed read asked again
// after a cool-down), amount texts and address labels.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/json.h"
#include "core/u128.h"

namespace ombrix::rhc::scan {

using core::json;

struct TokenMeta {
  uint8_t decimals = 0;
  std::string symbol;
  bool operator==(const TokenMeta&) const = default;
};
// Lower-cased 42-character address -> metadata.
using MetaMap = std::unordered_map<std::string, TokenMeta>;

json decode_logs(const json& log, const MetaMap& meta);

std::string selector_name(std::string_view input, core::u128 value);
json decode_calldata(std::string_view input, std::string_view token);
json format_decoded_amounts(json decoded, std::string_view token);
// The explorer's decoding of a call (selector "0x" and 8 digits) or of a log (its first topic)
// merged into ours only when its signature hashes to that selector; otherwise ours stands and its
// name goes under "explorer_name".
json merge_decoded(const json& local, const json& index, std::string_view token, std::string_view selector);
// "name(type,type)" of a decoded object; empty without a name or with a parameter of no type.
std::string decoded_signature(const json& decoded);

// How long a metadata read that met a node failure (anything but a revert) stands before the
// token is asked again; the node's real answers are kept for the life of the process.
inline constexpr uint64_t kTokenMetaRetrySecs = 30;
// May make two eth_call requests (decimals, symbol); the answer is then cached.
std::optional<TokenMeta> token_meta(std::string_view address);
std::string token_amount_text(std::string_view data, std::string_view token, bool usdg,
                              const std::optional<TokenMeta>& meta);
std::string word_amount_text(std::string_view word, std::string_view token);
std::string known_label(std::string_view address);
std::optional<std::string> hex_to_bytes(std::string_view text);
// The symbol() answer read as a bytes32 or an ABI string of at most 64 bytes.
std::optional<std::string> read_symbol_answer(const json& answer);

}  // namespace ombrix::rhc::scan
