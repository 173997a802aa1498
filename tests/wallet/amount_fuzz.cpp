// Fuzzes the readers of typed amounts: the wallet's (a send, any token's decimals), the economy's
// (18 decimals) and the route's (a quote's from-amount, at most 38 decimals), with the thousands
// commas of rhc::amount_without_grouping in front of each as their callers have it. Each is held
// against one reference reading written out here: a number is digits with at most one point (the
// economy also takes one "+" before a digit); its value in base units is exact or the text is
// refused, and a text with more fraction digits than the token has is refused. What a reader
// accepts must format back to the same number and read again to the same value.
// Input: the token's decimals as the first byte, then the typed text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/u128.h"
#include "econ/amount.h"
#include "rhc/amount_text.h"
#include "rhc/route/quote.h"
#include "wallet/amount.h"

namespace {

using ombrix::core::u128;

struct Reading {
  bool number = false;        // digits with at most one point (and the allowed sign)
  bool has_digit = false;
  size_t fraction_digits = 0;
  std::optional<u128> value;  // base units; nothing when the number does not fit 128 bits
  std::string canonical;      // no sign, no leading zeros of the whole part, no trailing ones of the fraction
};

bool push(u128& v, unsigned d) {
  if (v > (ombrix::core::U128_MAX - d) / 10) return false;
  v = v * 10 + d;
  return true;
}

// `plain` is the text with its grouping commas taken out (and trimmed).
Reading reference(std::string_view plain, unsigned decimals, bool plus) {
  Reading r;
  std::string_view t = plain;
  if (plus && t.size() > 1 && t[0] == '+' && t[1] >= '0' && t[1] <= '9') t.remove_prefix(1);
  std::string_view whole = t, frac;
  if (auto dot = t.find('.'); dot != std::string_view::npos) {
    whole = t.substr(0, dot);
    frac = t.substr(dot + 1);
  }
  for (std::string_view part : {whole, frac})
    for (char c : part)
      if (c < '0' || c > '9') return r;
  r.number = true;
  r.has_digit = !whole.empty() || !frac.empty();
  r.fraction_digits = frac.size();
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  r.canonical = whole.empty() ? "0" : std::string(whole);
  if (!frac.empty()) r.canonical += "." + std::string(frac);
  if (r.fraction_digits > decimals) return r;
  u128 v = 0;
  for (char c : whole)
    if (!push(v, static_cast<unsigned>(c - '0'))) return r;
  for (size_t i = 0; i < decimals; ++i)
    if (!push(v, i < frac.size() ? static_cast<unsigned>(frac[i] - '0') : 0)) return r;
  r.value = v;
  return r;
}

// The thousands rule on its own: outside the fraction a comma only follows a first group of 1 to 3
// digits not starting with 0, or a group of exactly 3, and is followed by 3 digits.
bool grouping_allowed(std::string_view t) {
  std::string_view whole = t.substr(0, t.find('.'));
  if (t.substr(whole.size()).find(',') != std::string_view::npos) return false;
  if (!whole.empty() && (whole[0] == '+' || whole[0] == '-')) whole.remove_prefix(1);
  size_t group = 0;
  for (size_t start = 0;; ++group) {
    size_t comma = whole.find(',', start);
    std::string_view g = whole.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    for (char c : g)
      if (c < '0' || c > '9') return false;
    if (g.empty() || (group == 0 ? g.size() > 3 || g[0] == '0' : g.size() != 3)) return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// A broken check says where it is (a finding's first line), then stops the run.
#define FUZZ_CHECK_FAILED() (std::fprintf(stderr, "fuzz check failed: %s:%d\n", __FILE__, __LINE__), std::abort())

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrix;
  if (size == 0) return 0;
  const unsigned decimals = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The grouping rule: a text without commas comes back trimmed; with commas, only grouping ones
  // are taken out, and nothing else changes.
  const std::string_view trimmed = core::trim_space(text);
  auto plain = rhc::amount_without_grouping(text);
  if (trimmed.find(',') == std::string_view::npos) {
    if (!plain || *plain != trimmed) FUZZ_CHECK_FAILED();
  } else {
    std::string without;
    for (char c : trimmed)
      if (c != ',') without += c;
    if (plain.has_value() != grouping_allowed(trimmed)) FUZZ_CHECK_FAILED();
    if (plain && *plain != without) FUZZ_CHECK_FAILED();
  }
  if (!plain) {
    // Every reader refuses what the grouping rule refuses.
    if (wallet::parse_amount(text, decimals) || econ::econ_parse_amount(text)) FUZZ_CHECK_FAILED();
    return 0;
  }

  // The wallet: any decimals, no sign.
  {
    const Reading ref = reference(*plain, decimals, false);
    auto got = wallet::parse_amount(text, decimals);
    if (got) {
      if (!ref.number || !ref.value || *got != *ref.value) FUZZ_CHECK_FAILED();
      if (ref.fraction_digits > decimals) FUZZ_CHECK_FAILED();
      const std::string shown = wallet::format_units(*got, decimals);
      if (ref.has_digit && shown != ref.canonical) FUZZ_CHECK_FAILED();
      auto again = wallet::parse_amount(shown, decimals);
      if (!again || *again != *got) FUZZ_CHECK_FAILED();
    } else if (ref.number && ref.has_digit && ref.value) {
      FUZZ_CHECK_FAILED();  // a number that fits was refused
    }
  }

  // The economy: 18 decimals, one "+" allowed.
  {
    const Reading ref = reference(*plain, 18, true);
    auto got = econ::econ_parse_amount(text);
    if (got) {
      if (!ref.number || !ref.has_digit) FUZZ_CHECK_FAILED();
      if (ref.fraction_digits > 18) FUZZ_CHECK_FAILED();   // a decimal past the token's was dropped
      if (!ref.value || *got != *ref.value) FUZZ_CHECK_FAILED();  // past 128 bits, or another value
      if (ref.canonical != wallet::format_units(*got, 18)) FUZZ_CHECK_FAILED();
      auto again = econ::econ_parse_amount(econ::fmt_fixed(*got, 18));
      if (!again || *again != *got) FUZZ_CHECK_FAILED();
    } else if (ref.number && ref.has_digit && ref.value && *ref.value != 0) {
      FUZZ_CHECK_FAILED();  // a number that fits was refused (a zero is refused: "enter an amount")
    }
  }

  // The route's quote: at most 38 decimals and 80 characters, no sign.
  {
    const Reading ref = reference(*plain, decimals, false);
    auto got = rhc::route::parse_token_amount(*plain, decimals);
    if (got) {
      if (decimals > 38 || !ref.number || !ref.has_digit || !ref.value || *got != *ref.value) FUZZ_CHECK_FAILED();
      auto again = rhc::route::parse_token_amount(wallet::format_units(*got, decimals), decimals);
      if (!again || *again != *got) FUZZ_CHECK_FAILED();
    } else if (decimals <= 38 && plain->size() <= 80 && ref.number && ref.has_digit && ref.value) {
      FUZZ_CHECK_FAILED();
    }
  }
  return 0;
}
