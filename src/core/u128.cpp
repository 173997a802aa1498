#include "core/u128.h"

#include "core/digest.h"

namespace ombrix::core {

std::string u128_to_string(u128 v) {
  if (v == 0) return "0";
  char buf[48];
  int i = 48;
  while (v) {
    buf[--i] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return std::string(buf + i, buf + 48);
}

std::optional<u128> u128_from_string(std::string_view s) {
  if (s.empty()) return std::nullopt;
  u128 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    u128 d = static_cast<u128>(c - '0');
    if (v > (U128_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<u128> u128_from_hex(std::string_view s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty()) return std::nullopt;
  u128 v = 0;
  for (char c : s) {
    int d = hex_digit_value(c);
    if (d < 0) return std::nullopt;
    if (v >> 124) return std::nullopt;
    v = (v << 4) | static_cast<u128>(d);
  }
  return v;
}

std::string u128_to_hex(u128 v) {
  if (v == 0) return "0x0";
  static const char* hex = "0123456789abcdef";
  char buf[34];
  int i = 34;
  while (v) {
    buf[--i] = hex[static_cast<int>(v & 15)];
    v >>= 4;
  }
  return "0x" + std::string(buf + i, buf + 34);
}

}  // namespace ombrix::core
