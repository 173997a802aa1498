// Fuzzes the mappers of the block explorer's records to the explorer's rows. Every mapper takes any
// JSON item and gives rows that write as valid UTF-8. A token transfer whose value is decimal
// digits shows it in whole tokens, cut (never rounded) to six decimals.
// Input: a first byte choosing the mapper, then the item's JSON text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/text.h"
#include "core/u128.h"
#include "rhc/index/rows.h"

namespace {

using ombrix::core::json;
using ombrix::core::u128;

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

void check_text(const json& v) {
  if (!ombrix::core::valid_utf8(ombrix::core::dump_compact(v))) FUZZ_CHECK_FAILED();
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A shown amount "1,234.5 SYM" read back as digits before and after the point; nothing when it is
// not a number of that form.
std::optional<std::pair<std::string, std::string>> shown_number(std::string_view s, std::string_view symbol) {
  if (!symbol.empty()) {
    std::string tail = " " + std::string(symbol);
    if (!s.ends_with(tail)) return std::nullopt;
    s.remove_suffix(tail.size());
  }
  std::string whole, frac;
  bool point = false;
  for (char c : s) {
    if (c == ',' && !point) continue;
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    (point ? frac : whole) += c;
  }
  if (whole.empty()) return std::nullopt;
  return std::pair{whole, frac};
}

void check_transfer(const json& item, const json& row) {
  const json& tok = ombrix::core::field(item, "token");
  const json& total = ombrix::core::field(item, "total");
  if (!ombrix::core::field(row, "amount").is_string()) FUZZ_CHECK_FAILED();
  const std::string amount = row["amount"].get<std::string>();
  if (amount.starts_with('#')) return;
  const std::string symbol = row["symbol"].is_string() ? row["symbol"].get<std::string>() : "";
  const json& v = ombrix::core::field(total, "value");
  const std::string value = v.is_string() ? v.get<std::string>() : v.is_null() ? "0" : "";
  const json& d = ombrix::core::field(tok, "decimals");
  if (!d.is_number_unsigned() && !d.is_null()) return;  // decimals as text and the like: not modelled here
  const uint64_t decimals = d.is_null() ? 18 : std::min<uint64_t>(d.get<uint64_t>(), 18);
  auto shown = shown_number(amount, symbol);
  const std::string_view trimmed = ombrix::core::trim_space(value);
  if (!all_digits(trimmed)) return;  // the index's other texts are read by their digits alone
  if (!shown) return;  // a huge amount shown with its high digits elided
  auto exact = ombrix::core::u128_from_string(trimmed);
  if (!exact || shown->first.size() > 38 || shown->second.size() > 6) return;
  u128 unit = 1;
  for (uint64_t i = 0; i < decimals; ++i) unit *= 10;
  const u128 whole = *exact / unit, rest = *exact % unit;
  if (ombrix::core::u128_to_string(whole) != shown->first) FUZZ_CHECK_FAILED();
  // The first six decimals of the rest, trailing zeros dropped.
  std::string f;
  if (decimals > 0) {
    f = ombrix::core::u128_to_string(rest);
    f.insert(0, decimals - f.size(), '0');
  }
  if (f.size() > 6) f.resize(6);
  while (!f.empty() && f.back() == '0') f.pop_back();
  if (f != shown->second) FUZZ_CHECK_FAILED();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix::rhc::index;
  if (size == 0) return 0;
  auto item = ombrix::core::parse_strict(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!item) return 0;
  auto check = [](const std::optional<json>& row) {
    if (row) check_text(*row);
  };
  switch (data[0] % 9) {
    case 0: check(map_index_block(*item)); break;
    case 1: check(map_index_token(*item)); break;
    case 2: check(map_index_tx(*item)); break;
    case 3: check(map_index_internal_tx(*item)); break;
    case 4: check(map_index_log(*item)); break;
    case 5: {
      auto row = map_index_transfer(*item);
      check(row);
      if (row) check_transfer(*item, *row);
      break;
    }
    case 6: check(map_index_balance(*item)); break;
    case 7: check(map_search_item(*item)); break;
    case 8:
      check_text(map_decoded_input(&*item));
      check_text(index_revert_text(&*item));
      check_text(index_l1_block(*item));
      break;
  }
  return 0;
}
