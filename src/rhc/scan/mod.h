// The "/scan/api/" entry: the request grammar (a kind segment, a value segment, key-word segments
// with their values, and a query text), the query-text helpers the whole explorer uses, the
// dispatcher by kind and the error form of an answer.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/query.h"
#include "core/u128.h"

namespace ombrix::rhc::scan {

using core::json;

struct ScanRequest {
  std::string kind;
  std::string query;
};

// The path after "scan/api/" (still percent-encoded) and the URL query text without its "?".
ScanRequest scan_request(std::string_view path, std::string_view query);
// The JSON text of the answer; a failure is {"error": text, "ok": false}. Never fails.
std::string scan_api(std::string_view path, std::string_view query);
[[nodiscard]] std::expected<json, std::string> scan_dispatch(std::string_view kind, std::string_view query);

// The decoded value of the first piece named exactly `key` with a non-empty value.
using core::query_param;
// ASCII letters, digits and "-._~" kept; every other byte as "%" and two upper-case hex digits.
using core::percent_encode;

}  // namespace ombrix::rhc::scan

namespace ombrix::rhc::scan {

inline constexpr uint64_t kScanMainnet = 4663, kScanTestnet = 46630;
// The chain the request being answered reads: a request names the testnet with "chain=46630"
// (the transaction, block, address and search views); every other one, and every
// background thread, reads the mainnet.
uint64_t scan_chain();
bool scan_on_mainnet();
// Makes this thread's requests read `chain` for as long as it lives.
class ScanChainScope {
 public:
  explicit ScanChainScope(uint64_t chain);
  ~ScanChainScope();
  ScanChainScope(const ScanChainScope&) = delete;
  ScanChainScope& operator=(const ScanChainScope&) = delete;

 private:
  uint64_t saved_;
};
// Whether an address is USDG on the request's chain: the built-in USDG is the mainnet's; a testnet
// token says what it is through its own answers.
bool scan_usdg(std::string_view address);
// "Robinhood Chain", or "Robinhood Chain Testnet" for the testnet.
std::string scan_chain_name();

// The JSON-RPC client of the request's chain (12 s timeout): one call, failures as their text
// ("transport", "decode" or the node's message).
[[nodiscard]] std::expected<json, std::string> scan_rpc(const std::string& method, const json& params);
// A batch matched by id; a failed batch falls back to single calls. Never fails: a slot without
// a result is null.
std::vector<json> scan_rpc_batch(const std::vector<json>& requests);
// The address of the last 40 hex digits of a word ("0x" and lower case; a short rest unpadded).
std::string word_address(std::string_view word);
// A hex text's value (the low 128 bits of a longer one); 0 when unreadable. For gas figures and
// indexes only: an amount is read whole with hex_word_digits.
core::u128 hex_text_u128(std::string_view text);
// The decimal digits of a hex text of at most 256 bits (white space, "0x" prefixes and one "+"
// dropped; "0x" alone is 0); nothing when a byte is not a hex digit or the value is wider.
std::optional<std::string> hex_word_digits(std::string_view text);
// The value of decimal digits when it fits 128 bits.
std::optional<core::u128> digits_u128(std::string_view digits);
// An amount in base units written exactly: comma groups, every fraction digit that is not a
// trailing zero, then " " and the unit.
std::string amount_text(core::u128 amount, unsigned decimals, std::string_view unit);
std::string digits_amount_text(std::string_view digits, unsigned decimals, std::string_view unit);
// A wei price of a node answer in gwei, exactly ("1.000007 GWEI", "0.000000007 GWEI"); a dash
// when the answer is not a hex text.
std::string price_gwei_text(const json& v);
// The request chain's endpoint as scheme and host only (what answers show under "rpc").
std::string rpc_shown();

// The list kinds: "txs" and "blocks" (by `kind`), and "tokens"; `query` may carry "cursor".
json recent_list_answer(std::string_view kind, std::string_view query);
json tokens_list_answer(std::string_view query);

}  // namespace ombrix::rhc::scan
