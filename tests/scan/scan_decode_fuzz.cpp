// Fuzzes the explorer's local decoders of call data and receipt logs. An amount or token id shown
// as a number equals the whole 256-bit word it was read from; a word that is not hex is never
// shown as a number; an address is the word's last 40 hex digits. Tokens without metadata are
// used, so nothing asks a node.
// Input: a first byte choosing what the rest is (0: call data text, 1: a log's JSON).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "rhc/index/read.h"
#include "rhc/scan/decode.h"

namespace {

using ombrix::core::json;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

bool is_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool is_decimal(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The decimal text of a hex text of any length (no prefix), without leading zeros.
std::string decimal_of_hex(std::string_view hex) {
  std::string dec = "0";  // least significant digit first
  for (char c : hex) {
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    int carry = d;
    for (char& x : dec) {
      int v = (x - '0') * 16 + carry;
      x = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    while (carry) {
      dec.push_back(static_cast<char>('0' + carry % 10));
      carry /= 10;
    }
  }
  while (dec.size() > 1 && dec.back() == '0') dec.pop_back();
  return std::string(dec.rbegin(), dec.rend());
}

// `shown` is how the decoder wrote the number held in `word` (hex digits, maybe "0x" first).
void check_number(std::string_view word, const json& shown) {
  if (!shown.is_string()) FUZZ_CHECK_FAILED();
  std::string_view s = shown.get_ref<const std::string&>();
  if (s.starts_with('#')) s.remove_prefix(1);
  std::string_view digits = word;
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  std::string_view significant = digits;
  while (significant.size() > 1 && significant[0] == '0') significant.remove_prefix(1);
  // A number wider than a word (256 bits) is no amount: it is shown as written, like any non-hex text.
  if (!digits.empty() && is_hex(digits) && significant.size() <= 64) {
    // A zero amount of a token without metadata is shown as the word itself, as written.
    const std::string value = decimal_of_hex(digits);
    std::string_view written = s.starts_with("0x") ? s.substr(2) : s;
    if (s != value && !(value == "0" && !written.empty() && written.find_first_not_of('0') == std::string_view::npos))
      FUZZ_CHECK_FAILED();
  } else if (is_decimal(s) && s != "0") {
    FUZZ_CHECK_FAILED();
  }
}

void check_address(std::string_view word, const json& shown) {
  std::string_view digits = word;
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  if (digits.size() != 64 || !is_hex(digits)) return;
  if (!shown.is_string() || shown.get_ref<const std::string&>() != "0x" + ombrix::core::ascii_lower(digits.substr(24)))
    FUZZ_CHECK_FAILED();
}

const json& param_value(const json& params, size_t i) { return ombrix::core::field(params[i], "value"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  using namespace ombrix::rhc::scan;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const json out = decode_calldata(text, "");
    const std::string_view t = core::trim_space(text);
    if (out.is_null()) {
      if (t.size() >= 10) FUZZ_CHECK_FAILED();
      return 0;
    }
    if (!core::valid_utf8(core::dump_compact(out))) FUZZ_CHECK_FAILED();
    // The words as the decoder cut them, each checked against what it shows.
    const json& words = core::field(out, "words");
    const json& params = core::field(out, "params");
    const std::string selector = core::field(out, "selector").is_string() ? out["selector"].get<std::string>() : "";
    auto word = [&](size_t i) { return std::string_view(words[i].get_ref<const std::string&>()); };
    if (!params.is_array() || !words.is_array()) FUZZ_CHECK_FAILED();
    if (selector == "0xa9059cbb" && words.size() >= 2) {
      if (params.size() != 2) FUZZ_CHECK_FAILED();
      check_address(word(0), param_value(params, 0));
      check_number(word(1), param_value(params, 1));
    } else if (selector == "0x23b872dd" && words.size() >= 3) {
      if (params.size() != 3) FUZZ_CHECK_FAILED();
      check_address(word(0), param_value(params, 0));
      check_address(word(1), param_value(params, 1));
      check_number(word(2), param_value(params, 2));
    }
    return 0;
  }
  auto log = core::parse_strict(text);
  if (!log) return 0;
  const json row = decode_logs(*log, MetaMap{});
  if (!core::valid_utf8(core::dump_compact(row))) FUZZ_CHECK_FAILED();
  if (core::field(row, "event") != "Transfer") return 0;
  const json& topics = core::field(row, "topics");
  if (topics.size() >= 4) {
    check_number(topics[3].get_ref<const std::string&>(), core::field(row, "token_id"));
  } else if (!rhc::index::is_usdg_address(core::field(row, "address").get<std::string>())) {
    const std::string d(core::trim_space(core::field(row, "data").get<std::string>()));
    std::string_view digits = d;
    if (digits.starts_with("0x")) digits.remove_prefix(2);
    if (digits.size() <= 64) check_number(d, core::field(row, "amount"));
  }
  return 0;
}
