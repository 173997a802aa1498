/*
 * Converts typed amounts to 18-decimal base units and base units back to display text. Both
 * parsers go through econ_parse_amount, which refuses zero; the whole-token parser needs its own
 * zero test because its cut can bring a valid fraction down to nothing. The formatters split a
 * value by integer division, so surplus digits are dropped.
 */
#include "econ/amount.h"

#include "rhc/amount_text.h"
#include "wallet/amount.h"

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

}  // namespace

std::expected<u128, EconError> econ_parse_amount(std::string_view text) {
  auto plain = rhc::amount_without_grouping(text);
  if (!plain) return std::unexpected(EconError::other(plain.error()));
  std::string_view t = *plain;
  if (t.starts_with('+')) {
    t.remove_prefix(1);
    if (t.empty()) return std::unexpected(EconError::other("bad amount"));
    if (t.front() == '+' || t.front() == '-') return std::unexpected(EconError::other("bad amount"));
  }
  // "." alone, or a point with nothing on either side, is no number.
  if (t == ".") return std::unexpected(EconError::other("bad amount"));
  auto v = wallet::parse_amount(t, 18);
  if (!v) return std::unexpected(EconError::other(v.error()));
  if (*v == 0) return std::unexpected(EconError::other(std::string(kEnterAmount)));
  return *v;
}

std::expected<u128, EconError> econ_parse_whole_qusd(std::string_view text) {
  auto v = econ_parse_amount(text);
  if (!v) return v;
  // Dividing first drops the fraction: 2.75 tokens become 2 * 10^18, while 0.4 becomes 0 and is
  // refused below.
  const u128 whole = *v / kOne * kOne;
  if (whole == 0) return std::unexpected(EconError::other(std::string(kEnterAmount)));
  return whole;
}

std::string fmt_fixed(u128 a, int digits) {
  // The remainder is zero-padded so that 1.05 does not read as "1.5": with two digits, 0.05 *
  // 10^18 / 10^16 is 5, shown as "05".
  return core::u128_to_string(a / kOne) + "." + padded((a % kOne) / pow10(18 - digits), digits);
}

std::string fmt_bps(u128 w) { return core::u128_to_string(w / 100) + "." + padded(w % 100, 2); }

std::string fmt_pct_fraction(u128 w) {
  // Without the cap the product would wrap. For 0.0525 the product is 525 * 10^18, giving 5 and
  // 25, so "5.25".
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
