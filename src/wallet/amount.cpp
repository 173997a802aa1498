#include "wallet/amount.h"

#include "rhc/amount_text.h"

namespace ombrix::wallet {

using core::u128;

namespace {

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// value * 10 + d with overflow detection.
bool push_digit(u128& v, unsigned d) {
  if (v > (core::U128_MAX - d) / 10) return false;
  v = v * 10 + d;
  return true;
}

}  // namespace

std::expected<u128, std::string> parse_amount(std::string_view text, unsigned decimals) {
  auto plain = rhc::amount_without_grouping(text);
  if (!plain) return std::unexpected(plain.error());
  const std::string& s = *plain;
  if (s.empty()) return std::unexpected("enter an amount");
  if (s[0] == '-') return std::unexpected("amount must be positive");
  std::string_view whole = s, frac;
  if (auto dot = s.find('.'); dot != std::string::npos) {
    whole = std::string_view(s).substr(0, dot);
    frac = std::string_view(s).substr(dot + 1);
  }
  if (!all_digits(whole) || !all_digits(frac)) return std::unexpected("bad amount");
  if (frac.size() > decimals) return std::unexpected("too many decimals");

  u128 v = 0;
  for (char c : whole)
    if (!push_digit(v, static_cast<unsigned>(c - '0'))) return std::unexpected("amount too big");
  // Scale the whole part, then add the fraction padded to `decimals` digits.
  for (unsigned i = 0; i < decimals; ++i)
    if (!push_digit(v, 0)) return std::unexpected("amount too big");
  u128 f = 0;
  for (unsigned i = 0; i < decimals; ++i) {
    unsigned d = i < frac.size() ? static_cast<unsigned>(frac[i] - '0') : 0;
    if (!push_digit(f, d)) return std::unexpected("amount too big");
  }
  if (v > core::U128_MAX - f) return std::unexpected("amount too big");
  return v + f;
}

std::string format_units(u128 amount, unsigned decimals) {
  // 10^38 is the largest power of ten that fits; with more decimals every amount is below one unit.
  u128 whole = 0, fraction = amount;
  if (decimals <= 38) {
    u128 unit = 1;
    for (unsigned i = 0; i < decimals; ++i) unit *= 10;
    whole = amount / unit;
    fraction = amount % unit;
  }
  std::string out = core::u128_to_string(whole);
  if (fraction == 0) return out;
  std::string f = core::u128_to_string(fraction);
  f.insert(0, decimals - f.size(), '0');
  while (!f.empty() && f.back() == '0') f.pop_back();
  return out + "." + f;
}

}  // namespace ombrix::wallet
