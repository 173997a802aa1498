/*
 * Finds values in a query text and converts between raw and percent-encoded bytes. query_param
 * cuts out the raw value before decoding it, so an encoded "%26" in a value is not taken for a
 * separator. query_value returns a view into the caller's text, which must outlive it.
 */
#include "core/query.h"

#include "core/digest.h"
#include "core/text.h"

namespace ombrix::core {

namespace {

// Two bytes read as a hex number: two digits, or '+' and one digit.
std::optional<unsigned char> hex_pair(char a, char b) {
  if (a == '+') {
    int d = hex_digit_value(b);
    return d < 0 ? std::nullopt : std::optional<unsigned char>(static_cast<unsigned char>(d));
  }
  // "2F" gives 2 * 16 + 15 = 47, the code of '/'.
  int hi = hex_digit_value(a), lo = hex_digit_value(b);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<unsigned char>(hi * 16 + lo);
}

}  // namespace

std::optional<std::string_view> query_value(std::string_view query, std::string_view key) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    size_t eq = piece.find('=');
    // For key "a", "a=&a=1" skips the empty first piece and yields "1".
    if (eq != std::string_view::npos && eq + 1 < piece.size() && piece.substr(0, eq) == key)
      return piece.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return std::nullopt;
}

std::string query_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // Tested on the raw byte, so a plus sign written as "%2B" stays a plus.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < in.size()) {
      std::string_view two = in.substr(i + 1, 2);
      if (!valid_utf8(two)) out += '\0';
      else if (auto b = hex_pair(two[0], two[1])) out += static_cast<char>(*b);
      else out += '?';
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_encode(std::string_view text, std::string_view also_keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned keeps c >> 4 within 0 to 15 as an index: byte 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || also_keep.find(char(c)) != std::string_view::npos;
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> query_param(std::string_view query, std::string_view key) {
  auto raw = query_value(query, key);
  if (!raw) return std::nullopt;
  return query_decode(*raw);
}

}  // namespace ombrix::core
