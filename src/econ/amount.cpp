#include "econ/amount.h"

#include "rhc/amount_text.h"

namespace ombrix::econ {

namespace {

constexpr u128 kOne = static_cast<u128>(1'000'000'000'000'000'000ULL);

u128 pow10(int n) {
  u128 v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

std::string padded(u128 v, int width) {
  std::string s = core::u128_to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::expected<u128, EconError> econ_parse_amount(std::string_view text) {
  const auto bad = std::unexpected(EconError::of(EconErrorKind::AmountTooSmall));
  auto plain = rhc::amount_without_grouping(text);
  if (!plain) return std::unexpected(EconError::other(plain.error()));
  const std::string& t = *plain;
  if (t.empty()) return bad;
  std::string_view whole = t, frac;
  bool has_frac = false;
  if (auto dot = t.find('.'); dot != std::string::npos) {
    whole = std::string_view(t).substr(0, dot);
    frac = std::string_view(t).substr(dot + 1);
    has_frac = true;
  }
  if (whole == "+" || whole == "-") return bad;
  if (whole.starts_with('+')) whole.remove_prefix(1);
  u128 int_part = 0;
  if (whole.empty()) {
    if (!has_frac || frac.empty()) return bad;
  } else {
    auto v = core::u128_from_string(whole);
    if (!v) return bad;
    int_part = *v;
  }
  u128 frac_part = 0;
  if (has_frac) {
    std::string f(frac.substr(0, 18));
    f.append(18 - f.size(), '0');
    std::string_view fv = f;
    if (fv.starts_with('+')) fv.remove_prefix(1);
    if (fv.empty() || !all_digits(fv)) return bad;
    frac_part = *core::u128_from_string(fv);
  }
  if (int_part > (core::U128_MAX - frac_part) / kOne) return core::U128_MAX;
  return int_part * kOne + frac_part;
}

std::string fmt_fixed(u128 a, int digits) {
  return core::u128_to_string(a / kOne) + "." + padded((a % kOne) / pow10(18 - digits), digits);
}

std::string fmt_bps(u128 w) { return core::u128_to_string(w / 100) + "." + padded(w % 100, 2); }

std::string fmt_pct_fraction(u128 w) {
  const u128 x = w > core::U128_MAX / 10000 ? core::U128_MAX : w * 10000;
  return core::u128_to_string(x / (kOne * 100)) + "." + padded((x / kOne) % 100, 2);
}

std::string fmt_amount18(u128 a) {
  if (a == 0) return "0.00";
  if (a < pow10(16)) {
    std::string s = "0." + padded(a / pow10(12), 6);
    while (s.size() > 4 && s.back() == '0') s.pop_back();
    return s;
  }
  return fmt_fixed(a, 2);
}

}  // namespace ombrix::econ
