/*
 * Turns loosely typed JSON values into integers, times and display text without ever throwing away
 * the difference between unreadable and zero where the return type is optional. The integer
 * readers feed the time reader, which tries a plain decimal before a date. Amounts stay decimal
 * strings from input to output, so no precision is lost to floating point or 64-bit limits.
 */
#include "rhc/index/read.h"

#include <cmath>

#include "core/text.h"

namespace ombrix::rhc::index {

bool is_usdg_address(std::string_view text) { return text.size() == 42 && core::ascii_iequal(text, kUsdgAddress); }

std::optional<uint64_t> decimal_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = uint64_t(c - '0');
    // Tests for overflow before multiplying. With v = 1844674407370955161, a next digit of 5 still
    // fits and gives UINT64_MAX, while 6 lowers the bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<uint64_t> index_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    // A negative integer clamps to 0 instead of counting as unreadable, so callers' fallbacks for
    // nothing do not run.
    return i < 0 ? 0 : uint64_t(i);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isnan(d) || d <= 0) return 0;
    // The bound is 2^64; converting a double at or above it to uint64_t would be undefined, so it
    // saturates first.
    if (d >= 18446744073709551616.0) return UINT64_MAX;
    return uint64_t(d);
  }
  if (v.is_string()) return decimal_u64(v.get_ref<const std::string&>());
  return std::nullopt;
}

namespace {

bool digits_at(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, which puts the leap day at the end
  // of the shifted year. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080,
  // and 584388 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<int64_t> rfc3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length test comes before the first direct index; the fixed part "YYYY-MM-DDThh:mm:ss"
  // takes 19 characters.
  if (!digits_at(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits_at(s, 5, 2, mo) || s[7] != '-' ||
      !digits_at(s, 8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits_at(s, 11, 2, h) || s[13] != ':' || !digits_at(s, 14, 2, mi) || s[16] != ':' || !digits_at(s, 17, 2, se))
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1) return std::nullopt;
  if (d > kDays[mo - 1] + (mo == 2 && leap(y) ? 1 : 0)) return std::nullopt;
  // Second 60 is accepted for leap seconds and simply runs into the next minute in the sum below.
  if (h > 23 || mi > 59 || se > 60) return std::nullopt;
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  // A date-time without "Z" or a numeric offset is refused, since its instant is unknown.
  if (i >= s.size()) return std::nullopt;
  int64_t offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits_at(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits_at(s, i + 4, 2, om))
      return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    // The offset is subtracted at the end: 10:00:00+02:00 is 36000 - 7200 = 28800 seconds into the
    // UTC day.
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return days_from_civil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + se - offset;
}

}  // namespace

uint64_t index_time(const json* v) {
  if (!v) return 0;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    // Digits alone are taken as seconds; a date text contains "-" and so falls through to the date
    // parser. Dates at or before 1970 give 0, the same as unknown.
    if (auto n = decimal_u64(s)) return *n;
    auto t = rfc3339(s);
    return t && *t > 0 ? uint64_t(*t) : 0;
  }
  return 0;
}

std::string index_num_text(const json* v) {
  if (!v) return "0";
  if (v->is_number()) return v->dump();
  if (v->is_string()) return v->get<std::string>();
  return "0";
}

std::string index_ref_text(const json* v) {
  if (!v) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_object()) {
    auto it = v->find("hash");
    if (it != v->end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

std::string group_thousands(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: for 7 digits, before
    // positions 1 and 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string units_text(std::string_view raw, unsigned decimals, std::string_view unit) {
  std::string_view t = core::trim_space(raw);
  auto zero = [&] { return unit.empty() ? std::string("0") : "0 " + std::string(unit); };
  if (t.empty()) return zero();
  std::string_view d = t.starts_with('+') ? t.substr(1) : t;
  // Only a whole uint256 in decimal is an amount; anything else is shown as the explorer wrote it
  // (never as a zero it did not say), at most 80 characters of it.
  const bool digits_only = !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  // Leading zeros go before the length test, so padding does not push an amount over the 78 digits
  // of the largest uint256.
  std::string_view sig = digits_only ? d.substr(std::min(d.find_first_not_of('0'), d.size())) : d;
  if (!digits_only || sig.size() > 78) return t.size() <= 80 ? std::string(t) : std::string(t.substr(0, 80)) + "\u2026";
  if (sig.empty()) return zero();
  const std::string digits(sig);
  const size_t n = digits.size();
  std::string whole, frac;
  // With 6 decimals, "1500000" splits into "1" and "500000" and ends as "1.5"; "42" is shorter
  // than the decimals, so it is padded to "000042" and ends as "0.000042".
  if (decimals < n) {
    whole = digits.substr(0, n - decimals);
    frac = digits.substr(n - decimals);
  } else {
    whole = "0";
    frac = std::string(decimals - n, '0') + digits;
  }
  std::string out = group_thousands(whole);
  // Exact: every fraction digit up to the last that is not zero.
  auto cut = frac.find_last_not_of('0');
  frac = cut == std::string::npos ? "" : frac.substr(0, cut + 1);
  if (!frac.empty()) out += "." + frac;
  if (!unit.empty()) out += " " + std::string(unit);
  return out;
}

std::string text_or(const json& obj, std::string_view key, std::string_view fallback) {
  const json* m = member(obj, key);
  return m && m->is_string() ? m->get<std::string>() : std::string(fallback);
}

// Stricter than index_u64: floats, decimal texts and negative numbers give nothing.
std::optional<uint64_t> plain_u64(const json& obj, std::string_view key) {
  const json* m = member(obj, key);
  if (m && m->is_number_unsigned()) return m->get<uint64_t>();
  if (m && m->is_number_integer() && m->get<int64_t>() >= 0) return uint64_t(m->get<int64_t>());
  return std::nullopt;
}

}  // namespace ombrix::rhc::index
