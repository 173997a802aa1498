/*
 * Parses JSON text into a tree of JValue by recursive descent, and writes strings and doubles back
 * out. One Parser holds the text, a byte position and the first error; value() picks a reader by
 * the next character, and a reader that succeeds leaves the position just past what it consumed.
 * Numbers are checked for syntax but kept as text, and integer_of and number_of convert them when
 * a caller asks. A false from a reader ends the whole parse.
 */
#include "deskstore/json_text.h"

#include "core/text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ombrix::desk::detail {

JValue::JValue() = default;
JValue::JValue(const JValue&) = default;
JValue::JValue(JValue&&) noexcept = default;
JValue& JValue::operator=(const JValue&) = default;
JValue& JValue::operator=(JValue&&) noexcept = default;
JValue::~JValue() = default;

namespace {

// The outermost value has depth 0, so a value at depth 128 is still read and one at 129 is
// refused. Each level is a recursive call of value(), and without a bound a long run of '[' could
// exhaust the stack.
constexpr int MAX_DEPTH = 128;

using core::utf8_char_len;

struct Parser {
  std::string_view s;
  size_t i = 0;
  std::string err;

  // Keeps the first message only, with the position where the trouble was found. The constant
  // false lets a reader fail in one return statement.
  bool fail(std::string what) {
    if (err.empty()) err = what + " at byte " + std::to_string(i);
    return false;
  }
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  bool literal(std::string_view word) {
    if (s.substr(i, word.size()) != word) return fail("unexpected text");
    i += word.size();
    return true;
  }

  // Splits the code point into six-bit groups behind a lead byte whose high bits tell the length:
  // 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98 80.
  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Takes exactly four hex digits in either case and leaves i after them, so the digits 00e9 give
  // 0xE9.
  bool hex4(uint32_t& v) {
    if (i + 4 > s.size()) return fail("short \\u escape");
    v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return fail("bad \\u escape");
    }
    return true;
  }

  // One UTF-8 sequence starting at s[i] (a lead byte >= 0x80), copied to out.
  bool utf8_seq(std::string& out) {
    size_t n = utf8_char_len(s, i);
    if (n == 0) return fail("invalid UTF-8");
    out.append(s.substr(i, n));
    i += n;
    return true;
  }

  // Must be entered with i on the opening quote. Decoded text is appended to out, so callers pass
  // an empty string.
  bool string(std::string& out) {
    ++i;  // opening quote
    for (;;) {
      if (i >= s.size()) return fail("unterminated string");
      auto c = static_cast<uint8_t>(s[i]);
      if (c == '"') { ++i; return true; }
      if (c < 0x20) return fail("control character in string");
      if (c >= 0x80) {
        if (!utf8_seq(out)) return false;
        continue;
      }
      if (c != '\\') { out += static_cast<char>(c); ++i; continue; }
      ++i;
      if (i >= s.size()) return fail("unterminated string");
      char e = s[i++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          // A low surrogate is valid only as the second half of a pair, which is consumed below,
          // so one met here has no partner.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (s.substr(i, 2) != "\\u") return fail("lone surrogate");
            i += 2;
            uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone surrogate");
            // Each half carries ten bits above 0x10000: for D83D DE00 that is 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, cp);
          break;
        }
        default: return fail("bad escape");
      }
    }
  }

  // Walks the number grammar only to find the end, then copies the literal unchanged, so no digit
  // is lost to rounding.
  bool number(std::string& out) {
    size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    auto digit = [&] { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    if (!digit()) return fail("bad number");
    // A leading zero stands alone: in 01 the number ends after the 0, and the caller then refuses
    // the 1 as misplaced text.
    if (s[i] == '0') ++i;
    else while (digit()) ++i;
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (!digit()) return fail("bad number");
      while (digit()) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      if (!digit()) return fail("bad number");
      while (digit()) ++i;
    }
    out.assign(s.substr(start, i - start));
    return true;
  }

  // Expects v freshly constructed, since members, items and text are added to what it holds. After
  // a failure v may be partly filled; parse_json then returns the error and drops the tree.
  bool value(JValue& v, int depth) {
    if (depth > MAX_DEPTH) return fail("nested too deeply");
    ws();
    if (i >= s.size()) return fail("unexpected end");
    char c = s[i];
    if (c == '{') {
      v.kind = JValue::Kind::Object;
      ++i;
      ws();
      if (i < s.size() && s[i] == '}') { ++i; return true; }
      for (;;) {
        ws();
        if (i >= s.size() || s[i] != '"') return fail("expected a key");
        std::string key;
        if (!string(key)) return false;
        for (const auto& m : v.members)
          if (m.first == key) return fail("duplicate key \"" + key + "\"");
        ws();
        if (i >= s.size() || s[i] != ':') return fail("expected ':'");
        ++i;
        JValue child;
        if (!value(child, depth + 1)) return false;
        v.members.emplace_back(std::move(key), std::move(child));
        ws();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == '}') { ++i; return true; }
        return fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      v.kind = JValue::Kind::Array;
      ++i;
      ws();
      // This is the only place where an array may close without a value before the bracket. After
      // a comma the loop calls value(), which fails on ']', so a trailing comma is refused.
      if (i < s.size() && s[i] == ']') { ++i; return true; }
      for (;;) {
        JValue child;
        if (!value(child, depth + 1)) return false;
        v.items.push_back(std::move(child));
        ws();
        if (i < s.size() && s[i] == ',') { ++i; continue; }
        if (i < s.size() && s[i] == ']') { ++i; return true; }
        return fail("expected ',' or ']'");
      }
    }
    if (c == '"') { v.kind = JValue::Kind::String; return string(v.text); }
    if (c == 't') { v.kind = JValue::Kind::Bool; v.b = true; return literal("true"); }
    if (c == 'f') { v.kind = JValue::Kind::Bool; v.b = false; return literal("false"); }
    if (c == 'n') { v.kind = JValue::Kind::Null; return literal("null"); }
    if (c == '-' || (c >= '0' && c <= '9')) { v.kind = JValue::Kind::Number; return number(v.text); }
    return fail("unexpected character");
  }
};

}  // namespace

std::expected<JValue, std::string> parse_json(std::string_view text) {
  Parser p{text, 0, {}};
  JValue v;
  if (!p.value(v, 0)) return std::unexpected(p.err);
  p.ws();
  // value() stops after one complete value, so anything left besides blanks means the text was not
  // a single value.
  if (p.i != text.size()) {
    p.fail("trailing content");
    return std::unexpected(p.err);
  }
  return v;
}

std::optional<core::u128> integer_of(const JValue& v, unsigned bits) {
  if (v.kind != JValue::Kind::Number) return std::nullopt;
  // The literal's own characters decide: -1, 1.0 and 1e3 are all refused, even where the value
  // would be whole.
  for (char c : v.text)
    if (c < '0' || c > '9') return std::nullopt;
  auto n = core::u128_from_string(v.text);
  if (!n) return std::nullopt;
  // Shifting a 128-bit value by 128 is undefined, hence the guard. With bits 64,
  // 18446744073709551616 leaves 1 after the shift and is refused.
  if (bits < 128 && (*n >> bits) != 0) return std::nullopt;
  return n;
}

std::optional<double> number_of(const JValue& v) {
  if (v.kind != JValue::Kind::Number) return std::nullopt;
  std::string t = v.text;
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // The end check demands that strtod used the whole literal. A literal such as 1e999 overflows to
  // infinity and is refused too.
  if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

void append_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII runs go in whole.
    size_t run = i;
    while (run < s.size()) {
      auto c = static_cast<uint8_t>(s[run]);
      // Stops at bytes that need an escape or a UTF-8 check. 0x7F is neither, so it stays in the
      // run.
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    auto c = static_cast<uint8_t>(s[i]);
    if (c >= 0x80) {
      // A text that is not UTF-8 would make the whole file unreadable: write U+FFFD instead.
      size_t n = utf8_char_len(s, i);
      // Only one byte is skipped, so valid text after a broken byte survives: FF followed by A
      // becomes U+FFFD and A.
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out += '"';
}

// JSON cannot spell infinity or NaN, so those become null and do not read back as numbers.
std::string double_text(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string t(buf, r.ptr);
  // to_chars writes 2.0 as "2"; the added ".0" keeps it recognisable as a fraction. Text with an
  // exponent, such as 1e+300, is left as it is.
  if (t.find_first_of(".eE") == std::string::npos) t += ".0";
  return t;
}

}  // namespace ombrix::desk::detail
