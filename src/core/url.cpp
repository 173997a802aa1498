// The basic URL parser as a state machine over code points, following the WHATWG URL Standard
// step by step (without the state override used by setters), with its host parser (IDN labels
// through libidn2, IPv4, IPv6, opaque hosts) and the form-urlencoded parser and serialiser.
#include "core/url.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace ombrix::core {
namespace {

constexpr char32_t kEof = 0xFFFFFFFF;
constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------------------------
// UTF-8

// Decodes UTF-8, replacing each maximal invalid subpart with U+FFFD (the Encoding Standard's
// decoder).
std::u32string utf8_decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    ++i;
    bool ok = true;
    for (int k = 0; k < need; ++k) {
      if (i >= s.size()) {
        ok = false;
        break;
      }
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < lo || c > hi) {
        ok = false;
        break;
      }
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
      ++i;
    }
    out.push_back(ok ? cp : kReplacement);
  }
  return out;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) utf8_append(out, c);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Code point classes and percent-encode sets

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(char32_t c) { return is_alpha(c) || is_digit(c); }
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(lower(c) - 'a' + 10);
}

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo, Component, Form };

bool in_set(char32_t c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Set::Path:
      return in_set(c, Set::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
    case Set::Component:
      return in_set(c, Set::Userinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
    case Set::Form:
      return in_set(c, Set::Component) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
  }
  return true;
}

void percent_encode_byte(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

// UTF-8 percent-encodes one code point with `set`.
void encode_cp(std::string& out, char32_t c, Set set) {
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  utf8_append(bytes, c);
  for (unsigned char b : bytes) percent_encode_byte(out, b);
}

// ---------------------------------------------------------------------------------------------
// Hosts

bool forbidden_host_cp(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_cp(char32_t c) {
  return forbidden_host_cp(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser: decimal, "0x" hex or "0" octal. Values above 2^32 saturate (they fail
// the range checks of the caller either way).
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char ch : s) {
    char32_t c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = static_cast<int>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = static_cast<int>(c - '0');
    } else {
      return std::nullopt;
    }
    v = v * radix + d;
    if (v > (uint64_t{1} << 40)) v = uint64_t{1} << 40;
  }
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

bool ends_in_a_number(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  return ipv4_number(last).has_value();
}

std::optional<uint32_t> ipv4_parse(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t v = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(v);
}

std::string ipv4_serialize(uint32_t v) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((v >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
  return out;
}

std::optional<std::array<uint16_t, 8>> ipv6_parse(std::u32string_view in) {
  std::array<uint16_t, 8> a{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != kEof) {
        std::optional<uint32_t> v4;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          uint32_t n = at(p) - '0';
          if (!v4) {
            v4 = n;
          } else if (*v4 == 0) {
            return std::nullopt;
          } else {
            v4 = *v4 * 10 + n;
          }
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        a[piece] = static_cast<uint16_t>(a[piece] * 0x100 + *v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    a[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[piece], a[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return a;
}

std::string ipv6_serialize(const std::array<uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = a[i];
    std::string h;
    do {
      h.insert(h.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += h;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label.substr(0, 4)) == "xn--";
}

std::optional<std::string> idn2_call(const std::string& label, int flags) {
  uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &out, flags);
  if (rc != IDN2_OK) {
    idn2_free(out);
    return std::nullopt;
  }
  std::string r(reinterpret_cast<char*>(out));
  idn2_free(out);
  return r;
}

// Punycode (RFC 3492) of a label's code points, without the "xn--" prefix.
std::optional<std::string> punycode_encode(std::u32string_view in) {
  constexpr uint64_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  auto adapt = [&](uint64_t delta, uint64_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
  };
  auto digit = [](uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  for (char32_t c : in)
    if (c < 0x80) out.push_back(static_cast<char>(c));
  uint64_t h = out.size(), b = h, n = 128, delta = 0, bias = 72;
  if (b > 0) out.push_back('-');
  while (h < in.size()) {
    uint64_t m = UINT32_MAX;
    for (char32_t c : in)
      if (c >= n && c < m) m = c;
    delta += (m - n) * (h + 1);
    if (delta > UINT32_MAX) return std::nullopt;
    n = m;
    for (char32_t c : in) {
      if (c < n) ++delta;
      if (c != n) continue;
      uint64_t q = delta;
      for (uint64_t k = kBase;; k += kBase) {
        uint64_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
        if (q < t) break;
        out.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, h + 1, h == b);
      delta = 0;
      ++h;
    }
    ++delta;
    ++n;
  }
  return out;
}

// UTS #46 ToASCII of one label that contains non-ASCII code points, with the options the URL
// Standard uses (non-transitional, CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off,
// CheckBidi and CheckJoiners on). libidn2's non-transitional mode adds the IDNA2008 code point
// and context checks (symbols, CONTEXTO rules) that UTS #46 leaves out; when only those fail,
// the label is taken from the transitional mode, which applies the UTS #46 mapping and validity
// alone. That mode differs from the non-transitional one only on the four deviation characters,
// so it is used only for labels without them. `error` receives libidn2's code on failure.
std::optional<std::string> idn2_label(const std::string& label, int* error) {
  constexpr int kNon = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;
  constexpr int kTrans = IDN2_NFC_INPUT | IDN2_TRANSITIONAL;
  uint8_t* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &out, kNon);
  *error = rc;
  if (rc == IDN2_OK) {
    std::string r(reinterpret_cast<char*>(out));
    idn2_free(out);
    return r;
  }
  idn2_free(out);
  if (rc != IDN2_DISALLOWED && rc != IDN2_CONTEXTO && rc != IDN2_CONTEXTO_NO_RULE) return std::nullopt;
  for (char32_t c : utf8_decode(label))
    if (c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D) return std::nullopt;
  return idn2_call(label, kTrans);
}

// The Unicode form of an A-label ("xn--..."), or nothing when it does not decode.
std::optional<std::u32string> decode_alabel(const std::string& alabel) {
  char* u = nullptr;
  if (idn2_to_unicode_8z8z(alabel.c_str(), &u, 0) != IDN2_OK) {
    idn2_free(u);
    return std::nullopt;
  }
  std::u32string r = utf8_decode(u);
  idn2_free(u);
  return r;
}

std::optional<std::string> label_to_ascii(const std::string& label) {
  int error = 0;
  auto whole = idn2_label(label, &error);
  if (whole || (error != IDN2_2HYPHEN && error != IDN2_HYPHEN_STARTEND)) return whole;
  // libidn2 always applies the hyphen rules (leading, trailing, "--" at positions 3 and 4),
  // which the URL Standard turns off. The mapping and normalisation never cross a hyphen, so
  // the parts between hyphens are mapped and checked alone and the label is encoded whole.
  std::u32string mapped;
  bool first = true;
  for (auto piece : split(label, '-')) {
    if (!first) mapped.push_back('-');
    first = false;
    if (piece.empty()) continue;
    if (is_ascii(piece)) {
      mapped += utf8_decode(ascii_lower(piece));
      continue;
    }
    // Only the label's first code point may not be a combining mark: a later part gets a digit
    // in front while it is checked (digits compose with nothing), removed again after mapping.
    bool lead = false;
    auto a = idn2_label(std::string(piece), &error);
    if (!a && error == IDN2_LEADING_COMBINING && mapped.size() > 0) {
      lead = true;
      a = idn2_label("0" + std::string(piece), &error);
    }
    if (!a) return std::nullopt;
    std::u32string u;
    if (starts_with_xn(*a)) {
      auto d = decode_alabel(*a);
      if (!d) return std::nullopt;
      u = std::move(*d);
    } else {
      u = utf8_decode(*a);
    }
    mapped += lead ? u.substr(1) : u;
  }
  if (std::all_of(mapped.begin(), mapped.end(), [](char32_t c) { return c < 0x80; }))
    return utf8_encode(mapped);
  auto p = punycode_encode(mapped);
  if (!p) return std::nullopt;
  return "xn--" + *p;
}

// "domain to ASCII" with beStrict false.
std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
  // The UTS #46 mapping turns these full stops into '.'; labels are handled one by one so that
  // DNS length limits (which the URL Standard does not verify) do not apply.
  // Forbidden ASCII code points are refused before libidn2 sees them (it reads C strings, and the
  // UTS #46 mapping leaves ASCII other than upper-case letters as it is).
  std::string text;
  for (char32_t c : domain) {
    if (forbidden_domain_cp(c)) return std::nullopt;
    utf8_append(text, (c == 0x3002 || c == 0xFF0E || c == 0xFF61) ? U'.' : c);
  }
  std::string result;
  bool first = true;
  for (auto label : split(text, '.')) {
    if (!first) result.push_back('.');
    first = false;
    if (is_ascii(label)) {
      std::string l = ascii_lower(label);
      if (starts_with_xn(l)) {
        // A-labels must decode and be valid: libidn2 checks the round trip.
        auto checked = idn2_call(l, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (!checked) {
          // Valid under UTS #46 but not IDNA2008: decode and run the relaxed label check.
          auto u = decode_alabel(l);
          if (!u) return std::nullopt;
          std::string decoded = utf8_encode(*u);
          auto again = is_ascii(decoded) ? std::nullopt : label_to_ascii(decoded);
          if (!again || *again != l) return std::nullopt;
        }
      }
      result += l;
      continue;
    }
    auto a = label_to_ascii(std::string(label));
    if (!a) return std::nullopt;
    result += *a;
  }
  if (result.empty()) return std::nullopt;
  for (char c : result)
    if (forbidden_domain_cp(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

std::string percent_decode_bytes(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(static_cast<unsigned char>(in[i + 1])) && is_hex(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

std::optional<std::string> host_parse(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']') return std::nullopt;
    auto a = ipv6_parse(input.substr(1, input.size() - 2));
    if (!a) return std::nullopt;
    return ipv6_serialize(*a);
  }
  if (is_opaque) {
    std::string out;
    for (char32_t c : input) {
      if (forbidden_host_cp(c)) return std::nullopt;
      encode_cp(out, c, Set::C0);
    }
    return out;
  }
  if (input.empty()) return std::nullopt;
  std::u32string domain = utf8_decode(percent_decode_bytes(utf8_encode(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v4 = ipv4_parse(*ascii);
    if (!v4) return std::nullopt;
    return ipv4_serialize(*v4);
  }
  return ascii;
}

// ---------------------------------------------------------------------------------------------
// Paths

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_alpha(s[0]) || (s[1] != ':' && s[1] != '|')) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  std::string l = ascii_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> segs;
  if (path.empty()) return segs;
  for (auto s : split(std::string_view(path).substr(1), '/')) segs.emplace_back(s);
  return segs;
}

std::string join_path(const std::vector<std::string>& segs) {
  std::string out;
  for (const auto& s : segs) {
    out.push_back('/');
    out += s;
  }
  return out;
}

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port,
  File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

bool is_c0_or_space(char32_t c) { return c <= 0x20; }

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  return host_parse(utf8_decode(input), !special);
}

std::string percent_decode(std::string_view input) { return percent_decode_bytes(input); }

std::optional<Url> parse_url(std::string_view raw, const Url* base) {
  std::u32string decoded = utf8_decode(raw);
  size_t b = 0, e = decoded.size();
  while (b < e && is_c0_or_space(decoded[b])) ++b;
  while (e > b && is_c0_or_space(decoded[e - 1])) --e;
  std::u32string input;
  input.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (decoded[i] != '\t' && decoded[i] != '\n' && decoded[i] != '\r') input.push_back(decoded[i]);

  Url url;
  std::vector<std::string> path;
  State state = State::SchemeStart;
  std::u32string buffer;   // scheme, authority, host, port and file host states
  std::string segment;     // path state (already percent-encoded)
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  const size_t n = input.size();

  auto at = [&](size_t i) -> char32_t { return i < n ? input[i] : kEof; };
  auto remaining_starts = [&](size_t p, char32_t c) { return at(p + 1) == c; };
  auto shorten = [&]() {
    if (url.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  };
  auto copy_base_path = [&]() { path = split_path(base->path); };

  // The pointer may step back one before the start ("decrease pointer by 1" then the loop's
  // increase), so it is kept signed.
  for (long long p = 0;; ++p) {
    char32_t c = p >= 0 ? at(static_cast<size_t>(p)) : kEof;
    size_t up = static_cast<size_t>(p);
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(lower(c));
        } else if (c == ':') {
          url.scheme = utf8_encode(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts(up, '/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        if (!base || (base->opaque_path && c != '#')) return std::nullopt;
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts(up, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        special = is_special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          copy_base_path();
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts(up, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t cp : buffer) {
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_cp(password_token_seen ? url.password : url.username, cp, Set::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<long long>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto h = host_parse(buffer, !special);
          if (!h) return std::nullopt;
          url.host = std::move(*h);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return std::nullopt;
          auto h = host_parse(buffer, !special);
          if (!h) return std::nullopt;
          url.host = std::move(*h);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t v = 0;
            for (char32_t d : buffer) {
              v = v * 10 + (d - '0');
              if (v > 65535) return std::nullopt;
            }
            auto def = default_port(url.scheme);
            if (def && *def == v) {
              url.port.reset();
            } else {
              url.port = static_cast<uint16_t>(v);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.scheme = "file";
        special = true;
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          copy_base_path();
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(up))) {
              shorten();
            } else {
              path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            auto base_path = split_path(base->path);
            if (!starts_with_windows_drive_letter(std::u32string_view(input).substr(up)) &&
                !base_path.empty() && is_normalized_windows_drive_letter(base_path[0]))
              path.push_back(base_path[0]);
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (buffer.size() == 2 && is_windows_drive_letter(utf8_encode(buffer))) {
            // A drive letter after "file://" is the start of the path, not a host.
            segment = utf8_encode(buffer);
            buffer.clear();
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto h = host_parse(buffer, false);
            if (!h) return std::nullopt;
            if (*h == "localhost") h = "";
            url.host = std::move(*h);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(segment)) {
            shorten();
            if (!slash) path.emplace_back();
          } else if (is_single_dot(segment) && !slash) {
            path.emplace_back();
          } else if (!is_single_dot(segment)) {
            if (url.scheme == "file" && path.empty() && is_windows_drive_letter(segment)) segment[1] = ':';
            path.push_back(segment);
          }
          segment.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          encode_cp(segment, c, Set::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          encode_cp(url.path, c, Set::C0);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          encode_cp(*url.query, c, special ? Set::SpecialQuery : Set::Query);
        }
        break;

      case State::Fragment:
        if (c != kEof) encode_cp(*url.fragment, c, Set::Fragment);
        break;
    }
    if (p >= 0 && static_cast<size_t>(p) >= n) break;
  }
  if (!url.opaque_path) url.path = join_path(path);
  return url;
}

std::optional<Url> parse_url(std::string_view input, std::string_view base) {
  auto b = parse_url(base);
  if (!b) return std::nullopt;
  return parse_url(input, &*b);
}

std::string href(const Url& url, bool exclude_fragment) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // Keeps "sc:/.//p" from reading back as a URL with a host.
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (!exclude_fragment && url.fragment) out += "#" + *url.fragment;
  return out;
}

std::string origin(const Url& url) {
  const auto& s = url.scheme;
  if (s == "blob") {
    auto inner = parse_url(url.path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return origin(*inner);
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out = s + "://" + url.host.value_or("");
    if (url.port) out += ":" + std::to_string(*url.port);
    return out;
  }
  return "null";
}

std::string protocol(const Url& url) { return url.scheme + ":"; }

std::string host(const Url& url) {
  if (!url.host) return "";
  if (!url.port) return *url.host;
  return *url.host + ":" + std::to_string(*url.port);
}

std::string hostname(const Url& url) { return url.host.value_or(""); }

std::string port(const Url& url) { return url.port ? std::to_string(*url.port) : ""; }

std::string pathname(const Url& url) { return url.path; }

std::string search(const Url& url) {
  return url.query && !url.query->empty() ? "?" + *url.query : "";
}

std::string hash(const Url& url) {
  return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
}

FormPairs form_urlencoded_parse(std::string_view input) {
  FormPairs out;
  for (auto seq : split(input, '&')) {
    if (seq.empty()) continue;
    size_t eq = seq.find('=');
    std::string name(seq.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : seq.substr(eq + 1));
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    out.emplace_back(utf8_encode(utf8_decode(percent_decode_bytes(name))),
                     utf8_encode(utf8_decode(percent_decode_bytes(value))));
  }
  return out;
}

std::string form_urlencoded_serialize(const FormPairs& pairs) {
  std::string out;
  auto encode = [&](const std::string& s) {
    for (char32_t c : utf8_decode(s)) {
      if (c == ' ') {
        out.push_back('+');
      } else {
        encode_cp(out, c, Set::Form);
      }
    }
  };
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    encode(name);
    out.push_back('=');
    encode(value);
  }
  return out;
}

}  // namespace ombrix::core
