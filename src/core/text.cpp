#include "core/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace ombrix::core {

namespace {

// Byte length of the White_Space character at the start of `s`, or 0. Only the characters' own
// UTF-8 forms count: an overlong form of a space is no space.
size_t space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  auto u = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t c = u(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && s.size() >= 2 && (u(1) == 0x85 || u(1) == 0xa0)) return 2;
  if (s.size() < 3) return 0;
  if (c == 0xe1 && u(1) == 0x9a && u(2) == 0x80) return 3;                                    // U+1680
  if (c == 0xe2 && u(1) == 0x80 && u(2) >= 0x80 && u(2) <= 0x8a) return 3;                    // U+2000..200A
  if (c == 0xe2 && u(1) == 0x80 && (u(2) == 0xa8 || u(2) == 0xa9 || u(2) == 0xaf)) return 3;  // 2028 2029 202F
  if (c == 0xe2 && u(1) == 0x81 && u(2) == 0x9f) return 3;                                    // U+205F
  if (c == 0xe3 && u(1) == 0x80 && u(2) == 0x80) return 3;                                    // U+3000
  return 0;
}

// Byte length of the White_Space character at the end of `s`, or 0.
size_t space_suffix(std::string_view s) {
  for (size_t n : {size_t{1}, size_t{2}, size_t{3}})
    if (s.size() >= n && space_prefix(s.substr(s.size() - n)) == n) return n;
  return 0;
}

// The scalar starting at s[i] and its length (a stray byte counts as one character, U+FFFD).
std::pair<uint32_t, size_t> decode_at(std::string_view s, size_t i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (n == 1 || i + n > s.size()) return {0xFFFD, 1};
  uint32_t c = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, n};
}

// Splits UTF-8 into code points (invalid bytes become U+FFFD) so capping never cuts a character.
std::vector<std::string> code_points(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      out.emplace_back("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

bool is_control(const std::string& cp) {
  if (cp.size() == 1) {
    unsigned char c = static_cast<unsigned char>(cp[0]);
    return c < 0x20 || c == 0x7f;
  }
  if (cp.size() == 2) {  // C1 controls U+0080..U+009F
    unsigned char a = static_cast<unsigned char>(cp[0]), b = static_cast<unsigned char>(cp[1]);
    return a == 0xC2 && b >= 0x80 && b <= 0x9F;
  }
  if (cp.size() == 3) return cp == "\xE2\x80\xA8" || cp == "\xE2\x80\xA9";  // line and paragraph separators
  return false;
}

}  // namespace

std::string_view trim_space(std::string_view s) {
  while (size_t n = space_prefix(s)) s.remove_prefix(n);
  while (size_t n = space_suffix(s)) s.remove_suffix(n);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view trim_bytes(std::string_view s, std::string_view set) {
  size_t b = s.find_first_not_of(set);
  if (b == std::string_view::npos) return s.substr(s.size());
  return s.substr(b, s.find_last_not_of(set) - b + 1);
}

std::string base64(std::string_view in) {
  static constexpr char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8 | uint8_t(in[i + 2]);
    out += {t[v >> 18], t[v >> 12 & 63], t[v >> 6 & 63], t[v & 63]};
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += {t[v >> 18], t[v >> 12 & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16 | uint8_t(in[i + 1]) << 8;
    out += {t[v >> 18], t[v >> 12 & 63], t[v >> 6 & 63], '='};
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string first_chars(std::string_view s, size_t n) {
  size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    i += decode_at(s, i).second;
    ++count;
  }
  return std::string(s.substr(0, i));
}

size_t utf8_char_len(std::string_view s, size_t i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) { n = 1; cp = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 2; cp = b0 & 0x0F; }
  else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 3; cp = b0 & 0x07; }
  else return 0;
  if (i + n >= s.size()) return 0;
  for (size_t k = 1; k <= n; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n + 1;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_char_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

// The scalar value of one code point as code_points() gives it.
uint32_t scalar(const std::string& cp) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(cp[i])); };
  switch (cp.size()) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

// Characters that draw nothing or reorder what follows: zero-width spaces and joiners, direction
// marks, embeddings, overrides and isolates, word joiners and invisible operators, the byte-order
// mark, soft hyphen, annotation marks and tags.
bool invisible(uint32_t v) {
  return v == 0xAD || v == 0x61C || v == 0x180E || (v >= 0x200B && v <= 0x200F) || (v >= 0x202A && v <= 0x202E) ||
         (v >= 0x2060 && v <= 0x206F) || v == 0xFEFF || (v >= 0xFFF9 && v <= 0xFFFB) || (v >= 0xE0000 && v <= 0xE007F);
}

}  // namespace

std::string prompt_field(std::string_view text, size_t cap) {
  // Each unit is what one code point shows as: itself, a blank, or its escape "<U+200B>".
  std::vector<std::string> units;
  size_t width = 0;  // in characters
  for (auto& cp : code_points(text)) {
    if (is_control(cp)) {
      units.emplace_back(" ");
    } else if (const uint32_t v = scalar(cp); invisible(v)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(v));
      units.emplace_back(buf);
    } else {
      units.push_back(std::move(cp));
    }
  }
  auto chars = [](const std::string& u) { return u.size() > 1 && u[0] == '<' ? u.size() : size_t{1}; };
  for (const auto& u : units) width += chars(u);
  std::string out;
  if (width <= cap) {
    for (auto& u : units) out += u;
    return out;
  }
  // Head and tail around "…", each made of whole units, together at most cap - 1 characters.
  const size_t keep = cap > 0 ? cap - 1 : 0;
  const size_t head_room = (keep + 1) / 2;
  size_t head = 0, used = 0;
  while (head < units.size() && used + chars(units[head]) <= head_room) used += chars(units[head++]);
  size_t tail = units.size(), tail_used = 0;
  while (tail > head && used + tail_used + chars(units[tail - 1]) <= keep) tail_used += chars(units[--tail]);
  for (size_t i = 0; i < head; ++i) out += units[i];
  out += "\xE2\x80\xA6";
  for (size_t i = tail; i < units.size(); ++i) out += units[i];
  return out;
}

std::optional<double> decimal_number(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t whole = digits();
  size_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    frac = digits();
  }
  if (whole + frac == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading '+'; the grammar above has already been checked.
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string printf_double(const char* format, double v) {
  int n = std::snprintf(nullptr, 0, format, v);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format, v);
  return out;
}

}  // namespace ombrix::core
