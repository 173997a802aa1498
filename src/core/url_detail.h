// What the URL parser's files share: UTF-8 in and out, code point classes, the percent-encode
// sets, and the host parser. Internal to src/core; callers use url.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::core::urldetail {

constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD (the Encoding Standard's
// decoder).
std::u32string utf8_decode(std::string_view s);
void utf8_append(std::string& out, char32_t c);
std::string utf8_encode(std::u32string_view s);

inline bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool is_alnum(char32_t c) { return is_alpha(c) || is_digit(c); }
inline char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(lower(c) - 'a' + 10);
}

// The percent-encode sets, each a superset of the one before from Path on.
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo, Component, Form };
bool in_set(char32_t c, Set set);
// UTF-8 percent-encodes one code point with `set`.
void encode_cp(std::string& out, char32_t c, Set set);
// "%XX" with two hex digits becomes that byte; anything else stays.
std::string percent_decode_bytes(std::string_view in);

std::vector<std::string_view> split(std::string_view s, char sep);
bool is_ascii(std::string_view s);
// `a` equals `lower_b` (lower case) ignoring ASCII case.
bool iequals(std::string_view a, std::string_view lower_b);

// The host parser: a serialised host, or nothing. `is_opaque` is set for non-special schemes.
std::optional<std::string> host_parse(std::u32string_view input, bool is_opaque);

}  // namespace ombrix::core::urldetail
